/*
 * Implements KObject, a plug that owns a list of properties, a name and a namespace, selection
 * flags and a lazily made block of rarely used state, plus free helpers that split and join
 * colon-separated names. The property list holds slots described by a KPropertySlotTable first,
 * which may be unmade or not yet stored, and then ordinary "filed" properties, which a by-name
 * table indexes once there are enough of them. Connection, value and object events pass through
 * the object to its container, its event sink and its broadcast receivers before KPlug handles
 * them. Names, namespaces and cached full names follow the hierarchy formed by connections between
 * objects of one hierarchy type. Merge moves one object's connections and values onto another and
 * can take that other's name and namespace.
 */
#include "sdk/object/KObject.h"

#include "sdk/base/KMemory.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KObjectList.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/KPropertySlotTable.h"
#include "sdk/object/KPropertyTemplate.h"
#include "sdk/object/KWorld.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

namespace duzsdk {

namespace {

// Selections in every thread are numbered in one order.
std::atomic<int> gSelectionCounter{0};

// True for null, for the empty string and for text made only of ' ' characters; tabs or other
// whitespace count as text. SetName uses this to turn a blank name into "1".
bool IsBlank(const char* text) {
    if (text == nullptr) return true;
    for (const char* p = text; *p; ++p) {
        if (*p != ' ') return false;
    }
    return true;
}

// Null text compares as the empty string, so a stored empty name equals nullptr.
bool SameText(const KString& stored, const char* text) {
    return std::strcmp(stored.Buffer(), text != nullptr ? text : "") == 0;
}

}  // namespace

// Goes through GetInterface rather than a C++ cast, so any plug that answers kInterfaceObject
// converts, and null in gives null out.
KObject* KObjectCast(KPlug* plug) {
    if (plug == nullptr) return nullptr;
    return static_cast<KObject*>(plug->GetInterface(KObject::kInterfaceObject));
}

// ---- construction and teardown ---------------------------------------------

KObject::KObject() = default;

// Inside this destructor, calls to TeardownHook6, Teardown and ReleaseOwnedBlock run KObject's own
// versions even where a subclass overrides them, because the derived part is already gone. The
// object owns the event sink and the owned blocks: the sink is deleted, and each block goes
// through ReleaseOwnedBlock and is then freed with KMemFree. Source objects are cut first, and
// then the container drops this object as a source.
KObject::~KObject() {
    if (!(GetFlags() & kTornDown)) {
        TeardownHook6();
        Teardown();
    }
    if (mRare != nullptr) {
        delete mRare->eventSink;
        mRare->eventSink = nullptr;
    }
    if (KPlug::GetSourceCount() > 0) DisconnectSourceObjects();
    if (KObject* container = GetContainer()) container->DisconnectSource(this);
    if (mRare != nullptr) {
        for (void* block : mRare->ownedBlocks) {
            ReleaseOwnedBlock(block);
            KMemFree(block);
        }
        mRare->ownedBlocks.clear();
    }
    delete[] mName;
}

// Made on first use, so objects that never need a namespace, sink, name table or owned blocks
// carry only a null pointer.
KObject::Rare& KObject::GetRare() {
    if (mRare == nullptr) mRare = std::make_unique<Rare>();
    return *mRare;
}

// Creates the Rare block and then the table as needed. FileName calls it, so filing a name always
// has a table to write to.
KObject::NameTable& KObject::GetNameTable() {
    Rare& rare = GetRare();
    if (rare.names == nullptr) rare.names = std::make_unique<NameTable>();
    return *rare.names;
}

// Only the name table holds entries. Without it the answer is null for every property, filed ones
// included, so callers that also work without a table use FiledPosition instead.
KObject::PropertyEntry* KObject::FindEntry(const KProperty* property) const {
    if (Names() == nullptr) return nullptr;
    auto found = Names()->entries.find(property);
    return found != Names()->entries.end() ? &found->second : nullptr;
}

// Returns the list index of a filed property, which is always at or beyond mSlotCount, or -1. With
// a name table this is one hash lookup; without one it is a linear scan of the filed part. While
// slots are unstored the list is always empty (ListSlots needs an empty list, and AddProperty
// stores slots before it appends), so -1 can be returned at once.
int KObject::FiledPosition(const KProperty* property) const {
    if (Names() != nullptr) {
        const PropertyEntry* entry = FindEntry(property);
        return entry != nullptr ? entry->position : -1;
    }
    if (property == nullptr || mSlotsUnstored) return -1;
    for (size_t i = static_cast<size_t>(mSlotCount); i < mProperties.size(); ++i)
        if (mProperties[i] == property) return static_cast<int>(i);
    return -1;
}

// Builds the name table only once the filed part, not counting slots, grows past kNameTableFrom,
// and only if no table exists yet. Every filed property gets an entry with its position and name
// and is put into its name bucket. When memory runs out the partial table is dropped, and lookups
// fall back to linear scans until a later AddProperty calls this again.
void KObject::FileAllOnceMany() {
    if (Names() != nullptr || mSlotsUnstored ||
        static_cast<int>(mProperties.size()) - mSlotCount <= kNameTableFrom)
        return;
    try {
        Rare& rare = GetRare();
        rare.names = std::make_unique<NameTable>();
        // Every suffix hint starts again from 0, which is always right.
        rare.suffixHints.clear();
        for (int i = mSlotCount; i < static_cast<int>(mProperties.size()); ++i) {
            KProperty* property = mProperties[static_cast<size_t>(i)];
            // The entry is filled before FileName runs, because FileName reads the positions of
            // the bucket's members through FindEntry.
            PropertyEntry& entry = Names()->entries[property];
            entry.position = i;
            entry.name = property->GetName();
            FileName(property, entry.name, i);
        }
    } catch (const std::bad_alloc&) {
        // Made again by the next property added.
        DropNameTable();
    }
}

// Called from bad_alloc handlers, so it must not throw. Suffix hints are dropped along with the
// table, because CreateProperty and UnfileName use hints only while a table exists.
void KObject::DropNameTable() noexcept {
    if (mRare == nullptr) return;
    mRare->names.reset();
    mRare->suffixHints.clear();
}

// The copy is made before the old buffer is freed, so a failing new leaves the old name in place.
// Null or empty text stores no buffer at all.
void KObject::SetNameText(const char* text) {
    char* block = nullptr;
    if (text != nullptr && *text != '\0') {
        const std::size_t size = std::strlen(text) + 1;
        block = new char[size];
        std::memcpy(block, text, size);
    }
    delete[] mName;
    mName = block;
}

KPlugTypeInfo* KObject::ClassTypeInfo() { return PlugTypeInfoGetRecord(kPlugTypeKObject); }

KPlugTypeInfo* KObject::GetPlugTypeInfo() const { return ClassTypeInfo(); }

void* KObject::GetInterface(unsigned id) {
    if (id == kInterfaceObject) return this;
    return KPlug::GetInterface(id);
}

// Nothing is registered unless the space has a world; the world then receives the object together
// with its space.
void KObject::Initialize(KObjectSpace* space) {
    if (space != nullptr && space->GetWorld() != nullptr) space->GetWorld()->AddObject(this, space);
}

void KObject::Teardown() { DisconnectOnDestroy(); }

// Runs once: the kTornDown check makes repeated calls do nothing. kStateDestroying is set first,
// so connection-removed events stop reaching the event sink, OnConnectionsChanged ignores the
// disconnections that follow, and DestroyProperty clears the owner of properties it does not own.
// The destroying broadcast goes out only when there is a container. After that the object drops
// its connections, its properties and its world entry, and KPlug's teardown runs last.
void KObject::DisconnectOnDestroy() {
    if (GetFlags() & kTornDown) return;
    mState |= kStateDestroying;
    if (GetContainer() != nullptr) Broadcast(kBroadcastDestroying, nullptr, nullptr, -1);
    DisconnectAll();
    RemoveAllProperties();
    if (mSpace != nullptr && mSpace->GetWorld() != nullptr) mSpace->GetWorld()->RemoveObject(this);
    KPlug::Teardown();
}

// Clears the selection bit through SetFlags, so the deselect broadcast and event are sent while
// the container can still be reached. This happens only in the same case in which GetContainer
// answers.
void KObject::TeardownHook6() {
    if (KPlugSystemIsActive() && GetContainer() != nullptr) SetFlags(mObjectFlags & ~1);
}

// ---- events ----------------------------------------------------------------

bool KObject::IsReplacementPending(KPlug* a, KPlug* b) {
    // A record matches the pair in either order and on either side, so asking about (a, b) also
    // finds a record stored as (b, a).
    if (mRare == nullptr) return false;
    for (const PendingReplacement& p : mRare->pending) {
        if ((p.plug == a && p.other == b) || (p.plug == b && p.other == a)) return true;
    }
    return false;
}

bool KObject::IsDetachable(int check) {
    // Detachable means: no check requested, no sources, and either no destination or exactly one
    // while a container is set. In addition, no made property may have any source or destination.
    if (check != 0 || KPlug::GetSourceCount() != 0) return false;
    const int destinations = KPlug::GetDestinationCount();
    if (destinations > 1 || (destinations == 1 && GetContainer() == nullptr)) return false;
    for (KProperty* property : mProperties) {
        if (property == nullptr) continue;   // an unmade slot has no connections
        if (property->GetSourceCount() != 0 || property->GetDestinationCount() != 0) return false;
    }
    return true;
}

bool KObject::SendValueEvent(int a, int code, KPlug* plug, const void* newValue,
                             const void* oldValue, int d) {
    // The container hears the value event before KPlug dispatches it; this happens only while the
    // plug system is active.
    if (KPlugSystemIsActive()) {
        if (KObject* container = GetContainer())
            container->OnContainedValueEvent(this, a, code, plug, newValue, oldValue, d);
    }
    return KPlug::SendValueEvent(a, code, plug, newValue, oldValue, d);
}

bool KObject::SendObjectEvent(int a, int code, KPlug* object, const void* data, const void* c,
                              int d) {
    // Same order as SendValueEvent: the container sees the object event first, then KPlug
    // dispatches it.
    if (KPlugSystemIsActive()) {
        if (KObject* container = GetContainer())
            container->OnContainedObjectEvent(this, a, code, object, data, c, d);
    }
    return KPlug::SendObjectEvent(a, code, object, data, c, d);
}

bool KObject::SendConnectionEvent(const KPlugEventChain* chain, int code, KPlug* plug, int index,
                                  KPlug* other, int flags, KPlug* extra) {
    // A replacing event records the pair (plug, other, extra) with its side: 1 for the source
    // side, 0 for the destination side. The matching replaced event removes the first record with
    // the same plug, other and side. Meanwhile IsReplacementPending reports the pair as in flight.
    if (code == kEventSourceSideReplacing || code == kEventDestinationSideReplacing) {
        GetRare().pending.push_back({plug, other, extra, code == kEventSourceSideReplacing ? 1 : 0});
    } else if ((code == kEventSourceSideReplaced || code == kEventDestinationSideReplaced) && mRare != nullptr) {
        const int side = code == kEventSourceSideReplaced ? 1 : 0;
        std::vector<PendingReplacement>& pending = mRare->pending;
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->plug == plug && it->other == other && it->sourceSide == side) {
                pending.erase(it);
                break;
            }
        }
    }

    // Results start as true. A handler that answers false stops the event here, before the
    // container and KPlug see it.
    bool result = true;
    KObject* otherObject = KObjectCast(other);
    if (otherObject != nullptr) {
        // For the object's own plug, the sink and OnSourceEvent share the kind numbers 1 adding, 4
        // added, 2 removing and 5 removed. Because of &&, OnSourceEvent is skipped when the sink
        // call answers false. Destination-side events go only to OnDestinationEvent.
        if (plug == this) {
            switch (code) {
                case kEventSourceAdding:
                    result = NotifyEventSink(plug, 1, otherObject, index) && OnSourceEvent(1, otherObject, index);
                    break;
                case kEventDestinationAdding: result = OnDestinationEvent(1, otherObject, index); break;
                case kEventSourceAdded:
                    result = NotifyEventSink(plug, 4, otherObject, index) && OnSourceEvent(4, otherObject, index);
                    break;
                case kEventDestinationAdded: result = OnDestinationEvent(4, otherObject, index); break;
                case kEventSourceRemoving:
                    result = NotifyEventSink(plug, 2, otherObject, index) && OnSourceEvent(2, otherObject, index);
                    break;
                case kEventDestinationRemoving: result = OnDestinationEvent(2, otherObject, index); break;
                case kEventSourceRemoved:
                    result = NotifyEventSink(plug, 5, otherObject, index) && OnSourceEvent(5, otherObject, index);
                    break;
                case kEventDestinationRemoved: result = OnDestinationEvent(5, otherObject, index); break;
                case 14:
                case 15: result = OnSourceEvent(code, otherObject, index); break;
                default: break;
            }
        } else {
            switch (code) {
                case kEventSourceAdding: result = NotifyEventSink(plug, 1, otherObject, index); break;
                case kEventSourceAdded: result = NotifyEventSink(plug, 4, otherObject, index); break;
                case kEventSourceRemoving: result = NotifyEventSink(plug, 2, otherObject, index); break;
                case kEventSourceRemoved:
                    if (!(mState & kStateDestroying)) result = NotifyEventSink(plug, 5, otherObject, index);
                    break;
                default: break;
            }
        }
    } else if (code == kEventPlug16 || code == kEventPlug17) {
        // With no object on the far end, plug events 16 and 17 reach the sink as kinds 6 and 7.
        // NotifyEventSink passes them on only for the object's own plug.
        result = NotifyEventSink(plug, code == kEventPlug16 ? 6 : 7, nullptr, index);
    }
    if (!result) return false;
    // The container can veto as well, through OnContainedConnectionEvent. That happens after the
    // local handlers and before KPlug's dispatch.
    if (KObject* container = GetContainer()) {
        if (!container->OnContainedConnectionEvent(this, chain, code, plug, index, other, flags, extra))
            return false;
    }
    return KPlug::SendConnectionEvent(chain, code, plug, index, other, flags, extra);
}

