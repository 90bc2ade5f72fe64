// What a camera, a light or a skeleton joint costs when it is read from a
// file or made through the API, beside a null node read or made the same way
// in the same run (the floor: a node with the smallest attribute).
//   Read/source/kind/N   N nodes of that kind read from a file of the source
//   Made/kind/N          N nodes of that kind made through the API under a
//                        scene's root
// source: 1 Collada (a library entry and an instance a node, written here by
// hand, a camera's entry 50-odd bytes), 2 3DS (cameras with their targets
// and lights, written by the SDK's 3DS writer), 3 ASCII DUZ 6 (written by the
// SDK's writer), 4 binary DUZ 5 (written by the SDK's version 5 writer), 5
// ASCII DUZ 5 of minimal records (a "Model" with its "Type" alone, written
// here by hand, 60-odd bytes a record). kind: 0 null (the baseline), 1
// camera, 2 light, 3 joint (not in 3DS files).
// Counters, per node: held_KiB (what the scene holds after the step), peak_KiB
// (the step's peak), us (the step's time); file_B (the file's bytes per node);
// peak_MiB the step's whole peak.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchHeapPeak.h"
#include "bench/BenchReadHeld.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/3ds/KDuzWriter3ds.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSkeleton.h"

using namespace duzsdk;

namespace {

enum Source { kCollada = 1, kThreeDs = 2, kDuzAscii = 3, kDuz5 = 4, kDuz5Minimal = 5 };
enum Kind { kNull = 0, kCamera = 1, kLight = 2, kJoint = 3 };
constexpr const char* kKindNames[] = {"null", "camera", "light", "joint"};

std::string BenchPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("duz-cameracost-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

KDuzNode* MakeNode(KDuzSdkManager* manager, int kind, int index) {
    KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(index)).c_str());
    switch (kind) {
        case kCamera: {
            KDuzCamera* camera = KDuzCamera::Create(manager, "");
            node->SetNodeAttribute(camera);
            camera->SetFieldOfView(40.0 + index % 7);
            camera->SetNearPlane(1.0);
            break;
        }
        case kLight: {
            KDuzLight* light = KDuzLight::Create(manager, "");
            node->SetNodeAttribute(light);
            light->SetColor(KDuzRGBAColor(1.0, 0.5, 0.25, 1.0));
            break;
        }
        case kJoint: {
            KDuzSkeleton* joint = KDuzSkeleton::Create(manager, "");
            joint->SetSkeletonType(KDuzSkeleton::eLimbNode);
            node->SetNodeAttribute(joint);
            break;
        }
        default: node->SetNodeAttribute(KDuzNull::Create(manager, "")); break;
    }
    node->SetLclTranslation(duzVectorTemplate3<double>(index % 100, index / 100, 0.0));
    return node;
}

// A document of count nodes, each instancing an entry of its own.
std::string ColladaFile(int kind, int count) {
    const std::string path = BenchPath(std::string(kKindNames[kind]) + std::to_string(count) + ".dae");
    if (std::filesystem::exists(path)) return path;
    FILE* out = std::fopen(path.c_str(), "w");
    std::fprintf(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
                      "<asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n");
    if (kind == kCamera) {
        std::fprintf(out, "<library_cameras>\n");
        for (int i = 0; i < count; ++i)
            std::fprintf(out, "<camera id=\"c%d\"><optics><technique_common><perspective><yfov>%d</yfov>"
                              "</perspective></technique_common></optics></camera>\n", i, 30 + i % 20);
        std::fprintf(out, "</library_cameras>\n");
    } else if (kind == kLight) {
        std::fprintf(out, "<library_lights>\n");
        for (int i = 0; i < count; ++i)
            std::fprintf(out, "<light id=\"l%d\"><technique_common><point><color>1 0.5 0.25</color></point>"
                              "</technique_common></light>\n", i);
        std::fprintf(out, "</library_lights>\n");
    }
    std::fprintf(out, "<library_visual_scenes><visual_scene id=\"s\">\n");
    for (int i = 0; i < count; ++i) {
        const double x = i % 100, y = i / 100;
        if (kind == kCamera)
            std::fprintf(out, "<node id=\"n%d\"><translate>%g %g 0</translate><instance_camera url=\"#c%d\"/></node>\n",
                         i, x, y, i);
        else if (kind == kLight)
            std::fprintf(out, "<node id=\"n%d\"><translate>%g %g 0</translate><instance_light url=\"#l%d\"/></node>\n",
                         i, x, y, i);
        else if (kind == kJoint)
            std::fprintf(out, "<node id=\"n%d\" sid=\"j%d\" type=\"JOINT\"><translate>%g %g 0</translate></node>\n",
                         i, i, x, y);
        else
            std::fprintf(out, "<node id=\"n%d\"><translate>%g %g 0</translate></node>\n", i, x, y);
    }
    std::fprintf(out, "</visual_scene></library_visual_scenes>\n"
                      "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n");
    std::fclose(out);
    return path;
}

