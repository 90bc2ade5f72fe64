#!/usr/bin/env bash
# Installs the SDK from a configured build folder into a scratch prefix, then
# builds the README's example programs (taken from the README's own text, so the
# examples cannot fall behind the SDK) against the installed package and runs
# them: the reader on a demo model and on files it cannot read, the builder
# exporting to OBJ and DUZ and to a place it cannot write; then the samples of
# docs/ the same way (the registry's reader, the converter with its progress).
# Usage: scripts/check-sdk-package.sh <build folder>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:?usage: scripts/check-sdk-package.sh <build folder>}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null

# Each example file is the fenced block after its "<!-- example: name -->" line:
# the README's into example/, those of docs/ into docs/ (built by a CMake file
# made here, a program a source). A C++ block in the docs that is not an
# example fails the check: every sample must build.
mkdir -p "$work/example" "$work/docs"
/usr/bin/python3 - "$root" "$work" <<'PY'
import glob, os, re, sys
root, work = sys.argv[1], sys.argv[2]
def extract(path, folder):
    text = open(path, encoding="utf-8").read()
    found = re.findall(r"<!-- example: (\S+) -->\n```[a-z]*\n(.*?)```", text, re.S)
    unmarked = len(re.findall(r"^```(?:cpp|c\+\+)$", text, re.M)) - sum(1 for name, _ in found if name.endswith(".cpp"))
    if unmarked > 0:
        sys.exit("%s: a C++ block that is not an example (<!-- example: name.cpp --> before it)" % path)
    for name, body in found:
        target = os.path.join(folder, name)
        if os.path.exists(target):
            sys.exit("%s: a second example named %s" % (path, name))
        with open(target, "w", encoding="utf-8") as f:
            f.write(body)
    return found
if not extract(os.path.join(root, "README.md"), os.path.join(work, "example")):
    sys.exit("README: no example blocks")
programs = [name[:-4] for path in sorted(glob.glob(os.path.join(root, "docs", "*.md")))
            for name, _ in extract(path, os.path.join(work, "docs")) if name.endswith(".cpp")]
with open(os.path.join(work, "docs", "CMakeLists.txt"), "w", encoding="utf-8") as f:
    f.write("cmake_minimum_required(VERSION 3.25)\nproject(docs_samples CXX)\nfind_package(duzsdk REQUIRED)\n")
    for program in programs:
        f.write("add_executable(%s %s.cpp)\ntarget_link_libraries(%s PRIVATE duzsdk::duzsdk)\n" % (program, program, program))
PY
[ -f "$work/example/CMakeLists.txt" ] || { echo "README: no example CMakeLists.txt"; exit 1; }

# Warnings count as failures here too.
cmake -S "$work/example" -B "$work/example/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra" >/dev/null
cmake --build "$work/example/build" >/dev/null
program="$work/example/build/list_nodes"

out="$("$program" "$root/assets/level1/dynamic/enemy.duz")"
for node in leg_left leg_right body; do
  grep -q "^ *$node (mesh)$" <<<"$out" || { echo "$out"; echo "example: no mesh node $node"; exit 1; }
done
# A file the readers cannot open, and one the DUZ 6 reader opens but refuses: each
# says its error index and text.
printf '; DUZ 7.0.0 project file\nDUZHeaderExtension:  {\n    DUZHeaderVersion: 1003\n    DUZVersion: 7000\n}\n' >"$work/seven.duz"
for file in "$work/none.duz" "$work/seven.duz"; do
  if err="$("$program" "$file" 2>&1)"; then
    echo "example: $file imported"; exit 1
  fi
  grep -q "^$file: error [0-9]*: ." <<<"$err" || { echo "$err"; echo "example: no error for $file"; exit 1; }
  echo "$err"
done
# A file of another format: the importer says which reader of the registry reads it.
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' >"$work/model.obj"
if err="$("$program" "$work/model.obj" 2>&1)"; then
  echo "example: $work/model.obj imported"; exit 1
fi
grep -q "KDuzFormatRegistry" <<<"$err" || { echo "$err"; echo "example: no reader named for an OBJ file"; exit 1; }
echo "$err"