void KObject::OnConnectionsChanged(KPlug* plug) {
    // The object's own plug, the usual one, is no property: no type walk.
    if (plug == this || (mState & kStateDestroying)) return;
    // Only a reference property qualifies. One already in its own disconnect walk, or already torn
    // down, is left alone so that it is not destroyed twice.
    KProperty* property = KPropertyCast(plug);
    if (property == nullptr || property->GetValueType() != eKPropReference) return;
    if (property->IsInDisconnectWalk() || (property->GetFlags() & kTornDown)) return;
    // A reference property whose target went away goes with it.
    if (property->GetSourceProperty(0) != nullptr) return;
    // The index is looked up fresh because earlier removals may have shifted the list. A property
    // that is no longer listed is skipped.
    int index = IndexOfProperty(property);
    if (index >= 0) DestroyProperty(index);
}

bool KObject::NotifyEventSink(KPlug* plug, int kind, KObject* other, int) {
    // Always answers true. It does nothing unless the event concerns the object's own plug and a
    // sink is set. The record carries both raw pointers and handles for the object and the other
    // object.
    if (plug != this || mRare == nullptr || mRare->eventSink == nullptr) return true;
    KObjectEventRecord record;
    record.kind = kind;
    record.object = this;
    record.objectRef = HdlKObject::FromPlug(this);
    record.other = other;
    record.otherRef = HdlKObject::FromPlug(other);
    mRare->eventSink->OnObjectEvent(record);
    return true;
}

bool KObject::OnSourceEvent(int kind, KObject* other, int index) {
    // Turns the event kind into broadcasts. Kind 4 (source added) broadcasts added, may rewrite
    // the new source's namespace, and then broadcasts sources-changed with the connection index.
    // Kind 5 broadcasts removed and then sources-changed.
    switch (kind) {
        case 1:
            if (other != nullptr) Broadcast(kBroadcastSourceAdding, other, nullptr, -1);
            break;
        case 2: Broadcast(kBroadcastSourceRemoving, other, nullptr, -1); break;
        case 4: {
            Broadcast(kBroadcastSourceAdded, other, nullptr, index);
            // The rewrite happens only when both objects are of the other's hierarchy type and the
            // other has a namespace. For example, with this object's path "a:b" and the new
            // child's namespace "a:b:c", the child is set to "c".
            const int hierarchy = other != nullptr ? other->GetHierarchyTypeNumber() : -1;
            if (hierarchy != -1 && other->GetNamespace()[0] != '\0' && other->IsPlugType(hierarchy) &&
                IsPlugType(hierarchy)) {
                KString relative = KObjectRelativeNamespace(GetHierarchicalPath().Buffer(),
                                                            other->GetNamespace());
                other->SetNamespace(relative.Buffer());
            }
            Broadcast(kBroadcastSourcesChanged, other, nullptr, index);
            break;
        }
        case 5:
            Broadcast(kBroadcastSourceRemoved, other, nullptr, -1);
            Broadcast(kBroadcastSourcesChanged, other, nullptr, index);
            break;
        case 14: Broadcast(kBroadcastConnection14, other, nullptr, -1); break;
        case 15: Broadcast(kBroadcastConnection15, other, nullptr, -1); break;
        default: break;
    }
    return true;
}

bool KObject::OnDestinationEvent(int, KObject*, int) { return true; }

bool KObject::Broadcast(int code, const void* a, const void* b, int index) {
    // The destroying broadcast also sends the teardown object event. That event goes out before
    // the container or any receiver hears the broadcast.
    if (code == kBroadcastDestroying)
        SendObjectEvent(0, kObjectEventTeardown, this, nullptr, nullptr, 0);
    if (KPlugSystemIsActive()) {
        // The container is told first, and only while the plug system is active. The destination
        // walk below happens either way.
        if (KObject* container = GetContainer()) container->OnContainedBroadcast(this, code, a, b, index);
    }
    // The receivers are the destinations the object type accepts, walked in
    // place: a typed view of them would cost an allocation and a copy of
    // every connection, and then a mirrored entry on every later connect.
    // Read the list afresh at each step: a receiver may cut connections.
    // A public object's twin answers no broadcast (its OnBroadcast is final
    // and does nothing), and nearly every receiver is one: it is passed by
    // its twin kind alone.
    const KPlugFilter* objectType = PlugTypeInfoGet(kPlugTypeKObject);
    for (int i = 0; i < KPlug::GetDestinationCount(); ++i) {
        KPlug* destination = KPlug::GetDestination(i);
        if (destination->GetTwinKind() == EPlugTwin::kObject) continue;
        if (!objectType->Accepts(destination)) continue;
        KObject* receiver = KObjectCast(destination);
        if (receiver == nullptr) break;
        receiver->OnBroadcast(code, this, a, b);
    }
    return true;
}

bool KObject::OnBroadcast(int, KObject*, const void*, const void*) { return false; }

