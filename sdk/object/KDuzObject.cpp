#include "sdk/object/KDuzObject.h"

#include "platform/ThreadMemory.h"
#include "sdk/base/KFewList.h"
#include "sdk/base/KFirstNameIndex.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <strings.h>
#include <unordered_set>

namespace duzsdk {

namespace {

// An object with at most this many destinations finds its scene by a walk
// over them; one with more asks the query that keeps a cursor.
constexpr int kScenesWalkedUpTo = 8;

// The link ConnectToScene is making, found unlinked (TakeJoiningUnlinked).
struct JoiningLink {
    const KDuzPlug* source = nullptr;
    const KDuzObject* scene = nullptr;
};
thread_local JoiningLink tJoining;

}  // namespace

// ---- the internal twin -------------------------------------------------------

// The plug below outlives this part of the object: it must no longer be
// taken for an object's twin.
KDuzObject_internal::~KDuzObject_internal() { SetTwinKind(EPlugTwin::kNone); }

void KDuzObject_internal::DetachPublicObject(KDuzSdkManager* manager) {
    mObject = nullptr;
    KDuzSdkManager::AdvancePublicEpoch(manager);
}

void KDuzObject_internal::ListEdited(bool sources, int position, const KPlug* other, bool inserted,
                                     uint64_t stampBefore) {
    if (mObject != nullptr) mObject->FollowListEdit(this, sources, position, other, inserted, stampBefore);
}

KPlugTypeInfo* KDuzObject_internal::ClassTypeInfo() {
    return PlugTypeInfoGetRecord(kPlugTypeKDuzObjectInternal);
}

KPlugTypeInfo* KDuzObject_internal::GetPlugTypeInfo() const { return ClassTypeInfo(); }

KProperty* KDuzObject_internal::AddNewProperty(const char* name, int code,
                                               const KDataType* dataType, bool setInfoFlag2,
                                               bool adoptExisting) {
    KProperty* property = nullptr;
    if (adoptExisting) {
        KProperty* existing = FindPropertyByName(name);
        if (existing != nullptr && existing->GetValueType() == code) property = existing;
    }
    if (property == nullptr) property = CreateProperty(name, code, dataType, false, false, nullptr, false);
    if (property != nullptr && setInfoFlag2)
        property->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
    return property;
}

void KDuzObject_internal::PropertySettingsChanging(KProperty* property) {
    if (mObject != nullptr && property != nullptr && property->IsAwaitingWrapper())
        mObject->MaterializeWrapperOf(property);
}

void KDuzObject_internal::SlotMaking(int slot) {
    if (mObject != nullptr) mObject->OnInternalSlotMaking(slot);
}

void KDuzObject_internal::SlotMaterialized(int slot, KProperty* property) {
    if (mObject != nullptr) mObject->OnInternalSlotMade(slot, property);
}

void KDuzObject_internal::SlotLeaving(int slot) {
    if (mObject != nullptr) mObject->MaterializeWrapperOfSlot(slot);
}

int KDuzObject_internal::NotifyPropertyChanged(KDuzProperty& property) {
    if (mObject == nullptr) return 0;
    mObject->PropertyChanged(property);
    return 1;
}

// ---- names -------------------------------------------------------------------

const char* KDuzNamePrefixText(int kind) {
    for (const KDuzNamePrefixRow& row : kDuzNamePrefixes) {
        if (row.kind == kind) return row.prefix;
    }
    return nullptr;
}

KString KDuzNamePrefixOfKind(int kind) {
    const char* prefix = KDuzNamePrefixText(kind);
    return KString(prefix != nullptr ? prefix : "");
}

KString KDuzStripNamePrefix(const char* text) {
    if (text == nullptr) return KString();
    const char* separator = std::strstr(text, "::");
    return KString(separator != nullptr ? separator + 2 : text);
}

KString KDuzStripNamePrefixOfString(const KString& text) { return KDuzStripNamePrefix(text.Buffer()); }

KString KDuzBuildPrefixedName(const char* prefix, const char* name) {
    KString rest = KDuzStripNamePrefix(name);
    if (rest.IsEmpty() || prefix == nullptr || prefix[0] == '\0') return rest;
    KString result(prefix);
    result += rest;
    return result;
}

// ---- the object --------------------------------------------------------------

template <typename Visit>
void KDuzObject::WalkSources(Visit visit) const {
    const KPlug* plug = GetInternalPlug();
    if (plug == nullptr) return;
    for (int i = 0; i < plug->GetSourceCount(); ++i) {
        if (KDuzObject* source = KDuzGetPublicObject(plug->GetSource(i))) visit(source);
    }
}

KDuzObject::KDuzObject(KDuzSdkManager* manager, const char* name)
    : mName(name != nullptr ? name : ""), mManager(manager) {}

KDuzObject::~KDuzObject() { ReleaseContents(); }

void KDuzObject::ReleaseContents() {
    // An object deleted without Destroy still frees its properties and its
    // internal twin; nothing is left pointing back at it.
    while (EntryCount() > 0) {
        if (mTail.empty() && UnwrappedSlotsRemoved(static_cast<int>(mRun))) {
            mPendingCount -= static_cast<int>(mRun);
            mRun = 0;
            DropNameIndex();
            break;
        }
        const size_t index = EntryCount() - 1;
        if (EntryAt(index).IsPending()) {
            const Slot slot = EntryAt(index);
            // The name lives with the internal property or its slot table;
            // an unmade slot's is looked up only when it is needed.
            const char* name = slot.IsUnmade() ? nullptr : SlotName(index);
            PopEntry();
            DropNameIndex();
            --mPendingCount;
            if (slot.IsUnmade()) {
                UnwrappedPropertyRemoved(name, nullptr, slot.InternalSlot());
            } else {
                slot.Internal()->SetAwaitingWrapper(false);
                UnwrappedPropertyRemoved(name, slot.Internal(), -1);
            }
            continue;
        }
        // Handles are never in the run: this is the last of the tail.
        const size_t before = EntryCount();
        KDuzProperty* handle = mTail.back().Handle();
        const void* record = handle->GetRecord();
        KDuzProperty last(*handle);
        last.Destroy();
        if (EntryCount() == before) {   // its owner was changed by hand
            RecordRemoved(record);
            delete mTail.back().Handle();
            mTail.pop_back();
            DropNameIndex();
        }
    }
    if (mInternal != nullptr) {
        KDuzObject_internal* internal = mInternal;
        mInternal = nullptr;
        internal->DetachPublicObject(mManager);
        internal->Teardown();
        internal->Destroy(0);
    }
}

KClassId KDuzObject::ClassId() { return KDuzClassIdOf(eDuzClassObject); }

KClassId KDuzObject::GetClassId() const { return ClassId(); }

KDuzObject* KDuzObject::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzObject*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzObject::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzObject(manager, name); });
}

