#!/usr/bin/env bash
# What is live at the heap peak of one run: bench/peak_probe.sh CONSTANT N
# Links the program's driver with bench/peak_probe.cpp (operator new and delete that count live
# bytes) into BUILD/peak_probe, runs `digits CONSTANT N` with it on one thread in an empty
# directory and prints the heap peak and each block of 1 MB or more live at it, with the
# functions of its call stack (demangled, argument lists dropped); with PEAK_PROBE_EVERY=S, first
# the largest live heap of every S seconds among the program's own lines; with PEAK_PROBE_FROM=S,
# the peak after the first S seconds. BUILD (default build) is a
# Release build directory with the libraries built. Pin it: taskset -c 0 bench/peak_probe.sh 1 1e8.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
cmake --build "$build" -j4 --target digits >/dev/null
probe=$(realpath "$build")/peak_probe
g++ -std=c++20 -O2 -I. -rdynamic -o "$probe" driver/main.cpp bench/peak_probe.cpp \
  "$build/libdigits_driver.a" "$build/libdigits_core.a" -lpthread
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && DIGITS_THREADS=${THREADS:-1} "$probe" "$1" "$2" 2>&1) | c++filt |
  sed -e 's/(+0x[0-9a-f]*)//' -e 's/+0x[0-9a-f]*)/)/' -e 's/ *\[0x[0-9a-f]*\]//' -e "s|^$probe||" |
  grep -v '^$\|libc.so\|(main)\|_start\|run_program' |
  awk '/^(at [0-9]|Computing|Writing)/{ print; next }
       /^== /{ if (s) print s; s = $0; next } { if (s == "") s = $0; else if (length(s) < 1000) s = s " | " $0 }
       END { if (s) print s }' |
  sed -e 's/digits:://g' -e 's/([^()]*)//g' -e 's/| *|/|/g'
