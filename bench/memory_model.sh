#!/usr/bin/env bash
# Peak memory of whole runs beside the program's estimate: bench/memory_model.sh [N...]
# For each constant of CONSTANTS (default "1 2 3 4 5": pi, exp(1), zeta(3), gamma, ln(2)) and each
# N (default 10^5, 3x10^5, ... 10^8; gamma only up to GAMMA_MAX, default 10^7), runs
# `digits CONSTANT N` in an empty directory on each thread count of THREADS (default 1) and prints
# its peak resident size (the kernel's ru_maxrss, through /usr/bin/time), the program's estimate
# of it, their ratio and the bytes per digit; FLINT 3's peak and bytes per digit beside them
# (one thread) when bench/flint3_constants_peer is built (FLINT=0 leaves it out). A run whose
# estimate exceeds LIMIT_GB (default 6) is skipped. Then the rows of driver/memory_model.h fitted
# to these runs, to paste there: kStartup (the peak of a run of 0 digits), kPoints (one row per
# count, from the runs on one thread) and, when THREADS also names more threads ("1 2 4 8 16"),
# kThreadGrowth (the addition per thread beyond the first at 10^7 digits, fitted to the runs from
# 10^6 digits on).
# BUILD (default build) is the build directory, built here in Release if needed. Memory is not
# timing-sensitive, but pin it to keep it off others' cores: taskset -c 0 bench/memory_model.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100000 300000 1000000 3000000 10000000 30000000 100000000)
read -r -a constants <<<"${CONSTANTS:-1 2 3 4 5}"
read -r -a threads <<<"${THREADS:-1}"
gamma_max=${GAMMA_MAX:-10000000}
limit=$(awk -v g="${LIMIT_GB:-6}" 'BEGIN { printf "%.0f", g * 1e9 }')
names=(pi exp1 zeta3 gamma ln2)

build=${BUILD:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDIGITS_BENCH=ON >/dev/null
fi
targets=(digits memory_estimate_bench)
flint=$build/bench/flint3_constants_peer
[ "${FLINT:-1}" = 0 ] || targets+=(flint3_constants_peer)
if ! log=$(cmake --build "$build" -j4 --target "${targets[@]}" 2>&1); then
  # FLINT 3 absent: its target does not exist; build the rest.
  unset 'targets[2]'
  log=$(cmake --build "$build" -j4 --target "${targets[@]}" 2>&1) || { echo "$log" >&2; exit 1; }
fi
if [ "${FLINT:-1}" != 0 ] && [ -x "$flint" ]; then flint=$(realpath "$flint"); else flint=; fi
digits=$(realpath "$build/digits")
estimate=$(realpath "$build/bench/memory_estimate_bench")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The peak in bytes of `$1 CONSTANT N` run in an empty directory, or "failed".
peak() {
  local exe=$1 c=$2 n=$3 dir=$work/run
  rm -rf "$dir" && mkdir "$dir"
  if (cd "$dir" && /usr/bin/time -f "%M" -o "$work/peak" "$exe" "$c" "$n" >/dev/null 2>"$work/err"); then
    awk '{ printf "%.0f\n", $1 * 1024 }' "$work/peak"
  else
    echo failed
  fi
}

# The start-up size: the smallest of three runs of 0 digits.
startup=$(for i in 1 2 3; do DIGITS_THREADS=1 peak "$digits" 1 0; done | sort -n | head -1)

printf '%-7s %11s %7s %10s %10s %6s %9s' constant digits threads "peak [MB]" "est. [MB]" ratio "B/digit"
[ -n "$flint" ] && printf ' %11s %9s %9s' "flint3 [MB]" "B/digit" "ours/fl."
echo
: >"$work/rows"
for c in "${constants[@]}"; do
  for n in "${counts[@]}"; do
    [ "$c" = 4 ] && [ "$n" -gt "$gamma_max" ] && continue
    for t in "${threads[@]}"; do
      read -r _ guess < <("$estimate" "$c" "$t" "$n")
      if [ "$guess" -gt "$limit" ]; then
        printf '%-7s %11s %7s   skipped: estimated %s MB\n' "${names[c - 1]}" "$n" "$t" $((guess / 1000000))
        continue
      fi
      bytes=$(DIGITS_THREADS=$t peak "$digits" "$c" "$n")
      [ "$bytes" = failed ] && { echo "digits $c $n failed: $(head -c 300 "$work/err")" >&2; exit 1; }
      echo "$c $n $t $bytes" >>"$work/rows"
      line=$(awk -v b="$bytes" -v e="$guess" -v n="$n" \
        'BEGIN { printf "%10.1f %10.1f %6.2f %9.2f", b / 1e6, e / 1e6, b / e, b / n }')
      if [ -n "$flint" ] && [ "$t" = "${threads[0]}" ]; then
        fb=$(PEER_THREADS=1 peak "$flint" "$c" "$n")
        [ "$fb" != failed ] && line+=$(awk -v f="$fb" -v b="$bytes" -v n="$n" \
          'BEGIN { printf " %11.1f %9.2f %9.2f", f / 1e6, f / n, b / f }')
      fi
      printf '%-7s %11s %7s %s\n' "${names[c - 1]}" "$n" "$t" "$line"
    done
  done
done

echo
echo "Fitted rows for driver/memory_model.h:"
awk -v s="$startup" 'BEGIN { printf "inline constexpr double kStartup = %.2fe6;\n", s / 1e6 }'
echo "inline constexpr Point kPoints[] = {"
sort -k1,1n -k2,2n "$work/rows" | awk -v s="$startup" '$3 == 1 { printf "    {%d, %d, %.2f},\n", $1, $2, ($4 - s) / $2 }'
echo "};"
if [ "${#threads[@]}" -gt 1 ]; then
  # peak(T) = peak(1) + a (T - 1) (digits / 10^7)^x, a fitted by least squares on the ratios
  # estimate / measured, as driver/memory_model.h reads it.
  echo "inline constexpr ThreadGrowth kThreadGrowth[] = {"
  awk -v x=0.5 '$3 == 1 { one[$1 " " $2] = $4 }
    $3 > 1 && $2 >= 1000000 { more[$1 " " $2 " " $3] = $4 }
    END { for (k in more) { split(k, p, " "); base = p[1] " " p[2]; if (!(base in one)) continue
            b = more[k]; g = (p[3] - 1) * (p[2] / 1e7) ^ x
            num[p[1]] += (b - one[base]) * g / (b * b); den[p[1]] += g * g / (b * b) }
          for (c in den) printf "    {%d, %.3ge6},\n", c, (num[c] > 0 ? num[c] / den[c] : 0) / 1e6 }' \
    "$work/rows" | sort -n -k1.6
  echo "};"
fi
