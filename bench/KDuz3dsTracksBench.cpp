// 3DS keyframer tracks whose keys lie far apart: 200 object nodes, each with
// position, rotation and scaling tracks of 100 keys `spacing` frames apart
// (30, 300 or 3,000), the rotation keys turning a little (0.1 rad a key)
// or far (2 rad). What a read and a write cost should follow the keys, not
// the frames or the angles between them. Each is timed beside lib3ds
// loading the same file (its load reads the tracks and sets up their
// splines), in the same run:
// - op 0: lib3ds loads the file (the baseline);
// - op 1: the 3DS reader reads it, the nodes' takes left waiting;
// - op 2: the same, then every node's take made (its curves filled);
// - op 3: the scene read (untimed) written again as 3DS;
// - op 4: lib3ds loads the file and plays it: every node at 3,000 whole
//   frames spread over the keys (100 seconds at 30 frames a second), what
//   op 2's curves stand in for.
// Counters: cpu_ms (the process's CPU over the step), file_MB (the file
// read, or the one written), rot_keys (rotation keys a node of the written
// file holds, by lib3ds's count).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <lib3ds/file.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/3ds/KDuzWriter3ds.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

constexpr int64_t kNodes = 200;
constexpr uint32_t kKeys = 100;
constexpr int64_t kPlayedFrames = 3000;

std::string Scratch(const std::string& name) {
    // The folder and what the runs left in it go when the program ends.
    static const struct Folder {
        std::string path;   // empty when none could be made
        ~Folder() {
            if (!path.empty()) std::filesystem::remove_all(path);
        }
    } dir{[] {
        char pattern[] = "/tmp/t3dsbenchXXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "");
    }()};
    return (dir.path.empty() ? std::string("/tmp") : dir.path) + "/" + name;
}

// The file of nodes keyed `spacing` frames apart, turning `angle` radians a
// key about axes that lean a little more each key; made once per program.
const std::string& TracksFile(int64_t spacing, double angle) {
    static std::string paths[2][3];
    std::string& path = paths[angle > 1.0 ? 1 : 0][spacing == 30 ? 0 : spacing == 300 ? 1 : 2];
    if (!path.empty()) return path;
    const std::string made = Scratch("tracks" + std::to_string(spacing) + "-" + std::to_string(angle) + ".3ds");
    FtkReset();
    FtkDatabase* db = nullptr;
    FtkDatabaseInit(&db);
    FtkDatabaseCreate(db, kFtkMeshDatabase);
    FtkObjectMotion* motion = nullptr;
    FtkObjectMotionInit(&motion, kKeys, kKeys, kKeys, 0, 0);
    for (int64_t i = 0; i < kNodes; ++i) {
        std::snprintf(motion->name, sizeof motion->name, "o%06d", static_cast<int>(i));
        for (uint32_t k = 0; k < kKeys; ++k) {
            const auto frame = static_cast<int32_t>(spacing * k);
            motion->pos.keys[k].time = frame;
            motion->rot.keys[k].time = frame;
            motion->scale.keys[k].time = frame;
            const float f = static_cast<float>(k);
            motion->pos.values[k] = FtkVector{f + static_cast<float>(i), static_cast<float>(k % 7), 0.5f * f};
            const float lean = 0.01f * static_cast<float>((k + static_cast<uint32_t>(i)) % 50);
            motion->rot.values[k] = FtkRotKey{k == 0 ? 0.0f : static_cast<float>(angle), lean, 0.3f, 1.0f};
            motion->scale.values[k] = FtkVector{1.0f + 0.01f * static_cast<float>(k % 10), 1.0f, 1.0f};
        }
        FtkObjectMotionPut(db, motion);
    }
    FtkFile* out = FtkFileOpen(made.c_str(), "wb");
    FtkDatabaseSave(out, db);
    FtkFileClose(out);
    FtkObjectMotionRelease(&motion);
    FtkDatabaseRelease(&db);
    const bool whole = !FtkErrorPending();
    FtkReset();
    if (whole) path = made;
    return path;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

KDuzScene* Read(KDuzSdkManager* manager, const std::string& path) {
    KDuzScene* scene = KDuzScene::Create(manager, "");
    KDuzReader3DS reader(manager);
    bool read = false;
    if (reader.FileOpen(path.c_str())) {
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        read = reader.Read(scene, options);
        options->Destroy();
    }
    return read ? scene : nullptr;
}

void FillTakes(KDuzNode* node) {
    benchmark::DoNotOptimize(node->GetFilledCurrentTakeNode());
    for (int i = 0; i < node->GetChildCount(); ++i) FillTakes(node->GetChild(i));
}

bool Write(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path) {
    KDuzWriter3DS writer(manager);
    KDuzStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.FileCreate(path.c_str()) && writer.Write(scene, options);
    options->Destroy();
    return written;
}

double RotationKeysANode(const std::string& path) {
    Lib3dsFile* file = lib3ds_file_load(path.c_str());
    if (file == nullptr) return 0.0;
    double keys = 0.0, nodes = 0.0;
    for (Lib3dsNode* node = file->nodes; node != nullptr; node = node->next) {
        if (node->type != LIB3DS_OBJECT_NODE) continue;
        nodes += 1.0;
        for (Lib3dsQuatKey* k = node->data.object.rot_track.keyL; k != nullptr; k = k->next) keys += 1.0;
    }
    lib3ds_file_free(file);
    return nodes > 0.0 ? keys / nodes : 0.0;
}

void Tracks3dsFarKeys(benchmark::State& state) {
    const int op = static_cast<int>(state.range(0));
    const int64_t spacing = state.range(1);
    const double angle = state.range(2) != 0 ? 2.0 : 0.1;
    const std::string& path = TracksFile(spacing, angle);
    if (path.empty()) {
        state.SkipWithError("file not made");
        return;
    }
    const std::string written = Scratch("written.3ds");
    double cpu = 0.0;
    for (auto _ : state) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = op == 3 ? Read(manager, path) : nullptr;
        const double cpuStart = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        bool done = true;
        switch (op) {
            case 0: {
                Lib3dsFile* file = lib3ds_file_load(path.c_str());
                done = file != nullptr;
                if (file != nullptr) lib3ds_file_free(file);
                break;
            }
            case 1:
            case 2:
                scene = Read(manager, path);
                done = scene != nullptr;
                if (scene != nullptr && op == 2) FillTakes(scene->GetRootNode());
                break;
            case 3: done = scene != nullptr && Write(manager, scene, written); break;
            default: {
                Lib3dsFile* file = lib3ds_file_load(path.c_str());
                done = file != nullptr;
                if (file == nullptr) break;
                const int64_t last = spacing * (kKeys - 1);
                for (int64_t f = 0; f < kPlayedFrames; ++f)
                    lib3ds_file_eval(file, static_cast<Lib3dsFloat>(f * last / kPlayedFrames));
                lib3ds_file_free(file);
                break;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu += ProcessCpuSeconds() - cpuStart;
        manager->Destroy();
        if (!done) {
            state.SkipWithError("not read or written");
            return;
        }
    }
    state.counters["cpu_ms"] = cpu / double(std::max<int64_t>(state.iterations(), 1)) * 1e3;
    const std::string& measured = op == 3 ? written : path;
    state.counters["file_MB"] = double(std::filesystem::file_size(measured)) / 1e6;
    if (op == 3) state.counters["rot_keys"] = RotationKeysANode(written);
}

}  // namespace

BENCHMARK(Tracks3dsFarKeys)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {30, 300, 3000}, {0, 1}})
    ->ArgNames({"op", "spacing", "far"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
