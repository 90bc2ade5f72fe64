// Node life, hierarchy, attributes, targets, display state, character links
// and takes.
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzNodeInternal.h"
#include "sdk/scene/KDuzNodeLimits.h"
#include "sdk/scene/KDuzPose.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace duzsdk {

const char* const kDuzNodeErrorTexts[eDuzNodeErrorCount] = {
    "Take node error",
    "Node name clash",
    "Material name clash",
    "Texture name clash",
    "Target node is not a child of this object",
    "Operation with a target of the entity would generate a cyclic graph",
    "Target node belongs to another manager",
    "Index out of range",
    "Attribute not connected",
};

namespace {

KDuzCharacterLinkClearer gCharacterLinkClearer = nullptr;

// Loops are refused when nodes connect; this bound only stops a walk up a
// graph that was damaged some other way.
constexpr int kMaxDepth = 1 << 24;

KClassId NodeClass() { return KDuzClassIdOf(eDuzClassNode); }
KClassId AttributeClass() { return KDuzClassIdOf(eDuzClassNodeAttribute); }

bool IsGeometryType(int type) {
    return type == eMesh || type == eNurb || type == ePatch || type == eNurbsCurve ||
           type == eTrimNurbsSurface || type == eBoundary || type == eNurbsSurface;
}

}  // namespace

void KDuzSetCharacterLinkClearer(KDuzCharacterLinkClearer clearer) { gCharacterLinkClearer = clearer; }

// ---- life ---------------------------------------------------------------------------

KDuzNode::KDuzNode(KDuzSdkManager* manager, const char* name)
    : KDuzTakeNodeContainer(manager, name) {
    auto* internal = new KDuzNode_internal(this);
    SetInternalObject(internal);
    internal->SetConstructing(true);
    // A new node holds the reset transform already: the shared default
    // values, no pivot sets, the default evaluation record (resetting it
    // again cost a look-up per property of every node made).
    TouchTransforms();
    CreateDefaultTakeNodeLater();
    SetVisibility(true);
    internal->SetConstructing(false);
    mShadingMode = 3;
    WrapInternalProperties();
}

KDuzNode::~KDuzNode() {
    // Normally gone with DestroyContents already.
    delete mLimits;
    mLimits = nullptr;
    if (mRare != nullptr) {
        for (KString* text : mRare->childNames) delete text;
        mRare->childNames.clear();
    }
}

KDuzNode::RareState& KDuzNode::MutableRare() {
    if (mRare == nullptr) mRare = std::make_unique<RareState>();
    return *mRare;
}

KErrorState& KDuzNode::GetError() {
    std::unique_ptr<KErrorState>& error = MutableRare().error;
    if (error == nullptr) {
        error = std::make_unique<KErrorState>(kDuzNodeErrorTexts, eDuzNodeErrorCount);
        if (mErrorIndex >= 0) error->SetLastError(mErrorIndex);
    }
    return *error;
}

const char* KDuzNode::GetLastErrorString() const {
    if (mRare != nullptr && mRare->error != nullptr) return mRare->error->GetLastErrorString();
    return mErrorIndex >= 0 && mErrorIndex < eDuzNodeErrorCount ? kDuzNodeErrorTexts[mErrorIndex] : "";
}

void KDuzNode::SetLastError(int index) {
    // Most nodes see one (error 8, attaching a new attribute): an index is enough.
    if (mRare != nullptr && mRare->error != nullptr)
        mRare->error->SetLastError(index);
    else
        mErrorIndex = static_cast<std::int8_t>(index);
}

KDuzNodeLimits* KDuzNode::GetLimits() const {
    // Over the record as it stands: a node's limits start with its record.
    if (mLimits == nullptr && GetNodeInternal() != nullptr)
        mLimits = new KDuzNodeLimits(const_cast<KDuzNode*>(this), false);
    return mLimits;
}

KDuzNode* KDuzNode::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzNode*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzNode::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzNode(manager, name); });
}

KClassId KDuzNode::ClassId() { return KDuzClassIdOf(eDuzClassNode); }

KClassId KDuzNode::GetClassId() const { return ClassId(); }

void KDuzNode::Destroy(bool recursive, bool dependents) {
    if (!IsBeingDestroyed()) {
        auto* scene = dynamic_cast<KDuzScene*>(GetScene());
        if (scene != nullptr && !scene->IsBeingDestroyed() && scene->GetRootNode() == this) {
            scene->GetError().SetLastError(KDuzScene::eRootNodeKept);
            return;
        }
    }
    KDuzTakeNodeContainer::Destroy(recursive, dependents);
}

