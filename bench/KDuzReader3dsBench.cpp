// The 3DS reader on files whose keyframer holds many nodes: dummy nodes
// (null nodes written by the 3DS writer), flat under the root and in pairs
// of parent and child. Time per node should not grow with the node count.
// Keyframer3dsNodeCost weighs a node whose position moves (two keys) beside
// the same nodes standing still, read in the same run: what the scene holds
// per node after the read (held_B, static_held_B) and the read's peak per
// node (peak_B, static_peak_B), in bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchHeapPeak.h"
#include "bench/BenchKeyframerFile.h"
#include "bench/BenchReadHeld.h"

#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/3ds/KDuzWriter3ds.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

std::string Scratch(int64_t nodes) {
    // The folder and what the runs left in it go when the program ends.
    static const struct Folder {
        std::string path;   // empty when none could be made
        ~Folder() {
            if (!path.empty()) std::filesystem::remove_all(path);
        }
    } dir{[] {
        char pattern[] = "/tmp/r3dsbenchXXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "");
    }()};
    return (dir.path.empty() ? std::string("/tmp") : dir.path) + "/keyframer" + std::to_string(nodes) + ".3ds";
}

// Writes a scene of `count` null nodes, every other one the child of the one before.
void WriteKeyframerFile(int64_t count, const std::string& path) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    KDuzNode* previous = nullptr;
    for (int64_t i = 0; i < count; ++i) {
        KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(i)).c_str());
        node->SetNodeAttribute(KDuzNull::Create(manager, ""));
        ((i % 2 == 1 && previous != nullptr) ? previous : scene->GetRootNode())->AddChild(node);
        previous = node;
    }
    KDuzWriter3DS writer(manager);
    KDuzStreamOptions* options = writer.GetWriteOptions();
    if (writer.FileCreate(path.c_str())) writer.Write(scene, options);
    options->Destroy();
    manager->Destroy();
}

// Keyframer object nodes without objects, put by the toolkit: every other
// one names the one before as its parent.
void WriteBareNodesFile(int64_t count, const std::string& path) {
    duzbench::WriteKeyframerFile(path, count, 1, [](FtkObjectMotion& motion, int64_t i) {
        std::snprintf(motion.name, sizeof motion.name, "o%06d", static_cast<int>(i));
        if (i % 2 == 1)
            std::snprintf(motion.parent, sizeof motion.parent, "o%06d", static_cast<int>(i - 1));
        else
            motion.parent[0] = '\0';
    });
}

// Omni light and camera keyframer nodes (with their targets) without
// lights or cameras in the mesh section, put by the toolkit.
void WriteLightAndCameraNodesFile(int64_t count, const std::string& path) {
    FtkReset();
    FtkDatabase* db = nullptr;
    FtkDatabaseInit(&db);
    FtkDatabaseCreate(db, kFtkMeshDatabase);
    FtkOmniMotion* omni = nullptr;
    FtkOmniMotionInit(&omni, 1, 1);
    FtkCameraMotion* camera = nullptr;
    FtkCameraMotionInit(&camera, 1, 1, 1, 1);
    for (int64_t i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            std::snprintf(omni->name, sizeof omni->name, "l%06d", static_cast<int>(i));
            FtkOmniMotionPut(db, omni);
        } else {
            std::snprintf(camera->name, sizeof camera->name, "c%06d", static_cast<int>(i));
            FtkCameraMotionPut(db, camera);
        }
    }
    FtkFile* out = FtkFileOpen(path.c_str(), "wb");
    FtkDatabaseSave(out, db);
    FtkFileClose(out);
    FtkOmniMotionRelease(&omni);
    FtkCameraMotionRelease(&camera);
    FtkDatabaseRelease(&db);
    FtkReset();
}

// Object nodes without objects, put by the toolkit, each with a position
// track of `positionKeys` keys ten frames apart (two or more move the node).
void WritePositionNodesFile(int64_t count, uint32_t positionKeys, const std::string& path) {
    FtkReset();
    FtkDatabase* db = nullptr;
    FtkDatabaseInit(&db);
    FtkDatabaseCreate(db, kFtkMeshDatabase);
    FtkObjectMotion* motion = nullptr;
    FtkObjectMotionInit(&motion, positionKeys, 1, 1, 0, 0);
    for (uint32_t k = 0; k < positionKeys; ++k) {
        motion->pos.keys[k].time = 10 * k;
        motion->pos.values[k] = FtkVector{float(k), 2.0f * float(k), 0.0f};
    }
    for (int64_t i = 0; i < count; ++i) {
        std::snprintf(motion->name, sizeof motion->name, "o%06d", static_cast<int>(i));
        FtkObjectMotionPut(db, motion);
    }
    FtkFile* out = FtkFileOpen(path.c_str(), "wb");
    FtkDatabaseSave(out, db);
    FtkFileClose(out);
    FtkObjectMotionRelease(&motion);
    FtkDatabaseRelease(&db);
    FtkReset();
}

void ReadRepeatedly(benchmark::State& state, const std::string& path) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    for (auto _ : state) {
        KDuzScene* scene = KDuzScene::Create(manager, "");
        KDuzReader3DS reader(manager);
        if (!reader.FileOpen(path.c_str())) {
            state.SkipWithError("not opened");
            break;
        }
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        if (!reader.Read(scene, options)) state.SkipWithError("not read");
        options->Destroy();
        reader.FileClose();
        state.PauseTiming();
        scene->Destroy();
        state.ResumeTiming();
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Reader3dsKeyframerNodes(benchmark::State& state) {
    const std::string path = Scratch(state.range(0));
    WriteKeyframerFile(state.range(0), path);
    ReadRepeatedly(state, path);
}

void BM_Reader3dsBareKeyframerNodes(benchmark::State& state) {
    const std::string path = Scratch(state.range(0)) + ".bare.3ds";
    WriteBareNodesFile(state.range(0), path);
    ReadRepeatedly(state, path);
}

void BM_Reader3dsLightAndCameraNodes(benchmark::State& state) {
    const std::string path = Scratch(state.range(0)) + ".lights.3ds";
    WriteLightAndCameraNodesFile(state.range(0), path);
    ReadRepeatedly(state, path);
}

void Keyframer3dsNodeCost(benchmark::State& state) {
    const int64_t count = state.range(0);
    const std::string moving = Scratch(count) + ".moving.3ds";
    const std::string still = Scratch(count) + ".still.3ds";
    WritePositionNodesFile(count, 2, moving);
    WritePositionNodesFile(count, 1, still);
    duzbench::Held read, baseline;
    for (auto _ : state) {
        read = duzbench::ReadHeld<KDuzReader3DS>(moving);
        state.PauseTiming();
        baseline = duzbench::ReadHeld<KDuzReader3DS>(still);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(count);
    state.counters["held_B"] = static_cast<double>(read.held) / n;
    state.counters["peak_B"] = static_cast<double>(read.peak) / n;
    state.counters["static_held_B"] = static_cast<double>(baseline.held) / n;
    state.counters["static_peak_B"] = static_cast<double>(baseline.peak) / n;
    state.SetItemsProcessed(state.iterations() * count);
    std::remove(moving.c_str());
    std::remove(still.c_str());
}

}  // namespace

BENCHMARK(Keyframer3dsNodeCost)->Arg(8000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reader3dsLightAndCameraNodes)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reader3dsBareKeyframerNodes)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reader3dsKeyframerNodes)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
