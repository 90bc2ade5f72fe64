#include "sdk/scene/KDuzNodeAttribute.h"

#include "platform/ThreadMemory.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzAttributeSlots.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <strings.h>

#include <new>

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzNodeAttribute_internal");
constexpr double kDefaultGrey = 0.8;

// The node keeps its own copy of the type codes; both must agree.
constexpr int kTypePairs[][2] = {
    {KDuzNodeAttribute::eUnidentified, eUnidentified}, {KDuzNodeAttribute::eNull, eNull},
    {KDuzNodeAttribute::eMarker, eMarker},             {KDuzNodeAttribute::eSkeleton, eSkeleton},
    {KDuzNodeAttribute::eMesh, eMesh},                 {KDuzNodeAttribute::eNurb, eNurb},
    {KDuzNodeAttribute::ePatch, ePatch},               {KDuzNodeAttribute::eCamera, eCamera},
    {KDuzNodeAttribute::eCameraSwitcher, eCameraSwitcher}, {KDuzNodeAttribute::eLight, eLight},
    {KDuzNodeAttribute::eOpticalReference, eOpticalReference},
    {KDuzNodeAttribute::eNurbsCurve, eNurbsCurve},
    {KDuzNodeAttribute::eTrimNurbsSurface, eTrimNurbsSurface},
    {KDuzNodeAttribute::eBoundary, eBoundary},         {KDuzNodeAttribute::eNurbsSurface, eNurbsSurface},
};
constexpr bool TypeCodesAgree() {
    for (const auto& pair : kTypePairs) {
        if (pair[0] != pair[1]) return false;
    }
    return true;
}
static_assert(TypeCodesAgree(), "attribute type codes");

}  // namespace

void KDuzSetCurveDefaultQuietly(KFCurve* curve, double value) {
    if (curve == nullptr) return;
    const bool enabled = curve->IsNotificationEnabled();
    curve->SetNotificationEnabled(false);
    curve->SetDefaultValue(static_cast<float>(value));
    curve->SetNotificationEnabled(enabled);
}

// ---- internal twin ---------------------------------------------------------------

KDuzNodeAttribute_internal::KDuzNodeAttribute_internal(KDuzObject* object)
    : KDuzObject_internal(object),
      mColor(new KPropertyTemplate<KgeRGBVector>(this, "Color", KDataTypeFindByName("Color"))) {
    mColor->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
    mColor->Set(KgeRGBVector(kDefaultGrey, kDefaultGrey, kDefaultGrey, 1.0));
}

KDuzNodeAttribute_internal::KDuzNodeAttribute_internal(KDuzObject* object, const KPropertySlotTable* slots)
    : KDuzObject_internal(object), mColor(nullptr) {
    ListSlots(slots);
}

void KDuzNodeAttribute_internal::MakeColorSlot(KObject* owner) {
    auto* color = new KPropertyTemplate<KgeRGBVector>(owner, "Color", KDataTypeFindByName("Color"));
    color->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
    color->Set(KgeRGBVector(kDefaultGrey, kDefaultGrey, kDefaultGrey, 1.0));
}

void KDuzNodeAttribute_internal::ReadUnmadeColor(KPlug*, void* out) {
    *static_cast<KgeRGBVector*>(out) = KgeRGBVector(kDefaultGrey, kDefaultGrey, kDefaultGrey, 1.0);
}

KPropertyTemplate<KgeRGBVector>* KDuzNodeAttribute_internal::GetColorProperty() const {
    if (mColor != nullptr) return mColor;
    auto* self = const_cast<KDuzNodeAttribute_internal*>(this);
    return dynamic_cast<KPropertyTemplate<KgeRGBVector>*>(self->MaterializeSlot(0));
}

bool KDuzNodeAttribute_internal::SendValueEvent(int a, int code, KPlug* plug, const void* newValue,
                                                const void* oldValue, int d) {
    if (code == KProperty::kValueEventChanging && !KDuzPublicValueChange::Active()) {
        // Only an attribute makes this twin.
        if (auto* attribute = static_cast<KDuzNodeAttribute*>(GetPublicObject()))
            attribute->InternalValueChanging(KPropertyCast(plug));
    }
    return KDuzObject_internal::SendValueEvent(a, code, plug, newValue, oldValue, d);
}

