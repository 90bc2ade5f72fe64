// What one object of each common kind costs when it is made: the heap
// bytes it holds (glibc's live bytes and the object pool's blocks in use)
// and the allocations made for it (the pool's blocks counted), per
// object, over N objects made at once, and the time of making and
// destroying them. The figures to compare are the counters:
//   bytes_per_object, allocs_per_object   held and allocated per object
//   pool_mapped_per_object                the object pool's regions mapped
//                                         for the objects, per object
//   sizeof_object                         the C++ size of the public object
//   sizeof_internal                       the size of an internal object's
//                                         base, shared by every kind
// The baseline in the same run, PlainStructBaseline, makes a struct of a
// name and 68 three-double values per object, the floor of a node.
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzSkeleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchHeapBytes.h"
#include "bench/KAllocationCount.h"

#include <benchmark/benchmark.h>

namespace {

using namespace duzsdk;

constexpr int kCount = 2000;

void Report(benchmark::State& state, int64_t bytes, int64_t allocations, size_t objectSize, int64_t mapped = 0) {
    state.SetItemsProcessed(state.iterations() * kCount);
    state.counters["bytes_per_object"] = static_cast<double>(bytes) / kCount;
    state.counters["pool_mapped_per_object"] = static_cast<double>(mapped) / kCount;
    state.counters["allocs_per_object"] = static_cast<double>(allocations) / kCount;
    state.counters["sizeof_object"] = static_cast<double>(objectSize);
    state.counters["sizeof_internal"] = static_cast<double>(sizeof(KObject));
}

// Makes kCount objects with make and destroys them, per iteration; the
// memory is measured once outside the timed loop.
template <typename Make>
void RunKind(benchmark::State& state, size_t objectSize, Make make) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    std::vector<KDuzObject*> objects;
    objects.reserve(kCount);
    duzbench::TrimHeap();
    const int64_t mappedBefore = duzbench::PoolBytesMapped();
    const int64_t bytesBefore = duzbench::HeapBytesInUse();
    const int64_t allocationsBefore = duzbench::AllocationCount();
    for (int i = 0; i < kCount; ++i) objects.push_back(make(manager, i));
    const int64_t allocations = duzbench::AllocationCount() - allocationsBefore;
    const int64_t bytes = duzbench::HeapBytesInUse() - bytesBefore;
    const int64_t mapped = duzbench::PoolBytesMapped() - mappedBefore;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->Destroy(true);
    objects.clear();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) objects.push_back(make(manager, i));
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->Destroy(true);
        objects.clear();
    }
    Report(state, bytes, allocations, objectSize, mapped);
    manager->Destroy();
}

std::string NameOf(const char* stem, int index) { return stem + std::to_string(index); }

void BM_PlainNode(benchmark::State& state) {
    RunKind(state, sizeof(KDuzNode), [](KDuzSdkManager* manager, int i) -> KDuzObject* {
        return KDuzNode::Create(manager, NameOf("Node", i).c_str());
    });
}
BENCHMARK(BM_PlainNode)->Unit(benchmark::kMicrosecond);

void BM_NullNode(benchmark::State& state) {
    RunKind(state, sizeof(KDuzNode) + sizeof(KDuzNull), [](KDuzSdkManager* manager, int i) -> KDuzObject* {
        KDuzNode* node = KDuzNode::Create(manager, NameOf("Node", i).c_str());
        node->SetNodeAttribute(KDuzNull::Create(manager, ""));
        return node;
    });
}
BENCHMARK(BM_NullNode)->Unit(benchmark::kMicrosecond);

// A node with a camera, a light or a joint: their properties are made only
// when asked for.
template <typename Attribute>
KDuzObject* NodeWith(KDuzSdkManager* manager, int i) {
    KDuzNode* node = KDuzNode::Create(manager, NameOf("Node", i).c_str());
    node->SetNodeAttribute(Attribute::Create(manager, ""));
    return node;
}

