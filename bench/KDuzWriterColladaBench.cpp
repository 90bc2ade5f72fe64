// Writing a scene that holds one large mesh (quads with per-control-point
// normals and per-corner UVs) as a Collada document, at 10^5 and 10^6 quads;
// beside it, in the same run, the same numbers written with std::to_chars
// through a buffer into a file (the least any text writer of those digits
// has to do), and with snprintf. The writer makes its file durable before
// it puts it in place (fsync), so the baselines wait for the disk as well.
// Every side is timed as the first write of a process of its own, the scene
// made just before it (bench/BenchFirstWrite.h); the grids and their
// baselines also as a repeat in that process (warm:1), for comparison.
// Scenes of 3,000 and 10,000 nodes show the peak for many small elements
// (no more: the renaming of names before the write walks the children in
// time that grows with the child index, so 10^5 nodes take minutes).
// Scenes of 1,000 nodes over one mesh of 10^4 quads, plain, skinned or with
// a shape, show what a shared mesh costs per node.
// One mesh of 200,000 triangles under 1 or 2,000 materials (or textures
// standing for them) shows that a group per material costs what its
// polygons do: the write under 2,000 beside the write under one.
// Counters: cpu_ms, user_ms, faults, file_MB, and peak_MiB, the heap peak
// during the write over the heap in use before it (malloc's count of every
// allocation, libxml2's too; the scene is already made), so it is what the
// write itself holds.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchFirstWrite.h"
#include "bench/BenchNumberOut.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <benchmark/benchmark.h>

namespace duzsdk {
namespace {

std::string BenchPath() {
    return (std::filesystem::temp_directory_path() / ("colladabench_" + std::to_string(::getpid()) + ".dae")).string();
}

void Report(benchmark::State& state, const std::string& path) {
    std::error_code ignored;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path, ignored)) / 1e6;
    std::filesystem::remove(path, ignored);
}

bool WriteOnce(KDuzSdkManager* manager, KDuzScene* scene, const std::string& path) {
    KDuzWriterCollada writer(manager);
    KDuzStreamOptions* options = writer.GetWriteOptions();
    const bool written = writer.FileCreate(path.c_str()) && writer.Write(scene, options);
    options->Destroy();
    writer.FileClose();
    return written;
}

// The scene made by build(manager, scene) in each iteration's process and
// written there: the first write, or with `warm` a second one.
template <class Build>
void WriteScene(benchmark::State& state, bool warm, Build build) {
    const std::string path = BenchPath();
    duzbench::MeasureWrites(state, warm, [&] {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        build(manager, scene);
        // The child ends without freeing the scene.
        return [manager, scene, &path] { return WriteOnce(manager, scene, path); };
    });
    Report(state, path);
}

// Normals by point (all up) and coordinates by corner through an index of
// the points, for a grid of row x rows points; `held` rounds each value as
// the scene holds it.
template <class Held>
void AddGridLayers(KDuzSdkManager* manager, KDuzMesh* mesh, int row, int rows, Held held) {
    const int points = row * rows;
    if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
    auto* normals = KDuzCreateLayerElementNormal(manager, "");
    normals->SetMappingMode(KDuzLayerElement::eByControlPoint);
    normals->GetDirectArray().SetCount(points);
    for (int i = 0; i < points; ++i) normals->GetDirectArray()[i] = KgeTVector(0, 0, 1, 0);
    mesh->GetLayer(0)->SetNormals(normals);
    auto* uvs = KDuzCreateLayerElementUV(manager, "");
    uvs->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    uvs->GetDirectArray().SetCount(points);
    for (int i = 0; i < points; ++i)
        uvs->GetDirectArray()[i].Set(held((i % row) / double(row)), held((i / row) / double(rows)));
    for (int corner : mesh->GetPolygonVertexArray()) uvs->GetIndexArray().Add(corner);
    mesh->GetLayer(0)->SetUVsOfType(uvs, 3);
}

// A side x side grid of quads: side^2 polygons. With `single`, every point
// and coordinate held in single precision, as a read of a document gives
// them (their text is the float's where our reader reads that back).
void BuildScene(KDuzSdkManager* manager, KDuzScene* scene, int side, bool single = false) {
    const int row = side + 1;
    const auto held = [single](double value) {
        return single ? static_cast<double>(static_cast<float>(value)) : value;
    };
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(row * row);
    KgeTVector* points = mesh->GetControlPoints();
    for (int y = 0; y < row; ++y)
        for (int x = 0; x < row; ++x)
            points[y * row + x] = KgeTVector(held(x * 0.1), held(y * 0.1), held((x * y) % 7 * 0.01), 1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * row + x;
            mesh->BeginPolygon();
            for (int corner : {a, a + 1, a + row + 1, a + row}) mesh->AddPolygon(corner);
        }
    AddGridLayers(manager, mesh, row, row, held);
    KDuzNode* node = KDuzNode::Create(manager, "Grid");
    scene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
}

