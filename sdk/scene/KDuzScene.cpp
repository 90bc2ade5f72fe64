#include "sdk/scene/KDuzScene.h"

#include "platform/ThreadMemory.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/base/KPath.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzGenericNode.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzGlobalTimeSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzSceneInfo.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzScene_internal");

constexpr const char* kSceneErrorTexts[KDuzScene::eErrorCount] = {
    "Take error.",
    "KDuz object is null.",
    "KDuz object is already owned by the Scene.",
    "KDuz object does not belong to the Scene.",
    "The root node of a scene is destroyed only with the scene.",
};

constexpr const char* kRootNodeName = "RootNode";
constexpr const char* kCameraSwitcherNodeName = "Camera Switcher";
constexpr const char* kGlobalSettingsName = "GlobalSettings";

std::vector<KDuzNode*> ChildrenOf(const KDuzNode* node) {
    std::vector<KDuzObject*> objects;
    KDuzCollectSrcObjects(node, KDuzNode::ClassId(), objects);
    std::vector<KDuzNode*> children;
    children.reserve(objects.size());
    for (KDuzObject* object : objects) {
        if (auto* child = dynamic_cast<KDuzNode*>(object)) children.push_back(child);
    }
    return children;
}

// Destroys every source of the plug through weak references taken up front,
// so an object that takes others with it is not destroyed twice. The last
// source goes first: each then leaves the end of the connection lists, which
// keeps emptying a large scene linear. Stops when a pass removes nothing.
//
// With `letGoFirst`, the owner and its root node (a scene's) first let go of
// the links at the back of their lists that nothing hears, in one pass
// each: the cuts the walk below would make first, one by one through the
// whole connection machinery, as each object goes. The objects let go of
// are destroyed all the same.
// The objects let go of by the scenes this thread is destroying, each list
// sorted (a scene's destroy may destroy another scene); another thread's
// manager destroys its own scenes. A chain of the destroys' own records,
// innermost first: nothing to make (a destroy runs when memory has run out,
// and a thread's first object with a destructor costs the C library memory
// it ends the process without).
struct LetGoList {
    const std::vector<KPlug*>* list;
    const LetGoList* outer;
};
constinit thread_local const LetGoList* tLetGo = nullptr;

void DestroyListedSources(KDuzObject* owner, bool recursive, bool dependents, KDuzNode* root, bool letGoFirst,
                          std::vector<KPlug*>& letGo) {
    std::vector<KDuzObject*> sources;
    KDuzCollectSrcObjects(owner, KClassId(), sources);
    // Room for the weak references before anything is let go of: from
    // there on the walk needs no memory (the lists only shrink).
    std::vector<HdlKObject> handles;
    handles.reserve(sources.size());
    if (letGoFirst && !sources.empty() && owner->GetInternalPlug() != nullptr) {
        try {
            letGo.reserve(static_cast<size_t>(owner->GetInternalPlug()->GetSourceCount()));
            if (root != nullptr && root->GetInternalPlug() != nullptr)
                root->GetInternalPlug()->DisconnectUnheardSourceTail();
            owner->GetInternalPlug()->DisconnectUnheardSourceTail(&letGo);
        } catch (const std::bad_alloc&) {
            // Without room for the list the objects go one by one, as always.
        }
        std::sort(letGo.begin(), letGo.end());
    }
    struct Listed {
        explicit Listed(const std::vector<KPlug*>* list) : record{list, tLetGo}, pushed(!list->empty()) {
            if (pushed) tLetGo = &record;
        }
        ~Listed() {
            if (pushed) tLetGo = record.outer;
        }
        Listed(const Listed&) = delete;
        Listed& operator=(const Listed&) = delete;
        LetGoList record;
        bool pushed;
    };
    Listed listed(&letGo);
    auto stillOwned = [&](KDuzObject* source) {
        return owner->IsConnectedSrcObject(source) ||
               std::binary_search(letGo.begin(), letGo.end(), source->GetInternalPlug());
    };
    while (!sources.empty()) {
        handles.clear();
        for (KDuzObject* source : sources) handles.push_back(HdlKObject::FromPlug(source->GetInternalPlug()));
        for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
            KDuzObject* source = KDuzGetPublicObject(it->Get());
            if (source != nullptr && stillOwned(source)) source->Destroy(recursive, dependents);
        }
        letGo.clear();
        const size_t before = sources.size();
        KDuzCollectSrcObjects(owner, KClassId(), sources);
        if (sources.size() >= before) return;   // nothing went: do not spin
    }
}

// Whether another scene than `scene` holds the object too.
bool InAnotherScene(const KDuzObject& object, const KDuzObject& scene) {
    const KClassId sceneClass = KDuzClassIdOf(eDuzClassScene);
    const KPlug* plug = object.GetInternalPlug();
    for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count; ++i) {
        const KDuzObject* other = KDuzGetPublicObject(plug->GetDestination(i));
        if (other != nullptr && other != &scene && other->IsRuntime(sceneClass)) return true;
    }
    return false;
}

