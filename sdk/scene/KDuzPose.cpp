#include "sdk/scene/KDuzPose.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzPose_internal");

constexpr const char* kPoseErrorTexts[KDuzPose::eErrorCount] = {
    "Error",
    "This object is not a BindPose.",
    "The pRoot pointer is NULL.",
    "Not all the parents are stored in this BindPose.",
    "Not all the deformers are stored in this BindPose.",
    "Not all the deformers parents are stored in this BindPose.",
    "The relative matrices do not match.",
};

// Served for lookups out of range. It is never written, so one caller
// cannot change what another one reads.
const KgeMatrix& IdentityMatrix() {
    static const KgeMatrix identity;
    return identity;
}

// The two lists below are the process's: managers in other threads make and
// destroy poses and nodes at the same time.
std::mutex& PoseListsLock() {
    static std::mutex lock;
    return lock;
}

// Every pose alive in the process, whether or not a manager still holds it
// (one whose contents were destroyed is no longer its manager's): a pose
// stays within reach until it is destroyed. A set, so that making and
// destroying many poses stays linear.
std::unordered_set<const KDuzPose*>& LivePoses() {
    // Never destroyed: a pose may outlive static destruction at exit.
    static auto* poses = new std::unordered_set<const KDuzPose*>;
    return *poses;
}

// The live poses that hold an entry for each node, one mention per entry:
// an add checks the node's bind matrix in these, and a dying node leaves
// these, rather than every pose of the process (scenes of many skinned
// models hold a bind pose each).
std::unordered_multimap<const KDuzNode*, KDuzPose*>& PosesHolding() {
    // Never destroyed: a pose may outlive static destruction at exit.
    static auto* held = new std::unordered_multimap<const KDuzNode*, KDuzPose*>;
    return *held;
}

// Entries in PosesHolding: a dying node looks there only when there are
// any, without the lock (a scene without bind poses has none).
std::atomic<std::size_t> gHoldingCount{0};

void ForgetHolding(const KDuzNode* node, const KDuzPose* pose) {
    const std::lock_guard<std::mutex> guard(PoseListsLock());
    auto& held = PosesHolding();
    const auto [first, last] = held.equal_range(node);
    for (auto it = first; it != last; ++it) {
        if (it->second == pose) {
            held.erase(it);
            gHoldingCount.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
    }
}

// The poses that hold an entry for the node, gathered under the lock.
std::vector<KDuzPose*> HoldersOf(const KDuzNode* node) {
    std::vector<KDuzPose*> holders;
    const std::lock_guard<std::mutex> guard(PoseListsLock());
    const auto [first, last] = PosesHolding().equal_range(node);
    for (auto it = first; it != last; ++it) holders.push_back(it->second);
    return holders;
}

bool IsInAScene(const KDuzPose* pose) {
    return pose->GetDstObjectCount(KDuzClassIdOf(eDuzClassScene)) > 0;
}

// Passes type 0 for every pose, 1 for bind poses, 2 for rest poses.
bool PoseHasType(const KDuzPose* pose, int type) {
    switch (type) {
        case 0: return true;
        case 1: return pose->IsBindPose();
        case 2: return pose->IsRestPose();
        default: return false;
    }
}

}  // namespace

KPlugTypeInfo* KDuzPose_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzPose_internal::GetStaticTypeNumber() const { return kTypeNumber; }

// ---- life ----------------------------------------------------------------------

KDuzPose::KDuzPose(KDuzSdkManager* manager, const char* name)
    : KDuzObject(manager, name), mError(kPoseErrorTexts, eErrorCount) {
    const std::lock_guard<std::mutex> guard(PoseListsLock());
    LivePoses().insert(this);
}

KDuzPose::~KDuzPose() {
    DeleteEntries();
    const std::lock_guard<std::mutex> guard(PoseListsLock());
    LivePoses().erase(this);
}

KDuzPose* KDuzPose::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzPose*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzPose::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzPose(manager, name); });
}

KClassId KDuzPose::ClassId() { return KDuzClassIdOf(eDuzClassPose); }

KClassId KDuzPose::GetClassId() const { return ClassId(); }

void KDuzPose::PostCreate() {
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzPose_internal(this));
    KDuzObject::PostCreate();
    WrapInternalProperties();
}

void KDuzPose::DeleteEntries() {
    for (KDuzPoseInfo* entry : mEntries) {
        ForgetHolding(entry->node, this);
        delete entry;
    }
    mEntries.Clear();
    mIndexOf.clear();
    mIndexStale = false;
}

int KDuzPose::IndexedFind(const KDuzNode* node) const {
    if (node == nullptr) return -1;
    if (mIndexStale) {
        mIndexOf.clear();
        for (int i = 0; i < mEntries.Count(); ++i) mIndexOf.emplace(mEntries[i]->node, i);
        mIndexStale = false;
    }
    const auto found = mIndexOf.find(node);
    return found == mIndexOf.end() ? -1 : found->second;
}

void KDuzPose::DestroyContents(bool recursive, bool dependents) {
    DeleteEntries();
    KDuzObject::DestroyContents(recursive, dependents);
}

KDuzObject* KDuzPose::Clone(int mode) {
    // The copy takes the name and the kind; its entries start empty.
    if (mode != 2 || GetSdkManager() == nullptr) return nullptr;
    KDuzPose* copy = Create(GetSdkManager(), GetName());
    if (copy != nullptr) copy->mKind = mKind;
    return copy;
}

