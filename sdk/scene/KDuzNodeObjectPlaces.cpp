// The places of a node's own materials and textures: where the geometry's
// layers of a shared geometry find them, kept when one of them is destroyed.
// An emptied place is counted against the object listed after it, so that
// keeping one costs the walk to that object, not a count of the node's list.
#include "sdk/scene/KDuzNode.h"

#include <new>

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// 0 for materials, 1 for textures, -1 for a class whose places are not
// kept (a class below them lists some of them only, in other places).
int PlaceKind(const KClassId& classId) {
    if (classId == KDuzClassIdOf(eDuzClassSurfaceMaterial)) return 0;
    if (classId == KDuzClassIdOf(eDuzClassTexture)) return 1;
    return -1;
}

int PlaceKindOf(const KDuzObject& object) {
    if (object.IsRuntime(KDuzClassIdOf(eDuzClassSurfaceMaterial))) return 0;
    if (object.IsRuntime(KDuzClassIdOf(eDuzClassTexture))) return 1;
    return -1;
}

// The source of the kind listed after `object` in the node's list; null
// when none is. Needs no memory.
const KDuzObject* NextOfKind(const KDuzNode& node, int kind, const KDuzObject& object) {
    const KPlug* plug = node.GetInternalPlug();
    const int at = plug != nullptr ? plug->FindSource(object.GetInternalPlug()) : -1;
    if (at < 0) return nullptr;
    for (int i = at + 1, count = plug->GetSourceCount(); i < count; ++i) {
        const KDuzObject* source = KDuzGetPublicObject(plug->GetSource(i));
        if (source != nullptr && PlaceKindOf(*source) == kind) return source;
    }
    return nullptr;
}

// The emptied places counted against the object, taken out.
int TakeCount(std::unordered_map<const KDuzObject*, int>& before, const KDuzObject* object) {
    const auto found = before.find(object);
    if (found == before.end()) return 0;
    const int count = found->second;
    before.erase(found);
    return count;
}

}  // namespace

void KDuzNode::KeepPlaceOf(const KDuzObject* object) noexcept {
    const int kind = object != nullptr ? PlaceKindOf(*object) : -1;
    if (kind < 0) return;
    const KDuzObject* next = NextOfKind(*this, kind, *object);
    if (next == nullptr && (mRare == nullptr || mRare->emptiedBefore[kind].empty())) return;
    try {
        std::unordered_map<const KDuzObject*, int>& before = MutableRare().emptiedBefore[kind];
        // Its place and those emptied before it come before the next one;
        // nothing comes after the last: its place goes with those.
        const int count = TakeCount(before, object) + 1;
        if (next != nullptr) before[next] += count;
    } catch (const std::bad_alloc&) {
    }
}

void KDuzNode::LetGoOfPlaceOf(const KDuzObject* disconnecting) noexcept {
    const int kind = disconnecting != nullptr ? PlaceKindOf(*disconnecting) : -1;
    if (kind < 0 || mRare == nullptr || mRare->emptiedBefore[kind].empty()) return;
    std::unordered_map<const KDuzObject*, int>& before = mRare->emptiedBefore[kind];
    const int count = TakeCount(before, disconnecting);
    if (count == 0) return;
    // Its own place closes up; those emptied before it stay before the next.
    if (const KDuzObject* next = NextOfKind(*this, kind, *disconnecting)) {
        try {
            before[next] += count;
        } catch (const std::bad_alloc&) {
        }
    }
}

void KDuzNode::CollectSrcObjectsByPlace(const KClassId& classId, std::vector<KDuzObject*>& out) const {
    const int kind = PlaceKind(classId);
    if (kind < 0 || mRare == nullptr || mRare->emptiedBefore[kind].empty()) {
        KDuzCollectSrcObjects(this, classId, out);
        return;
    }
    out.clear();
    const std::unordered_map<const KDuzObject*, int>& before = mRare->emptiedBefore[kind];
    const KPlug* plug = GetInternalPlug();
    for (int i = 0, count = plug != nullptr ? plug->GetSourceCount() : 0; i < count; ++i) {
        KDuzObject* source = KDuzGetPublicObject(plug->GetSource(i));
        if (source == nullptr || PlaceKindOf(*source) != kind) continue;
        if (const auto found = before.find(source); found != before.end()) out.insert(out.end(), found->second, nullptr);
        out.push_back(source);
    }
}

}  // namespace duzsdk
