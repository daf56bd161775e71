#!/usr/bin/env bash
# Builds (optimised) the benchmark programs and what they start, then runs
# every benchmark, or only those named (bash scripts/bench.sh bench_ntp
# bench_zanbase); each prints its own figures.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

# The benchmarks are the bench_*.cpp programs under bench/.
all=()
for f in bench/*/bench_*.cpp; do all+=("$(basename "$f" .cpp)"); done
# Named ones build alone; all of them build as the target 'benchmarks'
# (bench/CMakeLists.txt), which holds every program of bench/ and, through
# their dependencies, what they start (the simulator, zanftpput).
targets=(benchmarks)
chosen=("${all[@]}")
if [ $# -gt 0 ]; then
  for b in "$@"; do
    [[ " ${all[*]} " == *" $b "* ]] || { echo "bench.sh: no benchmark $b (there are: ${all[*]})" >&2; exit 2; }
  done
  targets=("$@")
  chosen=("$@")
fi
root=0; [ "$(id -u)" = 0 ] && root=1

# Rough time of each benchmark on the 8-core machine at a load of about 20
# (those marked "judged" from their rounds, not timed). Each run prints how
# long it took.
rough_time() {
  case "$1" in
    bench_devlist|bench_kivcheckboxgroup|bench_kivtext|bench_ntp) echo "under 10 s" ;;
    bench_kivchart|bench_kivvideo|bench_zanalarm) echo "10 to 20 s" ;;
    bench_kivkeyboard|bench_kivlist|bench_preview|bench_previewwindow|bench_zanbase) echo "20 to 30 s" ;;
    bench_kivscreen|bench_smtp_upload) echo "about 1.5 minutes" ;;
    bench_search) echo "1 to 3 minutes (judged)" ;;
    bench_batch) echo "about 5 minutes (judged)" ;;
    bench_ftp_upload) echo "7 to 8 minutes" ;;
    bench_flood|bench_kivedit) echo "5 to 10 minutes (judged)" ;;
    *) echo "not timed yet" ;;
  esac
}

echo "bench.sh: 1. configures build-bench/ (Release) and builds ${targets[*]}:"
echo "   the benchmark programs and what they start, not the tests (all of them: about"
echo "   250 steps, about 15 minutes from nothing on a loaded 8-core machine; seconds"
echo "   when built already);"
echo "   2. starts the test peers on loopback (virtual displays, FTP, SMTP, NTP);"
echo "   3. runs, in turn:"
for b in "${chosen[@]}"; do echo "      $b: $(rough_time "$b")"; done
[ $# -gt 0 ] || echo "      (all of them: about half an hour)"
if [ "$root" = 1 ] && [[ " ${chosen[*]} " == *" bench_ftp_upload "* ]]; then
  echo "      bench_ftp_upload over slow links: about 30 minutes (see the end of this script)"
fi

bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
started=$SECONDS
cmake --build build-bench -j "$(nproc)" --target "${targets[@]}"
echo "bench.sh: built in $((SECONDS - started)) s"

export ZAN_RUN_DIR="$ROOT/build-bench/run" ZAN_DISCOVERY_ADDR=127.255.255.255 ZAN_BUILD_DIR="$ROOT/build-bench"
rm -rf "$ZAN_RUN_DIR"; mkdir -p "$ZAN_RUN_DIR"
stop_services() { for s in scripts/services.d/*.sh; do bash "$s" stop || true; done; }
trap stop_services EXIT
for s in scripts/services.d/*.sh; do bash "$s" start; done
[ -f "$ZAN_RUN_DIR/env" ] && . "$ZAN_RUN_DIR/env"

run() {
  local started=$SECONDS
  "$@"
  echo "== took $((SECONDS - started)) s"
}
for b in "${chosen[@]}"; do
  echo "== $b"
  run "build-bench/bin/$b"
done
# Captions redrawn every frame, at tier 0 (16 pt): Chinese, Thai and Arabic
# against Latin, a shortened caption against the text it shows.
if [[ " ${chosen[*]} " == *" bench_kivtext "* ]]; then
  echo "== bench_kivtext --captions"
  DISPLAY="${ZAN_DISPLAY_TIER0:-$DISPLAY}" run build-bench/bin/bench_kivtext --captions
  # What a screen of labels at every size from 8 to 72 costs, at tier 1: the
  # font files' mappings and the process's memory.
  echo "== bench_kivtext --memory"
  run build-bench/bin/bench_kivtext --memory
fi
# The FTP upload once more over a link held to 1 Mbit/s, and over a modem's
# uplink of 64 kbit/s, each in a network namespace of the benchmark's own
# (root only; about a quarter of an hour, then 8 minutes for 3 rounds); then
# 20 rounds over 256 kbit/s with a queue of 300 KB, every upload in a fresh
# namespace, four at a time, counting the runs slower than 40 s (about 7
# minutes).
[[ " ${chosen[*]} " == *" bench_ftp_upload "* ]] || exit 0
if [ "$root" = 1 ]; then
  echo "== bench_ftp_upload (ZAN_BENCH_FTP_LINK=1mbit)"
  ZAN_BENCH_FTP_LINK=1mbit run build-bench/bin/bench_ftp_upload
  echo "== bench_ftp_upload (ZAN_BENCH_FTP_LINK=64kbit)"
  ZAN_BENCH_FTP_LINK=64kbit ZAN_BENCH_FTP_ROUNDS=3 run build-bench/bin/bench_ftp_upload
  echo "== bench_ftp_upload (ZAN_BENCH_FTP_LINK=256kbit ZAN_BENCH_FTP_QUEUE=300kb)"
  ZAN_BENCH_FTP_LINK=256kbit ZAN_BENCH_FTP_QUEUE=300kb ZAN_BENCH_FTP_ROUNDS=20 \
    ZAN_BENCH_FTP_LANES=4 run build-bench/bin/bench_ftp_upload
else
  echo "== bench_ftp_upload over a slow link: not run (needs root)"
fi
