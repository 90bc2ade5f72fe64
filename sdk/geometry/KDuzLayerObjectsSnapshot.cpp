#include "sdk/geometry/KDuzLayerObjectsSnapshot.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzLayerObjectHolders.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// The materials and textures connected to the object.
std::vector<KDuzObject*> ConnectedObjects(KDuzObject* node) {
    std::vector<KDuzObject*> objects;
    std::vector<KDuzObject*> found;
    KDuzCollectSrcObjects(node, KDuzSurfaceMaterial::ClassId(), found);
    objects.insert(objects.end(), found.begin(), found.end());
    KDuzCollectSrcObjects(node, KDuzTexture::ClassId(), found);
    objects.insert(objects.end(), found.begin(), found.end());
    return objects;
}

// Disconnects from the object the materials and textures not among `kept`
// (sorted). Walks its list of sources in place, from the last, by position:
// it needs no memory, so that a write that ran out of it still puts the
// scene back, and a cut leaves the entries below it where they were, so
// that the walk stays linear however many it cuts (a walk by index would
// count from the start again after each cut).
void DisconnectAddedObjects(KDuzObject* object, const std::vector<KDuzObject*>& kept) {
    const KPlug* plug = object->GetInternalPlug();
    for (int i = plug != nullptr ? plug->GetSourceCount() : 0; i-- > 0;) {
        KDuzObject* source = KDuzGetPublicObject(plug->GetSource(i));
        if (source == nullptr || std::binary_search(kept.begin(), kept.end(), source)) continue;
        if (source->Is(KDuzSurfaceMaterial::ClassId()) || source->Is(KDuzTexture::ClassId())) {
            object->DisconnectSrcObject(source);
            // A cut heard by a handler may take others with it.
            i = std::min(i, plug->GetSourceCount());
        }
    }
}

}  // namespace

template <class Element>
KDuzLayerObjectsSnapshot::KeptOwner KDuzLayerObjectsSnapshot::OwnerOf(KDuzObject* geometry, const Element& kept) {
    KeptOwner owner{KDuzHeldObject<KDuzObject>(geometry), {}};
    const auto& direct = kept.GetDirectArray();
    owner.entries.reserve(static_cast<size_t>(direct.Count()));
    for (auto* object : direct) owner.entries.emplace_back(object);
    return owner;
}

template <class Element>
bool KDuzLayerObjectsSnapshot::DropGone(const KeptOwner& owner, Element& kept) noexcept {
    if (owner.geometry.Get() == nullptr) return false;
    // The kept state is nobody's to settle meanwhile: its entries stand
    // where they were taken, and those that went leave as a destroy takes
    // them out of a live element.
    for (size_t i = 0; i < owner.entries.size(); ++i)
        if (owner.entries[i].Pointer() != nullptr && owner.entries[i].Get() == nullptr)
            KDuzLayerObjectHolders::DropEntry(kept.GetDirectArray(), static_cast<int>(i));
    return true;
}

KDuzLayerObjectsSnapshot::KDuzLayerObjectsSnapshot(KDuzScene* scene) {
    if (scene == nullptr) return;
    // A material or texture connected to a node of the scene joins the
    // scene as well.
    mScene = scene;
    mSceneObjects = ConnectedObjects(scene);
    std::sort(mSceneObjects.begin(), mSceneObjects.end());
    std::vector<KDuzObject*> geometries;
    KDuzCollectSrcObjects(scene, KDuzClassIdOf(eDuzClassGeometry), geometries);
    std::unordered_set<KDuzNode*> nodesSeen;
    for (KDuzObject* object : geometries) {
        auto* container = dynamic_cast<KDuzLayerContainer*>(object);
        const int nodeCount = container != nullptr ? container->GetDstObjectCount(KDuzNode::ClassId()) : 0;
        // The passes change only the geometries on nodes.
        if (nodeCount == 0) continue;
        bool holds = false;
        for (int l = 0; l < container->GetLayerCount(); ++l) {
            KDuzLayer* layer = container->GetLayer(l);
            if (layer == nullptr) continue;
            if (KDuzLayerElementMaterial* element = layer->GetMaterials()) {
                auto kept = std::make_unique<KDuzLayerElementMaterial>();
                if (!kept->CopyFrom(*element)) throw std::bad_alloc();
                KeptOwner owner = OwnerOf(object, *kept);
                mMaterials.push_back(KeptMaterials{element, std::move(kept), std::move(owner)});
                holds = true;
            }
            for (int type : kDuzSceneTextureLayerTypes) {
                KDuzLayerElementTexture* element = layer->GetTexturesOfType(type);
                if (element == nullptr) continue;
                auto kept = std::make_unique<KDuzLayerElementTexture>();
                if (!kept->CopyFrom(*element)) throw std::bad_alloc();
                KeptOwner owner = OwnerOf(object, *kept);
                mTextures.push_back(KeptTextures{element, std::move(kept), std::move(owner)});
                holds = true;
            }
        }
        if (!holds) continue;
        for (int i = 0; i < nodeCount; ++i) {
            auto* node = dynamic_cast<KDuzNode*>(container->GetDstObject(KDuzNode::ClassId(), i));
            if (node == nullptr || !nodesSeen.insert(node).second) continue;
            std::vector<KDuzObject*> connected = ConnectedObjects(node);
            std::sort(connected.begin(), connected.end());
            mNodes.push_back(KeptNode{KDuzHeldObject<KDuzNode>(node), std::move(connected)});
        }
    }
}

KDuzLayerObjectsSnapshot::~KDuzLayerObjectsSnapshot() = default;

void KDuzLayerObjectsSnapshot::Restore() {
    // The passes only add connections at the end: taking the added ones
    // away leaves the others in their order. First, as it needs no memory.
    for (KeptNode& entry : mNodes) {
        KDuzNode* node = entry.node.Get();
        if (node == nullptr) continue;
        DisconnectAddedObjects(node, entry.connected);
    }
    if (mScene != nullptr && !mNodes.empty()) DisconnectAddedObjects(mScene, mSceneObjects);
    // The kept states are traded back: that too needs no memory.
    for (KeptMaterials& entry : mMaterials)
        if (DropGone(entry.owner, *entry.kept)) entry.element->SwapWith(*entry.kept);
    for (KeptTextures& entry : mTextures)
        if (DropGone(entry.owner, *entry.kept)) entry.element->SwapWith(*entry.kept);
    mSceneObjects.clear();
    mMaterials.clear();
    mTextures.clear();
    mNodes.clear();
}

}  // namespace duzsdk