KPlugTypeInfo* KDuzNodeAttribute_internal::GetPlugTypeInfo() const {
    return PlugTypeInfoGetRecord(kTypeNumber);
}

int KDuzNodeAttribute_internal::GetStaticTypeNumber() const { return kTypeNumber; }

void KDuzNodeAttribute_internal::SetColor(const KgeRGBVector& color) {
    KgeRGBVector stored = GetColor();
    stored[0] = color[0];
    stored[1] = color[1];
    stored[2] = color[2];
    // A slot that keeps its value without its property takes it so.
    if (mColor == nullptr &&
        StoreUnmadeSlotQuietly(0, [&](const KPropertySlotTable::Row& row) { row.store(this, &stored); }))
        return;
    KPropertyTemplate<KgeRGBVector>* property = GetColorProperty();
    if (property == nullptr) return;
    // The attribute sets its own colour: a change its take's curves are told of.
    const KDuzPublicValueChange publicChange;
    property->Set(stored);
}

KgeRGBVector KDuzNodeAttribute_internal::GetColor() {
    if (mColor != nullptr) return mColor->Get();
    KgeRGBVector value;
    if (auto* made = dynamic_cast<KPropertyTemplate<KgeRGBVector>*>(PeekProperty(0))) return made->Get();
    // Not made: as its slot reads it.
    const KPropertySlotTable* table = GetSlotTable();
    if (table != nullptr && table->GetCount() > 0 && table->GetRow(0).read != nullptr) {
        table->GetRow(0).read(this, &value);
    } else {
        ReadUnmadeColor(this, &value);
    }
    return value;
}

KProperty* KDuzNodeAttribute_internal::AddChannelProperty(const char* name,
                                                          const char* dataTypeName) {
    const KDataType* type = KDataTypeFindByName(dataTypeName);
    const int code = type != nullptr ? KDataTypeToPropertyTypeCode(type) : eKPropDouble;
    KProperty* property = AddNewProperty(name, code, type, true);
    if (property != nullptr) property->SetFlags(8, true);
    return property;
}

// ---- life ------------------------------------------------------------------------

KDuzNodeAttribute::KDuzNodeAttribute(KDuzSdkManager* manager, const char* name)
    : KDuzObject(manager, name) {}

KDuzNodeAttribute::~KDuzNodeAttribute() = default;

KDuzNodeAttribute* KDuzNodeAttribute::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzNodeAttribute*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzNodeAttribute::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzNodeAttribute(manager, name); });
}

KClassId KDuzNodeAttribute::ClassId() { return KDuzClassIdOf(eDuzClassNodeAttribute); }

KClassId KDuzNodeAttribute::GetClassId() const { return ClassId(); }

// ---- attaching ---------------------------------------------------------------------

bool KDuzNodeAttribute::ConnectNotify(const KDuzConnectEvent& event) {
    // Only the two notices that end a change matter here: the node is looked
    // for in those alone.
    if (event.source == this && (event.code == eDuzConnectedSource || event.code == eDuzDisconnectedSource) &&
        event.destination != nullptr && event.destination->Is(KDuzNode::ClassId())) {
        auto* node = dynamic_cast<KDuzNode*>(event.destination);
        if (event.code == eDuzConnectedSource && node != nullptr) {
            SetNode(node);
            NodeAttached(*node);
        } else if (event.code == eDuzDisconnectedSource && node != nullptr && node == mNode) {
            // An attribute carried by two nodes keeps its channels on the
            // node it is still linked to when the other one lets it go.
            ClearNode();
            // When the node linked back lets go first, the link moves to a
            // node that still carries it: a shared mesh finds its materials
            // through the node it is linked back to.
            if (auto* other = dynamic_cast<KDuzNode*>(KDuzPlugGetOtherDstNode(this, node))) {
                // A failed read giving back what it made needs no channels
                // on a node it made (which goes next) and leaves a node it
                // did not make the channels it had: the link alone moves,
                // as making channels would need memory just when it ran out.
                // Elsewhere the link is set before the channels are added:
                // without memory for them (a destroy, which must finish, lets
                // the node go) the attribute still points at a node that
                // carries it, only without its channels there.
                const KDuzSdkManager* manager = GetSdkManager();
                if (manager != nullptr && manager->IsGivingBackMadeObjects()) {
                    mNode = other;
                } else {
                    try {
                        SetNode(other);
                    } catch (const std::bad_alloc&) {
                        mNode = other;
                        duzplatform::ThreadMemoryFailed();
                    }
                }
            }
        }
    }
    return KDuzObject::ConnectNotify(event);
}

