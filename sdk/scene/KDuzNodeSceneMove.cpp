// A node moved below a node of another scene goes into that scene with
// what it carries: its subtree, and every object of the scene it leaves
// that those nodes, or the objects they carry, hold as sources (attributes,
// materials, textures, their videos, deformers and clusters), through the
// objects or through their properties, and the materials and textures the
// carried geometries' layers list. A scene writes what it holds: one left
// behind would be written by neither. An object that something staying
// behind holds too (a mesh other nodes there show, a material of theirs)
// is in both scenes from then on: each writes it, and emptying or
// destroying one leaves it to the other (KDuzScene). Nodes join through the
// tree alone: the node a cluster, a constraint or a target points at stays
// where it is. The scene's own root and camera-switcher nodes stay with it.
#include "sdk/scene/KDuzNode.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzNodeInternal.h"
#include "sdk/scene/KDuzScene.h"

#include <new>
#include <unordered_map>
#include <vector>

namespace duzsdk {

namespace {

// The object a destination link ends at: a property's owner for a link to
// a property.
KDuzObject* HolderOf(const KPlug* plug) {
    for (int depth = 0; plug != nullptr && depth < 64; ++depth, plug = plug->GetOwner())
        if (KDuzObject* object = KDuzGetPublicObject(plug)) return object;
    return nullptr;
}

class SceneMove {
public:
    SceneMove(KDuzObject& from, KDuzObject& to) : mFrom(from), mTo(to) {}

    // What the subtree carries, nodes first met first.
    void Gather(KDuzNode& child) {
        const KClassId nodeClass = KDuzClassIdOf(eDuzClassNode);
        std::vector<KDuzObject*> pending{&child};
        std::vector<KDuzObject*> sources;
        while (!pending.empty()) {
            KDuzObject* object = pending.back();
            pending.pop_back();
            // Each object once, and only what the scene it leaves holds.
            if (mIndex.count(object) != 0 || !mFrom.IsConnectedSrcObject(object)) continue;
            const bool node = object->Is(nodeClass);
            mIndex.emplace(object, mCarried.size());
            mCarried.push_back({object, node, false});
            auto carry = [&](const KDuzPlug* plug) {
                KDuzCollectSrcObjects(plug, KClassId(), sources);
                for (KDuzObject* source : sources)
                    if ((node && plug == object) || !source->Is(nodeClass)) pending.push_back(source);
            };
            carry(object);
            // Objects connect to a property through its handle: one without
            // a handle has none.
            for (int p = 0; p < object->GetPropertyCount(); ++p) {
                if (!object->IsPropertyHandleMade(p)) continue;
                const KDuzProperty property = object->GetPropertyAt(p);
                if (property.IsValid()) carry(&property);
            }
            if (const auto* attribute = dynamic_cast<const KDuzNodeAttribute*>(object)) {
                sources.clear();
                attribute->CollectListedObjects(sources);
                pending.insert(pending.end(), sources.begin(), sources.end());
                mGeometries.push_back(object);
            }
        }
    }

    // Which carried objects something staying behind still holds: a link
    // from an object of the scene left that is not carried, or is carried
    // and stays; or, for a material or texture, a layer of a geometry that
    // does not leave. Settled by passes until none changes.
    void FindWhatStays() {
        const auto& passes = KDuzSceneGetLayerPasses();
        for (bool changed = true; changed;) {
            changed = false;
            std::vector<KDuzObject*> leaving;
            for (KDuzObject* geometry : mGeometries)
                if (!mCarried[mIndex.at(geometry)].stays) leaving.push_back(geometry);
            for (Carried& carried : mCarried) {
                if (carried.node || carried.stays) continue;
                carried.stays = HeldByWhatStays(*carried.object) ||
                                (passes.listedByOtherLayers != nullptr && passes.listedByOtherLayers(*carried.object, leaving));
                changed = changed || carried.stays;
            }
        }
    }

    // Joins each carried object to the new scene, then lets go of those
    // nothing holds behind; an object the new scene refuses stays where it
    // was rather than in none.
    void Move() {
        bool shared = false;
        for (const Carried& carried : mCarried) {
            if (!mTo.IsConnectedSrcObject(carried.object) && !mTo.ConnectSrcObject(carried.object)) continue;
            if (carried.stays) {
                shared = true;
            } else {
                mFrom.DisconnectSrcObject(carried.object);
            }
        }
        if (shared && mTo.GetSdkManager() != nullptr) mTo.GetSdkManager()->NoteObjectsInTwoScenes();
    }

private:
    struct Carried {
        KDuzObject* object;
        bool node;
        bool stays;
    };

    bool HeldByWhatStays(const KDuzObject& object) const {
        const KClassId sceneClass = KDuzClassIdOf(eDuzClassScene);
        const KPlug* plug = object.GetInternalPlug();
        for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count; ++i) {
            KDuzObject* holder = HolderOf(plug->GetDestination(i));
            if (holder == nullptr || holder == &object || holder->IsRuntime(sceneClass)) continue;
            const auto carried = mIndex.find(holder);
            if (carried != mIndex.end() ? mCarried[carried->second].stays : mFrom.IsConnectedSrcObject(holder))
                return true;
        }
        return false;
    }

    KDuzObject& mFrom;
    KDuzObject& mTo;
    std::vector<Carried> mCarried;
    std::unordered_map<const KDuzObject*, size_t> mIndex;
    std::vector<KDuzObject*> mGeometries;
};

}  // namespace

void KDuzJoinSceneOfParent(const KDuzNode& parent, KDuzNode& child) {
    KDuzObject* to = parent.GetScene();
    KDuzObject* from = child.GetScene();
    if (to == nullptr || from == nullptr || to == from || to->GetSdkManager() != from->GetSdkManager()) return;
    if (const auto* left = dynamic_cast<const KDuzScene*>(from);
        left != nullptr && (&child == left->GetRootNode() || &child == left->GetCameraSwitcherNode()))
        return;
    SceneMove move(*from, *to);
    try {
        move.Gather(child);
        move.FindWhatStays();
    } catch (const std::bad_alloc&) {
        // Without room to tell what moves, the subtree stays in its scene
        // whole: below the new parent, written by neither, as a node never
        // joined to a scene is.
        return;
    }
    move.Move();
}

}  // namespace duzsdk
