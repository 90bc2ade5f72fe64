// Exports of one mesh shown by many nodes, each node in colours of its own
// (the mesh names the materials of one of them, every other node lists its
// own in the same places), beside the baseline in the same run: the same
// nodes listing the mesh's own materials.
//   SharedColoursExport/format/own/nodes   format 0 OBJ, 1 3DS, 2 Collada,
//       3 DXF; own 0 the baseline, 1 each node in its own colours; a mesh
//       of 40 x 40 quads in four materials by polygon.
// Every side is timed as the first export of a process of its own, the
// scene made just before it (bench/BenchFirstWrite.h); counters cpu_ms,
// user_ms, faults, peak_MiB (the export's heap peak over the scene, malloc's
// count), ms_node (CPU a node). Rerun with
//   KDuzSharedColoursExportBench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "bench/BenchFirstWrite.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

constexpr int kSide = 40;
constexpr int kMaterials = 4;
const char* const kExtensions[] = {"obj", "3ds", "dae", "dxf"};

KDuzSurfacePhong* Colour(KDuzSdkManager* manager, int node, int m) {
    KDuzSurfacePhong* material =
        KDuzSurfacePhong::Create(manager, ("c" + std::to_string(node) + "_" + std::to_string(m)).c_str());
    material->SetBuiltInDouble3(eMaterialDiffuseColor,
                                duzVectorTemplate3<double>((node % 7) / 7.0, (node % 5) / 5.0, m / 4.0));
    return material;
}

// The mesh, shown by `nodes` nodes in a row; the last (the reference) lists
// the mesh's materials, the others the mesh's too or their own.
void BuildScene(KDuzSdkManager* manager, KDuzScene* scene, bool own, int nodes) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "grid");
    const int side = kSide + 1;
    mesh->InitControlPoints(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) mesh->GetControlPoints()[y * side + x] = KgeTVector(x * 0.1, y * 0.1, 0, 1);
    mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int a = y * side + x;
            mesh->BeginPolygon((x + y) % kMaterials);
            for (int corner : {a, a + 1, a + side + 1, a + side}) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
    }
    KDuzSurfaceMaterial* shared[kMaterials];
    for (int m = 0; m < kMaterials; ++m) {
        shared[m] = Colour(manager, nodes, m);
        mesh->AddMaterial(shared[m]);
    }
    for (int n = 0; n < nodes; ++n) {
        KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(n)).c_str());
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        node->SetLclTranslation(duzVectorTemplate3<double>(5.0 * n, 0, 0));
        const bool reference = n == nodes - 1;
        for (int m = 0; m < kMaterials; ++m)
            node->ConnectSrcObject(own && !reference ? Colour(manager, n, m) : shared[m]);
    }
}

void SharedColoursExport(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const bool own = state.range(1) != 0;
    const int nodes = static_cast<int>(state.range(2));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("duz-sharedcolours-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (std::string("shared.") + kExtensions[format])).string();
    duzbench::MeasureWrites(state, false, [&] {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        BuildScene(manager, scene, own, nodes);
        // The child ends without freeing the scene.
        return [manager, scene, &path] {
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            const bool ok = exporter->Initialize(path.c_str()) && exporter->Export(scene);
            exporter->Destroy();
            return ok;
        };
    });
    // cpu_ms holds the sum of the iterations until the report averages it.
    if (state.counters.count("cpu_ms") != 0)
        state.counters["ms_node"] =
            benchmark::Counter(state.counters["cpu_ms"].value / nodes, benchmark::Counter::kAvgIterations);
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(SharedColoursExport)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {100, 400}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