bool KDuzObject::SetRuntimeClassId(const KClassId& classId) {
    mRuntimeClassId = classId;
    return true;
}

KClassId KDuzObject::GetRuntimeClassId() const {
    return mRuntimeClassId.IsValid() ? mRuntimeClassId : GetClassId();
}

void KDuzObject::PostCreate() {
    if (GetInternalObject() == nullptr) mInternal = new KDuzObject_internal(this);
}

void KDuzObject::Destroy(bool recursive, bool dependents) {
    // Ownership may run in a circle (a node below its own child); an object
    // already on its way out is not destroyed a second time.
    if (mDestroying) return;
    mDestroying = true;
    KDuzPlug::Destroy(recursive, dependents);
}

void KDuzObject::DestroyContents(bool recursive, bool dependents) {
    DestroyOwnedObjects(recursive, dependents);
}

void KDuzObject::DestroyOwnedObjects(bool recursive, bool dependents) {
    // Weak references taken up front: destroying one source may take
    // others with it, and those are skipped without walking the list again.
    KFewList<HdlKObject, 4> sources;
    bool listed = true;
    try {
        WalkSources([&](KDuzObject* source) { sources.push_back(HdlKObject::FromPlug(source->GetInternalPlug())); });
    } catch (const std::bad_alloc&) {
        listed = false;
    }
    if (listed) {
        // Last first: each source then leaves the end of the connection
        // lists, which keeps tearing down a large scene linear.
        for (size_t i = sources.size(); i-- > 0;) {
            KDuzObject* source = KDuzGetPublicObject(sources[i].Get());
            if (source != nullptr && !source->mDestroying && mManager != nullptr &&
                mManager->OwnsForDestroy(this, source, recursive))
                source->Destroy(recursive, dependents);
        }
    } else {
        // No memory for the list: the sources are walked in place from the
        // last, the walk going on below the end that is left after each
        // destroy (which may take others with it).
        const KPlug* plug = GetInternalPlug();
        for (int i = plug != nullptr ? plug->GetSourceCount() : 0; i-- > 0;) {
            KDuzObject* source = KDuzGetPublicObject(plug->GetSource(i));
            if (source != nullptr && !source->mDestroying && mManager != nullptr &&
                mManager->OwnsForDestroy(this, source, recursive)) {
                source->Destroy(recursive, dependents);
                i = std::min(i, plug->GetSourceCount());
            }
        }
    }
    ReleaseContents();
}

// ---- connections and scenes ----------------------------------------------------


bool KDuzObject::ConnectNotify(const KDuzConnectEvent& event) {
    // While this object joins its scene, the notice of that very link asks
    // nothing: ConnectToScene, which made it, goes on by itself.
    if (event.source == this && event.code == eDuzConnectedSource && event.destination != nullptr &&
        !mJoiningScene) {
        KDuzObject* destination = KDuzPlugAsObject(event.destination);
        if (destination != nullptr) {
            if (KDuzObject* scene = destination->GetScene()) {
                ConnectToScene(scene);
            } else if (destination->Is(KDuzClassIdOf(eDuzClassScene))) {
                ConnectToScene(destination);
            }
        }
    }
    return true;
}

KDuzObject* KDuzObject::GetScene() const {
    KClassId scene = KDuzClassIdOf(eDuzClassScene);
    if (!scene.IsValid()) return nullptr;
    // Most objects have a destination or two (the registry, a node, the
    // scene): the first scene among them is found by one walk, without the
    // cursor a query by index keeps for a long side. Every object made or
    // read asks this as it joins its scene.
    const KPlug* plug = GetInternalPlug();
    if (plug == nullptr) return nullptr;
    const int count = plug->GetDestinationCount();
    if (count > kScenesWalkedUpTo) return GetDstObject(scene, 0);
    for (int i = 0; i < count; ++i) {
        KDuzObject* object = KDuzGetPublicObject(plug->GetDestination(i));
        if (object != nullptr && object->IsRuntime(scene)) return object;
    }
    return nullptr;
}

