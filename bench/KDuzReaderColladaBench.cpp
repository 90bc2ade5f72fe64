#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchColdOrWarm.h"
#include "bench/BenchColladaRead.h"
#include "bench/BenchHeapPeak.h"
#include "sdk/formats/collada/ColladaTopLevelScan.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/scene/KDuzTakeDescription.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

// Imports Collada files through the Collada reader beside a baseline in the
// same run: libxml2 parsing the same file into a tree and freeing it, which
// every import pays first. Three kinds of file:
//  - Grid/N: an N x N quad grid as triangles, positions and texture
//    coordinates per point, one normal shared by every corner (each corner
//    then costs two bytes of file and a whole normal in the mesh);
//  - Mesh/N: the same grid as exporters write it, with a normal and texture
//    coordinates per point, each input with its own index;
//  - Nodes/N: N nodes, each with its own small mesh (a quad of two triangles);
//  - AnimatedNodes/N: the same nodes, each translate with a sid, and an
//    animation of the first node's translation (channels look through the
//    whole scene, which is then read as it is parsed all the same);
//  - Diamond/T: one mesh of T triangles instanced through twelve levels of
//    library nodes, each instancing the one below twice (4,096 leaf nodes
//    with two instances each: 8,192 instances, 8,191 nodes made by
//    instance_node, about 12 MB of the reader's memory budget);
//  - Instances/N: N nodes, each instancing one mesh of 5,000 triangles.
// BM_ColladaNodesSceneOnly makes the scene an import of Nodes/N leaves
// without reading anything: the part of the import the SDK's objects take.
// The instancing shapes are small files that describe big scenes: they also
// report the heap peak itself ("peak_MB") and the triangles the scene's
// nodes show ("node_triangles").
// Each reports MB/s of the file, items per second (triangles, or nodes) and,
// as the counter "peak/byte", the largest heap in use during the first
// import (or parse) over the file's size; imports also report as
// "scene/byte" what the scene they made holds when the read is done, and as
// "read/byte" the peak above it. Time per item staying flat as N
// grows shows the import is linear. Imports also report "teardown_ms", the
// part of each iteration spent destroying the manager afterwards, so the
// read and the teardown can be told apart. Every iteration, import or
// parse, runs cold (bench/BenchColdOrWarm.h).

namespace {

enum class ColladaBenchKind { kGrid, kMesh, kNodes, kDiamond, kInstances, kAnimatedNodes, kBoundTwo, kBoundEach };

constexpr int kColladaBenchInstancedTriangles = 5000;
constexpr int kColladaBenchDiamondLevels = 12;

constexpr const char* kColladaBenchHead =
    "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>";
constexpr const char* kColladaBenchTail = "<scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>\n";

void WriteColladaSource(std::ofstream& out, const char* id, int count, int stride, auto&& writeValues)
{
    out << "<source id=\"" << id << "\"><float_array id=\"" << id << "-a\" count=\"" << count * stride << "\">";
    writeValues();
    out << "</float_array><technique_common><accessor source=\"#" << id << "-a\" count=\"" << count
        << "\" stride=\"" << stride << "\"/></technique_common></source>\n";
}

void WriteGrid(std::ofstream& out, int n, bool perPointNormals)
{
    const int side = n + 1;
    const int points = side * side;
    out << "<library_geometries><geometry id=\"grid\"><mesh>\n";
    WriteColladaSource(out, "p", points, 3, [&] {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) out << x * 0.5 << ' ' << y * 0.5 << " 0\n";
    });
    WriteColladaSource(out, "n", perPointNormals ? points : 1, 3, [&] {
        for (int i = 0; i < (perPointNormals ? points : 1); ++i) out << "0 0 1\n";
    });
    WriteColladaSource(out, "t", points, 2, [&] {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                out << static_cast<double>(x) / n << ' ' << static_cast<double>(y) / n << '\n';
    });
    out << "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\""
        << 2 * n * n << "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";
    if (perPointNormals)
        out << "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#t\" "
               "offset=\"2\" set=\"0\"/><p>";
    else
        out << "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#t\" "
               "offset=\"0\" set=\"0\"/><p>";
    auto corner = [&](int index) {
        if (perPointNormals)
            out << index << ' ' << index << ' ' << index << ' ';
        else
            out << index << " 0 ";
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = y * side + x, b = a + 1, c = a + side + 1, d = a + side;
            for (const int index : {a, b, c, a, c, d}) corner(index);
            out << '\n';
        }
    }
    out << "</p></triangles></mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"vs\">"
           "<node id=\"grid\"><instance_geometry url=\"#grid\"/></node></visual_scene></library_visual_scenes>";
}

