#!/bin/sh
# Remakes the figures of bench/PERFORMANCE.md on one commit: runs each row's
# benchmark from a build that is already made (this script builds nothing),
# pinned to one core, and prints the row's figure beside its key.
#
#   bench/run-table.sh [OPTION ...] BUILD_DIR CORE [KEY ...]
#                                                  the rows named, or all
#   bench/run-table.sh --list                      the keys and what they run
#
# Options, for the state of memory the rows run in:
#   --huge-pages-off      transparent huge pages off for every process the
#                         rows run (prctl PR_SET_THP_DISABLE, inherited), so
#                         that the SDK's huge-page advice does nothing
#   --huge-pages-both     each row twice, one run after the other: as the
#                         SDK advises, then with huge pages off
#   --page-cache-full[=MiB]
#                         free memory short, as on a machine that has read
#                         big files: before the rows a scratch file in the
#                         temporary folder, as large as the free memory less
#                         MiB (default 1024), is read once into the page
#                         cache; it is removed after the rows, or when the
#                         script is stopped. The machine is shared: run only
#                         the rows needed, and briefly.
# Each row then prints the free memory at its start and the system's counts
# of huge-page faults, their fallbacks to small pages and the direct
# compactions over the row (/proc/vmstat, every process of the machine).
#
# Every row is one run of one program (its benchmark and its baseline side
# by side, repetitions interleaved at random), under
# `flock /tmp/core-CORE.lock taskset -c CORE`, so that no two measurements
# share the core; the lock is taken again for each row. A figure is the
# median over the repetitions of the row's measure for the benchmark over
# the same for its baseline, followed by both medians. The commit printed
# first is this checkout's: build BUILD_DIR from it.
BENCH_SOURCE=$(cd "$(dirname "$0")" && pwd) exec /usr/bin/python3 - "$@" <<'PYTHON'
import ctypes, json, os, re, signal, statistics, subprocess, sys, tempfile

# key: (program, filter, extra arguments, figures). A figure is (label,
# benchmark, baseline, measure, unit); benchmark and baseline are prefixes of
# run names (no baseline: the benchmark's own figure); measure is a counter's name, or "cpu" / "real" for the
# benchmark's own CPU or real time. A row whose program is a test prints the
# lines of its output that match the filter instead.
REPS = ["--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"]

def pair(label, a, b, measure="cpu_ms", unit="ms"):
    return (label, a, b, measure, unit)