void KDuzObject::ConnectToScene(KDuzObject* scene) {
    // Called again from the notice of the link made below, which is the
    // last thing that link does: the first call joins the sources next.
    if (scene != nullptr && mJoiningScene) return;
    KDuzObject* current = GetScene();
    if (scene == nullptr) {
        if (current != nullptr) current->DisconnectSrcObject(this);
        return;
    }
    if (current != nullptr && current != scene) return;
    // The scene found among the destinations is linked. With none found, a
    // scene is not, as long as this object's destinations list all it is
    // linked to (it would have been found there): only another kind of
    // object passed as the scene, or a link made one way, needs the
    // scene's list asked.
    const KPlug* plug = GetInternalPlug();
    const KPlug* scenePlug = scene->GetInternalPlug();
    const bool mirrored = plug != nullptr && scenePlug != nullptr && KPlug::ListsMirror(plug, scenePlug);
    const bool linked = current == scene ||
                        ((!mirrored || !scene->IsRuntime(KDuzClassIdOf(eDuzClassScene))) &&
                         scene->IsConnectedSrcObject(this));
    if (!linked) {
        mJoiningScene = true;
        bool made = false;
        {
            // Given back however the link ends: memory may run out in it.
            struct Joining {
                JoiningLink outer = tJoining;
                ~Joining() { tJoining = outer; }
            } joining;
            tJoining = {this, scene};
            made = scene->ConnectSrcObject(this);
        }
        mJoiningScene = false;
        if (!made) return;
    }
    // Every source joins too; one already in a scene (this object, in a
    // cycle of sources) is left alone, so the walk ends. Most objects have a
    // source or two (a node its attribute): those are gathered without the
    // heap, since every object made or read passes here.
    KFewList<KDuzObject*, 8> sources;
    WalkSources([&](KDuzObject* source) {
        if (source->GetScene() == nullptr) sources.push_back(source);
    });
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i]->GetScene() == nullptr) sources[i]->ConnectToScene(scene);
    }
}

bool KDuzObject::TakeJoiningUnlinked(const KDuzPlug* source, const KDuzObject* scene) {
    if (source == nullptr || tJoining.source != source || tJoining.scene != scene) return false;
    tJoining = {};
    return true;
}

KDuzObject* KDuzPlugAsObject(KDuzPlug* plug) {
    if (plug == nullptr) return nullptr;
    // An object's twin points back at it; a property's twin, or an object
    // without its twin (being destroyed), takes the long way.
    KDuzObject* object = KDuzGetPublicObject(plug->GetInternalPlug());
    return object == plug ? object : dynamic_cast<KDuzObject*>(plug);
}

KDuzObject* KDuzPlugGetSrcNode(const KDuzPlug* plug, int index) {
    KClassId node = KDuzClassIdOf(eDuzClassNode);
    if (plug == nullptr || !node.IsValid()) return nullptr;
    return plug->GetSrcObject(node, index);
}

KDuzObject* KDuzPlugGetOtherDstNode(const KDuzPlug* plug, const KDuzObject* except) {
    KClassId node = KDuzClassIdOf(eDuzClassNode);
    if (plug == nullptr || !node.IsValid()) return nullptr;
    // Stops at the first node that stays: a node is linked once, and nodes
    // going together are few (a parent and its children).
    for (int i = 0;; ++i) {
        KDuzObject* destination = plug->GetDstObject(node, i);
        if (destination == nullptr || (destination != except && !destination->IsBeingDestroyed()))
            return destination;
    }
}

bool KDuzObject::ConnectDstObject(KDuzObject* object) {
    return object != nullptr && object->ConnectSrcObject(this);
}

bool KDuzObject::DisconnectDstObject(KDuzObject* object) {
    return object != nullptr && object->DisconnectSrcObject(this);
}

// ---- names -------------------------------------------------------------------

void KDuzObject::SetName(const char* name, bool withKindPrefix) {
    const char* prefix = KDuzNamePrefixText(GetNameKind());
    if (!withKindPrefix || prefix == nullptr) {
        mName.SetCurrentName(name);
        return;
    }
    mName.SetCurrentName(KDuzBuildPrefixedName(prefix, name).Buffer());
}

void KDuzObject::CopyName(const KDuzObject& other) {
    if (GetNameKind() == other.GetNameKind()) mName.AssignNames(other.mName);
}

KString KDuzObject::GetNameWithPrefix() const {
    KString result = GetNamePrefix();
    result += GetName();
    return result;
}

// ---- properties --------------------------------------------------------------

KDuzProperty* KDuzObject::HandleAt(size_t index) const {
    if (!EntryAt(index).IsPending()) return EntryAt(index).Handle();
    if (EntryAt(index).IsUnmade()) {
        // Made on the internal side first; its hook turns the entry into one
        // for the made property.
        const int internalSlot = EntryAt(index).InternalSlot();
        KDuzObject_internal* internal = const_cast<KDuzObject*>(this)->GetInternalObject();
        KProperty* made = internal != nullptr ? internal->MaterializeSlot(internalSlot) : nullptr;
        if (made == nullptr) {   // not expected: keep the list whole with an invalid handle
            auto* handle = new KDuzProperty();
            EntryRef(index) = Slot::OfHandle(handle);
            DropNameIndex();   // the entry lost its name
            --mPendingCount;
            return handle;
        }
        if (EntryAt(index).IsUnmade()) {
            made->SetAwaitingWrapper(true);
            EntryRef(index) = Slot::Pending(made);
        }
    }
    Slot& slot = EntryRef(index);
    KProperty* internal = slot.Internal();
    std::unique_ptr<KDuzProperty> made(new KDuzProperty(mManager, internal));
    // Waiting until the handle is made: a rename after memory ran out for
    // it must still be heard (KProperty::NameChanging).
    internal->SetAwaitingWrapper(false);
    SettleLateHandle(*made, internal);
    const Slot pending = slot;
    slot = Slot::OfHandle(made.get());
    --mPendingCount;
    try {
        RecordAdded(made->GetRecord());
    } catch (...) {
        // Memory ran out: the entry waits for its handle as before.
        slot = pending;
        ++mPendingCount;
        internal->SetAwaitingWrapper(true);
        // The record is the handle's alone until the owner takes it.
        made->DestroyProperty();
        throw;
    }
    KDuzProperty* handle = made.release();
    // What AddProperty did when the property was listed: the owner, and the
    // binding (the handle is bound already). The property was not
    // animatable then, so a take-node container had nothing to add.
    handle->SetOwner(const_cast<KDuzObject*>(this));
    handle->BindToOwnerInternal();
    return handle;
}