void WriteNodes(std::ofstream& out, int n, bool animated = false)
{
    out << "<library_geometries>\n";
    for (int i = 0; i < n; ++i) {
        out << "<geometry id=\"g" << i << "\"><mesh><source id=\"g" << i << "p\"><float_array count=\"12\">" << i
            << " 0 0 " << i + 1 << " 0 0 " << i + 1 << " 1 0 " << i
            << " 1 0</float_array><technique_common><accessor count=\"4\" stride=\"3\"/></technique_common>"
               "</source><source id=\"g"
            << i
            << "n\"><float_array count=\"3\">0 0 1</float_array><technique_common><accessor count=\"1\" "
               "stride=\"3\"/></technique_common></source><source id=\"g"
            << i
            << "t\"><float_array count=\"8\">0 0 1 0 1 1 0 1</float_array><technique_common><accessor count=\"4\" "
               "stride=\"2\"/></technique_common></source><vertices id=\"g"
            << i << "v\"><input semantic=\"POSITION\" source=\"#g" << i
            << "p\"/></vertices><triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#g" << i
            << "v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#g" << i
            << "n\" offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#g" << i
            << "t\" offset=\"0\" set=\"0\"/><p>0 0 1 0 2 0 0 0 2 0 3 0</p></triangles></mesh></geometry>\n";
    }
    out << "</library_geometries>\n";
    if (animated) {
        out << "<library_animations><animation id=\"a\"><source id=\"a-in\"><float_array count=\"2\">0 1"
               "</float_array><technique_common><accessor count=\"2\" stride=\"1\"/></technique_common></source>"
               "<source id=\"a-out\"><float_array count=\"2\">0 5</float_array><technique_common><accessor "
               "count=\"2\" stride=\"1\"/></technique_common></source><sampler id=\"a-s\"><input semantic=\"INPUT\" "
               "source=\"#a-in\"/><input semantic=\"OUTPUT\" source=\"#a-out\"/></sampler><channel source=\"#a-s\" "
               "target=\"n0/t.X\"/></animation></library_animations>\n";
    }
    out << "<library_visual_scenes><visual_scene id=\"vs\">\n";
    for (int i = 0; i < n; ++i)
        out << "<node id=\"n" << i << "\"><translate" << (animated ? " sid=\"t\">" : ">") << i
            << " 0 0</translate><instance_geometry url=\"#g" << i << "\"/></node>\n";
    out << "</visual_scene></library_visual_scenes>";
}

// A strip of `triangles` triangles (rounded up to even) as geometry "m": a
// position per point, one normal for every corner.
void WriteStripMesh(std::ofstream& out, int triangles, const char* symbol = nullptr)
{
    const int columns = (triangles + 1) / 2 + 1;
    out << "<library_geometries><geometry id=\"m\"><mesh>\n";
    WriteColladaSource(out, "mp", 2 * columns, 3, [&] {
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < columns; ++x) out << x << ' ' << row << " 0\n";
    });
    WriteColladaSource(out, "mn", 1, 3, [&] { out << "0 0 1"; });
    out << "<vertices id=\"mv\"><input semantic=\"POSITION\" source=\"#mp\"/></vertices><triangles count=\""
        << 2 * (columns - 1) << "\"";
    if (symbol != nullptr) out << " material=\"" << symbol << "\"";
    out << "><input semantic=\"VERTEX\" source=\"#mv\" offset=\"0\"/>"
        << "<input semantic=\"NORMAL\" source=\"#mn\" offset=\"1\"/><p>";
    for (int x = 0; x + 1 < columns; ++x) {
        const int a = x, b = x + 1, c = columns + x + 1, d = columns + x;
        for (const int index : {a, b, c, a, c, d}) out << index << " 0 ";
        out << '\n';
    }
    out << "</p></triangles></mesh></geometry></library_geometries>\n";
}