bool KObject::DefaultHooksHearConnection(const KPlug* other, bool asDestination) const {
    // Predicts whether a connection with `other` would reach any handler, following the same
    // checks that SendConnectionEvent, OnSourceEvent and Broadcast make. Reporting events, having
    // a container or having a sink always counts.
    if (ReportsEvents() || GetContainer() != nullptr) return true;
    if (mRare != nullptr && mRare->eventSink != nullptr) return true;
    // As a source, OnDestinationEvent answers and does nothing; about a
    // plug that is not an object, nothing is said at all.
    const KObject* source = asDestination ? KObjectCast(const_cast<KPlug*>(other)) : nullptr;
    if (source == nullptr) return false;
    // A source object with a hierarchy type counts, because OnSourceEvent may rewrite its
    // namespace and broadcasts to the receivers.
    if (source->GetHierarchyTypeNumber() != -1) return true;
    // The receivers Broadcast would reach, as it finds them; one that hears
    // nothing (the registry, a twin) is passed whether it would be reached
    // or not.
    // The type is looked up for a destination that gets that far: most
    // objects' destinations are twins and the registry.
    for (int i = 0; i < KPlug::GetDestinationCount(); ++i) {
        KPlug* destination = KPlug::GetDestination(i);
        if (destination->GetTwinKind() == EPlugTwin::kObject) continue;
        const KObject* receiver = KObjectCast(destination);
        if (receiver != nullptr && !receiver->HearsBroadcasts()) continue;
        if (!PlugTypeInfoGet(kPlugTypeKObject)->Accepts(destination)) continue;
        if (receiver == nullptr) break;
        return true;
    }
    return false;
}

bool KObject::BroadcastEvent25() { return Broadcast(25, nullptr, nullptr, -1); }

bool KObject::BroadcastEvent26() { return Broadcast(26, nullptr, nullptr, -1); }

bool KObject::AcceptListChange(KObject*, int, KObject*, int) { return true; }

bool KObject::OnPropertyListEvent(int, KProperty*, int) { return true; }

bool KObject::ReleaseOwnedBlock(void*) { return true; }

void KObject::SetEventSink(KObjectEventSink* sink) {
    // The object owns the sink. Setting the sink it already has returns early, so that sink is not
    // deleted while it stays in use. Setting null deletes the current sink.
    if (sink == (mRare != nullptr ? mRare->eventSink : nullptr)) return;
    Rare& rare = GetRare();
    delete rare.eventSink;
    rare.eventSink = sink;
}

void KObject::AddOwnedBlock(void* block) {
    // Null is ignored. Each stored block is passed to ReleaseOwnedBlock and freed with KMemFree
    // when the object is destroyed.
    if (block != nullptr) GetRare().ownedBlocks.push_back(block);
}

// ---- flags -----------------------------------------------------------------

bool KObject::SetFlags(int flags) {
    // Setting the same flags again returns false and changes nothing. If bit 1 (selected) is set,
    // the selected-again broadcast and event are still sent, but no new selection serial is drawn.
    if (flags == mObjectFlags) {
        if (flags & 1) {
            Broadcast(kBroadcastSelectedAgain, nullptr, nullptr, -1);
            SendObjectEvent(0, kObjectEventSelectedAgain, this, nullptr, nullptr, 0);
        }
        return false;
    }
    const int old = mObjectFlags;
    mObjectFlags = flags;
    // A change of bit 1 selects or deselects; selecting draws a new serial. If bit 1 stays set
    // while other bits change, a new serial is drawn and selected-again is sent. Example: flags 1
    // to 3 keep the selection, take a new serial, send selected-again, and then broadcast
    // flag1-set for bit 2.
    if ((old ^ flags) & 1) {
        if (flags & 1) {
            // fetch_add returns the previous count, so the first selection in the process gets
            // serial 1.
            mSelectionSerial = gSelectionCounter.fetch_add(1, std::memory_order_relaxed) + 1;
            Broadcast(kBroadcastSelected, nullptr, nullptr, -1);
            SendObjectEvent(0, kObjectEventSelected, this, nullptr, nullptr, 0);
        } else {
            Broadcast(kBroadcastDeselected, nullptr, nullptr, -1);
            SendObjectEvent(0, kObjectEventDeselected, this, nullptr, nullptr, 0);
        }
    } else if (flags & 1) {
        mSelectionSerial = gSelectionCounter.fetch_add(1, std::memory_order_relaxed) + 1;
        Broadcast(kBroadcastSelectedAgain, nullptr, nullptr, -1);
        SendObjectEvent(0, kObjectEventSelectedAgain, this, nullptr, nullptr, 0);
    }
    if ((old ^ flags) & 2) {
        Broadcast((flags & 2) ? kBroadcastFlag1Set : kBroadcastFlag1Cleared, nullptr, nullptr, -1);
    }
    return true;
}

void KObject::ClearSelection() {
    // Also clears the Rare selection word, but only if the Rare block already exists.
    SetFlags(mObjectFlags & ~1);
    if (mRare != nullptr) mRare->selectionWord = 0;
}

// ---- container -------------------------------------------------------------

void KObject::SetContainer(KPlug* container) {
    // A handle is stored rather than a pointer; a null plug stores an empty handle.
    mContainer = container != nullptr ? HdlKObject::FromPlug(container) : HdlKObject();
}

KObject* KObject::GetContainer() const {
    // Asked twice a link of every object; most have none.
    if (mContainer.IsNull() || !KPlugSystemIsActive()) return nullptr;
    return KObjectCast(mContainer.Get());
}

// ---- names -----------------------------------------------------------------

void KObject::SetName(const char* text) {
    // Non-null text equal to the current name is a no-op. Null or blank text becomes "1", which is
    // compared again, so renaming an object already called "1" to "  " sends no events.
    if (text != nullptr && SameText(GetName(), text)) return;
    KString newName(IsBlank(text) ? "1" : text);
    if (SameText(GetName(), newName.Buffer())) return;
    // The old name is copied before SetNameText frees its buffer. Both events then report the new
    // and the old name.
    KString oldName(GetName());
    Broadcast(kBroadcastBeforeRename, nullptr, newName.Buffer(), -1);
    SendObjectEvent(0, kObjectEventBeforeRename, this, newName.Buffer(), oldName.Buffer(), 0);
    SetNameText(newName.Buffer());
    InvalidateFullName(false);
    Broadcast(kBroadcastAfterRename, nullptr, GetName(), -1);
    SendObjectEvent(0, kObjectEventAfterRename, this, GetName(), oldName.Buffer(), 0);
}

// Unlike SetName, blank text is kept as it is, and an empty name is stored as no buffer. Different
// broadcast codes mark the rename as quiet. The after-event passes null in place of the old name.
void KObject::SetNameQuiet(const char* text) {
    if (SameText(GetName(), text)) return;
    KString newName(text != nullptr ? text : "");
    KString oldName(GetName());
    Broadcast(kBroadcastBeforeQuietRename, nullptr, newName.Buffer(), -1);
    SendObjectEvent(0, kObjectEventBeforeRename, this, newName.Buffer(), oldName.Buffer(), 0);
    SetNameText(newName.Buffer());
    InvalidateFullName(false);
    Broadcast(kBroadcastQuietlyRenamed, nullptr, newName.Buffer(), -1);
    SendObjectEvent(0, kObjectEventAfterRename, this, newName.Buffer(), nullptr, 0);
}

// Changes only the namespace and not the stored path. The full-name cache is invalidated for the
// whole hierarchy below, and every object reached gets the propagation event with the new
// namespace.
void KObject::SetInitialNamespace(const char* text) {
    if (SameText(GetNamespace(), text)) return;
    KString value(text != nullptr ? text : "");
    KString old(GetNamespace());
    Broadcast(kBroadcastBeforeNamespaceSet, nullptr, value.Buffer(), -1);
    SendObjectEvent(0, kObjectEventNamespaceChange, this, value.Buffer(), old.Buffer(), 0);
    GetRare().nameSpace = value;
    InvalidateFullName(true);
    Broadcast(kBroadcastNamespaceSet, nullptr, value.Buffer(), -1);
    SendObjectEventRecursive(GetNamespace(), kObjectEventNamespacePropagation);
}

void KObject::SetNamespace(const char* text) {
    const char* given = text != nullptr ? text : "";
    // Returns early only when both the namespace and the path already equal the text.
    if (SameText(GetNamespace(), given) && SameText(GetPath(), given)) return;
    KString textCopy(given);
    Broadcast(kBroadcastBeforeNamespaceChange, nullptr, textCopy.Buffer(), -1);
    std::string value = given;
    // If the text starts with the parent's hierarchical path, followed by ':' or by nothing, that
    // prefix and the colons after it are removed. Examples with parent path "a:b": "a:b:c" and
    // "a:b::c" become "c", "a:b" becomes empty, and "a:bc" stays as it is.
    if (KObject* parent = GetHierarchyParent()) {
        KString parentPath = parent->GetHierarchicalPath();
        const std::size_t n = static_cast<std::size_t>(parentPath.Length());
        if (n > 0 && value.compare(0, n, parentPath.Buffer()) == 0 &&
            (value.size() == n || value[n] == ':')) {
            std::size_t start = n;
            while (start < value.size() && value[start] == ':') ++start;
            value = value.substr(start);
        }
    }
    KString old(GetNamespace());
    SendObjectEvent(0, kObjectEventNamespaceChange, this, value.c_str(), old.Buffer(), 0);
    Rare& rare = GetRare();
    // Namespace and path are both set to the stripped value. The before- and after-broadcasts
    // carry the text as given, while the object event carries the stripped value.
    rare.nameSpace = value.c_str();
    rare.path = value.c_str();
    InvalidateFullName(true);
    Broadcast(kBroadcastNamespaceChanged, nullptr, textCopy.Buffer(), -1);
    SendObjectEventRecursive(GetNamespace(), kObjectEventNamespacePropagation);
}