KDuzObject::PropertyPeek KDuzObject::BeginPeek(int index) const {
    PropertyPeek peek;
    if (index < 0 || index >= GetPropertyCount()) return peek;
    peek.index = index;
    const Slot entry = EntryAt(static_cast<size_t>(index));
    if (!entry.IsPending()) {
        peek.handle = *entry.Handle();
        return peek;
    }
    KDuzObject_internal* internal = const_cast<KDuzObject*>(this)->GetInternalObject();
    KProperty* property = entry.IsUnmade() ? nullptr : entry.Internal();
    if (entry.IsUnmade() && internal != nullptr && internal->PeekProperty(entry.InternalSlot()) == nullptr) {
        property = internal->MaterializeSlot(entry.InternalSlot());
        if (property != nullptr) peek.madeSlot = entry.InternalSlot();
    }
    if (property == nullptr || property->HasInfoFlag(KPropertyInfo::kUser)) {
        // A user property's limits may be filled in by its reader: it gets
        // its handle for good.
        peek.handle = *HandleAt(static_cast<size_t>(index));
        peek.madeSlot = -1;
        return peek;
    }
    // Unowned: nothing it does reaches the object, and it frees only its
    // own record.
    peek.handle = KDuzProperty(mManager, property);
    SettleLateHandle(peek.handle, property);
    peek.transient = true;
    return peek;
}

void KDuzObject::EndPeek(PropertyPeek& peek) const {
    if (peek.transient) peek.handle.DestroyProperty();
    if (peek.madeSlot < 0) return;
    KDuzObject_internal* internal = const_cast<KDuzObject*>(this)->GetInternalObject();
    const size_t index = static_cast<size_t>(peek.index);
    const Slot entry = EntryAt(index);
    if (internal == nullptr || !entry.IsPending() || entry.IsUnmade()) return;
    KProperty* property = entry.Internal();
    property->SetAwaitingWrapper(false);
    if (internal->ReleaseSlot(peek.madeSlot)) {
        EntryRef(index) = Slot::Unmade(peek.madeSlot);
    } else {
        property->SetAwaitingWrapper(true);
    }
}

void KDuzObject::SettleLateHandle(KDuzProperty& handle, const KProperty* property) const {
    if (property == nullptr) return;
    unsigned flags = 0;
    double minimum = 0.0;
    double maximum = 0.0;
    if (GetLateHandleSettings(property, property->GetListSlot(), property->GetInfo().flags, flags, minimum, maximum))
        handle.InitRecordSettings(flags, minimum, maximum);
}

PropertyDataType KDuzObject::UnmadeSlotType(const KDuzObject_internal& internal, int slot) const {
    const KPropertySlotTable* table = internal.GetSlotTable();
    if (table == nullptr || slot < 0 || slot >= table->GetCount()) return PropertyDataType();
    return table->GetDataType(slot, PropertyDataTypeMapEpoch(), &PropertyDataTypeFromName);
}

bool KDuzObject::GetPropertyFacts(int index, PropertyDataType& type, unsigned& flags) const {
    PropertyRow row;
    GetPropertyRow(index, row);
    if (!row.known) return false;
    type = row.type;
    flags = row.flags;
    return true;
}

bool KDuzObject::ReadPropertyValue(int index, void* out, int kind) const {
    PropertyRow row;
    FillPropertyRow(index, row, false);
    return ReadPropertyValue(row, out, kind);
}

void KDuzObject::FillPropertyRow(int index, PropertyRow& row, bool facts) const {
    row = PropertyRow();
    if (index < 0 || index >= GetPropertyCount()) return;
    row.index = index;
    const Slot entry = EntryAt(static_cast<size_t>(index));
    if (!entry.IsPending()) {
        const KDuzProperty* handle = entry.Handle();
        row.mHandle = handle;
        row.handleMade = true;
        if (const char* name = handle->GetName()) row.name = name;
        if (!facts || !handle->IsValid()) return;
        row.type = handle->GetDataType();
        row.flags = handle->GetFlags();
        row.known = true;
        return;
    }
    KDuzObject_internal* internal = const_cast<KDuzObject*>(this)->GetInternalObject();
    double minimum = 0.0;
    double maximum = 0.0;
    if (entry.IsUnmade()) {
        if (internal == nullptr) return;
        const int slot = entry.InternalSlot();
        const KPropertySlotTable::Row* tableRow = internal->GetUnmadeSlotRow(slot);
        if (tableRow == nullptr) {
            if (const char* name = internal->GetPropertyName(slot)) row.name = name;
            return;
        }
        row.name = tableRow->name;
        // UnmadeSlotType: the row was found, so the table holds the slot.
        row.type = internal->GetSlotTable()->GetDataType(slot, PropertyDataTypeMapEpoch(), &PropertyDataTypeFromName);
        row.mRead = tableRow->read;
        row.mOwner = internal;
        if (!facts || (tableRow->infoFlags & KPropertyInfo::kUser) || !row.type.IsValid()) return;
        row.flags = KDuzFlagsOfInternal(tableRow->infoFlags, tableRow->propertyFlags);
        GetLateHandleSettings(nullptr, slot, tableRow->infoFlags, row.flags, minimum, maximum);
        row.known = true;
        return;
    }
    KProperty* property = entry.Internal();
    if (const char* name = property->GetName()) row.name = name;
    if (internal == nullptr || property->HasInfoFlag(KPropertyInfo::kUser)) return;
    row.mInternal = property;
    row.type = KDuzDataTypeOfInternal(property);
    if (!facts) return;
    row.flags = KDuzFlagsOfInternal(property->GetInfo().flags, property->GetPropertyFlags());
    GetLateHandleSettings(property, property->GetListSlot(), property->GetInfo().flags, row.flags, minimum, maximum);
    row.known = true;
}

