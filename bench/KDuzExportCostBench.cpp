// Exports and reads whose cost should stay in proportion to the scene, each
// beside a baseline in the same run:
//   MaterialsExport/format/n   an OBJ file of n triangles, a material of its
//       own switched in before every face, read (not timed) and exported as
//       binary DUZ 6 (format 0) or as OBJ (format 1, the baseline: a writer
//       that walks the same materials once).
//   AnimatedNodes/step/nodes   a 3DS file of that many nodes, each with a
//       two-key position track: step 0 reads it (the baseline), steps 1 to
//       4 read it and export it as binary DUZ 6, Collada, OBJ and 3DS. The
//       time is the export's (the read's for step 0); the peak covers the
//       read and the export, so it compares with the read's alone.
//   ModelsRead/version/models  a file of that many bare models (nodes
//       without attributes) written as binary version 5, read; version 6,
//       the same scene written as binary version 6, is the baseline;
//       version 4, version 5 text of model records that hold only a
//       version (about 40 bytes a model).
// Every run is a process of its own, on fresh memory (bench/BenchColdRun.h):
// the time is the run's wall time, cpu_ms its CPU time, peak_MiB the heap's
// peak (C heap and object pool) from the start of the read, held_MiB what the
// scene holds at the end (after the export, where there is one). Rerun with
//   KDuzExportCostBench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/BenchColdRun.h"
#include "bench/BenchTempFiles.h"
#include "bench/BenchHeapPeak.h"
#include "bench/BenchKeyframerFile.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

std::string BenchPath(const std::string& name) { return duzbench::TempPath("duz-exportcost", name); }

using Files = duzbench::TempFiles;
Files gFiles;

// The path of a file of that name, made by make(path) the first time.
template <class Make>
const std::string& FileOnce(const std::string& name, Make make) {
    auto [at, made] = gFiles.paths.try_emplace(name, BenchPath(name));
    if (made) make(at->second);
    return at->second;
}

// Registry writer indices: binary DUZ 6, binary DUZ 5.
constexpr int kDuz6Binary = 0;
constexpr int kDuz5Binary = 3;

// Reads a 3DS or OBJ file through its reader.
template <class Reader>
bool Read(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path) {
    Reader reader(manager);
    KDuzStreamOptions* options = nullptr;
    const bool ok = reader.FileOpen(path.c_str()) && (options = reader.GetReadOptions(false)) != nullptr &&
                    reader.Read(scene, options);
    if (options != nullptr) options->Destroy();
    return ok;
}

// Reads a DUZ file through the importer.
bool Import(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path) {
    KDuzImporter* importer = KDuzImporter::Create(manager, "");
    const bool ok = importer->Initialize(path.c_str()) && importer->Import(scene);
    if (!ok) std::fprintf(stderr, "import of %s: %s\n", path.c_str(), importer->GetLastErrorString());
    importer->Destroy();
    return ok;
}

// Exports through the format of that registry index, or of the extension of
// the path when the index is negative.
bool Export(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path, int format) {
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    bool ok = exporter->Initialize(path.c_str());
    if (format >= 0) exporter->SetFileFormat(format);
    ok = ok && exporter->Export(scene);
    if (!ok) std::fprintf(stderr, "export to %s: %s\n", path.c_str(), exporter->GetLastErrorString());
    exporter->Destroy();
    return ok;
}

// ---- materials switched per face ---------------------------------------------

const std::string& MaterialsObj(int count) {
    const std::string& library = FileOnce("lib" + std::to_string(count) + ".mtl", [&](const std::string& path) {
        FILE* out = std::fopen(path.c_str(), "w");
        for (int i = 0; i < count; ++i) std::fprintf(out, "newmtl m%d\nKd 0.5 0.25 1\n", i);
        std::fclose(out);
    });
    return FileOnce("switched" + std::to_string(count) + ".obj", [&](const std::string& path) {
        FILE* out = std::fopen(path.c_str(), "w");
        std::fprintf(out, "mtllib %s\n", std::filesystem::path(library).filename().c_str());
        for (int i = 0; i < count; ++i) std::fprintf(out, "v %d 0 0\nv %d 1 0\nv %d 0 0\n", i, i, i + 1);
        for (int i = 0; i < count; ++i) std::fprintf(out, "usemtl m%d\nf %d %d %d\n", i, 3 * i + 1, 3 * i + 2, 3 * i + 3);
        std::fclose(out);
    });
}