void KObject::SetFullName(const char* text) {
    KString document, kind, nameSpace, name;
    // KObjectSplitFullName strips the document and kind parts, so only the namespace and the name
    // are applied, in that order.
    KObjectSplitFullName(text, document, kind, nameSpace, name);
    SetNamespace(nameSpace.Buffer());
    SetName(name.Buffer());
}

// Walks the sources of the hierarchy type; connection graphs may hold cycles,
// so every object is visited once.
void KObject::InvalidateFullName(bool recursive) {
    // The object itself is always marked dirty. With `recursive` set, every object reached through
    // sources of this object's hierarchy type is marked too, since their full names include this
    // object's path. The seen set lets each object be visited once even in a cycle.
    mFullNameDirty = true;
    const int hierarchy = GetHierarchyTypeNumber();
    if (!recursive || hierarchy == -1) return;
    std::unordered_set<KObject*> seen{this};
    std::vector<KObject*> work{this};
    while (!work.empty()) {
        KObject* object = work.back();
        work.pop_back();
        object->mFullNameDirty = true;
        for (int i = 0; i < object->KPlug::GetSourceCount(); ++i) {
            KObject* source = KObjectCast(object->KPlug::GetSource(i));
            if (source != nullptr && source->IsPlugType(hierarchy) && seen.insert(source).second)
                work.push_back(source);
        }
    }
}

// Unlike InvalidateFullName, each visited object uses its own hierarchy type to choose which
// sources to follow. Every object reached, this one included, gets the object event with `data`.
void KObject::SendObjectEventRecursive(const void* data, int code) {
    std::unordered_set<KObject*> seen{this};
    std::vector<KObject*> work{this};
    while (!work.empty()) {
        KObject* object = work.back();
        work.pop_back();
        object->SendObjectEvent(0, code, object, data, nullptr, 0);
        const int hierarchy = object->GetHierarchyTypeNumber();
        if (hierarchy == -1) continue;
        for (int i = 0; i < object->KPlug::GetSourceCount(); ++i) {
            KObject* source = KObjectCast(object->KPlug::GetSource(i));
            if (source != nullptr && source->IsPlugType(hierarchy) && seen.insert(source).second)
                work.push_back(source);
        }
    }
}

// The parent is the first destination object of this object's hierarchy type. An object without a
// hierarchy type has no parent.
KObject* KObject::GetHierarchyParent() const {
    const int hierarchy = GetHierarchyTypeNumber();
    if (hierarchy == -1) return nullptr;
    for (int i = 0; i < KPlug::GetDestinationCount(); ++i) {
        KObject* destination = KObjectCast(KPlug::GetDestination(i));
        if (destination != nullptr && destination->IsPlugType(hierarchy)) return destination;
    }
    return nullptr;
}

// Example: this namespace "c", parent "b", grandparent "a" gives the chain [this, parent,
// grandparent]. The join starts from "a", then gives "a:b", then "a:b:c". A parent that is met a
// second time ends the chain.
KString KObject::GetHierarchicalPath() {
    // Collect the chain of parents (stopping at a repeat), then join from the top.
    std::vector<KObject*> chain{this};
    std::unordered_set<KObject*> seen{this};
    for (KObject* parent = GetHierarchyParent(); parent != nullptr && seen.insert(parent).second;
         parent = parent->GetHierarchyParent())
        chain.push_back(parent);
    KString path(chain.back()->GetNamespace());
    for (int i = static_cast<int>(chain.size()) - 2; i >= 0; --i)
        path = KObjectJoinNamespaces(path.Buffer(), chain[i]->GetNamespace());
    return path;
}

// The result is cached in the Rare block and rebuilt only while mFullNameDirty is set. The
// returned buffer belongs to the cache and is replaced on the next rebuild.
const char* KObject::GetFullName() {
    Rare& rare = GetRare();
    if (mFullNameDirty) {
        KString path = GetHierarchicalPath();
        rare.fullName = KObjectJoinFullName(GetStaticTypeLabel(), path.Buffer(), GetName());
        mFullNameDirty = false;
    }
    return rare.fullName.Buffer();
}

// ---- properties ------------------------------------------------------------

KProperty* KObject::GetProperty(int index) const {
    // An unmade slot is made on demand, which is why a const method may change the list. During
    // another slot's making, MaterializeSlot answers null.
    if (index < 0 || index >= static_cast<int>(ListedCount())) return nullptr;
    if (IsUnmadeSlot(index)) return const_cast<KObject*>(this)->MaterializeSlot(index);
    return mProperties[index];
}

// Never makes a slot: an unmade slot, or any index while slots are unstored, gives null. Walks
// that only need existing connections use this.
KProperty* KObject::PeekProperty(int index) const {
    if (index < 0 || index >= static_cast<int>(ListedCount()) || mSlotsUnstored) return nullptr;
    return mProperties[index];
}

// For an unmade slot the name and the info flags are read from the table row, so asking does not
// make the property.
const char* KObject::GetPropertyName(int index) const {
    if (index < 0 || index >= static_cast<int>(ListedCount())) return "";
    if (IsUnmadeSlot(index)) return mSlotTable->GetRow(index).name;
    return mProperties[index]->GetName();
}

int KObject::GetPropertyInfoFlags(int index) const {
    if (index < 0 || index >= static_cast<int>(ListedCount())) return 0;
    if (IsUnmadeSlot(index)) return mSlotTable->GetRow(index).infoFlags;
    return mProperties[index]->GetInfo().flags;
}

// Only an object with no properties and no slots can take a table. A table with zero rows lists
// nothing and leaves the object stored.
bool KObject::ListSlots(const KPropertySlotTable* table) {
    if (table == nullptr || !mProperties.empty() || mSlotCount > 0) return false;
    mSlotTable = table;
    mSlotCount = table->GetCount();
    mSlotsUnstored = mSlotCount > 0;
    return true;
}

// Turns the implicit slots into explicit null entries, one per slot, ahead of any filed property.
// Callers run this before writing into mProperties.
void KObject::StoreSlots() {
    if (!mSlotsUnstored) return;
    mProperties.assign(static_cast<size_t>(mSlotCount), nullptr);
    mSlotsUnstored = false;
}

// Valid only for the last slot when no filed property follows it. When slots are unstored only the
// count drops; when the count reaches 0, the object counts as stored with an empty list.
void KObject::DropLastUnmadeSlot() {
    if (!mSlotsUnstored) mProperties.pop_back();
    if (--mSlotCount == 0) mSlotsUnstored = false;
}

KProperty* KObject::MaterializeSlot(int slot) {
    // An index outside the slots gives null. A slot that is already made is returned as it is.
    if (slot < 0 || slot >= mSlotCount) return nullptr;
    if (!mSlotsUnstored && mProperties[slot] != nullptr) return mProperties[slot];
    // One at a time: a look-up of the slot's own name while it is being
    // made finds nothing, as it would have when the property was new.
    if (mMaterializing >= 0) return nullptr;
    StoreSlots();
    SlotMaking(slot);
    mMaterializing = slot;
    try {
        // While mMaterializing holds the slot, an AddProperty call made during Make puts the new
        // property into this slot instead of appending it.
        mSlotTable->Make(this, slot);
    } catch (...) {
        // Memory ran out making it: the slot stays unmade, and the next
        // asks for it (or any other) make it then.
        mMaterializing = -1;
        throw;
    }
    mMaterializing = -1;
    // Null if Make added no property; the slot then stays unmade.
    KProperty* property = mProperties[slot];
    if (property != nullptr) SlotMaterialized(slot, property);
    return property;
}

bool KObject::MayStoreUnmadeSlotQuietly(int slot) const {
    // An unmade slot may take a value through its row's store without being made only while no
    // other slot is being made, and only if nothing could observe the difference: no listeners, no
    // owner and no active container.
    return IsUnmadeSlot(slot) && mMaterializing < 0 && mSlotTable->GetRow(slot).store != nullptr && !HasListeners() &&
           GetOwner() == nullptr && !(KPlugSystemIsActive() && GetContainer() != nullptr);
}

bool KObject::ReleaseSlot(int slot) {
    // Releasing is refused while a slot is being made. A slot that was never made counts as
    // released already.
    if (slot < 0 || slot >= mSlotCount || mMaterializing >= 0) return false;
    if (mSlotsUnstored) return true;
    KProperty* property = mProperties[static_cast<size_t>(slot)];
    if (property == nullptr) return true;
    // Only a plain made slot can go back to unmade: owned, with no connections and no child plugs,
    // not awaiting a wrapper, and still named as its row, so that a later lookup by the row's name
    // finds the same slot.
    if (!FillsSlot(property) || property->IsAwaitingWrapper() || !property->HasInfoFlag(KPropertyInfo::kOwned) ||
        property->GetSourceCount() != 0 || property->GetDestinationCount() != 0 ||
        property->GetChildPlugCount() != 0 ||
        std::strcmp(property->GetName(), mSlotTable->GetRow(slot).name) != 0)
        return false;
    // Off the list first: its teardown then finds nothing to forget, and
    // the slot reads as never made, which leaves without events.
    mProperties[static_cast<size_t>(slot)] = nullptr;
    property->SetListSlot(-1);
    SlotReleased(slot, property);
    property->Destroy(0);
    return true;
}