bool KDuzObject::ReadRowValue(const PropertyRow& row, void* out, int kind) const {
    if (row.index < 0) return false;
    if (row.mHandle != nullptr) return row.mHandle->GetValue(out, kind);
    const int own = row.type.GetValueKind();
    if (KDuzValueKindTravels(own)) {
        if (row.mRead != nullptr) return KDuzReadAccessorValue(row.mRead, row.mOwner, own, out, kind);
        if (row.mInternal != nullptr) return KDuzReadInternalValue(row.mInternal, own, out, kind);
    }
    bool read = false;
    PeekPropertyAt(row.index, [&](KDuzProperty& property) { read = property.GetValue(out, kind); });
    return read;
}

bool KDuzObject::FindPropertyIndexInTable(std::string_view name, int& index) const {
    if (!mTail.empty() || mRun == 0) return false;
    const KDuzObject_internal* internal = GetInternalObject();
    const KPropertySlotTable* table = internal != nullptr ? internal->GetSlotTable() : nullptr;
    // Only while the internal object made none of its slots are all their
    // names the table's.
    if (table == nullptr || static_cast<size_t>(internal->LeadingUnmadeSlots()) < mRun) return false;
    const int slot = table->Find(name);
    index = slot >= 0 && static_cast<size_t>(slot) < mRun ? slot : -1;
    return true;
}

bool KDuzObject::StorePropertyValue(int index, const void* value, int kind) {
    if (index < 0 || index >= GetPropertyCount()) return false;
    const Slot entry = EntryAt(static_cast<size_t>(index));
    if (!entry.IsPending()) return entry.Handle()->SetValue(value, kind);
    // Curves that copy an animatable value hear of it only through the handle.
    if (IsPropertyPendingAnimatable(index)) {
        KDuzObject* container = GetTakeNodeContainer();
        if (container != nullptr && container->TakesFollowValueOf(SlotName(static_cast<size_t>(index))))
            return GetPropertyAt(index).SetValue(value, kind);
    }
    if (KDuzObject_internal* internal = GetInternalObject()) {
        if (entry.IsUnmade()) {
            const int slot = entry.InternalSlot();
            const KPropertySlotTable::Row* row = internal->GetUnmadeSlotRow(slot);
            const int own = UnmadeSlotType(*internal, slot).GetValueKind();
            bool stored = false;
            if (row != nullptr && row->read != nullptr && KDuzValueKindTravels(own) &&
                internal->StoreUnmadeSlotQuietly(slot, [&](const KPropertySlotTable::Row& quiet) {
                    stored = KDuzWriteAccessorValue(quiet.read, quiet.store, internal, own, value, kind);
                }))
                return stored;
            // A slot made for a peek is let go at its end, and a value only
            // its property holds with it: the handle is made for good.
            return GetPropertyAt(index).SetValue(value, kind);
        } else if (KProperty* property = entry.Internal(); !property->HasInfoFlag(KPropertyInfo::kUser)) {
            const int own = KDuzDataTypeOfInternal(property).GetValueKind();
            // The store stands for the handle's: a waiting take reads the
            // value when it is filled.
            const KDuzPublicValueChange publicChange;
            if (KDuzValueKindTravels(own)) return KDuzWriteInternalValue(property, own, value, kind);
        }
    }
    bool stored = false;
    PeekPropertyAt(index, [&](KDuzProperty& property) { stored = property.SetValue(value, kind); });
    return stored;
}

const char* KDuzObject::SlotName(size_t index) const {
    const Slot slot = EntryAt(index);
    if (slot.IsUnmade()) {
        const KDuzObject_internal* internal = GetInternalObject();
        return internal != nullptr ? internal->GetPropertyName(slot.InternalSlot()) : "";
    }
    return slot.IsPending() ? slot.Internal()->GetName() : slot.Handle()->GetName();
}

bool KDuzObject::IsPropertyPendingAnimatable(int index) const {
    if (!IsPropertyPending(index)) return false;
    const Slot slot = EntryAt(static_cast<size_t>(index));
    if (!slot.IsUnmade()) return slot.Internal()->HasInfoFlag(KPropertyInfo::kAnimatable);
    const KDuzObject_internal* internal = GetInternalObject();
    return internal != nullptr &&
           (internal->GetPropertyInfoFlags(slot.InternalSlot()) & KPropertyInfo::kAnimatable) != 0;
}

int KDuzObject::FindUnmadeEntry(int slot) const {
    if (slot >= 0 && static_cast<size_t>(slot) < mRun) return slot;
    const size_t guess = static_cast<size_t>(mUnmadeBase) + static_cast<size_t>(slot);
    if (guess < EntryCount() && EntryAt(guess).IsUnmade() && EntryAt(guess).InternalSlot() == slot)
        return static_cast<int>(guess);
    for (size_t i = 0; i < mTail.size(); ++i) {
        if (mTail[i].IsUnmade() && mTail[i].InternalSlot() == slot) return static_cast<int>(mRun + i);
    }
    return -1;
}

int KDuzObject::GetInternalSlotAt(int index) const {
    if (index < 0 || index >= GetPropertyCount()) return -1;
    const Slot entry = EntryAt(static_cast<size_t>(index));
    if (entry.IsUnmade()) return entry.InternalSlot();
    const KProperty* property = entry.IsPending() ? entry.Internal() : entry.Handle()->GetBoundProperty();
    return property != nullptr ? property->GetListSlot() : -1;
}

