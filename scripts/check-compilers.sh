#!/usr/bin/env bash
# Checks that the SDK's libraries (duzsdk and duzplatform: what a project that
# adds the SDK with add_subdirectory compiles) compile without a warning in
# the two configurations the full builds of scripts/test.sh leave out: gcc
# with AddressSanitizer and UndefinedBehaviorSanitizer, and clang in Release.
# With the full gcc Release and clang sanitizer builds, every compiler then
# sees the SDK optimised and with the sanitizers.
#
# clang gives all its warnings from its front end, whatever the optimisation
# level, so the full clang sanitizer build already sees every source that
# the two configurations preprocess alike: clang in Release differs only in
# NDEBUG, __OPTIMIZE__ and the sanitizers' own macros (__SANITIZE_ADDRESS__,
# __has_feature). Its pass therefore takes only the sources that test one of
# those, themselves or through an SDK header they include (the arena and
# budget code that steps aside for AddressSanitizer, say); a source that
# starts testing one joins the pass by itself. gcc with the sanitizers has
# warnings of its own (and refused the SDK's constant evaluation once), and
# takes every source.
#
# Each configuration is configured as a user's build would be, and its
# library sources are compiled with the exact command CMake gives them,
# front end only (-fsyntax-only): parsing, templates, constant evaluation
# (where gcc's sanitizer refused the SDK once) and clang's warnings, all of
# which clang gives from its front end. Code generation is left out: a whole
# second and third build of the library would cost CI more than its time
# allows on two cores. DUZ_CHECK_FULL_BUILD=1 builds both libraries instead.
#
# Most of a source's front-end time goes to the headers it shares with the
# others, so the sources go through in batches of about ten, neighbours
# together, one translation unit a batch, `nproc` batches at a time (a
# third of the time one source a unit takes). Sources whose own helpers
# share a name (kTypeNumber, say) go to different batches. A batch that is
# still not clean is compiled again source by source, and only what a
# source gives on its own is reported: a batch can save time, never make a
# finding. A source that changes the compiler's diagnostics with a pragma
# goes alone, so that nothing it silences reaches a neighbour. What else a
# source leaves in scope (a macro, an overload a neighbour's call could
# pick) almost always makes a batch fail; the rare case where it changes a
# neighbour quietly is what this check gives up for its time (the full
# builds compile each source on its own).
# Usage: scripts/check-compilers.sh [folder for the two build trees]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

check() {
  local only_conditional="$1" dir="$2"
  shift 2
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
  /usr/bin/python3 - "$dir/compile_commands.json" "$root" "$jobs" "$dir" "$only_conditional" <<'PY'
import json, os, re, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

database, root, jobs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), os.path.abspath(sys.argv[4])
only_conditional = sys.argv[5] == "1"
wanted = tuple(os.path.join(root, folder) + os.sep for folder in ("sdk", "platform"))
entries = [e for e in json.load(open(database)) if os.path.abspath(e["file"]).startswith(wanted)]
if not entries:
    sys.exit(f"{database}: no library sources")
total = len(entries)

# The macros by which clang in Release and clang with the sanitizers (at -O1,
# without NDEBUG) preprocess a source differently.
CONDITIONAL = re.compile(r"\bNDEBUG\b|\bassert\s*\(|__OPTIMIZE__|__SANITIZE_|__has_feature|DUZ_SANITIZE")
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
conditional_of = {}

def conditional(path):
    # Whether the file, or an SDK header it includes, tests one of those macros.
    path = os.path.abspath(path)
    if path not in conditional_of:
        conditional_of[path] = False
        try:
            with open(path, errors="replace") as f:
                text = f.read()
        except OSError:
            return False
        found = bool(CONDITIONAL.search(text))
        for name in QUOTED.findall(text):
            if found:
                break
            for base in (os.path.dirname(path), root):
                if os.path.exists(os.path.join(base, name)):
                    found = conditional(os.path.join(base, name))
                    break
        conditional_of[path] = found
    return conditional_of[path]

if only_conditional:
    entries = [e for e in entries if conditional(e["file"])]
    if not entries:
        print(f"none of the {total} sources preprocesses differently here")
        sys.exit(0)

# The standard headers most sources include, parsed once for the whole
# check. Sources that miss one of their own includes are caught by the full
# builds, which do not do this.
STANDARD = """algorithm array atomic cerrno charconv climits cmath cstddef cstdint cstdio
cstdlib cstring functional iterator limits map memory mutex new set string string_view
type_traits unordered_map unordered_set utility vector""".split()
# Sources in a batch at the most: enough to share the headers, few enough
# that the batches keep every job busy to the end.
BATCH = 10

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

# Sources of one command share batches as the unity builds make them
# (cmake/DuzUnityGroups.py): in path order, so that neighbours (which share
# the most headers) go together, and never two whose own file-level names
# (kTypeNumber, IsBlank) are the same; a source with a diagnostic pragma or
# a namespace brought into scope goes alone.
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(root, "cmake"))
from DuzUnityGroups import group

groups = {}
for entry in sorted(entries, key=lambda e: os.path.abspath(e["file"])):
    command = words_of(entry)
    groups.setdefault((tuple(command), entry["directory"]), []).append(entry)
batches = []
for (command, directory), members in groups.items():
    by_path = {os.path.abspath(entry["file"]): entry for entry in members}
    alone, shared = group(list(by_path), BATCH)
    batches += [(list(command), directory, [by_path[path]]) for path in alone]
    batches += [(list(command), directory, [by_path[path] for path in paths]) for paths in shared]
# The largest first: the last to start are the shortest.
batches.sort(key=lambda b: -sum(os.path.getsize(e["file"]) for e in b[2]))

# In a batch the sources are included files, and gcc reports a source's own
# class holding a type of its anonymous namespace as it would in a header;
# the full gcc build sees each source as the main file.
BATCH_ONLY = [] if "clang" in os.path.basename(flags[0]) else ["-Wno-subobject-linkage"]

def compile_unit(command, directory, source, extra=()):
    command = command[:1] + ["-fsyntax-only"] + use + command[1:] + list(extra) + [source]
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return done.returncode == 0 and "warning:" not in done.stdout + done.stderr, done.stdout + done.stderr

def check_batch(number, batch):
    command, directory, members = batch
    if len(members) > 1:
        unit = os.path.join(work, f"check-compilers-batch-{number}.cpp")
        with open(unit, "w") as f:
            f.writelines(f'#include "{os.path.abspath(e["file"])}"\n' for e in members)
        clean, _ = compile_unit(command, directory, unit, BATCH_ONLY)
        if clean:
            return []
        again.append(number)
    findings = []
    for entry in members:
        clean, text = compile_unit(command, directory, entry["file"])
        if not clean:
            findings.append((entry["file"], text))
    return findings

failed = 0
again = []
with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
    for findings in pool.map(check_batch, range(len(batches)), batches):
        for source, text in findings:
            failed += 1
            print(text, end="")
            print(f"not clean: {source}")
print(f"{len(entries) - failed} of {len(entries)} sources clean{f' (of {total}: the others as the full clang build)' if only_conditional else ''} ({len(batches)} batches, {len(again)} compiled again source by source)")
sys.exit(1 if failed else 0)
PY
  echo "compiled without warnings: $dir"
}

check 0 "$out/gcc-sanitize" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DDUZ_SANITIZE=ON
check 1 "$out/clang-release" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
