/*
 * Shared base code of the constraints: type names from a fixed table, helpers that bind a named
 * property on the object and give it a value, direction bits or animatable flags, and a copy path.
 * CloneByCopy creates a new object of the same class through the manager, then copies properties
 * with KDuzCopyObjectProperties and take nodes with CopyTakeNodes, in that order. KDuzEnumText
 * reads an entry of a null-terminated text list by its index.
 */
#include "sdk/character/KDuzConstraint.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <new>

namespace duzsdk {

namespace {

// The single error text; its count of 1 is passed to mError.
constexpr const char* kConstraintErrors[] = {"Error"};

// Indexed by EConstraintType: eight texts, from eNone (0) to eCharacter (7).
constexpr const char* kTypeNames[] = {
    "Constraint", "Position From Positions", "Rotation From Rotations", "Scale From Scales",
    "Parent-Child", "Single Chain IK", "Aim", "Character",
};

}  // namespace

// Stops at the null terminator: for {"A", "B", null}, value 1 gives "B" while value 2 or -1 gives
// null.
const char* KDuzEnumText(const char* const* texts, int value) {
    if (texts == nullptr || value < 0) return nullptr;
    for (int i = 0; texts[i] != nullptr; ++i) {
        if (i == value) return texts[i];
    }
    return nullptr;
}

// ---- internal twin ----------------------------------------------------------------

KDuzConstraint_internal::KDuzConstraint_internal(KDuzObject* owner, int typeNumber)
    : KDuzTakeNodeContainer_internal(owner), mTypeNumber(typeNumber) {}

// The type number comes from the constructor, so one internal class serves every concrete
// constraint type.
KPlugTypeInfo* KDuzConstraint_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(mTypeNumber); }

// ---- life ------------------------------------------------------------------------

KDuzConstraint::KDuzConstraint(KDuzSdkManager* manager, const char* name)
    : KDuzTakeNodeContainer(manager, name, &mError), mError(kConstraintErrors, 1) {}

KDuzConstraint::~KDuzConstraint() = default;

KDuzConstraint* KDuzConstraint::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzConstraint*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzConstraint::ClassCreator(KDuzSdkManager* manager, const char* name) {
    // A plain constraint gets the take-node container's internal object.
    return KDuzConstraintCreateAndPost<KDuzConstraint>(manager, name);
}

KClassId KDuzConstraint::ClassId() { return KDuzClassIdOf(eDuzClassConstraint); }
KClassId KDuzConstraint::GetClassId() const { return ClassId(); }

const char* KDuzConstraint::TypeNameOf(int type) {
    // Codes outside 0..7 fall back to the first text: TypeNameOf(9) gives "Constraint",
    // TypeNameOf(4) gives "Parent-Child".
    if (type < 0 || type > eCharacter) return kTypeNames[0];
    return kTypeNames[type];
}

// The base copies nothing for any mode; concrete constraints use CloneByCopy.
KDuzObject* KDuzConstraint::Clone(int /*mode*/) { return nullptr; }

KStringList* KDuzConstraint::GetTypeNames() const {
    auto* names = new KStringList();
    names->Append("");
    return names;
}

void KDuzConstraint::CreateTakeNodeChannels(KDuzTakeNode* /*takeNode*/) {}

// ---- properties ----------------------------------------------------------------------

KDuzProperty KDuzConstraint::BindProperty(const char* name, const char* dataType, bool animated) {
    KDuzProperty property;
    KDuzPropertyInitOnOwner(property, this, name, PropertyDataTypeFromName(dataType), "");
    if (animated) {
        // Animated properties get both the animatable bit and kDuzPropertyFlag8.
        property.ModifyFlag(kDuzPropertyAnimatable | kDuzPropertyFlag8, true);
        // Marked after the default take exists: its channels come now.
        AddPropertyToTakeNodes(property, nullptr);
    }
    return property;
}

KDuzProperty KDuzConstraint::BindBool(const char* name, bool value) {
    KDuzProperty property = BindProperty(name, "Bool", false);
    // The value goes by address, with a kind that tells the property how to read it.
    property.SetValue(&value, eValueKindBool);
    return property;
}

