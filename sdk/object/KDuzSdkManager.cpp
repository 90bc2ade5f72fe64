#include "sdk/object/KDuzSdkManager.h"

#include "platform/ObjectPool.h"
#include "platform/ObjectPoolGivenBack.h"
#include "platform/PageMemory.h"
#include "platform/ThreadMemory.h"
#include "sdk/base/KMemory.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzFormatRegistryUse.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzUserNotification.h"
#include "sdk/object/KObjectList.h"
#include "sdk/object/KWorld.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace duzsdk {

namespace {

constexpr const char* kManagerErrors[] = {"Object not found", ""};

// Managers may be created and destroyed in several threads at once. What
// the first one sets up for the process and the last one takes down (the
// object system, the format registry; the class tree and the data types,
// made once) is made and unmade under this lock, one manager at a time.
std::mutex& ManagerLifeLock() {
    static std::mutex lock;
    return lock;
}
std::atomic<int> gLiveManagers{0};
// The public epoch of the objects and plugs that have no manager.
std::atomic<uint64_t> gUnmanagedPublicEpoch{1};

PropertyDataType RegisterDataTypeThrough(void* context, const char* name, int kind) {
    return static_cast<KDuzSdkManager*>(context)->RegisterDataType(name, kind);
}

// A manager gives memory back when what it judges by grew this much in its
// life: giving back after every small one would make the next touch its
// pages afresh, which costs more than making its objects.
constexpr int64_t kGiveBackAfterGrowth = int64_t{16} << 20;

// The process's resident memory when the first of the managers alive now
// was made; under the managers' lock.
int64_t gResidentAtFirstLive = 0;

KClassId ClassOf(EDuzClass id) { return KDuzClassIdOf(id); }

bool IsA(const KDuzObject* object, EDuzClass id) {
    KClassId classId = ClassOf(id);
    return object != nullptr && classId.IsValid() && object->Is(classId);
}

const KClassId& ObjectsOrAll(const KClassId& classId, KClassId& scratch) {
    if (classId.IsValid()) return classId;
    scratch = KDuzObject::ClassId();
    return scratch;
}

}  // namespace

// ---- life --------------------------------------------------------------------

KDuzSdkManager* KDuzSdkManager::Create() {
    auto* manager = new (std::nothrow) KDuzSdkManager;
    if (manager != nullptr && !manager->Start()) {
        delete manager;
        manager = nullptr;
    }
    // The thread's work learns why there is none.
    if (manager == nullptr) duzplatform::ThreadMemoryFailed();
    return manager;
}

KDuzSdkManager::KDuzSdkManager() : mError(kManagerErrors, eErrorCount + 1) {}

bool KDuzSdkManager::Start() noexcept {
    // Taken while memory is there, for the first read or write to run out.
    KMemReserveTake();
    const int64_t resident = duzplatform::ResidentBytes();
    const std::lock_guard<std::mutex> life(ManagerLifeLock());
    // The first manager starts what objects need for the process; memory
    // running out in any part leaves the process as it was, and what the
    // process keeps for good (the class tree, the data types) is taken up
    // again by the next manager from where it stopped.
    const bool first = gLiveManagers.load(std::memory_order_relaxed) == 0;
    if (first && !KDuzSdkInit()) return false;
    bool formatsHeld = false;
    try {
        mClasses = new KClassRegistry;
        mRegistry = new KObjectList;
        KDuzFormatRegistryAcquire();
        formatsHeld = true;
        RegisterClasses();
        if (!PropertyDataTypesAreRegistered()) PropertyDataTypeRegisterAll(&RegisterDataTypeThrough, this);
    } catch (...) {
        delete mRegistry;
        mRegistry = nullptr;
        if (mClasses != nullptr) mClasses->Clear();
        delete mClasses;
        mClasses = nullptr;
        if (formatsHeld) KDuzFormatRegistryRelease();
        if (first) KDuzSdkUninit();
        return false;
    }
    if (first) gResidentAtFirstLive = resident;
    gLiveManagers.fetch_add(1, std::memory_order_relaxed);
    mStarted = true;
    return true;
}

