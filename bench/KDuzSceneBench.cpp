// Growth of the scene's whole-scene passes with the node count: the walks
// over the tree (attribute list, duplicate-name finder), the take-name list,
// and emptying a scene whose nodes are listed in a bind pose (each dying node
// leaves every pose), and destroying or replacing every material of a scene
// one by one (each leaves the layer elements that list it) beside destroying
// as many materials no element lists, and destroying nodes' own materials
// over a mesh they share. Doubling the node count should roughly double the
// time.
#include "sdk/base/KgeMatrix.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeFinderDuplicateName.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace duzsdk;

// A tree of count nodes, four children per node, every other one a null.
KDuzScene* MakeScene(KDuzSdkManager* manager, int count) {
    KDuzScene* scene = KDuzScene::Create(manager, "scene");
    std::vector<KDuzNode*> nodes{scene->GetRootNode()};
    for (int i = 1; i < count; ++i) {
        KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(i)).c_str());
        nodes[static_cast<size_t>((i - 1) / 4)]->AddChild(node);
        if (i % 2 == 0) node->SetNodeAttribute(KDuzNull::Create(manager, ""));
        nodes.push_back(node);
    }
    return scene;
}

void BM_TreeWalks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = MakeScene(manager, count);
    KPointerArray<KDuzNode> nodes;
    KPointerArray<KString> takes;
    for (auto _ : state) {
        scene->FillNodeAttributeList(nodes, eNull, true);
        scene->FillTakeNameList(takes);
        KDuzNodeFinderDuplicateName finder(nullptr);
        benchmark::DoNotOptimize(finder.Apply(scene->GetRootNode()).Count());
    }
    for (KString* take : takes) delete take;
    manager->Destroy();
    state.SetComplexityN(count);
}
BENCHMARK(BM_TreeWalks)->RangeMultiplier(2)->Range(1 << 9, 1 << 12)->Complexity();

void BM_ClearSceneWithBindPose(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    for (auto _ : state) {
        state.PauseTiming();
        KDuzScene* scene = MakeScene(manager, count);
        KDuzPose* pose = KDuzPose::Create(manager, "bind");
        pose->SetIsBindPose(true);
        scene->ConnectObject(pose);
        for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i)
            pose->Add(scene->GetRootNode()->GetChild(i), KgeMatrix());
        state.ResumeTiming();
        scene->Clear();
        state.PauseTiming();
        scene->Destroy(true);
        state.ResumeTiming();
    }
    manager->Destroy();
    state.SetComplexityN(count);
}
BENCHMARK(BM_ClearSceneWithBindPose)->RangeMultiplier(2)->Range(1 << 9, 1 << 12)->Complexity();

// count nodes below the root, each with a mesh of one triangle and a Phong
// material of its own: listed in the mesh's material layer (listed), or
// only connected to the scene.
struct MaterialScene {
    std::vector<KDuzMesh*> meshes;
    std::vector<KDuzSurfaceMaterial*> materials;
};
MaterialScene MakeMaterialScene(KDuzSdkManager* manager, KDuzScene* scene, int count, bool listed) {
    MaterialScene made;
    for (int i = 0; i < count; ++i) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        mesh->BeginPolygon();
        for (int corner : {0, 1, 2}) mesh->AddPolygon(corner);
        mesh->EndPolygon();
        KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(i)).c_str());
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        made.meshes.push_back(mesh);
        made.materials.push_back(KDuzSurfacePhong::Create(manager, ("m" + std::to_string(i)).c_str()));
        if (listed)
            mesh->AddMaterial(made.materials.back());
        else
            scene->ConnectObject(made.materials.back());
    }
    return made;
}

// Destroys every material one by one; with replace, each mesh gets a new one.
void DestroyMaterialsOneByOne(benchmark::State& state, bool listed, bool replace) {
    const int count = static_cast<int>(state.range(0));
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    for (auto _ : state) {
        state.PauseTiming();
        KDuzScene* scene = KDuzScene::Create(manager, "scene");
        const MaterialScene made = MakeMaterialScene(manager, scene, count, listed);
        state.ResumeTiming();
        for (size_t i = 0; i < made.materials.size(); ++i) {
            made.materials[i]->Destroy();
            if (replace) made.meshes[i]->AddMaterial(KDuzSurfacePhong::Create(manager, "new"));
        }
        state.PauseTiming();
        scene->Destroy(true);
        state.ResumeTiming();
    }
    manager->Destroy();
    state.SetComplexityN(count);
}