// An object that a node moved to another scene still shows, and that the
// nodes left here showed too, is in both scenes: emptying or destroying one
// lets go of it, and it stays with the other. Only a manager whose nodes
// moved so looks.
void LetGoOfObjectsOfOtherScenes(KDuzObject& scene) {
    KDuzSdkManager* manager = scene.GetSdkManager();
    if (manager == nullptr || !manager->HasObjectsInTwoScenes() || manager->IsDestroyingAllObjects()) return;
    std::vector<KDuzObject*> sources;
    try {
        KDuzCollectSrcObjects(&scene, KClassId(), sources);
    } catch (const std::bad_alloc&) {
        // Walked in place, from the last: a let-go leaves the others where they are.
        const KPlug* plug = scene.GetInternalPlug();
        for (int i = plug != nullptr ? plug->GetSourceCount() : 0; i-- > 0;) {
            KDuzObject* source = KDuzGetPublicObject(plug->GetSource(i));
            if (source != nullptr && InAnotherScene(*source, scene)) scene.DisconnectSrcObject(source);
        }
        return;
    }
    for (KDuzObject* source : sources)
        if (InAnotherScene(*source, scene)) scene.DisconnectSrcObject(source);
}

void DestroyAllSources(KDuzObject* owner, bool recursive, bool dependents, KDuzNode* root = nullptr,
                       bool letGoFirst = false) {
    LetGoOfObjectsOfOtherScenes(*owner);
    std::vector<KPlug*> letGo;
    try {
        DestroyListedSources(owner, recursive, dependents, root, letGoFirst, letGo);
    } catch (const std::bad_alloc&) {
        // The objects let go of are listed nowhere else.
        if (!letGo.empty()) throw;
        // No memory for the lists (a failed read empties the scene again
        // when memory ran out): the sources are walked in place from the
        // last, the walk going on below the end that is left after each
        // destroy (which may take others with it).
        const KPlug* plug = owner->GetInternalPlug();
        for (int i = plug != nullptr ? plug->GetSourceCount() : 0; i-- > 0;) {
            if (KDuzObject* source = KDuzGetPublicObject(plug->GetSource(i))) {
                source->Destroy(recursive, dependents);
                i = std::min(i, plug->GetSourceCount());
            }
        }
    }
}

// Keeps only the default take node (index 0).
void RemoveTakeNodesButDefault(KDuzNode* node) {
    if (node == nullptr) return;
    while (node->GetTakeNodeCount() > 1) {
        if (!node->RemoveTakeNode(node->GetTakeNodeCount() - 1)) return;
    }
}

bool HasAttributeOfType(const KDuzNode* node, int type) {
    const int count = node->GetNodeAttributeCount();
    for (int i = 0; i < count; ++i) {
        if (KDuzNode::GetAttributeTypeOf(node->GetNodeAttributeByIndex(i)) == type) return true;
    }
    return false;
}

}  // namespace

bool KDuzSceneHasLetGoOf(const KDuzObject* object) {
    const KPlug* plug = object != nullptr ? object->GetInternalPlug() : nullptr;
    if (plug == nullptr) return false;
    for (const LetGoList* at = tLetGo; at != nullptr; at = at->outer) {
        if (std::binary_search(at->list->begin(), at->list->end(), plug)) return true;
    }
    return false;
}

void KDuzCollectSrcObjects(const KDuzPlug* plug, const KClassId& classId, std::vector<KDuzObject*>& out) {
    out.clear();
    const KPlug* internal = plug != nullptr ? plug->GetInternalPlug() : nullptr;
    if (internal == nullptr) return;
    const KClassId kept = classId.IsValid() ? classId : KDuzObject::ClassId();
    const int count = internal->GetSourceCount();
    for (int i = 0; i < count; ++i) {
        KDuzObject* object = KDuzGetPublicObject(internal->GetSource(i));
        if (object != nullptr && object->IsRuntime(kept)) out.push_back(object);
    }
}

KPlugTypeInfo* KDuzScene_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzScene_internal::GetStaticTypeNumber() const { return kTypeNumber; }

// ---- life ----------------------------------------------------------------------

KDuzScene::KDuzScene(KDuzSdkManager* manager, const char* name)
    : KDuzObject(manager, name),
      mSdkManager(manager),
      mTakeDescriptions(16),
      mError(kSceneErrorTexts, eErrorCount) {
    // The internal object first: connections need it on both sides.
    SetInternalObject(new KDuzScene_internal(this));
    // Memory running out takes back the parts made so far.
    try {
        if (manager != nullptr) {
            SetMadeRootNode();
            CreateCameraSwitcherNode();
        }
        mLightSettings = new KDuzGlobalLightSettings();
        mCameraSettings = new KDuzGlobalCameraSettings(manager, this);
        mTimeSettings = new KDuzGlobalTimeSettings();
        CreateGlobalSettingsObject();
    } catch (...) {
        DeleteSettings();
        if (KDuzObject* settings = GetGlobalSettings()) settings->Destroy();
        if (KDuzNode* node = GetCameraSwitcherNode()) node->Destroy(true);
        if (KDuzNode* node = GetRootNode()) node->Destroy();
        throw;
    }
}