KDuzSdkManager::~KDuzSdkManager() {
    // One whose start ran out of memory holds nothing.
    if (!mStarted) return;
    // What this manager's objects held of the pool, weighed as they go back,
    // and the regions they leave empty, whichever threads carved them.
    duzplatform::ObjectPoolGivenBack givenBack;
    DestroyAllObjects();
    // Objects first, then the elements their layers pointed at, then what
    // watched the elements.
    DestroyLayerElements();
    mElementWatcher.reset();
    delete mRegistry;
    mRegistry = nullptr;
    mClasses->Clear();
    delete mClasses;
    mClasses = nullptr;
    bool last;
    int64_t residentAtFirst;
    {
        const std::lock_guard<std::mutex> life(ManagerLifeLock());
        last = gLiveManagers.fetch_sub(1, std::memory_order_relaxed) == 1;
        if (last) KDuzSdkUninit();
        KDuzFormatRegistryRelease();
        residentAtFirst = gResidentAtFirstLive;
    }
    // What the objects held goes back to the system, the lists' own arrays
    // (a pointer an element or object) with it: a process that read one
    // large scene would otherwise keep its peak for good. A manager that
    // held little leaves its memory to the next one. Each manager judges by
    // its own: the pool's regions its objects emptied go back when its
    // objects took much of them, whichever threads made or filled the
    // manager and whichever destroys it (a scene read on a worker thread, or
    // handed to another, goes back to the regions it was carved from);
    // other threads' regions stay theirs.
    // The C library's heap is given back whole (every thread's arena, each
    // under its lock) only by the last manager alive, when the process grew
    // much since the first of them was made: a manager in one thread does
    // not stop the others' work to trim what they use, and each thread's
    // next read reuses its arena's free pages.
    for (ElementList& elements : mLayerElements) elements = ElementList();
    mObjectCache = ObjectListCache();
    bool trimmed = false;
    if (last) {
        const int64_t resident = duzplatform::ResidentBytes();
        if (resident == 0 || residentAtFirst == 0 || resident - residentAtFirst >= kGiveBackAfterGrowth) {
            duzplatform::ObjectPoolTrimThread();
            duzplatform::ReleaseFreeHeapPages();
            trimmed = true;
        }
    }
    if (givenBack.Bytes() >= kGiveBackAfterGrowth) {
        givenBack.ReleaseEmptied();
        if (!trimmed) duzplatform::ObjectPoolTrimThread();
    }
}

void KDuzSdkManager::Destroy() { delete this; }

int KDuzSdkManager::GetLiveCount() { return gLiveManagers.load(std::memory_order_relaxed); }

uint64_t KDuzSdkManager::GetPublicEpoch(const KDuzSdkManager* manager) {
    return manager != nullptr ? manager->mPublicEpoch : gUnmanagedPublicEpoch.load(std::memory_order_relaxed);
}

void KDuzSdkManager::AdvancePublicEpoch(KDuzSdkManager* manager) {
    if (manager != nullptr) ++manager->mPublicEpoch;
    else gUnmanagedPublicEpoch.fetch_add(1, std::memory_order_relaxed);
}

// ---- classes and data types ----------------------------------------------------

bool KDuzSdkManager::RegisterClasses() {
    KDuzInstallClassMatcher();
    // The object layer's own classes; the layers above add theirs through
    // KDuzInstallClassCreators, one line per class.
    KDuzClassTreeSetCreator(eDuzClassProperty, &KDuzClassCreatorProperty);
    KDuzClassTreeSetCreator(eDuzClassObject, &KDuzObject::ClassCreator);
    return KDuzRegisterClassTree(*mClasses);
}

KClassId KDuzSdkManager::RegisterClass(const char* name, const KClassId& parent,
                                       KDuzClassCreator creator, const char* duzTypeName,
                                       const char* duzSubTypeName) {
    return mClasses->RegisterClass(name, parent, creator, duzTypeName, duzSubTypeName);
}

bool KDuzSdkManager::AddClass(const KClassId& classId) { return mClasses->AddClass(classId); }

int KDuzSdkManager::GetRegisteredClassCount() const { return mClasses != nullptr ? mClasses->GetNameCount() : 0; }

KClassId KDuzSdkManager::FindClassByDuzType(const char* duzTypeName,
                                            const char* duzSubTypeName) const {
    return mClasses->FindClassByDuzType(duzTypeName, duzSubTypeName);
}

PropertyDataType KDuzSdkManager::RegisterDataType(const char* name, int kind) {
    return PropertyDataTypeMapRegister(name, kind);
}

// ---- objects -------------------------------------------------------------------