void KDuzNode::DestroyContents(bool recursive, bool dependents) {
    // 1. Character-side references to this node. The records may come from
    //    a file: the clearer checks their indices against the character.
    std::vector<KDuzNodeCharacterLink> links;
    if (mRare != nullptr) links.swap(mRare->characterLinks);
    if (gCharacterLinkClearer != nullptr) {
        for (const KDuzNodeCharacterLink& link : links) {
            if (link.object != nullptr) gCharacterLinkClearer(link, this);
        }
    }
    // 2. Every pose of the manager, in a scene or not.
    if (GetSdkManager() != nullptr) KDuzPoseRemoveNodeFromAllPoses(GetSdkManager(), this);
    // 3, 4.
    delete mLimits;
    mLimits = nullptr;
    if (mRare != nullptr) {
        for (KString* text : mRare->childNames) delete text;
        mRare->childNames.clear();
    }
    // An attribute another node still carries (a shared mesh) stays: it is
    // let go of through a disconnection, so that its link back moves to a
    // node that stays instead of pointing at this one. One linked back to
    // another node that stays (the many references of one block) has nothing
    // to move and hears nothing from the notices: its link is cut as the
    // node's teardown would cut it, without them, and without a walk over
    // the attribute's nodes for one that stays.
    for (int i = GetNodeAttributeCount() - 1; i >= 0; --i) {
        KDuzObject* attribute = GetNodeAttributeByIndex(i);
        if (attribute == nullptr) continue;
        // A class registered under the attribute classes by a caller need not
        // be one in C++: the cast is checked (about 1% of a teardown).
        const auto* known = dynamic_cast<const KDuzNodeAttribute*>(attribute);
        const KDuzNode* linked = known != nullptr ? known->GetNode() : nullptr;
        if (linked != nullptr && linked != this && !linked->IsBeingDestroyed() &&
            linked->IsConnectedSrcObject(attribute) && GetInternalPlug() != nullptr &&
            attribute->GetInternalPlug() != nullptr) {
            GetInternalPlug()->DisconnectSource(attribute->GetInternalPlug());
            continue;
        }
        if (KDuzPlugGetOtherDstNode(attribute, this) != nullptr) DisconnectSrcObject(attribute);
    }
    // 5. Take nodes, owned sources, properties and the internal object.
    KDuzTakeNodeContainer::DestroyContents(recursive, dependents);
    TouchTransforms();
}

KDuzObject* KDuzNode::Clone(int type) {
    if (type != 2) return nullptr;
    KDuzNode* clone = Create(GetSdkManager(), GetName());
    if (clone != nullptr) clone->Copy(*this);
    return clone;
}

void KDuzNode::Copy(const KDuzNode& source) {
    if (&source == this) return;
    SetLookAtTarget(source.GetLookAtTarget());
    if (source.mRare != nullptr || mRare != nullptr) {
        MutableRare().postTargetRotation = source.GetPostTargetRotation();
        mRare->targetUpVector = source.GetTargetUpVector();
    }

    DestroyReleasedAttribute(SetNodeAttribute(nullptr));
    for (int i = 0; i < source.GetNodeAttributeCount(); ++i) {
        KDuzObject* attribute = source.GetNodeAttributeByIndex(i);
        KDuzObject* clone = attribute != nullptr ? attribute->Clone(2) : nullptr;
        if (clone != nullptr && !AddNodeAttribute(clone)) clone->Destroy();
    }

    SetVisibility(source.GetVisibility());
    mShadingMode = source.mShadingMode;
    mMultiLayer = source.mMultiLayer;
    mMultiTake = source.mMultiTake;
    for (int set = 0; set < 2; ++set) {
        SetRotationOffset(set, source.GetRotationOffset(set));
        SetRotationPivot(set, source.GetRotationPivot(set));
        SetPreRotation(set, source.GetPreRotation(set));
        SetPostRotation(set, source.GetPostRotation(set));
        SetScalingPivot(set, source.GetScalingPivot(set));
        SetQuaternionInterpolate(set, source.GetQuaternionInterpolate(set));
    }
    DropTransformCaches();
    if (mCaches != nullptr) {
        mCaches->decomposed[0].index = -1;
        mCaches->decomposed[1].index = -1;
    }
    // Two records never changed hold the same limits already.
    if (GetNodeInternal() != nullptr && source.GetNodeInternal() != nullptr &&
        (GetNodeInternal()->HasEvaluation() || source.GetNodeInternal()->HasEvaluation())) {
        if (KDuzNodeLimits* limits = GetLimits()) limits->CopyLimits(*source.GetLimits());
    }
    mTrailingWord = source.mTrailingWord;
    CopyTakeNodes(source);
    TouchTransforms();
}

