// Growth of the node tree's costs with its size: building a chain and a
// wide tree of nodes (each addition checked against loops), and asking
// every node of a tree for its global transform after an edit at the root
// (what a program does once per frame), and showing one mesh on many
// nodes (a grid of block references, instanced geometry) beside as many
// nodes with nothing attached. Doubling the node count should roughly
// double the time.
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace duzsdk;

void BM_BuildChain(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzNode* last = KDuzNode::Create(manager, "root");
        for (int i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, "link");
            last->AddChild(node);
            last = node;
        }
        benchmark::DoNotOptimize(last);
        manager->Destroy();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_BuildChain)->RangeMultiplier(2)->Range(1 << 8, 1 << 11)->Complexity();

void BM_GlobalTransformsOfATree(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzNode* root = KDuzNode::Create(manager, "root");
    std::vector<KDuzNode*> nodes{root};
    // Four children per node, breadth first.
    for (int i = 1; i < count; ++i) {
        KDuzNode* node = KDuzNode::Create(manager, "node");
        node->SetLclTranslation(duzVectorTemplate3<double>(1, 0, 0));
        node->SetLclRotation(duzVectorTemplate3<double>(0, 0, 10));
        nodes[static_cast<size_t>((i - 1) / 4)]->AddChild(node);
        nodes.push_back(node);
    }
    double x = 0.0;
    for (auto _ : state) {
        x += 1.0;
        root->SetLclTranslation(duzVectorTemplate3<double>(x, 0, 0));
        double sum = 0.0;
        for (KDuzNode* node : nodes) sum += node->GetGlobalTransform().GetElement(3, 0);
        benchmark::DoNotOptimize(sum);
    }
    manager->Destroy();
    state.SetComplexityN(count);
}
BENCHMARK(BM_GlobalTransformsOfATree)->RangeMultiplier(2)->Range(1 << 8, 1 << 11)->Complexity();

// N nodes made under the root, each showing one shared triangle (kind 1)
// or nothing (kind 0, the baseline). Each node attached to the mesh looked
// at every node before it: 1.3 s for 16,384 nodes against 15 ms.
void BM_NodesShowingOneMesh(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool shown = state.range(1) != 0;
    for (auto _ : state) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzNode* root = KDuzNode::Create(manager, "root");
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        mesh->BeginPolygon();
        for (const int corner : {0, 1, 2}) mesh->AddPolygon(corner);
        mesh->EndPolygon();
        for (int i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(manager, "copy");
            if (shown) node->SetNodeAttribute(mesh);
            root->AddChild(node);
        }
        benchmark::DoNotOptimize(root);
        manager->Destroy();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_NodesShowingOneMesh)
    ->ArgNames({"nodes", "kind"})
    ->ArgsProduct({{1 << 11, 1 << 12, 1 << 13, 1 << 14}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