KDuzScene::~KDuzScene() {
    // Normally DestroyContents has freed these already.
    DeleteSettings();
    KDuzTakeDescriptionArrayDeleteAll(mTakeDescriptions);
}

KDuzScene* KDuzScene::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    // Whole or not at all: memory refused while the scene made its parts
    // (its root, its camera switcher and producer cameras, its settings),
    // where the making went on without one, gives none.
    duzplatform::ThreadMemoryAccount own;
    duzplatform::ThreadMemoryAccount* account = duzplatform::ThreadMemoryCurrent();
    if (account == nullptr) {
        own.Begin();
        account = &own;
    }
    const int64_t failuresBefore = account->Failures();
    auto* scene = dynamic_cast<KDuzScene*>(manager->CreateObject(ClassId(), name));
    if (scene != nullptr && account->Failures() != failuresBefore) {
        scene->Destroy(true);
        return nullptr;
    }
    return scene;
}

KDuzPlug* KDuzScene::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzScene(manager, name); });
}

KClassId KDuzScene::ClassId() { return KDuzClassIdOf(eDuzClassScene); }

KClassId KDuzScene::GetClassId() const { return ClassId(); }

void KDuzScene::PostCreate() {
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzScene_internal(this));
    KDuzObject::PostCreate();
}

bool KDuzScene::ConnectNotify(const KDuzConnectEvent& event) {
    // An object joining this scene asks after finding itself unlinked.
    if (event.code == eDuzConnectAskDestination && event.destination == this &&
        event.source != nullptr && !TakeJoiningUnlinked(event.source, this)) {
        KDuzObject* source = KDuzPlugAsObject(event.source);
        if (source != nullptr && IsConnectedSrcObject(source)) return false;
    }
    return KDuzObject::ConnectNotify(event);
}

void KDuzScene::DeleteSettings() {
    delete mLightSettings;
    mLightSettings = nullptr;
    delete mCameraSettings;
    mCameraSettings = nullptr;
    delete mTimeSettings;
    mTimeSettings = nullptr;
}

void KDuzScene::DestroySceneInfo() {
    KDuzObject* info = KDuzGetPublicObject(mSceneInfo.Get());
    mSceneInfo = HdlKObject();
    if (info != nullptr) info->Destroy(false, false);
}

void KDuzScene::DestroyContents(bool recursive, bool dependents) {
    DestroySceneInfo();
    DeleteSettings();
    KDuzTakeDescriptionArrayDeleteAll(mTakeDescriptions);
    if (recursive) DestroyAllSources(this, false, false, GetRootNode(), true);
    KDuzObject::DestroyContents(recursive, dependents);
    DropLayerElementIndex();
    // The nodes went with the sources.
    mRootNode.Set(nullptr);
    mCameraSwitcherNode.Set(nullptr);
}

void KDuzScene::DropLayerElementIndex() const {
    // The objects the index was made for have gone: it is made again, for
    // what is left, at the next destroy that needs it.
    if (mSdkManager != nullptr)
        if (KDuzLayerElementWatcher* watcher = mSdkManager->GetLayerElementWatcher()) watcher->DropIndex();
}

void KDuzScene::CreateGlobalSettingsObject() {
    if (mSdkManager == nullptr) return;
    if (KDuzGlobalSettings* settings = KDuzGlobalSettings::Create(mSdkManager, kGlobalSettingsName))
        ConnectObject(settings);
}

// ---- fields --------------------------------------------------------------------

bool KDuzScene::SetCameraSwitcherNode(KDuzNode* node) {
    // Setting the node it already holds must not free that node.
    KDuzNode* current = GetCameraSwitcherNode();
    if (node == current) return true;
    // The new node's weak handle first: once made, holding it needs no memory.
    if (node != nullptr && HdlKObject::FromPlug(node->GetInternalPlug()).IsNull()) return false;
    if (current != nullptr) current->Destroy(false, false);
    return mCameraSwitcherNode.Set(node);
}

bool KDuzScene::HeldNode::Set(KDuzNode* node) {
    mHandle = node != nullptr ? HdlKObject::FromPlug(node->GetInternalPlug()) : HdlKObject();
    mNode = mHandle.IsNull() ? nullptr : node;
    return node == nullptr || mNode != nullptr;
}

KDuzSceneInfo* KDuzScene::GetSceneInfo() const {
    return dynamic_cast<KDuzSceneInfo*>(KDuzGetPublicObject(mSceneInfo.Get()));
}

KDuzSceneInfo* KDuzScene::SetSceneInfo(KDuzSceneInfo* info) {
    mSceneInfo = info != nullptr ? HdlKObject::FromPlug(info->GetInternalPlug()) : HdlKObject();
    return info;
}

