// The 3DS writer: scenes of many small meshes, and one large mesh (written
// when it fits the 16-bit counts of 3DS, refused when it does not), beside
// the 3DS toolkit putting and saving the same meshes and keyframer nodes by
// itself, in the same run. Grids of 10^5 and 10^6 quads (in meshes of
// 25,600 quads, as 3DS counts are 16-bit) beside the same numbers written
// with fwrite (FwriteBaseline: per mesh its points as floats, its triangles
// as three corners and flags, a smoothing group per triangle), with the
// write's heap peak over the scene (peak_MiB). Writer3dsSharedMesh: nodes
// that share one mesh of 10,082 triangles (3DS has no instances, each node
// writes its copy), beside FwriteSharedBaseline writing the same arrays.
// BM_Writer3dsManyMaterials: the same small meshes each with a material of
// its own, all of one name, beside BM_Writer3dsManyMeshes (none).
// Writer3dsMaterialsOnOneMesh: one strip whose every quad has a material of
// its own, beside the same strip under one material.
// Writer3dsScaledChains: cubes in chains under parents scaled unevenly,
// inheriting as 3DS composes (the baseline) or along their own axes.
// Writer3dsLongTake: cubes moving, turning and growing on keys at the first
// and the last frame of the take, half of them children whose keys are made
// again; a take of 10 frames is the baseline of takes of 10^4 and 10^6.
// Every side is timed as the first write of a process of its own, the scene
// (or the toolkit's records) made just before it (bench/BenchFirstWrite.h);
// the grids and their baseline also as a repeat in that process (warm:1),
// for comparison. The shared mesh and its baseline (files of up to 1.8 GB)
// run one iteration each. Counters: cpu_ms, user_ms, faults, peak_MiB (the
// write's heap peak over the scene, malloc's count), file_MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchFirstWrite.h"
#include "bench/BenchNumberOut.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3dsftk/FtkTriMesh.h"
#include "sdk/formats/3ds/KDuzWriter3ds.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

std::string Scratch(const char* name) {
    // The folder and what the runs left in it go when the program ends.
    static const struct Folder {
        std::string path;   // empty when none could be made
        ~Folder() {
            if (!path.empty()) std::filesystem::remove_all(path);
        }
    } dir{[] {
        char pattern[] = "/tmp/w3dsbenchXXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "");
    }()};
    return (dir.path.empty() ? std::string("/tmp") : dir.path) + "/" + name;
}

// A unit cube: 8 points, 6 quads (12 triangles).
KDuzMesh* Cube(KDuzSdkManager* manager) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(8);
    for (int i = 0; i < 8; ++i) mesh->GetControlPoints()[i] = KgeTVector(i & 1, (i >> 1) & 1, i >> 2, 1);
    static const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& q : quads) {
        mesh->BeginPolygon();
        for (int v : q) mesh->AddPolygon(v);
        mesh->EndPolygon();
    }
    return mesh;
}

// A strip of quads with the given number of triangles; with `ownMaterials`
// quad q is given material index q.
KDuzMesh* Strip(KDuzSdkManager* manager, int64_t triangles, bool ownMaterials = false) {
    const int64_t columns = triangles / 2 + 1;
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    if (ownMaterials) mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
    mesh->InitControlPoints(static_cast<int>(2 * columns));
    for (int64_t c = 0; c < columns; ++c) {
        mesh->GetControlPoints()[2 * c] = KgeTVector(double(c), 0, 0, 1);
        mesh->GetControlPoints()[2 * c + 1] = KgeTVector(double(c), 1, 0, 1);
    }
    for (int64_t c = 0; c + 1 < columns; ++c) {
        mesh->BeginPolygon(ownMaterials ? static_cast<int>(c) : -1);
        for (int64_t v : {2 * c, 2 * c + 2, 2 * c + 3, 2 * c + 1}) mesh->AddPolygon(static_cast<int>(v));
        mesh->EndPolygon();
    }
    return mesh;
}