void BM_CameraNode(benchmark::State& state) {
    RunKind(state, sizeof(KDuzNode) + sizeof(KDuzCamera), &NodeWith<KDuzCamera>);
}
BENCHMARK(BM_CameraNode)->Unit(benchmark::kMicrosecond);

void BM_LightNode(benchmark::State& state) {
    RunKind(state, sizeof(KDuzNode) + sizeof(KDuzLight), &NodeWith<KDuzLight>);
}
BENCHMARK(BM_LightNode)->Unit(benchmark::kMicrosecond);

void BM_JointNode(benchmark::State& state) {
    RunKind(state, sizeof(KDuzNode) + sizeof(KDuzSkeleton), &NodeWith<KDuzSkeleton>);
}
BENCHMARK(BM_JointNode)->Unit(benchmark::kMicrosecond);

// A null node placed as a 3DS read places each: its own inherit type and a
// position, its first built-in values.
void BM_PlacedNullNode(benchmark::State& state) {
    RunKind(state, sizeof(KDuzNode) + sizeof(KDuzNull), [](KDuzSdkManager* manager, int i) -> KDuzObject* {
        KDuzNode* node = KDuzNode::Create(manager, NameOf("Node", i).c_str());
        node->SetNodeAttribute(KDuzNull::Create(manager, ""));
        node->SetTransformationInheritType(1);
        node->SetLclTranslation(duzVectorTemplate3<double>(i, 1.0, 2.0));
        return node;
    });
}
BENCHMARK(BM_PlacedNullNode)->Unit(benchmark::kMicrosecond);

// A Phong material given a diffuse colour, as a library entry gives one.
void BM_MaterialWithColour(benchmark::State& state) {
    RunKind(state, sizeof(KDuzSurfacePhong), [](KDuzSdkManager* manager, int i) -> KDuzObject* {
        KDuzSurfacePhong* material = KDuzSurfacePhong::Create(manager, NameOf("Material", i).c_str());
        material->SetBuiltInDouble3(eMaterialDiffuseColor, KDuzSurfaceMaterial::Vector3(0.5, 0.25, 1.0));
        return material;
    });
}
BENCHMARK(BM_MaterialWithColour)->Unit(benchmark::kMicrosecond);

void BM_Mesh(benchmark::State& state) {
    RunKind(state, sizeof(KDuzMesh), [](KDuzSdkManager* manager, int) -> KDuzObject* {
        return KDuzMesh::Create(manager, "");
    });
}
BENCHMARK(BM_Mesh)->Unit(benchmark::kMicrosecond);

void BM_Material(benchmark::State& state) {
    RunKind(state, sizeof(KDuzSurfacePhong), [](KDuzSdkManager* manager, int i) -> KDuzObject* {
        return KDuzSurfacePhong::Create(manager, NameOf("Material", i).c_str());
    });
}
BENCHMARK(BM_Material)->Unit(benchmark::kMicrosecond);

struct PlainStruct {
    std::string name;
    double values[68][3] = {};
};

void BM_PlainStructBaseline(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainStruct>> objects;
    objects.reserve(kCount);
    const int64_t bytesBefore = duzbench::HeapBytesInUse();
    const int64_t allocationsBefore = duzbench::AllocationCount();
    for (int i = 0; i < kCount; ++i) objects.push_back(std::make_unique<PlainStruct>(PlainStruct{NameOf("Node", i)}));
    const int64_t allocations = duzbench::AllocationCount() - allocationsBefore;
    const int64_t bytes = duzbench::HeapBytesInUse() - bytesBefore;
    objects.clear();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            objects.push_back(std::make_unique<PlainStruct>(PlainStruct{NameOf("Node", i)}));
        objects.clear();
    }
    Report(state, bytes, allocations, sizeof(PlainStruct));
}
BENCHMARK(BM_PlainStructBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