// ---- hierarchy --------------------------------------------------------------------------

KDuzNode* KDuzNode::GetParent() const { return dynamic_cast<KDuzNode*>(GetDstObject(NodeClass(), 0)); }

bool KDuzNode::IsSelfOrAncestor(const KDuzNode* node) const {
    if (node == nullptr) return false;
    int depth = 0;
    for (const KDuzNode* current = this; current != nullptr && depth <= kMaxDepth;
         current = current->GetParent(), ++depth) {
        if (current == node) return true;
    }
    return false;
}

bool KDuzNode::WouldCreateCycle(const KDuzNode* child) const {
    if (child == nullptr) return false;
    if (child == this) return true;
    // Two walks in step: up from this node (finds the child among its
    // ancestors) and through the child's subtree (finds this node below
    // it). Whichever ends first decides, so the cost is the smaller of the
    // two: a fresh child or a shallow parent answers at once, and building
    // a long chain stays linear.
    // A child without children of its own cannot have this node below it.
    if (child->GetSrcObjectCount(NodeClass()) == 0) return false;
    const KDuzNode* up = GetParent();
    std::vector<const KDuzNode*> down{child};
    size_t next = 0;
    for (;;) {
        if (up == nullptr) return false;
        if (up == child) return true;
        up = up->GetParent();
        if (next == down.size()) return false;
        const KDuzNode* node = down[next++];
        const int count = node->GetSrcObjectCount(NodeClass());
        for (int i = 0; i < count; ++i) {
            const KDuzNode* grandchild = node->GetChild(i);
            if (grandchild == this) return true;
            if (grandchild != nullptr) down.push_back(grandchild);
        }
    }
}

bool KDuzNode::AddChild(KDuzNode* child) {
    if (child == nullptr) return false;
    // Its manager would never write it with this node's scene, and would
    // destroy it under this node's feet.
    if (child->GetSdkManager() != GetSdkManager()) {
        SetLastError(eDuzNodeErrorOtherManager);
        return false;
    }
    // A node below itself would make every walk of the tree endless.
    if (WouldCreateCycle(child)) {
        SetLastError(eDuzNodeErrorCyclicGraph);
        return false;
    }
    if (KDuzNode* parent = child->GetParent()) parent->RemoveChild(child);
    mChildChecked = true;
    const bool connected = ConnectSrcObject(child);
    mChildChecked = false;
    if (connected) KDuzJoinSceneOfParent(*this, *child);
    TouchTransforms();
    return connected;
}

KDuzNode* KDuzNode::RemoveChild(KDuzNode* child) {
    if (child != nullptr) {
        DisconnectSrcObject(child);
        TouchTransforms();
    }
    return child;
}

bool KDuzNode::ConnectNotify(const KDuzConnectEvent& event) {
    // Any node connected below this one (through AddChild or straight
    // through the plug layer) must not be this node or one of its ancestors.
    if (event.destination == this && event.code == eDuzConnectAskDestination && mChildChecked) {
        // The first notice of AddChild's link: a connection asks its
        // destination before any other notice goes out, so this one is
        // about the child AddChild has just checked.
        mChildChecked = false;
    } else if (event.destination == this && event.code == eDuzConnectAskDestination) {
        // Most sources connected are attributes: the class id tells them
        // apart without a failing walk through the type info.
        auto* child = event.source != nullptr && event.source->Is(NodeClass()) ? dynamic_cast<KDuzNode*>(event.source)
                                                                             : nullptr;
        if (child != nullptr && child->GetSdkManager() != GetSdkManager()) {
            SetLastError(eDuzNodeErrorOtherManager);
            return false;
        }
        if (child != nullptr && WouldCreateCycle(child)) {
            SetLastError(eDuzNodeErrorCyclicGraph);
            return false;
        }
    }
    if (event.code == eDuzConnectedDestination || event.code == eDuzConnectedSource ||
        event.code == eDuzDisconnectedDestination || event.code == eDuzDisconnectedSource) {
        TouchTransforms();
    }
    if (event.destination == this && event.code == eDuzDisconnectingDestination && mRare != nullptr)
        LetGoOfPlaceOf(dynamic_cast<const KDuzObject*>(event.source));
    return KDuzTakeNodeContainer::ConnectNotify(event);
}

int KDuzNode::GetChildCount(bool recursive) const {
    const int count = GetSrcObjectCount(NodeClass());
    if (!recursive) return count;
    // Iterative, so that a deep chain cannot exhaust the stack; each node's
    // children are gathered in one walk (indexing them walks once per index).
    int total = 0;
    std::vector<const KDuzNode*> pending{this};
    std::vector<KDuzObject*> children;
    while (!pending.empty()) {
        const KDuzNode* node = pending.back();
        pending.pop_back();
        children.clear();
        KDuzCollectSrcObjects(node, NodeClass(), children);
        total += static_cast<int>(children.size());
        for (KDuzObject* object : children)
            if (const auto* child = dynamic_cast<const KDuzNode*>(object)) pending.push_back(child);
    }
    return total;
}

