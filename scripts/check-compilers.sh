#!/usr/bin/env bash
# Checks that the SDK's libraries (duzsdk and duzplatform: what a project that
# adds the SDK with add_subdirectory compiles) compile without a warning in
# the two configurations the full builds of scripts/test.sh leave out: gcc
# with AddressSanitizer and UndefinedBehaviorSanitizer, and clang in Release.
# With the full gcc Release and clang sanitizer builds, every compiler then
# sees the SDK optimised and with the sanitizers.
#
# Each configuration is configured as a user's build would be, and every one
# of its library sources is compiled with the exact command CMake gives it,
# front end only (-fsyntax-only): parsing, templates, constant evaluation
# (where gcc's sanitizer refused the SDK once) and clang's warnings, all of
# which clang gives from its front end. Code generation is left out: a whole
# second and third build of the library would cost CI more than its time
# allows on two cores. DUZ_CHECK_FULL_BUILD=1 builds both libraries instead.
# Usage: scripts/check-compilers.sh [folder for the two build trees]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

check() {
  local dir="$1"
  shift
  mkdir -p "$(dirname "$dir")"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DDUZ_BUILD_TESTS=OFF -DDUZ_BUILD_BENCH=OFF -DDUZ_BUILD_GAME=OFF "$@" >/dev/null
  if [ "${DUZ_CHECK_FULL_BUILD:-0}" = 1 ]; then
    local log="$dir.log"
    if ! cmake --build "$dir" -j "$jobs" --target duzsdk duzplatform >"$log" 2>&1; then
      cat "$log"; echo "build failed: $dir"; exit 1
    fi
    if grep -q "warning:" "$log"; then
      grep "warning:" "$log"; echo "build warnings in $dir"; exit 1
    fi
    echo "built without warnings: $dir"
    return
  fi
  /usr/bin/python3 - "$dir/compile_commands.json" "$root" "$jobs" "$dir" <<'PY'
import json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

database, root, jobs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), os.path.abspath(sys.argv[4])
wanted = tuple(os.path.join(root, folder) + os.sep for folder in ("sdk", "platform"))
entries = [e for e in json.load(open(database)) if os.path.abspath(e["file"]).startswith(wanted)]
if not entries:
    sys.exit(f"{database}: no library sources")

# The standard headers most sources include, parsed once for the whole
# check: most of a source's front-end time is theirs. Sources that miss one
# of their own includes are caught by the full builds, which do not do this.
STANDARD = """algorithm array atomic cerrno charconv climits cmath cstddef cstdint cstdio
cstdlib cstring functional iterator limits map memory mutex new set string string_view
type_traits unordered_map unordered_set utility vector""".split()

def words_of(entry):
    words = shlex.split(entry["command"])
    if os.path.basename(words[0]) == "ccache":
        words = words[1:]
    kept, skip = [], 0
    for word in words:
        if skip:
            skip -= 1
        elif word in ("-o", "-MT", "-MF"):
            skip = 1
        elif word not in ("-c", "-MD") and os.path.abspath(os.path.join(entry["directory"], word)) != os.path.abspath(entry["file"]):
            kept.append(word)
    return kept

use = []
flags = words_of(entries[0])
# clang only: gcc's precompiled headers are several times larger and cost
# as much to load as to parse.
if "clang" in os.path.basename(flags[0]):
    header = os.path.join(work, "check-compilers-std.h")
    with open(header, "w") as f:
        f.writelines(f"#include <{name}>\n" for name in STANDARD)
    built = header + ".pch"
    made = subprocess.run(flags + ["-x", "c++-header", header, "-o", built], capture_output=True, text=True)
    if made.returncode == 0:
        use = ["-include-pch", built]

def front_end(entry):
    command = words_of(entry)
    command[1:1] = ["-fsyntax-only"] + use
    command.append(entry["file"])
    done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stdout + done.stderr

failed = 0
with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
    for source, code, text in pool.map(front_end, entries):
        if code != 0 or "warning:" in text:
            failed += 1
            print(text, end="")
            print(f"not clean: {source}")
print(f"{len(entries) - failed} of {len(entries)} sources clean")
sys.exit(1 if failed else 0)
PY
  echo "compiled without warnings: $dir"
}

check "$out/gcc-sanitize" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DDUZ_SANITIZE=ON
check "$out/clang-release" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
