#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [SANITIZERS [TARGET...]]
# SANITIZERS is empty, "address,undefined", "thread" or "fuzz". Sanitizer trees
# leave the benchmarks out. With TARGETs only those are built. "fuzz" builds the
# libFuzzer targets (fuzz/) with clang, AddressSanitizer and UndefinedBehavior-
# Sanitizer, and of the rest only the libraries they link.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
sanitize=${2:-}
shift $(($# < 2 ? $# : 2))
bench=ON
[ -n "$sanitize" ] && bench=OFF
options=()
if [ "$sanitize" = fuzz ]; then
  sanitize=""
  options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRAZIRIZ_FUZZ=ON
           -DRAZIRIZ_BUILD_TESTS=OFF -DRAZIRIZ_BUILD_APP=OFF)
  (($#)) || set -- fuzz_targets
fi
# ccache, when present, lets several build trees (and checkouts) share objects.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" -DRAZIRIZ_SANITIZE="$sanitize" -DRAZIRIZ_BUILD_BENCH="$bench" "${options[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