KDuzPlug* KDuzSdkManager::CreateObject(const KClassId& classId, const char* name) {
    KDuzPlug* plug = classId.Create(this, name);
    if (plug == nullptr) return nullptr;
    plug->SetRuntimeClassId(classId);
    const int before = mRegistry != nullptr ? mRegistry->KPlug::GetSourceCount() : 0;
    try {
        RegisterObject(plug);
    } catch (const std::bad_alloc&) {
        // Memory ran out as the object joined the registry: it goes (out of
        // the registry if it got in). As from a creator, null: no exception
        // leaves the SDK, and the thread's work learns why.
        plug->Destroy();
        duzplatform::ThreadMemoryFailed();
        return nullptr;
    } catch (...) {
        // One that joined and was refused by a read's budget goes with what
        // the read made, whose guard takes the refusal.
        if (mRegistry == nullptr || mRegistry->KPlug::GetSourceCount() == before) plug->Destroy();
        throw;
    }
    return plug;
}

bool KDuzSdkManager::RegisterObject(KDuzPlug* plug) {
    if (plug == nullptr || !plug->Is(KDuzObject::ClassId())) return false;
    KObject* internal = KObjectCast(plug->GetInternalPlug());
    if (internal == nullptr || mRegistry == nullptr) return false;
    {
        // The registry's room stays with the manager for its later objects:
        // it is not charged to the read that happened to grow it.
        const duzplatform::ThreadMemoryAside aside;
        if (!mRegistry->ConnectSource(internal)) return false;
    }
    if (mMadeDepth > 0) {
        static_cast<KDuzObject*>(plug)->SetMarkedMade(true);
        if (mMadeHook != nullptr) mMadeHook(mMadeContext);
    }
    return true;
}

void KDuzSdkManager::BeginMadeObjects(MadeObjectHook onMade, void* context) {
    if (mMadeDepth++ > 0) return;
    mMadeHook = onMade;
    mMadeContext = context;
    for (int list = 0; list < eDuzLayerElementListCount; ++list)
        mElementMarks[list] = {mLayerElements[list].shared.size(), mLayerElements[list].others.size()};
}

int KDuzSdkManager::EndMadeObjects(bool giveBack) {
    if (mMadeDepth <= 0 || --mMadeDepth > 0) return 0;
    mMadeHook = nullptr;
    mMadeContext = nullptr;
    if (mRegistry == nullptr) return 0;
    // Registration appends and leaving keeps the order: what was made is
    // the run of marked objects at the registry's end. Nothing is
    // allocated here: this runs when memory has just run out.
    int destroyed = 0;
    int count = mRegistry->KPlug::GetSourceCount();
    for (int i = count - 1; i >= 0;) {
        KDuzObject* object = KDuzGetPublicObject(mRegistry->KPlug::GetSource(i));
        if (object == nullptr || !object->IsMarkedMade()) break;
        object->SetMarkedMade(false);
        if (!giveBack) {
            --i;
            continue;
        }
        // Last made first: it leaves the end of the registry and of its
        // parent's lists, and may take objects it owns, made before it.
        const KPlug* entry = mRegistry->KPlug::GetSource(i);
        mGivingBack = true;
        object->Destroy(false, false);
        mGivingBack = false;
        ++destroyed;
        count = mRegistry->KPlug::GetSourceCount();
        i = i < count && mRegistry->KPlug::GetSource(i) == entry ? i - 1 : count - 1;
    }
    if (giveBack) {
        // The elements adopted meanwhile belong to the meshes just destroyed.
        bool freed = false;
        for (int list = 0; list < eDuzLayerElementListCount; ++list) {
            ElementList& elements = mLayerElements[list];
            while (elements.others.size() > mElementMarks[list].others) {
                const OwnedElement last = elements.others.back();
                elements.others.pop_back();
                last.destroy(last.element);
                freed = true;
            }
            while (elements.shared.size() > mElementMarks[list].shared) {
                void* last = elements.shared.back();
                elements.shared.pop_back();
                elements.sharedDestroy(last);
                freed = true;
            }
        }
        if (freed && mElementWatcher != nullptr) mElementWatcher->DropIndex();
    }
    return destroyed;
}

void KDuzSdkManager::CollectMadeObjects(std::vector<KDuzObject*>& out) const {
    out.clear();
    if (mMadeDepth <= 0 || mRegistry == nullptr) return;
    // The run of marked objects at the registry's end (see EndMadeObjects).
    for (int i = mRegistry->KPlug::GetSourceCount() - 1; i >= 0; --i) {
        KDuzObject* object = KDuzGetPublicObject(mRegistry->KPlug::GetSource(i));
        if (object == nullptr || !object->IsMarkedMade()) break;
        out.push_back(object);
    }
    std::reverse(out.begin(), out.end());
}