bool WriteScene(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path) {
    KDuzWriter3DS writer(manager);
    KDuzStreamOptions* options = writer.GetWriteOptions();
    writer.FileCreate(path.c_str());
    const bool written = writer.Write(scene, options);
    options->Destroy();
    return written;
}

void Report(benchmark::State& state, const std::string& path) {
    std::error_code ignored;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path, ignored)) / 1e6;
    std::filesystem::remove(path, ignored);
}

// The scene made by build(manager, scene) in each iteration's process and
// written there to `path`: the first write, or with `warm` a second one.
template <class Build>
void WriteScene(benchmark::State& state, const std::string& path, bool warm, Build build) {
    duzbench::MeasureWrites(state, warm, [&] {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        build(manager, scene);
        // The child ends without freeing the scene.
        return [manager, scene, &path] { return WriteScene(manager, scene, path); };
    });
    Report(state, path);
}

// Every benchmark of this program runs each iteration in a process of its
// own.
benchmark::internal::Benchmark* InProcesses(benchmark::internal::Benchmark* b, int iterations) {
    return b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations);
}

void BM_Writer3dsManyMeshes(benchmark::State& state) {
    const int64_t count = state.range(0);
    WriteScene(state, Scratch("many.3ds"), false, [count](KDuzSdkManager* manager, KDuzScene* scene) {
        for (int64_t i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("m" + std::to_string(i)).c_str());
            node->SetNodeAttribute(Cube(manager));
            node->SetLclTranslation(duzVectorTemplate3<double>(double(i), 0, 0));
            scene->GetRootNode()->AddChild(node);
        }
    });
}
BENCHMARK(BM_Writer3dsManyMeshes)->RangeMultiplier(10)->Range(100, 10000)->Apply([](auto* b) { InProcesses(b, 5); });

// The same cubes, each with a material of its own, all of one name: the
// names are told apart for the file and every material record gets its own.
void BM_Writer3dsManyMaterials(benchmark::State& state) {
    const int64_t count = state.range(0);
    WriteScene(state, Scratch("materials.3ds"), false, [count](KDuzSdkManager* manager, KDuzScene* scene) {
        for (int64_t i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("m" + std::to_string(i)).c_str());
            KDuzMesh* mesh = Cube(manager);
            mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
            mesh->AddMaterial(KDuzSurfaceLambert::Create(manager, "paint"));
            node->SetNodeAttribute(mesh);
            node->SetLclTranslation(duzVectorTemplate3<double>(double(i), 0, 0));
            scene->GetRootNode()->AddChild(node);
        }
    });
}
BENCHMARK(BM_Writer3dsManyMaterials)->RangeMultiplier(10)->Range(100, 10000)->Apply([](auto* b) { InProcesses(b, 5); });

// One strip of n quads whose every quad shows a material of its own (each:1),
// all of one name, beside the same strip under one material (each:0): the
// mesh's material groups and their records.
void Writer3dsMaterialsOnOneMesh(benchmark::State& state) {
    const int64_t quads = state.range(0);
    const bool each = state.range(1) != 0;
    WriteScene(state, Scratch("one-mesh.3ds"), false, [quads, each](KDuzSdkManager* manager, KDuzScene* scene) {
        KDuzNode* node = KDuzNode::Create(manager, "strip");
        KDuzMesh* mesh = Strip(manager, 2 * quads, each);
        if (!each) mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
        for (int64_t i = 0; i < (each ? quads : 1); ++i) mesh->AddMaterial(KDuzSurfaceLambert::Create(manager, "paint"));
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    });
}
BENCHMARK(Writer3dsMaterialsOnOneMesh)
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->ArgNames({"quads", "each"})
    ->Apply([](auto* b) { InProcesses(b, 5); });