void MaterialsExport(benchmark::State& state) {
    const bool duz = state.range(0) == 0;
    const int count = static_cast<int>(state.range(1));
    const std::string& source = MaterialsObj(count);
    const std::string target = BenchPath("materials-out" + std::string(duz ? ".duz" : ".obj"));
    const bool measured = duzbench::MeasureRuns(state, true, [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        bool ok = Read<KDuzReaderObj>(manager, scene, source);
        duzbench::MarkHeapBase();
        clock.Start();
        ok = ok && Export(manager, scene, target, duz ? kDuz6Binary : -1);
        clock.Stop();
        clock.figures.peakBytes = duzbench::HeapPeakSinceBase();
        manager->Destroy();
        return ok;
    });
    std::filesystem::remove(target);
    std::filesystem::remove(std::filesystem::path(target).replace_extension(".mtl"));
    if (measured) state.counters["materials"] = count;
}

// ---- animated nodes ----------------------------------------------------------

// Object nodes without objects, put by the 3DS toolkit, each with a position
// track of two keys ten frames apart.
const std::string& MovingNodes3ds(int count) {
    return FileOnce("moving" + std::to_string(count) + ".3ds", [&](const std::string& path) {
        duzbench::WriteKeyframerFile(path, count, 2, [](FtkObjectMotion& motion, int64_t i) {
            for (uint32_t k = 0; k < 2; ++k) {
                motion.pos.keys[k].time = 10 * k;
                motion.pos.values[k] = FtkVector{float(k), 2.0f * float(k), 0.0f};
            }
            std::snprintf(motion.name, sizeof motion.name, "o%06d", static_cast<int>(i));
        });
    });
}

void AnimatedNodes(benchmark::State& state) {
    static const char* const kTargets[] = {nullptr, "anim-out.duz", "anim-out.dae", "anim-out.obj",
                                            "anim-out.3ds"};
    const int step = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const std::string& source = MovingNodes3ds(count);
    const std::string target = kTargets[step] != nullptr ? BenchPath(kTargets[step]) : std::string();
    const bool measured = duzbench::MeasureRuns(state, true, [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        duzbench::MarkHeapBase();
        if (step == 0) clock.Start();
        bool ok = Read<KDuzReader3DS>(manager, scene, source);
        if (step == 0) {
            clock.Stop();
        } else {
            clock.Start();
            ok = ok && Export(manager, scene, target, step == 1 ? kDuz6Binary : -1);
            clock.Stop();
        }
        clock.figures.peakBytes = duzbench::HeapPeakSinceBase();
        clock.figures.heldBytes = duzbench::HeldSinceBase();
        manager->Destroy();
        return ok;
    });
    if (!target.empty()) {
        std::filesystem::remove(target);
        std::filesystem::remove(std::filesystem::path(target).replace_extension(".mtl"));
    }
    if (measured) state.counters["nodes"] = count;
}

// ---- bare models read --------------------------------------------------------

const std::string& BareModels(int count, int version) {
    const std::string name = "models" + std::to_string(count) + "-v" + std::to_string(version) + ".duz";
    return FileOnce(name, [&](const std::string& path) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        for (int i = 0; i < count; ++i)
            scene->GetRootNode()->AddChild(KDuzNode::Create(manager, ("m" + std::to_string(i)).c_str()));
        Export(manager, scene, path, version == 5 ? kDuz5Binary : kDuz6Binary);
        manager->Destroy();
    });
}

// Version 5 text of that many model records that hold nothing but a
// version: the smallest file that makes a model each.
const std::string& BareRecords(int count) {
    return FileOnce("records" + std::to_string(count) + ".duz", [&](const std::string& path) {
        FILE* out = std::fopen(path.c_str(), "w");
        std::fprintf(out, "; DUZ 5.0.0 project file\n");
        for (int i = 0; i < count; ++i) std::fprintf(out, "Model: \"Model::m%d\" {\n    Version: 232\n}\n", i);
        std::fclose(out);
    });
}

// Version 4 stands for the version 5 text of bare records.
void ModelsRead(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const std::string& source = version == 4 ? BareRecords(count) : BareModels(count, version);
    const bool measured = duzbench::MeasureRuns(state, true, [&](duzbench::RunClock& clock) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        duzbench::MarkHeapBase();
        clock.Start();
        bool ok = Import(manager, scene, source);
        clock.Stop();
        clock.figures.peakBytes = duzbench::HeapPeakSinceBase();
        clock.figures.heldBytes = duzbench::HeldSinceBase();
        ok = ok && scene->GetRootNode()->GetChildCount() == count;
        manager->Destroy();
        return ok;
    });
    if (measured) {
        state.counters["models"] = count;
        state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(source)) / 1e3;
    }
}

}  // namespace

BENCHMARK(MaterialsExport)
    ->ArgsProduct({{0, 1}, {10000, 20000, 40000}})
    ->ArgNames({"format", "n"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(AnimatedNodes)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {40000}})
    ->ArgNames({"step", "nodes"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(ModelsRead)
    ->ArgsProduct({{6, 5, 4}, {10000}})
    ->ArgNames({"version", "models"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