KDuzGlobalSettings* KDuzScene::GetGlobalSettings() const {
    return dynamic_cast<KDuzGlobalSettings*>(GetSrcObject(KDuzClassIdOf(eDuzClassGlobalSettings), 0));
}

bool KDuzScene::ConnectObject(KDuzObject* object) { return ConnectSrcObject(object); }

// ---- objects by class ----------------------------------------------------------

int KDuzScene::CountOf(int classIndex) const {
    const KClassId classId = KDuzClassIdOf(static_cast<EDuzClass>(classIndex));
    return classId.IsValid() ? GetSrcObjectCount(classId) : 0;
}

KDuzObject* KDuzScene::ObjectOf(int classIndex, int index) const {
    const KClassId classId = KDuzClassIdOf(static_cast<EDuzClass>(classIndex));
    return classId.IsValid() ? GetSrcObject(classId, index) : nullptr;
}

KDuzObject* KDuzScene::FindOf(int classIndex, const char* name) const {
    if (name == nullptr) return nullptr;
    const KClassId classId = KDuzClassIdOf(static_cast<EDuzClass>(classIndex));
    return classId.IsValid() ? FindSrcObject(classId, name, 0) : nullptr;
}

int KDuzScene::GetMaterialCount() const { return CountOf(eDuzClassSurfaceMaterial); }
KDuzObject* KDuzScene::GetMaterial(int index) const { return ObjectOf(eDuzClassSurfaceMaterial, index); }
KDuzObject* KDuzScene::FindMaterial(const char* name) const { return FindOf(eDuzClassSurfaceMaterial, name); }
int KDuzScene::GetTextureCount() const { return CountOf(eDuzClassTexture); }
KDuzObject* KDuzScene::GetTexture(int index) const { return ObjectOf(eDuzClassTexture, index); }
KDuzObject* KDuzScene::FindTexture(const char* name) const { return FindOf(eDuzClassTexture, name); }
int KDuzScene::GetNodeCount() const { return CountOf(eDuzClassNode); }
KDuzNode* KDuzScene::GetNode(int index) const {
    return static_cast<KDuzNode*>(ObjectOf(eDuzClassNode, index));
}
KDuzNode* KDuzScene::FindNode(const char* name) const {
    return static_cast<KDuzNode*>(FindOf(eDuzClassNode, name));
}
int KDuzScene::GetGeometryCount() const { return CountOf(eDuzClassGeometry); }
KDuzObject* KDuzScene::GetGeometry(int index) const { return ObjectOf(eDuzClassGeometry, index); }
int KDuzScene::GetVideoCount() const { return CountOf(eDuzClassVideo); }
KDuzObject* KDuzScene::GetVideo(int index) const { return ObjectOf(eDuzClassVideo, index); }
int KDuzScene::GetTakeNodeContainerCount() const { return CountOf(eDuzClassTakeNodeContainer); }
KDuzTakeNodeContainer* KDuzScene::GetTakeNodeContainer(int index) const {
    return dynamic_cast<KDuzTakeNodeContainer*>(ObjectOf(eDuzClassTakeNodeContainer, index));
}
int KDuzScene::GetGenericNodeCount() const { return CountOf(eDuzClassGenericNode); }
KDuzGenericNode* KDuzScene::GetGenericNode(int index) const {
    return dynamic_cast<KDuzGenericNode*>(ObjectOf(eDuzClassGenericNode, index));
}
KDuzGenericNode* KDuzScene::FindGenericNode(const char* name) const {
    return dynamic_cast<KDuzGenericNode*>(FindOf(eDuzClassGenericNode, name));
}
int KDuzScene::GetCharacterCount() const { return CountOf(eDuzClassCharacter); }
KDuzObject* KDuzScene::GetCharacter(int index) const { return ObjectOf(eDuzClassCharacter, index); }
int KDuzScene::GetControlSetPlugCount() const { return CountOf(eDuzClassControlSetPlug); }
KDuzObject* KDuzScene::GetControlSetPlug(int index) const { return ObjectOf(eDuzClassControlSetPlug, index); }
int KDuzScene::GetCharacterPoseCount() const { return CountOf(eDuzClassCharacterPose); }
KDuzObject* KDuzScene::GetCharacterPose(int index) const { return ObjectOf(eDuzClassCharacterPose, index); }
int KDuzScene::GetPoseCount() const { return CountOf(eDuzClassPose); }
KDuzPose* KDuzScene::GetPose(int index) const {
    return dynamic_cast<KDuzPose*>(ObjectOf(eDuzClassPose, index));
}

int KDuzScene::CreateAndConnect(int classIndex, const char* name) {
    if (mSdkManager == nullptr) return -1;
    const KClassId classId = KDuzClassIdOf(static_cast<EDuzClass>(classIndex));
    if (!classId.IsValid()) return -1;
    auto* object = dynamic_cast<KDuzObject*>(mSdkManager->CreateObject(classId, name));
    // A failed create or connect must not report the index of another object.
    if (object == nullptr) return -1;
    if (!ConnectObject(object)) {
        object->Destroy(false, false);
        return -1;
    }
    return GetSrcObjectCount(classId) - 1;
}