bool KDuzSdkManager::UnregisterObject(KDuzPlug* plug) {
    if (plug == nullptr || !plug->Is(KDuzObject::ClassId())) return false;
    KObject* internal = KObjectCast(plug->GetInternalPlug());
    // Asked from the object's own short list: after the registry let its
    // objects go at once, a search of what remains of it would be wasted,
    // and one that never joined (memory ran out as it was made) is not
    // searched for, which would build the registry's look-up tables.
    if (internal != nullptr && mRegistry != nullptr && !internal->IsDestinationConnected(mRegistry)) {
        if (mTearingDown) return true;
        mError.SetLastError(eObjectNotFound);
        return false;
    }
    const bool done = internal != nullptr && mRegistry != nullptr && mRegistry->DisconnectSource(internal);
    if (!done) mError.SetLastError(eObjectNotFound);
    return done;
}

void KDuzSdkManager::CollectObjects(const KClassId& classId, std::vector<KDuzObject*>& out) const {
    out.clear();
    if (mRegistry == nullptr) return;
    KClassId scratch;
    const KClassId& kept = ObjectsOrAll(classId, scratch);
    const int count = mRegistry->KPlug::GetSourceCount();
    for (int i = 0; i < count; ++i) {
        KDuzObject* object = KDuzGetPublicObject(mRegistry->KPlug::GetSource(i));
        if (object != nullptr && (!kept.IsValid() || object->IsRuntime(kept))) out.push_back(object);
    }
}

const std::vector<KDuzObject*>& KDuzSdkManager::ObjectsOf(const KClassId& classId) const {
    KClassId scratch;
    const KClassIdInfo* info = ObjectsOrAll(classId, scratch).GetInfo();
    const uint64_t stamp = mRegistry != nullptr ? mRegistry->GetListStamp() : 0;
    const uint64_t publicEpoch = GetPublicEpoch(this);
    if (mObjectCache.stamp != stamp || mObjectCache.publicEpoch != publicEpoch || mObjectCache.info != info) {
        // Good for no class until it is whole: memory may run out on the way.
        mObjectCache.info = nullptr;
        CollectObjects(classId, mObjectCache.objects);
        mObjectCache.stamp = stamp;
        mObjectCache.publicEpoch = publicEpoch;
        mObjectCache.info = info;
    }
    return mObjectCache.objects;
}

KDuzObject* KDuzSdkManager::WalkObjects(const KClassId& classId, int& index, const char* name) const {
    if (mRegistry == nullptr) return nullptr;
    KClassId scratch;
    const KClassId& kept = ObjectsOrAll(classId, scratch);
    const int count = mRegistry->KPlug::GetSourceCount();
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        KDuzObject* object = KDuzGetPublicObject(mRegistry->KPlug::GetSource(i));
        if (object == nullptr || (kept.IsValid() && !object->IsRuntime(kept))) continue;
        if (listed++ < index) continue;
        if (name == nullptr || std::strcmp(object->GetName(), name) == 0) return object;
    }
    index = listed;
    return nullptr;
}

int KDuzSdkManager::GetObjectCount(const KClassId& classId) const {
    try {
        return static_cast<int>(ObjectsOf(classId).size());
    } catch (const std::bad_alloc&) {
        // No memory for the list: counted in a walk of the registry.
        int count = INT_MAX;
        WalkObjects(classId, count, nullptr);
        return count;
    }
}

KDuzObject* KDuzSdkManager::GetObject(const KClassId& classId, int index) const {
    if (index < 0) return nullptr;
    try {
        const std::vector<KDuzObject*>& objects = ObjectsOf(classId);
        return index < static_cast<int>(objects.size()) ? objects[static_cast<size_t>(index)] : nullptr;
    } catch (const std::bad_alloc&) {
        // No memory for the list: found in a walk of the registry.
        return WalkObjects(classId, index, nullptr);
    }
}

KDuzObject* KDuzSdkManager::FindObject(const KClassId& classId, const char* name, int start) const {
    if (name == nullptr) return nullptr;
    int from = start > 0 ? start : 0;
    return WalkObjects(classId, from, name);
}

