/*
 * Keeps one process-wide world, built by the first KDuzSdkInit and deleted by the matching last
 * KDuzSdkUninit. The world gives out small integer ids to objects, to properties flagged
 * world-registered, and to object spaces, and keeps objects and properties in tables indexed by
 * those ids. A freed id leaves a null entry in its table. Object spaces form a reference-counted
 * tree: each child holds one reference on its parent, so releasing the last child can free the
 * parent in turn.
 */
#include "sdk/object/KWorld.h"

#include "sdk/base/KMemoryPool.h"
#include "sdk/object/KDuzObjectManager.h"
#include "sdk/object/KObject.h"
#include "sdk/object/KPlugConnectionList.h"
#include "sdk/object/KPlugHandle.h"
#include "sdk/object/KProperty.h"

#include <algorithm>
#include <memory>
#include <new>

namespace duzsdk {

namespace {

// Counts nested starts: only the first KDuzSdkInit builds anything, and only the matching last
// KDuzSdkUninit tears it down.
int gSdkStartCount = 0;
KWorld* gWorld = nullptr;
int gSpaceSerial = 1;   // raised before each use: the first space gets 2

template <typename T>
void StoreAt(std::vector<T*>& table, int id, T* value) {
    // Grows the table with nulls up to the id, for example size 3 and id 5 give size 6 with slots
    // 3 and 4 null.
    if (static_cast<std::size_t>(id) >= table.size()) table.resize(static_cast<std::size_t>(id) + 1, nullptr);
    table[static_cast<std::size_t>(id)] = value;
}

}  // namespace

// ---- object spaces ---------------------------------------------------------

int KObjectSpace::GetLastSerial() { return gSpaceSerial; }

KObjectSpace* KObjectSpace::Create(KWorld* world, int kind, KObjectSpace* parent) {
    auto* space = new KObjectSpace;
    space->mWorld = world;
    space->mKind = kind;
    // The serial is raised for every space, with or without a parent.
    space->mSerial = ++gSpaceSerial;
    // Whole or not at all: memory running out on the way leaves the parent
    // and the world as they were.
    if (parent != nullptr) {
        try {
            // Pushed before anything else changes, so a throw here only has to delete the space.
            parent->mChildren.push_back(space);
        } catch (...) {
            delete space;
            throw;
        }
        // The child holds one reference on its parent, dropped again in Release.
        ++parent->mRefCount;
        space->mParent = parent;
        space->mInheritedLevel = parent->mInheritedLevel;
    }
    try {
        if (world != nullptr) world->AssignSpaceId(space);
    } catch (...) {
        // Release rather than delete, so that the link to the parent made above is undone too.
        space->Release();
        throw;
    }
    return space;
}

void KObjectSpace::Release() {
    // Only the last release goes on: it returns the id, unhooks the space from its parent and
    // drops the parent's reference.
    if (--mRefCount > 0) return;
    if (mWorld != nullptr) mWorld->ReleaseSpaceId(this);
    if (mParent != nullptr) {
        KObjectSpace* parent = mParent;
        // Cleared before the parent is touched, so the parent's own release never finds this space
        // still hooked to it.
        mParent = nullptr;
        parent->RemoveChild(this);
        parent->Release();
    }
    delete this;
}

bool KObjectSpace::AddChild(KObjectSpace* space) {
    if (space == nullptr) return false;
    mChildren.push_back(space);
    return true;
}

bool KObjectSpace::RemoveChild(KObjectSpace* space) {
    auto it = std::find(mChildren.begin(), mChildren.end(), space);
    if (it == mChildren.end()) return false;
    mChildren.erase(it);
    return true;
}

// ---- world -----------------------------------------------------------------

KWorld* KWorld::Create() {
    // Held by unique_ptr so that a throw while making a space deletes the half-built world.
    std::unique_ptr<KWorld> world(new KWorld);
    world->mSpaceA = KObjectSpace::Create(world.get(), 0, nullptr);
    world->mSpaceB = KObjectSpace::Create(world.get(), 0, nullptr);
    return world.release();
}

KWorld::~KWorld() {
    for (int id = 0; id < static_cast<int>(mProperties.size()); ++id) {
        // Properties that outlive the world must not keep an id it no longer backs.
        if (mProperties[id] != nullptr) mProperties[id]->GetInfo().worldId = -1;
    }
    mPropertyIds.Reset();
    // Objects that outlive the world must not keep pointing at it.
    for (KObject* object : mObjects) {
        if (object != nullptr) object->SetWorldEntry(nullptr, -1);
    }
    mObjects.clear();
    mObjectIds.Reset();
    // A world whose making ran out of memory may lack its spaces.
    if (mSpaceA != nullptr) mSpaceA->Release();
    if (mSpaceB != nullptr) mSpaceB->Release();
    mSpaceIds.Reset();
}

int KWorld::AddObject(KObject* object, KObjectSpace* space) {
    if (object == nullptr) return -1;
    const int id = mObjectIds.AllocateId();
    if (id < 0) return -1;
    StoreAt(mObjects, id, object);
    // With no space given, the object goes into space A.
    object->SetWorldEntry(space != nullptr ? space : mSpaceA, id);
    for (int i = 0; i < object->GetPropertyCount(); ++i) {
        // The slot's starting flags are checked first, so only slots listed as world-registered
        // are fetched at all.
        if (!(object->GetPropertyInfoFlags(i) & KPropertyInfo::kWorldRegistered)) continue;
        KProperty* property = object->GetProperty(i);
        if (property != nullptr && property->HasInfoFlag(KPropertyInfo::kWorldRegistered)) AddProperty(property);
    }
    return id;
}

void KWorld::RemoveObject(KObject* object) {
    if (object == nullptr) return;
    for (int i = 0; i < object->GetPropertyCount(); ++i) {
        KProperty* property = object->PeekProperty(i);   // an unmade slot was never registered
        if (property != nullptr && property->HasInfoFlag(KPropertyInfo::kWorldRegistered)) RemoveProperty(property);
    }
    const int id = object->GetId();
    // The entry is cleared even when the table check below fails.
    object->SetWorldEntry(nullptr, -1);
    // An object that was never added (or already removed) has no entry.
    if (id < 0 || id >= static_cast<int>(mObjects.size()) || mObjects[id] != object) return;
    mObjectIds.Clear(id);
    mObjects[id] = nullptr;
}

int KWorld::AddProperty(KProperty* property) {
    if (property == nullptr) return -1;
    const int id = mPropertyIds.AllocateId();
    if (id < 0) return -1;
    StoreAt(mProperties, id, property);
    property->GetInfo().worldId = id;
    return id;
}

void KWorld::RemoveProperty(KProperty* property) {
    if (property == nullptr) return;
    const int id = property->GetInfo().worldId;
    property->GetInfo().worldId = -1;
    // A property already removed, or one whose id now names another property, leaves the table
    // alone.
    if (id < 0 || id >= static_cast<int>(mProperties.size()) || mProperties[id] != property) return;
    mPropertyIds.Clear(id);
    mProperties[id] = nullptr;
}

bool KWorld::AssignSpaceId(KObjectSpace* space) {
    if (space == nullptr) return false;
    const int id = mSpaceIds.AllocateId();
    // The id is stored even when allocation failed (negative); the result reports that case as
    // false.
    space->SetId(id);
    return id >= 0;
}

void KWorld::ReleaseSpaceId(KObjectSpace* space) {
    if (space == nullptr || space->GetId() < 0) return;
    mSpaceIds.Clear(space->GetId());
    space->SetId(-1);
}

KObject* KWorld::GetObject(int id) const {
    if (id < 0 || id >= static_cast<int>(mObjects.size())) return nullptr;
    return mObjects[id];
}

KProperty* KWorld::GetProperty(int id) const {
    if (id < 0 || id >= static_cast<int>(mProperties.size())) return nullptr;
    return mProperties[id];
}

// ---- start and stop --------------------------------------------------------

bool KDuzSdkInit() {
    if (gSdkStartCount == 0) {
        KDuzObjectManagerLinkTemporaryFiles();
        // Whole or not at all: memory running out leaves nothing started.
        bool plugsStarted = false;
        try {
            KPlugSystemInit();
            // Records that the plug system started, so a later failure releases it only in that
            // case.
            plugsStarted = true;
            KMemoryPoolsInit();
            gWorld = KWorld::Create();
        } catch (const std::bad_alloc&) {
            KMemoryPoolsRelease();
            if (plugsStarted) KPlugSystemRelease();
            return false;
        }
    }
    ++gSdkStartCount;
    return true;
}

void KDuzSdkUninit() {
    if (gSdkStartCount <= 0) return;
    if (--gSdkStartCount == 0) {
        // The world goes first, while the pools and the plug system still run.
        delete gWorld;
        gWorld = nullptr;
        KMemoryPoolsRelease();
        KPlugSystemRelease();
        KPlugConnectionList::ReleaseSpares();
    }
}

// Null before the first start and after the last stop.
KWorld* KWorldGet() { return gWorld; }

}  // namespace duzsdk
