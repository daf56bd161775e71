#!/usr/bin/env bash
# Builds (optimised) and runs every benchmark; each prints its own figures.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-bench -j "$(nproc)"
export ZAN_RUN_DIR="$ROOT/build-bench/run" ZAN_DISCOVERY_ADDR=127.255.255.255 ZAN_BUILD_DIR="$ROOT/build-bench"
rm -rf "$ZAN_RUN_DIR"; mkdir -p "$ZAN_RUN_DIR"
stop_services() { for s in scripts/services.d/*.sh; do bash "$s" stop || true; done; }
trap stop_services EXIT
for s in scripts/services.d/*.sh; do bash "$s" start; done
[ -f "$ZAN_RUN_DIR/env" ] && . "$ZAN_RUN_DIR/env"
for b in build-bench/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
# Captions redrawn every frame, at tier 0 (16 pt): Chinese, Thai and Arabic
# against Latin, a shortened caption against the text it shows.
echo "== bench_kivtext --captions"
DISPLAY="${ZAN_DISPLAY_TIER0:-$DISPLAY}" build-bench/bin/bench_kivtext --captions
# The FTP upload once more over a link held to 1 Mbit/s, and over a modem's
# uplink of 64 kbit/s, each in a network namespace of the benchmark's own
# (root only; about a quarter of an hour, then 8 minutes for 3 rounds); then
# 20 rounds over 256 kbit/s with a queue of 300 KB, every upload in a fresh
# namespace, four at a time, counting the runs slower than 40 s (about 7
# minutes).
if [ "$(id -u)" = 0 ]; then
  echo "== bench_ftp_upload (ZAN_BENCH_FTP_LINK=1mbit)"
  ZAN_BENCH_FTP_LINK=1mbit build-bench/bin/bench_ftp_upload
  echo "== bench_ftp_upload (ZAN_BENCH_FTP_LINK=64kbit)"
  ZAN_BENCH_FTP_LINK=64kbit ZAN_BENCH_FTP_ROUNDS=3 build-bench/bin/bench_ftp_upload
  echo "== bench_ftp_upload (ZAN_BENCH_FTP_LINK=256kbit ZAN_BENCH_FTP_QUEUE=300kb)"
  ZAN_BENCH_FTP_LINK=256kbit ZAN_BENCH_FTP_QUEUE=300kb ZAN_BENCH_FTP_ROUNDS=20 \
    ZAN_BENCH_FTP_LANES=4 build-bench/bin/bench_ftp_upload
else
  echo "== bench_ftp_upload over a slow link: not run (needs root)"
fi