KDuzObject* KDuzSdkManager::FindNode(const char* name, int start) {
    return FindObject(ClassOf(eDuzClassNode), name, start);
}
KDuzObject* KDuzSdkManager::FindSurfaceMaterial(const char* name, int start) {
    return FindObject(ClassOf(eDuzClassSurfaceMaterial), name, start);
}
KDuzObject* KDuzSdkManager::FindTexture(const char* name, int start) {
    return FindObject(ClassOf(eDuzClassTexture), name, start);
}
KDuzObject* KDuzSdkManager::FindVideo(const char* name, int start) {
    return FindObject(ClassOf(eDuzClassVideo), name, start);
}
KDuzObject* KDuzSdkManager::FindPose(const char* name, int start) {
    return FindObject(ClassOf(eDuzClassPose), name, start);
}
KDuzObject* KDuzSdkManager::FindGenericNode(const char* name, int start) {
    return FindObject(ClassOf(eDuzClassGenericNode), name, start);
}

bool KDuzSdkManager::OwnsForDestroy(const KDuzObject* owner, const KDuzObject* candidate,
                                    bool recursive) const {
    if (owner == nullptr || candidate == nullptr) return false;
    if (IsA(owner, eDuzClassNode)) {
        if (IsA(candidate, eDuzClassNode)) return recursive;
        // An attribute another node still carries (a shared mesh) stays
        // with that node; the last node to go takes it.
        if (IsA(candidate, eDuzClassNodeAttribute)) return KDuzPlugGetOtherDstNode(candidate, owner) == nullptr;
        if (IsA(candidate, eDuzClassConstraint)) return true;
        return IsA(candidate, eDuzClassDeformer);
    }
    if (IsA(owner, eDuzClassNodeAttribute)) {
        if (!IsA(owner, eDuzClassGeometry)) return false;
        return IsA(candidate, eDuzClassDeformer) || IsA(candidate, eDuzClassGeometryWeightedMap);
    }
    if (IsA(owner, eDuzClassDeformer)) {
        if (!IsA(owner, eDuzClassSkin)) return false;
        return IsA(candidate, eDuzClassCluster);
    }
    return IsA(owner, eDuzClassScene);
}

bool KDuzSdkManager::DestroyObjectRecursive(KDuzObject* object, bool recursive) {
    if (object != nullptr) object->Destroy(recursive, false);
    return true;
}

bool KDuzSdkManager::DestroyObject(KDuzObject* object) {
    if (object != nullptr) object->Destroy(false, false);
    return true;
}

void KDuzSdkManager::DestroyAllObjects() {
    // Teardown cannot fail: without memory for its lists the objects go
    // one at a time.
    mDestroyingAll = true;
    try {
        DestroyAllListed();
    } catch (const std::bad_alloc&) {
        DestroyRegisteredOneByOne();
    }
    mDestroyingAll = false;
    // The elements hold nothing alive any more: what watched them starts over.
    if (mElementWatcher != nullptr) mElementWatcher->DropIndex();
}

void KDuzSdkManager::DestroyAllListed() {
    // Each pass works through weak references taken up front: destroying
    // one object may take others with it, and an object already gone is
    // skipped without searching the registry again for every object.
    // Within a pass the order of destruction carries no meaning.
    auto destroyAll = [this](const KClassId& classId, bool recursive) {
        std::vector<KDuzObject*> objects;
        CollectObjects(classId, objects);
        while (!objects.empty()) {
            std::vector<HdlKObject> handles;
            handles.reserve(objects.size());
            for (KDuzObject* object : objects) handles.push_back(HdlKObject::FromPlug(object->GetInternalPlug()));
            // Last registered first: each object then leaves the end of the
            // registry, so emptying a large manager stays linear.
            for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
                if (KDuzObject* object = KDuzGetPublicObject(it->Get())) object->Destroy(recursive, false);
            }
            const size_t before = objects.size();
            CollectObjects(classId, objects);
            if (objects.size() >= before) return;   // nothing went: do not spin
        }
    };
    // Every object goes, so they first leave the registry together, in one
    // pass over it: one by one, in the order a scene lets go of its objects
    // (a read may have sorted them by name), most would leave it from its
    // middle. The same passes then run over the objects as they were
    // listed; what the registry still lists after them (an object whose
    // registration is heard, one made meanwhile) goes as before.
    std::vector<KDuzObject*> listed;
    CollectObjects(KClassId(), listed);
    std::vector<HdlKObject> handles;
    handles.reserve(listed.size());
    for (KDuzObject* object : listed) handles.push_back(HdlKObject::FromPlug(object->GetInternalPlug()));
    listed = std::vector<KDuzObject*>();
    mTearingDown = true;
    if (mRegistry != nullptr) mRegistry->DisconnectUnheardSources();
    auto destroyListed = [&handles](const KClassId& classId, bool recursive) {
        for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
            KDuzObject* object = KDuzGetPublicObject(it->Get());
            if (object != nullptr && (!classId.IsValid() || object->IsRuntime(classId))) object->Destroy(recursive, false);
        }
    };
    const bool scenes = ClassOf(eDuzClassScene).IsValid();
    const bool nodes = ClassOf(eDuzClassNode).IsValid();
    if (scenes) destroyListed(ClassOf(eDuzClassScene), true);
    if (nodes) destroyListed(ClassOf(eDuzClassNode), true);
    destroyListed(KClassId(), false);
    mTearingDown = false;
    if (scenes) destroyAll(ClassOf(eDuzClassScene), true);
    if (nodes) destroyAll(ClassOf(eDuzClassNode), true);
    destroyAll(KClassId(), false);
    DestroyUserNotification();
}

