/*
 * Implements the marker node attribute. Its colour, look, size, label switch and IK pivot are
 * slots of a KDuzMarker_internal twin, made only when asked for and read back through SlotValue
 * and SlotValues. The marker's type decides which take channels it adds: "Occlusion" for an
 * optical marker, and the IK reach translation and rotation channels for an IK effector. SetType
 * detaches the node before the type changes and reattaches it afterwards, so that channel removal
 * runs with the old type and the node is then set again under the new one. The IK reach defaults
 * go through the take's default channels and read 0 for any other type.
 */
#include "sdk/scene/KDuzMarker.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KStringList.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzAttributeSlots.h"
#include "sdk/scene/KDuzNode.h"

namespace duzsdk {

namespace {

// Derived from the class name at compile time and used for the twin's plug type info.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzMarker_internal");
// These names are used both to add and to remove channels, so one string serves both paths.
constexpr const char* kOcclusion = "Occlusion";
constexpr const char* kIKReachTranslation = "IK Reach Translation";
constexpr const char* kIKReachRotation = "IK Reach Rotation";

}  // namespace

// "Color", "Look", "Size", "ShowLabel" and "IKPivot" are slots made when
// asked for, with their values kept here: a marker made or read (a 3DS
// camera's or spot light's target) holds only what it changed.
class KDuzMarker_internal : public KDuzSlotAttribute_internal {
public:
    // The enumerators index SlotRows one for one.
    enum Slot : int { eColorSlot, eLookSlot, eSizeSlot, eShowLabelSlot, eIKPivotSlot, eSlotCount };

    explicit KDuzMarker_internal(KDuzObject* object) : KDuzSlotAttribute_internal(object, &SlotTable()) {}

    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }

    static const KDuzSlotRow* SlotRows() {
        // The null entry ends the list of look names given to the "Look" slot.
        static constexpr const char* kLooks[] = {"Cube", "Hard Cross", "Light Cross", "Sphere", nullptr};
        using K = EDuzSlotKind;
        // These defaults (red colour, size 100, label off, pivot at the origin with w 1) are the
        // same values Reset writes.
        static const KDuzSlotRow rows[eSlotCount] = {
            {"Color", K::AttributeColor, nullptr, nullptr, nullptr, {1.0, 0.0, 0.0, 1.0}},
            {"Look", K::EnumList, nullptr, nullptr, kLooks, {0.0}},
            {"Size", K::Number, nullptr, nullptr, nullptr, {100.0}},
            {"ShowLabel", K::Bool, nullptr, nullptr, nullptr, {0.0}},
            {"IKPivot", K::Vector, nullptr, nullptr, nullptr, {0.0, 0.0, 0.0, 1.0}},
        };
        return rows;
    }
    static KPropertyValueBlock* SlotValuesOf(KPlug* plug) { return ValuesOf<KDuzMarker_internal>(plug); }

protected:
    const KDuzSlotRow* ClassSlotRows() const override { return SlotRows(); }
    int ClassSlotCount() const override { return eSlotCount; }
    KPropertyGetter ClassSlotGetter(int slot) const override {
        return KDuzSlotAccessorsOf<KDuzMarker_internal, eSlotCount>()[static_cast<size_t>(slot)].getter;
    }

private:
    // Every slot is made by the shared template, unlike the light's hand-built gobo slot.
    static void MakeSlot(KObject* owner, int slot) { MakeSlotOf<KDuzMarker_internal, eSlotCount>(owner, slot); }
    static const KPropertySlotTable& SlotTable() {
        // Built once on first use and shared by every marker's twin.
        static const KPropertySlotTable table = KDuzMakeSlotTable<KDuzMarker_internal, eSlotCount>(&MakeSlot);
        return table;
    }
};

namespace {

// The const_cast lets const getters read slots; the result is null when no internal object is set.
KDuzMarker_internal* Twin(const KDuzMarker* marker) {
    return static_cast<KDuzMarker_internal*>(const_cast<KDuzMarker*>(marker)->GetInternalObject());
}

}  // namespace

