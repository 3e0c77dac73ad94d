#!/bin/sh
# What one kestrel-cli call costs where scripts call it once per file: `info one.nes`
# and `--help` against `head -c16 one.nes` (a process that reads the same header and
# no more), timed in the same run; N calls of each (default 300), medians of ROUNDS
# interleaved rounds (default 5).
# Usage: bench/cli_start_bench.sh [KESTREL_CLI] [N] [ROUNDS]
set -eu
. "$(dirname "$0")/cli_bench_util.sh"
cli_bench_setup cli_start_bench 300 "$@"

# 32 KB PRG + 8 KB CHR.
{ printf 'NES\032\002\001\000\000\000\000\000\000\000\000\000\000'; head -c 40960 /dev/urandom; } \
  > "$tmp/one.nes"
"$cli" info "$tmp/one.nes" > /dev/null || { echo "cli_start_bench: info failed" >&2; exit 1; }

: > "$tmp/head.times"
: > "$tmp/info.times"
: > "$tmp/help.times"
r=0
while [ "$r" -lt "$rounds" ]; do
  calls "$tmp/head.times" head -c16 "$tmp/one.nes"
  calls "$tmp/info.times" "$cli" info "$tmp/one.nes"
  calls "$tmp/help.times" "$cli" --help
  r=$((r + 1))
done

# What the loader binds before main: libarchive or libcrypto among them means a function
# of theirs has no forwarder in cli/lazy_libraries.cpp.
libs=$(ldd "$cli" 2>/dev/null | grep -c '=>' || true)
late=$(ldd "$cli" 2>/dev/null | awk '{ print $1 }' | grep -Eo 'lib(archive|crypto)\.so[.0-9]*' | tr '\n' ' ' || true)

head_ms=$(median < "$tmp/head.times")
info_ms=$(median < "$tmp/info.times")
help_ms=$(median < "$tmp/help.times")
awk -v n="$n" -v rounds="$rounds" -v h="$head_ms" -v i="$info_ms" -v p="$help_ms" 'BEGIN {
  printf "one call, ms (median of %d rounds of %d calls):\n", rounds, n
  printf "  head -c16 one.nes:          %6.2f\n", h
  printf "  kestrel-cli info one.nes:   %6.2f  ratio %.1fx\n", i, i / h
  printf "  kestrel-cli --help:         %6.2f  ratio %.1fx\n", p, p / h
}'
echo "libraries loaded at start: $libs${late:+ (loaded at start though needed later: $late)}"