# The building example writes a square with its material and texture: the OBJ file
# uses the material, whose library names the texture, and the DUZ file lists as a mesh
# node. Both the first way one tries it once dropped points or the material quietly.
maker="$work/example/build/make_tile"
mkdir -p "$work/tile"
printf 'BM' >"$work/tile/paint.bmp"
(cd "$work/tile" && "$maker" tile.obj && "$maker" tile.duz) || { echo "example: make_tile failed"; exit 1; }
for want in "tile.obj:^usemtl Paint$" "tile.obj:^v 1 1 0$" "tile.mtl:^map_Kd paint.bmp$"; do
  grep -q "${want#*:}" "$work/tile/${want%%:*}" || { cat "$work/tile/${want%%:*}"; echo "example: no ${want#*:} in ${want%%:*}"; exit 1; }
done
out="$("$program" "$work/tile/tile.duz")"
grep -q "^  Tile (mesh)$" <<<"$out" || { echo "$out"; echo "example: no mesh node Tile"; exit 1; }
# A failed export says its error index and text.
if err="$("$maker" "$work/tile/paint.bmp/tile.dxf" 2>&1)"; then
  echo "example: an export below a file succeeded"; exit 1
fi
grep -q "tile.dxf: error [0-9]*: ." <<<"$err" || { echo "$err"; echo "example: no export error"; exit 1; }
echo "$err"
echo "SDK package: the README examples build against the installed SDK and run"

# The samples of docs/, built as the README's are, warnings counted as failures.
cmake -S "$work/docs" -B "$work/docs/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra" >/dev/null
cmake --build "$work/docs/build" >/dev/null
samples="$work/docs/build"
# The reader of the registry: an OBJ file's nodes hang below "<file>_root"; a DXF
# file's below "Duz_Root"; a file it cannot read, and an extension no reader
# takes, say why.
mkdir -p "$work/read"
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' >"$work/read/model.obj"
printf '0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n1\n22\n1\n32\n0\n13\n1\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n' >"$work/read/plan.dxf"
printf '0\nSECTION\n2\nENTITIES\n0\n3DFACE\n8\n0\n' >"$work/read/cut.dxf"
for want in "model.obj:model_root" "plan.dxf:Duz_Root"; do
  out="$("$samples/read_file" "$work/read/${want%%:*}")" || { echo "docs sample: read_file ${want%%:*} failed"; exit 1; }
  [ "$out" = "${want#*:}" ] || { echo "$out"; echo "docs sample: read_file ${want%%:*} gave no ${want#*:}"; exit 1; }
done
for file in "$work/read/cut.dxf" "$work/read/none.obj" "$work/read/model.txt"; do
  if err="$("$samples/read_file" "$file" 2>&1)"; then
    echo "docs sample: read_file read $file"; exit 1
  fi
  grep -q "^$file: ." <<<"$err" || { echo "$err"; echo "docs sample: no error for $file"; exit 1; }
  echo "$err"
done
# The converter tells the progress of the import and of the export, each up to 100%.
out="$("$samples/convert" "$root/assets/level1/dynamic/enemy.duz" "$work/read/enemy.obj")" ||
  { echo "$out"; echo "docs sample: convert failed"; exit 1; }
[ "$(grep -c ' 100%$' <<<"$out")" -ge 2 ] && [ -s "$work/read/enemy.obj" ] ||
  { echo "$out"; echo "docs sample: convert told no whole import and export"; exit 1; }
echo "SDK package: the samples of docs/ build against the installed SDK and run"

# Added as another project's subdirectory, the SDK brings its target but none of
# its tests, benchmarks or the game's runtimes.
mkdir -p "$work/sub"
cat >"$work/sub/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(host CXX)
add_subdirectory("$root" duz)
foreach(target duzsdk::duzsdk)
  if(NOT TARGET \${target})
    message(FATAL_ERROR "no \${target}")
  endif()
endforeach()
foreach(target test_base test_object KDuzBench duzphysics duzsound)
  if(TARGET \${target})
    message(FATAL_ERROR "\${target} is built for a host project")
  endif()
endforeach()
CMAKE
cmake -S "$work/sub" -B "$work/sub/build" -G Ninja >"$work/sub.log" 2>&1 || { cat "$work/sub.log"; exit 1; }
echo "SDK as a subdirectory: no tests, benchmarks or game runtimes"