// A new marker holds what a reset leaves: its slots' defaults.
KDuzMarker::KDuzMarker(KDuzSdkManager* manager, const char* name) : KDuzNodeAttribute(manager, name) {
    // The twin is set before the properties are wrapped, so the wrapping sees its slots.
    SetInternalObject(new KDuzMarker_internal(this));
    WrapInternalProperties();
}

KDuzMarker::~KDuzMarker() = default;

KDuzMarker* KDuzMarker::Create(KDuzSdkManager* manager, const char* name) {
    // A null manager gives null, and the dynamic_cast also gives null for an object of another
    // class.
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzMarker*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzMarker::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzMarker(manager, name); });
}

KClassId KDuzMarker::ClassId() { return KDuzClassIdOf(eDuzClassMarker); }

KClassId KDuzMarker::GetClassId() const { return ClassId(); }

KString KDuzMarker::GetTypeName() const {
    // The standard type and any value not listed give "Marker".
    switch (mType) {
        case eOptical: return KString("OpticalMarker");
        case eIKEffector: return KString("IKEffector");
        case eFKEffector: return KString("FKEffector");
        default: return KString("Marker");
    }
}

KStringList KDuzMarker::GetTypeFlags() const {
    KStringList list;
    list.Append("Marker");
    return list;
}

void KDuzMarker::Reset() {
    // The type is assigned directly, so unlike SetType this does not detach and reattach the node.
    mType = eStandard;
    SetLook(eCube);
    SetSize(100.0);
    SetColor(KDuzRGBAColor(1.0, 0.0, 0.0, 1.0));
    SetShowLabel(false);
    SetIKPivot(KgeTVector(0.0, 0.0, 0.0, 1.0));
}

void KDuzMarker::SetType(EType type) {
    // The same type is a no-op, so the node is not detached for nothing.
    if (type == mType) return;
    KDuzNode* node = GetNode();
    // The channels of the old type leave the node's takes before the type
    // changes, so that the removal finds them.
    if (node != nullptr) ClearNode();
    mType = type;
    // The marker is attached again to the same node it had before the change.
    if (node != nullptr) SetNode(node);
}

void KDuzMarker::SetLook(ELook look) {
    if (KDuzMarker_internal* twin = Twin(this)) twin->StoreSlotValue(KDuzMarker_internal::eLookSlot, look);
}

KDuzMarker::ELook KDuzMarker::GetLook() const {
    KDuzMarker_internal* twin = Twin(this);
    // The look is stored as a double and truncated back to the enum; without a twin it reads as
    // eCube.
    return twin != nullptr ? static_cast<ELook>(static_cast<int>(twin->SlotValue(KDuzMarker_internal::eLookSlot)))
                           : eCube;
}

void KDuzMarker::SetSize(double size) {
    if (KDuzMarker_internal* twin = Twin(this)) twin->StoreSlotValue(KDuzMarker_internal::eSizeSlot, size);
}

double KDuzMarker::GetSize() const {
    KDuzMarker_internal* twin = Twin(this);
    // Without a twin this gives 0, not the slot default of 100.
    return twin != nullptr ? twin->SlotValue(KDuzMarker_internal::eSizeSlot) : 0.0;
}

void KDuzMarker::SetShowLabel(bool show) {
    // Stored as 1 or 0, and read back as any non-zero value meaning shown.
    if (KDuzMarker_internal* twin = Twin(this)) twin->StoreSlotValue(KDuzMarker_internal::eShowLabelSlot, show ? 1.0 : 0.0);
}

bool KDuzMarker::GetShowLabel() const {
    KDuzMarker_internal* twin = Twin(this);
    return twin != nullptr && twin->SlotValue(KDuzMarker_internal::eShowLabelSlot) != 0.0;
}

void KDuzMarker::SetIKPivot(const KgeTVector& pivot) {
    if (KDuzMarker_internal* twin = Twin(this)) {
        // The fourth component is always stored as 1, whatever the input holds there.
        const double stored[4] = {pivot[0], pivot[1], pivot[2], 1.0};
        twin->StoreSlotVector(KDuzMarker_internal::eIKPivotSlot, stored);
    }
}