bool KObject::FillsSlot(const KProperty* property) const {
    // True only when the property sits in the stored slot that it records as its own. A stale slot
    // number, or a slot now held by another property, answers false.
    const int slot = property != nullptr ? property->GetListSlot() : -1;
    return slot >= 0 && slot < mSlotCount && !mSlotsUnstored && mProperties[slot] == property;
}

// Turns every slot into an ordinary filed property: every slot is made, the slot table is dropped,
// and slots whose making failed are erased. Then every former slot gets a name-table entry, and
// filed properties behind an erased slot get their new position. The table may be built at the end
// now that the filed part has grown.
void KObject::FlattenSlots() {
    if (mSlotCount == 0) return;
    StoreSlots();
    for (int i = 0; i < mSlotCount; ++i) MaterializeSlot(i);
    const int count = mSlotCount;
    mSlotCount = 0;
    mSlotTable = nullptr;
    // A slot whose property could not be made leaves the list.
    bool shifted = false;
    for (int i = count - 1; i >= 0; --i) {
        if (mProperties[i] != nullptr) continue;
        mProperties.erase(mProperties.begin() + i);
        shifted = true;
    }
    for (int i = 0; i < static_cast<int>(mProperties.size()); ++i) {
        // Former slots still carry a list slot number, which is cleared here. Filed properties
        // never had one and only need their position updated.
        KProperty* property = mProperties[i];
        if (property->GetListSlot() >= 0) {
            property->SetListSlot(-1);
            if (Names() == nullptr) continue;
            try {
                PropertyEntry& entry = Names()->entries[property];
                entry.position = i;
                entry.name = property->GetName();
                FileName(property, entry.name, i);
            } catch (const std::bad_alloc&) {
                DropNameTable();
            }
        } else if (shifted && Names() != nullptr) {
            FindEntry(property)->position = i;
        }
    }
    FileAllOnceMany();
}

// Returns the index or -1. Filed properties are tried first through FiledPosition, then stored
// slots from the last one down.
int KObject::IndexOfProperty(const KProperty* property) const {
    // The pointer may be stale: compared, never followed. The filed ones
    // first; the slots from the last, which teardown removes first.
    const int filed = FiledPosition(property);
    if (filed >= 0) return filed;
    if (property != nullptr && !mSlotsUnstored) {
        for (int i = mSlotCount - 1; i >= 0; --i)
            if (mProperties[i] == property) return i;
    }
    return -1;
}

namespace {

// Splits "stem 12" into the stem and the suffix CreateProperty would have
// written for it; false for any other name.
bool SplitNumberedName(const std::string& name, std::string& stem, int& number) {
    // Example: "Color 12" gives stem "Color" and 12, and "A B 3" splits at the last space into "A
    // B" and 3. "Color", "Color " and "Color x" are refused.
    const std::size_t space = name.rfind(' ');
    if (space == std::string::npos) return false;
    const std::size_t digits = name.size() - space - 1;
    // At most nine digits, so the value always fits in an int.
    if (digits == 0 || digits > 9) return false;
    // A leading zero is refused, since suffixes are written as decimal numbers without padding:
    // "Color 012" is not a suffixed name.
    if (digits > 1 && name[space + 1] == '0') return false;
    int value = 0;
    for (std::size_t i = space + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        value = value * 10 + (name[i] - '0');
    }
    stem = name.substr(0, space);
    number = value;
    return true;
}

}  // namespace

// Keeps each bucket ordered by list position, so front() is the property listed first under that
// name. The walk back from the end relies on every bucket member having an entry.
void KObject::FileName(KProperty* property, const std::string& name, int position) {
    std::vector<KProperty*>& bucket = GetNameTable().byName[name];
    // Usually the property is the last of its name in the list: walk back.
    std::size_t at = bucket.size();
    while (at > 0 && FindEntry(bucket[at - 1])->position > position) --at;
    bucket.insert(bucket.begin() + static_cast<std::ptrdiff_t>(at), property);
}

// Removes the property from its name bucket and erases the bucket once it is empty. The suffix
// hint for the stem is then lowered if needed.
void KObject::UnfileName(KProperty* property, const std::string& name) {
    if (Names() == nullptr) return;   // hints are kept with the name table only
    auto found = Names()->byName.find(name);
    if (found != Names()->byName.end()) {
        std::vector<KProperty*>& bucket = found->second;
        auto it = std::find(bucket.begin(), bucket.end(), property);
        if (it != bucket.end()) bucket.erase(it);
        if (bucket.empty()) Names()->byName.erase(found);
    }
    // A freed "stem k" makes k the lowest suffix that may be free again.
    // Without memory for the stem, no hint is kept: a search from 0 is
    // always right.
    try {
        std::string stem;
        int number = 0;
        if (mRare != nullptr && SplitNumberedName(name, stem, number)) {
            auto hint = mRare->suffixHints.find(stem);
            // Example: "Foo 0" to "Foo 2" are in use and the hint is 2. Removing "Foo 1" lowers
            // the hint to 1, so the next CreateProperty("Foo") tries "Foo 1" first.
            if (hint != mRare->suffixHints.end() && number < hint->second) hint->second = number;
        }
    } catch (const std::bad_alloc&) {
        mRare->suffixHints.clear();
    }
}

// Takes a property out of the list without destroying it. For a slot, only the last slot with
// nothing after it can simply be popped; any other slot makes the whole list flat first, after
// which the property is a filed one.
void KObject::ForgetProperty(KProperty* property) {
    if (FillsSlot(property)) {
        PropertySettingsChanging(property);
        const int slot = property->GetListSlot();
        // FillsSlot is checked again because PropertySettingsChanging ran in between.
        if (FillsSlot(property) && slot == mSlotCount - 1 &&
            slot == static_cast<int>(mProperties.size()) - 1) {
            mProperties.pop_back();
            --mSlotCount;
            property->SetListSlot(-1);
            return;
        }
        FlattenSlots();
    }
    if (FiledPosition(property) < 0) return;
    PropertySettingsChanging(property);
    // The hook may not touch the list, but be sure.
    const int index = FiledPosition(property);
    if (index < 0) return;
    if (Names() != nullptr) {
        PropertyEntry* entry = FindEntry(property);
        // The name is moved out before the entry is erased, because erasing destroys the string
        // that UnfileName still needs.
        const std::string name = std::move(entry->name);
        Names()->entries.erase(property);
        UnfileName(property, name);
    }
    mProperties.erase(mProperties.begin() + index);
    if (Names() == nullptr) return;
    // Every property after the removed one moves down by one place, so their recorded positions
    // are reduced to match.
    for (int i = index; i < static_cast<int>(mProperties.size()); ++i) FindEntry(mProperties[i])->position = i;
}

void KObject::ReindexProperty(KProperty* property) {
    // A slot whose name still equals its row needs nothing. A renamed slot makes the list flat,
    // because the table lookup in FindPropertyByName would otherwise keep finding it under the
    // row's old name.
    if (FillsSlot(property)) {
        if (std::strcmp(property->GetName(), mSlotTable->GetRow(property->GetListSlot()).name) == 0) return;
        FlattenSlots();
    }
    PropertyEntry* entry = FindEntry(property);
    if (entry == nullptr) return;
    const char* name = property->GetName();
    // A name that did not change keeps its bucket. If refiling runs out of memory, the table is
    // dropped and lookups scan the list instead.
    if (entry->name == name) return;
    try {
        UnfileName(property, entry->name);
        entry->name = name;
        FileName(property, entry->name, entry->position);
    } catch (const std::bad_alloc&) {
        DropNameTable();
    }
}

KProperty* KObject::FindPropertyByName(const char* text) const {
    if (text == nullptr) return nullptr;
    // The slots come first in the list: a slot of that name is the first.
    if (mSlotCount > 0) {
        // The slot table is asked first, and GetProperty may make the slot. If making it fails,
        // the search goes on among the filed properties.
        const int slot = mSlotTable->Find(text);
        if (slot >= 0 && slot < mSlotCount) {
            if (KProperty* property = GetProperty(slot)) return property;
        }
    }
    if (Names() == nullptr) {
        for (size_t i = static_cast<size_t>(mSlotCount); i < mProperties.size(); ++i)
            if (std::strcmp(mProperties[i]->GetName(), text) == 0) return mProperties[i];
        return nullptr;
    }
    auto found = Names()->byName.find(text);
    // Buckets are ordered by position, so front() is the same property that the linear scan would
    // return first.
    return found != Names()->byName.end() ? found->second.front() : nullptr;
}

bool KObject::IsPropertyNameTaken(const char* text, const KProperty* except) const {
    if (text == nullptr) return false;
    if (mSlotCount > 0) {
        const int slot = mSlotTable->Find(text);
        // A slot of that name counts as taken unless `except` fills it; an unmade slot always
        // counts as taken.
        if (slot >= 0 && slot < mSlotCount &&
            (mSlotsUnstored || mProperties[slot] == nullptr || mProperties[slot] != except))
            return true;
    }
    if (Names() == nullptr) {
        for (size_t i = static_cast<size_t>(mSlotCount); i < mProperties.size(); ++i)
            if (mProperties[i] != except && std::strcmp(mProperties[i]->GetName(), text) == 0) return true;
        return false;
    }
    auto found = Names()->byName.find(text);
    if (found == Names()->byName.end()) return false;
    for (KProperty* property : found->second)
        if (property != except) return true;
    return false;
}

