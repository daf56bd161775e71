#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

PKGS=(
  # build
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libssl-dev libfontconfig-dev libjpeg-dev
  libwxgtk3.2-dev libglib2.0-dev
  # the live view draws its pictures through the toolkit's cairo
  libcairo2-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libx11-dev
  # Kiv shapes complex scripts (HarfBuzz, FreeType) and orders them (FriBidi)
  libharfbuzz-dev libfribidi-dev libfreetype-dev
  clang-format
  # the shell scripts' check (Scripts.ShellCheck)
  shellcheck
  clang libclang-rt-14-dev
  # the linker the build picks first (lld, then the default, if it is missing)
  mold
  # run
  # fonts for every shipped language: Latin, Greek, Cyrillic, Hebrew, Arabic
  # and Persian (DejaVu), Chinese, Japanese and Korean (WenQuanYi), Thai (Loma).
  # Loma serves Thai alone; a font family that also covers Latin (Noto) would
  # become the default sans-serif face and change every drawn text.
  fonts-dejavu-core fonts-arphic-ukai fonts-wqy-zenhei fonts-tlwg-loma-ttf
  # test peers and tools
  xvfb xauth x11-utils xdotool imagemagick
  # hb-shape and hb-view: the independent reference of Kiv's shaping tests
  libharfbuzz-bin
  # Mesa's software OpenGL (llvmpipe): Kiv's frame tests on SDL's OpenGL renderer
  libgl1-mesa-dri
  python3 python3-pyftpdlib vsftpd
  zbar-tools python3-segno python3-numpy
  python3-aiosmtpd openssl
  chrony python3-ntplib faketime libfaketime
  curl lftp iproute2 procps psmisc
  tcpdump
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# One look at dpkg's database for every package (a query each took seconds
# on a loaded machine).
declare -A installed=()
while IFS=$'\t' read -r p status; do
  [ "$status" = "install ok installed" ] && installed[$p]=1
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${PKGS[@]}" 2>/dev/null || true)
missing=()
for p in "${PKGS[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages must not start their system services here: chrony's would steer
# the machine's clock from servers on the internet. The tests start their
# own peers on loopback. A policy that refuses every start is put in place
# for the install when the machine has none.
POLICY=/usr/sbin/policy-rc.d
if [ ! -e "$POLICY" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
  $SUDO chmod 755 "$POLICY"
  trap '$SUDO rm -f "$POLICY"' EXIT
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