int KDuzScene::CreateCharacter(const char* name) { return CreateAndConnect(eDuzClassCharacter, name); }
int KDuzScene::CreateControlSetPlug(const char* name) { return CreateAndConnect(eDuzClassControlSetPlug, name); }
int KDuzScene::CreateCharacterPose(const char* name) { return CreateAndConnect(eDuzClassCharacterPose, name); }

bool KDuzScene::DestroyCharacterPose(int index) {
    KDuzObject* pose = GetCharacterPose(index);
    if (pose == nullptr) return false;
    pose->Destroy(false, false);
    return true;
}

// ---- array fillers -------------------------------------------------------------

void KDuzScene::FillTextureArray(KPointerArray<KDuzObject>& array) const {
    array.Clear();
    std::vector<KDuzObject*> objects;
    KDuzCollectSrcObjects(this, KDuzClassIdOf(eDuzClassTexture), objects);
    for (KDuzObject* object : objects) array.Add(object);
}

void KDuzScene::FillMaterialArray(KPointerArray<KDuzObject>& array) const {
    array.Clear();
    std::vector<KDuzObject*> objects;
    KDuzCollectSrcObjects(this, KDuzClassIdOf(eDuzClassSurfaceMaterial), objects);
    for (KDuzObject* object : objects) array.Add(object);
}

std::vector<KDuzTakeNodeContainer*> KDuzScene::TakeNodeContainers() const {
    std::vector<KDuzObject*> objects;
    KDuzCollectSrcObjects(this, KDuzClassIdOf(eDuzClassTakeNodeContainer), objects);
    std::vector<KDuzTakeNodeContainer*> containers;
    containers.reserve(objects.size());
    for (KDuzObject* object : objects) {
        if (auto* container = dynamic_cast<KDuzTakeNodeContainer*>(object)) containers.push_back(container);
    }
    return containers;
}

void KDuzScene::FillTakeNameList(KPointerArray<KString>& array) const {
    for (KString* text : array) delete text;
    array.Clear();
    // A set beside the list keeps this linear in the number of take nodes.
    std::unordered_set<std::string> seen;
    for (KDuzTakeNodeContainer* container : TakeNodeContainers()) {
        const int takes = container->GetTakeNodeCount();
        for (int t = 0; t < takes; ++t) {
            const char* name = container->GetTakeNodeName(t);
            if (name == nullptr || !seen.insert(name).second) continue;
            // A name the list cannot take is not left out: memory ran out.
            auto text = std::make_unique<KString>(name);
            if (array.Add(text.get()) < 0) throw std::bad_alloc();
            text.release();
        }
    }
}

