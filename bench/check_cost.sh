#!/usr/bin/env bash
# What the product checks and the verification cost on whole runs: bench/check_cost.sh CONSTANT N...
# For each N, runs `digits CONSTANT N` with the product checks on and off (DIGITS_PRODUCT_CHECKS=off),
# alternating run by run, then `digits-verify CONSTANT N` on the file written. Prints the median
# computing times (the program's own "Computing time" line) with checks on and off, their ratio,
# and the median verification time against the computing time with checks on.
# CONSTANT is the program's: 1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2).
# Environment: BUILD (default build), built here in Release if needed; RUNS (default 5) runs of
# each. Pin the whole script with taskset to keep other work off its cores.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/constant_runs.sh
constant_arguments "$@"
runs=${RUNS:-5}
build_targets digits digits-verify
digits=$(realpath "$build/digits")
verify=$(realpath "$build/digits-verify")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

seconds() { sed -n 's/^\(Computing\|Verification\) time \[s\] = //p' | head -1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%12s %10s %10s %8s %10s %10s\n" digits "on [s]" "off [s]" on/off "verify [s]" verify/on
for n in "${counts[@]}"; do
  : >on.times
  : >off.times
  : >verify.times
  for ((r = 0; r < runs; r++)); do
    DIGITS_PRODUCT_CHECKS=on "$digits" "$constant" "$n" | seconds >>on.times
    DIGITS_PRODUCT_CHECKS=off "$digits" "$constant" "$n" | seconds >>off.times
  done
  for ((r = 0; r < (runs + 1) / 2; r++)); do
    if ! out=$("$verify" "$constant" "$n"); then
      echo "digits-verify failed: $out" >&2
      exit 1
    fi
    echo "$out" | seconds >>verify.times
  done
  on=$(median <on.times)
  off=$(median <off.times)
  ver=$(median <verify.times)
  printf "%12s %10.3f %10.3f %8.4f %10.3f %10.2f\n" "$n" "$on" "$off" "$(echo "$on / $off" | bc -l)" "$ver" \
    "$(echo "$ver / $on" | bc -l)"
done
