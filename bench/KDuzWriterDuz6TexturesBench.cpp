// The first export of a scene of many textures and materials as a version 6
// file, beside the version 5 writer on the same scene in the same run. The
// version 6 writer makes a video for every texture with a file and leaves it
// in the scene, so beside the write's time and peak this reports what the
// write leaves held. Each run is the first write of a process of its own, the
// scene made just before it (bench/BenchColdRun.h).
//
// Counters: cpu_ms, user_ms, faults, peak_MiB (malloc's own count and the
// object pool, above what was in use before the write) and held_MiB (what the
// write leaves in use once the file is closed).
//
// One-off profile of a single export, without the benchmark's child process:
//   perf record -g KDuzWriterDuz6TexturesBench --profile=6:10000
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/BenchColdRun.h"
#include "bench/BenchHeapPeak.h"

#include "sdk/duz/KDuzWriterDuz.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"

#include <benchmark/benchmark.h>

namespace duzsdk {
namespace {

// count textures, each with a file name (every tenth name repeats in another
// folder), and count Phong materials, all sources of the scene.
void BuildShading(KDuzSdkManager* manager, KDuzScene* scene, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string name = "t" + std::to_string(i);
        auto* texture = KDuzTexture::Create(manager, name.c_str());
        texture->SetFileName(
            ("/maps/" + std::to_string(i / 10) + "/wood" + std::to_string(i % 10) + ".bmp").c_str());
        scene->ConnectSrcObject(texture);
        scene->ConnectSrcObject(KDuzSurfacePhong::Create(manager, ("m" + name).c_str()));
    }
}

std::string TempPath() {
    return (std::filesystem::temp_directory_path() / ("duz6texbench_" + std::to_string(::getpid()) + ".duz"))
        .string();
}

bool WriteOnce(KDuzSdkManager* manager, KDuzScene* scene, bool version5, const std::string& path) {
    KDuzStreamOptionsDuzWriter* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
    options->Reset();
    auto write = [&](auto& writer) {
        writer.SetFileMode(1);
        if (!writer.FileCreate(path.c_str())) return false;
        const bool written = writer.Write(scene, options);
        return writer.FileClose() && written;
    };
    if (version5) {
        KDuzWriterDuz writer(manager, nullptr);
        return write(writer);
    }
    KDuzWriterDuz6 writer(manager, nullptr);
    return write(writer);
}

// range(0) textures (and as many materials), range(1) 5 or 6 (the writer).
void FirstExport(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool version5 = state.range(1) == 5;
    const std::string path = TempPath();
    duzbench::MeasureRuns(state, true, [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        BuildShading(manager, scene, count);
        duzbench::MarkHeapBase();
        clock.Start();
        const bool written = WriteOnce(manager, scene, version5, path);
        clock.Stop();
        clock.figures.peakBytes = duzbench::HeapPeakSinceBase();
        clock.figures.heldBytes = duzbench::HeldSinceBase();
        // The child ends without freeing the scene.
        return written;
    });
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}
BENCHMARK(FirstExport)
    ->ArgsProduct({{1000, 10000, 100000}, {5, 6}})
    ->ArgNames({"textures", "version"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// --profile=V:N: one export of N textures by writer V in this process, for a
// profiler; the scene is built first, as in the benchmark.
int Profile(const char* spec) {
    int version = 6;
    int count = 10000;
    if (std::sscanf(spec, "%d:%d", &version, &count) != 2 || count < 0) return 2;
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    BuildShading(manager, scene, count);
    const std::string path = TempPath();
    const bool written = WriteOnce(manager, scene, version == 5, path);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return written ? 0 : 1;
}

}  // namespace
}  // namespace duzsdk

int main(int argc, char** argv) {
    constexpr const char* kProfile = "--profile=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kProfile, std::strlen(kProfile)) == 0)
            return duzsdk::Profile(argv[i] + std::strlen(kProfile));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
