#!/usr/bin/env bash
# Peak memory of whole runs: bench/memory_runs.sh CONSTANT N...
# For each N, runs `digits CONSTANT N` once and FLINT 3's peer (bench/flint3_constants_peer) once,
# each in its own empty directory under /usr/bin/time, checks that the result files are
# identical, and prints our computing time (the program's own line), the wall times with
# writing, the peak resident memory (MB, from /usr/bin/time) and bytes per digit of each, and the
# ratio of the peaks. CONSTANT is the program's: 1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2).
# Environment: BUILD (default build) is the build directory, built here in Release if needed;
# PEER_UP_TO (default 100000000) is the largest N the peer runs at (above it "-"; 0 never);
# THREADS (default 1) is the thread count of both. Pin the script with taskset, and leave the
# memory the runs need free: pi needs about 12 bytes per digit here, FLINT 3 about 15.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/constant_runs.sh
constant_arguments "$@"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

peer_up_to=${PEER_UP_TO:-100000000}
targets=(digits)
[ "$peer_up_to" -gt 0 ] && targets+=(flint3_constants_peer)
build_targets "${targets[@]}"
ours=$(realpath "$build/digits")
peer=$(realpath "$build/bench/flint3_constants_peer" 2>/dev/null || true)
if [ "$peer_up_to" -gt 0 ] && [ ! -x "$peer" ]; then
  echo "missing $build/bench/flint3_constants_peer (FLINT 3 absent?): PEER_UP_TO=0 runs ours alone" >&2
  exit 1
fi
export DIGITS_THREADS=${THREADS:-1} PEER_THREADS=${THREADS:-1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run of $2 as "$1" in its own directory: prints "wall kilobytes", or "failed failed".
run_once() {
  local who=$1 exe=$2 dir=$work/$1
  rm -rf "$dir"
  mkdir -p "$dir"
  if (cd "$dir" && /usr/bin/time -f "%e %M" -o "$dir.time" "$exe" "$constant" "$n" >"$dir.out" 2>"$dir.err"); then
    cat "$dir.time"
  else
    echo "failed failed"
  fi
}

mb() { awk -v k="$1" 'BEGIN { if (k + 0 > 0) printf "%.0f", k / 1024; else printf "-" }'; }
per_digit() { awk -v k="$1" -v n="$2" 'BEGIN { if (k + 0 > 0) printf "%.2f", k * 1024 / n; else printf "-" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }

status=0
printf '%-7s %11s %11s %9s %8s %7s %9s %8s %7s %9s  %s\n' constant digits "compute [s]" "wall [s]" "MB" "B/digit" \
  "flint [s]" "MB" "B/digit" "MB ratio" files
for n in "${counts[@]}"; do
  read -r ours_t ours_k <<<"$(run_once ours "$ours")"
  compute=$(sed -n 's/^Computing time \[s\] = //p' "$work/ours.out" 2>/dev/null || true)
  peer_t=- peer_k=- same=-
  if [ "$ours_t" = failed ]; then
    same="failed: $(head -c 300 "$work/ours.err")"
    status=1
  elif [ "$n" -le "$peer_up_to" ]; then
    read -r peer_t peer_k <<<"$(run_once flint3 "$peer")"
    if [ "$peer_t" = failed ]; then
      same="flint3 failed"
    elif cmp -s "$work/ours/$file" "$work/flint3/$file"; then
      same=identical
    else
      same=DIFFER
      status=1
    fi
  fi
  printf '%-7s %11s %11s %9s %8s %7s %9s %8s %7s %9s  %s\n' "${names[constant - 1]}" "$n" "${compute:--}" "$ours_t" \
    "$(mb "$ours_k")" "$(per_digit "$ours_k" "$n")" "$peer_t" "$(mb "$peer_k")" "$(per_digit "$peer_k" "$n")" \
    "$(ratio "$ours_k" "$peer_k")" "$same"
done
exit $status