std::string ThreeDsFile(int kind, int count) {
    return duzbench::WriteModelsOnce<KDuzWriter3DS>(
        BenchPath(std::string(kKindNames[kind]) + std::to_string(count) + ".3ds"), count,
        [kind](KDuzSdkManager* manager, int i) { return MakeNode(manager, kind, i); });
}

// A DUZ file of the registry's format: 1 ASCII version 6, 3 binary version 5.
std::string DuzFile(int kind, int count, int format) {
    return duzbench::ExportModelsOnce(
        BenchPath(std::string(kKindNames[kind]) + std::to_string(count) + "-" + std::to_string(format) + ".duz"),
        format, count, [kind](KDuzSdkManager* manager, int i) { return MakeNode(manager, kind, i); });
}

std::string Duz5MinimalFile(int kind, int count) {
    const std::string path = BenchPath(std::string(kKindNames[kind]) + std::to_string(count) + "-5min.duz");
    if (std::filesystem::exists(path)) return path;
    static const char* const kTypes[] = {"Null", "Camera", "Light", "LimbNode"};
    FILE* out = std::fopen(path.c_str(), "w");
    std::fprintf(out, "; DUZ 5.0.0 project file\n");
    for (int i = 0; i < count; ++i)
        std::fprintf(out, "Model: \"Model::n%d\" {\n    Type: \"%s\"\n}\n", i, kTypes[kind]);
    std::fclose(out);
    return path;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void Report(benchmark::State& state, const duzbench::Held& held, int count, double seconds, int64_t fileBytes) {
    const double n = count;
    state.counters["held_KiB"] = static_cast<double>(held.held) / n / 1024.0;
    state.counters["peak_KiB"] = static_cast<double>(held.peak) / n / 1024.0;
    state.counters["us"] = seconds / n * 1e6;
    state.counters["peak_MiB"] = static_cast<double>(held.peak) / (1024.0 * 1024.0);
    if (fileBytes > 0) state.counters["file_B"] = static_cast<double>(fileBytes) / n;
}

void Read(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const int count = static_cast<int>(state.range(2));
    const std::string path = source == kCollada       ? ColladaFile(kind, count)
                             : source == kThreeDs     ? ThreeDsFile(kind, count)
                             : source == kDuz5        ? DuzFile(kind, count, 3)
                             : source == kDuz5Minimal ? Duz5MinimalFile(kind, count)
                                                      : DuzFile(kind, count, 1);
    duzbench::Held held;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = Now();
        // Every node read (a 3DS camera's target is a node of its own).
        int nodes = 0;
        auto countNodes = [&nodes](KDuzScene* scene) { nodes = scene->GetRootNode()->GetChildCount(); };
        held = source == kCollada  ? duzbench::ReadHeld<KDuzReaderCollada>(path, countNodes)
               : source == kThreeDs ? duzbench::ReadHeld<KDuzReader3DS>(path, countNodes)
                                    : duzbench::ImportHeld(path, countNodes);
        seconds = Now() - start;
        if (nodes < count) {
            state.SkipWithError("the file did not read whole");
            return;
        }
    }
    Report(state, held, count, seconds, static_cast<int64_t>(std::filesystem::file_size(path)));
}

void Made(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    duzbench::Held held;
    double seconds = 0.0;
    for (auto _ : state) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        duzbench::MarkHeapBase();
        const auto start = Now();
        for (int i = 0; i < count; ++i) scene->GetRootNode()->AddChild(MakeNode(manager, kind, i));
        seconds = Now() - start;
        held = {duzbench::HeldSinceBase(), duzbench::HeapPeakSinceBase()};
        manager->Destroy();
    }
    Report(state, held, count, seconds, 0);
}

void ReadArgs(benchmark::internal::Benchmark* b) {
    for (int source : {kCollada, kThreeDs, kDuzAscii, kDuz5, kDuz5Minimal})
        for (int kind : {kNull, kCamera, kLight, kJoint})
            if (!(source == kThreeDs && kind == kJoint)) b->Args({source, kind, 2000});
    // The 10,000 cameras of a 500 KB 3DS file, beside as many null nodes.
    for (int kind : {kNull, kCamera}) b->Args({kThreeDs, kind, 10000});
    // The 10,000 minimal camera records of a 0.6 MB version 5 file, beside
    // as many null records.
    for (int kind : {kNull, kCamera}) b->Args({kDuz5Minimal, kind, 10000});
    b->ArgNames({"source", "kind", "n"})->Unit(benchmark::kMillisecond)->Iterations(2);
}

void MadeArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {kNull, kCamera, kLight, kJoint}) b->Args({kind, 2000});
    b->ArgNames({"kind", "n"})->Unit(benchmark::kMillisecond)->Iterations(2);
}

BENCHMARK(Read)->Apply(ReadArgs);
BENCHMARK(Made)->Apply(MadeArgs);

// The files are removed when the program ends.
duzbench::TempFilesRemovedAtExit gCleanup{"duz-cameracost-"};

}  // namespace