// Cubes in chains of ten under the root, each scaled unevenly and turned
// against its parent. Inherit type 1 (InheritType/1) composes as 3DS does:
// every node keeps its own keys, the baseline. Type 0 (InheritType/0)
// scales along each node's own axes: every node below the first of a chain
// is placed by keys made for it, its shear written into its points.
void Writer3dsScaledChains(benchmark::State& state) {
    const int inherit = static_cast<int>(state.range(0));
    const int64_t count = state.range(1);
    WriteScene(state, Scratch("chains.3ds"), false, [inherit, count](KDuzSdkManager* manager, KDuzScene* scene) {
        KDuzNode* parent = nullptr;
        for (int64_t i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("c" + std::to_string(i)).c_str());
            node->SetNodeAttribute(Cube(manager));
            node->SetLclTranslation(duzVectorTemplate3<double>(1, 0, 0));
            node->SetLclRotation(duzVectorTemplate3<double>(0, 0, 30));
            node->SetLclScaling(duzVectorTemplate3<double>(1.2, 1, 0.8));
            node->SetTransformationInheritType(inherit);
            (i % 10 == 0 ? scene->GetRootNode() : parent)->AddChild(node);
            parent = node;
        }
    });
}
BENCHMARK(Writer3dsScaledChains)
    ->ArgsProduct({{1, 0}, {1000, 10000}})
    ->ArgNames({"InheritType", "nodes"})
    ->Apply([](auto* b) { InProcesses(b, 5); });

// Cubes keyed at frame 0 and at the take's last frame: a parent moving,
// turning and growing, and below it a turning child that does not inherit
// its scaling (inherit type 2), whose keys the writer makes again so that
// a 3DS reader's plain product places it as the scene does. The take's
// length is the argument: the keys written, the time and the memory follow
// the keys of the take, not its frames (10 frames, the baseline).
void Writer3dsLongTake(benchmark::State& state) {
    const int64_t frames = state.range(0);
    const int64_t pairs = state.range(1);
    WriteScene(state, Scratch("long.3ds"), false, [frames, pairs](KDuzSdkManager* manager, KDuzScene* scene) {
        const KTime last(frames * (KTime::kTicksPerSecond / 30));
        const auto keys = [&last](KFCurve* curve, float first, float end) {
            curve->KeySet(curve->KeyAdd(KTime(0)), KTime(0), first);
            curve->KeySet(curve->KeyAdd(last), last, end);
        };
        for (int64_t i = 0; i < pairs; ++i) {
            KDuzNode* parent = KDuzNode::Create(manager, ("p" + std::to_string(i)).c_str());
            parent->SetNodeAttribute(Cube(manager));
            KDuzTakeNode* take = parent->GetCurrentTakeNode();
            keys(take->GetTranslationXCurve(), static_cast<float>(i), static_cast<float>(i + 100));
            keys(take->GetRotationYCurve(), 0, 90);
            for (KFCurve* curve : {take->GetScalingXCurve(), take->GetScalingYCurve(), take->GetScalingZCurve()})
                keys(curve, 1, 2);
            scene->GetRootNode()->AddChild(parent);
            KDuzNode* child = KDuzNode::Create(manager, ("c" + std::to_string(i)).c_str());
            child->SetNodeAttribute(Cube(manager));
            child->SetTransformationInheritType(2);
            child->SetLclTranslation(duzVectorTemplate3<double>(1, 0, 0));
            keys(child->GetCurrentTakeNode()->GetRotationZCurve(), 0, 45);
            parent->AddChild(child);
        }
    });
}
BENCHMARK(Writer3dsLongTake)
    ->ArgsProduct({{10, 10000, 1000000}, {100}})
    ->ArgNames({"frames", "pairs"})
    ->Apply([](auto* b) { InProcesses(b, 5); });

