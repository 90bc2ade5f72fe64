#!/usr/bin/env bash
# Sets up the machine, builds everything twice, failing on any warning: gcc
# Release (SDK, tests, the benchmarks' checks and the game; the benchmark
# programs themselves would cost minutes two cores do not have), and clang
# with AddressSanitizer and UndefinedBehaviorSanitizer (SDK, tests, game and
# the fuzz targets, the library instrumented for libFuzzer as well); the
# SDK's libraries alone in the other
# two configurations (gcc with the sanitizers, clang in Release). Checks the
# installed SDK package with the README's example, runs every test in both
# full builds, and a short fuzzing pass.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# Each phase's minutes, wall and CPU (this script's children), printed at the
# end: where a run's time goes.
phase_name=""
phase_start=$SECONDS
phase_cpu_start=0
phase_times=()
times_file="$(mktemp)"
# Sets cpu to the seconds the finished children used; `times` runs in this
# shell, as a command substitution's subshell has no children of its own.
read_cpu() {
  times >"$times_file"
  # The second line: the children's user and system time, as 1m2.345s.
  cpu=$(awk 'NR == 2 { split($1, u, "[ms]"); split($2, s, "[ms]"); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
}
minutes() { printf '%d.%d' $(($1 / 60)) $(($1 % 60 / 6)); }
phase() {
  local spent=$((SECONDS - phase_start)) cpu
  read_cpu
  [ -n "$phase_name" ] && phase_times+=("$(printf '%5s min %5s CPU-min  %s' "$(minutes $spent)" "$(minutes $((cpu - phase_cpu_start)))" "$phase_name")")
  phase_name="$1"
  phase_start=$SECONDS
  phase_cpu_start=$cpu
}
print_phases() {
  local cpu
  phase ""
  read_cpu
  printf '%s\n' "${phase_times[@]}"
  printf '%5s min %5s CPU-min  in all\n' "$(minutes $SECONDS)" "$(minutes "$cpu")"
  rm -f "$times_file"
}
trap print_phases EXIT

phase "set-up"
scripts/setup.sh

# A fresh clone in another folder still hits the cache; the tests' precompiled
# headers are cached too.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No sound device on a test machine: the sound layer plays into a null device.
export SDL_AUDIODRIVER=dummy
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# Configures and builds one tree; any compiler or linker warning fails the run.
build_without_warnings() {
  local dir="$1"
  shift
  local log="$dir.log"
  mkdir -p "$(dirname "$dir")"
  # lld links the test, benchmark and fuzz programs in half the time of the
  # default linker.
  # The SDK's sources go through in unity batches (sdk/CMakeLists.txt): its
  # headers are parsed once a batch, not once a source. The tests of both
  # trees run on the library so built.
  cmake -S . -B "$dir" -G Ninja -DDUZ_BUILD_GAME=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DDUZ_UNITY_BUILD=ON "$@" >/dev/null
  if ! cmake --build "$dir" -j "$jobs" 2>&1 | tee "$log"; then
    echo "build failed: $dir"; exit 1
  fi
  if grep -q "warning:" "$log"; then
    grep "warning:" "$log"; echo "build warnings in $dir"; exit 1
  fi
}

run_tests() {
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 600
}

# gcc's optimiser finds what an -O1 build does not (dangling pointers, bounds),
# and the tests pass with the SDK optimised as users build it.
release="$root/build/ci-release"
phase "Release build"
build_without_warnings "$release" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DDUZ_BUILD_BENCH_PROGRAMS=OFF
phase "package check"
scripts/check-sdk-package.sh "$release"
phase "Release tests"
run_tests "$release"

# The SDK's libraries in the other two configurations: gcc with the
# sanitizers, and clang in Release for the sources it preprocesses otherwise
# than the clang sanitizer build below (which gives clang's front end the rest).
phase "compilers' check"
scripts/check-compilers.sh "$root/build"

# One sanitizer build serves the tests and the fuzz targets.
build="$root/build/test"
# Line tables are all the sanitizers' reports need. The standard headers the
# SDK's sources share are parsed once (the compilers' check above, and the
# gcc build, compile each source as it is written).
phase "sanitizer build"
build_without_warnings "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDUZ_SANITIZE=ON -DDUZ_BUILD_FUZZ=ON -DDUZ_BUILD_BENCH=OFF -DDUZ_PRECOMPILE_HEADERS=ON
# A short bounded fuzzing pass over the file readers and writers (clang's
# libFuzzer), from the seeds alone: a corpus grown by earlier runs would make
# it longer every time. An input that fails stays in the pass's folder.
phase "fuzzing"
rm -rf "$build/fuzz-pass"
DUZ_FUZZ_CORPUS="$build/fuzz-pass" scripts/fuzz.sh "${DUZ_FUZZ_SECONDS:-10}" "$build"
phase "sanitizer tests"
run_tests "$build"