void BM_DestroyListedMaterials(benchmark::State& state) { DestroyMaterialsOneByOne(state, true, false); }
BENCHMARK(BM_DestroyListedMaterials)->RangeMultiplier(4)->Range(1 << 9, 1 << 15)->Complexity();
void BM_ReplaceListedMaterials(benchmark::State& state) { DestroyMaterialsOneByOne(state, true, true); }
BENCHMARK(BM_ReplaceListedMaterials)->RangeMultiplier(4)->Range(1 << 9, 1 << 15)->Complexity();
// The baseline: as many materials that no layer element lists.
void BM_DestroyUnlistedMaterials(benchmark::State& state) { DestroyMaterialsOneByOne(state, false, false); }
BENCHMARK(BM_DestroyUnlistedMaterials)->RangeMultiplier(4)->Range(1 << 9, 1 << 15)->Complexity();

// count nodes below the root showing one mesh, each listing two Phong
// materials of its own over the two the mesh names (the reference's, the
// last node's); every node's first own material destroyed one by one, each
// leaving its place on its node. Linear like the baseline above: a destroy
// looks at its node, its node's list and the mesh's first nodes only.
void BM_DestroyOwnMaterialsOverSharedMesh(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    for (auto _ : state) {
        state.PauseTiming();
        KDuzScene* scene = KDuzScene::Create(manager, "scene");
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(4);
        mesh->InitMaterialIndices(KDuzLayerElement::eByPolygon);
        for (int p = 0; p < 2; ++p) {
            mesh->BeginPolygon(p);
            for (int corner : {0, p + 1, p + 2}) mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        std::vector<KDuzSurfaceMaterial*> firsts;
        KDuzNode* node = nullptr;
        for (int i = 0; i < count; ++i) {
            node = KDuzNode::Create(manager, ("n" + std::to_string(i)).c_str());
            node->SetNodeAttribute(mesh);
            scene->GetRootNode()->AddChild(node);
            for (int k = 0; k < 2; ++k) {
                KDuzSurfacePhong* material = KDuzSurfacePhong::Create(manager, ("m" + std::to_string(i)).c_str());
                node->ConnectSrcObject(material);
                if (k == 0) firsts.push_back(material);
            }
        }
        for (int k = 0; k < 2; ++k)
            mesh->AddMaterial(dynamic_cast<KDuzSurfaceMaterial*>(node->GetSrcObject(KDuzSurfaceMaterial::ClassId(), k)));
        firsts.pop_back();   // the reference's, which the mesh names
        state.ResumeTiming();
        for (KDuzSurfaceMaterial* material : firsts) material->Destroy();
        state.PauseTiming();
        scene->Destroy(true);
        state.ResumeTiming();
    }
    manager->Destroy();
    state.SetComplexityN(count);
}
BENCHMARK(BM_DestroyOwnMaterialsOverSharedMesh)->RangeMultiplier(4)->Range(1 << 9, 1 << 15)->Complexity();

// One node of two over a shared mesh listing count materials of its own:
// destroyed one by one from the first (each leaves its place), or the
// scene emptied with them. Linear: a place kept costs the walk to the next
// material listed, not the list.
KDuzScene* MakeLongOwnList(KDuzSdkManager* manager, int count, std::vector<KDuzSurfaceMaterial*>& own) {
    KDuzScene* scene = KDuzScene::Create(manager, "scene");
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(3);
    mesh->BeginPolygon();
    for (int corner : {0, 1, 2}) mesh->AddPolygon(corner);
    mesh->EndPolygon();
    KDuzNode* nodes[2] = {KDuzNode::Create(manager, "a"), KDuzNode::Create(manager, "b")};
    for (KDuzNode* node : nodes) {
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
    }
    own.clear();
    for (int i = 0; i < count; ++i) {
        own.push_back(KDuzSurfacePhong::Create(manager, ("m" + std::to_string(i)).c_str()));
        nodes[0]->ConnectSrcObject(own.back());
    }
    return scene;
}

// Times `edit` on a fresh scene of a long own list each iteration.
template <class Edit>
void RunOnLongOwnList(benchmark::State& state, const Edit& edit) {
    const int count = static_cast<int>(state.range(0));
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    std::vector<KDuzSurfaceMaterial*> own;
    for (auto _ : state) {
        state.PauseTiming();
        KDuzScene* scene = MakeLongOwnList(manager, count, own);
        state.ResumeTiming();
        edit(*scene, own);
        state.PauseTiming();
        scene->Destroy(true);
        state.ResumeTiming();
    }
    manager->Destroy();
    state.SetComplexityN(count);
}

void BM_DestroyLongOwnList(benchmark::State& state) {
    RunOnLongOwnList(state, [](KDuzScene&, const std::vector<KDuzSurfaceMaterial*>& own) {
        for (KDuzSurfaceMaterial* material : own) material->Destroy();
    });
}
BENCHMARK(BM_DestroyLongOwnList)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_ClearLongOwnList(benchmark::State& state) {
    RunOnLongOwnList(state, [](KDuzScene& scene, const std::vector<KDuzSurfaceMaterial*>&) { scene.Clear(); });
}
BENCHMARK(BM_ClearLongOwnList)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

}  // namespace