// The same records through the toolkit alone: a 12-triangle mesh and an
// object node with one key per track, per mesh.
void BM_FtkBaselineManyMeshes(benchmark::State& state) {
    const std::string path = Scratch("baseline.3ds");
    const int64_t count = state.range(0);
    duzbench::MeasureWrites(state, false, [&] {
        return [&] {
            FtkReset();
            FtkDatabase* db = nullptr;
            FtkDatabaseInit(&db);
            FtkDatabaseCreate(db, kFtkMeshDatabase);
            FtkTriMesh* mesh = nullptr;
            FtkTriMeshInit(&mesh, 8, 12, kFtkTriSmoothGroups);
            FtkObjectMotion* motion = nullptr;
            FtkObjectMotionInit(&motion, 1, 1, 1, 0, 0);
            for (int64_t i = 0; i < count; ++i) {
                FtkCopyName(mesh->name, sizeof mesh->name, ("m" + std::to_string(i)).c_str());
                FtkTriMeshPut(db, mesh);
                FtkCopyName(motion->name, sizeof motion->name, mesh->name);
                FtkObjectMotionPut(db, motion);
            }
            FtkFile* out = FtkFileOpen(path.c_str(), "wb");
            FtkDatabaseSave(out, db);
            FtkCloseAllFiles();
            FtkObjectMotionRelease(&motion);
            FtkTriMeshRelease(&mesh);
            FtkDatabaseRelease(&db);
            return !FtkErrorPending();
        };
    });
    Report(state, path);
}
BENCHMARK(BM_FtkBaselineManyMeshes)->RangeMultiplier(10)->Range(100, 10000)->Apply([](auto* b) { InProcesses(b, 5); });

// One mesh of n triangles: written up to 65534, refused at a million.
void BM_Writer3dsLargeMesh(benchmark::State& state) {
    const int64_t triangles = state.range(0);
    const bool fits = triangles <= KDuzWriter3DS::kMaxMeshCount;
    const std::string path = Scratch("large.3ds");
    duzbench::MeasureWrites(state, false, [&] {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        KDuzNode* node = KDuzNode::Create(manager, "big");
        node->SetNodeAttribute(Strip(manager, triangles));
        scene->GetRootNode()->AddChild(node);
        return [manager, scene, &path, fits] { return WriteScene(manager, scene, path) == fits; };
    });
    state.SetLabel(fits ? "written" : "refused");
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_Writer3dsLargeMesh)->Arg(16000)->Arg(64000)->Arg(1000000)->Apply([](auto* b) { InProcesses(b, 5); });

constexpr int kGridSide = 160;   // 25,921 points and 51,200 triangles a mesh

KgeTVector GridPoint(int mesh, int x, int y) { return KgeTVector(x * 0.125, (x * y) % 11 * 0.01, y * 0.375 + mesh, 1.0); }

KDuzMesh* Grid(KDuzSdkManager* manager, int index) {
    const int row = kGridSide + 1;
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(row * row);
    for (int y = 0; y < row; ++y)
        for (int x = 0; x < row; ++x) mesh->GetControlPoints()[y * row + x] = GridPoint(index, x, y);
    for (int y = 0; y < kGridSide; ++y)
        for (int x = 0; x < kGridSide; ++x) {
            const int a = y * row + x;
            mesh->BeginPolygon();
            for (int corner : {a, a + 1, a + row + 1, a + row}) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
    return mesh;
}

void CountQuads(benchmark::State& state) {
    state.counters["quads"] = static_cast<double>(state.range(0) * int64_t{kGridSide} * kGridSide);
}

void GridSizes(benchmark::internal::Benchmark* b) {
    // Each the first write of its process and a repeat.
    InProcesses(b->ArgsProduct({{4, 40}, {0, 1}})->ArgNames({"meshes", "warm"}), 5);
}

void Writer3dsGrids(benchmark::State& state) {
    const int64_t meshes = state.range(0);
    WriteScene(state, Scratch("grids.3ds"), state.range(1) != 0, [meshes](KDuzSdkManager* manager, KDuzScene* scene) {
        for (int64_t i = 0; i < meshes; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("g" + std::to_string(i)).c_str());
            node->SetNodeAttribute(Grid(manager, static_cast<int>(i)));
            scene->GetRootNode()->AddChild(node);
        }
    });
    CountQuads(state);
}
BENCHMARK(Writer3dsGrids)->Apply(GridSizes);

