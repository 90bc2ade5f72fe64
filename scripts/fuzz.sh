#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [build folder] [target ...]
# A build folder given is one already configured with -DDUZ_BUILD_FUZZ=ON and
# built (scripts/test.sh passes its sanitizer build); without one (or with
# ""), the targets are built in build/fuzz. Targets named run alone; by
# default every target under fuzz/ runs.
# Environment:
#   DUZ_FUZZ_CORPUS=folder  each target's corpus lives in folder/<target> and
#                           grows from run to run (default: <build folder>/corpus);
#                           an input that fails is kept as folder/<target>-crash-...
#   DUZ_FUZZ_JOBS=N         targets run side by side, one core each (default:
#                           the cores, at most four)
# A target starts from its corpus, the seeds of fuzz/seeds/<target>, and the
# folders listed in fuzz/<target>.seeds (one a line, from the repository's
# root), with the libFuzzer flags of fuzz/<target>.flags.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
build="${2:-}"
shift $(($# > 2 ? 2 : $#))
if [ -z "$build" ]; then
  if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ not found, skipping"
    exit 0
  fi
  export CCACHE_BASEDIR="$root"
  export CCACHE_NOHASHDIR=1
  build="$root/build/fuzz"
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DDUZ_SANITIZE=ON -DDUZ_BUILD_FUZZ=ON \
    -DDUZ_BUILD_GAME=ON -DDUZ_BUILD_TESTS=OFF -DDUZ_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
fi
build="$(cd "$build" && pwd)"
corpora="${DUZ_FUZZ_CORPUS:-$build/corpus}"
mkdir -p "$corpora"
corpora="$(cd "$corpora" && pwd)"
shopt -s nullglob
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
parallel="${DUZ_FUZZ_JOBS:-$(nproc)}"
[ -z "${DUZ_FUZZ_JOBS:-}" ] && [ "$parallel" -gt 4 ] && parallel=4
names=()
pids=()
for name in "${targets[@]}"; do
  [ -x "$build/fuzz/$name" ] || { echo "fuzz: $name not built, skipped"; continue; }
  corpus="$corpora/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  if [ -f "fuzz/$name.seeds" ]; then
    while read -r folder; do
      [ -n "$folder" ] && [ -d "$folder" ] && seeds+=("$folder")
    done < "fuzz/$name.seeds"
  fi
  # A target's own libFuzzer flags, when it needs any, sit beside it.
  flags=()
  [ -f "fuzz/$name.flags" ] && read -r -a flags < "fuzz/$name.flags"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "fuzz: $name for ${seconds}s"
  # An input that hangs fails in two minutes, not libFuzzer's twenty.
  (
    start="$(date +%s)"
    status=0
    "$build/fuzz/$name" -max_total_time="$seconds" -timeout=120 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$corpora/$name-" "${flags[@]}" "$corpus" "${seeds[@]}" 2>"$corpora/$name.log" || status=$?
    echo "elapsed: $(( $(date +%s) - start ))" >>"$corpora/$name.log"
    exit "$status"
  ) &
  names+=("$name")
  pids+=("$!")
done
failed=0
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  if ! wait "${pids[$i]}"; then
    echo "fuzz: $name failed"; tail -50 "$corpora/$name.log"; failed=1
  else
    # The rate over the whole run, seeds included.
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$corpora/$name.log")"
    elapsed="$(sed -n 's/^elapsed: //p' "$corpora/$name.log")"
    echo "fuzz: $name ran ${runs:-0} inputs in ${elapsed}s, $(( ${runs:-0} / (elapsed > 0 ? elapsed : 1) )) a second"
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: all targets ran clean"
