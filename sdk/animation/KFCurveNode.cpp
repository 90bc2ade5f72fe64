// The channel tree of KFCurveNode: children, names, look-ups, curves, time
// warps, layer chains, copies, key times and notification.

#include "sdk/animation/KFCurveNode.h"

#include "platform/ThreadMemory.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "sdk/base/KFirstNameIndex.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KProperty.h"

namespace duzsdk {

// Name data that template copies share by pointer. references counts the nodes holding it and
// starts at 1 for the node that built it. ReleaseName deletes the record when the count falls to
// zero. When a bound property has a name, GetName returns that name instead of name.
struct KFCurveNode::NameRecord {
    std::string name;
    std::string typeName;
    const KDataType* dataType = nullptr;
    KProperty* property = nullptr;
    int references = 1;
};

namespace {

// True only for a non-null type that has a non-null name equal to name; the comparison is
// case-sensitive.
bool IsDataTypeNamed(const KDataType* type, const char* name)
{
    return type && type->GetName() && std::strcmp(type->GetName(), name) == 0;
}

// The short path segments that stand for the transform data types.
const char* TransformTypeForSegment(const char* segment, std::size_t length)
{
    // Only a one-character segment can stand for a transform group, and only upper-case T, R or S.
    // The name match in FindSegment, by contrast, ignores case.
    if (length != 1) return nullptr;
    switch (segment[0]) {
    case 'T': return "Lcl Translation";
    case 'R': return "Lcl Rotation";
    case 'S': return "Lcl Scaling";
    default: return nullptr;
    }
}

// A null mask, or an index outside it, counts as selected. Only an in-range false entry excludes a
// channel: with maskCount 2, index 5 is included.
bool MaskEntry(const bool* mask, int maskCount, int index)
{
    return !mask || index >= maskCount || index < 0 || mask[index];
}

}  // namespace

KFCurveNode* KFCurveNodeCreate(const char* name, const KDataType* dataType, int layerType, int layerId)
{
    // A data type named "TimeWarp" gets an empty type name. Every other node takes its own name as
    // its type name.
    const char* typeName = IsDataTypeNamed(dataType, "TimeWarp") ? "" : name;
    // Null also where the name cannot be held: callers take null as no node.
    try {
        // A bad_alloc that escapes construction, such as one from the name strings, is reported to
        // ThreadMemoryFailed and becomes a null return.
        return duzplatform::ThreadMemoryChecked(new (std::nothrow) KFCurveNode(name, typeName, dataType, layerType, layerId));
    } catch (const std::bad_alloc&) {
        duzplatform::ThreadMemoryFailed();
        return nullptr;
    }
}

KFCurveNode* KFCurveNodeCreateFromTemplate(KFCurveNode* templateNode)
{
    // A null template gives no node.
    if (!templateNode) return nullptr;
    try {
        return duzplatform::ThreadMemoryChecked(new (std::nothrow) KFCurveNode(templateNode));
    } catch (const std::bad_alloc&) {
        duzplatform::ThreadMemoryFailed();
        return nullptr;
    }
}

void KFCurveObjectDelete(KFCurveNode* node)
{
    // Deleting null does nothing, which is the null safety the header promises.
    delete node;
}

// ---------------------------------------------------------------------------
// Construction

KFCurveNode::KFCurveNode(const char* name, const char* typeName, const KDataType* dataType, int layerType,
                         int layerId)
    : mOwner(this), mLayerId(layerId)
{
    // Whole before the node holds it: the record of a name memory cannot
    // hold goes with the constructor that failed.
    auto record = std::make_unique<NameRecord>();
    // A null name or type name is stored as an empty string.
    record->name = name ? name : "";
    record->typeName = typeName ? typeName : "";
    record->dataType = dataType;
    // The record is released to the node only after every field is set, so the node never points
    // at a half-built record.
    mName = record.release();
    // With no children yet, SetLayerType only records the type. Its W-child and child-removal
    // cases need 3 or 4 children.
    SetLayerType(layerType);
}

// A template copy shares the template's name record instead of copying it. It also takes the layer
// type, rotation settings and cached evaluation state. Children, curve and layers are not taken
// here; CloneImpl adds the children.
KFCurveNode::KFCurveNode(KFCurveNode* templateNode)
    : mOwner(this), mTemplate(templateNode)
{
    // templateNode must be non-null. The factory checks this; the constructor does not.
    mName = templateNode->mName;
    ++mName->references;
    SetLayerType(templateNode->mLayerType);
    mRotationOrder = templateNode->mRotationOrder;
    mQuaternionInterpolation = templateNode->mQuaternionInterpolation;
    mCacheState = templateNode->mCacheState;
    mCachedTime = templateNode->mCachedTime;
    std::memcpy(mCachedValues, templateNode->mCachedValues, sizeof mCachedValues);
}

KFCurveNode::~KFCurveNode()
{
    // Callbacks hear the destroyed notification while the node still has its children, curve and
    // layers. The record is deleted next, so nothing done during the rest of teardown reaches
    // them.
    Notify(kFCurveNodeNotifyDestroyed);
    delete mNotification;
    mNotification = nullptr;
    Clear();
    // A node still in its parent's list takes itself out, so the parent keeps no pointer to it.
    // The parent's name index is dropped because later positions shift.
    if (mParent) {
        auto& siblings = mParent->mChildren;
        auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end()) siblings.erase(it);
        mParent->mChildIndex.reset();
        mParent = nullptr;
    }
    ReleaseName();
}