KDuzNode* KDuzNode::GetChild(int index) const {
    return dynamic_cast<KDuzNode*>(GetSrcObject(NodeClass(), index));
}

KDuzNode* KDuzNode::FindChild(const char* name, bool recursive, bool initialName) const {
    if (name == nullptr) return nullptr;
    // Pre-order with an explicit stack: children pushed last first.
    std::vector<const KDuzNode*> pending;
    auto pushChildren = [&pending](const KDuzNode* node) {
        for (int i = node->GetSrcObjectCount(NodeClass()) - 1; i >= 0; --i) {
            if (const KDuzNode* child = node->GetChild(i)) pending.push_back(child);
        }
    };
    pushChildren(this);
    while (!pending.empty()) {
        const KDuzNode* node = pending.back();
        pending.pop_back();
        const char* text = initialName ? node->GetInitialName() : node->GetName();
        if (text != nullptr && std::strcmp(text, name) == 0) return const_cast<KDuzNode*>(node);
        if (recursive) pushChildren(node);
    }
    return nullptr;
}

void KDuzNode::AddChildName(const char* name) {
    MutableRare().childNames.push_back(new KString(name != nullptr ? name : ""));
}

const char* KDuzNode::GetChildName(int index) const {
    if (index < 0 || index >= GetChildNameCount()) return nullptr;
    return mRare->childNames[static_cast<size_t>(index)]->Buffer();
}

// ---- node attributes -----------------------------------------------------------------

int KDuzNode::GetAttributeTypeOf(const KDuzObject* attribute) {
    int type = eUnidentified;
    return attribute != nullptr && attribute->GetNodeAttributeType(type) ? type : eUnidentified;
}

int KDuzNode::GetNodeAttributeCount() const { return GetSrcObjectCount(AttributeClass()); }

KDuzObject* KDuzNode::GetNodeAttributeByIndex(int index) const {
    return GetSrcObject(AttributeClass(), index);
}

int KDuzNode::GetDefaultNodeAttributeIndex() const {
    return GetNodeInternal() != nullptr ? GetNodeInternal()->GetIntValue(eNodeDefaultAttributeIndex) : -1;
}

bool KDuzNode::SetDefaultNodeAttributeIndex(int index) {
    if (index < 0 || index >= GetNodeAttributeCount()) {
        SetLastError(eDuzNodeErrorIndexOutOfRange);
        return false;
    }
    if (GetNodeInternal() != nullptr) GetNodeInternal()->SetIntValue(eNodeDefaultAttributeIndex, index);
    return true;
}

int KDuzNode::GetNodeAttributeIndex(const KDuzObject* attribute) {
    if (attribute != nullptr) {
        for (int i = GetNodeAttributeCount() - 1; i >= 0; --i) {
            if (GetNodeAttributeByIndex(i) == attribute) return i;
        }
    }
    SetLastError(eDuzNodeErrorAttributeNotConnected);
    return -1;
}

KDuzObject* KDuzNode::GetNodeAttribute() const {
    const int index = GetDefaultNodeAttributeIndex();
    return index >= 0 ? GetNodeAttributeByIndex(index) : nullptr;
}

KDuzObject* KDuzNode::SetNodeAttribute(KDuzObject* attribute) {
    // An attached attribute only becomes the default. The membership test
    // leaves error 8 set when the attribute is new, as callers expect.
    const int existing = GetNodeAttributeIndex(attribute);
    if (existing >= 0) {
        SetDefaultNodeAttributeIndex(existing);
        return nullptr;
    }
    const int defaultIndex = GetDefaultNodeAttributeIndex();
    KDuzObject* previous = nullptr;
    for (int i = GetNodeAttributeCount() - 1; i >= 0; --i) {
        KDuzObject* attached = GetNodeAttributeByIndex(i);
        if (attached == nullptr) continue;
        DisconnectSrcObject(attached);
        // The default is the caller's only once no other node carries it.
        if (i == defaultIndex && KDuzPlugGetOtherDstNode(attached, nullptr) == nullptr)
            previous = attached;
        else
            DestroyReleasedAttribute(attached);
    }
    if (attribute != nullptr && ConnectSrcObject(attribute)) {
        if (GetNodeInternal() != nullptr) GetNodeInternal()->SetIntValue(eNodeDefaultAttributeIndex, 0);
    } else if (GetNodeInternal() != nullptr) {
        GetNodeInternal()->SetIntValue(eNodeDefaultAttributeIndex, -1);
    }
    RecomputeDisplayValues();
    return previous;
}

