// What emptying a scene costs when one mesh lists many materials, as CAD
// and BIM exports make: one OBJ group of N triangles, each face with a
// material of its own (with textures:1 each material maps a texture of its
// own too, so the mesh lists N textures as well), read into a fresh scene,
// then
//   PerFaceRead:      the read itself, the baseline;
//   PerFaceClear:     Clear() of the scene read (the read untimed);
//   PerFaceDestroy:   the scene's own destroy with its objects (likewise);
//   PerFaceMaterials: every material (and texture) destroyed one by one
//                     through the API (likewise).
// Emptying should cost no more than a small part of the read.
//   DuzImport/used:U: a DUZ 6 file of 1,000 models, each with a material of
//   its own, imported into a fresh scene (U = 0, the baseline) or into the
//   scene of the 40,000 materials read above (U = 1, that read untimed);
//   the import empties the scene first, so the two should stay close.
// Every run is cold, in a process of its own (bench/BenchColdRun.h); the
// time is the step's wall time, cpu_ms its CPU time. Rerun with
//   KDuzMaterialDestroyBench --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchColdRun.h"
#include "bench/BenchExportModels.h"
#include "bench/BenchTempFiles.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

std::string BenchPath(const std::string& name) { return duzbench::TempPath("duz-matdestroy", name); }

duzbench::TempFiles& Files() {
    static duzbench::TempFiles files;
    return files;
}

// One group of `count` triangles, face i using material m<i> of the library
// (which maps texture t<i>.png, with textures).
const std::string& PerFaceObjFile(int count, bool textures) {
    const std::string kind = std::to_string(count) + (textures ? "t" : "");
    const std::string library = "lib" + kind + ".mtl";
    auto [libraryAt, libraryMade] = Files().paths.try_emplace(library, BenchPath(library));
    if (libraryMade) {
        FILE* out = std::fopen(libraryAt->second.c_str(), "w");
        for (int i = 0; i < count; ++i) {
            std::fprintf(out, "newmtl m%d\nKd 0.5 0.25 1\nNs 20\n", i);
            if (textures) std::fprintf(out, "map_Kd t%d.png\n", i);
        }
        std::fclose(out);
    }
    const std::string name = "perface" + kind + ".obj";
    auto [at, made] = Files().paths.try_emplace(name, BenchPath(name));
    if (made) {
        FILE* out = std::fopen(at->second.c_str(), "w");
        std::fprintf(out, "mtllib %s\ng faces\n", std::filesystem::path(libraryAt->second).filename().c_str());
        for (int i = 0; i < count; ++i) std::fprintf(out, "v %d 0 0\nv %d 1 0\nv %d 0 0\n", i, i, i + 1);
        for (int i = 0; i < count; ++i)
            std::fprintf(out, "usemtl m%d\nf %d %d %d\n", i, 3 * i + 1, 3 * i + 2, 3 * i + 3);
        std::fclose(out);
    }
    return at->second;
}

// A triangle node whose mesh has a Phong of its own.
KDuzNode* MakeModel(KDuzSdkManager* manager, int index) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i == 1, i == 2, 0.0, 1.0);
    mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
    mesh->BeginPolygon(0, -1, -1, false);
    for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
    mesh->EndPolygon();
    KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(index)).c_str());
    node->SetNodeAttribute(mesh);
    auto* phong = KDuzSurfacePhong::Create(manager, ("m" + std::to_string(index)).c_str());
    mesh->AddMaterial(phong);
    node->ConnectSrcObject(phong);
    return node;
}

// The 1,000 models as a binary DUZ 6 file (format 0 of the registry).
const std::string& DuzFile() {
    auto [at, made] = Files().paths.try_emplace("models.duz", BenchPath("models1000.duz"));
    if (made) duzbench::ExportModels(at->second, 0, 1000, MakeModel);
    return at->second;
}

bool ReadObj(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path) {
    KDuzReaderObj reader(manager);
    if (!reader.FileOpen(path.c_str())) return false;
    KDuzStreamOptions* options = reader.GetReadOptions(false);
    options->SetBoolOption("REFERENCENODE", false);
    const bool read = reader.Read(scene, options);
    reader.FileClose();
    options->Destroy();
    return read;
}

enum Step { kRead, kClear, kDestroy, kMaterials };

void PerFace(benchmark::State& state, Step step) {
    const std::string& path = PerFaceObjFile(static_cast<int>(state.range(0)), state.range(1) != 0);
    duzbench::MeasureRuns(state, true, [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        if (step == kRead) clock.Start();
        bool ok = ReadObj(manager, scene, path);
        if (step == kRead) clock.Stop();
        std::vector<KDuzObject*> objects;
        if (step == kMaterials) {
            for (int i = 0; i < scene->GetMaterialCount(); ++i) objects.push_back(scene->GetMaterial(i));
            ok = ok && static_cast<int>(objects.size()) == state.range(0);
            for (int i = 0; i < scene->GetTextureCount(); ++i) objects.push_back(scene->GetTexture(i));
        }
        if (step != kRead) clock.Start();
        if (step == kClear) scene->Clear();
        if (step == kDestroy) scene->Destroy(true);
        for (KDuzObject* object : objects) object->Destroy();
        if (step != kRead) clock.Stop();
        manager->Destroy();
        return ok;
    });
}

void PerFaceRead(benchmark::State& state) { PerFace(state, kRead); }
void PerFaceClear(benchmark::State& state) { PerFace(state, kClear); }
void PerFaceDestroy(benchmark::State& state) { PerFace(state, kDestroy); }
void PerFaceMaterials(benchmark::State& state) { PerFace(state, kMaterials); }

void DuzImport(benchmark::State& state) {
    const bool used = state.range(0) != 0;
    const std::string& duz = DuzFile();
    const std::string& obj = PerFaceObjFile(40000, false);
    duzbench::MeasureRuns(state, true, [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        bool ok = !used || ReadObj(manager, scene, obj);
        clock.Start();
        ok = duzbench::ImportDuzFile(manager, scene, duz) && scene->GetRootNode()->GetChildCount() == 1000 && ok;
        clock.Stop();
        manager->Destroy();
        return ok;
    });
}

void PerFaceSizes(benchmark::internal::Benchmark* bench) {
    // A textured file reads far slower (a texture object per material): smaller.
    bench->ArgNames({"n", "textures"})
        ->Args({10000, 0})
        ->Args({40000, 0})
        ->Args({2500, 1})
        ->Args({10000, 1})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

BENCHMARK(PerFaceRead)->Apply(PerFaceSizes);
BENCHMARK(PerFaceClear)->Apply(PerFaceSizes);
BENCHMARK(PerFaceDestroy)->Apply(PerFaceSizes);
BENCHMARK(PerFaceMaterials)->Apply(PerFaceSizes);
BENCHMARK(DuzImport)->ArgName("used")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