void KFCurveNode::ReleaseName()
{
    // Only the last holder frees the record. mName is cleared either way, so a second call does
    // nothing.
    if (mName && --mName->references <= 0) delete mName;
    mName = nullptr;
}

// ---------------------------------------------------------------------------
// Children

void KFCurveNode::Clear()
{
    // The walk runs backwards so each removal leaves lower indices in place. A reference node only
    // detaches, because it does not own its children.
    for (int i = GetChildCount() - 1; i >= 0; --i) {
        if (IsReferenceNode()) DetachChild(i); else RemoveChild(i);
    }
    mChildren.clear();
    // shrink_to_fit also gives back the list's storage.
    mChildren.shrink_to_fit();
    mChildIndex.reset();
    delete mCurve;
    mCurve = nullptr;
    // A layer belongs to the node whose chain holds it; the reference count
    // only tracks sharing as a time warp.
    KFCurveNode* layer = mLayer;
    // The link is cleared before the delete. The layer's own destructor runs Clear, which deletes
    // its mLayer in turn, so the whole chain past this node goes.
    mLayer = nullptr;
    delete layer;
    // After Clear the node owns itself again.
    mOwner = this;
    if (mTimeWarp) {
        KFCurveNode* warp = mTimeWarp;
        mTimeWarp = nullptr;
        // A time warp may be shared. This node drops its count and deletes the warp only when no
        // holder is left.
        if (--warp->mReferenceCount < 1) delete warp;
    }
}

int KFCurveNode::AddChild(KFCurveNode* child)
{
    // A null child gives -1 and changes nothing.
    if (!child) return -1;
    try {
        mChildren.push_back(child);
    } catch (const std::bad_alloc&) {
        // The child was given to this node: one it has no room for goes
        // rather than leak (a reference node owns none).
        if (!IsReferenceNode()) delete child;
        throw;
    }
    // A reference node leaves the child's parent link as it was. The child's renames are then not
    // heard through this list, so it is indexed as unheard.
    if (!IsReferenceNode()) child->LinkParent(this);
    try {
        // An index that is already built is extended with the one new entry instead of being
        // rebuilt.
        IndexAppendedChild();
    } catch (const std::bad_alloc&) {
        // Built again when next asked for.
        mChildIndex.reset();
        throw;
    }
    // The new child's position, which is always the last one.
    return static_cast<int>(mChildren.size()) - 1;
}

void KFCurveNode::DetachChild(int index)
{
    // Out-of-range indices are ignored. The child is removed from the list but not deleted.
    if (index < 0 || index >= GetChildCount()) return;
    KFCurveNode* child = mChildren[static_cast<size_t>(index)];
    mChildren.erase(mChildren.begin() + index);
    // The index is dropped because every later child moves down one place.
    mChildIndex.reset();
    // Only an owning parent clears the child's link, since a reference node never set it.
    if (!IsReferenceNode()) child->mParent = nullptr;
}

void KFCurveNode::RemoveChild(int index)
{
    if (index < 0 || index >= GetChildCount()) return;
    // The pointer is read before DetachChild erases it. The child is then deleted even for a
    // reference node; Clear avoids this call for reference nodes.
    KFCurveNode* child = mChildren[static_cast<size_t>(index)];
    DetachChild(index);
    delete child;
}

int KFCurveNode::GetChildCount() const
{
    return static_cast<int>(mChildren.size());
}

KFCurveNode* KFCurveNode::GetChild(int index) const
{
    if (index < 0 || index >= GetChildCount()) return nullptr;
    return mChildren[static_cast<size_t>(index)];
}

bool KFCurveNode::HasChild(const KFCurveNode* node, bool recursive) const
{
    if (!node) return false;
    // Direct children are checked first, by pointer identity.
    if (FindChildIndex(node) >= 0) return true;
    if (!recursive) return false;
    // Depth-first below each child; a tree deeper than the limit is not searched further.
    struct Frame { const KFCurveNode* n; int depth; };
    // An explicit stack replaces recursion. Direct children start at depth 1. A node at the depth
    // limit still has its own children checked, but is not expanded further.
    std::vector<Frame> stack;
    for (const KFCurveNode* child : mChildren) stack.push_back({child, 1});
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        if (f.n->FindChildIndex(node) >= 0) return true;
        if (f.depth >= kFCurveNodeMaxDepth) continue;
        for (const KFCurveNode* child : f.n->mChildren) stack.push_back({child, f.depth + 1});
    }
    return false;
}

KFCurveNode* KFCurveNode::FindChildByDataType(const KDataType* dataType) const
{
    // Searches direct children only, for the first with the same type pointer. A null type matches
    // the first child that has no type.
    for (KFCurveNode* child : mChildren) {
        if (child->GetDataType() == dataType) return child;
    }
    return nullptr;
}

int KFCurveNode::FindChildIndex(const KFCurveNode* child) const
{
    // A linear search by identity; -1 when the child is absent.
    for (int i = 0; i < GetChildCount(); ++i) {
        if (mChildren[static_cast<size_t>(i)] == child) return i;
    }
    return -1;
}