void KDuzNode::DestroyReleasedAttribute(KDuzObject* attribute) {
    if (attribute != nullptr && KDuzPlugGetOtherDstNode(attribute, nullptr) == nullptr) attribute->Destroy();
}

bool KDuzNode::AddNodeAttribute(KDuzObject* attribute) {
    if (attribute == nullptr || GetNodeAttributeIndex(attribute) >= 0) return false;
    if (!attribute->Is(AttributeClass())) return false;
    const bool connected = ConnectSrcObject(attribute);
    if (connected && GetDefaultNodeAttributeIndex() < 0 && GetNodeInternal() != nullptr)
        GetNodeInternal()->SetIntValue(eNodeDefaultAttributeIndex, 0);
    return connected;
}

void KDuzNode::RecomputeDisplayValues() {
    KDuzObject* attribute = GetNodeAttribute();
    const int type = GetAttributeTypeOf(attribute);
    int markerType = -1;
    if (type == eMarker) {
        if (const auto* marker = dynamic_cast<const KDuzMarker*>(attribute)) markerType = marker->GetType();
    }
    mMultiLayer = markerType == KDuzMarker::eIKEffector || markerType == KDuzMarker::eFKEffector;
    const bool singleTake = type == eLight || type == eCamera || markerType == KDuzMarker::eOptical;
    mMultiTake = singleTake ? 0 : 1;
}

KDuzObject* KDuzNode::DefaultIfType(int type) const {
    KDuzObject* attribute = GetNodeAttribute();
    return GetAttributeTypeOf(attribute) == type && attribute != nullptr ? attribute : nullptr;
}

KDuzObject* KDuzNode::GetGeometry() const {
    KDuzObject* attribute = GetNodeAttribute();
    return IsGeometryType(GetAttributeTypeOf(attribute)) ? attribute : nullptr;
}

KDuzObject* KDuzNode::FindGeometryOfType(int type) const {
    if (KDuzObject* attribute = DefaultIfType(type)) return attribute;
    for (int i = 0; i < GetNodeAttributeCount(); ++i) {
        KDuzObject* attribute = GetNodeAttributeByIndex(i);
        if (attribute != nullptr && GetAttributeTypeOf(attribute) == type) return attribute;
    }
    return nullptr;
}

KString KDuzNode::GetTypeName() const {
    const KDuzObject* attribute = GetNodeAttribute();
    return attribute != nullptr ? attribute->GetTypeName() : KString("Null");
}

KStringList KDuzNode::GetTypeFlags() const {
    if (const KDuzObject* attribute = GetNodeAttribute()) return attribute->GetTypeFlags();
    KStringList flags;
    flags.Append("Null");
    return flags;
}

// ---- targets -----------------------------------------------------------------------------

bool KDuzNode::SetTarget(const char* propertyName, KDuzObject* object) {
    KDuzProperty property = FindProperty(propertyName);
    if (!property.IsValid()) return false;
    if (object != nullptr && property.IsConnectedSrcObject(object)) return true;
    property.DisconnectAllSrcObjects();
    if (object == nullptr) return true;
    return property.ConnectSrcObject(object);
}

KDuzNode* KDuzNode::GetTarget(const char* propertyName) const {
    KDuzProperty property = FindProperty(propertyName);
    if (!property.IsValid()) return nullptr;
    return dynamic_cast<KDuzNode*>(property.GetSrcObject(NodeClass(), 0));
}

bool KDuzNode::SetLookAtTarget(KDuzObject* object) { return SetTarget("LookAtProperty", object); }
KDuzNode* KDuzNode::GetLookAtTarget() const { return GetTarget("LookAtProperty"); }
bool KDuzNode::SetUpVectorTarget(KDuzObject* object) { return SetTarget("UpVectorProperty", object); }
KDuzNode* KDuzNode::GetUpVectorTarget() const { return GetTarget("UpVectorProperty"); }

// ---- display state -------------------------------------------------------------------------

void KDuzNode::SetVisibility(bool visible) {
    if (GetNodeInternal() != nullptr) GetNodeInternal()->SetBool(eNodeShow, visible);
    // Visibility holds the 1 it is made with until it is made: nothing to make.
    if (visible && VisibilityUnmade()) return;
    KDuzProperty visibility = FindProperty("Visibility");
    if (visibility.IsValid()) {
        const double value = visible ? 1.0 : 0.0;
        visibility.SetValue(&value, 4);
    } else if (GetNodeInternal() != nullptr) {
        // Before the public handles exist (construction).
        if (KProperty* property = GetNodeInternal()->Property(eNodeVisibility))
            property->SetDouble(visible ? 1.0 : 0.0);
    }
}

