#!/bin/sh
# The databases' load as kestrel-cli does it. First `identify one.nes` with the installed
# databases (the whole default set) against `info one.nes` of the same ROM: with the
# index cache, without it, and the call that writes it; N calls each (default 100),
# medians of ROUNDS interleaved rounds (default 5), and the ratios (goal: 3x or less
# with the cache). Then two generated Logiqx DATs of about 60 MB (one ROM a game, as
# No-Intro's; eight ROMs a machine, as MAME's): `db stats --db DAT` with no cache, the
# call that writes it and one that reads it, each its time and peak memory against the
# file's size (goal: 4x or less).
# Usage: bench/cli_db_bench.sh [KESTREL_CLI] [N] [ROUNDS]
set -eu
. "$(dirname "$0")/cli_bench_util.sh"
cli_bench_setup cli_db_bench 100 "$@"

# The cache of this run alone; a file in the folder's place means no cache at all.
cache="$tmp/cache"
: > "$tmp/no-cache"

# 32 KB PRG + 8 KB CHR.
{ printf 'NES\032\002\001\000\000\000\000\000\000\000\000\000\000'; head -c 40960 /dev/urandom; } \
  > "$tmp/one.nes"

if XDG_CACHE_HOME="$cache" "$cli" db stats > "$tmp/stats" 2> /dev/null; then
  echo "installed databases:"
  sed 's/^/  /' "$tmp/stats"
  : > "$tmp/info.times"
  : > "$tmp/cached.times"
  : > "$tmp/uncached.times"
  : > "$tmp/write.times"
  r=0
  while [ "$r" -lt "$rounds" ]; do
    calls "$tmp/info.times" "$cli" info "$tmp/one.nes"
    (export XDG_CACHE_HOME="$cache"; calls "$tmp/cached.times" "$cli" identify "$tmp/one.nes")
    (export XDG_CACHE_HOME="$tmp/no-cache"; calls "$tmp/uncached.times" "$cli" identify "$tmp/one.nes")
    rm -rf "$cache"
    start=$(now_ms)
    XDG_CACHE_HOME="$cache" "$cli" identify "$tmp/one.nes" > /dev/null
    end=$(now_ms)
    awk "BEGIN { print $end - $start }" >> "$tmp/write.times"
    r=$((r + 1))
  done
  info_ms=$(median < "$tmp/info.times")
  cached_ms=$(median < "$tmp/cached.times")
  uncached_ms=$(median < "$tmp/uncached.times")
  write_ms=$(median < "$tmp/write.times")
  awk -v n="$n" -v rounds="$rounds" -v i="$info_ms" -v c="$cached_ms" -v u="$uncached_ms" -v w="$write_ms" 'BEGIN {
    printf "one call, ms (median of %d rounds of %d calls; the writing call, of %d single calls):\n", rounds, n, rounds
    printf "  kestrel-cli info one.nes:                   %7.2f\n", i
    printf "  kestrel-cli identify one.nes, cached:       %7.2f  ratio %.1fx (goal 3x or less)\n", c, c / i
    printf "  kestrel-cli identify one.nes, no cache:     %7.2f  ratio %.1fx\n", u, u / i
    printf "  kestrel-cli identify one.nes, cache written: %6.2f  ratio %.1fx\n", w, w / i
  }'
else
  echo "identify: no installed databases (apt install nestopia mame-data); skipped"
fi

if [ ! -x /usr/bin/time ]; then
  echo "DATs: /usr/bin/time not found (apt install time); skipped"
  exit 0
fi
# make_dat SHAPE FILE: about 60 MB of Logiqx DAT. "games": one ROM a game, as No-Intro's;
# "sets": eight ROMs a machine, as MAME's.
make_dat() {
  awk -v shape="$1" -v bytes=$((60 * 1000 * 1000)) '
  function hex(len,   s, i) { s = ""; for (i = 0; i < len; i++) s = s substr("0123456789abcdef", int(rand() * 16) + 1, 1); return s }
  BEGIN {
    srand(7)
    print "<?xml version=\"1.0\"?>"
    print "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">"
    print "<datafile>\n\t<header>\n\t\t<name>Generated</name>\n\t</header>"
    for (i = 0; size < bytes; i++) {
      if (shape == "games") {
        t = sprintf("Generated Game %06d (USA) (Rev %d)", i, i % 3)
        line = sprintf("\t<game name=\"%s\">\n\t\t<description>%s</description>\n\t\t<rom name=\"%s.nes\" size=\"%d\" crc=\"%s\" md5=\"%s\" sha1=\"%s\" status=\"verified\"/>\n\t</game>", t, t, t, 16384 * (1 + i % 32), hex(8), hex(32), hex(40))
      } else {
        line = sprintf("\t<machine name=\"set%05d\" sourcefile=\"drv%d.cpp\">\n\t\t<description>Machine %d (World, rev %d)</description>\n\t\t<year>199%d</year>\n\t\t<manufacturer>Maker</manufacturer>", i, i % 300, i, i % 4, i % 10)
        for (r = 0; r < 8; r++)
          line = line sprintf("\n\t\t<rom name=\"p%d-%d.bin\" size=\"65536\" crc=\"%s\" sha1=\"%s\"/>", i, r, hex(8), hex(40))
        line = line "\n\t</machine>"
      }
      print line
      size += length(line) + 1
    }
    print "</datafile>"
  }' > "$2"
}

# peak CACHE_HOME LABEL: `db stats` of $dat, its time and peak memory.
peak() {
  start=$(now_ms)
  XDG_CACHE_HOME="$1" /usr/bin/time -f %M -o "$tmp/rss" "$cli" db stats --db "$dat" > "$tmp/dat.stats"
  end=$(now_ms)
  awk -v label="$2" -v kb="$(cat "$tmp/rss")" -v bytes="$bytes" -v ms="$(awk "BEGIN { print $end - $start }")" 'BEGIN {
    printf "  %-22s %7.0f ms, peak %5.0f MB, %.2fx the file\n", label, ms, kb * 1024 / 1e6, kb * 1024 / bytes
  }'
}

for shape in games sets; do
  dat="$tmp/$shape.dat"
  make_dat "$shape" "$dat"
  bytes=$(wc -c < "$dat")
  rm -rf "$cache"
  peak "$tmp/no-cache" "no cache:" > "$tmp/peak.none"
  entries=$(cut -f3 "$tmp/dat.stats")
  echo "db stats of a ${shape} DAT, $(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }'), $entries (goal: peak 4x the file or less):"
  cat "$tmp/peak.none"
  peak "$cache" "cache written:"
  peak "$cache" "cached:"
  rm -f "$dat"
done
