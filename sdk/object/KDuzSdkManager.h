// The SDK's entry object. It starts the SDK's process-wide services, keeps
// the class tree and data types registered, creates every public object by
// class id and keeps it in a registry until it is destroyed, decides which
// sources go with a destroyed object, and owns the layer elements made
// through it.
#pragma once

#include "sdk/base/KErrorState.h"
#include "sdk/base/KString.h"
#include "sdk/object/KClassId.h"
#include "sdk/object/PropertyDataType.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace duzsdk {

class KDuzLayerElementMaterial;
class KDuzLayerElementNormal;
class KDuzLayerElementPolygonGroup;
class KDuzLayerElementSmoothing;
class KDuzLayerElementTexture;
class KDuzLayerElementUV;
class KDuzLayerElementUserData;
class KDuzLayerElementVertexColor;
class KDuzLayerElementVisibility;
class KDuzObject;
class KDuzPlug;
class KDuzUserNotification;
class KObjectList;

// The manager's lists of layer elements, one per element kind.
enum EDuzLayerElementList : int {
    eDuzLayerElementListPlain = 0,
    eDuzLayerElementListNormal,
    eDuzLayerElementListMaterial,
    eDuzLayerElementListPolygonGroup,
    eDuzLayerElementListUV,
    eDuzLayerElementListVertexColor,
    eDuzLayerElementListSmoothing,
    eDuzLayerElementListUserData,
    eDuzLayerElementListVisibility,
    eDuzLayerElementListTexture,
    eDuzLayerElementListCount,
};

// Kept by the manager for the layer that defines the layer elements (which
// sits above it), and destroyed after the elements at the manager's end:
// what it knows of the elements is dropped when the manager frees some, and
// when what they held went all together (every object, a scene's).
class KDuzLayerElementWatcher {
public:
    virtual ~KDuzLayerElementWatcher() = default;
    virtual void DropIndex() noexcept = 0;
};

class KDuzSdkManager {
public:
    enum EError { eObjectNotFound = 0, eErrorCount };

    // Null only when allocation fails.
    static KDuzSdkManager* Create();
    // Destroys every object and layer element, then the manager.
    virtual void Destroy();

    virtual KDuzUserNotification* CreateUserNotification(const KString& first,
                                                         const KString& second);
    virtual bool DestroyObjectRecursive(KDuzObject* object, bool recursive);
    virtual bool DestroyObject(KDuzObject* object);
    virtual bool DestroyUserNotification();
    virtual KDuzObject* FindNode(const char* name, int start = 0);
    virtual KDuzObject* FindSurfaceMaterial(const char* name, int start = 0);
    virtual KDuzObject* FindTexture(const char* name, int start = 0);
    virtual KDuzObject* FindVideo(const char* name, int start = 0);
    virtual KDuzObject* FindPose(const char* name, int start = 0);
    virtual KDuzObject* FindGenericNode(const char* name, int start = 0);
    virtual ~KDuzSdkManager();
    // Scenes first (recursively), then nodes (recursively), then the rest.
    virtual void DestroyAllObjects();
    // True while DestroyAllObjects runs: what held an object need not let
    // go of it, all goes.
    bool IsDestroyingAllObjects() const { return mDestroyingAll; }

    // ---- objects ----
    // An object of the class (or of its nearest creatable ancestor) that
    // reports the class as its runtime class, registered with this manager.
    // A plug that is not an object (a property) is handed to the caller.
    KDuzPlug* CreateObject(const KClassId& classId, const char* name);
    bool RegisterObject(KDuzPlug* plug);
    bool UnregisterObject(KDuzPlug* plug);
    // A null class id means every object.
    int GetObjectCount(const KClassId& classId = KClassId()) const;
    KDuzObject* GetObject(const KClassId& classId, int index) const;
    // Exact current name, no prefix handling; a negative start reads as 0.
    KDuzObject* FindObject(const KClassId& classId, const char* name, int start = 0) const;
    // Whether destroying the owner destroys the candidate with it.
    bool OwnsForDestroy(const KDuzObject* owner, const KDuzObject* candidate,
                        bool recursive) const;

    // ---- what a read or write made ----
    // Objects registered between BeginMadeObjects and EndMadeObjects are
    // marked as made there, and each registration calls `onMade` (which may
    // throw to stop the work: a read past its memory budget). With
    // giveBack, EndMadeObjects destroys the marked objects still alive, last
    // first, and the layer elements adopted meanwhile, so a failed read
    // leaves the manager holding what it held before; without, it only
    // clears the marks. Made objects are the registry's last entries, so
    // both ends are linear in what was made. Pairs nest: only the outermost
    // counts. Returns the number of objects given back.
    using MadeObjectHook = void (*)(void* context);
    void BeginMadeObjects(MadeObjectHook onMade = nullptr, void* context = nullptr);
    int EndMadeObjects(bool giveBack);
    bool IsMarkingMadeObjects() const { return mMadeDepth > 0; }
    // The objects made since the outermost BeginMadeObjects that are still
    // alive, first made first (none when nothing is marking).
    void CollectMadeObjects(std::vector<KDuzObject*>& out) const;
    // True while EndMadeObjects destroys what a failed read made: an object
    // going then has nothing to keep for the others, which go with it.
    bool IsGivingBackMadeObjects() const { return mGivingBack; }
    // Whether a node moved between scenes left an object in both (one that
    // nodes of each show): emptying or destroying a scene then looks for
    // such objects, which stay with the other scene.
    bool HasObjectsInTwoScenes() const { return mObjectsInTwoScenes; }
    void NoteObjectsInTwoScenes() { mObjectsInTwoScenes = true; }

