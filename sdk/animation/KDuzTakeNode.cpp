/*
 * Keeps one take's curve tree under a root node named "Defaults" and finds curves in it by up to
 * three path segments, by a data type below a path, or by a data type's name anywhere. Each lookup
 * that ends without a curve records eCurveNotFound in the take's error state. Every place that
 * frees or empties the tree first detaches the children of reference nodes, since those children
 * are not owned. Replacing the tree builds the new one before the old one goes.
 */
#include "sdk/animation/KDuzTakeNode.h"

#include <cstring>
#include <new>

#include "sdk/object/KDataType.h"

namespace duzsdk {

namespace {

const char* const kTakeNodeErrors[KDuzTakeNode::eErrorCount] = {"Curve not found"};

// Reference nodes do not own their children: empty them before the root goes.
void EmptyReferenceNode(KFCurveNode* node, int depth)
{
    // Recursion stops past kFCurveNodeMaxDepth; reference children deeper than that stay attached.
    if (depth > kFCurveNodeMaxDepth) return;
    // Walking from the last child down keeps RemoveChild from shifting children not yet visited; a
    // reference child is emptied before it is itself removed.
    for (int i = node->GetChildCount() - 1; i >= 0; --i) {
        KFCurveNode* child = node->GetChild(i);
        if (child->IsReferenceNode()) {
            EmptyReferenceNode(child, depth + 1);
            node->RemoveChild(i);
        }
    }
}

// Depth-first in child order: each child's type name is checked before its subtree, so the first
// match met wins, and the starting node itself is never checked.
const KFCurveNode* FindByDataTypeName(const KFCurveNode* node, const char* typeName, int depth)
{
    if (!node || depth > kFCurveNodeMaxDepth) return nullptr;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        const KFCurveNode* child = node->GetChild(i);
        const KDataType* type = child->GetDataType();
        if (type && type->GetName() && std::strcmp(type->GetName(), typeName) == 0) return child;
        if (const KFCurveNode* found = FindByDataTypeName(child, typeName, depth + 1)) return found;
    }
    return nullptr;
}

}  // namespace

// A null name becomes an empty one.
KDuzTakeNode::KDuzTakeNode(const char* name)
    : mName(name ? name : ""), mRoot(KFCurveNodeCreate("Defaults")), mError(kTakeNodeErrors, eErrorCount)
{
    // A take without its root would silently lose every channel given it.
    if (mRoot == nullptr) throw std::bad_alloc();
}

// The copy clones the other take's tree but starts with a fresh error state; a take without a root
// gives a new "Defaults" root.
KDuzTakeNode::KDuzTakeNode(const KDuzTakeNode& other)
    : mName(other.mName), mRoot(other.mRoot ? other.mRoot->Clone(false) : KFCurveNodeCreate("Defaults")),
      mError(kTakeNodeErrors, eErrorCount)
{
    if (mRoot == nullptr) throw std::bad_alloc();
}

KDuzTakeNode::~KDuzTakeNode()
{
    if (mRoot && mRoot->IsReferenceNode()) EmptyReferenceNode(mRoot, 0);
    delete mRoot;
}

void KDuzTakeNode::CopyTreeFrom(const KDuzTakeNode& other)
{
    if (&other == this) return;
    // The copy is made first, so a throw leaves this take's tree as it was.
    KFCurveNode* copy = other.mRoot ? other.mRoot->Clone(false) : KFCurveNodeCreate("Defaults");
    if (copy == nullptr) throw std::bad_alloc();
    if (mRoot && mRoot->IsReferenceNode()) EmptyReferenceNode(mRoot, 0);
    delete mRoot;
    mRoot = copy;
}

void KDuzTakeNode::ClearTree()
{
    // Should this creation give null, the take is left with no root and later lookups find
    // nothing.
    KFCurveNode* fresh = KFCurveNodeCreate("Defaults");
    if (mRoot && mRoot->IsReferenceNode()) EmptyReferenceNode(mRoot, 0);
    delete mRoot;
    mRoot = fresh;
}

void KDuzTakeNode::EmptyTree() noexcept
{
    if (mRoot == nullptr) return;
    if (mRoot->IsReferenceNode()) EmptyReferenceNode(mRoot, 0);
    // The root itself stays; only its children are removed.
    for (int i = mRoot->GetChildCount() - 1; i >= 0; --i) mRoot->RemoveChild(i);
}

bool KDuzTakeNode::GetAnimationInterval(KTime& start, KTime& stop) const
{
    // False without a root; otherwise start and stop are passed to the root's
    // ExtendAnimationInterval.
    return mRoot && mRoot->ExtendAnimationInterval(start, stop);
}

KFCurve* KDuzTakeNode::GetCurve(const char* a, const char* b, const char* c)
{
    const KFCurveNode* node = mRoot;
    // Null segments are skipped, so (nullptr, "X", nullptr) looks up "X" from the root, and all
    // three null gives the root's own curve.
    for (const char* segment : {a, b, c}) {
        if (!segment || !node) continue;
        node = node->FindByPath(segment);
    }
    KFCurve* curve = node ? node->GetCurve() : nullptr;
    // A hit leaves any earlier error in place; only a miss sets one.
    if (!curve) mError.SetLastError(eCurveNotFound);
    return curve;
}

KFCurve* KDuzTakeNode::GetCurveByDataType(const char* a, const char* b, const KDataType* dataType)
{
    const KFCurveNode* node = mRoot;
    for (const char* segment : {a, b}) {
        if (!segment || !node) continue;
        node = node->FindByPath(segment);
    }
    // The data type is searched for below the node the two segments reach.
    node = node ? node->FindDescendantByDataType(dataType) : nullptr;
    KFCurve* curve = node ? node->GetCurve() : nullptr;
    if (!curve) mError.SetLastError(eCurveNotFound);
    return curve;
}

KFCurve* KDuzTakeNode::GetCurveByTypeName(const char* typeName)
{
    // No path here: the whole tree is searched from the root's children.
    const KFCurveNode* node = FindByDataTypeName(mRoot, typeName, 0);
    KFCurve* curve = node ? node->GetCurve() : nullptr;
    if (!curve) mError.SetLastError(eCurveNotFound);
    return curve;
}

bool KDuzTakeNode::IsAnimated(const char* a, const char* b, const char* c)
{
    KFCurve* curve = GetCurve(a, b, c);
    // A curve with no keys counts as not animated, though it is not recorded as a miss.
    return curve && curve->KeyGetCount() > 0;
}

bool KDuzTakeNode::IsAnimated(const char* a, const char* b, const KDataType* dataType)
{
    KFCurve* curve = GetCurveByDataType(a, b, dataType);
    return curve && curve->KeyGetCount() > 0;
}

void KDuzTakeNode::RunPendingFiller()
{
    // Taken first: whatever the filler asks of the take finds nothing pending.
    const std::unique_ptr<KDuzTakeNodeFiller> filler = std::move(mPendingFiller);
    // The filler is given null text and is destroyed when this returns, so it runs at most once.
    if (filler) filler->FillTakeNode(this, nullptr);
}

bool KDuzTakeNode::Fill(KDuzTakeNodeFiller* filler, const char* text)
{
    // A null filler and a filler that fails both record eCurveNotFound.
    if (filler && filler->FillTakeNode(this, text)) return true;
    mError.SetLastError(eCurveNotFound);
    return false;
}

}  // namespace duzsdk