void KDuzNodeAttribute::SetNode(KDuzNode* node) {
    mNode = node;
    KDuzTakeNodeContainer* container = GetNodeContainer();
    if (container == nullptr) return;
    if ((!AddsTakeChannels() || WaitsWithTakeChannels()) && container->DeferAttachedTakeCurves(this)) return;
    // The count is read again each step: adding channels may add takes.
    for (int i = 0; i < container->GetTakeNodeCount(); ++i) {
        KDuzTakeNode* take = container->GetTakeNodeAt(i);
        if (take == nullptr) continue;
        AddPropertiesToTakeNode(take);
        SetTakeCurvesFromProperties(take);
    }
}

void KDuzNodeAttribute::FillDeferredTakeCurves(KDuzTakeNode* takeNode) {
    if (AddsTakeChannels()) AddPropertiesToTakeNode(takeNode);
    SetTakeCurvesFromProperties(takeNode);
}

bool KDuzNodeAttribute::TakeChannelsWait() const {
    return mNode != nullptr && WaitsWithTakeChannels() && AddsTakeChannels() && mNode->IsTakeContentPending();
}

bool KDuzNodeAttribute::ChannelsWaitForChange() {
    if (!TakeChannelsWait()) return false;
    if (mNode->GetTakeNodeCount() == 1) return true;
    mNode->GetDefaultTakeNode();
    return false;
}

void KDuzNodeAttribute::InternalValueChanging(KProperty* property) {
    if (property != nullptr && property->HasInfoFlag(KPropertyInfo::kAnimatable) && TakeChannelsWait())
        mNode->GetDefaultTakeNode();
}

bool KDuzNodeAttribute::StoresReadValueWithoutHandle(int index) const {
    return GetInternalSlotAt(index) >= 0 && dynamic_cast<const KDuzSlotAttribute_internal*>(GetInternalObject()) != nullptr;
}

void KDuzNodeAttribute::PropertyReadWithoutHandle(int index) {
    if (mNode != nullptr && StoresReadValueWithoutHandle(index)) KDuzNode::TouchTransforms();
}

void KDuzNodeAttribute::ClearNode() {
    KDuzTakeNodeContainer* container = GetNodeContainer();
    // Channels that waited with the take leave what they always left (some
    // stay with the node): the take is filled first, unless it goes too,
    // with its node, its whole scene, or the failed read that made them (the
    // fill would need memory just when it ran out).
    const KDuzSdkManager* manager = GetSdkManager();
    const bool givingBack = manager != nullptr && manager->IsGivingBackMadeObjects();
    if (TakeChannelsWait() && !givingBack && !mNode->IsBeingDestroyed()) {
        KDuzObject* scene = mNode->GetScene();
        const bool sceneGoing = scene != nullptr ? scene->IsBeingDestroyed() : KDuzSceneHasLetGoOf(mNode);
        // Without memory for the fill the attribute goes all the same: a
        // destroy must finish (the node's take then lacks those channels).
        try {
            if (!sceneGoing) mNode->GetDefaultTakeNode();
        } catch (const std::bad_alloc&) {
            duzplatform::ThreadMemoryFailed();
        }
    }
    // Takes still unmade hold none of its channels: making them to look
    // would need memory (which a failed read's giving back may not have).
    if (container != nullptr && !container->ForgetDeferredTakeCurves(this) && !container->AreTakeNodesUnmade()) {
        for (int i = 0; i < container->GetTakeNodeCount(); ++i) {
            if (KDuzTakeNode* take = container->GetTakeNodeAt(i)) RemovePropertiesFromTakeNode(take);
        }
    }
    mNode = nullptr;
}

void KDuzNodeAttribute::DestroyContents(bool recursive, bool dependents) {
    // The node's curves would otherwise outlive the properties they drive.
    if (mNode != nullptr) ClearNode();
    KDuzObject::DestroyContents(recursive, dependents);
}

