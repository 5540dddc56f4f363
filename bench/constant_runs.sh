# Shared by the whole-run scripts (sourced, from the repository's top directory): the
# CONSTANT N... arguments, the build directory, and building the targets the script runs.
#   constant_arguments "$@"   sets constant (1 to 5), name and file, and counts=(N...)
#   build_targets T...         configures $build (BUILD, default build) in Release if needed and
#                              builds T..., printing the build's log and exiting on failure

names=(pi exp1 zeta3 gamma ln2)

constant_arguments() {
  if [ $# -lt 2 ]; then
    echo "usage: $0 CONSTANT N... (1 pi, 2 exp(1), 3 zeta(3), 4 gamma, 5 ln(2))" >&2
    exit 1
  fi
  case $1 in
    [1-5]) constant=$1 ;;
    *) echo "constant must be 1 to 5" >&2; exit 1 ;;
  esac
  name=${names[constant - 1]}
  file=$name.txt
  shift
  counts=("$@")
}

build=${BUILD:-build}

build_targets() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDIGITS_BENCH=ON >/dev/null
  fi
  local log
  if ! log=$(cmake --build "$build" -j4 --target "$@" 2>&1); then
    echo "$log" >&2
    exit 1
  fi
}