int KObject::AddProperty(KProperty* property) {
    // A second entry for the same property would be destroyed twice.
    if (property == nullptr || FiledPosition(property) >= 0 || FillsSlot(property)) return -1;
    StoreSlots();
    // A property added while a slot is being made fills that slot instead of being appended. If
    // the event-8 listener filled the slot or filed the property meanwhile, this stops.
    if (mMaterializing >= 0 && mProperties[mMaterializing] == nullptr) {
        // The property of the slot being made: it takes the slot's place.
        const int slot = mMaterializing;
        OnPropertyListEvent(8, property, property->GetInfo().flags);
        if (mProperties[slot] != nullptr || FiledPosition(property) >= 0) return -1;
        mProperties[slot] = property;
        property->SetListSlot(slot);
        OnPropertyListEvent(11, property, property->GetInfo().flags);
        return -1;
    }
    // Listeners hear code 8 before the change and code 11 after it. A listener that adds the same
    // property during code 8 is caught by the FiledPosition check that follows.
    OnPropertyListEvent(8, property, property->GetInfo().flags);
    if (FiledPosition(property) >= 0) return -1;   // added by the listener
    const int position = static_cast<int>(mProperties.size());
    mProperties.push_back(property);   // throws before anything changed
    if (Names() != nullptr) {
        try {
            PropertyEntry& entry = Names()->entries[property];
            entry.position = position;
            entry.name = property->GetName();
            FileName(property, entry.name, position);
        } catch (const std::bad_alloc&) {
            // The list has the property: the table goes rather than miss it.
            DropNameTable();
        }
    } else {
        FileAllOnceMany();
    }
    OnPropertyListEvent(11, property, property->GetInfo().flags);
    return -1;
}

bool KObject::RemovePropertyAt(int index) {
    // GetProperty may make a slot, so removing an unmade slot makes it first. Listeners hear code
    // 9 before the removal and code 12 after it.
    KProperty* property = GetProperty(index);
    if (property == nullptr) return false;
    OnPropertyListEvent(9, property, property->GetInfo().flags);
    // Reference properties that point at this one are removed from their owners first. This can
    // change this object's own list, which is why ForgetProperty looks the property up again.
    ReleaseReferences(property);
    ForgetProperty(property);   // found again: the calls above may shift entries
    OnPropertyListEvent(12, property, property->GetInfo().flags);
    return true;
}

bool KObject::DestroyProperty(int index) {
    // A property with kOwned is destroyed. Any other property is only disconnected and, while this
    // object is being destroyed, loses its owner.
    KProperty* property = GetProperty(index);
    if (property == nullptr || !RemovePropertyAt(index)) return false;
    if (property->HasInfoFlag(KPropertyInfo::kOwned)) {
        property->Destroy(0);
    } else {
        property->DisconnectAllSourcesImpl(true);
        property->DisconnectAllDestinationsImpl(true);
        // A property the object does not own may outlive it: it must not keep
        // pointing at a dying owner.
        if (mState & kStateDestroying) property->SetOwner(nullptr);
    }
    return true;
}

bool KObject::ReleaseReferences(KProperty* property) {
    // Does nothing for null or for a reference property. Otherwise each destination that is a
    // property with an owner object is removed through that owner.
    if (property == nullptr || property->GetValueType() == eKPropReference) return true;
    int i = property->GetDestinationCount() - 1;
    while (i >= 0) {
        KProperty* referrer = KPropertyCast(property->GetDestination(i));
        if (referrer != nullptr) {
            if (KObject* owner = referrer->GetOwnerObject()) owner->RemoveProperty(referrer);
        }
        // Each removal can shrink the destination list, so the next index is clamped to the new
        // count. Example: with 3 destinations at i = 2, a removal leaves 2, so i = min(2, 2) - 1 =
        // 1.
        i = std::min(i, property->GetDestinationCount()) - 1;
    }
    return true;
}

void KObject::RemoveAllProperties() {
    // Walks from the last entry to the first. The last slot, if still unmade after the SlotLeaving
    // hook, is dropped without being made; any other entry is destroyed, which makes an unmade
    // slot first.
    for (int i = static_cast<int>(ListedCount()) - 1; i >= 0; --i) {
        if (IsUnmadeSlot(i)) {
            SlotLeaving(i);   // may make it
            // Never made: nothing holds it, nothing is connected to it.
            if (IsUnmadeSlot(i) && i == mSlotCount - 1 && i == static_cast<int>(ListedCount()) - 1) {
                DropLastUnmadeSlot();
                continue;
            }
        }
        // A single destruction can remove more than one entry, so indexes past the shrunken list
        // are skipped.
        if (i < static_cast<int>(ListedCount())) DestroyProperty(i);
    }
}

bool KObject::DropAllUnmadeSlots(int count) {
    // Clears the slots only when `count` equals the slot count, no slot is being made, no filed
    // property exists and every stored slot is still null. Otherwise it answers false and changes
    // nothing.
    if (count != mSlotCount || mMaterializing >= 0 || static_cast<int>(ListedCount()) != mSlotCount) return false;
    if (!mSlotsUnstored) {
        for (const KProperty* property : mProperties)
            if (property != nullptr) return false;
    }
    mProperties.clear();
    mSlotCount = 0;
    mSlotsUnstored = false;
    return true;
}

bool KObject::RemoveUnmadeSlot(int slot) {
    // Only the last slot, with nothing after it, can be dropped while unmade. A slot in the middle
    // must be made and removed, and that removal makes the list flat through ForgetProperty.
    if (!IsUnmadeSlot(slot)) return false;
    if (slot == mSlotCount - 1 && slot == static_cast<int>(ListedCount()) - 1) {
        DropLastUnmadeSlot();
        return true;
    }
    KProperty* property = MaterializeSlot(slot);
    return property != nullptr && RemoveProperty(property);
}

bool KObject::RemoveProperty(KProperty* property) {
    int index = IndexOfProperty(property);
    if (index < 0) return false;
    return DestroyProperty(index);
}

bool KObject::RemoveUserProperty(KProperty* property) {
    if (property == nullptr || !property->HasInfoFlag(KPropertyInfo::kUser)) return false;
    return RemoveProperty(property);
}

int KObject::GetUserPropertyCount() const {
    // Flags of unmade slots come from the table, so counting makes no property.
    int count = 0;
    for (int i = 0; i < static_cast<int>(ListedCount()); ++i)
        if (GetPropertyInfoFlags(i) & KPropertyInfo::kUser) ++count;
    return count;
}

KProperty* KObject::GetUserProperty(int index) const {
    // The index counts down only on user properties, and only the one that is returned gets made.
    // Example: with user flags on entries 1 and 4, index 1 returns GetProperty(4).
    if (index < 0) return nullptr;
    for (int i = 0; i < static_cast<int>(ListedCount()); ++i) {
        if ((GetPropertyInfoFlags(i) & KPropertyInfo::kUser) && index-- == 0) return GetProperty(i);
    }
    return nullptr;
}

void KObject::DisconnectAll() {
    // Made properties drop both their sources and their destinations; unmade slots are skipped.
    // The object then drops its own sources and every destination except the container, last first
    // with the index clamped after each cut, so that the destructor can still tell the container
    // to let go.
    for (std::size_t i = 0; i < mProperties.size(); ++i) {
        KProperty* property = mProperties[i];
        if (property == nullptr) continue;   // an unmade slot has no connections
        property->DisconnectAllSourcesImpl(true);
        property->DisconnectAllDestinationsImpl(true);
    }
    DisconnectAllSourcesImpl(true);
    KObject* container = GetContainer();
    int i = KPlug::GetDestinationCount() - 1;
    while (i >= 0) {
        KPlug* destination = KPlug::GetDestination(i);
        if (destination != nullptr && destination != container) DisconnectDestinationAt(i);
        i = std::min(i, KPlug::GetDestinationCount()) - 1;
    }
}

void KObject::DisconnectSourceObjects() {
    // Walks last first and clamps to the shrinking count, as ReleaseReferences does. Only sources
    // that are objects are disconnected.
    int i = KPlug::GetSourceCount() - 1;
    while (i >= 0) {
        if (KObject* source = KObjectCast(KPlug::GetSource(i))) DisconnectSource(source);
        i = std::min(i, KPlug::GetSourceCount()) - 1;
    }
}