void WriteDiamond(std::ofstream& out, int triangles)
{
    WriteStripMesh(out, triangles);
    out << "<library_nodes><node id=\"d0\"><instance_geometry url=\"#m\"/><instance_geometry url=\"#m\"/></node>\n";
    for (int level = 1; level <= kColladaBenchDiamondLevels; ++level)
        out << "<node id=\"d" << level << "\"><translate>0 1 0</translate><instance_node url=\"#d" << level - 1
            << "\"/><instance_node url=\"#d" << level - 1 << "\"/></node>\n";
    out << "</library_nodes><library_visual_scenes><visual_scene id=\"vs\"><node id=\"apex\"><instance_node url=\"#d"
        << kColladaBenchDiamondLevels << "\"/></node></visual_scene></library_visual_scenes>";
}

void WriteInstances(std::ofstream& out, int n)
{
    WriteStripMesh(out, kColladaBenchInstancedTriangles);
    out << "<library_visual_scenes><visual_scene id=\"vs\">\n";
    for (int i = 0; i < n; ++i)
        out << "<node id=\"n" << i << "\"><translate>" << i << " 0 0</translate><instance_geometry url=\"#m\"/></node>\n";
    out << "</visual_scene></library_visual_scenes>";
}

// N nodes over the 5,000-triangle mesh, each binding a material to its
// group: the materials m0 .. m(k-1) in turn, k = 2 or k = N (each node its
// own: the nodes share the mesh all the same, each listing its material).
void WriteBoundInstances(std::ofstream& out, int n, int materials)
{
    out << "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><lambert/></technique>"
           "</profile_COMMON></effect></library_effects><library_materials>\n";
    for (int m = 0; m < materials; ++m) out << "<material id=\"m" << m << "\"><instance_effect url=\"#fx\"/></material>\n";
    out << "</library_materials>";
    WriteStripMesh(out, kColladaBenchInstancedTriangles, "sym");
    out << "<library_visual_scenes><visual_scene id=\"vs\">\n";
    for (int i = 0; i < n; ++i)
        out << "<node id=\"n" << i << "\"><translate>" << i << " 0 0</translate><instance_geometry url=\"#m\">"
            << "<bind_material><technique_common><instance_material symbol=\"sym\" target=\"#m" << i % materials
            << "\"/></technique_common></bind_material></instance_geometry></node>\n";
    out << "</visual_scene></library_visual_scenes>";
}

// The files made so far, removed when the program ends.
struct ColladaBenchFiles {
    std::map<std::pair<ColladaBenchKind, int>, std::string> paths;
    ~ColladaBenchFiles()
    {
        for (const auto& [key, path] : paths) std::remove(path.c_str());
    }
};

const std::string& ColladaBenchFile(ColladaBenchKind kind, int n)
{
    static ColladaBenchFiles files;
    const auto key = std::make_pair(kind, n);
    const auto found = files.paths.find(key);
    if (found != files.paths.end()) return found->second;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("duz-collada-bench-" + std::to_string(::getpid()) + "-" +
                                                   std::to_string(static_cast<int>(kind)) + "-" +
                                                   std::to_string(n) + ".dae"))
            .string();
    std::ofstream out(path);
    out << kColladaBenchHead;
    if (kind == ColladaBenchKind::kNodes || kind == ColladaBenchKind::kAnimatedNodes)
        WriteNodes(out, n, kind == ColladaBenchKind::kAnimatedNodes);
    else if (kind == ColladaBenchKind::kDiamond)
        WriteDiamond(out, n);
    else if (kind == ColladaBenchKind::kInstances)
        WriteInstances(out, n);
    else if (kind == ColladaBenchKind::kBoundTwo || kind == ColladaBenchKind::kBoundEach)
        WriteBoundInstances(out, n, kind == ColladaBenchKind::kBoundTwo ? 2 : n);
    else
        WriteGrid(out, n, kind == ColladaBenchKind::kMesh);
    out << kColladaBenchTail;
    out.close();
    return files.paths.emplace(key, path).first->second;
}

