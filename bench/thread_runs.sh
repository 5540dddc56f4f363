#!/usr/bin/env bash
# Whole runs with 1, 2, 4 and 8 threads: bench/thread_runs.sh CONSTANT N...
# For each thread count, bench/whole_runs.sh with THREADS set (ours and FLINT 3 with that many
# threads), then the speed-ups over one thread and the peak memory against one thread's, of
# ours and of FLINT 3. COUNTS (default "1 2 4 8") changes the thread counts; the rest of the
# environment is whole_runs.sh's (with PEERS left to FLINT 3 alone). With BASELINE (another build of
# `digits`, run by whole_runs.sh in turn with the others) the table adds its times, speed-ups and
# peak memory against its own one-thread peak, and ours / before: a change's A/B in one run.
# Pin it: taskset -c 4-11 bench/thread_runs.sh 1 10000000.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: $0 CONSTANT N..." >&2; exit 1; }
read -r -a counts <<<"${COUNTS:-1 2 4 8}"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for t in "${counts[@]}"; do
  THREADS=$t bench/whole_runs.sh "$@" | awk -v t="$t" 'NR > 1 { print t, $0 }' | tee -a "$out"
done
echo
header=$(printf '%-7s %11s %7s %9s %8s %9s %8s %9s %9s' constant digits threads "ours [s]" "speed-up" "mem x1" "flint [s]" "speed-up" "ours/flint")
[ -n "${BASELINE:-}" ] && header+=$(printf ' %10s %8s %9s %11s' "before [s]" "speed-up" "mem x1" "ours/before")
echo "$header"
# Columns of a whole_runs line after the thread count: constant digits ours_s ours_MB flint_s
# flint_MB ours/flint mem_ratio, then with BASELINE before_s before_MB ours/before mem_ratio.
awk -v before="${BASELINE:+1}" '{ key = $2 " " $3; if ($1 == 1) { t1[key] = $4; m1[key] = $5; f1[key] = $6; b1[key] = $10; bm1[key] = $11 }
       line = sprintf("%-7s %11s %7s %9s %8.2f %9.2f %8s %9.2f %9.2f", $2, $3, $1, $4, t1[key] / $4, $5 / m1[key], $6, f1[key] / $6, $4 / $6)
       if (before) line = line sprintf(" %10s %8.2f %9.2f %11.2f", $10, b1[key] / $10, $11 / bm1[key], $4 / $10)
       print line }' "$out"