int KDuzObject::FindEntryOfInternalSlot(int slot) const {
    if (slot < 0) return -1;
    // Usually listed in order from the first listing on.
    const int guess = mUnmadeBase + slot;
    if (GetInternalSlotAt(guess) == slot) return guess;
    for (int i = 0; i < GetPropertyCount(); ++i) {
        if (GetInternalSlotAt(i) == slot) return i;
    }
    return -1;
}

void KDuzObject::OnInternalSlotMaking(int slot) {
    if (mPendingCount == 0) return;
    // An entry of the run has no room of its own until the run is stored.
    const int index = FindUnmadeEntry(slot);
    if (index >= 0 && static_cast<size_t>(index) < mRun) StoreRun();
}

void KDuzObject::OnInternalSlotMade(int slot, KProperty* property) {
    if (mPendingCount == 0 || property == nullptr) return;
    const int index = FindUnmadeEntry(slot);
    if (index < 0) return;
    property->SetAwaitingWrapper(true);
    EntryRef(static_cast<size_t>(index)) = Slot::Pending(property);
}

void KDuzObject::MaterializeWrapperOfSlot(int slot) {
    if (mPendingCount == 0) return;
    const int index = FindUnmadeEntry(slot);
    if (index >= 0) HandleAt(static_cast<size_t>(index));
}

void KDuzObject::MaterializeWrapperOf(const KProperty* property) {
    if (mPendingCount == 0 || property == nullptr) return;
    // Made properties are never in the run.
    for (size_t i = mTail.size(); i-- > 0;) {
        if (mTail[i].IsPending() && !mTail[i].IsUnmade() && mTail[i].Internal() == property) {
            HandleAt(mRun + i);
            return;
        }
    }
}

namespace {

// Below this many handles a look through the list is cheaper than a set.
constexpr size_t kRecordSetFrom = 32;

}  // namespace

void KDuzObject::StoreRun() const {
    if (mRun == 0) return;
    KSlimArray<Slot> entries;
    entries.reserve(mRun + mTail.size());
    for (size_t i = 0; i < mRun; ++i) entries.push_back(Slot::Unmade(static_cast<int>(i)));
    for (const Slot& slot : mTail) entries.push_back(slot);
    mTail = std::move(entries);
    mRun = 0;
}

void KDuzObject::PopEntry() const {
    if (!mTail.empty()) mTail.pop_back();
    else --mRun;
}

KDuzObject::Rare& KDuzObject::GetRare() const {
    if (mRare == nullptr) mRare = std::make_unique<Rare>();
    return *mRare;
}

void KDuzObject::SetUserDataPtr(void* data) {
    if (data != nullptr || mRare != nullptr) GetRare().userData = data;
}

bool KDuzObject::HoldsRecord(const void* record) const {
    if (mRare != nullptr && mRare->propertyRecords != nullptr) return mRare->propertyRecords->count(record) != 0;
    for (const Slot& slot : mTail)
        if (!slot.IsPending() && slot.Handle()->GetRecord() == record) return true;
    return false;
}

void KDuzObject::RecordAdded(const void* record) const {
    if (mRare != nullptr && mRare->propertyRecords != nullptr) {
        mRare->propertyRecords->insert(record);
        return;
    }
    const size_t handles = EntryCount() - static_cast<size_t>(mPendingCount);
    if (handles < kRecordSetFrom) return;
    // Made whole before it is kept: memory running out leaves none.
    auto records = std::make_unique<std::unordered_set<const void*>>();
    for (const Slot& slot : mTail)
        if (!slot.IsPending()) records->insert(slot.Handle()->GetRecord());
    GetRare().propertyRecords = std::move(records);
}

void KDuzObject::RecordRemoved(const void* record) const {
    if (mRare != nullptr && mRare->propertyRecords != nullptr) mRare->propertyRecords->erase(record);
}

KDuzProperty KDuzObject::GetPropertyAt(int index) const {
    if (index < 0 || index >= GetPropertyCount()) return KDuzProperty::Invalid;
    // The handle may be made now: memory running out gives none, and the
    // thread's work learns why.
    try {
        return *HandleAt(static_cast<size_t>(index));
    } catch (const std::bad_alloc&) {
        duzplatform::ThreadMemoryFailed();
        return KDuzProperty::Invalid;
    }
}

const char* KDuzObject::GetPropertyNameAt(int index) const {
    if (index < 0 || index >= GetPropertyCount()) return "";
    const char* name = SlotName(static_cast<size_t>(index));
    return name != nullptr ? name : "";
}

namespace {

bool NameMatches(const char* own, const char* name, bool caseSensitive) {
    return caseSensitive ? std::strcmp(own, name) == 0 : strcasecmp(own, name) == 0;
}

}  // namespace

// A listed entry's name changes only through the list (a handle keeps the
// name it was made with; an internal property listed without a handle gets
// one before it is renamed), which keeps the index in step, save for the
// renames no listing object hears: stamped with their count.
struct KDuzObject::NameIndex : KFirstNameIndex<std::uint64_t> {
    using KFirstNameIndex::KFirstNameIndex;
};

namespace {

size_t HashName(const char* name) { return std::hash<std::string_view>{}(name != nullptr ? name : ""); }

}  // namespace

void KDuzObject::DropNameIndex() const {
    if (mRare != nullptr) mRare->nameIndex.reset();
}

void KDuzObject::IndexAppended() const {
    if (mRare == nullptr || mRare->nameIndex == nullptr) return;
    const size_t index = EntryCount() - 1;
    mRare->nameIndex->Add(HashName(SlotName(index)), index);
}