    KDuzUserNotification* GetUserNotification() const { return mUserNotification; }
    KDuzObject* CreateCameraSwitcher();
    // Codes 1 to 6: position, rotation, scale, parent, single-chain IK, aim.
    KDuzObject* CreateConstraint(const char* name, int type);

    // ---- classes and data types ----
    KClassId RegisterClass(const char* name, const KClassId& parent, KDuzClassCreator creator,
                           const char* duzTypeName = nullptr, const char* duzSubTypeName = nullptr);
    bool AddClass(const KClassId& classId);
    KClassId FindClassByDuzType(const char* duzTypeName, const char* duzSubTypeName) const;
    // Classes known to this manager, the built-in ones and those registered
    // since (a reader registers one per unknown kind a file names).
    int GetRegisteredClassCount() const;
    bool RegisterClasses();
    PropertyDataType RegisterDataType(const char* name, int kind);

    // ---- layer elements ----
    // The manager takes the element and frees it with destroy when it is
    // destroyed. The element kinds live with the geometry; their factories
    // hand what they make to this. Memory running out while it is taken
    // frees it (std::bad_alloc goes on to the caller).
    using ElementDestroyer = void (*)(void* element);
    void AdoptLayerElement(EDuzLayerElementList list, void* element, ElementDestroyer destroy);
    template <typename T>
    T* AdoptLayerElement(EDuzLayerElementList list, T* element) {
        if (element != nullptr)
            AdoptLayerElement(list, element, [](void* e) { delete static_cast<T*>(e); });
        return element;
    }
    int GetLayerElementCount(EDuzLayerElementList list) const;
    // Calls visit(element) for every element of the list the manager took
    // with that destroyer (elements of one kind), in the order it took them.
    template <typename Visit>
    void VisitLayerElements(EDuzLayerElementList list, ElementDestroyer destroy, Visit visit) const {
        if (list < 0 || list >= eDuzLayerElementListCount) return;
        const ElementList& elements = mLayerElements[list];
        if (elements.sharedDestroy == destroy)
            for (void* element : elements.shared) visit(element);
        for (const OwnedElement& owned : elements.others)
            if (owned.destroy == destroy) visit(owned.element);
    }
    // Elements no layer holds any more that their geometry's end left to
    // nobody (KDuzLayerElement::IsOrphaned), counted by the geometry layer,
    // which frees them through RemoveLayerElementsIf.
    void NoteOrphanedLayerElements(int64_t count) { mOrphanedElements += count; }
    int64_t GetOrphanedLayerElementCount() const { return mOrphanedElements; }
    void ClearOrphanedLayerElementCount() { mOrphanedElements = 0; }
    // The elements of every list.
    int64_t GetLayerElementTotal() const;
    // Frees the elements of the list that drop(element) picks, in one pass
    // and keeping the order of the others; needs no memory. Not while
    // objects are marked as made (EndMadeObjects counts on the lists'
    // order), nor while they are given back. The number freed.
    template <typename Drop>
    int64_t RemoveLayerElementsIf(EDuzLayerElementList list, Drop drop) {
        if (list < 0 || list >= eDuzLayerElementListCount || mMadeDepth > 0 || mGivingBack) return 0;
        ElementList& elements = mLayerElements[list];
        int64_t freed = 0;
        size_t kept = 0;
        for (void* element : elements.shared) {
            if (drop(element)) {
                elements.sharedDestroy(element);
                ++freed;
            } else {
                elements.shared[kept++] = element;
            }
        }
        elements.shared.resize(kept);
        kept = 0;
        for (const OwnedElement& owned : elements.others) {
            if (drop(owned.element)) {
                owned.destroy(owned.element);
                ++freed;
            } else {
                elements.others[kept++] = owned;
            }
        }
        elements.others.resize(kept);
        if (freed > 0 && mElementWatcher != nullptr) mElementWatcher->DropIndex();
        return freed;
    }
    KDuzLayerElementWatcher* GetLayerElementWatcher() const { return mElementWatcher.get(); }
    void SetLayerElementWatcher(std::unique_ptr<KDuzLayerElementWatcher> watcher) {
        mElementWatcher = std::move(watcher);
    }
    // New elements of each kind, named, kept by this manager until it is
    // destroyed; null when allocation fails. One made while the manager
    // marks what a read, write or conversion makes goes earlier, once the
    // last geometry that held it is destroyed (KDuzLayerElement::
    // IsOrphaned): what a read made goes with its scene. They are built
    // with the geometry, which defines them.
    KDuzLayerElementNormal* CreateLayerElementNormal(const char* name);
    KDuzLayerElementMaterial* CreateLayerElementMaterial(const char* name);
    KDuzLayerElementPolygonGroup* CreateLayerElementPolygonGroup(const char* name);
    KDuzLayerElementUV* CreateLayerElementUV(const char* name);
    KDuzLayerElementVertexColor* CreateLayerElementVertexColor(const char* name);
    KDuzLayerElementSmoothing* CreateLayerElementSmoothing(const char* name);
    KDuzLayerElementVisibility* CreateLayerElementVisibility(const char* name);
    // Reference mode 2, no channel tag, blend mode 0, alpha 1.
    KDuzLayerElementTexture* CreateLayerElementTexture(const char* name);
    KDuzLayerElementUserData* CreateLayerElementUserData(const char* name, int id,
                                                         const std::vector<PropertyDataType>& dataTypes,
                                                         const std::vector<KString>& names);
    // A copy of the other (null other: null).
    KDuzLayerElementUserData* CreateLayerElementUserDataCopy(const char* name,
                                                             const KDuzLayerElementUserData* other);