KProperty* KObject::CreateProperty(const char* name, int code, const KDataType* dataType,
                                   bool animatable, bool user, KProperty* referenceTarget,
                                   bool returnExisting) {
    // With kCapabilityNoUserProperties set, only reference properties may be user properties; any
    // other user request gives null.
    if ((mCapabilities & kCapabilityNoUserProperties) && user && code != eKPropReference)
        return nullptr;
    const std::string requested = name != nullptr ? name : "";
    std::string actual = requested;
    // With returnExisting set, the existing property is returned whatever its type. Otherwise the
    // name gets the first free number suffix.
    if (KProperty* existing = FindPropertyByName(actual.c_str())) {
        if (returnExisting) return existing;
        // Every suffix below the hint is known to be in use. Without a name
        // table the list is short: the search starts from 0.
        int start = 0;
        if (Names() != nullptr) {
            auto hint = mRare->suffixHints.find(requested);
            if (hint != mRare->suffixHints.end()) start = hint->second;
        }
        // Example: "Size" and "Size 0" exist and there is no hint, so "Size 0" is tried, then
        // "Size 1", which is free. With a name table, the hint for "Size" becomes 1, which is the
        // lowest suffix that may still be free.
        int i = start;
        actual = requested + " " + std::to_string(i);
        while (FindPropertyByName(actual.c_str()) != nullptr) actual = requested + " " + std::to_string(++i);
        if (Names() != nullptr) GetRare().suffixHints[requested] = i;
    }
    const char* n = actual.c_str();
    KProperty* property = nullptr;
    // The property is built with this object as its first argument. An unknown code gives null
    // after the name search, and the hint it stored still holds.
    switch (code) {
        case eKPropInt: property = new KPropertyTemplate<int>(this, n, dataType, user); break;
        case eKPropBool: property = new KPropertyTemplate<bool>(this, n, dataType, user); break;
        case eKPropDouble: property = new KPropertyTemplate<double>(this, n, dataType, user); break;
        case eKPropEnum:
            property = new KPropertyTemplate<int>(this, n, dataType, user, nullptr, 0, eKPropEnum);
            break;
        case eKPropTime: property = new KPropertyTemplate<KTime>(this, n, dataType, user); break;
        case eKPropString: property = new KPropertyTemplate<KString>(this, n, dataType, user); break;
        case eKPropObject: property = new KPropertyTemplate<KObject*>(this, n, dataType, user); break;
        case eKPropVector4D:
        case eKPropVector3D:
            property = new KPropertyTemplate<KgeTVector>(this, n, dataType, user);
            break;
        case eKPropColorRGB: property = new KPropertyTemplate<KgeRGBVector>(this, n, dataType, user); break;
        case eKPropColorRGBA:
            property = new KPropertyTemplate<KgeRGBAVector>(this, n, dataType, user);
            break;
        case eKPropAction:
            property = new KPropertyTemplate<bool>(this, n, dataType, user, nullptr, 0, eKPropAction);
            break;
        case eKPropReference:
            property = new KPropertyTemplate<KProperty*>(this, n, dataType, user, referenceTarget);
            break;
        case eKPropMatrix: property = new KPropertyTemplate<KgeMatrix>(this, n, dataType, user); break;
        default: return nullptr;
    }
    // Every new property starts with the range 0 to 100. CloneProperty and CreateReferenceProperty
    // then overwrite it.
    property->SetMinMax(0.0, 100.0);
    if (animatable) property->GetInfo().flags |= KPropertyInfo::kAnimatable;
    return property;
}

KProperty* KObject::CloneProperty(KProperty* property) {
    // An animatable property is cloned from its data type, with the type code taken from it. Any
    // other property is cloned from its value type, and a reference clone keeps the same target.
    // The clone belongs to this object, and its name is suffixed if already taken.
    if (property == nullptr) return nullptr;
    const bool animatable = property->HasInfoFlag(KPropertyInfo::kAnimatable);
    const bool user = property->HasInfoFlag(KPropertyInfo::kUser);
    KProperty* clone;
    if (animatable) {
        const KDataType* type = property->GetDataType();
        clone = CreateProperty(property->GetName(), KDataTypeToPropertyTypeCode(type), type, true, user,
                               nullptr, false);
    } else {
        KProperty* target =
            property->GetValueType() == eKPropReference ? property->GetReferencedProperty() : nullptr;
        clone = CreateProperty(property->GetName(), property->GetValueType(), nullptr, false, user,
                               target, false);
    }
    if (clone != nullptr) clone->SetMinMax(property->GetMin(), property->GetMax());
    return clone;
}

KProperty* KObject::CreateReferenceProperty(KProperty* target, const char* name) {
    // Object-valued properties cannot be referenced. Without a given name, the name is the target
    // owner's name, a dot and the target's name, e.g. "Cube.Size". If the target has no owner
    // object, this object's name is used.
    if (target == nullptr || target->GetValueType() == eKPropObject) return nullptr;
    KString text;
    if (name != nullptr) {
        text = name;
    } else {
        KObject* targetOwner = target->GetOwnerObject();
        text = KString(targetOwner != nullptr ? targetOwner->GetName() : GetName());
        text += ".";
        text += target->GetName();
    }
    KProperty* property =
        CreateProperty(text.Buffer(), eKPropReference, nullptr,
                       target->HasInfoFlag(KPropertyInfo::kAnimatable), true, target, false);
    if (property == nullptr) return nullptr;
    // The new property is kept only if its first source is the target. Otherwise it is removed
    // again as a user property and null is returned.
    if (property->GetSourceProperty(0) == target) {
        if (name != nullptr) property->GetInfo().flags |= KPropertyInfo::kNamedReference;
        property->SetMinMax(target->GetMin(), target->GetMax());
        return property;
    }
    RemoveUserProperty(property);
    return nullptr;
}

void KObject::Copy(KObject* object, int flags) {
    // The steps run in this order, so user properties cloned by flag 4 already exist when flag 8
    // copies user values into them.
    if (flags & 1) CopyPropertyValues(object);
    if (flags & 0x10) CopyPropertySettings(object);
    if (flags & 4) CloneUserProperties(object);
    if (flags & 8) CopyUserPropertyValues(object);
}

namespace {

// Pairs properties by index up to the shorter list, but only when this object is of the other's
// plug type. If the names differ, the match is looked up by name in this object. Animatable
// properties on either side are skipped, and both sides' slots get made on the way.
template <typename Apply>
void WalkMatchingProperties(KObject* self, KObject* other, Apply apply) {
    if (other == nullptr || other == self || !self->IsPlugType(other->GetPlugTypeNumber())) return;
    const int count = std::min(self->GetPropertyCount(), other->GetPropertyCount());
    for (int i = 0; i < count; ++i) {
        KProperty* source = other->GetProperty(i);
        KProperty* mine = self->GetProperty(i);
        if (source == nullptr || mine == nullptr) continue;
        if (source->HasInfoFlag(KPropertyInfo::kAnimatable) || mine->HasInfoFlag(KPropertyInfo::kAnimatable))
            continue;
        KProperty* target = std::strcmp(source->GetName(), mine->GetName()) == 0
                                ? mine
                                : self->FindPropertyByName(source->GetName());
        if (target != nullptr) apply(target, source);
    }
}

}  // namespace

void KObject::CopyPropertyValues(KObject* object) {
    WalkMatchingProperties(this, object, [](KProperty* target, KProperty* source) {
        target->CopyValue(source);
    });
}

void KObject::CopyPropertySettings(KObject* object) {
    WalkMatchingProperties(this, object, [](KProperty* target, KProperty*) { target->ReservedSettings(); });
}

void KObject::CopyUserPropertyValues(KObject* object) {
    // The info flags are read before GetProperty, so the other object's non-user slots are never
    // made. Values go only into same-named properties of this object that are also user
    // properties.
    if (object == nullptr || object == this) return;
    for (int i = 0; i < object->GetPropertyCount(); ++i) {
        if (!(object->GetPropertyInfoFlags(i) & KPropertyInfo::kUser)) continue;
        KProperty* source = object->GetProperty(i);
        if (source == nullptr || !source->HasInfoFlag(KPropertyInfo::kUser)) continue;
        KProperty* mine = FindPropertyByName(source->GetName());
        if (mine != nullptr && mine->HasInfoFlag(KPropertyInfo::kUser)) mine->CopyValue(source);
    }
}

void KObject::CloneUserProperties(KObject* other) {
    // Each user property of the other object is cloned onto this one through CloneProperty, which
    // suffixes a name already taken.
    if (other == nullptr || other == this) return;
    for (int i = 0; i < other->GetPropertyCount(); ++i) {
        if (!(other->GetPropertyInfoFlags(i) & KPropertyInfo::kUser)) continue;
        KProperty* source = other->GetProperty(i);
        if (source != nullptr && source->HasInfoFlag(KPropertyInfo::kUser)) CloneProperty(source);
    }
}

bool KObject::IsNotEntity(KPlug* plug) const {
    // Null counts as not an entity. Only plugs of type KEntity answer false.
    return plug == nullptr || !plug->IsPlugType(kPlugTypeKEntity);
}

bool KObject::DestinationsAccept() {
    // Each destination is asked directly, or, if it is not an object, through its owner object.
    // One refusal gives false.
    for (int i = 0; i < KPlug::GetDestinationCount(); ++i) {
        KPlug* destination = KPlug::GetDestination(i);
        KObject* object = KObjectCast(destination);
        if (object == nullptr && destination != nullptr) object = KObjectCast(destination->GetOwner());
        if (object != nullptr && !object->AcceptsRelocation(this)) return false;
    }
    return true;
}

// ---- merging ---------------------------------------------------------------

