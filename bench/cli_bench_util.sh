# Sourced by the kestrel-cli shell benchmarks: their arguments, a scratch folder and the
# timing helpers they share.

# cli_bench_setup NAME DEFAULT_N [KESTREL_CLI] [N] [ROUNDS]: sets cli, n, rounds (default
# 5) and tmp, a folder removed at exit.
cli_bench_setup() {
  name=$1
  n_default=$2
  shift 2
  cli=${1:-build/bench/cli/kestrel-cli}
  n=${2:-$n_default}
  rounds=${3:-5}
  [ -x "$cli" ] || { echo "$name: $cli: not found (build with -DKESTREL_BENCH=ON)" >&2; exit 1; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
}

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1e6 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs "$@" n times; appends the time of one call in ms to the file named first.
calls() {
  out=$1
  shift
  start=$(now_ms)
  i=0
  while [ "$i" -lt "$n" ]; do
    "$@" > /dev/null
    i=$((i + 1))
  done
  end=$(now_ms)
  awk -v n="$n" "BEGIN { print ($end - $start) / n }" >> "$out"
}