void KDuzSdkManager::DestroyRegisteredOneByOne() noexcept {
    // The registry's last object goes, until none is left or one stays.
    mTearingDown = false;
    for (int count = mRegistry != nullptr ? mRegistry->KPlug::GetSourceCount() : 0; count > 0;) {
        KDuzObject* object = KDuzGetPublicObject(mRegistry->KPlug::GetSource(count - 1));
        if (object == nullptr) break;
        try {
            object->Destroy(true, false);
        } catch (const std::bad_alloc&) {
        }
        const int left = mRegistry->KPlug::GetSourceCount();
        if (left >= count) break;
        count = left;
    }
    try {
        DestroyUserNotification();
    } catch (const std::bad_alloc&) {
    }
}

KDuzObject* KDuzSdkManager::CreateCameraSwitcher() {
    return dynamic_cast<KDuzObject*>(CreateObject(ClassOf(eDuzClassCameraSwitcher), ""));
}

KDuzObject* KDuzSdkManager::CreateConstraint(const char* name, int type) {
    static constexpr EDuzClass kByCode[] = {
        eDuzClassConstraintPosition, eDuzClassConstraintRotation, eDuzClassConstraintScale,
        eDuzClassConstraintParent,   eDuzClassConstraintSingleChainIK, eDuzClassConstraintAim,
    };
    if (type < 1 || type > 6) return nullptr;
    return dynamic_cast<KDuzObject*>(CreateObject(ClassOf(kByCode[type - 1]), name));
}

// ---- user notification -------------------------------------------------------

KDuzUserNotification* KDuzSdkManager::CreateUserNotification(const KString& first,
                                                             const KString& second) {
    if (mUserNotification != nullptr) return nullptr;
    mUserNotification = new (std::nothrow) KDuzUserNotification(first, second);
    return mUserNotification;
}

bool KDuzSdkManager::DestroyUserNotification() {
    if (mUserNotification != nullptr) {
        mUserNotification->Flush();
        delete mUserNotification;
        mUserNotification = nullptr;
    }
    return true;
}

// ---- layer elements -------------------------------------------------------------

void KDuzSdkManager::AdoptLayerElement(EDuzLayerElementList list, void* element,
                                       ElementDestroyer destroy) {
    if (element == nullptr || destroy == nullptr || list < 0 || list >= eDuzLayerElementListCount)
        return;
    ElementList& elements = mLayerElements[list];
    try {
        if (elements.others.empty() && (elements.shared.empty() || elements.sharedDestroy == destroy)) {
            elements.shared.push_back(element);
            elements.sharedDestroy = destroy;
        } else {
            elements.others.push_back({element, destroy});
        }
    } catch (...) {
        // Not kept, so nothing would ever free it.
        destroy(element);
        throw;
    }
}

int64_t KDuzSdkManager::GetLayerElementTotal() const {
    int64_t total = 0;
    for (const ElementList& elements : mLayerElements) total += static_cast<int64_t>(elements.size());
    return total;
}

int KDuzSdkManager::GetLayerElementCount(EDuzLayerElementList list) const {
    if (list < 0 || list >= eDuzLayerElementListCount) return 0;
    return static_cast<int>(mLayerElements[list].size());
}

void KDuzSdkManager::DestroyLayerElements() {
    for (ElementList& elements : mLayerElements) {
        while (!elements.others.empty()) {
            OwnedElement last = elements.others.back();
            elements.others.pop_back();
            last.destroy(last.element);
        }
        while (!elements.shared.empty()) {
            void* last = elements.shared.back();
            elements.shared.pop_back();
            elements.sharedDestroy(last);
        }
    }
}

}  // namespace duzsdk
