// Reading a version 6 file of models (binary and ASCII; each a node with an
// eight-point cube mesh and a Phong material), the file made once before
// the timing, beside the field file's own parse of the same file (every
// field visited): the read alone, repeated, so that a profiler sees it
// without the scene's making and writing around it.
//   ModelsRead/format/N          the import of N models; format 0 binary,
//                                1 ASCII
//   ModelsParse/format/N         the field file's parse of the same file
// Counters: cpu_us a model, allocs a model (the read's heap allocations).
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include "bench/BenchCubeModel.h"
#include "bench/KAllocationCount.h"
#include "bench/KDuzParseBaseline.h"

#include <benchmark/benchmark.h>

namespace duzsdk {
namespace {

// The files made so far, by format and count; removed at exit.
struct MadeFiles {
    std::map<std::pair<int, int>, std::string> paths;
    ~MadeFiles() {
        for (const auto& [key, path] : paths) std::filesystem::remove(path);
    }
};

const std::string& ModelsFile(int format, int count) {
    static MadeFiles files;
    auto [it, made] = files.paths.try_emplace({format, count});
    if (!made) return it->second;
    it->second = (std::filesystem::temp_directory_path() /
                  ("modelsread_" + std::to_string(::getpid()) + "_" + std::to_string(format) + "_" +
                   std::to_string(count) + ".duz"))
                     .string();
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    for (int i = 0; i < count; ++i) scene->GetRootNode()->AddChild(duzbench::MakeCubeModel(manager, i));
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    auto* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
    options->Reset();
    exporter->Initialize(it->second.c_str());
    exporter->SetFileFormat(format);
    if (!exporter->Export(scene, options)) it->second.clear();
    manager->Destroy();
    return it->second;
}

// The file of the benchmark's format and count; empty, with the benchmark
// skipped, when it could not be made.
const std::string& FileOf(benchmark::State& state) {
    const std::string& path = ModelsFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (path.empty()) state.SkipWithError("export failed");
    return path;
}

// Microseconds of CPU time a model.
benchmark::Counter PerModel(int count) {
    return benchmark::Counter(static_cast<double>(count) * 1e-6,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ModelsRead(benchmark::State& state) {
    const int count = static_cast<int>(state.range(1));
    const std::string& path = FileOf(state);
    if (path.empty()) return;
    int64_t allocations = 0;
    for (auto _ : state) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        const int64_t before = duzbench::AllocationCount();
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        if (!importer->Initialize(path.c_str()) || !importer->Import(scene)) state.SkipWithError("import failed");
        importer->Destroy();
        allocations += duzbench::AllocationCount() - before;
        state.PauseTiming();
        if (scene->GetRootNode()->GetChildCount() != count) state.SkipWithError("read back a different count");
        manager->Destroy();
        state.ResumeTiming();
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations) / count,
                                                  benchmark::Counter::kAvgIterations);
    state.counters["cpu_us"] = PerModel(count);
}

void ModelsParse(benchmark::State& state) {
    const int count = static_cast<int>(state.range(1));
    const std::string& path = FileOf(state);
    if (path.empty()) return;
    for (auto _ : state)
        if (duzbench::ParseAndWalk(path) == 0) state.SkipWithError("parse failed");
    state.counters["cpu_us"] = PerModel(count);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int format : {0, 1})
        for (int count : {1000, 10000}) b->Args({format, count});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(ModelsParse)->Apply(Sizes);
BENCHMARK(ModelsRead)->Apply(Sizes);

}  // namespace
}  // namespace duzsdk
