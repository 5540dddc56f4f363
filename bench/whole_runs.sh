#!/usr/bin/env bash
# Whole runs against the peers: bench/whole_runs.sh CONSTANT N...
# For each N, runs `digits CONSTANT N` and the peer programs (flint3_constants_peer,
# mpfr_constants_peer, arb_constants_peer), each in its own empty directory, alternating them run
# by run, checks that all result files are identical, and prints the median wall times of the
# whole runs (computing and writing), the ratios ours / peer and the peak memory of each program
# (the largest resident size over the runs, from /usr/bin/time -v).
# CONSTANT is the program's: 1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2).
# Environment: BUILD (default build) is the build directory, built here in Release if needed;
# RUNS (default 3 up to 10^6 digits, else 1) is the number of runs of each program;
# PEERS (default "flint3") names the peers to run, any of "flint3 mpfr arb" (FLINT 3's Arb
# functions, one thread; MPFR's zeta(3) takes minutes at 10^6 digits); BASELINE, the path of
# another build of `digits` (an earlier version, say), adds it as the peer "before"; THREADS
# (default 1) is the thread count of ours (DIGITS_THREADS) and of FLINT 3 (PEER_THREADS). Pin the
# whole script with taskset to keep other work off its cores.
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/constant_runs.sh
constant_arguments "$@"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

read -r -a peers <<<"${PEERS:-flint3}"
targets=(digits)
for p in "${peers[@]}"; do targets+=("${p}_constants_peer"); done
[ -n "${BASELINE:-}" ] && peers+=(before)
build_targets "${targets[@]}"
program() {
  case $1 in
    ours) echo "$build/digits" ;;
    before) echo "$BASELINE" ;;
    *) echo "$build/bench/$1_constants_peer" ;;
  esac
}
for who in ours "${peers[@]}"; do
  [ -x "$(program "$who")" ] || { echo "missing $(program "$who")" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run of program $1 in its own directory: appends "seconds kilobytes" to $work/$1.times, or
# "failed" when the run does not end with exit code 0.
run_once() {
  local who=$1 dir=$work/$1 exe
  exe=$(realpath "$(program "$who")")
  mkdir -p "$dir"
  rm -f "$dir/$file"
  if (cd "$dir" && /usr/bin/time -f "%e %M" -o "$dir.time" "$exe" "$constant" "$n" >/dev/null 2>"$dir.err"); then
    cat "$dir.time" >>"$work/$who.times"
  else
    echo "$who $constant $n: failed" >>"$dir.err"
    echo failed >>"$work/$who.times"
  fi
}

# Median seconds and largest kilobytes of the runs of $1, or "failed".
summary() {
  if grep -q failed "$work/$1.times"; then echo "failed failed"; return; fi
  sort -n "$work/$1.times" | awk '{ t[NR] = $1; if ($2 > m) m = $2 }
    END { printf "%.3f %.0f", (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2), m / 1024 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else printf "-" }'; }

export DIGITS_THREADS=${THREADS:-1} PEER_THREADS=${THREADS:-1}

status=0
header=$(printf '%-7s %11s %9s %7s' constant digits "ours [s]" "MB")
for p in "${peers[@]}"; do header+=$(printf ' %9s %7s %9s %8s' "$p [s]" "MB" "ours/$p" "mem ratio"); done
echo "$header  files"
for n in "${counts[@]}"; do
  runs=${RUNS:-$([ "$n" -le 1000000 ] && echo 3 || echo 1)}
  rm -f "$work"/*.times "$work"/*.err
  for ((i = 0; i < runs; i++)); do
    for who in ours "${peers[@]}"; do run_once "$who"; done
  done
  read -r ours_t ours_m <<<"$(summary ours)"
  line=$(printf '%-7s %11s %9s %7s' "${names[constant - 1]}" "$n" "$ours_t" "$ours_m")
  same=identical
  for p in "${peers[@]}"; do
    read -r t m <<<"$(summary "$p")"
    line+=$(printf ' %9s %7s %9s %8s' "$t" "$m" "$(ratio "$ours_t" "$t")" "$(ratio "$ours_m" "$m")")
    if [ "$t" = failed ] || [ "$ours_t" = failed ]; then
      same="run failed: $(cat "$work"/*.err | tr '\n' ' ' | head -c 300)"
      status=1
    elif ! cmp -s "$work/ours/$file" "$work/$p/$file"; then
      same=DIFFER
      status=1
    fi
  done
  echo "$line  $same"
done
exit $status