KgeTVector KDuzMarker::GetIKPivot() const {
    KDuzMarker_internal* twin = Twin(this);
    if (twin == nullptr) return KgeTVector(0.0, 0.0, 0.0, 1.0);
    // Only the first three stored values are used; the result gets w 1.
    const double* stored = twin->SlotValues(KDuzMarker_internal::eIKPivotSlot);
    return KgeTVector(stored[0], stored[1], stored[2], 1.0);
}

void KDuzMarker::SetColor(const KDuzRGBAColor& color) {
    // The input alpha is dropped and 1 is stored; GetColor also returns alpha 1.
    if (KDuzMarker_internal* twin = Twin(this))
        twin->SetColor(KgeRGBVector(color.mRed, color.mGreen, color.mBlue, 1.0));
}

KDuzRGBAColor KDuzMarker::GetColor() const {
    KDuzMarker_internal* twin = Twin(this);
    if (twin == nullptr) return KDuzRGBAColor();
    const KgeRGBVector stored = twin->GetColor();
    return KDuzRGBAColor(stored[0], stored[1], stored[2], 1.0);
}

// ---- IK reach ---------------------------------------------------------------------

void KDuzMarker::SetDefaultIKReachTranslation(double value) {
    // Ignored unless the marker is an IK effector, since only that type has the reach channels.
    if (mType == eIKEffector) SetDefaultChannel(kIKReachTranslation, nullptr, value);
}

double KDuzMarker::GetDefaultIKReachTranslation() const {
    double value = 0.0;
    // Gives 0 for any other type, or when the channel default cannot be read.
    if (mType != eIKEffector || !GetDefaultChannel(kIKReachTranslation, nullptr, value)) return 0.0;
    return value;
}

void KDuzMarker::SetDefaultIKReachRotation(double value) {
    if (mType == eIKEffector) SetDefaultChannel(kIKReachRotation, nullptr, value);
}

double KDuzMarker::GetDefaultIKReachRotation() const {
    double value = 0.0;
    if (mType != eIKEffector || !GetDefaultChannel(kIKReachRotation, nullptr, value)) return 0.0;
    return value;
}

// ---- take channels -------------------------------------------------------------------

void KDuzMarker::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    KDuzNodeAttribute::AddPropertiesToTakeNode(takeNode);
    // Standard and FK effector markers add no channels beyond those of the base.
    KFCurveNode* root = RootOf(takeNode);
    if (mType == eOptical) {
        AddChannel(root, kOcclusion, kOcclusion, 0.0, 0.75f, 0.0f, 0.0f);
    } else if (mType == eIKEffector) {
        AddChannel(root, kIKReachTranslation, kIKReachTranslation, 0.0, 0.75f, 0.0f, 0.0f);
        AddChannel(root, kIKReachRotation, kIKReachRotation, 0.0, 0.75f, 0.0f, 0.0f);
    }
}

void KDuzMarker::RemovePropertiesFromTakeNode(KDuzTakeNode* takeNode) {
    // Removal follows the current type, which is why SetType detaches the node before changing it.
    if (mType == eOptical) {
        RemoveChannel(takeNode, kOcclusion);
    } else if (mType == eIKEffector) {
        RemoveChannel(takeNode, kIKReachTranslation);
        RemoveChannel(takeNode, kIKReachRotation);
    }
    KDuzNodeAttribute::RemovePropertiesFromTakeNode(takeNode);
}

// ---- copies ------------------------------------------------------------------------------

void KDuzMarker::Copy(const KDuzMarker& other) {
    if (&other == this) return;
    // The type is set first so the node's channels match it before the other values are copied;
    // the IK pivot and reach defaults are not copied.
    SetType(other.GetType());
    SetLook(other.GetLook());
    SetSize(other.GetSize());
    SetColor(other.GetColor());
    SetShowLabel(other.GetShowLabel());
}

KDuzObject* KDuzMarker::Clone(int mode) {
    // Only mode 2 is handled; the clone is made with an empty name through the same manager, and
    // any other mode gives null.
    if (mode != 2) return nullptr;
    KDuzMarker* clone = Create(GetSdkManager(), "");
    if (clone != nullptr) clone->Copy(*this);
    return clone;
}

}  // namespace duzsdk
