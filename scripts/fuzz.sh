#!/bin/sh
# Runs each libFuzzer target for SECONDS (default 60): scripts/fuzz.sh [SECONDS] [TARGET...]
# Builds them with clang in build/fuzz (installing clang when it is missing); the seeds
# in tests/fuzz_corpus are copied, so the corpus a run grows stays in build/fuzz.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-"header_fuzz text_fuzz editor_fuzz listing_fuzz analyser_fuzz ips_fuzz bps_fuzz ups_fuzz clrmamepro_fuzz nes20db_fuzz softlist_fuzz cli_fuzz"}

scripts/install-deps.sh fuzz
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTREL_FUZZ=ON -DKESTREL_GUI=OFF -DKESTREL_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "${JOBS:-4}" --target $targets

status=0
for target in $targets; do
  corpus=$PWD/build/fuzz/corpus/$target
  mkdir -p "$corpus" build/fuzz/crashes
  [ -d "tests/fuzz_corpus/$target" ] && cp -n tests/fuzz_corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  echo "== $target: $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1 build/fuzz/fuzz/"$target" -max_total_time="$seconds" \
      -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1 -max_len=8192 -print_final_stats=1 \
      -artifact_prefix="$PWD"/build/fuzz/crashes/"$target"- "$corpus" 2>build/fuzz/"$target".log; then
    echo "!! $target found a crash: see build/fuzz/$target.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' build/fuzz/"$target".log || true
done
exit $status