namespace {

// Advances when a name record several nodes share is bound to another
// property: the parents of the others are not known, so every index starts
// again. Nothing in the SDK binds one; reads and writes only read it.
std::atomic<std::uint64_t> gSharedNameBindings{0};

// Names compare without case: hashed the same way.
size_t HashNameNoCase(const char* name)
{
    // These are the FNV-1a 64-bit offset basis and prime. Only ASCII A to Z are folded, so "PosX"
    // and "posx" hash alike. Where size_t is 32 bits the cast keeps the low bits.
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
        const unsigned char lower = *c >= 'A' && *c <= 'Z' ? static_cast<unsigned char>(*c + 32) : *c;
        hash = (hash ^ lower) * 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

}  // namespace

// A child's name changes without its list changing when it takes another
// record (SetSharedName) or its record another property (SetProperty): both
// tell the child's parent, which drops its index. The children whose names
// can change unheard (a bound property's rename; a list the child's parent
// link does not lead to, as a reference node's) are compared at each
// look-up instead of hashed.
struct KFCurveNode::ChildIndex : KFirstNameIndex<std::uint64_t> {
    using KFirstNameIndex::KFirstNameIndex;
    // Positions of the children that are compared with strcasecmp at every look-up. They ascend
    // because the index is filled in list order.
    std::vector<std::uint32_t> unheard;   // in order
};

bool KFCurveNode::NameHeardBy(const KFCurveNode* parent) const
{
    // A child's renames reach this parent only when this parent is its linked parent and its name
    // does not come from a bound property.
    return mParent == parent && !(mName && mName->property);
}

void KFCurveNode::IndexChild(ChildIndex& childIndex, size_t index) const
{
    const KFCurveNode* child = mChildren[index];
    // Heard children are hashed into the table; the others go on the unheard list.
    if (child->NameHeardBy(this)) childIndex.Add(HashNameNoCase(child->GetName()), index);
    else childIndex.unheard.push_back(static_cast<std::uint32_t>(index));
}

void KFCurveNode::IndexAppendedChild()
{
    // When no index is built yet there is nothing to extend; the next look-up builds it whole.
    if (mChildIndex) IndexChild(*mChildIndex, mChildren.size() - 1);
}

void KFCurveNode::NameChanged()
{
    // Drops the parent's index, which is rebuilt lazily at its next look-up.
    if (mParent) mParent->mChildIndex.reset();
}

void KFCurveNode::LinkParent(KFCurveNode* parent)
{
    // The list the child leaves without being detached no longer hears of
    // its renames.
    if (mParent && mParent != parent) mParent->mChildIndex.reset();
    mParent = parent;
}

int KFCurveNode::FindChildIndexByName(const char* name) const
{
    if (!name) return -1;
    // Below kWorthFrom children, a plain case-blind walk is used and no index is built.
    if (mChildren.size() < ChildIndex::kWorthFrom) {
        for (int i = 0; i < GetChildCount(); ++i) {
            if (strcasecmp(mChildren[static_cast<size_t>(i)]->GetName(), name) == 0) return i;
        }
        return -1;
    }
    const std::uint64_t stamp = gSharedNameBindings.load(std::memory_order_relaxed);
    // The index is rebuilt when it is missing or IsFor rejects the current stamp of shared-name
    // bindings.
    if (!mChildIndex || !mChildIndex->IsFor(stamp)) {
        // Whole before it is kept: memory may run out part way.
        auto childIndex = std::make_unique<ChildIndex>(stamp, mChildren.size());
        for (size_t i = 0; i < mChildren.size(); ++i) IndexChild(*childIndex, i);
        mChildIndex = std::move(childIndex);
    }
    // Names may repeat: the first child wins, as in a walk.
    int best = mChildIndex->FindFirst(HashNameNoCase(name),
                                      [&](size_t i) { return strcasecmp(mChildren[i]->GetName(), name) == 0; });
    // The unheard list ascends, so once its positions pass the table's hit they cannot win. An
    // unheard match at 2 beats a hashed match at 5; an unheard match at 7 is never reached.
    for (const std::uint32_t i : mChildIndex->unheard) {
        if (best >= 0 && static_cast<int>(i) > best) break;
        if (strcasecmp(mChildren[i]->GetName(), name) == 0) return static_cast<int>(i);
    }
    return best;
}

void KFCurveNode::SetParent(KFCurveNode* parent)
{
    // This only links the parent; the child is not added to the parent's list. LinkParent drops
    // the old parent's index.
    LinkParent(parent);
}

KFCurveNode* KFCurveNode::GetParent() const
{
    return mParent;
}

int KFCurveNode::InsertChildSorted(KFCurveNode* child)
{
    if (!child) return -1;
    int index = 0;
    // Stops at the first child whose name does not sort below the new one, so an equal name goes
    // in front of the existing ones. With "A" and "C", a new "B" gets index 1.
    while (index < GetChildCount() && strcasecmp(mChildren[static_cast<size_t>(index)]->GetName(), child->GetName()) < 0)
        ++index;
    mChildren.insert(mChildren.begin() + index, child);
    // Insertion shifts positions, so the index is dropped rather than extended.
    mChildIndex.reset();
    if (!IsReferenceNode()) child->LinkParent(this);
    return index;
}

// ---------------------------------------------------------------------------
// Names

const char* KFCurveNode::GetName() const
{
    // With no record the name is empty. Otherwise a bound property's name comes first, then the
    // stored name.
    if (!mName) return "";
    if (mName->property && mName->property->GetName()) return mName->property->GetName();
    return mName->name.c_str();
}

const char* KFCurveNode::GetTypeName() const
{
    return mName ? mName->typeName.c_str() : "";
}

const KDataType* KFCurveNode::GetDataType() const
{
    return mName ? mName->dataType : nullptr;
}

void KFCurveNode::SetSharedName(KFCurveNode* source)
{
    // A node already sharing source's record does nothing. A null source, or one without a record,
    // leaves this node with no record, so GetName gives "".
    if (source && source->mName == mName) return;
    ReleaseName();
    if (source && source->mName) {
        mName = source->mName;
        ++mName->references;
    }
    NameChanged();
}

void KFCurveNode::SetProperty(KProperty* property)
{
    if (!mName || mName->property == property) return;
    // Binding renames every node sharing the record, and their parents cannot be reached from
    // here. The global stamp advances so that every index is built again.
    if (mName->references > 1) gSharedNameBindings.fetch_add(1, std::memory_order_relaxed);
    mName->property = property;
    NameChanged();
}

KProperty* KFCurveNode::GetProperty() const
{
    return mName ? mName->property : nullptr;
}

// ---------------------------------------------------------------------------
// Look-ups

KFCurveNode* KFCurveNode::FindSegment(const char* segment, std::size_t length, int depth) const
{
    // Nodes below the depth limit are not searched.
    if (depth > kFCurveNodeMaxDepth) return nullptr;
    const char* typeName = TransformTypeForSegment(segment, length);
    // The search is pre-order: a match deep under an earlier child is found before a later direct
    // child.
    for (KFCurveNode* child : mChildren) {
        const char* name = child->GetName();
        // The name must match over its full length, ignoring case. A T, R or S segment also
        // matches the transform data type.
        if ((std::strlen(name) == length && strncasecmp(name, segment, length) == 0) ||
            (typeName && IsDataTypeNamed(child->GetDataType(), typeName)))
            return child;
        if (KFCurveNode* found = child->FindSegment(segment, length, depth + 1)) return found;
    }
    return nullptr;
}

// Each segment between slashes is searched at any depth below the previous hit. For "T/X", the
// first T node is found, then the first X somewhere under it.
KFCurveNode* KFCurveNode::FindByPath(const char* path) const
{
    if (!path) return nullptr;
    const KFCurveNode* current = this;
    const char* segment = path;
    for (;;) {
        const char* slash = std::strchr(segment, '/');
        // An empty segment has length 0 and matches a child whose name is empty.
        const std::size_t length = slash ? static_cast<std::size_t>(slash - segment) : std::strlen(segment);
        current = current->FindSegment(segment, length, 0);
        if (!current) return nullptr;
        if (!slash) break;
        segment = slash + 1;
    }
    return const_cast<KFCurveNode*>(current);
}

// Pre-order with a depth limit, like FindSegment.
KFCurveNode* KFCurveNode::FindDescendantImpl(const KDataType* dataType, int depth) const
{
    if (depth > kFCurveNodeMaxDepth) return nullptr;
    for (KFCurveNode* child : mChildren) {
        if (child->GetDataType() == dataType) return child;
        if (KFCurveNode* found = child->FindDescendantImpl(dataType, depth + 1)) return found;
    }
    return nullptr;
}

KFCurveNode* KFCurveNode::FindDescendantByDataType(const KDataType* dataType) const
{
    // A null type is refused here, unlike in FindChildByDataType.
    if (!dataType) return nullptr;
    return FindDescendantImpl(dataType, 0);
}

// Each group is found through FindByPath, and each axis as a direct child named X, Y or Z. Missing
// entries come back null. A null output array is skipped, but its curves still count toward the
// result.
bool KFCurveNode::GetTRSCurves(KFCurve* t[3], KFCurve* r[3], KFCurve* s[3]) const
{
    static const char* const kGroups[3] = {"T", "R", "S"};
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    KFCurve** outs[3] = {t, r, s};
    bool all = true;
    for (int g = 0; g < 3; ++g) {
        const KFCurveNode* group = FindByPath(kGroups[g]);
        for (int a = 0; a < 3; ++a) {
            // A name that is not found gives -1, for which GetChild returns null.
            const KFCurveNode* axis = group ? group->GetChild(group->FindChildIndexByName(kAxes[a])) : nullptr;
            KFCurve* curve = axis ? axis->GetCurve() : nullptr;
            if (outs[g]) outs[g][a] = curve;
            all = all && curve;
        }
    }
    return all;
}

KFCurveNode* KFCurveNode::FindOrCreateChild(const char* name, bool withCurve)
{
    // A new child gets its name as its type name, no data type, layer type 0 and id 0. withCurve
    // gives a curve to a found or new child that lacks one.
    KFCurveNode* child = GetChild(FindChildIndexByName(name));
    if (!child) {
        child = duzplatform::ThreadMemoryChecked(new (std::nothrow) KFCurveNode(name, name, nullptr, 0, 0));
        if (!child) return nullptr;
        // AddChild can throw bad_alloc, having first deleted the child.
        AddChild(child);
    }
    if (withCurve && !child->GetCurve()) child->SetCurve(KFCurveCreate());
    return child;
}

void KFCurveNode::DeleteChild(KFCurveNode* node)
{
    // Like RemoveChild but by pointer. A node not in the list is left alive.
    const int index = FindChildIndex(node);
    if (index < 0) return;
    if (!IsReferenceNode()) node->mParent = nullptr;
    mChildren.erase(mChildren.begin() + index);
    mChildIndex.reset();
    delete node;
}

// ---------------------------------------------------------------------------
// Curve, time warp, layers

KFCurve* KFCurveNode::SetCurve(KFCurve* curve, bool destroyOld)
{
    // The same curve changes nothing, sends no notification and returns null.
    if (curve == mCurve) return nullptr;
    KFCurve* old = mCurve;
    // When destroyOld is false, the old curve is returned and the caller owns it.
    if (destroyOld) {
        delete old;
        old = nullptr;
    }
    mCurve = curve;
    Notify(kFCurveNodeNotifyCurve);
    return old;
}

void KFCurveNode::CreateCurvesImpl(int depth)
{
    if (depth > kFCurveNodeMaxDepth) return;
    // Only leaves get curves, and curves they already have are kept. Leaves past the depth limit
    // are skipped.
    if (mChildren.empty()) {
        if (!mCurve) mCurve = KFCurveCreate();
        return;
    }
    for (KFCurveNode* child : mChildren) child->CreateCurvesImpl(depth + 1);
}

void KFCurveNode::CreateCurves()
{
    CreateCurvesImpl(0);
}

void KFCurveNode::SetTimeWarp(KFCurveNode* node)
{
    // A node cannot warp itself. The old warp's count is dropped only after the new one is held,
    // and the old warp is deleted when no holder remains.
    if (node == mTimeWarp || node == this) return;
    KFCurveNode* old = mTimeWarp;
    mTimeWarp = node;
    if (node) ++node->mReferenceCount;
    if (old && --old->mReferenceCount <= 0) delete old;
    Notify(kFCurveNodeNotifyTimeWarp);
}

void KFCurveNode::SetLayer(KFCurveNode* node, bool destroyOld)
{
    // The new node replaces the whole tail of the chain; InsertLayer reattaches the rest
    // afterwards. Deleting the old layer also deletes everything after it in the chain.
    if (node == mLayer || node == this) return;
    if (destroyOld) delete mLayer;
    mLayer = node;
    if (mOwner) mOwner->Notify(kFCurveNodeNotifyLayers);
}

KFCurveNode* KFCurveNode::FindLayer(int layerId)
{
    // The chain ascends by id, so the walk stops at the first larger id. With ids 0, 2, 5 and a
    // query for 3, the walk gives null at 5.
    for (KFCurveNode* n = this; n; n = n->mLayer) {
        if (n->mLayerId == layerId) return n;
        if (n->mLayerId > layerId) return nullptr;
    }
    return nullptr;
}

int KFCurveNode::SetLayerType(int type, KFCurveNode* owner)
{
    // Asking for the current type returns 0 and changes nothing.
    if (type == mLayerType) return 0;
    const int children = GetChildCount();
    // A rotation layer wants 3 children and a quaternion layer 4; any other type keeps the current
    // count. Only two conversions act: 3 children going to quaternion, and 4 quaternion children
    // going to rotation. Other mismatches only record the type.
    const int wanted = type == eCurveNodeLayerRotation ? 3 : type == eCurveNodeLayerQuaternion ? 4 : children;
    if (wanted != children) {
        if (children == 3 && type == eCurveNodeLayerQuaternion) {
            auto* w = duzplatform::ThreadMemoryChecked(
                new (std::nothrow) KFCurveNode("W", "W", KDataTypeFindByName("Number"), 0, mLayerId));
            // If allocation fails, the node keeps 3 children while its type still changes.
            if (w) {
                AddChild(w);
                w->SetCurve(KFCurveCreate());
                if (owner) w->SetOwnerNode(owner);
            }
        } else if (children == 4 && type == eCurveNodeLayerRotation && mLayerType == eCurveNodeLayerQuaternion) {
            RemoveChild(3);
        }
    }
    mLayerType = type;
    return 1;
}

void KFCurveNode::SetRotationOrder(int order)
{
    // Applies to this node and every layer after it in the chain, not to the layers before it.
    for (KFCurveNode* n = this; n; n = n->mLayer) n->mRotationOrder = order;
}

void KFCurveNode::SetQuaternionInterpolation(bool on)
{
    for (KFCurveNode* n = this; n; n = n->mLayer) n->mQuaternionInterpolation = on;
    if (mOwner) {
        // The owner of the chain has its cache invalidated and is told of the change.
        mOwner->InvalidateCache(mOwner->mLayerId, true);
        mOwner->Notify(kFCurveNodeNotifyLayers);
    }
}

// ---------------------------------------------------------------------------
// Copies

KFCurveNode* KFCurveNode::CloneImpl(bool asTemplate, bool copyCurves, bool createCurves, int layerId,
                                    int depth) const
{
    // Past the depth limit the result is null; the caller decides whether that fails the whole
    // copy.
    if (depth > kFCurveNodeMaxDepth) return nullptr;
    KFCurveNode* copy;
    // A template copy shares the name record. Any other copy gets the name, type name and data
    // type copied. It is built with layer type 0, then mLayerType is set directly, so no W child
    // is added.
    if (asTemplate) {
        copy = duzplatform::ThreadMemoryChecked(new (std::nothrow) KFCurveNode(const_cast<KFCurveNode*>(this)));
    } else {
        // -1 keeps the source's id.
        const int id = layerId == -1 ? mLayerId : layerId;
        copy = duzplatform::ThreadMemoryChecked(new (std::nothrow) KFCurveNode(GetName(), GetTypeName(), GetDataType(), 0, id));
        if (copy) {
            copy->mLayerType = mLayerType;
            copy->mUserTag = mUserTag;
            copy->mQuaternionInterpolation = mQuaternionInterpolation;
            copy->mRotationOrder = mRotationOrder;
            // Only the carried flag bits come from the source; the other bits keep the copy's
            // defaults.
            copy->mFlags = (copy->mFlags & ~kFCurveNodeFlagCarried) | (mFlags & kFCurveNodeFlagCarried);
            // A layer copy, with a nonzero id, keeps the source's owner; an id-0 copy owns itself.
            if (id != 0) copy->mOwner = mOwner;
        }
    }
    if (!copy) return nullptr;
    // Memory running out part way gives no copy rather than part of one.
    try {
        // createCurves alone gives an empty curve where the source has one; copyCurves also copies
        // the keys.
        if (mCurve && (copyCurves || createCurves)) {
            copy->mCurve = KFCurveCreate();
            if (!copy->mCurve) {
                delete copy;
                return nullptr;
            }
            if (copyCurves) copy->mCurve->CopyFrom(*mCurve, true);
        }
        for (const KFCurveNode* child : mChildren) {
            KFCurveNode* childCopy = child->CloneImpl(asTemplate, copyCurves, createCurves, layerId, depth + 1);
            if (childCopy) {
                copy->AddChild(childCopy);
            } else if (depth + 1 <= kFCurveNodeMaxDepth) {
                delete copy;
                return nullptr;
            }
        }
    } catch (...) {
        // The partial copy is deleted, taking the children already added with it.
        delete copy;
        throw;
    }
    return copy;
}

KFCurveNode* KFCurveNode::Clone(bool asTemplate, bool copyCurves, bool createCurves, int layerId) const
{
    return CloneImpl(asTemplate, copyCurves, createCurves, layerId, 0);
}

void KFCurveNode::CopyFromImpl(KFCurveNode* source, bool moveCurves, int depth, bool withLayers)
{
    // Copies the cached evaluation, the curve and the layer type. Children are matched by position
    // over the common count; extra children on either side are left untouched.
    if (!source || source == this || depth > kFCurveNodeMaxDepth) return;
    mCacheState = source->mCacheState;
    mCachedTime = source->mCachedTime;
    std::memcpy(mCachedValues, source->mCachedValues, sizeof mCachedValues);
    if (source->mCurve) {
        // A moved curve leaves the source without one, and the source is told.
        if (moveCurves) {
            KFCurve* moved = source->mCurve;
            source->mCurve = nullptr;
            source->Notify(kFCurveNodeNotifyCurve);
            SetCurve(moved, true);
        } else if (mCurve) {
            // An existing curve is overwritten in place, so its pointer is kept and no
            // notification is sent.
            mCurve->CopyFrom(*source->mCurve, true);
        } else {
            SetCurve(source->mCurve->Clone(), true);
        }
    }
    // Assigned directly, so no child is added or removed as SetLayerType would do.
    mLayerType = source->mLayerType;
    const int common = std::min(GetChildCount(), source->GetChildCount());
    for (int i = 0; i < common; ++i)
        mChildren[static_cast<size_t>(i)]->CopyFromImpl(source->mChildren[static_cast<size_t>(i)], moveCurves,
                                                        depth + 1, true);
    // Children are copied with withLayers true, so their own layer chains are merged too.
    if (withLayers) CopyLayersFrom(source);
}

void KFCurveNode::CopyFrom(KFCurveNode* source, bool moveCurves)
{
    CopyFromImpl(source, moveCurves, 0, true);
}

void KFCurveNode::CopyLayersFrom(KFCurveNode* source)
{
    // Merges the chains by ascending id. Layers here below the next source id are deleted, a
    // missing id is created in place, a matching one is copied into, and any past the source's
    // last are deleted. This 0→1→3 merged with source 0→2→3 loses 1, gains 2 and copies 3. At most
    // 100000 source layers are walked.
    if (!source || source == this) return;
    KFCurveNode* tail = this;
    int guard = 0;
    for (KFCurveNode* s = source->mLayer; s && guard < 100000; s = s->mLayer, ++guard) {
        // Drop this chain's layers that the source does not have.
        while (tail->mLayer && tail->mLayer->mLayerId < s->mLayerId) {
            KFCurveNode* gone = tail->mLayer;
            tail->mLayer = gone->mLayer;
            // The layer is unlinked before the delete, so its destructor does not take the rest of
            // the chain.
            gone->mLayer = nullptr;
            delete gone;
        }
        KFCurveNode* next = tail->mLayer;
        if (!next || s->mLayerId < next->mLayerId) {
            // CreateLayer replaces tail's link without deleting, and the saved rest is reattached
            // after the new layer. On failure the merge stops, keeping the layers merged so far.
            if (!tail->CreateLayer(s->mLayerId, false)) return;
            tail->mLayer->mLayer = next;
            next = tail->mLayer;
        }
        // No curves are moved, and the layer's own chain is not followed again.
        next->CopyFromImpl(s, false, 0, false);
        tail = next;
    }
    while (tail->mLayer) {
        KFCurveNode* gone = tail->mLayer;
        tail->mLayer = gone->mLayer;
        gone->mLayer = nullptr;
        delete gone;
    }
}

namespace {

// Gives each curve of a fresh layer the neutral value of its channel and the
// colour of the matching base curve.
void InitLayerCurves(KFCurveNode* layer, const KFCurveNode* base, int depth)
{
    if (!layer || depth > kFCurveNodeMaxDepth) return;
    // The first call, with null, only sizes the buffer.
    std::vector<double> neutral(static_cast<size_t>(layer->GetNeutralValues(nullptr)));
    const int n = layer->GetNeutralValues(neutral.data());
    int channel = 0;
    // A node's own curve takes channel 0, and its children start from channel 1.
    if (KFCurve* curve = layer->GetCurve()) {
        curve->SetDefaultValue(static_cast<float>(n > 0 ? neutral[0] : 0.0));
        if (base && base->GetCurve()) curve->SetColor(base->GetCurve()->GetColor());
        channel = 1;
    }
    for (int i = 0; i < layer->GetChildCount(); ++i, ++channel) {
        KFCurveNode* child = layer->GetChild(i);
        const KFCurveNode* baseChild = base ? base->GetChild(i) : nullptr;
        // Leaf children get their channel's neutral value. Inner children recurse with their own
        // neutral list, but still advance the channel.
        if (child->GetChildCount() == 0) {
            if (KFCurve* curve = child->GetCurve()) {
                curve->SetDefaultValue(static_cast<float>(channel < n ? neutral[channel] : 0.0));
                if (baseChild && baseChild->GetCurve()) curve->SetColor(baseChild->GetCurve()->GetColor());
            }
        } else {
            InitLayerCurves(child, baseChild, depth + 1);
        }
    }
}

}  // namespace

int KFCurveNode::GetNeutralValues(double* values) const
{
    // The count is one for the node's own curve plus one per direct child. Scaling layers get all
    // 1. Quaternion layers get 1 at the fourth entry, so 4 children and no curve give 0, 0, 0, 1.
    // With null values only the count is returned.
    const int n = (mCurve ? 1 : 0) + GetChildCount();
    if (values) {
        for (int i = 0; i < n; ++i) {
            if (mLayerType == eCurveNodeLayerScaling) {
                values[i] = 1.0;
            } else if (mLayerType == eCurveNodeLayerQuaternion) {
                values[i] = i == 3 ? 1.0 : 0.0;
            } else {
                values[i] = 0.0;
            }
        }
    }
    return n;
}

bool KFCurveNode::CreateLayer(int layerId, bool destroyOld)
{
    if (!LayersAllowed()) return false;
    // The new layer is a copy with empty curves and the given id. A nonzero id keeps this node's
    // owner.
    KFCurveNode* layer = CloneImpl(false, false, true, layerId, 0);
    if (!layer) return false;
    SetLayer(layer, destroyOld);
    InitLayerCurves(layer, this, 0);
    return true;
}

bool KFCurveNode::InsertLayer(int layerId)
{
    // The node's own id, or an id already in the chain, is refused. With no chain yet, id 0 is
    // refused.
    if (!LayersAllowed() || layerId == mLayerId) return false;
    if (!mLayer) return layerId != 0 && CreateLayer(layerId, true);
    KFCurveNode* n = this;
    while (n->mLayer && n->mLayer->mLayerId < layerId) n = n->mLayer;
    if (n->mLayer && n->mLayer->mLayerId == layerId) return false;
    KFCurveNode* rest = n->mLayer;
    // The new layer goes in after the last layer below layerId, and the rest of the chain is
    // reattached behind it.
    if (!n->CreateLayer(layerId, false)) return false;
    n->mLayer->mLayer = rest;
    if (mOwner) mOwner->Notify(kFCurveNodeNotifyLayers);
    return true;
}

// ---------------------------------------------------------------------------
// Counting and key times

int KFCurveNode::GetKeyCountImpl(bool withLayers, int depth) const
{
    if (depth > kFCurveNodeMaxDepth) return 0;
    // Counts the node's own curve and all its children. With withLayers the next layer is counted
    // too, which recurses through the whole chain; children also count their own layers.
    int count = mCurve ? mCurve->KeyGetCount() : 0;
    for (const KFCurveNode* child : mChildren) count += child->GetKeyCountImpl(withLayers, depth + 1);
    if (withLayers && mLayer) count += mLayer->GetKeyCountImpl(true, depth + 1);
    return count;
}

int KFCurveNode::GetKeyCount(bool withLayers) const
{
    return GetKeyCountImpl(withLayers, 0);
}

bool KFCurveNode::ExtendImpl(std::int64_t& start, std::int64_t& stop, int depth) const
{
    // Only ever widens start and stop, to the first and last key of every curve in the subtree and
    // the layer chain. True when any curve has a key.
    if (depth > kFCurveNodeMaxDepth) return false;
    bool found = false;
    if (mCurve && mCurve->KeyGetCount() > 0) {
        start = std::min(start, mCurve->KeyGetTime(0).Get());
        stop = std::max(stop, mCurve->KeyGetTime(mCurve->KeyGetCount() - 1).Get());
        found = true;
    }
    for (const KFCurveNode* child : mChildren) found = child->ExtendImpl(start, stop, depth + 1) || found;
    if (mLayer) found = mLayer->ExtendImpl(start, stop, depth + 1) || found;
    return found;
}

bool KFCurveNode::GetKeySpan(KTime& start, KTime& stop) const
{
    // Starts from the inverted ends, so the first key found sets both bounds.
    std::int64_t s = kFCurveInfiniteTicks, e = kFCurveMinusInfiniteTicks;
    if (!ExtendImpl(s, e, 0)) return false;
    start = KTime(s);
    stop = KTime(e);
    return true;
}

bool KFCurveNode::ExtendAnimationInterval(KTime& start, KTime& stop) const
{
    // The caller's interval is the seed. It is left unchanged when no curve has keys.
    std::int64_t s = start.Get(), e = stop.Get();
    if (!ExtendImpl(s, e, 0)) return false;
    start = KTime(s);
    stop = KTime(e);
    return true;
}

void KFCurveNode::KeyTimeSearch(std::int64_t time, const bool* mask, int maskCount, bool next, bool withLayers,
                                std::int64_t& best, bool& found, int depth) const
{
    if (depth > kFCurveNodeMaxDepth) return;
    // Mask entry 0 selects the node's own curve.
    if (mCurve && mCurve->KeyGetCount() > 0 && MaskEntry(mask, maskCount, 0)) {
        const int n = mCurve->KeyGetCount();
        const double p = mCurve->KeyFind(KTime(time));
        if (next) {
            // The KeyFind result is rounded into a key index. A position of 2.0 gives next index
            // 3, and 2.4 also gives 3; the strict time test then skips keys at time itself.
            const int i = static_cast<int>(std::ceil(p + 1e-6));
            if (i >= 0 && i < n) {
                const std::int64_t t = mCurve->KeyGetTime(i).Get();
                if (t > time && (!found || t < best)) best = t, found = true;
            }
        } else {
            // A position of 2.0 gives previous index 1.
            const int i = static_cast<int>(std::floor(p - 1e-6));
            if (i >= 0 && i < n) {
                const std::int64_t t = mCurve->KeyGetTime(i).Get();
                if (t < time && (!found || t > best)) best = t, found = true;
            }
        }
    }
    for (int i = 0; i < GetChildCount(); ++i) {
        if (!MaskEntry(mask, maskCount, i)) continue;
        // Child i reads the mask from entry i, with maskCount-i entries, so the child's own curve
        // uses entry i. Past maskCount, a child gets a null mask and everything in it is selected.
        const bool* childMask = mask && i < maskCount ? mask + i : nullptr;
        const int childCount = mask && i < maskCount ? maskCount - i : 0;
        mChildren[static_cast<size_t>(i)]->KeyTimeSearch(time, childMask, childCount, next, false, best, found,
                                                         depth + 1);
    }
    // Children are searched without layers. Only next-key searches follow this node's layer chain.
    if (next && withLayers && mLayer) mLayer->KeyTimeSearch(time, mask, maskCount, next, true, best, found, depth + 1);
}

KTime KFCurveNode::GetPreviousKeyTime(KTime time, const bool* mask, int maskCount) const
{
    std::int64_t best = time.Get();
    bool found = false;
    KeyTimeSearch(time.Get(), mask, maskCount, false, false, best, found, 0);
    // When no key is found, the given time is returned; previous-key searches never look at
    // layers.
    return KTime(found ? best : time.Get());
}

KTime KFCurveNode::GetNextKeyTime(KTime time, const bool* mask, int maskCount, bool withLayers) const
{
    std::int64_t best = time.Get();
    bool found = false;
    KeyTimeSearch(time.Get(), mask, maskCount, true, withLayers, best, found, 0);
    return KTime(found ? best : time.Get());
}

// ---------------------------------------------------------------------------
// Notification

void KFCurveNode::Notify(int flags)
{
    // mChangeCount rises on every call, even with no callbacks. Flags and count build up while
    // delivery is disabled and go out with the next enabled call.
    ++mChangeCount;
    if (!mNotification) return;
    KFCurveNodeNotification& record = *mNotification;
    record.mFlags |= flags;
    ++record.mCount;
    if (!record.mEnabled) return;
    // Copies are iterated, so callbacks can register or unregister during delivery. Callbacks run
    // newest first, and the record is reset afterwards.
    const std::vector<KFCurveNodeCallback> callbacks = record.mCallbacks;
    const std::vector<void*> data = record.mUserData;
    for (size_t i = callbacks.size(); i-- > 0;) callbacks[i](this, &record, data[i]);
    record.mFlags = 0;
    record.mCount = 0;
}

void KFCurveNode::CallbackRegister(KFCurveNodeCallback callback, void* userData)
{
    // The record is created at the first registration. Duplicate pairs are kept as separate
    // entries.
    if (!mNotification) mNotification = new KFCurveNodeNotification;
    mNotification->mCallbacks.push_back(callback);
    mNotification->mUserData.push_back(userData);
}

void KFCurveNode::CallbackUnregister(KFCurveNodeCallback callback, void* userData)
{
    if (!mNotification) return;
    auto& cbs = mNotification->mCallbacks;
    auto& data = mNotification->mUserData;
    // Only the newest matching pair is removed.
    for (size_t i = cbs.size(); i-- > 0;) {
        if (cbs[i] == callback && data[i] == userData) {
            cbs.erase(cbs.begin() + static_cast<std::ptrdiff_t>(i));
            data.erase(data.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

}  // namespace duzsdk
