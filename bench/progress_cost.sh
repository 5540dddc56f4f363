#!/usr/bin/env bash
# What the progress line costs on whole runs: bench/progress_cost.sh CONSTANT N...
# For each N, runs `digits CONSTANT N` with standard error on a file (no line: the hooks find no
# sink) and on a pseudo-terminal through script(1) (the line drawn), alternating run by run, and,
# when BASELINE names another digits executable (one built without the hooks), that one too.
# Prints the median computing times (the program's own "Computing time" line) and whole-run wall
# times, and their ratios against the run without a terminal.
# CONSTANT is the program's: 1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2).
# Environment: BUILD (default build), built here in Release if needed; RUNS (default 5) runs of
# each; BASELINE (optional). Pin the whole script with taskset to keep other work off its cores.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/constant_runs.sh
constant_arguments "$@"
runs=${RUNS:-5}
build_targets digits
digits=$(realpath "$build/digits")
baseline=${BASELINE:+$(realpath "$BASELINE")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

seconds() { tr '\r' '\n' | sed 's/\x1b\[K//g' | sed -n 's/^Computing time \[s\] = //p' | head -1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }

# run NAME COMMAND...: appends the computing time to NAME.times and the wall time to NAME.walls.
run() {
  local name=$1
  shift
  local start out
  start=$(now)
  out=$("$@")
  echo "$(now) - $start" | bc -l >>"$name.walls"
  echo "$out" | seconds >>"$name.times"
}

printf "%12s %10s %10s %8s %10s %10s %8s" digits "file [s]" "tty [s]" tty/file "file wall" "tty wall" tty/file
[ -n "$baseline" ] && printf " %10s %8s" "base [s]" file/base
printf "\n"
for n in "${counts[@]}"; do
  rm -f ./*.times ./*.walls
  for ((r = 0; r < runs; r++)); do
    run file "$digits" "$constant" "$n" 2>stderr.txt
    run tty script -qfec "$digits $constant $n" /dev/null
    [ -n "$baseline" ] && run base "$baseline" "$constant" "$n" 2>stderr.txt
  done
  if [ -s stderr.txt ]; then
    echo "unexpected standard error: $(cat stderr.txt)" >&2
    exit 1
  fi
  f=$(median <file.times)
  t=$(median <tty.times)
  fw=$(median <file.walls)
  tw=$(median <tty.walls)
  printf "%12s %10.3f %10.3f %8.4f %10.3f %10.3f %8.4f" "$n" "$f" "$t" "$(echo "$t / $f" | bc -l)" "$fw" "$tw" \
    "$(echo "$tw / $fw" | bc -l)"
  if [ -n "$baseline" ]; then
    b=$(median <base.times)
    printf " %10.3f %8.4f" "$b" "$(echo "$f / $b" | bc -l)"
  fi
  printf "\n"
done
