// What the edits a user makes through the API cost, beside the work that
// made what they edit, at 10^3, 10^4 and 10^5 (the materials at 2 x 10^4
// too, the textures at 2 x 10^5), so that the ratios show the growth:
//   MergeRead/n:    a binary DUZ 6 file of n null nodes, all under the root,
//                   read into a scene of its own (the baseline);
//   MergeMove/n:    the same read untimed, then every top-level node moved
//                   into another scene as the guide says: child 0, until
//                   none is left, the count asked each time round;
//   MaterialsMake/n:   one mesh of n triangles, a material of its own each
//                      (index to direct, by polygon), made under a node;
//   MaterialsAtOnce/n: those materials, taken from the scene's list first,
//                      destroyed one by one without a look between (the
//                      making untimed);
//   MaterialsByMesh/n: the same destroys asked through the mesh, the count
//                      and material 0 looked at before each;
//   TexturesMake/n:  one mesh holding n diffuse textures, made under a node;
//   TexturesClear/n: the scene of those textures emptied with Clear.
// Every run is cold, in a process of its own (bench/BenchColdRun.h); the
// time is the step's wall time, cpu_ms its CPU time. Rerun with
//   KDuzEditCostBench --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchColdRun.h"
#include "bench/BenchExportModels.h"
#include "bench/BenchTempFiles.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

duzbench::TempFiles& Files() {
    static duzbench::TempFiles files;
    return files;
}

// n null nodes under the root, as a binary DUZ 6 file.
const std::string& FlatFile(int count) {
    const std::string name = "flat" + std::to_string(count) + ".duz";
    auto [at, made] = Files().paths.try_emplace(name, duzbench::TempPath("duz-editcost", name));
    if (made) {
        duzbench::ExportModels(at->second, 0, count, [](KDuzSdkManager* manager, int index) {
            return KDuzNode::Create(manager, ("n" + std::to_string(index)).c_str());
        });
    }
    return at->second;
}

void Merge(benchmark::State& state, bool move) {
    const int count = static_cast<int>(state.range(0));
    const std::string& path = FlatFile(count);
    duzbench::MeasureRuns(state, true, [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* target = KDuzScene::Create(manager, "");
        KDuzScene* read = KDuzScene::Create(manager, "");
        if (!move) clock.Start();
        bool ok = duzbench::ImportDuzFile(manager, read, path) && read->GetRootNode()->GetChildCount() == count;
        if (!move) clock.Stop();
        if (move) {
            clock.Start();
            while (read->GetRootNode()->GetChildCount() > 0)
                ok = target->GetRootNode()->AddChild(read->GetRootNode()->GetChild(0)) && ok;
            clock.Stop();
            ok = ok && target->GetRootNode()->GetChildCount() == count;
        }
        manager->Destroy();
        return ok;
    });
}

void MergeRead(benchmark::State& state) { Merge(state, false); }
void MergeMove(benchmark::State& state) { Merge(state, true); }

// A node showing one mesh of `count` triangles; with materials, triangle i
// uses material i, else the mesh holds `count` diffuse textures.
KDuzMesh* MakeMesh(KDuzSdkManager* manager, KDuzScene* scene, int count, bool materials) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i == 1, i == 2, 0.0, 1.0);
    KDuzNode* node = KDuzNode::Create(manager, "shown");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    if (materials) mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
    for (int i = 0; i < count; ++i) {
        const std::string name = std::to_string(i);
        if (materials) {
            mesh->AddMaterial(KDuzSurfacePhong::Create(manager, ("m" + name).c_str()));
            mesh->BeginPolygon(i, -1, -1, false);
            for (int corner = 0; corner < 3; ++corner) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        } else {
            mesh->AddTexture(KDuzTexture::Create(manager, ("t" + name).c_str()));
        }
    }
    return mesh;
}

enum Step { kMake, kAtOnce, kByMesh, kClear };

void Edit(benchmark::State& state, Step step, bool materials) {
    const int count = static_cast<int>(state.range(0));
    duzbench::MeasureRuns(state, true, [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        if (step == kMake) clock.Start();
        KDuzMesh* mesh = MakeMesh(manager, scene, count, materials);
        if (step == kMake) clock.Stop();
        bool ok = (materials ? mesh->GetMaterialCount() : mesh->GetTextureCount()) == count;
        std::vector<KDuzObject*> listed;
        if (step == kAtOnce)
            for (int i = 0; i < scene->GetMaterialCount(); ++i) listed.push_back(scene->GetMaterial(i));
        if (step != kMake) clock.Start();
        for (KDuzObject* material : listed) material->Destroy();
        if (step == kByMesh)
            while (mesh->GetMaterialCount() > 0) mesh->GetMaterial(0)->Destroy();
        if (step == kClear) scene->Clear();
        if (step != kMake) clock.Stop();
        if (step == kAtOnce || step == kByMesh) ok = ok && mesh->GetMaterialCount() == 0;
        if (step == kClear) ok = ok && scene->GetTextureCount() == 0;
        manager->Destroy();
        return ok;
    });
}

void MaterialsMake(benchmark::State& state) { Edit(state, kMake, true); }
void MaterialsAtOnce(benchmark::State& state) { Edit(state, kAtOnce, true); }
void MaterialsByMesh(benchmark::State& state) { Edit(state, kByMesh, true); }
void TexturesMake(benchmark::State& state) { Edit(state, kMake, false); }
void TexturesClear(benchmark::State& state) { Edit(state, kClear, false); }

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgName("n")->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(MergeRead)->Apply(Sizes);
BENCHMARK(MergeMove)->Apply(Sizes);
BENCHMARK(MaterialsMake)->Apply(Sizes)->Arg(20000);
BENCHMARK(MaterialsAtOnce)->Apply(Sizes)->Arg(20000);
BENCHMARK(MaterialsByMesh)->Apply(Sizes)->Arg(20000);
BENCHMARK(TexturesMake)->Apply(Sizes)->Arg(200000);
BENCHMARK(TexturesClear)->Apply(Sizes)->Arg(200000);

}  // namespace