int KDuzObject::FindIndexByName(const char* name) const {
    if (EntryCount() < NameIndex::kWorthFrom) {
        for (size_t i = 0; i < EntryCount(); ++i) {
            if (NameMatches(SlotName(i), name, true)) return static_cast<int>(i);
        }
        return -1;
    }
    const std::uint64_t epoch = KPropertyUnheardRenameCount();
    std::unique_ptr<NameIndex>& index = GetRare().nameIndex;
    if (index == nullptr || !index->IsFor(epoch)) {
        // None yet, or a listed property may have been named anew unheard.
        index = std::make_unique<NameIndex>(epoch, EntryCount(),
                                            [this](size_t i) { return HashName(SlotName(i)); });
    }
    // Names may repeat: the first in the list wins, as in a walk.
    return index->FindFirst(HashName(name), [&](size_t i) { return NameMatches(SlotName(i), name, true); });
}

bool KDuzObject::PeekPropertyValue(const char* name, void* out, int kind, bool* found) const {
    const int index = FindPropertyIndex(name);
    bool valid = false;
    bool read = false;
    PropertyDataType type;
    unsigned flags = 0;
    if (index >= 0 && GetPropertyFacts(index, type, flags)) {
        valid = true;
        read = ReadPropertyValue(index, out, kind);
    } else if (index >= 0) {
        PeekPropertyAt(index, [&](KDuzProperty& property) {
            valid = property.IsValid();
            read = valid && property.GetValue(out, kind);
        });
    }
    if (found != nullptr) *found = valid;
    return read;
}

KDuzProperty KDuzObject::FindProperty(const char* name, bool caseSensitive) const {
    if (name == nullptr) return KDuzProperty::Invalid;
    // A look-up may make its name table or the handle it gives: memory
    // running out gives none, and the thread's work learns why.
    try {
        if (caseSensitive) {
            const int index = FindIndexByName(name);
            return index >= 0 ? *HandleAt(static_cast<size_t>(index)) : KDuzProperty::Invalid;
        }
        for (size_t i = 0; i < EntryCount(); ++i) {
            if (NameMatches(SlotName(i), name, false)) return *HandleAt(i);
        }
    } catch (const std::bad_alloc&) {
        duzplatform::ThreadMemoryFailed();
    }
    return KDuzProperty::Invalid;
}

KDuzProperty KDuzObject::FindPropertyOfType(const char* name, const PropertyDataType& type,
                                            bool caseSensitive) const {
    if (name == nullptr) return KDuzProperty::Invalid;
    try {
        // The first of that name is usually the one: start from it.
        const int first = caseSensitive ? FindIndexByName(name) : 0;
        if (first < 0) return KDuzProperty::Invalid;
        for (size_t i = static_cast<size_t>(first); i < EntryCount(); ++i) {
            if (!NameMatches(SlotName(i), name, caseSensitive)) continue;
            const KDuzProperty* property = HandleAt(i);
            if (property->GetDataType() == type) return *property;
        }
    } catch (const std::bad_alloc&) {
        duzplatform::ThreadMemoryFailed();
    }
    return KDuzProperty::Invalid;
}

KDuzProperty KDuzObject::FindPropertyFrom(const char* name, int start, int count) const {
    if (count > GetPropertyCount()) count = GetPropertyCount();
    if (name == nullptr || start < 0 || start >= count) return KDuzProperty::Invalid;
    try {
        for (int step = 0; step < count; ++step) {
            const size_t index = static_cast<size_t>((start + step) % count);
            if (NameMatches(SlotName(index), name, true)) return *HandleAt(index);
        }
    } catch (const std::bad_alloc&) {
        duzplatform::ThreadMemoryFailed();
    }
    return KDuzProperty::Invalid;
}

KDuzProperty* KDuzObject::FindWrapperOf(const KProperty* property) const {
    if (property == nullptr) return nullptr;
    // Made properties are never unmade slots, and never in the run.
    for (size_t i = 0; i < mTail.size(); ++i) {
        const Slot& slot = mTail[i];
        if (slot.IsUnmade()) continue;
        if (slot.IsPending() ? slot.Internal() == property : slot.Handle()->IsBoundTo(property))
            return HandleAt(mRun + i);
    }
    return nullptr;
}

bool KDuzObject::HasHandleFor(const KProperty* property) const {
    if (property == nullptr) return false;
    for (const Slot& slot : mTail)
        if (!slot.IsPending() && slot.Handle()->IsBoundTo(property)) return true;
    return false;
}

bool KDuzObject::AddProperty(const KDuzProperty& property) {
    if (!property.IsValid()) return false;
    if (HoldsRecord(property.GetRecord())) return true;   // held already
    // All or nothing: memory running out part way leaves the object as it
    // was, so that its teardown never meets a property half added.
    std::unique_ptr<KDuzProperty> handle(new KDuzProperty(property));
    mTail.push_back(Slot::OfHandle(handle.get()));
    KDuzProperty* added = handle.release();
    try {
        RecordAdded(property.GetRecord());
        IndexAppended();
        PropertyAdded(*added);
    } catch (...) {
        PropertyRemoved(*added);
        mTail.pop_back();
        DropNameIndex();
        RecordRemoved(property.GetRecord());
        delete added;
        throw;
    }
    return true;
}

void KDuzObject::RemoveProperty(const KDuzProperty& property) {
    if (!property.IsValid() || !HoldsRecord(property.GetRecord())) return;
    // From the end: teardown removes the last property first.
    // Handles are never in the run.
    for (size_t i = mTail.size(); i-- > 0;) {
        if (mTail[i].IsPending() || !mTail[i].Handle()->IsSame(property)) continue;
        KDuzProperty* handle = mTail[i].Handle();
        mTail.erase(mTail.begin() + static_cast<std::ptrdiff_t>(i));
        DropNameIndex();
        RecordRemoved(property.GetRecord());
        PropertyRemoved(*handle);
        delete handle;
        return;
    }
}