bool KDuzNode::VisibilityUnmade() const {
    return GetNodeInternal() != nullptr && GetNodeInternal()->PeekProperty(eNodeVisibility) == nullptr;
}

bool KDuzNode::GetVisibility() const {
    if (VisibilityUnmade()) return true;
    KDuzProperty visibility = FindProperty("Visibility");
    if (visibility.IsValid()) return visibility.GetDouble() != 0.0;
    KProperty* property = GetNodeInternal() != nullptr ? GetNodeInternal()->Property(eNodeVisibility) : nullptr;
    return property != nullptr && property->GetDouble() != 0.0;
}

bool KDuzNode::IsFlagged(bool recursive) const {
    if (mFlagged || !recursive) return mFlagged;
    std::vector<const KDuzNode*> pending{this};
    while (!pending.empty()) {
        const KDuzNode* node = pending.back();
        pending.pop_back();
        if (node->mFlagged) return true;
        for (int i = 0; i < node->GetSrcObjectCount(NodeClass()); ++i) {
            if (const KDuzNode* child = node->GetChild(i)) pending.push_back(child);
        }
    }
    return false;
}

// ---- character links ----------------------------------------------------------------------

int KDuzNode::AddCharacterLink(void* object, int type, int index, int extra) {
    std::vector<KDuzNodeCharacterLink>& links = MutableRare().characterLinks;
    links.push_back(KDuzNodeCharacterLink{object, type, index, extra});
    return static_cast<int>(links.size()) - 1;
}

int KDuzNode::FindCharacterLink(void* object, int type, int index, int extra) const {
    if (object == nullptr || mRare == nullptr) return -1;
    const KDuzNodeCharacterLink wanted{object, type, index, extra};
    for (size_t i = 0; i < mRare->characterLinks.size(); ++i) {
        if (mRare->characterLinks[i] == wanted) return static_cast<int>(i);
    }
    return -1;
}

int KDuzNode::RemoveCharacterLink(void* object, int type, int index, int extra) {
    const int found = FindCharacterLink(object, type, index, extra);
    if (found >= 0) mRare->characterLinks.erase(mRare->characterLinks.begin() + found);
    return found;
}

const KDuzNodeCharacterLink* KDuzNode::GetCharacterLink(int index) const {
    if (index < 0 || index >= GetCharacterLinkCount()) return nullptr;
    return &mRare->characterLinks[static_cast<size_t>(index)];
}

// ---- takes ----------------------------------------------------------------------------------

bool KDuzNode::SetCurrentTakeNodeByName(const char* name) {
    DropTransformCaches();
    return KDuzTakeNodeContainer::SetCurrentTakeNodeByName(name);
}

bool KDuzNode::SetCurrentTakeNode(int index) {
    DropTransformCaches();
    return KDuzTakeNodeContainer::SetCurrentTakeNode(index);
}

bool KDuzNode::GetSubtreeAnimationInterval(KTime& start, KTime& stop) {
    // The node, then its descendants; an explicit stack keeps a deep
    // hierarchy off the call stack.
    bool found = false;
    std::vector<KDuzNode*> pending{this};
    std::vector<KDuzObject*> children;
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        found = node->KDuzTakeNodeContainer::GetAnimationInterval(start, stop) || found;
        // All children in one pass: by index, each would cost the child count.
        KDuzCollectSrcObjects(node, NodeClass(), children);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (auto* child = dynamic_cast<KDuzNode*>(*it)) pending.push_back(child);
        }
    }
    return found;
}

bool KDuzNode::GetAnimationInterval(KTime& start, KTime& stop) {
    KTime foundStart(kFCurveInfiniteTicks);
    KTime foundStop(kFCurveMinusInfiniteTicks + 1);
    if (!GetSubtreeAnimationInterval(foundStart, foundStop)) return false;
    if (foundStart.IsLessThan(start)) start = foundStart;
    if (KTimeIsGreater(foundStop, stop)) stop = foundStop;
    return true;
}