KDuzProperty KDuzConstraint::BindDouble(const char* name, const char* dataType, double value, bool animated) {
    KDuzProperty property = BindProperty(name, dataType, animated);
    property.SetValue(&value, eValueKindDouble);
    return property;
}

KDuzProperty KDuzConstraint::BindVector(const char* name, double x, double y, double z) {
    // Vector properties are always bound as animated.
    KDuzProperty property = BindProperty(name, "Vector", true);
    const duzVectorTemplate3<double> value(x, y, z);
    property.SetValue(&value, eValueKindDouble3);
    return property;
}

KDuzProperty KDuzConstraint::BindObjectList(const char* name, int direction) {
    KDuzProperty property = BindProperty(name, "object", false);
    if (KProperty* bound = property.GetBoundProperty()) {
        // Clears both direction bits and bit 4, then sets only the given ones: direction 1 leaves
        // the list marked as source alone.
        bound->SetFlags(kConstraintListSource | kConstraintListConstrained | 4, false);
        bound->SetFlags(direction, true);
    }
    return property;
}

KDuzProperty KDuzConstraint::BindEnum(const char* name, const char* const* texts, int value) {
    KDuzProperty property = BindProperty(name, "Enum", false);
    // Texts are added only to an enum with no entries yet, so binding an existing property again
    // does not duplicate them.
    if (property.GetEnumCount() == 0) {
        for (int i = 0; texts != nullptr && texts[i] != nullptr; ++i) property.AddEnumValue(texts[i]);
    }
    property.SetValue(&value, eValueKindInt);
    return property;
}

void KDuzConstraint::CreateChannelsOfAnimatable(KDuzTakeNode* takeNode) {
    KDuzObject_internal* internal = GetInternalObject();
    if (internal == nullptr || takeNode == nullptr) return;
    for (int i = 0; i < internal->GetPropertyCount(); ++i) {
        KProperty* property = internal->GetProperty(i);
        // Only properties passing TestInfoFlag2 get curve nodes, in the order of the internal
        // property list.
        if (property != nullptr && property->TestInfoFlag2()) AddPropertyCurveNodes(property, takeNode);
    }
}

void KDuzCopyObjectProperties(KDuzObject& target, const KDuzObject& other) {
    KDuzObject* self = &target;
    for (int i = 0; i < other.GetPropertyCount(); ++i) {
        const KDuzProperty source = other.GetPropertyAt(i);
        // Matched by name; a property the target lacks is created with the source's data type.
        KDuzProperty copy = self->FindProperty(source.GetName());
        if (!copy.IsValid()) {
            // Properties made after construction (the parent-child offsets).
            copy = KDuzProperty::Create(self, source.GetName(), source.GetDataType(), "");
            // Of the source flags, only the two animatable bits are carried over.
            copy.ModifyFlag(source.GetFlags() & (kDuzPropertyAnimatable | kDuzPropertyFlag8), true);
            copy.SetUserTag(source.GetUserTag());
        }
        if (!copy.IsValid()) continue;
        // Reference properties get their connections replaced by the same source objects in the
        // same order; all others copy the value.
        if (source.GetValueKind() == eValueKindReference) {
            copy.DisconnectAllSrcObjects();
            for (int j = 0; j < source.GetSrcObjectCount(); ++j) copy.ConnectSrcObject(source.GetSrcObject(KClassId(), j));
        } else {
            copy.CopyValue(source);
        }
    }
}

KDuzObject* KDuzConstraint::CloneByCopy(int mode) {
    // Copies only in mode 2 and only when a manager exists to create the new object.
    if (mode != 2 || GetSdkManager() == nullptr) return nullptr;
    auto* copy = dynamic_cast<KDuzConstraint*>(GetSdkManager()->CreateObject(GetClassId(), GetName()));
    if (copy == nullptr) return nullptr;
    KDuzCopyObjectProperties(*copy, *this);
    copy->CopyTakeNodes(*this);
    return copy;
}

}  // namespace duzsdk
