// The places of a node's own materials and textures: where the geometry's
// layers of a shared geometry find them, kept when one of them is destroyed.
#include "sdk/scene/KDuzNode.h"

#include <algorithm>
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

// Calls visit(object) for each source of the node of the kind, in order;
// needs no memory.
template <class Visit>
void VisitOfKind(const KDuzNode& node, int kind, Visit visit) {
    const KPlug* plug = node.GetInternalPlug();
    for (int i = 0, count = plug != nullptr ? plug->GetSourceCount() : 0; i < count; ++i) {
        KDuzObject* source = KDuzGetPublicObject(plug->GetSource(i));
        if (source != nullptr && PlaceKindOf(*source) == kind) visit(source);
    }
}

// Drops the emptied places that come after every one of the `listed`
// objects of the kind: nothing stays in its place behind them.
void DropTrailing(std::vector<int>& places, int listed) {
    // Place j of the ascending list has j emptied places before it, so
    // places[j] - j listed objects.
    while (!places.empty() && places.back() - static_cast<int>(places.size() - 1) >= listed) places.pop_back();
}

}  // namespace

void KDuzNode::KeepPlaceOf(const KDuzObject* object) noexcept {
    const int kind = object != nullptr ? PlaceKindOf(*object) : -1;
    if (kind < 0) return;
    int position = -1;
    int listed = 0;
    VisitOfKind(*this, kind, [&](const KDuzObject* source) {
        if (source == object) position = listed;
        ++listed;
    });
    if (position < 0) return;
    try {
        std::vector<int>& places = MutableRare().emptiedPlaces[kind];
        // Its place: its position among those listed, counted past the
        // emptied places before it.
        int place = position;
        auto at = places.begin();
        for (; at != places.end() && *at <= place; ++at) ++place;
        places.insert(at, place);
        DropTrailing(places, listed - 1);
    } catch (const std::bad_alloc&) {
    }
}

void KDuzNode::DropTrailingEmptiedPlaces(const KDuzObject* disconnected) noexcept {
    const int kind = disconnected != nullptr ? PlaceKindOf(*disconnected) : -1;
    if (kind < 0 || mRare == nullptr || mRare->emptiedPlaces[kind].empty()) return;
    int listed = 0;
    VisitOfKind(*this, kind, [&](const KDuzObject*) { ++listed; });
    DropTrailing(mRare->emptiedPlaces[kind], listed);
}

void KDuzNode::CollectSrcObjectsByPlace(const KClassId& classId, std::vector<KDuzObject*>& out) const {
    const int kind = PlaceKind(classId);
    if (kind < 0 || mRare == nullptr || mRare->emptiedPlaces[kind].empty()) {
        KDuzCollectSrcObjects(this, classId, out);
        return;
    }
    out.clear();
    const std::vector<int>& places = mRare->emptiedPlaces[kind];
    size_t next = 0;
    VisitOfKind(*this, kind, [&](KDuzObject* source) {
        while (next < places.size() && places[next] == static_cast<int>(out.size())) {
            out.push_back(nullptr);
            ++next;
        }
        out.push_back(source);
    });
}

std::vector<int> KDuzNode::GetEmptiedPlaces(const KClassId& classId) const {
    const int kind = PlaceKind(classId);
    return kind >= 0 && mRare != nullptr ? mRare->emptiedPlaces[kind] : std::vector<int>();
}

void KDuzNode::SwapEmptiedPlaces(const KClassId& classId, std::vector<int>& places) noexcept {
    const int kind = PlaceKind(classId);
    if (kind < 0) return;
    if (mRare == nullptr && places.empty()) return;
    try {
        MutableRare().emptiedPlaces[kind].swap(places);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace duzsdk