// The same numbers as the writer's meshes hold, from the points.
void FwriteBaseline(benchmark::State& state) {
    const std::string path = Scratch("grids.bin");
    const int row = kGridSide + 1;
    const int64_t meshes = state.range(0);
    duzbench::MeasureWrites(state, state.range(1) != 0, [&] {
        return [&] {
            duzbench::NumberOut out(path);
            for (int64_t m = 0; m < meshes; ++m) {
                for (int y = 0; y < row; ++y)
                    for (int x = 0; x < row; ++x) {
                        const KgeTVector p = GridPoint(static_cast<int>(m), x, y);
                        const float point[3] = {static_cast<float>(p[0]), static_cast<float>(-p[2]), static_cast<float>(p[1])};
                        out.Raw(point);
                    }
                for (int y = 0; y < kGridSide; ++y)
                    for (int x = 0; x < kGridSide; ++x) {
                        const auto a = static_cast<uint16_t>(y * row + x);
                        const uint16_t faces[2][4] = {{a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + row + 1), 7},
                                                      {static_cast<uint16_t>(a + row + 1), static_cast<uint16_t>(a + row), a, 7}};
                        out.Raw(faces);
                    }
                const uint32_t group = 1;
                for (int f = 0; f < 2 * kGridSide * kGridSide; ++f) out.Raw(group);
            }
            return out.IsOpen();
        };
    });
    Report(state, path);
    CountQuads(state);
}
BENCHMARK(FwriteBaseline)->Apply(GridSizes);

// One grid mesh of kSharedSide x kSharedSide quads shared by range(0) nodes.
constexpr int kSharedSide = 71;   // 5,184 points and 10,082 triangles

void Writer3dsSharedMesh(benchmark::State& state) {
    const int64_t nodes = state.range(0);
    WriteScene(state, Scratch("shared.3ds"), false, [nodes](KDuzSdkManager* manager, KDuzScene* scene) {
        const int row = kSharedSide + 1;
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(row * row);
        for (int y = 0; y < row; ++y)
            for (int x = 0; x < row; ++x) mesh->GetControlPoints()[y * row + x] = KgeTVector(x, 0, y, 1);
        for (int y = 0; y < kSharedSide; ++y)
            for (int x = 0; x < kSharedSide; ++x) {
                const int a = y * row + x;
                mesh->BeginPolygon();
                for (int corner : {a, a + 1, a + row + 1, a + row}) mesh->AddPolygon(corner);
                mesh->EndPolygon();
            }
        for (int64_t i = 0; i < nodes; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("s" + std::to_string(i)).c_str());
            node->SetNodeAttribute(mesh);
            node->SetLclTranslation(duzVectorTemplate3<double>(100.0 * double(i), 0, 0));
            scene->GetRootNode()->AddChild(node);
        }
    });
}
BENCHMARK(Writer3dsSharedMesh)->Arg(1000)->Arg(10000)->ArgName("nodes")->Apply([](auto* b) { InProcesses(b, 1); });

// The arrays the shared mesh is written as, once per node.
void FwriteSharedBaseline(benchmark::State& state) {
    const std::string path = Scratch("shared.bin");
    const int row = kSharedSide + 1;
    const int64_t nodes = state.range(0);
    duzbench::MeasureWrites(state, false, [&] {
        return [&] {
            duzbench::NumberOut out(path);
            for (int64_t n = 0; n < nodes; ++n) {
                for (int y = 0; y < row; ++y)
                    for (int x = 0; x < row; ++x) {
                        const float point[3] = {static_cast<float>(x + 100.0 * double(n)), static_cast<float>(-y), 0.0f};
                        out.Raw(point);
                    }
                for (int y = 0; y < kSharedSide; ++y)
                    for (int x = 0; x < kSharedSide; ++x) {
                        const auto a = static_cast<uint16_t>(y * row + x);
                        const uint16_t faces[2][4] = {{a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + row + 1), 7},
                                                      {static_cast<uint16_t>(a + row + 1), static_cast<uint16_t>(a + row), a, 7}};
                        out.Raw(faces);
                    }
                const uint32_t group = 1;
                for (int f = 0; f < 2 * kSharedSide * kSharedSide; ++f) out.Raw(group);
            }
            return out.IsOpen();
        };
    });
    Report(state, path);
}
BENCHMARK(FwriteSharedBaseline)->Arg(1000)->Arg(10000)->ArgName("nodes")->Apply([](auto* b) { InProcesses(b, 1); });

}  // namespace