    KErrorState& GetError() { return mError; }
    KObjectList* GetObjectRegistry() const { return mRegistry; }

    // Number of managers alive in the process.
    static int GetLiveCount();

    // Grows whenever an object of the manager leaves its internal twin: a
    // walk of a connection list that saw the object is stale then. Kept by
    // each manager, so that the objects one thread's manager destroys do
    // not restart the walks of another thread's; objects and plugs with no
    // manager share one count.
    static uint64_t GetPublicEpoch(const KDuzSdkManager* manager);
    static void AdvancePublicEpoch(KDuzSdkManager* manager);

protected:
    KDuzSdkManager();

private:
    // Makes what the manager holds and, for the first one, what the process
    // shares; false, with nothing kept, when memory runs out.
    bool Start() noexcept;
    // Started: the manager holds its part of what the process shares.
    bool mStarted = false;
    struct OwnedElement {
        void* element;
        ElementDestroyer destroy;
    };
    // A list's elements share one destroyer while they can (a pointer per
    // element, which a large mesh scene makes millions of); from the first
    // element freed otherwise on, the rest keep theirs beside them, after
    // the shared run, so that they still go in the reverse of adoption.
    struct ElementList {
        ElementDestroyer sharedDestroy = nullptr;
        std::vector<void*> shared;
        std::vector<OwnedElement> others;
        size_t size() const { return shared.size() + others.size(); }
    };
    void DestroyLayerElements();
    // The registered objects of the class, in registration order.
    void CollectObjects(const KClassId& classId, std::vector<KDuzObject*>& out) const;
    // The objects of a class as CollectObjects gives them, kept until any
    // connection changes, so counting them and asking for each in turn is
    // linear.
    const std::vector<KDuzObject*>& ObjectsOf(const KClassId& classId) const;
    // The registered objects of the class walked in order, without a list:
    // from the `index`-th on, the first named `name` (any, when null); none
    // found, `index` says how many there are.
    KDuzObject* WalkObjects(const KClassId& classId, int& index, const char* name) const;

    ElementList mLayerElements[eDuzLayerElementListCount];
    std::unique_ptr<KDuzLayerElementWatcher> mElementWatcher;
    KDuzUserNotification* mUserNotification = nullptr;
    KObjectList* mRegistry = nullptr;
    // Good while the registry's list and the public objects stay as they were.
    struct ObjectListCache {
        uint64_t stamp = 0;
        uint64_t publicEpoch = 0;
        const KClassIdInfo* info = nullptr;
        std::vector<KDuzObject*> objects;
    };
    mutable ObjectListCache mObjectCache;
    // The outermost BeginMadeObjects: its hook, and the layer element lists'
    // sizes when it began.
    int mMadeDepth = 0;
    bool mGivingBack = false;
    // DestroyAllObjects' passes over lists of the objects, and its way when
    // no memory is left for them.
    void DestroyAllListed();
    void DestroyRegisteredOneByOne() noexcept;
    // Set while DestroyAllObjects runs: the objects left the registry
    // together before they went.
    bool mTearingDown = false;
    bool mDestroyingAll = false;
    bool mObjectsInTwoScenes = false;
    MadeObjectHook mMadeHook = nullptr;
    void* mMadeContext = nullptr;
    struct ElementMark {
        size_t shared = 0;
        size_t others = 0;
    };
    ElementMark mElementMarks[eDuzLayerElementListCount];
    int64_t mOrphanedElements = 0;
    KErrorState mError;
    KClassRegistry* mClasses = nullptr;
    uint64_t mPublicEpoch = 1;
};

}  // namespace duzsdk
