// A read of a version 6 file again and again, the file made once before the
// timing, beside the field file's own parse of the same file (every field
// visited), both warm (each runs once before the timing): the read alone,
// so that a profiler sees it without the scene's making and writing around
// it. A benchmark's arguments are the format (0 binary, 1 ASCII) and the
// count of items, each a node the caller makes under the root. Counters: cpu_us an item, allocs an item (the read's heap
// allocations). Include it in the one source file of a benchmark program:
// it counts the program's allocations (KAllocationCount.h).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include "bench/BenchExportModels.h"
#include "bench/KAllocationCount.h"
#include "bench/KDuzParseBaseline.h"

#include <benchmark/benchmark.h>

namespace duzbench {

// Makes item `index` of a file.
using MakeItem = duzsdk::KDuzNode* (*)(duzsdk::KDuzSdkManager* manager, int index);

// The files made so far, by format and count; removed at exit.
struct MadeFiles {
    std::map<std::pair<int, int>, std::string> paths;
    ~MadeFiles() {
        for (const auto& [key, path] : paths) std::filesystem::remove(path);
    }
};

// The file of `count` items made by make, in the format, made the first
// time it is asked for; empty when it could not be made. `tag` names the
// program's files.
inline const std::string& WarmReadFile(const char* tag, MakeItem make, int format, int count) {
    static MadeFiles files;
    auto [it, made] = files.paths.try_emplace({format, count});
    if (!made) return it->second;
    it->second = (std::filesystem::temp_directory_path() /
                  (std::string(tag) + "_" + std::to_string(::getpid()) + "_" + std::to_string(format) + "_" +
                   std::to_string(count) + ".duz"))
                     .string();
    if (!ExportModels(it->second, format, count, make)) it->second.clear();
    return it->second;
}

// The file of the benchmark's format and count; empty, with the benchmark
// skipped, when it could not be made.
inline const std::string& WarmReadFileOf(benchmark::State& state, const char* tag, MakeItem make) {
    const std::string& path =
        WarmReadFile(tag, make, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (path.empty()) state.SkipWithError("export failed");
    return path;
}

// Microseconds of CPU time an item.
inline benchmark::Counter PerItem(int count) {
    return benchmark::Counter(static_cast<double>(count) * 1e-6,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Imports the file into a fresh manager's scene; the allocations of the
// import, -1 when it failed or read back another count. The manager goes
// with the scene, outside the timing when there is one.
inline int64_t ImportOnce(benchmark::State* timing, const std::string& path, int count) {
    duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
    duzsdk::KDuzScene* scene = duzsdk::KDuzScene::Create(manager, "");
    const int64_t before = AllocationCount();
    duzsdk::KDuzImporter* importer = duzsdk::KDuzImporter::Create(manager, "");
    const bool imported = importer->Initialize(path.c_str()) && importer->Import(scene);
    importer->Destroy();
    const int64_t allocations = AllocationCount() - before;
    if (timing != nullptr) timing->PauseTiming();
    const bool whole = imported && scene->GetRootNode()->GetChildCount() == count;
    manager->Destroy();
    if (timing != nullptr) timing->ResumeTiming();
    return whole ? allocations : -1;
}

// The import of the file into a fresh scene, each time, after one import
// before the timing: the read runs warm, as its baseline below does.
inline void WarmRead(benchmark::State& state, const char* tag, MakeItem make) {
    const int count = static_cast<int>(state.range(1));
    const std::string& path = WarmReadFileOf(state, tag, make);
    if (path.empty()) return;
    if (ImportOnce(nullptr, path, count) < 0) state.SkipWithError("import failed");
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t made = ImportOnce(&state, path, count);
        if (made < 0) state.SkipWithError("import failed or read back a different count");
        allocations += made;
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations) / count, benchmark::Counter::kAvgIterations);
    state.counters["cpu_us"] = PerItem(count);
}

// The field file's parse of the same file, each time, after one parse
// before the timing.
inline void WarmParse(benchmark::State& state, const char* tag, MakeItem make) {
    const int count = static_cast<int>(state.range(1));
    const std::string& path = WarmReadFileOf(state, tag, make);
    if (path.empty()) return;
    if (ParseAndWalk(path) == 0) state.SkipWithError("parse failed");
    for (auto _ : state)
        if (ParseAndWalk(path) == 0) state.SkipWithError("parse failed");
    state.counters["cpu_us"] = PerItem(count);
}

// Both formats at 10^3 and 10^4 items.
inline void WarmReadSizes(benchmark::internal::Benchmark* b) {
    for (int format : {0, 1})
        for (int count : {1000, 10000}) b->Args({format, count});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace duzbench
