// The OBJ reader over files that name many materials: N triangles in one
// group and a library of N materials, read with a "usemtl" of its own before
// every face (ObjUsemtlSwitched) beside the same files with one "usemtl"
// before all faces (ObjUsemtlOnce, the baseline: the library is parsed the
// same, one material is made). MaterialsMade makes the N materials the
// switched file makes, through the API alone, in the same run: what the
// switched read costs beyond the baseline should be no more than that.
// TinyObjSwitched and TinyObjOnce load the same files with their library
// through tinyobjloader, the peer the switched read is held against.
// Every run reads into a fresh manager, made and destroyed outside the
// timing, in a process of its own: cold (its first run) or warm (after an
// untimed run), alike for all three (bench/BenchColdRun.h). The time is the
// run's wall time, cpu_ms its CPU time. Rerun with
//   KDuzReaderObjMaterialsBench --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>

#include "bench/BenchColdRun.h"
#include "bench/BenchTempFiles.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

std::string BenchPath(const std::string& name) { return duzbench::TempPath("duz-objmtl", name); }

using Files = duzbench::TempFiles;

// The OBJ file of `count` triangles over the library of `count` materials,
// switched per face or named once; made the first time it is asked for.
const std::string& ObjFile(int count, bool switched) {
    static Files files;
    const std::string library = "lib" + std::to_string(count) + ".mtl";
    auto [libraryAt, libraryMade] = files.paths.try_emplace(library, BenchPath(library));
    if (libraryMade) {
        FILE* out = std::fopen(libraryAt->second.c_str(), "w");
        for (int i = 0; i < count; ++i) std::fprintf(out, "newmtl m%d\nKd 0.5 0.25 1\nNs 20\n", i);
        std::fclose(out);
    }
    const std::string name = (switched ? "switched" : "once") + std::to_string(count) + ".obj";
    auto [at, made] = files.paths.try_emplace(name, BenchPath(name));
    if (made) {
        FILE* out = std::fopen(at->second.c_str(), "w");
        std::fprintf(out, "mtllib %s\n", std::filesystem::path(libraryAt->second).filename().c_str());
        for (int i = 0; i < count; ++i) std::fprintf(out, "v %d 0 0\nv %d 1 0\nv %d 0 0\n", i, i, i + 1);
        if (!switched) std::fprintf(out, "usemtl m0\n");
        for (int i = 0; i < count; ++i) {
            if (switched) std::fprintf(out, "usemtl m%d\n", i);
            std::fprintf(out, "f %d %d %d\n", 3 * i + 1, 3 * i + 2, 3 * i + 3);
        }
        std::fclose(out);
    }
    return at->second;
}

void Report(benchmark::State& state, int count) {
    state.counters["s/face"] = benchmark::Counter(static_cast<double>(count) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Reads the file into a fresh manager's scene in a process of its own,
// cold or warm (bench/BenchColdRun.h); the read alone is timed.
void ReadObj(benchmark::State& state, bool switched) {
    const int count = static_cast<int>(state.range(0));
    const std::string& path = ObjFile(count, switched);
    const int expected = switched ? count : 1;
    const bool measured = duzbench::MeasureRuns(state, duzbench::IsCold(state, 1), [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        bool ok = false;
        clock.Start();
        {
            KDuzReaderObj reader(manager);
            KDuzStreamOptions* options = nullptr;
            ok = reader.FileOpen(path.c_str()) && (options = reader.GetReadOptions(false)) != nullptr &&
                 reader.Read(scene, options);
            if (options != nullptr) options->Destroy();
        }
        clock.Stop();
        KDuzNode* root = scene->GetRootNode();
        KDuzNode* node = root->GetChildCount() > 0 ? root->GetChild(0) : nullptr;
        if (node != nullptr && node->GetChildCount() > 0) node = node->GetChild(0);
        auto* mesh = node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) : nullptr;
        ok = ok && mesh != nullptr && mesh->GetMaterialCount() == expected;
        manager->Destroy();
        return ok;
    });
    if (!measured) return;
    state.counters["materials"] = expected;
    Report(state, count);
}

void ObjUsemtlSwitched(benchmark::State& state) { ReadObj(state, true); }
void ObjUsemtlOnce(benchmark::State& state) { ReadObj(state, false); }

// tinyobjloader loads the file with its library (found beside the file) in
// a process of its own, cold or warm, as the reader does.
void TinyObjLoad(benchmark::State& state, bool switched) {
    const int count = static_cast<int>(state.range(0));
    const std::string& path = ObjFile(count, switched);
    const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    const bool measured = duzbench::MeasureRuns(state, duzbench::IsCold(state, 1), [&](duzbench::RunClock& clock) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        clock.Start();
        const bool ok =
            tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), folder.c_str(), false);
        clock.Stop();
        return ok && materials.size() == static_cast<size_t>(count) && shapes.size() == 1 &&
               shapes[0].mesh.material_ids.size() == static_cast<size_t>(count) &&
               shapes[0].mesh.material_ids.back() == (switched ? count - 1 : 0);
    });
    if (!measured) return;
    state.counters["materials"] = switched ? count : 1;
    Report(state, count);
}

void TinyObjSwitched(benchmark::State& state) { TinyObjLoad(state, true); }
void TinyObjOnce(benchmark::State& state) { TinyObjLoad(state, false); }

void MaterialsMade(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool measured = duzbench::MeasureRuns(state, duzbench::IsCold(state, 1), [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        clock.Start();
        for (int i = 0; i < count; ++i) {
            KDuzSurfacePhong* material = KDuzSurfacePhong::Create(manager, ("m" + std::to_string(i)).c_str());
            material->SetBuiltInDouble3(eMaterialDiffuseColor, duzVectorTemplate3<double>(0.5, 0.25, 1.0));
        }
        clock.Stop();
        manager->Destroy();
        return true;
    });
    if (measured) Report(state, count);
}

// Each size cold (0) and warm (1).
void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {12500, 25000, 50000, 100000})
        for (int mode : {0, 1}) b->Args({n, mode});
    b->ArgNames({"n", "warm"})->Unit(benchmark::kMillisecond)->UseManualTime();
}

}  // namespace

BENCHMARK(ObjUsemtlOnce)->Apply(Sizes);
BENCHMARK(ObjUsemtlSwitched)->Apply(Sizes);
BENCHMARK(MaterialsMade)->Apply(Sizes);
BENCHMARK(TinyObjOnce)->Apply(Sizes);
BENCHMARK(TinyObjSwitched)->Apply(Sizes);
