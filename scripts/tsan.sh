#!/usr/bin/env bash
# Builds the SDK and the thread test (tests/formats/ConcurrentManagersTest.cpp)
# with clang's ThreadSanitizer in build/tsan and runs it: managers in four
# threads at once, reading and writing every format. Not part of
# scripts/test.sh: the instrumented build alone takes 9 CPU-minutes (the SDK
# in unity batches and the one test program), about 5 minutes of CI's two
# cores, and the test under it 1 to 2 minutes more, past what CI's budget
# leaves. Run it after a change to process-wide state, locks or threads.
#   scripts/tsan.sh [rounds]        (3 rounds by default)
# DUZ_TSAN_BUILD names another build folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
dir="${DUZ_TSAN_BUILD:-$root/build/tsan}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DDUZ_SANITIZE_THREAD=ON -DDUZ_UNITY_BUILD=ON \
    -DDUZ_BUILD_BENCH=OFF -DDUZ_BUILD_GAME=OFF >/dev/null
fi
cmake --build "$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target test_threads
# Reports in uninstrumented system libraries are suppressed only with a
# reason given in the file.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/formats/tsan-suppressions.txt ${TSAN_OPTIONS:-}"
DUZ_THREAD_ROUNDS="${1:-3}" DUZ_TEST_DATA="$root/tests/data" "$dir/tests/test_threads"