void KDuzObject::PropertyAdded(KDuzProperty& property) {
    property.SetOwner(this);
    property.BindToOwnerInternal();
}

void KDuzObject::PropertyRemoved(KDuzProperty& property) {
    property.UnbindInternal();
    property.SetOwner(nullptr);
}

void KDuzObject::UnwrappedPropertyRemoved(const char*, KProperty* property, int slot) {
    KDuzObject_internal* internal = GetInternalObject();
    if (internal == nullptr) return;
    if (property != nullptr) {
        internal->RemoveProperty(property);
        return;
    }
    // A slot before others is made to be removed, which needs memory that
    // an object given back by a failed read may not have: the internal
    // object's teardown, which follows, drops it with the rest.
    try {
        internal->RemoveUnmadeSlot(slot);
    } catch (const std::bad_alloc&) {
    }
}

bool KDuzObject::UnwrappedSlotsRemoved(int count) {
    KDuzObject_internal* internal = GetInternalObject();
    return internal == nullptr || internal->DropAllUnmadeSlots(count);
}

void KDuzObject::PropertyChanged(KDuzProperty& property) {
    KDuzObject* container = GetTakeNodeContainer();
    if (container != nullptr && container != this) container->PropertyChanged(property);
}

int KDuzObject::SetTakeCurvesFromProperties(KDuzTakeNode* takeNode) {
    KDuzObject* container = GetTakeNodeContainer();
    if (container == nullptr) return 0;
    // Copies: updating curves must not be disturbed by a change of the array.
    std::vector<KDuzProperty> properties;
    properties.reserve(EntryCount());
    const int count = static_cast<int>(EntryCount());
    for (size_t i = 0; i < EntryCount(); ++i) {
        // A property without a handle is made only when there are curves to fill.
        if (EntryAt(i).IsPending() && !container->HasTakeCurvesFor(SlotName(i), takeNode)) continue;
        properties.push_back(*HandleAt(i));
    }
    for (const KDuzProperty& property : properties) container->UpdateTakeCurves(property, takeNode);
    return count;
}

void KDuzObject::WrapInternalProperties() {
    KDuzObject_internal* internal = GetInternalObject();
    if (internal == nullptr) return;
    // The internal properties the handles wrap, sorted for look-up; pending
    // ones carry their own mark.
    std::vector<const KProperty*> wrapped;
    for (const Slot& slot : mTail) {
        if (slot.IsPending()) continue;
        if (KProperty* bound = slot.Handle()->GetBoundProperty()) wrapped.push_back(bound);
    }
    std::sort(wrapped.begin(), wrapped.end());
    auto isWrapped = [&wrapped](const KProperty* property) {
        return property->IsAwaitingWrapper() ||
               std::binary_search(wrapped.begin(), wrapped.end(), property);
    };
    const bool unmadeListed = mUnmadeListed;
    // Room for the first listing; a later one usually adds nothing.
    // (none when the list starts empty: its leading unmade slots then take no room).
    if (!unmadeListed && EntryCount() > 0)
        mTail.reserve(mTail.size() + static_cast<size_t>(internal->GetPropertyCount()));
    mUnmadeListed = true;
    bool baseSet = false;
    int first = 0;
    if (!unmadeListed) {
        // A fresh object's leading unmade slots are listed in one step, as
        // the walk below would list them one by one.
        int run = internal->LeadingUnmadeSlots();
        if (run > 0 && !DefersAnimatableProperties()) run = std::min(run, internal->GetSlotTable()->GetFirstAnimatable());
        if (run > 0) {
            mUnmadeBase = static_cast<int>(EntryCount());
            baseSet = true;
            if (mTail.empty() && mRun == 0) {
                mRun = static_cast<std::uint32_t>(run);
            } else {
                for (int i = 0; i < run; ++i) mTail.push_back(Slot::Unmade(i));
            }
            DropNameIndex();   // made again from the names when needed
            mPendingCount += run;
            first = run;
        }
    }
    for (int i = first; i < internal->GetPropertyCount(); ++i) {
        KProperty* property = internal->PeekProperty(i);
        if (property == nullptr) {
            // A shared slot of the internal object, not made: listed as it is
            // (once), unless the take nodes need it now.
            if (unmadeListed) continue;
            if (DefersAnimatableProperties() || !(internal->GetPropertyInfoFlags(i) & KPropertyInfo::kAnimatable)) {
                if (!baseSet) mUnmadeBase = static_cast<int>(EntryCount()) - i;
                baseSet = true;
                if (mTail.empty() && static_cast<size_t>(i) == mRun) {
                    ++mRun;
                } else {
                    mTail.push_back(Slot::Unmade(i));
                }
                IndexAppended();
                ++mPendingCount;
                continue;
            }
            property = internal->GetProperty(i);
        }
        if (property == nullptr || isWrapped(property)) continue;
        if (property->HasInfoFlag(KPropertyInfo::kAnimatable) && !DefersAnimatableProperties()) {
            // The take nodes add its channels as it is listed.
            KDuzProperty wrapper(mManager, property);
            try {
                AddProperty(wrapper);
            } catch (...) {
                // Not taken: its record is the wrapper's alone.
                wrapper.DestroyProperty();
                throw;
            }
            wrapped.insert(std::upper_bound(wrapped.begin(), wrapped.end(), property), property);
            continue;
        }
        property->SetAwaitingWrapper(true);
        mTail.push_back(Slot::Pending(property));
        IndexAppended();
        ++mPendingCount;
    }
}

}  // namespace duzsdk