namespace {

KFCurveNode* MakeChannelGroup(KFCurveNode* parent, const char* name, const char* dataTypeName, int layerType,
                              const double* defaults, KFCurve** curves) {
    KFCurveNode* group = KFCurveNodeCreate(name, KDataTypeFindByName(dataTypeName), layerType);
    if (group == nullptr) return nullptr;
    // Held by its parent before it is filled: memory running out on the way
    // leaves nothing outside the tree.
    parent->AddChild(group);
    static constexpr const char* kAxes[3] = {"X", "Y", "Z"};
    static constexpr float kColours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int c = 0; c < 3; ++c) {
        curves[c] = nullptr;
        KFCurveNode* axis = KFCurveNodeCreate(kAxes[c]);
        KFCurve* curve = KFCurveCreate();
        if (axis == nullptr || curve == nullptr) {
            KFCurveObjectDelete(axis);
            KFCurveObjectDelete(curve);
            continue;
        }
        curve->SetDefaultValue(static_cast<float>(defaults[c]));
        curve->SetColor(kColours[c][0], kColours[c][1], kColours[c][2]);
        axis->SetCurve(curve);
        group->AddChild(axis);
        curves[c] = curve;
    }
    return group;
}

}  // namespace

void KDuzNode::FillDefaultTakeLater(KDuzTakeNode* takeNode) { AddTransformChannelsToTakeNode(takeNode); }

void KDuzNode::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    if (takeNode == nullptr || takeNode->GetCurveNode() == nullptr || GetNodeInternal() == nullptr) return;
    AddTransformChannelsToTakeNode(takeNode);
    for (int i = 0; i < GetNodeInternal()->GetPropertyCount(); ++i) {
        // Only animatable properties get curves: the others need not be made.
        if (!(GetNodeInternal()->GetPropertyInfoFlags(i) & KPropertyInfo::kAnimatable)) continue;
        KProperty* property = GetNodeInternal()->GetProperty(i);
        if (property == nullptr || !property->TestInfoFlag2()) continue;
        const char* name = property->GetName();
        if (std::strcmp(name, "Lcl Translation") == 0 || std::strcmp(name, "Lcl Rotation") == 0 ||
            std::strcmp(name, "Lcl Scaling") == 0 || std::strcmp(name, "Visibility") == 0)
            continue;
        AddPropertyCurveNodes(property, takeNode);
    }
    if (KDuzObject* attribute = GetNodeAttribute()) attribute->AddPropertiesToTakeNode(takeNode);
}

namespace {

struct TransformChannel {
    EDuzNodeProperty id;
    const char* name;
    int layerType;
    double fallback;
};
constexpr TransformChannel kTransformChannels[3] = {
    {eNodeLclTranslation, "T", eCurveNodeLayerTranslation, 0.0},
    {eNodeLclRotation, "R", eCurveNodeLayerRotation, 0.0},
    {eNodeLclScaling, "S", eCurveNodeLayerScaling, 1.0},
};

// The curves BuildTransformChannels made, for the links of a default take.
struct TransformCurves {
    KFCurve* groups[3][3] = {};
    KFCurve* visibility = nullptr;
};

// The "Transform" group (T, R and S, each with X, Y and Z) and the
// "Visibility" channel under root, holding these values.
TransformCurves BuildTransformChannels(KFCurveNode* root, const double values[3][4], double visibilityValue) {
    TransformCurves made;
    KFCurveNode* transform = KFCurveNodeCreate("Transform");
    if (transform == nullptr) return made;
    root->AddChild(transform);
    for (int k = 0; k < 3; ++k) {
        const TransformChannel& channel = kTransformChannels[k];
        MakeChannelGroup(transform, channel.name, kDuzNodeProperties[channel.id].name, channel.layerType, values[k],
                         made.groups[k]);
    }
    KFCurveNode* visibility = KFCurveNodeCreate("Visibility", KDataTypeFindByName("Visibility"), 1);
    if (visibility != nullptr) {
        if (KFCurve* curve = KFCurveCreate()) {
            curve->SetDefaultValue(static_cast<float>(visibilityValue));
            curve->SetColor(0.75f, 0.0f, 0.0f);
            visibility->SetCurve(curve);
            made.visibility = curve;
        }
    }
    if (visibility != nullptr) root->AddChild(visibility);
    return made;
}

// The animatable properties a node's waiting default take is filled from
// when it holds the transform and visibility channels alone, and the names
// through which an attribute's property would reach those channels.
constexpr const char* kWaitingChannelProperties[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "Visibility"};
constexpr const char* kChannelReachingNames[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "Visibility",
                                                 "Transform"};

// The index of the first property of that name, found by walking the names:
// a look-up by name would make the object's name table. -1 for none.
int PropertyIndexByWalk(const KDuzObject* object, const char* name) {
    for (int i = 0; i < object->GetPropertyCount(); ++i)
        if (std::strcmp(object->GetPropertyNameAt(i), name) == 0) return i;
    return -1;
}

}  // namespace

