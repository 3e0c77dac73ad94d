#!/bin/sh
# split of N small ROMs (default 500): one kestrel-cli call for all of them against one
# call per ROM, timed in the same run; medians of ROUNDS interleaved rounds (default 5).
# Usage: bench/cli_batch_bench.sh [KESTREL_CLI] [N] [ROUNDS]
set -eu
. "$(dirname "$0")/cli_bench_util.sh"
cli_bench_setup cli_batch_bench 500 "$@"
mkdir "$tmp/roms"

# 16 KB PRG + 8 KB CHR each, every ROM its own bytes.
printf 'NES\032\001\001\000\000\000\000\000\000\000\000\000\000' > "$tmp/header"
head -c $((24576 * 2)) /dev/urandom > "$tmp/data"
i=0
while [ "$i" -lt "$n" ]; do
  { cat "$tmp/header"; tail -c +$((i % 1000 + 1)) "$tmp/data" | head -c 24576; } \
    > "$tmp/roms/game$i.nes"
  i=$((i + 1))
done

: > "$tmp/one.times"
: > "$tmp/each.times"
r=0
while [ "$r" -lt "$rounds" ]; do
  rm -rf "$tmp/one" "$tmp/each"
  mkdir "$tmp/one" "$tmp/each"
  start=$(now_ms)
  "$cli" split --out "$tmp/one" "$tmp"/roms/*.nes > /dev/null
  end=$(now_ms)
  awk "BEGIN { print $end - $start }" >> "$tmp/one.times"
  start=$(now_ms)
  for rom in "$tmp"/roms/*.nes; do "$cli" split --out "$tmp/each" "$rom" > /dev/null; done
  end=$(now_ms)
  awk "BEGIN { print $end - $start }" >> "$tmp/each.times"
  r=$((r + 1))
done
# Both ways wrote the same images.
diff -r "$tmp/one" "$tmp/each" > /dev/null || { echo "cli_batch_bench: the images differ" >&2; exit 1; }

one=$(median < "$tmp/one.times")
each=$(median < "$tmp/each.times")
awk -v n="$n" -v rounds="$rounds" -v each="$each" -v one="$one" 'BEGIN {
  printf "split of %d ROMs (16 KB PRG + 8 KB CHR), median of %d rounds:\n", n, rounds
  printf "  %d calls, one ROM each: %8.1f ms (%.2f ms a ROM)\n", n, each, each / n
  printf "  one call, %d ROMs:      %8.1f ms (%.2f ms a ROM)\n", n, one, one / n
  printf "  ratio: %.1fx\n", each / one
}' 