// The grid sizes, each the first write of its process and a repeat.
void GridSizes(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{316, 1000}, {0, 1}})
        ->ArgNames({"side", "warm"})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
}

bool IsWarm(const benchmark::State& state) { return state.range(1) != 0; }

void ColladaWrite(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    WriteScene(state, IsWarm(state), [side](KDuzSdkManager* manager, KDuzScene* scene) {
        BuildScene(manager, scene, side);
    });
}
BENCHMARK(ColladaWrite)->Apply(GridSizes);

// The same grid with the values a read holds (single precision).
void ColladaWriteReadValues(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    WriteScene(state, IsWarm(state), [side](KDuzSdkManager* manager, KDuzScene* scene) {
        BuildScene(manager, scene, side, true);
    });
}
BENCHMARK(ColladaWriteReadValues)->Apply(GridSizes);

// Many small elements: nodes under the root, each moved and turned.
void ColladaWriteNodes(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    WriteScene(state, false, [count](KDuzSdkManager* manager, KDuzScene* scene) {
        for (int i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("Node" + std::to_string(i)).c_str());
            node->SetLclTranslation(duzVectorTemplate3<double>(i * 0.5, 1.0, -2.0));
            node->SetLclRotation(duzVectorTemplate3<double>(0.0, i % 360, 0.0));
            scene->GetRootNode()->AddChild(node);
        }
    });
}
BENCHMARK(ColladaWriteNodes)
    ->Arg(3000)
    ->Arg(10000)
    ->ArgName("nodes")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// One mesh shown by many nodes, as a crowd: the grid of BuildScene (side^2