void KDuzNode::AddTransformChannelsToTakeNode(KDuzTakeNode* takeNode) {
    if (takeNode == nullptr || takeNode->GetCurveNode() == nullptr || GetNodeInternal() == nullptr) return;
    const bool isDefault = strcasecmp(takeNode->GetName(), "Default") == 0;
    KProperty* properties[3];
    double values[3][4];
    for (int k = 0; k < 3; ++k) {
        const TransformChannel& channel = kTransformChannels[k];
        properties[k] = GetNodeInternal()->Property(channel.id);
        for (int c = 0; c < 3; ++c) values[k][c] = channel.fallback;
        values[k][3] = 1.0;
        if (properties[k] != nullptr) properties[k]->GetDoubles(values[k]);
    }
    KProperty* visibilityProperty = GetNodeInternal()->Property(eNodeVisibility);
    const TransformCurves curves = BuildTransformChannels(
        takeNode->GetCurveNode(), values, visibilityProperty != nullptr ? visibilityProperty->GetDouble() : 1.0);
    if (!isDefault) return;
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c)
            if (curves.groups[k][c] != nullptr) LinkPropertyCurve(properties[k], c, curves.groups[k][c]);
    }
    if (curves.visibility != nullptr) LinkPropertyCurve(visibilityProperty, 0, curves.visibility);
}

bool KDuzNode::ReadWaitingChannelValues(double transform[3][3], double& visibility, bool attributeChannels) const {
    int found[4] = {-1, -1, -1, -1};
    for (int i = 0; i < GetPropertyCount(); ++i) {
        PropertyDataType type;
        unsigned flags = 0;
        // A user property (or any property only a handle can tell of) is
        // not told apart here.
        if (!GetPropertyFacts(i, type, flags)) return false;
        if ((flags & kDuzPropertyAnimatable) == 0) continue;
        const char* name = GetPropertyNameAt(i);
        int which = 0;
        while (which < 4 && std::strcmp(name, kWaitingChannelProperties[which]) != 0) ++which;
        if (which == 4 && LeavesOutOfWaitingTake(i)) continue;
        if (which == 4 || found[which] >= 0) return false;
        found[which] = i;
    }
    for (int which : found)
        if (which < 0) return false;
    for (int a = 0; a < GetNodeAttributeCount(); ++a) {
        const KDuzObject* attribute = GetNodeAttributeByIndex(a);
        if (attribute == nullptr) continue;
        // Channels of its own wait with the take: only a fill tells them,
        // or the attribute itself when asked.
        if (const auto* waiting = dynamic_cast<const KDuzNodeAttribute*>(attribute);
            !attributeChannels && waiting != nullptr && waiting->WaitsWithTakeChannels() && waiting->AddsTakeChannels())
            return false;
        for (const char* name : kChannelReachingNames)
            if (PropertyIndexByWalk(attribute, name) >= 0) return false;
    }
    for (int k = 0; k < 3; ++k)
        if (!ReadPropertyValue(found[k], transform[k], eValueKindDouble3)) return false;
    return ReadPropertyValue(found[3], &visibility, eValueKindDouble);
}

namespace {

// The waiting default take's channels, with those of the attributes that
// wait with it when asked, into a take of the caller.
bool BuildWaitingChannels(const KDuzNode& node, KDuzTakeNode* takeNode, bool attributeChannels) {
    if (takeNode == nullptr || takeNode->GetCurveNode() == nullptr || node.GetNodeInternal() == nullptr) return false;
    double transform[3][3];
    double visibility = 1.0;
    if (!node.ReadWaitingChannelValues(transform, visibility, attributeChannels)) return false;
    double values[3][4];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) values[k][c] = transform[k][c];
        values[k][3] = 1.0;
    }
    BuildTransformChannels(takeNode->GetCurveNode(), values, visibility);
    for (int a = 0; attributeChannels && a < node.GetNodeAttributeCount(); ++a) {
        const auto* waiting = dynamic_cast<const KDuzNodeAttribute*>(node.GetNodeAttributeByIndex(a));
        if (waiting != nullptr && waiting->WaitsWithTakeChannels() && waiting->AddsTakeChannels() &&
            !waiting->BuildWaitingTakeChannels(takeNode))
            return false;
    }
    return true;
}

}  // namespace

bool KDuzNode::BuildWaitingDefaultTake(KDuzTakeNode* takeNode) const {
    return BuildWaitingChannels(*this, takeNode, false);
}

bool KDuzNode::BuildWaitingDefaultTakeWithAttributes(KDuzTakeNode* takeNode) const {
    return BuildWaitingChannels(*this, takeNode, true);
}

void KDuzNode::PropertyChanged(KDuzProperty& property) {
    TouchTransforms();
    KDuzTakeNodeContainer::PropertyChanged(property);
}

}  // namespace duzsdk
