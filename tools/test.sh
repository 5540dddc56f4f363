#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: optimised (Release), and the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer. Installs what the tests need when
# it is missing. Tests labelled heavy run in the optimised build only; `tools/test.sh --extended`
# also runs the slow extended tests there. The threaded tests then run a third time under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/require_packages.sh
require_packages cmake g++ make libgtest-dev libbenchmark-dev libgmp-dev libmpfr-dev libflint-arb-dev

jobs=$(nproc)
labels=(-L 'unit|heavy')
if [ "${1:-}" = "--extended" ]; then labels=(); fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDIGITS_TESTS=ON -DDIGITS_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs" "${labels[@]}")

# The sanitizer builds keep line tables only (-g1): their reports still name files and lines, and
# the builds take a fifth less time than with full debug information. They keep the assertions
# (no -DNDEBUG), so that every run kernel's stated preconditions are checked there.
sanitizer_flags=-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo "$sanitizer_flags" -DDIGITS_SANITIZE=ON -DDIGITS_TESTS=ON -DDIGITS_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ctest --output-on-failure --no-tests=error -j"$jobs" -L unit)

# The threaded tests once more under ThreadSanitizer: only those, at small sizes (any report of a
# race fails the run).
threaded=(natural_thread_pool_test natural_concurrent_arithmetic_test natural_product_check_test natural_progress_test natural_parallel_decimal_test fft_parallel_product_test constants_threads_test driver_threads_test)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "$sanitizer_flags" -DDIGITS_THREAD_SANITIZE=ON -DDIGITS_TESTS=ON -DDIGITS_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target digits "${threaded[@]}"
for t in "${threaded[@]}"; do
  TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" build-tsan/tests/"$t" --gtest_brief=1
done
echo "ThreadSanitizer: ${#threaded[@]} passed, 0 failed"  # reached only when every program passed
