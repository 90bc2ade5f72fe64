/*
 * Links public plugs and objects to their internal plug twins. It maps an internal plug back to
 * its public twin, runs connection changes with notifications to both sides, and answers count,
 * index and name queries over one side of a plug's connections. Every query goes through WalkSide,
 * which passes on only entries whose public object matches the class. CountKept and KeptAt add one
 * lazily made cursor in mCursor that remembers a count and the last index and position for one
 * plug, side and class. That cursor is reset when the plug's list stamp, the manager's public
 * epoch, the class or the side differs, and FollowListEdit keeps it in step with single insertions
 * and removals.
 */
#include "sdk/object/KDuzPlug.h"

#include "platform/ThreadMemory.h"
#include "sdk/object/KDuzProperty.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzSdkManager.h"

#include <cstring>
#include <new>
#include <vector>

namespace duzsdk {

// ---- twins -------------------------------------------------------------------

KPlugTypeInfo* KDuzPlug_internal::ClassTypeInfo() {
    return PlugTypeInfoGetRecord(kPlugTypeKDuzPlugInternal);
}

KPlugTypeInfo* KDuzPlug_internal::GetPlugTypeInfo() const { return ClassTypeInfo(); }

// The twin kind decides which internal type the plug is cast to; a null plug or one with no twin
// gives null.
KDuzPlug* KDuzGetPublicPlug(const KPlug* plug) {
    if (plug == nullptr) return nullptr;
    switch (plug->GetTwinKind()) {
        case EPlugTwin::kObject: return static_cast<const KDuzObject_internal*>(plug)->GetPublicObject();
        case EPlugTwin::kPlug: return static_cast<const KDuzPlug_internal*>(plug)->GetPublicPlug();
        case EPlugTwin::kNone: break;
    }
    return nullptr;
}

// Only an object twin gives an object; any other plug gives null, which Keeps then drops from
// every query.
KDuzObject* KDuzGetPublicObject(const KPlug* plug) {
    if (plug == nullptr || plug->GetTwinKind() != EPlugTwin::kObject) return nullptr;
    return static_cast<const KDuzObject_internal*>(plug)->GetPublicObject();
}

namespace {

// Installed as the class matcher below; a plug with no public twin never matches any class.
bool MatchPublicPlug(const KPlug* plug, const KClassIdInfo* info) {
    KDuzPlug* publicPlug = KDuzGetPublicPlug(plug);
    return publicPlug != nullptr &&
           publicPlug->IsRuntime(KClassId(const_cast<KClassIdInfo*>(info)));
}

// Whether a connected object is kept by a query on a class: a null class
// keeps every object.
bool Keeps(const KDuzObject* object, const KClassIdInfo* info) {
    if (object == nullptr) return false;
    if (info == nullptr) return true;
    return object->IsRuntime(KClassId(const_cast<KClassIdInfo*>(info)));
}

// An invalid class id reads as the object class, so a default query keeps every connected object,
// while entries that are not objects are still left out.
const KClassIdInfo* InfoOrObject(const KClassId& classId) {
    return classId.IsValid() ? classId.GetInfo() : KDuzObject::ClassId().GetInfo();
}

// The kept objects of one side of an internal plug, in connection order.
template <typename Visit>
void WalkSide(const KPlug* plug, bool sources, const KClassIdInfo* info, Visit visit) {
    if (plug == nullptr) return;
    const int count = sources ? plug->GetSourceCount() : plug->GetDestinationCount();
    for (int i = 0; i < count; ++i) {
        KPlug* other = sources ? plug->GetSource(i) : plug->GetDestination(i);
        KDuzObject* object = KDuzGetPublicObject(other);
        if (Keeps(object, info) && !visit(object)) return;
    }
}

int CountSide(const KPlug* plug, bool sources, const KClassIdInfo* info) {
    int count = 0;
    WalkSide(plug, sources, info, [&](KDuzObject*) {
        ++count;
        return true;
    });
    return count;
}

// `start` counts kept sources, not list positions, and a negative one reads as 0; with start 2,
// the first two kept sources are passed over even when their names match.
KDuzObject* FindInSources(const KPlug* plug, const KClassIdInfo* info, const char* name, int start) {
    if (name == nullptr) return nullptr;
    if (start < 0) start = 0;
    int index = 0;
    KDuzObject* found = nullptr;
    WalkSide(plug, true, info, [&](KDuzObject* object) {
        if (index++ >= start && std::strcmp(object->GetName(), name) == 0) {
            found = object;
            return false;
        }
        return true;
    });
    return found;
}

}  // namespace

void KDuzInstallClassMatcher() { KClassIdSetPlugMatcher(&MatchPublicPlug); }

// ---- the base plug ---------------------------------------------------------

KClassId KDuzPlug::ClassId() { return KDuzClassIdOf(eDuzClassPlug); }

KClassId KDuzPlug::GetClassId() const { return ClassId(); }

// The object is unregistered first; a bad_alloc from the contents is reported to the thread's
// memory state and swallowed, so the delete always runs and the object must not be used after this
// call.
void KDuzPlug::Destroy(bool recursive, bool dependents) {
    if (KDuzSdkManager* manager = GetSdkManager()) manager->UnregisterObject(this);
    // A destroy finishes however memory stands: what the contents could not
    // take along without memory stays with the manager, which destroys it
    // with itself, and the object goes (its connections with it).
    try {
        DestroyContents(recursive, dependents);
    } catch (const std::bad_alloc&) {
        duzplatform::ThreadMemoryFailed();
    }
    delete this;
}

bool KDuzPlug::Is(const KClassId& classId) const { return GetClassId().Is(classId); }

bool KDuzPlug::IsRuntime(const KClassId& classId) const {
    return GetRuntimeClassId().Is(classId);
}

// ---- connections -----------------------------------------------------------

namespace {

// Asks both sides, announces, runs the change and announces again; the
// first code is the destination's, the source's is three higher. A
// connection goes before the destination's source at `before` (-1: last).
bool ChangeConnection(KDuzPlug* destination, KDuzPlug* source, int firstCode, bool connect, int before = -1) {
    // A null source, or either side without an internal plug, fails before any notification is
    // sent.
    if (source == nullptr) return false;
    KPlug* internalDestination = destination->GetInternalPlug();
    KPlug* internalSource = source->GetInternalPlug();
    if (internalDestination == nullptr || internalSource == nullptr) return false;
    KDuzConnectEvent event{firstCode, source, destination};
    // Either side may refuse; a refusal by the source comes after the destination was asked, and
    // then neither side hears anything further.
    if (!destination->ConnectNotify(event)) return false;
    event.code = firstCode + 3;
    if (!source->ConnectNotify(event)) return false;
    event.code = firstCode + 1;
    destination->ConnectNotify(event);
    event.code = firstCode + 4;
    source->ConnectNotify(event);
    // The source goes into, or leaves, the destination's source list; the after-announcements are
    // sent whether or not the change succeeded.
    const bool done = !connect     ? internalDestination->DisconnectSource(internalSource)
                      : before < 0 ? internalDestination->ConnectSource(internalSource)
                                   : internalDestination->ConnectSourceAt(before, internalSource);
    event.code = firstCode + 2;
    destination->ConnectNotify(event);
    event.code = firstCode + 5;
    source->ConnectNotify(event);
    return done;
}

}  // namespace

bool KDuzPlug::ConnectSrcObject(KDuzObject* object) {
    return ChangeConnection(this, object, eDuzConnectAskDestination, true);
}

bool KDuzPlug::ConnectSrcObjectBefore(KDuzObject* object, int before) {
    // Every negative position becomes -1, which appends at the end.
    return ChangeConnection(this, object, eDuzConnectAskDestination, true, before < 0 ? -1 : before);
}

bool KDuzPlug::DisconnectSrcObject(KDuzObject* object) {
    return ChangeConnection(this, object, eDuzDisconnectAskDestination, false);
}

bool KDuzPlug::ConnectSrcProperty(KDuzProperty& property) {
    return ChangeConnection(this, &property, eDuzConnectAskDestination, true);
}

bool KDuzPlug::DisconnectSrcProperty(KDuzProperty& property) {
    return ChangeConnection(this, &property, eDuzDisconnectAskDestination, false);
}

bool KDuzPlug::IsConnectedSrcProperty(const KDuzProperty& property) const {
    const KPlug* plug = GetInternalPlug();
    const KPlug* source = property.GetInternalPlug();
    return plug != nullptr && source != nullptr && plug->IsSourceConnected(source);
}

bool KDuzPlug::IsConnectedSrcObject(const KDuzObject* object) const {
    const KPlug* plug = GetInternalPlug();
    return object != nullptr && plug != nullptr && object->GetInternalPlug() != nullptr &&
           plug->IsSourceConnected(object->GetInternalPlug());
}

// The reverse test: whether this plug is among the object's sources.
bool KDuzPlug::IsConnectedDstObject(const KDuzObject* object) const {
    const KPlug* plug = GetInternalPlug();
    return object != nullptr && plug != nullptr && object->GetInternalPlug() != nullptr &&
           object->GetInternalPlug()->IsSourceConnected(plug);
}

// A count alone over a side of at most this many entries is taken afresh
// while there is no cursor.
constexpr int kCountWithoutCursorUpTo = 8;

// With no cursor yet, a walk makes one only when mCursor.Repeated accepts the plug's current list
// stamp, and a count only for a side longer than kCountWithoutCursorUpTo; otherwise, or without
// memory, null makes the caller work without one.
KDuzPlug::SideCursor* KDuzPlug::CursorFor(const KPlug* plug, bool sources, const KClassIdInfo* info,
                                          bool walking) const {
    if (mCursor.Get() == nullptr) {
        if (walking && !mCursor.Repeated(plug->GetListStamp())) return nullptr; else if ((sources ? plug->GetSourceCount() : plug->GetDestinationCount()) <= kCountWithoutCursorUpTo) {
            return nullptr;
        }
        // Only a help to walks: without memory for it, they walk without
        // one, so that asking about connections never fails (a write gives a
        // scene back by walking them when memory has run out).
        auto* made = new (std::nothrow) SideCursor;
        if (made == nullptr) return nullptr;
        mCursor.bits = reinterpret_cast<std::uintptr_t>(made);
    }
    SideCursor& cursor = *mCursor.Get();
    const uint64_t stamp = plug->GetListStamp();
    const uint64_t publicEpoch = KDuzSdkManager::GetPublicEpoch(GetSdkManager());
    // Any change of plug, list stamp, public epoch, class or side discards all remembered values,
    // since positions and counts from another state would be wrong.
    if (cursor.plug != plug || cursor.stamp != stamp || cursor.publicEpoch != publicEpoch ||
        cursor.info != info || cursor.sources != sources) {
        cursor = SideCursor();
        cursor.plug = plug;
        cursor.stamp = stamp;
        cursor.publicEpoch = publicEpoch;
        cursor.info = info;
        cursor.sources = sources;
    }
    return &cursor;
}

// The count is taken once per cursor state and kept in it; a negative count means none is known
// yet.
int KDuzPlug::CountKept(bool sources, const KClassIdInfo* info) const {
    const KPlug* plug = GetInternalPlug();
    if (plug == nullptr) return 0;
    SideCursor* cursor = CursorFor(plug, sources, info, false);
    if (cursor == nullptr) return CountSide(plug, sources, info);
    if (cursor->count < 0) cursor->count = CountSide(plug, sources, info);
    return cursor->count;
}

// `index` counts kept entries only. The cursor's last index and position let repeated or
// neighbouring requests avoid walking from the start, and a known count rejects an out-of-range
// index without any walk.
KDuzObject* KDuzPlug::KeptAt(bool sources, const KClassIdInfo* info, int index) const {
    const KPlug* plug = GetInternalPlug();
    if (plug == nullptr || index < 0) return nullptr;
    // A walk without a cursor starts from the side's start, as a fresh
    // cursor does.
    SideCursor scratch;
    SideCursor* made = CursorFor(plug, sources, info, true);
    SideCursor& cursor = made != nullptr ? *made : scratch;
    if (cursor.count >= 0 && index >= cursor.count) return nullptr;
    auto at = [&](int position) {
        return KDuzGetPublicObject(sources ? plug->GetSource(position) : plug->GetDestination(position));
    };
    // The cursor is valid for the current stamp and epoch, so the entry at its position is still
    // the kept one.
    if (index == cursor.index) return at(cursor.position);
    // Walking back is chosen only when the target lies nearer the last index than the start: from
    // last index 10, index 7 walks back three steps, while index 3 restarts from position 0.
    if (cursor.index >= 0 && index < cursor.index && cursor.index - index <= index) {
        // Back from where the last walk stopped: loops that go from the
        // last index down stay linear.
        int kept = cursor.index;
        for (int position = cursor.position - 1; position >= 0; --position) {
            KDuzObject* object = at(position);
            if (!Keeps(object, info) || --kept != index) continue;
            cursor.index = kept;
            cursor.position = position;
            return object;
        }
    }
    int kept = -1;
    int position = -1;
    // Otherwise the walk starts before position 0 with kept at -1.
    if (index > cursor.index) {   // go on from where the last walk stopped
        kept = cursor.index;
        position = cursor.position;
    }
    const int size = sources ? plug->GetSourceCount() : plug->GetDestinationCount();
    while (++position < size) {
        KDuzObject* object = at(position);
        if (!Keeps(object, info) || ++kept != index) continue;
        cursor.index = kept;
        cursor.position = position;
        return object;
    }
    // Running off the end means every kept entry was seen, so kept + 1 is the side's count.
    cursor.count = kept + 1;
    return nullptr;
}

// The cursor is adjusted only if it matched the state just before this edit; otherwise it is left
// to be reset by the next lookup.
void KDuzPlug::FollowListEdit(const KPlug* plug, bool sources, int position, const KPlug* other, bool inserted,
                              uint64_t stampBefore) const {
    SideCursor* cursor = mCursor.Get();
    if (cursor == nullptr || cursor->plug != plug || cursor->stamp != stampBefore ||
        cursor->publicEpoch != KDuzSdkManager::GetPublicEpoch(GetSdkManager()))
        return;
    // The new stamp is taken even when the edit was on the other side, so a cursor for one side
    // survives edits to the other.
    cursor->stamp = plug->GetListStamp();
    if (cursor->sources != sources) return;
    // The entry is kept as a walk would have kept it: its public object is
    // there (a detached one moved the epoch, above).
    const bool kept = Keeps(KDuzGetPublicObject(other), cursor->info);
    if (kept && cursor->count >= 0) cursor->count += inserted ? 1 : -1;
    if (cursor->index < 0) return;
    // An insertion at the cursor's own position goes before it and shifts it: with the cursor at
    // position 5 and index 3, inserting a kept entry at 5 gives position 6 and index 4.
    if (inserted ? position <= cursor->position : position < cursor->position) {
        cursor->position += inserted ? 1 : -1;
        if (kept) cursor->index += inserted ? 1 : -1;
    } else if (!inserted && position == cursor->position) {
        // The object the walk stopped at went: the next walk starts afresh.
        cursor->index = -1;
        cursor->position = -1;
    }
}

int KDuzPlug::GetSrcObjectCount(const KClassId& classId) const { return CountKept(true, InfoOrObject(classId)); }

KDuzObject* KDuzPlug::GetSrcObject(const KClassId& classId, int index) const {
    return KeptAt(true, InfoOrObject(classId), index);
}

KDuzObject* KDuzPlug::FindSrcObject(const KClassId& classId, const char* name, int start) const {
    return FindInSources(GetInternalPlug(), InfoOrObject(classId), name, start);
}

// The sources are gathered first because each disconnect edits the list being walked; they go from
// the last, and true is returned even when a disconnect is refused.
bool KDuzPlug::DisconnectAllSrcObjects(const KClassId& classId) {
    std::vector<KDuzObject*> sources;
    WalkSide(GetInternalPlug(), true, InfoOrObject(classId), [&](KDuzObject* object) {
        sources.push_back(object);
        return true;
    });
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) DisconnectSrcObject(*it);
    return true;
}

int KDuzPlug::GetDstObjectCount(const KClassId& classId) const { return CountKept(false, InfoOrObject(classId)); }

KDuzObject* KDuzPlug::GetDstObject(const KClassId& classId, int index) const {
    return KeptAt(false, InfoOrObject(classId), index);
}

// Unlike the class id forms, a null info matches nothing here instead of every object.
int KDuzPlug::GetSrcObjectCountByInfo(const KClassIdInfo* info) const {
    return info != nullptr ? CountKept(true, info) : 0;
}

KDuzObject* KDuzPlug::GetSrcObjectByInfo(int index, const KClassIdInfo* info) const {
    return info != nullptr ? KeptAt(true, info, index) : nullptr;
}

KDuzObject* KDuzPlug::FindSrcObjectByInfo(const char* name, const KClassIdInfo* info, int start) const {
    return info != nullptr ? FindInSources(GetInternalPlug(), info, name, start) : nullptr;
}

KDuzObject* KDuzPlug::GetDstObjectByInfo(int index, const KClassIdInfo* info) const {
    return info != nullptr ? KeptAt(false, info, index) : nullptr;
}

}  // namespace duzsdk
