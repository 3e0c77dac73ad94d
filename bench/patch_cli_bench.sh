#!/bin/sh
# patch apply of a BPS to a 4 MB ROM, the whole command (the patch applied, the result
# written, identified against the databases and its header decoded), against identify
# of the result with the same databases; medians of ROUNDS interleaved rounds (default 5).
# Usage: bench/patch_cli_bench.sh [KESTREL_CLI] [N] [ROUNDS] (N is not used)
set -eu
. "$(dirname "$0")/cli_bench_util.sh"
cli_bench_setup patch_cli_bench 1 "$@"

# A 4 MB ROM (16 x 256 KB of PRG), its copy with 1 % of the bytes changed, scattered.
printf 'NES\032\100\000\000\000\000\000\000\000\000\000\000' > "$tmp/rom.nes"
head -c 4194304 /dev/urandom >> "$tmp/rom.nes"
awk 'BEGIN { srand(3); for (i = 0; i < 41943; i++) print 16 + int(rand() * 4194304) }' |
  sort -n | uniq > "$tmp/places"
# The changed copy: every listed byte plus 85, by one awk pass over the bytes.
od -An -v -tu1 -w1 "$tmp/rom.nes" |
  LC_ALL=C awk -v places="$tmp/places" 'BEGIN { while ((getline p < places) > 0) at[p] = 1 }
       { v = $1; if (at[NR - 1]) v = (v + 85) % 256; printf "%c", v }' > "$tmp/mod.nes"
"$cli" patch create --headerless "$tmp/rom.nes" "$tmp/mod.nes" "$tmp/t.bps" > /dev/null
# The installed databases when there are, else a DAT of the modified ROM.
db=""
for f in /usr/share/nestopia/NstDatabase.xml /usr/share/games/mame/hash/nes.hsi; do
  [ -f "$f" ] && db="$db --db $f"
done
if [ -z "$db" ]; then
  sha=$(tail -c +17 "$tmp/mod.nes" | sha1sum | cut -c1-40)
  printf '<?xml version="1.0"?>\n<datafile><game name="Mod"><rom name="Mod.nes" size="4194304" sha1="%s"/></game></datafile>\n' "$sha" > "$tmp/db.dat"
  db="--db $tmp/db.dat"
fi

: > "$tmp/apply.times"
: > "$tmp/identify.times"
r=0
while [ "$r" -lt "$rounds" ]; do
  start=$(now_ms)
  # shellcheck disable=SC2086
  "$cli" patch apply $db --out "$tmp/out.nes" "$tmp/t.bps" "$tmp/rom.nes" > /dev/null
  end=$(now_ms)
  awk "BEGIN { print $end - $start }" >> "$tmp/apply.times"
  start=$(now_ms)
  # shellcheck disable=SC2086
  "$cli" identify $db "$tmp/out.nes" > /dev/null
  end=$(now_ms)
  awk "BEGIN { print $end - $start }" >> "$tmp/identify.times"
  r=$((r + 1))
done
cmp -s "$tmp/out.nes" "$tmp/mod.nes" || { echo "patch_cli_bench: the result differs" >&2; exit 1; }

apply=$(median < "$tmp/apply.times")
identify=$(median < "$tmp/identify.times")
awk -v rounds="$rounds" -v a="$apply" -v i="$identify" -v db="$db" 'BEGIN {
  printf "patch apply of a BPS (1 %% changed) to a 4 MB ROM, median of %d rounds (%s):\n", rounds, db
  printf "  patch apply (write, identify, header): %8.1f ms\n", a
  printf "  identify of the result:                %8.1f ms\n", i
  printf "  ratio: %.2f (goal: at most 1.5)\n", a / i
}'