void KDuzScene::FillNodeAttributeList(KPointerArray<KDuzNode>& array, int type, bool recursive) const {
    array.Clear();
    if (!recursive) {
        std::vector<KDuzObject*> nodes;
        KDuzCollectSrcObjects(this, KDuzNode::ClassId(), nodes);
        for (KDuzObject* object : nodes) {
            auto* node = dynamic_cast<KDuzNode*>(object);
            if (node != nullptr && HasAttributeOfType(node, type)) array.Add(node);
        }
        return;
    }
    // Pre-order from the root, children in index order; an explicit stack so
    // a deep tree from a file cannot exhaust the call stack.
    std::vector<KDuzNode*> stack;
    if (KDuzNode* root = GetRootNode()) stack.push_back(root);
    while (!stack.empty()) {
        KDuzNode* node = stack.back();
        stack.pop_back();
        if (HasAttributeOfType(node, type)) array.Add(node);
        const std::vector<KDuzNode*> children = ChildrenOf(node);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

// ---- takes ---------------------------------------------------------------------

bool KDuzScene::SetCurrentTake(const char* name) {
    try {
        return SwitchCurrentTake(name);
    } catch (const std::bad_alloc&) {
        mError.SetLastErrorWithText(eTakeError, "Out of memory");
        duzplatform::ThreadMemoryFailed();
        return false;
    }
}

bool KDuzScene::SwitchCurrentTake(const char* name) {
    // What needs memory first (the name, the objects with takes and the take
    // each has current): memory running out part way leaves every take as
    // it was.
    KString wanted(name != nullptr ? name : "");
    if (!wanted.IsValid()) throw std::bad_alloc();
    const std::vector<KDuzTakeNodeContainer*> containers = TakeNodeContainers();
    std::vector<int> before;
    before.reserve(containers.size());
    for (const KDuzTakeNodeContainer* container : containers) before.push_back(container->GetCurrentTakeNodeIndex());
    bool all = true;
    // A container tells of a take it lacks without memory if need be (the
    // text is left unmade), and of a take memory could not fill: either
    // refusal fails the switch, which must then leave the takes as they were.
    const uint64_t refusalsBefore = duzplatform::ThreadMemoryRefusals();
    try {
        for (KDuzTakeNodeContainer* container : containers) {
            if (!container->SetCurrentTakeNodeByName(wanted.Buffer())) all = false;
        }
        if (duzplatform::ThreadMemoryRefusals() != refusalsBefore) throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        // Those already switched filled their waiting takes on the way:
        // switching back finds them filled.
        for (size_t i = 0; i < containers.size(); ++i)
            if (containers[i]->GetCurrentTakeNodeIndex() != before[i]) containers[i]->SetCurrentTakeNode(before[i]);
        throw;
    }
    mCurrentTakeName = std::move(wanted);
    if (!all) {
        KString text("Not all nodes have a take node called ");
        text += mCurrentTakeName;
        mError.SetLastErrorWithText(eTakeError, text.Buffer());
    }
    return all;
}

KDuzTakeDescription* KDuzScene::GetTakeDescription(const KString& name) const {
    for (KDuzTakeDescription* description : mTakeDescriptions) {
        if (description->name.EqualsString(name)) return description;
    }
    return nullptr;
}

bool KDuzScene::SetTakeDescription(const KDuzTakeDescription& description) {
    if (!HasTakeName(description.name)) return false;
    if (KDuzTakeDescription* existing = GetTakeDescription(description.name)) {
        if (existing != &description) existing->Assign(description);
        return true;
    }
    auto record = std::make_unique<KDuzTakeDescription>();
    record->Assign(description);
    // A record the list cannot take is not left out: memory ran out.
    if (mTakeDescriptions.Add(record.get()) < 0) throw std::bad_alloc();
    record.release();
    return true;
}

void KDuzScene::RemoveTakeDescription(const KString& name) {
    for (int i = 0; i < mTakeDescriptions.Count(); ++i) {
        if (!mTakeDescriptions[i]->name.EqualsString(name)) continue;
        delete mTakeDescriptions[i];
        mTakeDescriptions.RemoveAt(i);
        return;
    }
}

bool KDuzScene::HasTakeName(const KString& name) const {
    for (KDuzTakeNodeContainer* container : TakeNodeContainers()) {
        const int takes = container->GetTakeNodeCount();
        for (int t = 0; t < takes; ++t) {
            const char* take = container->GetTakeNodeName(t);
            if (take != nullptr && name.EqualsText(take)) return true;
        }
    }
    return false;
}

// ---- whole scene ---------------------------------------------------------------

void KDuzScene::SetMadeRootNode() {
    KDuzNode* node = mSdkManager != nullptr ? KDuzNode::Create(mSdkManager, kRootNodeName) : nullptr;
    // A node the scene cannot hold goes again, as one it could not make.
    if (node != nullptr && !mRootNode.Set(node)) node->Destroy();
    if (KDuzNode* root = GetRootNode()) root->ConnectToScene(this);
}

void KDuzScene::CreateCameraSwitcherNode() {
    KDuzNode* node = mSdkManager != nullptr ? KDuzNode::Create(mSdkManager, kCameraSwitcherNodeName) : nullptr;
    if (node != nullptr && !mCameraSwitcherNode.Set(node)) {
        node->Destroy();
        node = nullptr;
    }
    if (node == nullptr) return;
    node->ConnectToScene(this);
    node->SetVisibility(false);
    node->SetShadingMode(1);
    node->SetNodeAttribute(KDuzCameraSwitcher::Create(mSdkManager, ""));
}

void KDuzScene::SetUpCameraSwitcherNode() {
    KDuzNode* node = GetCameraSwitcherNode();
    if (node == nullptr) return;
    // A DUZ read gives the node a file's properties, and a caller may hold
    // the node across it: emptied, it is a new scene's again.
    node->RestoreNewNodeValues();
    // Both names, as a new node has them (a read names the node anew); a
    // name that short is held in the record, without memory.
    KDuzObjectName named(kCameraSwitcherNodeName);
    node->ExchangeNameRecord(named);
    node->SetVisibility(false);
    node->SetShadingMode(1);
    if (auto* switcher = dynamic_cast<KDuzCameraSwitcher*>(node->GetNodeAttribute())) {
        switcher->RestoreNewProperties();
        switcher->SetDefaultCameraIndex(0);
        // The names belong to the cameras of the scene being cleared.
        switcher->ClearCameraNames();
    }
}

void KDuzScene::AddSourceFile(const char* path) {
    if (path == nullptr || path[0] == '\0') return;
    const KString absolute = KPathMakeAbsolute(path);
    for (const KString& known : mSourceFiles)
        if (known == absolute) return;
    mSourceFiles.push_back(absolute);
}

KDuzNode* KDuzScene::MakeCameraSwitcherNode() const {
    KDuzNode* node = mSdkManager != nullptr ? KDuzNode::Create(mSdkManager, kCameraSwitcherNodeName) : nullptr;
    if (node == nullptr) return nullptr;
    try {
        node->SetVisibility(false);
        node->SetShadingMode(1);
        KDuzCameraSwitcher* switcher = KDuzCameraSwitcher::Create(mSdkManager, "");
        if (switcher != nullptr) node->SetNodeAttribute(switcher);
        if (switcher == nullptr || node->GetNodeAttribute() != switcher) {
            if (switcher != nullptr) switcher->Destroy();
            throw std::bad_alloc();
        }
    } catch (...) {
        node->Destroy();
        throw;
    }
    return node;
}

KDuzScene::ClearParts KDuzScene::MakeClearParts() const {
    ClearParts parts;
    if (const KDuzGlobalSettings* settings = GetGlobalSettings()) {
        parts.settingsValues = settings->GetValues();
        parts.keepsSettingsValues = true;
    }
    if (mSdkManager == nullptr) return parts;
    try {
        parts.settings = KDuzGlobalSettings::Create(mSdkManager, kGlobalSettingsName);
        if (parts.settings == nullptr) throw std::bad_alloc();
        parts.cameraSwitcherNode = MakeCameraSwitcherNode();
        if (parts.cameraSwitcherNode == nullptr) throw std::bad_alloc();
        // Its weak handle now, so that the scene holds it without memory.
        if (HdlKObject::FromPlug(parts.cameraSwitcherNode->GetInternalPlug()).IsNull()) throw std::bad_alloc();
        // The producer cameras go back to their defaults with no memory.
        if (mCameraSettings != nullptr) mCameraSettings->ReserveProducerRoom();
    } catch (...) {
        DestroyClearParts(parts);
        throw;
    }
    return parts;
}

void KDuzScene::DestroyClearParts(ClearParts& parts) {
    if (parts.cameraSwitcherNode != nullptr) std::exchange(parts.cameraSwitcherNode, nullptr)->Destroy(true);
    if (parts.settings != nullptr) std::exchange(parts.settings, nullptr)->Destroy();
}

void KDuzScene::ForgetSourceFilesFrom(size_t first) {
    while (mSourceFiles.size() > first) mSourceFiles.pop_back();
}

void KDuzScene::Clear() {
    ClearParts none;
    Clear(none);
}

void KDuzScene::Clear(ClearParts& parts) {
    mSourceFiles.clear();
    KDuzNode* root = GetRootNode();
    // A switcher node whose switcher was destroyed goes as any other node,
    // and a new one takes its place.
    KDuzNode* switcherNode = GetCameraSwitcherNode();
    KDuzObject* switcher = switcherNode != nullptr ? switcherNode->GetCameraSwitcher() : nullptr;
    if (switcher == nullptr) switcherNode = nullptr;
    // The global settings object stays too: a caller may hold it.
    KDuzObject* kept[] = {root, switcherNode, switcher, GetGlobalSettings()};
    // Weak handles: a file may have put either node below one of its own,
    // and whatever still takes one along must not leave a dangling pointer.
    HdlKObject handles[4];
    for (int i = 0; i < 4; ++i) {
        if (kept[i] != nullptr) handles[i] = HdlKObject::FromPlug(kept[i]->GetInternalPlug());
    }
    for (KDuzNode* node : {root, switcherNode}) {
        if (node == nullptr) continue;
        if (KDuzNode* parent = node->GetParent()) parent->RemoveChild(node);
    }
    for (KDuzObject* object : kept) {
        if (object != nullptr) DisconnectSrcObject(object);
    }
    // A file may have placed the camera switcher's node below another node,
    // which takes its children with it when it goes.
    if (switcherNode != nullptr)
        if (KDuzNode* parent = switcherNode->GetParent()) parent->RemoveChild(switcherNode);
    DestroyAllSources(this, true, true);
    DropLayerElementIndex();
    mRootNode.Set(dynamic_cast<KDuzNode*>(KDuzGetPublicObject(handles[0].Get())));
    mCameraSwitcherNode.Set(dynamic_cast<KDuzNode*>(KDuzGetPublicObject(handles[1].Get())));
    for (const HdlKObject& handle : handles) {
        // The switcher's attribute may have come back with its node.
        KDuzObject* object = KDuzGetPublicObject(handle.Get());
        if (object != nullptr && !IsConnectedSrcObject(object)) ConnectObject(object);
    }
    if (GetRootNode() == nullptr) SetMadeRootNode();
    // The part's handle was made with it: held without memory.
    if (GetCameraSwitcherNode() == nullptr && parts.cameraSwitcherNode != nullptr &&
        mCameraSwitcherNode.Set(parts.cameraSwitcherNode)) {
        parts.cameraSwitcherNode = nullptr;
        GetCameraSwitcherNode()->ConnectToScene(this);
    }
    if (GetCameraSwitcherNode() == nullptr) CreateCameraSwitcherNode();
    RemoveTakeNodesButDefault(GetRootNode());
    SetUpCameraSwitcherNode();
    RemoveTakeNodesButDefault(GetCameraSwitcherNode());
    DestroySceneInfo();
    if (mLightSettings != nullptr) mLightSettings->RestoreDefaultSettings();
    if (mCameraSettings != nullptr) mCameraSettings->RestoreDefaultSettings();
    if (mTimeSettings != nullptr) mTimeSettings->RestoreDefaultSettings();
    if (auto* settings = dynamic_cast<KDuzGlobalSettings*>(KDuzGetPublicObject(handles[3].Get()))) {
        settings->RestoreDefaults();
    } else if (parts.settings != nullptr && ConnectObject(parts.settings)) {
        parts.settings = nullptr;
    } else {
        CreateGlobalSettingsObject();
    }
    if (parts.keepsSettingsValues)
        if (KDuzGlobalSettings* settings = GetGlobalSettings()) settings->SetValues(parts.settingsValues);
    mCurrentTakeName = "";
    KDuzTakeDescriptionArrayDeleteAll(mTakeDescriptions);
}

void KDuzScene::ConvertSkeletonInheritTypes(KDuzNode* node) {
    // Old files stored a skeleton below a non-skeleton parent with inherit
    // type 2; such a child now inherits its parent's scaling fully (type 1).
    std::vector<KDuzNode*> stack;
    if (node != nullptr) stack.push_back(node);
    while (!stack.empty()) {
        KDuzNode* parent = stack.back();
        stack.pop_back();
        const bool parentIsSkeleton = parent->GetSkeleton() != nullptr;
        const std::vector<KDuzNode*> children = ChildrenOf(parent);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            KDuzNode* child = *it;
            if (child->GetLegacyModel() && child->GetSkeleton() != nullptr && !parentIsSkeleton &&
                child->GetTransformationInheritType() == 2)
                child->SetTransformationInheritType(1);
            stack.push_back(child);
        }
    }
}

namespace {

KDuzSceneLayerPasses& LayerPasses() {
    static KDuzSceneLayerPasses passes;
    return passes;
}

}  // namespace

void KDuzSceneSetLayerPasses(const KDuzSceneLayerPasses& passes) { LayerPasses() = passes; }

const KDuzSceneLayerPasses& KDuzSceneGetLayerPasses() { return LayerPasses(); }

void KDuzScene::ConnectLayerMaterialsToNodes() {
    if (auto pass = LayerPasses().connectLayerMaterialsToNodes) pass(*this);
}

void KDuzScene::ConnectLayerTexturesToNodes() {
    for (int type : kDuzSceneTextureLayerTypes) ConnectLayerTexturesToNode(type);
}

void KDuzScene::ConnectLayerTexturesToNode(int layerElementType) {
    if (auto pass = LayerPasses().connectLayerTexturesToNode) pass(*this, layerElementType);
}

void KDuzScene::ConnectNodeMaterialsToLayers() {
    if (auto pass = LayerPasses().connectNodeMaterialsToLayers) pass(*this);
}

void KDuzScene::ConnectNodeMaterialsToLayers(const std::vector<KDuzObject*>& geometries) {
    if (auto pass = LayerPasses().connectNodeMaterialsToLayersOf) pass(*this, geometries);
}

void KDuzScene::ConnectNodeTexturesToLayers() {
    if (auto pass = LayerPasses().connectNodeTexturesToLayers) return pass(*this);
    for (int type : kDuzSceneTextureLayerTypes) ConnectNodeTexturesToLayer(type);
}

void KDuzScene::ConnectNodeTexturesToLayer(int layerElementType) {
    if (auto pass = LayerPasses().connectNodeTexturesToLayer) pass(*this, layerElementType);
}

void KDuzScene::CreateVideosForTextures() {
    if (auto pass = LayerPasses().createVideosForTextures) pass(*this);
}

bool KDuzScene::CreateVideoForObject(const char* name, KDuzObject* object, const char* fileName,
                                     const char* relativeFileName, const char* mediaName) {
    auto pass = LayerPasses().createVideoForObject;
    return pass != nullptr && pass(*this, name, object, fileName, relativeFileName, mediaName);
}

bool KDuzScene::ConvertNurbsSurfacesToNurbs() {
    auto pass = LayerPasses().convertNurbsSurfacesToNurbs;
    return pass != nullptr && pass(*this);
}

void KDuzScene::RecomputeMeshNormals() {
    if (auto pass = LayerPasses().recomputeMeshNormals) pass(*this);
}

void KDuzScene::RemoveNurbsCurves() {
    KPointerArray<KDuzNode> nodes;
    FillNodeAttributeList(nodes, eNurbsCurve, false);
    for (KDuzNode* node : nodes) {
        // The node hands back its previous default detached; it is not
        // wanted here, though a node not among these may still carry it.
        KDuzNode::DestroyReleasedAttribute(node->SetNodeAttribute(nullptr));
    }
}

}  // namespace duzsdk
