// A Collada file read into a scene of a fresh manager, as the Collada
// benchmarks time it.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchColdOrWarm.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

namespace duzbench {

// Opens, reads with the reader's default options, and closes; whether the
// read succeeded.
inline bool ReadColladaInto(duzsdk::KDuzSdkManager* manager, duzsdk::KDuzScene* scene, const std::string& path) {
    duzsdk::KDuzReaderCollada reader(manager);
    bool ok = reader.FileOpen(path.c_str());
    duzsdk::KDuzStreamOptions* options = reader.GetReadOptions(false);
    ok = ok && reader.Read(scene, options);
    if (options != nullptr) options->Destroy();
    reader.FileClose();
    return ok;
}

// Every iteration reads the file cold into a fresh manager, whose teardown
// is outside the timing; a failed read ends the benchmark with an error.
inline void ReadColladaColdIterations(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        StartCold(state);
        duzsdk::KDuzSdkManager* manager = duzsdk::KDuzSdkManager::Create();
        const bool ok = ReadColladaInto(manager, duzsdk::KDuzScene::Create(manager, ""), path);
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
}

}  // namespace duzbench