ROWS = {
    "obj-write": ("KDuzWriterObjBench", "^(ObjWrite|ToCharsBaseline)/n:[0-9]+/warm:0/|^ObjWrite/n:1000/warm:1/", REPS, [
        pair("10^5 first", "ObjWrite/n:316/warm:0/", "ToCharsBaseline/n:316/warm:0/"),
        pair("10^6 first", "ObjWrite/n:1000/warm:0/", "ToCharsBaseline/n:1000/warm:0/"),
        pair("10^6 repeat", "ObjWrite/n:1000/warm:1/", "ToCharsBaseline/n:1000/warm:1/"),
        pair("10^6 first/repeat", "ObjWrite/n:1000/warm:0/", "ObjWrite/n:1000/warm:1/"),
        pair("10^6 peak", "ObjWrite/n:1000/warm:0/", "ToCharsBaseline/n:1000/warm:0/", "peak_MiB", "MiB")]),
    "dxf-write": ("KDuzWriterDxfBench", "^(WriteSingle|NumbersBaseline)/side:[0-9]+/triangles:[01]/warm:0/|^WriteSingle/side:1000/triangles:0/warm:1/", REPS, [
        pair("quads 10^5", "WriteSingle/side:316/triangles:0/warm:0/", "NumbersBaseline/side:316/triangles:0/warm:0/"),
        pair("quads 10^6", "WriteSingle/side:1000/triangles:0/warm:0/", "NumbersBaseline/side:1000/triangles:0/warm:0/"),
        pair("triangles 10^5", "WriteSingle/side:316/triangles:1/warm:0/", "NumbersBaseline/side:316/triangles:1/warm:0/"),
        pair("triangles 10^6", "WriteSingle/side:1000/triangles:1/warm:0/", "NumbersBaseline/side:1000/triangles:1/warm:0/"),
        pair("quads 10^6 first/repeat", "WriteSingle/side:1000/triangles:0/warm:0/", "WriteSingle/side:1000/triangles:0/warm:1/")]),
    "dxf-write-shared": ("KDuzWriterDxfBench", "side:100/", REPS, [
        pair("10^4 nodes", "WriteShared/side:100/", "TextBaseline/side:100/"),
        pair("peak", "WriteShared/side:100/", "TextBaseline/side:100/", "peak_MiB", "MiB")]),
    "collada-write": ("KDuzWriterColladaBench", "^(ColladaWrite|ToCharsBaseline)/side:[0-9]+/warm:0/|^ColladaWrite/side:1000/warm:1/|^ColladaWriteReadValues/side:316/warm:0/", REPS, [
        pair("10^5 first", "ColladaWrite/side:316/warm:0/", "ToCharsBaseline/side:316/warm:0/"),
        pair("10^6 first", "ColladaWrite/side:1000/warm:0/", "ToCharsBaseline/side:1000/warm:0/"),
        pair("10^5 single precision", "ColladaWriteReadValues/side:316/warm:0/", "ToCharsBaseline/side:316/warm:0/"),
        pair("10^6 first/repeat", "ColladaWrite/side:1000/warm:0/", "ColladaWrite/side:1000/warm:1/")]),
    "collada-write-materials": ("KDuzWriterColladaBench", "^ColladaWriteMaterials/", REPS, [
        pair("2,000 materials", "ColladaWriteMaterials/groups:2000/textures:0/", "ColladaWriteMaterials/groups:1/textures:0/"),
        pair("2,000 textures", "ColladaWriteMaterials/groups:2000/textures:1/", "ColladaWriteMaterials/groups:1/textures:1/"),
        pair("2,000 materials, peak", "ColladaWriteMaterials/groups:2000/textures:0/", "ColladaWriteMaterials/groups:1/textures:0/", "peak_MiB", "MiB")]),
    "collada-write-shared": ("KDuzWriterColladaBench", "^ColladaWriteSharedMesh/", REPS, [
        pair("skinned, one frame", "ColladaWriteSharedMesh/kind:1/placed:0/", "ColladaWriteSharedMesh/kind:0/placed:0/"),
        pair("skinned, own frames", "ColladaWriteSharedMesh/kind:1/placed:1/", "ColladaWriteSharedMesh/kind:0/placed:0/"),
        pair("shape", "ColladaWriteSharedMesh/kind:2/placed:0/", "ColladaWriteSharedMesh/kind:0/placed:0/"),
        pair("skinned, own frames, file", "ColladaWriteSharedMesh/kind:1/placed:1/", "ColladaWriteSharedMesh/kind:0/placed:0/", "file_MB", "MB")]),
    "3ds-write": ("KDuzWriter3dsBench", "^(Writer3dsGrids|FwriteBaseline)/meshes:[0-9]+/warm:0/|^Writer3dsGrids/meshes:40/warm:1/|^BM_(Writer3dsManyMeshes|FtkBaselineManyMeshes)/10000/", REPS, [
        pair("4 meshes (10^5 quads)", "Writer3dsGrids/meshes:4/warm:0/", "FwriteBaseline/meshes:4/warm:0/"),
        pair("40 meshes (10^6 quads)", "Writer3dsGrids/meshes:40/warm:0/", "FwriteBaseline/meshes:40/warm:0/"),
        pair("40 meshes first/repeat", "Writer3dsGrids/meshes:40/warm:0/", "Writer3dsGrids/meshes:40/warm:1/"),
        pair("10^4 cubes", "BM_Writer3dsManyMeshes/10000/", "BM_FtkBaselineManyMeshes/10000/")]),
    "3ds-write-materials": ("KDuzWriter3dsBench", "^BM_Writer3dsMany(Meshes|Materials)/(100|1000|10000)/|^Writer3dsMaterialsOnOneMesh/", REPS, [
        pair("10^2 cubes", "BM_Writer3dsManyMaterials/100/", "BM_Writer3dsManyMeshes/100/"),
        pair("10^3 cubes", "BM_Writer3dsManyMaterials/1000/", "BM_Writer3dsManyMeshes/1000/"),
        pair("10^4 cubes", "BM_Writer3dsManyMaterials/10000/", "BM_Writer3dsManyMeshes/10000/"),
        pair("one mesh, 10^2 materials", "Writer3dsMaterialsOnOneMesh/quads:100/each:1/", "Writer3dsMaterialsOnOneMesh/quads:100/each:0/"),
        pair("one mesh, 10^3 materials", "Writer3dsMaterialsOnOneMesh/quads:1000/each:1/", "Writer3dsMaterialsOnOneMesh/quads:1000/each:0/"),
        pair("one mesh, 10^4 materials", "Writer3dsMaterialsOnOneMesh/quads:10000/each:1/", "Writer3dsMaterialsOnOneMesh/quads:10000/each:0/")]),
    "3ds-write-shared": ("KDuzWriter3dsBench", "^(Writer3dsSharedMesh|FwriteSharedBaseline)/nodes:1000/", REPS, [
        pair("10^3 nodes", "Writer3dsSharedMesh/nodes:1000/", "FwriteSharedBaseline/nodes:1000/")]),
    "3ds-long-take": ("KDuzWriter3dsBench", "^Writer3dsLongTake/", REPS, [
        pair("10^4 frames", "Writer3dsLongTake/frames:10000/", "Writer3dsLongTake/frames:10/"),
        pair("10^6 frames", "Writer3dsLongTake/frames:1000000/", "Writer3dsLongTake/frames:10/"),
        pair("10^6 frames, peak", "Writer3dsLongTake/frames:1000000/", "Writer3dsLongTake/frames:10/", "peak_MiB", "MiB"),
        pair("10^6 frames, file", "Writer3dsLongTake/frames:1000000/", "Writer3dsLongTake/frames:10/", "file_MB", "MB")]),
    "3ds-far-keys": ("KDuz3dsTracksBench", "^Tracks3dsFarKeys/op:[01234]/spacing:(30|300)/", [], [
        pair("read, takes waiting, 2 rad 30 apart", "Tracks3dsFarKeys/op:1/spacing:30/far:1/", "Tracks3dsFarKeys/op:0/spacing:30/far:1/", "cpu_ms", "ms"),
        pair("read, small turns 30 apart", "Tracks3dsFarKeys/op:2/spacing:30/far:0/", "Tracks3dsFarKeys/op:0/spacing:30/far:0/", "cpu_ms", "ms"),
        pair("read, 2 rad 30 apart", "Tracks3dsFarKeys/op:2/spacing:30/far:1/", "Tracks3dsFarKeys/op:0/spacing:30/far:1/", "cpu_ms", "ms"),
        pair("read, 2 rad 300 apart", "Tracks3dsFarKeys/op:2/spacing:300/far:1/", "Tracks3dsFarKeys/op:0/spacing:300/far:1/", "cpu_ms", "ms"),
        pair("read, 2 rad 30 apart, against lib3ds playing 3,000 frames", "Tracks3dsFarKeys/op:2/spacing:30/far:1/", "Tracks3dsFarKeys/op:4/spacing:30/far:1/", "cpu_ms", "ms"),
        pair("write, small turns 300 apart", "Tracks3dsFarKeys/op:3/spacing:300/far:0/", "Tracks3dsFarKeys/op:0/spacing:300/far:0/", "cpu_ms", "ms"),
        pair("write, 2 rad 300 apart", "Tracks3dsFarKeys/op:3/spacing:300/far:1/", "Tracks3dsFarKeys/op:0/spacing:300/far:1/", "cpu_ms", "ms"),
        pair("written file, 2 rad / small turns", "Tracks3dsFarKeys/op:3/spacing:300/far:1/", "Tracks3dsFarKeys/op:3/spacing:300/far:0/", "file_MB", "MB")]),
    "duz6-write": ("KDuzWriterDuz6Bench", "^Write/side:1000/format:[01]/warm:0/|^Write/side:1000/format:0/warm:1/|^NumbersBaseline/side:1000/ascii:[01]/warm:0/|^SameBytesBaseline/side:1000/format:0/replacing:1/", REPS, [
        pair("binary 10^6", "Write/side:1000/format:0/warm:0/", "NumbersBaseline/side:1000/ascii:0/warm:0/"),
        pair("ASCII 10^6", "Write/side:1000/format:1/warm:0/", "NumbersBaseline/side:1000/ascii:1/warm:0/"),
        pair("binary 10^6, the same bytes", "Write/side:1000/format:0/warm:0/", "SameBytesBaseline/side:1000/format:0/replacing:1/"),
        pair("binary 10^6 first/repeat", "Write/side:1000/format:0/warm:0/", "Write/side:1000/format:0/warm:1/")]),
    "duz5-write": ("KDuzWriterDuzBench", "objects:10000/shape:[02]/", REPS, [
        pair("10^4 nodes", "WriteScene/objects:10000/shape:0/version:5/", "WriteScene/objects:10000/shape:0/version:6/"),
        pair("10^4 textures and materials", "WriteScene/objects:10000/shape:2/version:5/", "WriteScene/objects:10000/shape:2/version:6/"),
        pair("10^4 textures and materials, peak", "WriteScene/objects:10000/shape:2/version:5/", "WriteScene/objects:10000/shape:2/version:6/", "peak_MiB", "MiB")]),
    "shared-colours": ("KDuzSharedColoursExportBench", "/400/", REPS, [
        pair("OBJ", "SharedColoursExport/0/1/400/", "SharedColoursExport/0/0/400/"),
        pair("3DS", "SharedColoursExport/1/1/400/", "SharedColoursExport/1/0/400/"),
        pair("Collada", "SharedColoursExport/2/1/400/", "SharedColoursExport/2/0/400/"),
        pair("DXF", "SharedColoursExport/3/1/400/", "SharedColoursExport/3/0/400/"),
        pair("Collada peak", "SharedColoursExport/2/1/400/", "SharedColoursExport/2/0/400/", "peak_MiB", "MiB")]),
    "3ds-read": ("Ftk3dsDatabaseBench", "^Read3ds/", [], [
        pair("64 meshes cold", "Read3ds/file:0/side:0/cold:1/", "Read3ds/file:0/side:1/cold:1/"),
        pair("64 meshes warm", "Read3ds/file:0/side:0/cold:0/", "Read3ds/file:0/side:1/cold:0/"),
        pair("10^4 cubes cold", "Read3ds/file:1/side:0/cold:1/", "Read3ds/file:1/side:1/cold:1/"),
        pair("2,000 moving nodes cold", "Read3ds/file:2/side:0/cold:1/", "Read3ds/file:2/side:1/cold:1/"),
        pair("64 meshes cold, peak", "Read3ds/file:0/side:0/cold:1/", "Read3ds/file:0/side:1/cold:1/", "peak_MiB", "MiB")]),
    "duz6-read-nulls": ("KDuzNullNodesReadBench", "^NullNodesCold(Read|Parse)/100000", REPS, [
        pair("10^5 cold", "NullNodesColdRead/100000/", "NullNodesColdParse/100000/", "cpu_us", "us a node"),
        pair("10^5 cold, pages", "NullNodesColdRead/100000/", "NullNodesColdParse/100000/", "pages", "a node"),
        pair("10^5 cold, held", "NullNodesColdRead/100000/", None, "held_B", "B a node")]),
    "collada-read": ("KDuzReaderColladaBench", "^(BM_ColladaImportNodes|BM_LibXml2ParseNodesBaseline)/(10000|100000)$", REPS, [
        pair("10^4 nodes", "BM_ColladaImportNodes/10000", "BM_LibXml2ParseNodesBaseline/10000", "cpu", "ms"),
        pair("10^5 nodes", "BM_ColladaImportNodes/100000", "BM_LibXml2ParseNodesBaseline/100000", "cpu", "ms")]),
    "collada-read-materials": ("KDuzReaderColladaMaterialsBench", "ColladaReadMaterials/", REPS, [
        pair("2,000 materials", "ColladaReadMaterials/materials:2000/", "ColladaReadMaterials/materials:1/", "cpu", "ms")]),
    "collada-bind-textures": ("KDuzReaderColladaTexturesBench", "^ColladaBindTextures/|^ColladaReadTextures/textures:(200|2000)$", REPS, [
        pair("bind 2,000 textures", "ColladaBindTextures/textures:2000", "ColladaBindTextures/textures:200", "cpu", "us"),
        pair("bind 20,000 textures", "ColladaBindTextures/textures:20000", "ColladaBindTextures/textures:2000", "cpu", "us"),
        pair("read 2,000 textures", "ColladaReadTextures/textures:2000", "ColladaReadTextures/textures:200", "cpu", "ms")]),
    "collada-read-peer": ("KDuzReaderColladaPeerBench", "doc:[01]", [], [
        pair("300 nodes in own colours", "BM_ColladaSharedImport/doc:0", "BM_ColladaSharedPycollada/doc:0"),
        pair("40 nodes over 50,000 triangles", "BM_ColladaSharedImport/doc:1", "BM_ColladaSharedPycollada/doc:1")]),
    "obj-keys": ("KDuzReaderObjKeysBench", "n:1200/", REPS, [
        pair("a uv a position, cold", "ObjKeysShared/n:1200/warm:0/", "ObjKeysByPosition/n:1200/warm:0/"),
        pair("a uv a corner, cold", "ObjKeysPerCorner/n:1200/warm:0/", "ObjKeysByPosition/n:1200/warm:0/"),
        pair("a uv a corner, peak", "ObjKeysPerCorner/n:1200/warm:0/", "ObjKeysByPosition/n:1200/warm:0/", "peak_MiB", "MiB")]),
    "export-cost": ("KDuzExportCostBench", "(MaterialsExport/format:[01]/n:40000|MaterialsExport/format:0/n:10000|AnimatedNodes|ModelsRead)/", REPS, [
        pair("DUZ 6 export, 40,000 materials", "MaterialsExport/format:0/n:40000/", "MaterialsExport/format:1/n:40000/"),
        pair("DUZ 6 export, 40,000 materials over 10,000", "MaterialsExport/format:0/n:40000/", "MaterialsExport/format:0/n:10000/"),
        pair("40,000 animated nodes: DUZ 6 export", "AnimatedNodes/step:1/", "AnimatedNodes/step:0/"),
        pair("Collada export", "AnimatedNodes/step:2/", "AnimatedNodes/step:0/"),
        pair("3DS export", "AnimatedNodes/step:4/", "AnimatedNodes/step:0/"),
        pair("peak over read and 3DS export", "AnimatedNodes/step:4/", "AnimatedNodes/step:0/", "peak_MiB", "MiB"),
        pair("version 5 read, 10^4 models", "ModelsRead/version:5/", "ModelsRead/version:6/"),
        pair("version 5 read, records of a version", "ModelsRead/version:4/", "ModelsRead/version:6/")]),
    "duz6-scale": ("KDuzSceneScaleBench", "^(NullNodes|NullNodesAscii)/100000/|^(ModelsWithMaterials|ModelsWithMaterialsAscii)/10000/", REPS, [
        pair("binary read, 10^5 null nodes", "NullNodes/100000/", None, "read_x", "times the parse"),
        pair("ASCII read, 10^5 null nodes", "NullNodesAscii/100000/", None, "read_x", "times the parse"),
        pair("binary read, 10^4 models", "ModelsWithMaterials/10000/", None, "read_x", "times the parse"),
        pair("ASCII read, 10^4 models", "ModelsWithMaterialsAscii/10000/", None, "read_x", "times the parse"),
        pair("binary write, 10^5 null nodes", "NullNodes/100000/", None, "write_x", "times fwrite"),
        pair("ASCII write, 10^5 null nodes", "NullNodesAscii/100000/", None, "write_x", "times fwrite"),
        pair("binary write, 10^4 models", "ModelsWithMaterials/10000/", None, "write_x", "times fwrite")]),
    "dxf-faces": ("KDuzReaderDxfBench", "^BM_Dxf(Polyface|Faces)", REPS, [
        pair("polyface grid", "BM_DxfPolyface/", "BM_DxfPolyfaceBaselineLines/", "cpu", "ms"),
        pair("3DFACE unwelded", "BM_DxfFacesUnwelded/", "BM_DxfFacesBaselineLines/", "cpu", "ms"),
        pair("3DFACE welded", "BM_DxfFacesWelded/", "BM_DxfFacesBaselineLines/", "cpu", "ms")]),
    "bind-pose": ("KDuzSkinBench", "^BM_BindPoseAdd", REPS, [
        pair("10^4 bones", "BM_BindPoseAdd/10000", "BM_BindPoseAddBaselineVector/10000", "cpu", "ms")]),
    "triangulate": ("KDuzPolygonTriangulatorBench", "^(Quads|BaselineQuadPattern|LargeIrregularPolygon/100000/1|BaselineLargeFan/100000|TracedOutline/10000|BaselineTracedPass/10000)$", REPS, [
        pair("10^6 quads", "Quads", "BaselineQuadPattern", "cpu", "ms"),
        pair("wavy polygon of 10^5 corners", "LargeIrregularPolygon/100000/1", "BaselineLargeFan/100000", "cpu", "ms"),
        pair("traced outline of 280,002 corners", "TracedOutline/10000", "BaselineTracedPass/10000", "cpu", "ms")]),
    "footprint": ("KObjectFootprintBench", "", [], [
        pair("a node", "BM_PlainNode", "BM_PlainStructBaseline", "bytes_per_object", "B"),
        pair("a node with a null", "BM_NullNode", "BM_PlainStructBaseline", "bytes_per_object", "B"),
        pair("a mesh", "BM_Mesh", "BM_PlainStructBaseline", "bytes_per_object", "B"),
        pair("a Phong material", "BM_Material", "BM_PlainStructBaseline", "bytes_per_object", "B"),
        pair("a node with a camera", "BM_CameraNode", "BM_PlainStructBaseline", "bytes_per_object", "B"),
        pair("a node with a light", "BM_LightNode", "BM_PlainStructBaseline", "bytes_per_object", "B"),
        pair("a node with a joint", "BM_JointNode", "BM_PlainStructBaseline", "bytes_per_object", "B")]),
    "memory-check": ("KDuzSceneScaleCheck", r"^(KiB|bytes) per (OBJ group|moving 3DS keyframer node|node|3DS name given|still 3DS keyframer record)", None, None),
    # Each step in a child process of its own, its whole peak resident
    # memory; 10^6 nodes with DUZ_SCALE_MILLION=1 (minutes, gigabytes).
    "scale-peaks": ("KDuzSceneScaleBench", "^NullNodesProcessPeaks/100000/", [], [
        pair("10^5 null nodes made", "NullNodesProcessPeaks/100000/", None, "made_MiB", "MiB"),
        pair("exported to 3DS", "NullNodesProcessPeaks/100000/", None, "3ds_MiB", "MiB"),
        pair("exported to Collada", "NullNodesProcessPeaks/100000/", None, "dae_MiB", "MiB"),
        pair("exported to ASCII DUZ 6", "NullNodesProcessPeaks/100000/", None, "duz6a_MiB", "MiB"),
        pair("read from 3DS", "NullNodesProcessPeaks/100000/", None, "read_3ds_MiB", "MiB"),
        pair("read from ASCII DUZ 6", "NullNodesProcessPeaks/100000/", None, "read_duz6a_MiB", "MiB")]),
    # Each pair is our read and fast_obj's, alternated, cold, in processes
    # of their own; the program reports the median of the pairs' ratios.
    "obj-read": ("KDuzReaderObjPeerBench", "^ObjReadBesideFastObj/n:(468|1254|775|2077)/", [], [
        pair("UVs and normals, 46 MB", "ObjReadBesideFastObj/n:468/kind:0/", None, "cpu_ratio", "times fast_obj's CPU"),
        pair("UVs and normals, 330 MB", "ObjReadBesideFastObj/n:1254/kind:0/", None, "cpu_ratio", "times fast_obj's CPU"),
        pair("bare triangles, 46 MB", "ObjReadBesideFastObj/n:775/kind:1/", None, "cpu_ratio", "times fast_obj's CPU"),
        pair("bare triangles, 330 MB", "ObjReadBesideFastObj/n:2077/kind:1/", None, "cpu_ratio", "times fast_obj's CPU"),
        pair("UVs and normals, 46 MB, resident", "ObjReadBesideFastObj/n:468/kind:0/", None, "rss_ratio", "times fast_obj's")]),
    "obj-usemtl": ("KDuzReaderObjMaterialsBench", "^(ObjUsemtl|TinyObj)(Once|Switched)/n:(12500|50000|100000)/warm:0/", REPS, [
        pair("12,500 switches", "ObjUsemtlSwitched/n:12500/warm:0/", "ObjUsemtlOnce/n:12500/warm:0/"),
        pair("50,000 switches", "ObjUsemtlSwitched/n:50000/warm:0/", "ObjUsemtlOnce/n:50000/warm:0/"),
        pair("100,000 switches", "ObjUsemtlSwitched/n:100000/warm:0/", "ObjUsemtlOnce/n:100000/warm:0/"),
        pair("100,000 switches beside tinyobjloader", "ObjUsemtlSwitched/n:100000/warm:0/", "TinyObjSwitched/n:100000/warm:0/")]),
    "material-destroy": ("KDuzMaterialDestroyBench", "", REPS, [
        pair("Clear, 10,000 materials", "PerFaceClear/n:10000/textures:0/", "PerFaceRead/n:10000/textures:0/"),
        pair("Clear, 40,000 materials", "PerFaceClear/n:40000/textures:0/", "PerFaceRead/n:40000/textures:0/"),
        pair("scene destroy, 40,000", "PerFaceDestroy/n:40000/textures:0/", "PerFaceRead/n:40000/textures:0/"),
        pair("one by one, 40,000", "PerFaceMaterials/n:40000/textures:0/", "PerFaceRead/n:40000/textures:0/"),
        pair("Clear, 2,500 textured", "PerFaceClear/n:2500/textures:1/", "PerFaceRead/n:2500/textures:1/"),
        pair("Clear, 10,000 textured", "PerFaceClear/n:10000/textures:1/", "PerFaceRead/n:10000/textures:1/"),
        pair("one by one, 10,000 textured", "PerFaceMaterials/n:10000/textures:1/", "PerFaceRead/n:10000/textures:1/"),
        pair("DUZ import into the used scene", "DuzImport/used:1/", "DuzImport/used:0/")]),
    "edit-cost": ("KDuzEditCostBench", "-^TexturesMake/n:200000/", REPS, [
        pair("merge 10^4 nodes", "MergeMove/n:10000/", "MergeRead/n:10000/"),
        pair("merge 10^5 nodes", "MergeMove/n:100000/", "MergeRead/n:100000/"),
        pair("merge, 10^5 over 10^4", "MergeMove/n:100000/", "MergeMove/n:10000/"),
        pair("mesh-loop destroy, 10^4 materials", "MaterialsByMesh/n:10000/", "MaterialsAtOnce/n:10000/"),
        pair("mesh-loop destroy, 10^5 materials", "MaterialsByMesh/n:100000/", "MaterialsAtOnce/n:100000/"),
        pair("mesh-loop destroy, 10^5 over 2x10^4", "MaterialsByMesh/n:100000/", "MaterialsByMesh/n:20000/"),
        pair("Clear, 2x10^5 over 10^5 textures", "TexturesClear/n:200000/", "TexturesClear/n:100000/"),
        pair("Clear, 10^4 textures", "TexturesClear/n:10000/", "TexturesMake/n:10000/"),
        pair("Clear, 10^5 textures", "TexturesClear/n:100000/", "TexturesMake/n:100000/"),
        pair("Clear, 10^5 over 10^4 textures", "TexturesClear/n:100000/", "TexturesClear/n:10000/"),
        pair("AddMaterial, 10^5 over 10^4", "MaterialsMake/n:100000/", "MaterialsMake/n:10000/")]),
    "long-own-list": ("KDuzSceneBench", "LongOwnList", REPS, [
        pair("destroy, 10^5 over 10^4", "BM_DestroyLongOwnList/100000", "BM_DestroyLongOwnList/10000", "cpu", "ns"),
        pair("Clear, 10^5 over 10^4", "BM_ClearLongOwnList/100000", "BM_ClearLongOwnList/10000", "cpu", "ns")]),
    "camera-cost": ("KDuzCameraCostBench", "", [], [
        pair("Collada camera", "Read/source:1/kind:1/n:2000/", "Read/source:1/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("Collada light", "Read/source:1/kind:2/n:2000/", "Read/source:1/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("Collada joint", "Read/source:1/kind:3/n:2000/", "Read/source:1/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("3DS camera and target", "Read/source:2/kind:1/n:2000/", "Read/source:2/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("3DS light", "Read/source:2/kind:2/n:2000/", "Read/source:2/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("ASCII DUZ 6 camera", "Read/source:3/kind:1/n:2000/", "Read/source:3/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("ASCII DUZ 6 light", "Read/source:3/kind:2/n:2000/", "Read/source:3/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("ASCII DUZ 6 joint", "Read/source:3/kind:3/n:2000/", "Read/source:3/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("binary DUZ 5 camera", "Read/source:4/kind:1/n:2000/", "Read/source:4/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("binary DUZ 5 light", "Read/source:4/kind:2/n:2000/", "Read/source:4/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("binary DUZ 5 joint", "Read/source:4/kind:3/n:2000/", "Read/source:4/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("minimal DUZ 5 camera", "Read/source:5/kind:1/n:2000/", "Read/source:5/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("minimal DUZ 5 light", "Read/source:5/kind:2/n:2000/", "Read/source:5/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("minimal DUZ 5 joint", "Read/source:5/kind:3/n:2000/", "Read/source:5/kind:0/n:2000/", "held_KiB", "KiB a node"),
        pair("camera made", "Made/kind:1/", "Made/kind:0/", "held_KiB", "KiB a node"),
        pair("light made", "Made/kind:2/", "Made/kind:0/", "held_KiB", "KiB a node"),
        pair("joint made", "Made/kind:3/", "Made/kind:0/", "held_KiB", "KiB a node"),
        pair("Collada camera, time", "Read/source:1/kind:1/n:2000/", "Read/source:1/kind:0/n:2000/", "us", "us a node"),
        pair("3DS camera, time", "Read/source:2/kind:1/n:2000/", "Read/source:2/kind:0/n:2000/", "us", "us a node"),
        pair("ASCII DUZ 6 camera, time", "Read/source:3/kind:1/n:2000/", "Read/source:3/kind:0/n:2000/", "us", "us a node"),
        pair("camera made, time", "Made/kind:1/", "Made/kind:0/", "us", "us a node"),
        pair("10,000 3DS cameras, peak", "Read/source:2/kind:1/n:10000/", "Read/source:2/kind:0/n:10000/", "peak_MiB", "MiB"),
        pair("10,000 minimal DUZ 5 cameras, peak", "Read/source:5/kind:1/n:10000/", "Read/source:5/kind:0/n:10000/", "peak_MiB", "MiB"),
        pair("10,000 minimal DUZ 5 cameras, held", "Read/source:5/kind:1/n:10000/", "Read/source:5/kind:0/n:10000/", "held_KiB", "KiB a node")]),
    "user-property-cost": ("KDuzUserPropertyCostBench", "", [], [
        pair("binary DUZ 5 node with a user property", "Read/format:3/user:1/n:10000/", "Read/format:0/user:1/n:10000/", "held_KiB", "KiB a node"),
        pair("ASCII DUZ 5 node with a user property", "Read/format:4/user:1/n:10000/", "Read/format:0/user:1/n:10000/", "held_KiB", "KiB a node"),
        pair("binary DUZ 5, user property beside none", "Read/format:3/user:1/n:10000/", "Read/format:3/user:0/n:10000/", "held_KiB", "KiB a node"),
        pair("binary DUZ 5 node with a user property, time", "Read/format:3/user:1/n:10000/", "Read/format:0/user:1/n:10000/", "us", "us a node"),
        pair("binary DUZ 5 node with a user property, CPU", "Read/format:3/user:1/n:10000/", "Read/format:0/user:1/n:10000/", "cpu", "ms"),
        pair("binary DUZ 5 node with a user property, peak", "Read/format:3/user:1/n:10000/", "Read/format:0/user:1/n:10000/", "peak_KiB", "KiB a node")]),
    "dxf-refs": ("KDuzReaderDxfBench", "^BM_DxfInserts(BaselineLines)?/", REPS, [
        pair("10^5 references, cold", "BM_DxfInserts/", "BM_DxfInsertsBaselineLines/", "cpu", "ms")]),
    "memory-rereads": ("KDuzMemoryReturnBench", "^Rereads/", ["--benchmark_repetitions=3"], [
        pair("skinned Collada read 60 times, held a read", "Rereads/doc:0/reads:60/", None, "grow_KiB", "KiB"),
        pair("skinned Collada read 60 times, resident", "Rereads/doc:0/reads:60/", "Rereads/doc:0/reads:1/", "rss_last", "MiB"),
        pair("refused ten times, pool regions", "Rereads/doc:1/reads:10/", "Rereads/doc:1/reads:1/", "pool_last", "MiB"),
        pair("refused ten times, resident", "Rereads/doc:1/reads:10/", "Rereads/doc:1/reads:1/", "rss_last", "MiB")]),
    "memory-return": ("KDuzMemoryReturnBench", "^Return/", ["--benchmark_repetitions=3"], [
        pair("DUZ 6 10^5 null nodes, kept", "Return/kind:0/count:100000/trim:0/", None, "kept", "MiB"),
        pair("OBJ 10^5 groups, kept", "Return/kind:1/count:100000/trim:0/", None, "kept", "MiB"),
        pair("OBJ grid 400, kept", "Return/kind:2/count:400/trim:0/", None, "kept", "MiB"),
        pair("OBJ grid 1000, kept", "Return/kind:2/count:1000/trim:0/", None, "kept", "MiB"),
        pair("OBJ 10^5 groups, read", "Return/kind:1/count:100000/trim:0/", None, "rss_read", "MiB"),
        pair("DUZ 6 10^5 null nodes, destroy", "Return/kind:0/count:100000/trim:0/", "Return/kind:0/count:100000/trim:1/", "destroy_ms", "ms"),
        pair("OBJ 10^5 groups, destroy", "Return/kind:1/count:100000/trim:0/", "Return/kind:1/count:100000/trim:1/", "destroy_ms", "ms")]),
    "object-pool": ("ObjectPoolBench", "", REPS, [
        pair("churn of 4,096 blocks", "Churn/pool:1/", "Churn/pool:0/", "cpu", "ns"),
        pair("10^6 blocks made and freed", "Fill/pool:1/", "Fill/pool:0/", "cpu", "ms")]),
    "dxf-refused": ("KDuzReaderDxfBench", "^BM_DxfFlatReferences(Refused)?/(10000|100000)/", REPS, [
        pair("10^4 references refused", "BM_DxfFlatReferencesRefused/10000/", "BM_DxfFlatReferences/10000/", "cpu", "ms"),
        pair("10^5 references refused", "BM_DxfFlatReferencesRefused/100000/", "BM_DxfFlatReferences/100000/", "cpu", "ms")]),
    "null-export": ("KDuzNullNodesWriteBench", "nodes:100000/", REPS, [
        pair("OBJ, nulls only", "NullNodesWrite/format:3/nodes:100000/mesh:0/", "NullNodesWrite/format:5/nodes:100000/mesh:0/", "cpu_us_node", "us a node"),
        pair("DXF, nulls only", "NullNodesWrite/format:4/nodes:100000/mesh:0/", "NullNodesWrite/format:5/nodes:100000/mesh:0/", "cpu_us_node", "us a node"),
        pair("OBJ, nulls and one mesh", "NullNodesWrite/format:3/nodes:100000/mesh:1/", "NullNodesWrite/format:5/nodes:100000/mesh:1/", "cpu_us_node", "us a node"),
        pair("DXF, nulls and one mesh", "NullNodesWrite/format:4/nodes:100000/mesh:1/", "NullNodesWrite/format:5/nodes:100000/mesh:1/", "cpu_us_node", "us a node"),
        pair("3DS", "NullNodesWrite/format:1/nodes:100000/mesh:0/", "NullNodesWrite/format:0/nodes:100000/mesh:0/", "cpu_us_node", "us a node"),
        pair("Collada", "NullNodesWrite/format:2/nodes:100000/mesh:0/", "NullNodesWrite/format:0/nodes:100000/mesh:0/", "cpu_us_node", "us a node"),
        pair("OBJ, nulls only, peak", "NullNodesWrite/format:3/nodes:100000/mesh:0/", "NullNodesWrite/format:5/nodes:100000/mesh:0/", "peak_MiB", "MiB")]),
}

def commit():
    # This checkout's commit, marked when files differ from it.
    git = ["git", "-C", os.environ.get("BENCH_SOURCE", ".")]
    try:
        head = subprocess.run(git + ["rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                              check=True).stdout.strip()
        changed = subprocess.run(git + ["status", "--porcelain", "--untracked-files=no"], capture_output=True,
                                 text=True).stdout.strip()
        return head + (" (with changes not committed)" if changed else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"

def locked(core, command):
    return ["flock", "/tmp/core-%s.lock" % core, "taskset", "-c", str(core)] + command

def measure_of(entry, measure):
    if measure == "cpu":
        return entry.get("cpu_time")
    if measure == "real":
        return entry.get("real_time")
    return entry.get(measure)

def medians(entries, measure):
    # Every repetition of a run name, or its median aggregate when the
    # program reports aggregates only.
    runs, aggregates = {}, {}
    for entry in entries:
        value = measure_of(entry, measure)
        if value is None or entry.get("error_occurred"):
            continue
        name = entry.get("run_name", entry["name"])
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                aggregates[name] = value
        else:
            runs.setdefault(name, []).append(value)
    result = {name: statistics.median(values) for name, values in runs.items()}
    for name, value in aggregates.items():
        result.setdefault(name, value)
    return result

def find(values, prefix):
    # The one run named so, or whose name goes on from the prefix at a "/".
    whole = prefix.rstrip("/")
    found = [value for name, value in values.items() if name == whole or name.startswith(whole + "/")]
    return found[0] if len(found) == 1 else None

def number(value):
    return "%.3g" % value if value < 100 else "%.0f" % value

def run_row(build, core, key):
    program, pattern, extra, figures = ROWS[key]
    path = os.path.join(build, "bench", program)
    if not os.access(path, os.X_OK):
        return "%s: %s is not built" % (key, path)
    if extra is None:   # a test that prints its figures
        done = subprocess.run(locked(core, [path]), capture_output=True, text=True, stdin=subprocess.DEVNULL)
        lines = [line for line in done.stdout.splitlines() if re.search(pattern, line)]
        return "%s: %s" % (key, "; ".join(lines) if lines else "no figures (exit %d)" % done.returncode)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [path, "--benchmark_out=" + out.name, "--benchmark_out_format=json"] + extra
        if pattern:
            command.append("--benchmark_filter=" + pattern)
        done = subprocess.run(locked(core, command), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              stdin=subprocess.DEVNULL)
        try:
            entries = json.load(open(out.name)).get("benchmarks", [])
        except ValueError:
            return "%s: no results (exit %d) %s" % (key, done.returncode, done.stderr.strip()[-200:])
    if figures is None:   # print every median as it is
        values = medians(entries, "cpu_ms") or medians(entries, "cpu")
        return "%s: %s" % (key, "; ".join("%s %s" % (name, number(value)) for name, value in sorted(values.items())))
    parts = []
    for label, benchmark, baseline, measure, unit in figures:
        values = medians(entries, measure)
        a = find(values, benchmark)
        if baseline is None:   # a figure of its own
            parts.append("%s: %s" % (label, "not measured" if a is None else "%s %s" % (number(a), unit)))
            continue
        b = find(values, baseline)
        if a is None or b is None or b == 0:
            parts.append("%s: not measured" % label)
        else:
            parts.append("%s: %.2f (%s against %s %s)" % (label, a / b, number(a), number(b), unit))
    return "%s: %s" % (key, "; ".join(parts))

def meminfo():
    # /proc/meminfo in bytes.
    values = {}
    with open("/proc/meminfo") as info:
        for line in info:
            name, _, rest = line.partition(":")
            fields = rest.split()
            if fields:
                values[name] = int(fields[0]) * (1024 if fields[1:] == ["kB"] else 1)
    return values

VMSTAT_COUNTS = ["thp_fault_alloc", "thp_fault_fallback", "compact_stall"]

def vmstat():
    values = {}
    with open("/proc/vmstat") as stat:
        for line in stat:
            name, _, value = line.partition(" ")
            if name in VMSTAT_COUNTS:
                values[name] = int(value)
    return values

def memory_state(before):
    # The free memory now, and the system's counts since `before`.
    after = vmstat()
    counts = ", ".join("%s %d" % (name, after.get(name, 0) - before.get(name, 0)) for name in VMSTAT_COUNTS)
    return "free %.0f MiB at the start; %s" % (before["free"] / 2**20, counts)

def huge_pages_off(off=True):
    PR_SET_THP_DISABLE = 41
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_THP_DISABLE, 1 if off else 0, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_THP_DISABLE)")

def fill_page_cache(leave):
    # A scratch file as large as the free memory less `leave`, read once:
    # its pages fill the page cache. Its space is allocated, not written
    # (posix_fallocate), so filling it costs no writes to the disk.
    info = meminfo()
    size = min(info["MemFree"], info["MemAvailable"]) - leave
    if size < 256 * 2**20:
        print("free memory is short already (%.0f MiB)" % (info["MemFree"] / 2**20), flush=True)
        return None
    handle, path = tempfile.mkstemp(prefix="duz-page-cache-")
    try:
        os.posix_fallocate(handle, 0, size)
    finally:
        os.close(handle)
    print("page cache: reading %.0f MiB (%s)" % (size / 2**20, path), flush=True)
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
    return path

def main(arguments):
    huge_states, cache_leave = [False], None
    while arguments[:1] and arguments[0].startswith("--") and arguments[0] != "--list":
        option = arguments.pop(0)
        if option == "--huge-pages-off":
            huge_states = [True]
        elif option == "--huge-pages-both":
            huge_states = [False, True]
        elif option == "--page-cache-full" or option.startswith("--page-cache-full="):
            cache_leave = int(option.partition("=")[2] or "1024") * 2**20
        else:
            print("unknown option %s" % option, file=sys.stderr)
            return 2
    if arguments[:1] == ["--list"]:
        for key, (program, pattern, _, _) in ROWS.items():
            print("%-22s %s %s" % (key, program, pattern))
        return 0
    if len(arguments) < 2:
        print("usage: bench/run-table.sh BUILD_DIR CORE [KEY ...] | --list", file=sys.stderr)
        return 2
    build, core, keys = arguments[0], arguments[1], arguments[2:] or list(ROWS)
    unknown = [key for key in keys if key not in ROWS]
    if unknown:
        print("unknown rows: %s (see --list)" % ", ".join(unknown), file=sys.stderr)
        return 2
    print("commit %s, core %s%s%s" % (commit(), core, ", huge pages off" if huge_states == [True] else "",
                                       ", page cache full" if cache_leave is not None else ""))
    scratch = None
    # A stop by signal still removes the scratch file.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(1))
    try:
        if cache_leave is not None:
            scratch = fill_page_cache(cache_leave)
        for key in keys:
            for off in huge_states:
                if off or len(huge_states) > 1:
                    huge_pages_off(off)
                before = vmstat()
                before["free"] = meminfo()["MemFree"]
                row = run_row(build, core, key)
                print(row + (" [huge pages off]" if off and len(huge_states) > 1 else ""), flush=True)
                print("  memory: %s" % memory_state(before), flush=True)
    finally:
        if scratch is not None:
            os.unlink(scratch)
    return 0

sys.exit(main(sys.argv[1:]))
PYTHON
