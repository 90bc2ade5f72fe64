// A Collada file read into a scene of a fresh manager, as the Collada
// benchmarks time it.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <ostream>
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

// A temporary document's path, named by the benchmark and this process.
inline std::string ColladaDocumentPath(const char* stem, int count) {
    return (std::filesystem::temp_directory_path() /
            (std::string("duz-collada-") + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(count) + ".dae"))
        .string();
}

// The document's start up to its effects: `count` images ("t<m>.png") and
// materials ("m<m>", each naming effect "e<m>"), the effects library opened.
inline void WriteColladaImagesAndMaterials(std::ostream& out, int count) {
    out << "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>\n<library_images>";
    for (int m = 0; m < count; ++m) out << "<image id=\"i" << m << "\"><init_from>t" << m << ".png</init_from></image>";
    out << "</library_images>\n<library_materials>";
    for (int m = 0; m < count; ++m) out << "<material id=\"m" << m << "\"><instance_effect url=\"#e" << m << "\"/></material>";
    out << "</library_materials>\n<library_effects>";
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
