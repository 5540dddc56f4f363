#!/usr/bin/env bash
# Whole runs against the peers: bench/whole_runs.sh CONSTANT N...
# For each N, runs `digits CONSTANT N` and the MPFR and Arb peer programs (mpfr_constants_peer,
# arb_constants_peer), each in its own empty directory, checks that all three result files are
# identical, and prints the wall times of the whole runs (computing and writing) and the ratios
# ours / peer. CONSTANT is the program's: 1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2).
# Environment: BUILD (default build) is the build directory, built here in Release if needed;
# RUNS (default 3 up to 10^6 digits, else 1) is the number of runs of which the fastest counts;
# PEERS (default "mpfr arb") names the peers to run (MPFR's zeta(3) takes minutes at 10^6 digits).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: $0 CONSTANT N... (1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2))" >&2
  exit 1
fi
constant=$1
shift
names=(pi exp1 zeta3 gamma ln2)
case $constant in
  [1-5]) file=${names[constant - 1]}.txt ;;
  *) echo "constant must be 1 to 5" >&2; exit 1 ;;
esac

build=${BUILD:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if ! log=$(cmake --build "$build" -j"$(nproc)" --target digits mpfr_constants_peer arb_constants_peer 2>&1); then
  echo "$log" >&2
  exit 1
fi
programs=("$build/digits" "$build/bench/mpfr_constants_peer" "$build/bench/arb_constants_peer")
for p in "${programs[@]}"; do
  [ -x "$p" ] || { echo "missing $p" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Fastest wall time in seconds of RUNS runs of a program in its own directory; "failed" when a
# run does not end with exit code 0.
time_runs() {
  local dir=$1 runs=$2 best="" start end t
  shift 2
  mkdir -p "$dir"
  for ((i = 0; i < runs; i++)); do
    rm -f "$dir/$file"
    start=$(date +%s%N)
    if (cd "$dir" && "$@" >/dev/null 2>"$dir.err"); then :; else
      echo "$(basename "$1") $2 $3: exit status $?" >>"$dir.err"
      echo failed
      return
    fi
    end=$(date +%s%N)
    t=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e6 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }

status=0
printf '%-9s %12s %10s %10s %10s %10s %10s  %s\n' constant digits "ours [s]" "MPFR [s]" "Arb [s]" ours/MPFR ours/Arb files
for n in "$@"; do
  runs=${RUNS:-$([ "$n" -le 1000000 ] && echo 3 || echo 1)}
  ours=$(time_runs "$work/ours" "$runs" "$(realpath "${programs[0]}")" "$constant" "$n")
  mpfr=- arb=-
  case " ${PEERS:-mpfr arb} " in *" mpfr "*)
    mpfr=$(time_runs "$work/mpfr" "$runs" "$(realpath "${programs[1]}")" "$constant" "$n") ;; esac
  case " ${PEERS:-mpfr arb} " in *" arb "*)
    arb=$(time_runs "$work/arb" "$runs" "$(realpath "${programs[2]}")" "$constant" "$n") ;; esac
  same=identical
  if [ "$ours" = failed ] || [ "$mpfr" = failed ] || [ "$arb" = failed ]; then
    same="run failed: $(cat "$work"/*.err | tr '\n' ' ' | head -c 300)"
    status=1
  else
    for peer in mpfr arb; do
      if [ "${!peer}" != - ] && ! cmp -s "$work/ours/$file" "$work/$peer/$file"; then
        same=DIFFER
        status=1
      fi
    done
  fi
  printf '%-9s %12s %10s %10s %10s %10s %10s  %s\n' "${names[constant - 1]}" "$n" "$ours" "$mpfr" "$arb" \
    "$(ratio "$ours" "$mpfr")" "$(ratio "$ours" "$arb")" "$same"
done
exit $status