// quads) under 1,000 nodes, plain (kind 0), skinned by two bones over every
// point (kind 1), or with one shape (kind 2); the nodes stand in one frame
// (placed 0) or each in its own (placed 1). The skin and the morph are the
// mesh's: how much of the document repeats per node is what file_MB shows.
void ColladaWriteSharedMesh(benchmark::State& state) {
    constexpr int kSide = 100;
    constexpr int kNodes = 1000;
    const int kind = static_cast<int>(state.range(0));
    const bool placed = state.range(1) != 0;
    WriteScene(state, false, [kind, placed](KDuzSdkManager* manager, KDuzScene* scene) {
        BuildScene(manager, scene, kSide);
        KDuzNode* first = scene->GetRootNode()->GetChild(0);
        auto* mesh = static_cast<KDuzMesh*>(first->GetNodeAttribute());
        for (int i = 1; i < kNodes; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, ("Grid" + std::to_string(i)).c_str());
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(mesh);
        }
        for (int i = 0; placed && i < kNodes; ++i) {
            const duzVectorTemplate3<double> place(i % 40 * 12.0, i / 40 * 12.0, 0.0);
            scene->GetRootNode()->GetChild(i)->SetLclTranslation(place);
        }
        const int points = mesh->GetControlPointsCount();
        if (kind == 1) {
            KDuzNode* hip = KDuzNode::Create(manager, "Hip");
            KDuzNode* knee = KDuzNode::Create(manager, "Knee");
            scene->GetRootNode()->AddChild(hip);
            hip->AddChild(knee);
            knee->SetLclTranslation(duzVectorTemplate3<double>(0, 5, 0));
            KDuzSkin* skin = KDuzSkin::Create(manager, "");
            mesh->AddDeformer(skin);
            for (KDuzNode* bone : {hip, knee}) {
                KDuzCluster* cluster = KDuzCluster::Create(manager, "");
                cluster->SetLink(bone);
                cluster->SetLinkMode(KDuzCluster::eTotalOne);
                cluster->SetTransformMatrix(first->GetGlobalTransform());
                cluster->SetTransformLinkMatrix(bone->GetGlobalTransform());
                for (int p = 0; p < points; ++p) cluster->AddControlPointIndex(p, bone == hip ? 0.25 : 0.75);
                skin->ConnectSrcObject(cluster);
            }
        } else if (kind == 2) {
            KDuzShape* shape = KDuzShape::Create(manager, "");
            shape->InitControlPoints(points);
            for (int p = 0; p < points; ++p) {
                shape->GetControlPoints()[p] = mesh->GetControlPoints()[p];
                shape->GetControlPoints()[p][2] += 0.5;
            }
            mesh->AddShape(shape, "bulge");
        }
    });
    state.counters["MB_per_node"] = state.counters["file_MB"] / kNodes;
}
BENCHMARK(ColladaWriteSharedMesh)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"kind", "placed"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// 200,000 triangles (a grid of 400 x 250 quads, each cut in two, with
// normals by point and coordinates by corner, as the grids above) whose
// polygons take `groups` materials in turn, by polygon: Phong materials
// (kind 0) or, without materials, textures standing for theirs (kind 1).
// The polygons of a material lie all over the mesh, as a read of a
// document that lists them by material and a triangulation leave them.
void ColladaWriteMaterials(benchmark::State& state) {
    constexpr int kWidth = 400;
    constexpr int kHeight = 250;
    const int groups = static_cast<int>(state.range(0));
    const bool textures = state.range(1) != 0;
    WriteScene(state, false, [groups, textures](KDuzSdkManager* manager, KDuzScene* scene) {
        const int row = kWidth + 1;
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(row * (kHeight + 1));
        KgeTVector* points = mesh->GetControlPoints();
        for (int i = 0; i < row * (kHeight + 1); ++i) points[i] = KgeTVector(i % row * 0.1, i / row * 0.1, 0, 1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int a = y * row + x;
                const int triangles[2][3] = {{a, a + 1, a + row + 1}, {a, a + row + 1, a + row}};
                for (const auto& triangle : triangles) {
                    mesh->BeginPolygon();
                    for (int corner : triangle) mesh->AddPolygon(corner);
                }
            }
        AddGridLayers(manager, mesh, row, kHeight + 1, [](double value) { return value; });
        const int polygons = mesh->GetPolygonCount();
        KDuzLayerElement* element = nullptr;
        if (textures) {
            auto* list = KDuzCreateLayerElementTexture(manager, "");
            for (int m = 0; m < groups; ++m) {
                KDuzTexture* texture = KDuzTexture::Create(manager, ("Texture" + std::to_string(m)).c_str());
                texture->SetFileName(("texture" + std::to_string(m) + ".png").c_str());
                texture->SetMaterialMode(1);
                list->GetDirectArray().Add(texture);
            }
            mesh->GetLayer(0)->SetTexturesOfType(eLayerElementDiffuseTextures, list);
            element = list;
        } else {
            auto* list = KDuzCreateLayerElementMaterial(manager, "");
            for (int m = 0; m < groups; ++m)
                list->GetDirectArray().Add(KDuzSurfacePhong::Create(manager, ("Material" + std::to_string(m)).c_str()));
            mesh->GetLayer(0)->SetMaterials(list);
            element = list;
        }
        element->SetMappingMode(KDuzLayerElement::eByPolygon);
        element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        for (int p = 0; p < polygons; ++p) element->GetIndexArray().Add(p % groups);
        KDuzNode* node = KDuzNode::Create(manager, "Mesh");
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
    });
}
BENCHMARK(ColladaWriteMaterials)
    ->ArgsProduct({{1, 2000}, {0, 1}})
    ->ArgNames({"groups", "textures"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The numbers of the grid's document: positions, normals and UVs per point,
// then point, normal and UV index per corner.
template <class Number, class Integer>
void GridNumbers(int side, Number&& number, Integer&& integer) {
    const int row = side + 1;
    for (int i = 0; i < row * row; ++i) {
        number((i % row) * 0.1), number((i / row) * 0.1), number(((i % row) * (i / row)) % 7 * 0.01);
        number(0), number(0), number(1);
        number((i % row) / double(row)), number((i / row) / double(row));
    }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * row + x;
            for (int corner : {a, a + 1, a + row + 1, a + row}) integer(corner), integer(corner), integer(corner);
        }
}

// The same numbers as the document's sources and polygons, with
// std::to_chars (the fewest digits that read back, as the document has
// them) into a buffer of a megabyte written to the file as it fills, and
// the file synced to the disk as the writer's is.
void ToCharsBaseline(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::string path = BenchPath();
    duzbench::MeasureWrites(state, IsWarm(state), [&] {
        return [&] {
            duzbench::NumberOut out(path);
            auto number = [&out](double v) {
                out.Fewest(v);
                out.Char(' ');
            };
            auto integer = [&out](int v) {
                out.Integer(v);
                out.Char(' ');
            };
            GridNumbers(side, number, integer);
            out.Sync();
            return out.IsOpen();
        };
    });
    Report(state, path);
}
BENCHMARK(ToCharsBaseline)->Apply(GridSizes);

// The same numbers printed with snprintf ("%f", six decimals) through the
// same buffer into the file, synced as above: what printf-style output costs.
void SnprintfBaseline(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::string path = BenchPath();
    duzbench::MeasureWrites(state, IsWarm(state), [&] {
        return [&] {
            duzbench::NumberOut out(path);
            char buffer[64];
            auto number = [&](double v) { out.Bytes(buffer, static_cast<size_t>(std::snprintf(buffer, 64, "%f ", v))); };
            auto integer = [&](int v) { out.Bytes(buffer, static_cast<size_t>(std::snprintf(buffer, 64, "%d ", v))); };
            GridNumbers(side, number, integer);
            out.Sync();
            return out.IsOpen();
        };
    });
    Report(state, path);
}
BENCHMARK(SnprintfBaseline)->Apply(GridSizes);

}  // namespace
}  // namespace duzsdk