namespace {

KObject* TopmostOwnerObject(KPlug* plug) {
    // Climbs the owner chain to the top and answers only if the top is an object. The 1024-step
    // guard ends the walk on an owner cycle.
    KPlug* top = plug;
    for (int guard = 0; top != nullptr && top->GetOwner() != nullptr && guard < 1024; ++guard)
        top = top->GetOwner();
    return KObjectCast(top);
}

bool FoundInContext(KMergeContext* context, KObject* object) {
    if (context == nullptr || object == nullptr) return false;
    // An object counts as found when either list in the context has its full name. Null context or
    // null object answers false.
    const char* name = object->GetFullName();
    if (context->first != nullptr && !context->first->FindByName(name).IsNull()) return true;
    return context->second != nullptr && !context->second->FindByName(name).IsNull();
}

// Moves the connections of one plug (the object or one of its properties)
// onto the matching plug of the other object; kind 1 sources, kind 2
// destinations. Moved connections join the end of the other side's list.
void RelocatePlug(int kind, KObject* self, KPlug* mine, KObject* other, KPlug* theirs,
                  KMergeContext* context) {
    // The other plug's count is read once, before anything moves, so every moved connection is
    // given the same index n.
    const int n = kind == 1 ? theirs->GetSourceCount() : theirs->GetDestinationCount();
    int i = (kind == 1 ? mine->GetSourceCount() : mine->GetDestinationCount()) - 1;
    while (i >= 0) {
        KPlug* far = kind == 1 ? mine->GetSource(i) : mine->GetDestination(i);
        // A null far end, an entity destination, or a source that this object will not let go of
        // is left connected where it is.
        bool leave = far == nullptr;
        if (!leave && kind == 2 && far->IsPlugType(kPlugTypeKEntity)) leave = true;
        if (!leave && kind == 1 && !self->AcceptsRelocation(far)) leave = true;
        if (!leave) {
            KObject* farObject = TopmostOwnerObject(far);
            // The connection is cut instead of moved when the far object is listed in the merge
            // context, when the other plug already has that connection, or when the other object
            // refuses it.
            bool cut = FoundInContext(context, farObject);
            if (!cut) {
                const bool already = kind == 1 ? theirs->IsSourceConnected(far)
                                               : theirs->IsDestinationConnected(far);
                const bool refused = kind == 1 ? !other->AcceptsRelocatedSource(far)
                                               : !other->IsNotEntity(far);
                cut = already || refused;
            }
            if (cut) {
                if (kind == 1) mine->DisconnectSourceAt(i);
                else mine->DisconnectDestinationAt(i);
            } else if (kind == 1) {
                far->ReplaceDestination(mine, theirs, n);
            } else {
                far->ReplaceSource(mine, theirs, n);
            }
        }
        // Cutting or moving a connection shrinks this plug's list, so the next index is clamped to
        // the new count.
        const int count = kind == 1 ? mine->GetSourceCount() : mine->GetDestinationCount();
        i = std::min(i, count) - 1;
    }
}

}  // namespace

void KObject::RelocateConnections(int kind, KObject* other, KMergeContext* context) {
    // Kind 1 moves sources and kind 2 moves destinations; any other kind, a null target or the
    // object itself does nothing. The object's plug moves first, then each made, non-child
    // property to the property of the same name on the other object.
    if (other == nullptr || other == this || (kind != 1 && kind != 2)) return;
    RelocatePlug(kind, this, this, other, other, context);
    for (int p = 0; p < GetPropertyCount(); ++p) {
        KProperty* mine = PeekProperty(p);   // an unmade slot has no connections to move
        if (mine == nullptr || (mine->GetFlags() & kRegisteredChild)) continue;
        KProperty* theirs = other->FindPropertyByName(mine->GetName());
        if (theirs != nullptr) RelocatePlug(kind, this, mine, other, theirs, context);
    }
}

bool KObject::Merge(KObject* other, int flags, KObject* listOwner, KMergeContext* context) {
    // Merges this object into `other`. Values go to the other object first, this object is
    // deselected, then destinations and then sources move across. Without kMergeTakeIdentity, the
    // answer is true only when values were copied.
    if (other == nullptr || other == this) return false;
    if (flags & kMergeCopyValues) other->CopyPropertyValues(this);
    if ((flags & (kMergeMoveDestinations | kMergeMoveSources | kMergeDeselect)) && mObjectFlags != 0)
        SetFlags(0);
    if (flags & kMergeMoveDestinations) RelocateConnections(2, other, context);
    if (flags & kMergeMoveSources) RelocateConnections(1, other, context);
    if (!(flags & kMergeTakeIdentity)) return (flags & kMergeCopyValues) != 0;

    // The other object's name and namespace are copied before PrepareMergeTakeOver and the
    // hand-over run, and this object then takes both, namespace first.
    KString name(other->GetName());
    KString nameSpace(other->GetNamespace());
    other->PrepareMergeTakeOver(listOwner);
    other->mCapabilities |= kCapabilityMerged;
    if (listOwner != nullptr) {
        KObjectList taken;
        // The list is marked as not heap-owned before the handle is added, and is then passed to
        // the list owner's AcceptMergedObjects.
        taken.ModifyFlags(kHeapOwned, false);
        taken.Add(HdlKObject::FromPlug(other));
        listOwner->AcceptMergedObjects(&taken, 0, 0);
    }
    SetNamespace(nameSpace.Buffer());
    SetName(name.Buffer());
    return true;
}

// ---- typed connection access -----------------------------------------------

KPlug* KObject::TypedPlug(int typeNumber) {
    // Type -1 or the base KPlug type means the object's own plug. Any other type is looked up as a
    // child plug through its filter, and an unknown type gives null.
    if (typeNumber == -1 || typeNumber == kPlugTypeKPlug) return this;
    KPlugFilter* filter = PlugTypeInfoGet(typeNumber);
    return filter != nullptr ? GetChildPlug(filter) : nullptr;
}

int KObject::GetSourceCount(int typeNumber) {
    // Without a view for the type, the counts are 0 and the lookups give null.
    KPlug* view = TypedPlug(typeNumber);
    return view != nullptr ? view->GetSourceCount() : 0;
}

KPlug* KObject::GetSource(int index, int typeNumber) {
    KPlug* view = TypedPlug(typeNumber);
    return view != nullptr ? view->GetSource(index) : nullptr;
}

int KObject::GetDestinationCount(int typeNumber) {
    KPlug* view = TypedPlug(typeNumber);
    return view != nullptr ? view->GetDestinationCount() : 0;
}

KPlug* KObject::GetDestination(int index, int typeNumber) {
    KPlug* view = TypedPlug(typeNumber);
    return view != nullptr ? view->GetDestination(index) : nullptr;
}

KObject* KObject::GetSourceObject(int index, int typeNumber) {
    return KObjectCast(GetSource(index, typeNumber));
}

KObject* KObject::GetDestinationObject(int index, int typeNumber) {
    return KObjectCast(GetDestination(index, typeNumber));
}

// ---- name helpers ----------------------------------------------------------

void KObjectSplitFullName(const char* text, KString& document, KString& kind, KString& nameSpace,
                          KString& name) {
    // Cuts from the right: first ":::" for the document, then "::" for the kind, then ":" for the
    // namespace; the rest is the name. Example: "d:::K::a:b:n" gives "d", "K", "a:b", "n". A
    // separator that is missing leaves its part empty.
    std::string rest = text != nullptr ? text : "";
    auto cut = [&rest](const char* separator, KString& part) {
        std::size_t at = rest.rfind(separator);
        if (at == std::string::npos) {
            part = "";
            return;
        }
        part = rest.substr(0, at).c_str();
        rest = rest.substr(at + std::strlen(separator));
    };
    cut(":::", document);
    cut("::", kind);
    cut(":", nameSpace);
    name = rest.c_str();
}

// Empty parts are left out together with their separator. Example: ("K", "a:b", "n") gives
// "K::a:b:n", and ("", "", "n") gives "n".
KString KObjectJoinFullName(const char* kind, const char* nameSpace, const char* name) {
    KString out;
    if (kind != nullptr && *kind) {
        out += kind;
        out += "::";
    }
    if (nameSpace != nullptr && *nameSpace) {
        out += nameSpace;
        out += ":";
    }
    if (name != nullptr) out += name;
    return out;
}

// Examples with outer "a": inner "b" gives "a:b", ":b" gives "a:b", "a:b" stays "a:b", and ""
// gives "a". With an empty outer, the inner is returned without a leading colon.
KString KObjectJoinNamespaces(const char* outerText, const char* innerText) {
    std::string outer = outerText != nullptr ? outerText : "";
    std::string inner = innerText != nullptr ? innerText : "";
    std::string result;
    // The inner namespace already holds the outer one only when it starts
    // with it; a match in the middle ("xa:b" for "a") is another namespace.
    const std::string prefix = outer + ":";
    if (outer.empty() || inner.compare(0, prefix.size(), prefix) == 0) {
        result = (!inner.empty() && inner[0] == ':') ? inner.substr(1) : inner;
    } else if (inner.empty()) {
        result = outer;
    } else if (inner[0] == ':') {
        result = outer + inner;
    } else {
        result = outer + ":" + inner;
    }
    // One trailing colon is dropped, so outer "a:" with an empty inner gives "a".
    if (!result.empty() && result.back() == ':') result.pop_back();
    return KString(result.c_str());
}

// Splits both texts at every colon and drops the leading parts they share. Example: base "a:b",
// full "a:b:c" gives "c"; full "a:x" gives "x".
KString KObjectRelativeNamespace(const char* base, const char* full) {
    auto split = [](const char* text) {
        std::vector<std::string> parts;
        std::string current;
        for (const char* p = text != nullptr ? text : ""; *p; ++p) {
            if (*p == ':') {
                parts.push_back(current);
                current.clear();
            } else {
                current += *p;
            }
        }
        parts.push_back(current);
        return parts;
    };
    std::vector<std::string> baseParts = split(base);
    std::vector<std::string> fullParts = split(full);
    std::size_t shared = 0;
    while (shared < baseParts.size() && shared < fullParts.size() &&
           baseParts[shared] == fullParts[shared] && !(base == nullptr || *base == '\0'))
        ++shared;
    std::string out;
    for (std::size_t i = shared; i < fullParts.size(); ++i) {
        if (!out.empty()) out += ":";
        out += fullParts[i];
    }
    return KString(out.c_str());
}

}  // namespace duzsdk