KDuzObject* KDuzNodeAttribute::GetTakeNodeContainer() { return mNode; }

KDuzTakeNodeContainer* KDuzNodeAttribute::GetNodeContainer() const { return mNode; }

KDuzTakeNode* KDuzNodeAttribute::GetNodeDefaultTake() const {
    return mNode != nullptr ? mNode->GetDefaultTakeNode() : nullptr;
}

KDuzNodeAttribute_internal* KDuzNodeAttribute::GetAttributeInternal() const {
    return dynamic_cast<KDuzNodeAttribute_internal*>(
        const_cast<KDuzNodeAttribute*>(this)->GetInternalObject());
}

// ---- channel helpers ------------------------------------------------------------------

bool KDuzNodeAttribute::IsDefaultTake(const KDuzTakeNode* takeNode) {
    return takeNode != nullptr && strcasecmp(takeNode->GetName(), "Default") == 0;
}

KFCurveNode* KDuzNodeAttribute::RootOf(KDuzTakeNode* takeNode) {
    return takeNode != nullptr ? takeNode->GetCurveNode() : nullptr;
}

namespace {

KFCurveNode* FindOrCreateTyped(KFCurveNode* parent, const char* name, const char* dataTypeName) {
    if (parent == nullptr || name == nullptr) return nullptr;
    KFCurveNode* node = parent->GetChild(parent->FindChildIndexByName(name));
    if (node != nullptr) return node;
    // Made with its data type so the take node's type look-ups find it.
    node = KFCurveNodeCreate(name, dataTypeName != nullptr ? KDataTypeFindByName(dataTypeName) : nullptr);
    if (node != nullptr) parent->AddChild(node);
    return node;
}

}  // namespace

KFCurveNode* KDuzNodeAttribute::AddChannelGroup(KDuzTakeNode* takeNode, const char* name,
                                                const char* dataTypeName) {
    return FindOrCreateTyped(RootOf(takeNode), name, dataTypeName);
}

KFCurve* KDuzNodeAttribute::AddChannel(KFCurveNode* parent, const char* name,
                                       const char* dataTypeName, double defaultValue, float red,
                                       float green, float blue) {
    KFCurveNode* node = FindOrCreateTyped(parent, name, dataTypeName);
    if (node == nullptr) return nullptr;
    if (node->GetCurve() == nullptr) node->SetCurve(KFCurveCreate());
    KFCurve* curve = node->GetCurve();
    if (curve == nullptr) return nullptr;
    KDuzSetCurveDefaultQuietly(curve, defaultValue);
    const bool enabled = curve->IsNotificationEnabled();
    curve->SetNotificationEnabled(false);
    curve->SetColor(red, green, blue);
    curve->SetNotificationEnabled(enabled);
    return curve;
}

void KDuzNodeAttribute::RemoveChannel(KDuzTakeNode* takeNode, const char* name) {
    if (takeNode == nullptr || takeNode->GetCurveNode() == nullptr) return;
    KFCurveNode* root = takeNode->GetCurveNode();
    const int index = root->FindChildIndexByName(name);
    if (index >= 0) root->RemoveChild(index);
}

namespace {

KFCurve* DefaultTakeCurve(KDuzTakeNode* take, const char* name, const char* child) {
    if (take == nullptr || take->GetCurveNode() == nullptr || name == nullptr) return nullptr;
    KFCurveNode* root = take->GetCurveNode();
    KFCurveNode* node = root->GetChild(root->FindChildIndexByName(name));
    if (node != nullptr && child != nullptr) node = node->GetChild(node->FindChildIndexByName(child));
    return node != nullptr ? node->GetCurve() : nullptr;
}

}  // namespace

bool KDuzNodeAttribute::GetDefaultChannel(const char* name, const char* child, double& value) const {
    KFCurve* curve = DefaultTakeCurve(GetNodeDefaultTake(), name, child);
    if (curve == nullptr) return false;
    value = curve->GetDefaultValue();
    return true;
}

bool KDuzNodeAttribute::SetDefaultChannel(const char* name, const char* child, double value) const {
    KFCurve* curve = DefaultTakeCurve(GetNodeDefaultTake(), name, child);
    if (curve == nullptr) return false;
    curve->SetDefaultValue(static_cast<float>(value));
    return true;
}

}  // namespace duzsdk
