#!/usr/bin/env bash
# Writes the reference digits tests/data/{pi,exp1,zeta3,gamma,ln2}.txt: each constant is computed
# twice, by MPFR and by Arb (tools/reference_mpfr.cpp, tools/reference_arb.cpp), each of which
# proves its own truncation safe; the two files must agree byte for byte before one is kept.
# Usage: tools/make_reference.sh [pi-digits [other-digits]]   (defaults 1000100 and 250000)
set -euo pipefail
cd "$(dirname "$0")/.."

pi_digits=${1:-1000100}
other_digits=${2:-250000}

source tools/require_packages.sh
require_packages g++ libgmp-dev libmpfr-dev libflint-arb-dev libflint-dev

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra tools/reference_mpfr.cpp -o "$work/reference_mpfr" -lmpfr -lgmp
g++ -std=c++20 -O2 -Wall -Wextra tools/reference_arb.cpp -o "$work/reference_arb" \
  -lflint-arb -lflint -lmpfr -lgmp

names=(pi exp1 zeta3 gamma ln2)
pids=()
for constant in 1 2 3 4 5; do
  name=${names[constant - 1]}
  n=$other_digits
  [ "$constant" -eq 1 ] && n=$pi_digits
  "$work/reference_mpfr" "$constant" "$n" >"$work/$name.mpfr" & pids+=($!)
  "$work/reference_arb" "$constant" "$n" >"$work/$name.arb" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

mkdir -p tests/data
for name in "${names[@]}"; do
  if ! cmp "$work/$name.mpfr" "$work/$name.arb"; then
    echo "$name: MPFR and Arb disagree" >&2
    exit 1
  fi
  mv "$work/$name.mpfr" "tests/data/$name.txt"
  echo "tests/data/$name.txt: $(wc -c <"tests/data/$name.txt") bytes, MPFR and Arb agree"
done
