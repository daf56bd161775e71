#!/usr/bin/env bash
# check-install.sh BUILD_DIR CONSUMER_DIR LIBDIR
# Installs the build into a temporary prefix, then builds and runs the
# consumer program against it twice: through find_package(Fleetdesk) and
# through pkg-config. Also checks the program folder of Ostrel.
set -euo pipefail
build=$1 consumer=$2 libdir=$3
flags=${ZAN_CONSUMER_FLAGS:-}
work="$(mktemp -d /tmp/zan-install-XXXXXX)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

echo "== find_package"
cmake -S "$consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="${CC:-cc}" -DCMAKE_CXX_COMPILER="${CXX:-c++}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  >"$work/cmake.log" || { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/cmake"
"$work/cmake/consumer"

echo "== pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
for m in zanbase kiv zannettool zanalarm; do
  pkg-config --exists --print-errors "$m"
done
# shellcheck disable=SC2046,SC2086
"${CC:-cc}" -std=c11 $flags -c "$consumer/cside.c" $(pkg-config --cflags zanbase mekconfig) \
  -o "$work/cside.o"
# shellcheck disable=SC2046,SC2086
"${CXX:-c++}" -std=c++20 $flags "$consumer/main.cpp" "$work/cside.o" \
  $(pkg-config --cflags --libs kiv zannettool zanalarm zanbase) \
  -Wl,-rpath,"$prefix/$libdir" -o "$work/pc-consumer"
"$work/pc-consumer"

echo "== Ostrel program folder"
dir="$prefix/$libdir/fleetdesk/Ostrel"
test -x "$dir/Ostrel"
test -x "$prefix/bin/Ostrel"
test -f "$dir/Config File/Config/Config.ini"
mode="$(stat -c %a "$dir/Config File/Config/Access.ini")"
[ "$mode" = 600 ] || { echo "Access.ini has mode $mode, not 600" >&2; exit 1; }
echo "install: find_package, pkg-config and the program folder work"