// Nodes, mesh instances or triangles.
int64_t ColladaBenchItems(ColladaBenchKind kind, int n)
{
    switch (kind) {
        case ColladaBenchKind::kNodes:
        case ColladaBenchKind::kAnimatedNodes:
        case ColladaBenchKind::kInstances:
        case ColladaBenchKind::kBoundTwo:
        case ColladaBenchKind::kBoundEach: return n;
        case ColladaBenchKind::kDiamond: return 2LL << kColladaBenchDiamondLevels;
        default: return 2LL * n * n;
    }
}

// Seconds spent destroying managers since the benchmark started.
double gColladaBenchTeardown = 0.0;
// The triangles the nodes of the last import show, a shared mesh once per
// node.
int64_t gColladaBenchNodeTriangles = 0;
// The heap the last import left in use (its scene), above the mark.
int64_t gColladaBenchKept = 0;

// Runs `load` once per iteration; reports MB/s, items per second and the
// heap peak of the first load per byte of the file.
template <class Load>
void MeasureCollada(benchmark::State& state, ColladaBenchKind kind, Load load)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = ColladaBenchFile(kind, n);
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    double peakPerByte = 0.0;
    double keptPerByte = 0.0;
    bool first = true;
    gColladaBenchTeardown = 0.0;
    // A document the reader refuses (past its memory budget) is measured
    // all the same: its time and peak are what refusing it costs.
    bool refused = false;
    for (auto _ : state) {
        duzbench::StartCold(state);
        if (!load(path)) {
            if (kind != ColladaBenchKind::kBoundEach) {
                state.SkipWithError("load failed");
                return;
            }
            refused = true;
        }
        if (first) {
            peakPerByte = static_cast<double>(duzbench::HeapPeakSinceBase()) / static_cast<double>(size);
            keptPerByte = static_cast<double>(gColladaBenchKept) / static_cast<double>(size);
            first = false;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.SetItemsProcessed(state.iterations() * ColladaBenchItems(kind, n));
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["peak/byte"] = peakPerByte;
    if (keptPerByte > 0.0) {
        state.counters["scene/byte"] = keptPerByte;
        // What the read needs beyond the scene it leaves: the document's
        // tree and the reader's tables, at their largest.
        state.counters["read/byte"] = peakPerByte - keptPerByte;
    }
    if (kind == ColladaBenchKind::kBoundEach) state.counters["refused"] = refused ? 1.0 : 0.0;
    if (kind == ColladaBenchKind::kDiamond || kind == ColladaBenchKind::kInstances ||
        kind == ColladaBenchKind::kBoundTwo || kind == ColladaBenchKind::kBoundEach) {
        state.counters["peak_MB"] = peakPerByte * static_cast<double>(size) / 1e6;
        state.counters["node_triangles"] = static_cast<double>(gColladaBenchNodeTriangles);
    }
    if (gColladaBenchTeardown > 0.0)
        state.counters["teardown_ms"] = 1e3 * gColladaBenchTeardown / static_cast<double>(state.iterations());
}

bool ColladaBenchImport(const std::string& path)
{
    duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
    duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
    // The manager's own start-up memory is the same for any file.
    duzbench::MarkHeapBase();
    const bool ok = duzbench::ReadColladaInto(manager, scene, path);
    gColladaBenchKept = duzbench::HeldSinceBase();
    gColladaBenchNodeTriangles = 0;
    for (int i = 0; i < scene->GetNodeCount(); ++i) {
        auto* mesh = dynamic_cast<duzsdk::KDuzMesh*>(scene->GetNode(i)->GetNodeAttribute());
        if (mesh != nullptr) gColladaBenchNodeTriangles += mesh->GetPolygonCount();
    }
    const auto teardown = std::chrono::steady_clock::now();
    manager->Destroy();
    gColladaBenchTeardown += std::chrono::duration<double>(std::chrono::steady_clock::now() - teardown).count();
    return ok;
}

bool ColladaBenchParse(const std::string& path)
{
    gColladaBenchKept = 0;
    duzbench::MarkHeapBase();
    xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

// The scan ahead that plans a streamed read, alone (the file is read from
// the page cache, as the import's scan reads it).
bool ColladaBenchScan(const std::string& path)
{
    gColladaBenchKept = 0;
    duzbench::MarkHeapBase();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::vector<std::string> names;
    duzsdk::ColladaScanFacts facts;
    facts.watched = {"instance_node", "instance_controller", "skeleton", "bind_vertex_input"};
    const bool planned = duzsdk::ColladaScanTopLevel(file, names, &facts);
    std::fclose(file);
    return planned;
}

// The scene an import of Nodes/N leaves, made through the SDK without a
// file: each node with its translation, its quad mesh of two triangles
// (points, normals by corner, texture coordinates by index), hung under the
// root, then renamed as the reader renames, and the manager torn down. What
// the import takes beyond this is the reader's and libxml2's.
void BM_ColladaNodesSceneOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    gColladaBenchTeardown = 0.0;
    for (auto _ : state) {
        duzbench::StartCold(state);
        duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
        duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
        for (int i = 0; i < n; ++i) {
            duzsdk::KDuzMesh* mesh = duzsdk::KDuzMesh::Create(manager, "");
            mesh->CreateLayer();
            mesh->InitNormals(0);
            const double x = i;
            const duzsdk::KgeTVector points[4] = {{x, 0, 0, 0}, {x + 1, 0, 0, 0}, {x + 1, 1, 0, 0}, {x, 1, 0, 0}};
            mesh->InitControlPoints(4);
            for (int p = 0; p < 4; ++p) mesh->SetControlPointAt(points[p], duzsdk::KgeTVector(0, 0, 0, 0), p);
            for (const int corners : {0, 3}) {
                mesh->BeginPolygon(-1, -1, -1, true);
                for (const int c : {0, 1 + corners / 3, 2 + corners / 3}) mesh->AddPolygon(c, -1);
            }
            duzsdk::KDuzLayer* layer = mesh->GetLayer(0);
            duzsdk::KDuzLayerElementNormal* normals = layer->GetNormals();
            normals->SetMappingMode(duzsdk::KDuzLayerElement::eByPolygonVertex);
            normals->GetDirectArray().Clear();
            for (int c = 0; c < 6; ++c) normals->GetDirectArray().Add(duzsdk::KgeTVector(0, 0, 1, 0));
            duzsdk::KDuzLayerElementUV* uvs = layer->SetUVsOfType(duzsdk::KDuzCreateLayerElementUV(manager, ""), 3);
            uvs->SetMappingMode(duzsdk::KDuzLayerElement::eByPolygonVertex);
            uvs->SetReferenceMode(duzsdk::KDuzLayerElement::eIndexToDirect);
            for (const auto& uv : {duzsdk::KgeUVVector(0, 0), duzsdk::KgeUVVector(1, 0), duzsdk::KgeUVVector(1, 1),
                                   duzsdk::KgeUVVector(0, 1)})
                uvs->GetDirectArray().Add(uv);
            for (const int c : {0, 1, 2, 0, 2, 3}) uvs->GetIndexArray().Add(c);
            duzsdk::KDuzNode* node = duzsdk::KDuzNode::Create(manager, ("n" + std::to_string(i)).c_str());
            node->SetPivotState(0, 1);
            node->SetPivotState(1, 1);
            node->SetLclTranslation(duzsdk::duzVectorTemplate3<double>(x, 0, 0));
            node->SetRotationOrder(0, 0);
            node->SetNodeAttribute(mesh);
            scene->GetRootNode()->AddChild(node);
        }
        duzsdk::KDuzTakeDescription take;
        take.name = "Take 001";
        scene->SetTakeDescription(take);
        scene->SetCurrentTake("Take 001");
        duzsdk::KDuzSceneRenamer(scene).RenameFor(duzsdk::KDuzSceneRenamer::eColladaReader,
                                                  duzsdk::KDuzRenamingStrategy::eUtf8Names);
        const auto teardown = std::chrono::steady_clock::now();
        manager->Destroy();
        gColladaBenchTeardown += std::chrono::duration<double>(std::chrono::steady_clock::now() - teardown).count();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["teardown_ms"] = 1e3 * gColladaBenchTeardown / static_cast<double>(state.iterations());
}

void BM_ColladaImport(benchmark::State& state) { MeasureCollada(state, ColladaBenchKind::kGrid, ColladaBenchImport); }
void BM_LibXml2ParseBaseline(benchmark::State& state)
{
    MeasureCollada(state, ColladaBenchKind::kGrid, ColladaBenchParse);
}
void BM_ColladaImportMesh(benchmark::State& state)
{
    MeasureCollada(state, ColladaBenchKind::kMesh, ColladaBenchImport);
}
void BM_LibXml2ParseMeshBaseline(benchmark::State& state)
{
    MeasureCollada(state, ColladaBenchKind::kMesh, ColladaBenchParse);
}
void BM_ColladaImportNodes(benchmark::State& state)
{
    MeasureCollada(state, ColladaBenchKind::kNodes, ColladaBenchImport);
}
void BM_LibXml2ParseNodesBaseline(benchmark::State& state)
{
    MeasureCollada(state, ColladaBenchKind::kNodes, ColladaBenchParse);
}
void BM_ColladaScanNodes(benchmark::State& state)
{
    MeasureCollada(state, ColladaBenchKind::kNodes, ColladaBenchScan);
}

template <ColladaBenchKind kind>
void BM_ColladaImportOf(benchmark::State& state)
{
    MeasureCollada(state, kind, ColladaBenchImport);
}
template <ColladaBenchKind kind>
void BM_LibXml2ParseOf(benchmark::State& state)
{
    MeasureCollada(state, kind, ColladaBenchParse);
}

BENCHMARK(BM_ColladaImport)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2ParseBaseline)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaImportMesh)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2ParseMeshBaseline)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaImportNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2ParseNodesBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaScanNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaNodesSceneOnly)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaImportOf<ColladaBenchKind::kAnimatedNodes>)
    ->Name("BM_ColladaImportAnimatedNodes")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2ParseOf<ColladaBenchKind::kAnimatedNodes>)
    ->Name("BM_LibXml2ParseAnimatedNodesBaseline")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaImportOf<ColladaBenchKind::kDiamond>)
    ->Name("BM_ColladaImportDiamond")->Arg(2000)->Arg(6000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2ParseOf<ColladaBenchKind::kDiamond>)
    ->Name("BM_LibXml2ParseDiamondBaseline")->Arg(2000)->Arg(6000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaImportOf<ColladaBenchKind::kInstances>)
    ->Name("BM_ColladaImportInstances")->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2ParseOf<ColladaBenchKind::kInstances>)
    ->Name("BM_LibXml2ParseInstancesBaseline")->Arg(5000)->Unit(benchmark::kMillisecond);
// Nodes binding materials to one mesh: two materials in turn (two meshes)
// beside each node its own (a copy each, bounded by the document's size).
BENCHMARK(BM_ColladaImportOf<ColladaBenchKind::kBoundTwo>)
    ->Name("BM_ColladaImportBoundTwoMaterials")->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaImportOf<ColladaBenchKind::kBoundEach>)
    ->Name("BM_ColladaImportBoundEachItsMaterial")->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