KString KDuzPose::GetTypeName() const { return KString(IsBindPose() ? "BindPose" : "RestPose"); }

// ---- entries -------------------------------------------------------------------

bool KDuzPose::CheckNodeMatrix(const KDuzNode* node, const KgeMatrix& matrix, int& index) const {
    index = IndexedFind(node);
    if (index < 0) return true;
    return mEntries[index]->matrix.IsEqual(matrix);
}

int KDuzPose::Add(KDuzNode* node, const KgeMatrix& matrix, bool local) {
    if (node == nullptr) return -1;
    int index = -1;
    if (IsBindPose()) {
        // A node has one bind matrix across the bind poses of the manager's
        // scenes: the poses that hold the node are the ones to agree with.
        for (const KDuzPose* other : HoldersOf(node)) {
            if (other == this || other->GetSdkManager() != GetSdkManager() || !other->IsBindPose() ||
                !IsInAScene(other))
                continue;
            int otherIndex = -1;
            if (!other->CheckNodeMatrix(node, matrix, otherIndex)) return -1;
        }
    }
    if (!CheckNodeMatrix(node, matrix, index)) return -1;
    // A node already in the pose keeps its first matrix.
    if (index >= 0) return index;
    auto* entry = new KDuzPoseInfo;
    entry->matrix = matrix;
    entry->local = local;
    entry->node = node;
    const int added = mEntries.Add(entry);
    mIndexOf.emplace(node, added);
    const std::lock_guard<std::mutex> guard(PoseListsLock());
    PosesHolding().emplace(node, this);
    gHoldingCount.fetch_add(1, std::memory_order_relaxed);
    return added;
}

void KDuzPose::Remove(int index) {
    if (!mEntries.IsValidIndex(index)) return;
    KDuzPoseInfo* entry = mEntries[index];
    mIndexOf.erase(entry->node);
    ForgetHolding(entry->node, this);
    mEntries.RemoveAt(index);
    delete entry;
    // The entries after it moved down: their indices are made again when an
    // add next needs them, so removing many stays a move of pointers each.
    if (index < mEntries.Count()) mIndexStale = true;
}

int KDuzPose::RemoveNode(const KDuzNode* node) {
    const int index = Find(node);
    if (index < 0) return 0;
    Remove(index);
    return 1;
}

int KDuzPose::Find(const KDuzNode* node) const {
    if (node == nullptr) return -1;
    if (!mIndexStale) {
        const auto found = mIndexOf.find(node);
        return found == mIndexOf.end() ? -1 : found->second;
    }
    for (int i = 0; i < mEntries.Count(); ++i) {
        if (mEntries[i]->node == node) return i;
    }
    return -1;
}

KDuzNode* KDuzPose::GetNode(int index) const {
    return mEntries.IsValidIndex(index) ? mEntries[index]->node : nullptr;
}

const KgeMatrix& KDuzPose::GetMatrix(int index) const {
    return mEntries.IsValidIndex(index) ? mEntries[index]->matrix : IdentityMatrix();
}

bool KDuzPose::IsLocalMatrix(int index) const {
    return mEntries.IsValidIndex(index) && mEntries[index]->local;
}

KDuzObjectName KDuzPose::GetNodeName(int index) const {
    // One named result on every path, so it is returned in place: a copy of
    // a name record does not carry the extra name.
    KDuzObjectName name;
    if (const KDuzNode* node = GetNode(index)) {
        name = node->GetNameRecord();
        name.SetExtraName(node->GetNameExtra());
    }
    return name;
}

// ---- lookups over scenes ---------------------------------------------------------

bool KDuzPoseGetPosesContaining(int type, KDuzScene* scene, KDuzNode* node,
                                KPointerArray<KDuzPose>& poses, KTypedArray<int>& indices) {
    if (scene == nullptr || node == nullptr) return false;
    bool found = false;
    std::vector<KDuzObject*> objects;
    KDuzCollectSrcObjects(scene, KDuzPose::ClassId(), objects);
    for (KDuzObject* object : objects) {
        auto* pose = dynamic_cast<KDuzPose*>(object);
        if (pose == nullptr || !PoseHasType(pose, type)) continue;
        const int index = pose->Find(node);
        if (index < 0) continue;
        poses.Add(pose);
        indices.Add(index);
        found = true;
    }
    return found;
}

bool KDuzPoseGetPosesContainingInManager(KDuzSdkManager* manager, KDuzNode* node,
                                         KPointerArray<KDuzPose>& poses, KTypedArray<int>& indices) {
    if (manager == nullptr || node == nullptr) return false;
    bool found = false;
    const KClassId sceneClass = KDuzScene::ClassId();
    const int count = manager->GetObjectCount(sceneClass);
    for (int s = 0; s < count; ++s) {
        auto* scene = dynamic_cast<KDuzScene*>(manager->GetObject(sceneClass, s));
        if (KDuzPoseGetPosesContaining(0, scene, node, poses, indices)) found = true;
    }
    return found;
}

void KDuzPoseRemoveNodeFromAllPoses(KDuzSdkManager* manager, const KDuzNode* node) {
    if (manager == nullptr || node == nullptr || gHoldingCount.load(std::memory_order_relaxed) == 0) return;
    // Gathered first: each removal leaves the list of holders.
    for (KDuzPose* pose : HoldersOf(node)) {
        if (pose->GetSdkManager() == manager) pose->RemoveNode(node);
    }
}

}  // namespace duzsdk
