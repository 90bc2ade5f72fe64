// The node's property block and the operations that move values between the
// properties and the pivot sets and limits.
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeInternal.h"
#include "sdk/scene/KDuzNodeLimits.h"

#include "platform/ObjectPool.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KgeMath.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/KPropertySlotTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace duzsdk {

namespace {

using K = EDuzNodePropertyKind;

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzNode_internal");

}  // namespace

const KDuzNodePropertyRow kDuzNodeProperties[eNodePropertyCount] = {
    {eNodeQuaternionInterpolate, "QuaternionInterpolate", K::Bool, {0, 0, 0}},
    {eNodeVisibility, "Visibility", K::Channel, {1, 0, 0}},
    {eNodeLclTranslation, "Lcl Translation", K::Channel, {0, 0, 0}},
    {eNodeLclRotation, "Lcl Rotation", K::Channel, {0, 0, 0}},
    {eNodeLclScaling, "Lcl Scaling", K::Channel, {1, 1, 1}},
    {eNodeRotationOffset, "RotationOffset", K::Vector, {0, 0, 0}},
    {eNodeRotationPivot, "RotationPivot", K::Vector, {0, 0, 0}},
    {eNodeScalingOffset, "ScalingOffset", K::Vector, {0, 0, 0}},
    {eNodeScalingPivot, "ScalingPivot", K::Vector, {0, 0, 0}},
    {eNodeTranslationActive, "TranslationActive", K::Bool, {0, 0, 0}},
    {eNodeTranslationMin, "TranslationMin", K::Vector, {0, 0, 0}},
    {eNodeTranslationMax, "TranslationMax", K::Vector, {0, 0, 0}},
    {eNodeTranslationMinX, "TranslationMinX", K::Bool, {0, 0, 0}},
    {eNodeTranslationMinY, "TranslationMinY", K::Bool, {0, 0, 0}},
    {eNodeTranslationMinZ, "TranslationMinZ", K::Bool, {0, 0, 0}},
    {eNodeTranslationMaxX, "TranslationMaxX", K::Bool, {0, 0, 0}},
    {eNodeTranslationMaxY, "TranslationMaxY", K::Bool, {0, 0, 0}},
    {eNodeTranslationMaxZ, "TranslationMaxZ", K::Bool, {0, 0, 0}},
    {eNodeRotationOrder, "RotationOrder", K::Enum, {0, 0, 0}},
    {eNodeRotationSpaceForLimitOnly, "RotationSpaceForLimitOnly", K::Bool, {0, 0, 0}},
    {eNodeAxisLen, "AxisLen", K::Double, {10, 0, 0}},
    {eNodePreRotation, "PreRotation", K::Vector, {0, 0, 0}},
    {eNodePostRotation, "PostRotation", K::Vector, {0, 0, 0}},
    {eNodeRotationActive, "RotationActive", K::Bool, {0, 0, 0}},
    {eNodeRotationMin, "RotationMin", K::Vector, {0, 0, 0}},
    {eNodeRotationMax, "RotationMax", K::Vector, {0, 0, 0}},
    {eNodeRotationMinX, "RotationMinX", K::Bool, {0, 0, 0}},
    {eNodeRotationMinY, "RotationMinY", K::Bool, {0, 0, 0}},
    {eNodeRotationMinZ, "RotationMinZ", K::Bool, {0, 0, 0}},
    {eNodeRotationMaxX, "RotationMaxX", K::Bool, {0, 0, 0}},
    {eNodeRotationMaxY, "RotationMaxY", K::Bool, {0, 0, 0}},
    {eNodeRotationMaxZ, "RotationMaxZ", K::Bool, {0, 0, 0}},
    {eNodeRotationStiffnessX, "RotationStiffnessX", K::Double, {0, 0, 0}},
    {eNodeRotationStiffnessY, "RotationStiffnessY", K::Double, {0, 0, 0}},
    {eNodeRotationStiffnessZ, "RotationStiffnessZ", K::Double, {0, 0, 0}},
    {eNodeMinDampRangeX, "MinDampRangeX", K::Double, {0, 0, 0}},
    {eNodeMinDampRangeY, "MinDampRangeY", K::Double, {0, 0, 0}},
    {eNodeMinDampRangeZ, "MinDampRangeZ", K::Double, {0, 0, 0}},
    {eNodeMaxDampRangeX, "MaxDampRangeX", K::Double, {0, 0, 0}},
    {eNodeMaxDampRangeY, "MaxDampRangeY", K::Double, {0, 0, 0}},
    {eNodeMaxDampRangeZ, "MaxDampRangeZ", K::Double, {0, 0, 0}},
    {eNodeMinDampStrengthX, "MinDampStrengthX", K::Double, {0, 0, 0}},
    {eNodeMinDampStrengthY, "MinDampStrengthY", K::Double, {0, 0, 0}},
    {eNodeMinDampStrengthZ, "MinDampStrengthZ", K::Double, {0, 0, 0}},
    {eNodeMaxDampStrengthX, "MaxDampStrengthX", K::Double, {0, 0, 0}},
    {eNodeMaxDampStrengthY, "MaxDampStrengthY", K::Double, {0, 0, 0}},
    {eNodeMaxDampStrengthZ, "MaxDampStrengthZ", K::Double, {0, 0, 0}},
    {eNodePreferedAngleX, "PreferedAngleX", K::Double, {0, 0, 0}},
    {eNodePreferedAngleY, "PreferedAngleY", K::Double, {0, 0, 0}},
    {eNodePreferedAngleZ, "PreferedAngleZ", K::Double, {0, 0, 0}},
    {eNodeInheritType, "InheritType", K::Enum, {0, 0, 0}},
    {eNodeScalingActive, "ScalingActive", K::Bool, {0, 0, 0}},
    {eNodeScalingMin, "ScalingMin", K::Vector, {0, 0, 0}},
    {eNodeScalingMax, "ScalingMax", K::Vector, {0, 0, 0}},
    {eNodeScalingMinX, "ScalingMinX", K::Bool, {0, 0, 0}},
    {eNodeScalingMinY, "ScalingMinY", K::Bool, {0, 0, 0}},
    {eNodeScalingMinZ, "ScalingMinZ", K::Bool, {0, 0, 0}},
    {eNodeScalingMaxX, "ScalingMaxX", K::Bool, {0, 0, 0}},
    {eNodeScalingMaxY, "ScalingMaxY", K::Bool, {0, 0, 0}},
    {eNodeScalingMaxZ, "ScalingMaxZ", K::Bool, {0, 0, 0}},
    {eNodeGeometricTranslation, "GeometricTranslation", K::Vector, {0, 0, 0}},
    {eNodeGeometricRotation, "GeometricRotation", K::Vector, {0, 0, 0}},
    {eNodeGeometricScaling, "GeometricScaling", K::Vector, {1, 1, 1}},
    {eNodeLookAtProperty, "LookAtProperty", K::ObjectList, {0, 0, 0}},
    {eNodeUpVectorProperty, "UpVectorProperty", K::ObjectList, {0, 0, 0}},
    {eNodeShow, "Show", K::Bool, {1, 0, 0}},
    {eNodeNegativePercentShapeSupport, "NegativePercentShapeSupport", K::Bool, {1, 0, 0}},
    {eNodeDefaultAttributeIndex, "DefaultAttributeIndex", K::Int, {-1, 0, 0}},
};

namespace {

// Getter and setter of template property Id: they read and write the
// value the internal object keeps for it, so the node can also store a
// value without events.
template <int Id>
void NodeGetter(KPlug* owner, void* out) {
    auto* internal = static_cast<KDuzNode_internal*>(owner);
    if (internal == nullptr || out == nullptr) return;
    const KgeTVector& v = static_cast<const KDuzNode_internal*>(internal)->Value(Id);
    switch (kDuzNodeProperties[Id].kind) {
        case K::Bool:
            *static_cast<bool*>(out) = v[0] != 0.0;
            break;
        case K::Double:
            *static_cast<double*>(out) = v[0];
            break;
        case K::Int:
        case K::Enum:
            *static_cast<int*>(out) = static_cast<int>(v[0]);
            break;
        case K::Vector:
            *static_cast<KgeTVector*>(out) = v;
            break;
        default:
            break;
    }
}

bool SameVector(const KgeTVector& a, const KgeTVector& b);

template <int Id>
void NodeSetter(KPlug* owner, const void* in) {
    auto* internal = static_cast<KDuzNode_internal*>(owner);
    if (internal == nullptr || in == nullptr) return;
    // Built aside: a value set to what it holds leaves the defaults shared.
    KgeTVector v = static_cast<const KDuzNode_internal*>(internal)->Value(Id);
    switch (kDuzNodeProperties[Id].kind) {
        case K::Bool:
            v[0] = *static_cast<const bool*>(in) ? 1.0 : 0.0;
            break;
        case K::Double:
            v[0] = *static_cast<const double*>(in);
            break;
        case K::Int:
        case K::Enum:
            v[0] = *static_cast<const int*>(in);
            break;
        case K::Vector: {
            // x, y, z; a stored vector always carries w = 1.
            const auto* value = static_cast<const KgeTVector*>(in);
            v.SetXYZW((*value)[0], (*value)[1], (*value)[2], 1.0);
            break;
        }
        default:
            break;
    }
    if (!SameVector(static_cast<const KDuzNode_internal*>(internal)->Value(Id), v)) internal->StoreValue(Id, v);
}

struct Accessors {
    KPropertyGetter getter;
    KPropertySetter setter;
};

template <std::size_t... I>
constexpr std::array<Accessors, sizeof...(I)> MakeAccessors(std::index_sequence<I...>) {
    return {{Accessors{&NodeGetter<static_cast<int>(I)>, &NodeSetter<static_cast<int>(I)>}...}};
}

const std::array<Accessors, eNodePropertyCount> kAccessors =
    MakeAccessors(std::make_index_sequence<eNodePropertyCount>());

const char* RotationOrderItem(KPlug*, int index) { return ERotationOrderName(index); }
const char* InheritTypeItem(KPlug*, int index) { return ETransformInheritTypeName(index); }

bool DiffersFromXYZ(const KgeTVector& v, double x, double y, double z) {
    const double reference[3] = {x, y, z};
    return KgeVector3Compare(v.Data(), reference, 1e-6) != 0;
}

void SetFlagBit(int& flags, int bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

bool DiffersVector(const KgeTVector& a, const KgeTVector& b) {
    return KgeVector3Compare(a.Data(), b.Data(), 1e-6) != 0;
}

// The limit-related properties of one kind, in the order active, min x/y/z
// flags, max x/y/z flags, minimum, maximum.
struct LimitProperties {
    int kind;
    EDuzNodeProperty active;
    EDuzNodeProperty axis[6];
    EDuzNodeProperty min;
    EDuzNodeProperty max;
};

constexpr LimitProperties kLimitProperties[3] = {
    {eDuzLimitTranslation,
     eNodeTranslationActive,
     {eNodeTranslationMinX, eNodeTranslationMinY, eNodeTranslationMinZ, eNodeTranslationMaxX,
      eNodeTranslationMaxY, eNodeTranslationMaxZ},
     eNodeTranslationMin,
     eNodeTranslationMax},
    {eDuzLimitRotation,
     eNodeRotationActive,
     {eNodeRotationMinX, eNodeRotationMinY, eNodeRotationMinZ, eNodeRotationMaxX, eNodeRotationMaxY,
      eNodeRotationMaxZ},
     eNodeRotationMin,
     eNodeRotationMax},
    {eDuzLimitScaling,
     eNodeScalingActive,
     {eNodeScalingMinX, eNodeScalingMinY, eNodeScalingMinZ, eNodeScalingMaxX, eNodeScalingMaxY,
      eNodeScalingMaxZ},
     eNodeScalingMin,
     eNodeScalingMax},
};

constexpr int kAxisBits[6] = {kDuzLimitMinX, kDuzLimitMinY, kDuzLimitMinZ,
                              kDuzLimitMaxX, kDuzLimitMaxY, kDuzLimitMaxZ};

}  // namespace

// ---- internal object ----------------------------------------------------------------

namespace {

int InfoFlagsOfKind(K kind) {
    const int base = KPropertyInfo::kOwned | KPropertyInfo::kOwnedName;
    switch (kind) {
        case K::Enum: return base | KPropertyInfo::kEnumCallback;
        case K::Channel: return base | KPropertyInfo::kAnimatable;
        case K::ObjectList: return base | KPropertyInfo::kIsList | KPropertyInfo::kIsObjectList;
        default: return base;
    }
}

void MakeNodeSlot(KObject* owner, int id) { static_cast<KDuzNode_internal*>(owner)->MakeSlotProperty(id); }

// What a handle of the made property shows as its data type: the channels
// carry their own, the others the one of their value type.
const char* DataTypeOfRow(const KDuzNodePropertyRow& row) {
    switch (row.kind) {
        case K::Bool: return "Bool";
        case K::Double: return "Number";
        case K::Int: return "Integer";
        case K::Vector: return "Vector";
        case K::Enum: return "Enum";
        case K::Channel: return row.name;
        case K::ObjectList: return "object";
    }
    return nullptr;
}

// Visibility keeps its value in its property, which starts as
// MakeSlotProperty makes it: this reads that first value.
void VisibilityStartGetter(KPlug*, void* out) {
    *static_cast<double*>(out) = kDuzNodeProperties[eNodeVisibility].defaultValue[0];
}

// A local transform channel not made yet holds the value the node stored
// for it (its default until one is set).
template <int Id>
void ChannelValueGetter(KPlug* owner, void* out) {
    const auto* internal = static_cast<const KDuzNode_internal*>(owner);
    if (internal == nullptr || out == nullptr) return;
    *static_cast<KgeTVector*>(out) = internal->Value(Id);
}

// A value stored into such a channel while nothing can hear it is kept by
// the node, as SetLclTranslation keeps one, until the property is made.
template <int Id>
void ChannelValueSetter(KPlug* owner, const void* in) {
    auto* internal = static_cast<KDuzNode_internal*>(owner);
    if (internal == nullptr || in == nullptr) return;
    const double* v = static_cast<const double*>(in);
    internal->StoreVector(static_cast<EDuzNodeProperty>(Id), KgeTVector(v[0], v[1], v[2], 1.0));
}

KPropertySlotTable::Row SlotRowOf(const KDuzNodePropertyRow& row) {
    KPropertySlotTable::Row slot{row.name, InfoFlagsOfKind(row.kind)};
    slot.dataType = DataTypeOfRow(row);
    switch (row.kind) {
        case K::Channel:
            slot.propertyFlags = 8;
            switch (row.id) {
                case eNodeVisibility: slot.read = &VisibilityStartGetter; break;
                case eNodeLclTranslation:
                    slot.read = &ChannelValueGetter<eNodeLclTranslation>;
                    slot.store = &ChannelValueSetter<eNodeLclTranslation>;
                    break;
                case eNodeLclRotation:
                    slot.read = &ChannelValueGetter<eNodeLclRotation>;
                    slot.store = &ChannelValueSetter<eNodeLclRotation>;
                    break;
                case eNodeLclScaling:
                    slot.read = &ChannelValueGetter<eNodeLclScaling>;
                    slot.store = &ChannelValueSetter<eNodeLclScaling>;
                    break;
                default: break;
            }
            break;
        case K::ObjectList:
            slot.propertyFlags = 1;
            break;
        default:
            slot.read = kAccessors[row.id].getter;
            slot.store = kAccessors[row.id].setter;
            break;
    }
    return slot;
}

const KPropertySlotTable& NodeSlotTable() {
    static const KPropertySlotTable table = [] {
        std::vector<KPropertySlotTable::Row> rows;
        for (const KDuzNodePropertyRow& row : kDuzNodeProperties) rows.push_back(SlotRowOf(row));
        return KPropertySlotTable(std::move(rows), &MakeNodeSlot);
    }();
    return table;
}

}  // namespace

namespace {

const KgeTVector* DefaultValues() {
    static const std::array<KgeTVector, eNodePropertyCount> values = [] {
        std::array<KgeTVector, eNodePropertyCount> out;
        for (const KDuzNodePropertyRow& row : kDuzNodeProperties)
            out[row.id].SetXYZW(row.defaultValue[0], row.defaultValue[1], row.defaultValue[2], 1.0);
        return out;
    }();
    return values.data();
}

// Bit for bit: a stored -0 or NaN is a change.
bool SameVector(const KgeTVector& a, const KgeTVector& b) {
    return std::memcmp(a.Data(), b.Data(), 4 * sizeof(double)) == 0;
}

// A second shared value of a few properties, the one most nodes come to
// hold: the scaling limits a write copies from the limit record (1, 1, 1)
// and the index of a node's only attribute. A node holding it keeps a bit,
// not a stored value. Bit i of the node's mask is the i-th id here.
constexpr EDuzNodeProperty kAlternateIds[] = {eNodeScalingMin, eNodeScalingMax, eNodeDefaultAttributeIndex};
static_assert(std::size(kAlternateIds) <= 8);

int AlternateBit(int id) {
    for (int i = 0; i < static_cast<int>(std::size(kAlternateIds)); ++i) {
        if (kAlternateIds[i] == id) return i;
    }
    return -1;
}

const KgeTVector& AlternateValue(int bit) {
    static const KgeTVector values[] = {KgeTVector(1.0, 1.0, 1.0, 1.0), KgeTVector(1.0, 1.0, 1.0, 1.0),
                                        KgeTVector(0.0, 0.0, 0.0, 1.0)};
    static_assert(std::size(values) == std::size(kAlternateIds));
    return values[bit];
}

}  // namespace

int KDuzNode_internal::StoredIndex(int id) const {
    const std::uint64_t below = (std::uint64_t{1} << (id % 64)) - 1;
    if (id < 64) return std::popcount(mStoredIds[0] & below);
    return std::popcount(mStoredIds[0]) + std::popcount(mStoredIds[1] & below);
}

const KgeTVector& KDuzNode_internal::Value(int id) const {
    if (mStoredIds[id / 64] & (std::uint64_t{1} << (id % 64))) return mStored[StoredIndex(id)];
    if (mAlternates != 0) {
        if (const int alternate = AlternateBit(id); alternate >= 0 && (mAlternates & (1u << alternate)))
            return AlternateValue(alternate);
    }
    return DefaultValues()[id];
}

bool KDuzNode_internal::HoldsSharedDefault(int id) const {
    if (!HoldsSharedValue(id)) return false;
    const int alternate = mAlternates != 0 ? AlternateBit(id) : -1;
    return alternate < 0 || !(mAlternates & (1u << alternate));
}

bool KDuzNode::HoldsSharedDefaultOf(int slot) const {
    return GetNodeInternal() != nullptr && GetNodeInternal()->HoldsSharedDefault(slot);
}

void KDuzNode_internal::StoreValue(int id, KgeTVector value) {
    const std::uint64_t bit = std::uint64_t{1} << (id % 64);
    const int index = StoredIndex(id);
    if (mStoredIds[id / 64] & bit) {
        mStored[index] = value;
        return;
    }
    // Either shared value of the property is held without storing it.
    if (const int alternate = AlternateBit(id); alternate >= 0) {
        const auto mask = static_cast<std::uint8_t>(1u << alternate);
        if (SameVector(value, AlternateValue(alternate))) {
            mAlternates |= mask;
            return;
        }
        mAlternates &= static_cast<std::uint8_t>(~mask);
    }
    if (SameVector(value, DefaultValues()[id])) return;
    const int count = std::popcount(mStoredIds[0]) + std::popcount(mStoredIds[1]);
    if (count == mStoredCapacity) {
        // Three first, then doubling: a node that changes many values
        // still grows in a few steps. A node whose first value is a local
        // transform channel is usually placed by that alone (a reference
        // of a drawing): one first.
        const bool channel = id == eNodeLclTranslation || id == eNodeLclRotation || id == eNodeLclScaling;
        const int first = mStoredCapacity == 0 && channel ? 1 : 3;
        const int capacity = std::min(std::max(first, 2 * mStoredCapacity), static_cast<int>(eNodePropertyCount));
        auto* grown = static_cast<KgeTVector*>(duzplatform::ObjectPoolAllocate(StoredBytes(capacity)));
        for (int i = 0; i < count; ++i) new (grown + i) KgeTVector(mStored[i]);
        for (int i = count; i < capacity; ++i) new (grown + i) KgeTVector();
        FreeStored();
        mStored = grown;
        mStoredCapacity = capacity;
    }
    for (int i = count; i > index; --i) mStored[i] = mStored[i - 1];
    mStored[index] = value;
    mStoredIds[id / 64] |= bit;
}

void KDuzNode_internal::ForgetValue(int id) {
    const std::uint64_t bit = std::uint64_t{1} << (id % 64);
    if (!(mStoredIds[id / 64] & bit)) return;
    const int count = std::popcount(mStoredIds[0]) + std::popcount(mStoredIds[1]);
    for (int i = StoredIndex(id); i + 1 < count; ++i) mStored[i] = mStored[i + 1];
    mStoredIds[id / 64] &= ~bit;
}

KDuzNode_internal::KDuzNode_internal(KDuzNode* node) : KDuzTakeNodeContainer_internal(node), mNode(node) {
    ListSlots(&NodeSlotTable());
}

void KDuzNode_internal::MakeSlotProperty(int id) {
    if (id < 0 || id >= eNodePropertyCount) return;
    // The table of made properties before the property: once it is made,
    // noting it (SlotMaterialized) must not run out of memory, or the node
    // would hold a property its public side never heard of.
    if (mMade == nullptr) mMade = std::make_unique<KProperty*[]>(eNodePropertyCount);
    const KDuzNodePropertyRow& row = kDuzNodeProperties[id];
    KProperty* property = nullptr;
    switch (row.kind) {
        case K::Bool:
            property = new KPropertyTemplate<bool>(this, row.name);
            break;
        case K::Double:
            property = new KPropertyTemplate<double>(this, row.name);
            break;
        case K::Int:
            property = new KPropertyTemplate<int>(this, row.name);
            break;
        case K::Vector:
            property = new KPropertyTemplate<KgeTVector>(this, row.name);
            break;
        case K::Enum: {
            property = new KPropertyTemplate<int>(this, row.name, nullptr, false, nullptr, 0, eKPropEnum);
            property->GetInfo().SetEnumList(row.id == eNodeRotationOrder ? &RotationOrderItem
                                                                         : &InheritTypeItem);
            break;
        }
        case K::Channel: {
            const KDataType* type = KDataTypeFindByName(row.name);
            property = AddNewProperty(row.name, KDataTypeToPropertyTypeCode(type), type, true);
            if (property == nullptr) break;
            // Made when first asked for: its first value and flag come
            // without events, as nothing could watch them on a new node.
            property->InitPropertyFlags(property->GetPropertyFlags() | 8);
            if (row.id == eNodeVisibility) {
                if (auto* visibility = dynamic_cast<KPropertyTemplate<double>*>(property))
                    visibility->StoreInitialValue(1.0);
            } else if (row.id == eNodeLclScaling || (mStoredIds[0] & (std::uint64_t{1} << row.id))) {
                // Scaling starts at 1, 1, 1; a channel set while it was not
                // made takes over the value the node kept for it.
                if (auto* vector = dynamic_cast<KPropertyTemplate<KgeTVector>*>(property))
                    vector->StoreInitialValue(Value(row.id));
                ForgetValue(row.id);
            }
            break;
        }
        case K::ObjectList: {
            auto* list = new KPropertyObjectList(this, row.name);
            // A list of sources: the targets connect to it.
            list->KPlug::SetFlags((list->KPlug::GetFlags() | KPlug::kAcceptsSources) &
                                  ~(KPlug::kAcceptsDestinations | KPlug::kOneWaySink));
            list->InitPropertyFlags(list->GetPropertyFlags() | 1);   // made late: no event
            property = list;
            break;
        }
    }
    if (property != nullptr && row.kind != K::Channel && row.kind != K::ObjectList) {
        property->GetInfo().getter = kAccessors[row.id].getter;
        property->GetInfo().setter = kAccessors[row.id].setter;
        // The template keeps a copy of the value it last read.
        property->GetValue(nullptr);
    }
}

void KDuzNode_internal::SlotMaterialized(int slot, KProperty* property) {
    if (slot >= 0 && slot < eNodePropertyCount) {
        if (mMade == nullptr) mMade = std::make_unique<KProperty*[]>(eNodePropertyCount);
        mMade[slot] = property;
    }
    KDuzTakeNodeContainer_internal::SlotMaterialized(slot, property);
}

void KDuzNode_internal::SlotReleased(int slot, KProperty* property) {
    if (slot >= 0 && slot < eNodePropertyCount && MadeProperty(static_cast<EDuzNodeProperty>(slot)) == property)
        mMade[slot] = nullptr;
    if ((slot == eNodeLclTranslation || slot == eNodeLclRotation || slot == eNodeLclScaling) && property != nullptr) {
        // Unmade again: the node keeps the channel's value.
        double values[4] = {0.0, 0.0, 0.0, 1.0};
        property->GetDoubles(values);
        StoreVector(static_cast<EDuzNodeProperty>(slot), KgeTVector(values[0], values[1], values[2], 1.0));
    }
    KDuzTakeNodeContainer_internal::SlotReleased(slot, property);
}

bool KDuzNode_internal::OnPropertyListEvent(int code, KProperty* property, int infoFlags) {
    // 12: removed from the list; it is destroyed next.
    if (code == 12 && mMade != nullptr) {
        for (int id = 0; id < eNodePropertyCount; ++id)
            if (mMade[id] == property) mMade[id] = nullptr;
    }
    return KDuzTakeNodeContainer_internal::OnPropertyListEvent(code, property, infoFlags);
}

KProperty* KDuzNode_internal::Property(EDuzNodeProperty id) const {
    if (KProperty* property = MadeProperty(id)) return property;
    return const_cast<KDuzNode_internal*>(this)->MaterializeSlot(id);
}

bool KDuzNode_internal::IsUnheard(EDuzNodeProperty id) const {
    if (MadeProperty(id) != nullptr || HasListeners() || GetOwner() != nullptr) return false;
    return !KPlugSystemIsActive() || GetContainer() == nullptr;
}

bool KDuzNode_internal::StoresChannelQuietly(EDuzNodeProperty id) const {
    if (id != eNodeLclTranslation && id != eNodeLclRotation && id != eNodeLclScaling) return false;
    return GetUnmadeSlotRow(id) != nullptr && IsUnheard(id);
}

bool KDuzNode_internal::StoresQuietly(EDuzNodeProperty id) const {
    if (kAccessors[id].setter == nullptr || MadeProperty(id) != nullptr) return false;
    const K kind = kDuzNodeProperties[id].kind;
    if (kind == K::Channel || kind == K::ObjectList) return false;
    // While the node is made nothing can listen yet; later only an unmade
    // property of an object nobody listens to is stored without being made.
    return mConstructing || IsUnheard(id);
}

// The stored values are dropped as bytes.
static_assert(std::is_trivially_destructible_v<KgeTVector>);

KDuzNode_internal::~KDuzNode_internal() { FreeStored(); }

void KDuzNode_internal::RestoreNewRecords() {
    ResetPivotSet(0);
    ResetPivotSet(1);
    if (HasEvaluation()) *mRecords->evaluation = DefaultEvaluation();
    mSharedInheritType = 0;
}

void KDuzNode_internal::FreeStored() {
    if (mStored != nullptr) duzplatform::ObjectPoolFree(mStored, StoredBytes(mStoredCapacity));
    mStored = nullptr;
    mStoredCapacity = 0;
}

KDuzNodeTransformEvaluation& KDuzNode_internal::MutableEvaluation() {
    if (!HasEvaluation()) MutableRecords().evaluation = std::make_unique<KDuzNodeTransformEvaluation>(Evaluation());
    return *mRecords->evaluation;
}

void KDuzNode_internal::KeepEvaluation(const KDuzNodeTransformEvaluation& edited) {
    const int type = edited.inheritType;
    if (type >= 0 && type <= 2 && KDuzSameEvaluation(edited, SharedEvaluation(type))) {
        mSharedInheritType = static_cast<std::uint8_t>(type);
        return;
    }
    MutableRecords().evaluation = std::make_unique<KDuzNodeTransformEvaluation>(edited);
}

const KDuzNodePivotSet& KDuzNode_internal::ResetPivots() {
    static const KDuzNodePivotSet kReset;
    return kReset;
}

KPlugTypeInfo* KDuzNode_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kTypeNumber); }

int KDuzNode_internal::GetStaticTypeNumber() const { return kTypeNumber; }

void KDuzNode_internal::UnmadeSlotStored(int) { KDuzNode::TouchTransforms(); }

bool KDuzNode_internal::SendValueEvent(int a, int code, KPlug* plug, const void* newValue,
                                       const void* oldValue, int d) {
    if (code == KProperty::kValueEventChanged) KDuzNode::TouchTransforms();
    return KDuzTakeNodeContainer_internal::SendValueEvent(a, code, plug, newValue, oldValue, d);
}

namespace {

// Reads the value of a node property: through the property when it is
// made, else straight from the stored value the way its getter would.
template <typename T>
void ReadNodeValue(const KDuzNode_internal* internal, KProperty* made, EDuzNodeProperty id, T* out) {
    if (made != nullptr) {
        made->GetValue(out);
    } else if (KPropertyGetter getter = kAccessors[id].getter;
               getter != nullptr && kDuzNodeProperties[id].kind != K::Channel &&
               kDuzNodeProperties[id].kind != K::ObjectList) {
        getter(const_cast<KDuzNode_internal*>(internal), out);
    }
}

}  // namespace

bool KDuzNode_internal::GetBool(EDuzNodeProperty id) const {
    bool value = false;
    ReadNodeValue(this, MadeProperty(id), id, &value);
    return value;
}

void KDuzNode_internal::SetBool(EDuzNodeProperty id, bool value) {
    if (StoresQuietly(id)) {
        StoreBool(id, value);
        KDuzNode::TouchTransforms();   // what the value events would have done
        return;
    }
    if (KProperty* p = Property(id)) p->SetValue(&value);
}

double KDuzNode_internal::GetDoubleValue(EDuzNodeProperty id) const {
    double value = 0.0;
    ReadNodeValue(this, MadeProperty(id), id, &value);
    return value;
}

void KDuzNode_internal::SetDoubleValue(EDuzNodeProperty id, double value) {
    if (StoresQuietly(id)) {
        StoreDouble(id, value);
        KDuzNode::TouchTransforms();   // what the value events would have done
        return;
    }
    if (KProperty* p = Property(id)) p->SetValue(&value);
}

int KDuzNode_internal::GetIntValue(EDuzNodeProperty id) const {
    int value = 0;
    ReadNodeValue(this, MadeProperty(id), id, &value);
    return value;
}

void KDuzNode_internal::SetIntValue(EDuzNodeProperty id, int value) {
    if (StoresQuietly(id)) {
        StoreInt(id, value);
        KDuzNode::TouchTransforms();   // what the value events would have done
        return;
    }
    if (KProperty* p = Property(id)) p->SetValue(&value);
}

KgeTVector KDuzNode_internal::GetVector(EDuzNodeProperty id) const {
    KgeTVector value(0.0, 0.0, 0.0, 1.0);
    ReadNodeValue(this, MadeProperty(id), id, &value);
    return value;
}

void KDuzNode_internal::SetVector(EDuzNodeProperty id, const KgeTVector& value) {
    if (StoresQuietly(id)) {
        StoreVector(id, value);
        KDuzNode::TouchTransforms();   // what the value events would have done
        return;
    }
    if (KProperty* p = Property(id)) p->SetValue(&value);
}

namespace {

// Stores into the value only when it changes, so that storing defaults
// leaves them shared.
void StoreIfChanged(KDuzNode_internal& internal, int id, const KgeTVector& value) {
    if (!SameVector(internal.Value(id), value)) internal.StoreValue(id, value);
}

KgeTVector WithX(const KgeTVector& v, double x) {
    KgeTVector out(v);
    out[0] = x;
    return out;
}

}  // namespace

void KDuzNode_internal::StoreBool(EDuzNodeProperty id, bool value) {
    StoreIfChanged(*this, id, WithX(Value(id), value ? 1.0 : 0.0));
}
void KDuzNode_internal::StoreDouble(EDuzNodeProperty id, double value) {
    StoreIfChanged(*this, id, WithX(Value(id), value));
}
void KDuzNode_internal::StoreInt(EDuzNodeProperty id, int value) {
    StoreIfChanged(*this, id, WithX(Value(id), value));
}
void KDuzNode_internal::StoreVector(EDuzNodeProperty id, const KgeTVector& value) {
    StoreIfChanged(*this, id, KgeTVector(value[0], value[1], value[2], 1.0));
}

// ---- node operations on the block ---------------------------------------------------

void KDuzNode::ResetTransformProperties() {
    KDuzNode_internal* in = GetNodeInternal();
    if (in == nullptr) return;
    const KgeTVector zero(0.0, 0.0, 0.0, 1.0);
    for (EDuzNodeProperty id :
         {eNodeRotationOffset, eNodeRotationPivot, eNodeScalingOffset, eNodeScalingPivot, eNodeTranslationMin,
          eNodeTranslationMax, eNodePreRotation, eNodePostRotation, eNodeRotationMin, eNodeRotationMax,
          eNodeScalingMin, eNodeScalingMax, eNodeGeometricTranslation, eNodeGeometricRotation}) {
        in->StoreVector(id, zero);
    }
    in->StoreVector(eNodeGeometricScaling, KgeTVector(1.0, 1.0, 1.0, 1.0));
    for (const LimitProperties& limits : kLimitProperties) {
        in->StoreBool(limits.active, false);
        for (EDuzNodeProperty id : limits.axis) in->StoreBool(id, false);
    }
    in->StoreBool(eNodeRotationSpaceForLimitOnly, false);
    in->StoreInt(eNodeRotationOrder, 0);
    in->StoreInt(eNodeInheritType, 0);
    in->StoreDouble(eNodeAxisLen, 10.0);
    in->SetBool(eNodeQuaternionInterpolate, false);
    in->SetDoubleValue(eNodeRotationStiffnessX, 0.0);
    in->SetDoubleValue(eNodeRotationStiffnessY, 0.0);
    in->SetDoubleValue(eNodeRotationStiffnessZ, 0.0);
    in->ResetPivotSet(0);
    in->ResetPivotSet(1);
    SelectPivotSet(0);
    TouchTransforms();
}

void KDuzNode::RestoreNewNodeValues() {
    KDuzNode_internal* in = GetNodeInternal();
    if (in == nullptr) return;
    for (int i = GetPropertyCount(); i-- > 0;)
        if (GetInternalSlotAt(i) < 0) GetPropertyAt(i).DestroyProperty();
    for (const KDuzNodePropertyRow& row : kDuzNodeProperties) {
        const KgeTVector& value = DefaultValues()[row.id];
        switch (row.kind) {
            case K::Bool:
                if (in->GetBool(row.id) != (value[0] != 0.0)) in->SetBool(row.id, value[0] != 0.0);
                break;
            case K::Double:
                if (in->GetDoubleValue(row.id) != value[0]) in->SetDoubleValue(row.id, value[0]);
                break;
            case K::Int:
            case K::Enum:
                // The index follows the node's attributes, which stay.
                if (row.id != eNodeDefaultAttributeIndex && in->GetIntValue(row.id) != static_cast<int>(value[0]))
                    in->SetIntValue(row.id, static_cast<int>(value[0]));
                break;
            case K::Vector:
                if (DiffersVector(in->GetVector(row.id), value)) in->SetVector(row.id, value);
                break;
            case K::Channel:
                if (row.id == eNodeVisibility) {
                    if (!GetVisibility()) SetVisibility(true);
                } else if (const duzVectorTemplate3<double> current = ReadChannel(row.id);
                           current[0] != value[0] || current[1] != value[1] || current[2] != value[2]) {
                    WriteChannel(row.id, duzVectorTemplate3<double>(value[0], value[1], value[2]));
                }
                break;
            case K::ObjectList:
                // Unmade, the list holds no target.
                if (in->MadeProperty(row.id) != nullptr) SetTarget(row.name, nullptr);
                break;
        }
    }
    in->RestoreNewRecords();
    // The flags a read gave the built-in properties through their handles
    // (a property without its handle kept those it was made with).
    for (int i = 0; i < GetPropertyCount(); ++i) {
        const int slot = GetInternalSlotAt(i);
        if (slot < 0 || slot >= eNodePropertyCount || !IsPropertyHandleMade(i)) continue;
        const bool channel = kDuzNodeProperties[slot].kind == K::Channel;
        GetPropertyAt(i).RestoreFlags(channel ? kDuzPropertyAnimatable | kDuzPropertyFlag8 : 0u, channel);
    }
    mCullingType = 0;
    mMultiLayer = false;
    mMultiTake = 1;
    mTrailingWord = 0;
    mLegacyModel = false;
    mFlagged = false;
    if (mRare != nullptr) {
        mRare->postTargetRotation = KgeTVector();
        mRare->targetUpVector = KgeTVector();
    }
    DropTransformCaches();
    TouchTransforms();
}

void KDuzNode::UpdatePropertiesFromPivotsAndLimits(std::vector<KeptValue>* kept) {
    KDuzNode_internal* in = GetNodeInternal();
    if (in == nullptr) return;
    // As the Store functions of the internal object, each value kept first.
    const auto store = [&](EDuzNodeProperty id, const KgeTVector& value) {
        if (SameVector(in->Value(id), value)) return;
        if (kept != nullptr) kept->push_back(KeptValue{HdlKObject::FromPlug(GetInternalPlug()), id, in->Value(id)});
        in->StoreValue(id, value);
    };
    const auto storeVector = [&](EDuzNodeProperty id, const KgeTVector& value) {
        store(id, KgeTVector(value[0], value[1], value[2], 1.0));
    };
    const auto storeX = [&](EDuzNodeProperty id, double x) { store(id, WithX(in->Value(id), x)); };
    const KDuzNodePivotSet& set = in->Pivots(0);
    storeVector(eNodeRotationOffset, set.rotationOffset);
    storeVector(eNodeRotationPivot, set.rotationPivot);
    storeVector(eNodePreRotation, set.preRotation);
    storeVector(eNodePostRotation, set.postRotation);
    storeVector(eNodeScalingOffset, set.scalingOffset);
    storeVector(eNodeScalingPivot, set.scalingPivot);
    storeVector(eNodeGeometricTranslation, set.geometricTranslation);
    storeVector(eNodeGeometricRotation, set.geometricRotation);
    storeVector(eNodeGeometricScaling, set.geometricScaling);
    storeX(eNodeRotationOrder, set.rotationOrder);
    storeX(eNodeRotationSpaceForLimitOnly, set.rotationSpaceForLimitOnly ? 1.0 : 0.0);
    storeX(eNodeQuaternionInterpolate, set.quaternionInterpolate ? 1.0 : 0.0);
    for (const LimitProperties& limits : kLimitProperties) {
        const KDuzNodeLimitRecord* record = in->Evaluation().LimitsOfKind(limits.kind);
        storeX(limits.active, (record->flags & kDuzLimitActive) != 0 ? 1.0 : 0.0);
        for (int i = 0; i < 6; ++i) storeX(limits.axis[i], (record->flags & kAxisBits[i]) != 0 ? 1.0 : 0.0);
        storeVector(limits.min, record->min);
        storeVector(limits.max, record->max);
    }
}

void KDuzNode::RestoreKeptProperties(const std::vector<KeptValue>& kept) noexcept {
    // Each value changed was stored or held as a shared one: storing the
    // kept one back writes in place.
    for (auto value = kept.rbegin(); value != kept.rend(); ++value) {
        // The node's own plug: its public object is the node, or null once
        // the node was destroyed.
        auto* node = static_cast<KDuzNode*>(KDuzGetPublicObject(value->node.Get()));
        if (KDuzNode_internal* in = node != nullptr ? node->GetNodeInternal() : nullptr)
            in->StoreValue(value->id, value->value);
    }
}

namespace {

// The pivot properties whose values tell whether a node uses pivots.
constexpr EDuzNodeProperty kPivotVectorIds[] = {eNodeRotationOffset,       eNodeRotationPivot,
                                                eNodeScalingOffset,        eNodeScalingPivot,
                                                eNodePreRotation,          eNodePostRotation,
                                                eNodeGeometricTranslation, eNodeGeometricRotation};

// Whether the values say the node uses pivots; value(id) is the property's
// value as its getter gives it.
template <typename Value>
bool PivotsUsed(Value value) {
    bool used = static_cast<int>(value(eNodeRotationOrder)[0]) != 0 || value(eNodeQuaternionInterpolate)[0] != 0.0;
    for (EDuzNodeProperty id : kPivotVectorIds) used = used || DiffersFromXYZ(value(id), 0.0, 0.0, 0.0);
    return used || DiffersFromXYZ(value(eNodeGeometricScaling), 1.0, 1.0, 1.0);
}

// Whether the limit properties' values differ from the evaluation's limits.
template <typename Value>
bool LimitsDiffer(const KDuzNodeTransformEvaluation& evaluation, Value value) {
    bool differs = false;
    for (const LimitProperties& limits : kLimitProperties) {
        const KDuzNodeLimitRecord* record = evaluation.LimitsOfKind(limits.kind);
        differs = differs || (value(limits.active)[0] != 0.0) != ((record->flags & kDuzLimitActive) != 0);
        for (int i = 0; i < 6; ++i)
            differs = differs || (value(limits.axis[i])[0] != 0.0) != ((record->flags & kAxisBits[i]) != 0);
        differs = differs || DiffersVector(value(limits.min), record->min) || DiffersVector(value(limits.max), record->max);
    }
    return differs;
}

// Every property the pass below reads but the inherit type, which it
// always applies.
bool ReadsOnlySharedValues(const KDuzNode_internal& in) {
    for (EDuzNodeProperty id : {eNodeRotationOrder, eNodeQuaternionInterpolate, eNodeGeometricScaling})
        if (!in.HoldsSharedValue(id)) return false;
    for (EDuzNodeProperty id : kPivotVectorIds)
        if (!in.HoldsSharedValue(id)) return false;
    for (const LimitProperties& limits : kLimitProperties) {
        if (!in.HoldsSharedValue(limits.active) || !in.HoldsSharedValue(limits.min) ||
            !in.HoldsSharedValue(limits.max))
            return false;
        for (EDuzNodeProperty id : limits.axis)
            if (!in.HoldsSharedValue(id)) return false;
    }
    return true;
}

}  // namespace

bool KDuzNode_internal::SharedValuesChangeNothing() const {
    // By which second shared values the node holds: the answer depends on
    // nothing else.
    static const std::array<bool, 1u << std::size(kAlternateIds)> answers = [] {
        std::array<bool, 1u << std::size(kAlternateIds)> out{};
        for (unsigned mask = 0; mask < out.size(); ++mask) {
            const auto value = [mask](EDuzNodeProperty id) -> const KgeTVector& {
                const int alternate = AlternateBit(id);
                return alternate >= 0 && (mask & (1u << alternate)) ? AlternateValue(alternate) : DefaultValues()[id];
            };
            out[mask] = !PivotsUsed(value) && !LimitsDiffer(DefaultEvaluation(), value);
        }
        return out;
    }();
    return !HasEvaluation() && answers[mAlternates] && ReadsOnlySharedValues(*this);
}

void KDuzNode::UpdatePivotsAndLimitsFromProperties() {
    KDuzNode_internal* in = GetNodeInternal();
    if (in == nullptr) return;
    // Read values as a node's getters give them: bools and enums from x.
    const auto value = [in](EDuzNodeProperty id) {
        switch (kDuzNodeProperties[id].kind) {
            case K::Bool: return KgeTVector(in->GetBool(id) ? 1.0 : 0.0, 0.0, 0.0, 0.0);
            case K::Enum:
            case K::Int: return KgeTVector(in->GetIntValue(id), 0.0, 0.0, 0.0);
            default: return in->GetVector(id);
        }
    };
    // A node read with every such property at its shared value (most are)
    // uses no pivots and keeps a new node's limits: only the inherit type
    // goes into its evaluation.
    const bool shared = in->SharedValuesChangeNothing();

    // 1. Pivot set 0 from the properties, only when one of them says the
    //    node uses pivots: pivots set through the API survive a node whose
    //    properties are all at their defaults.
    const bool quaternion = !shared && in->GetBool(eNodeQuaternionInterpolate);
    const bool pivotsUsed = !shared && PivotsUsed(value);
    if (pivotsUsed) {
        SetRotationOrder(0, in->GetIntValue(eNodeRotationOrder));
        SetRotationOffset(0, in->GetVector(eNodeRotationOffset));
        SetRotationPivot(0, in->GetVector(eNodeRotationPivot));
        SetScalingOffset(0, in->GetVector(eNodeScalingOffset));
        SetScalingPivot(0, in->GetVector(eNodeScalingPivot));
        SetPreRotation(0, in->GetVector(eNodePreRotation));
        SetPostRotation(0, in->GetVector(eNodePostRotation));
        SetGeometricTranslation(0, in->GetVector(eNodeGeometricTranslation));
        SetGeometricRotation(0, in->GetVector(eNodeGeometricRotation));
        SetGeometricScaling(0, in->GetVector(eNodeGeometricScaling));
        SetRotationSpaceForLimitOnly(0, in->GetBool(eNodeRotationSpaceForLimitOnly));
        SetQuaternionInterpolate(0, quaternion);
        in->EditPivots(0, [](KDuzNodePivotSet& pivots) { pivots.state = 0; });
        in->ResetPivotSet(1);
    }

    // 2. The limits, all of them when any differs.
    if (!shared && LimitsDiffer(in->Evaluation(), value)) {
        KDuzNodeTransformEvaluation& evaluation = in->MutableEvaluation();
        for (const LimitProperties& limits : kLimitProperties) {
            KDuzNodeLimitRecord* record = evaluation.LimitsOfKind(limits.kind);
            int flags = record->flags & ~(kDuzLimitActive | kDuzLimitAxisMask);
            if (in->GetBool(limits.active)) flags |= kDuzLimitActive;
            for (int i = 0; i < 6; ++i) {
                if (in->GetBool(limits.axis[i])) flags |= kAxisBits[i];
            }
            record->flags = flags;
            const KgeTVector min = in->GetVector(limits.min);
            const KgeTVector max = in->GetVector(limits.max);
            for (int c = 0; c < 3; ++c) {
                record->min[c] = min[c];
                record->max[c] = max[c];
            }
        }
    }

    // The inherit type is part of the evaluation on every path.
    const int inheritType = in->GetIntValue(eNodeInheritType);
    in->EditEvaluation([inheritType](KDuzNodeTransformEvaluation& e) { e.inheritType = inheritType; });

    // 3. Quaternion interpolation on every take's rotation channel.
    if (quaternion) {
        for (int i = 0; i < GetTakeNodeCount(); ++i) {
            KDuzTakeNode* take = GetTakeNodeAt(i);
            KFCurveNode* root = take != nullptr ? take->GetCurveNode() : nullptr;
            KFCurveNode* r = root != nullptr ? root->FindByPath("R") : nullptr;
            if (r != nullptr) r->SetQuaternionInterpolation(true);
        }
    }
    TouchTransforms();
}

namespace {

bool WriteVector3(KDuzObject& node, const char* name, const duzVectorTemplate3<double>& v) {
    KDuzProperty property = node.FindProperty(name);
    if (!property.IsValid()) return false;
    return property.SetValue(&v, 5);
}

}  // namespace

duzVectorTemplate3<double> KDuzNode::ReadChannel(int id) const {
    const double* fallback = kDuzNodeProperties[id].defaultValue;
    double values[4] = {fallback[0], fallback[1], fallback[2], 1.0};
    if (GetNodeInternal() == nullptr) return duzVectorTemplate3<double>(values[0], values[1], values[2]);
    // An unmade channel holds what the node stored for it.
    if (KProperty* property = GetNodeInternal()->MadeProperty(static_cast<EDuzNodeProperty>(id))) {
        property->GetDoubles(values);
    } else if (GetNodeInternal()->GetUnmadeSlotRow(id) != nullptr) {
        const KgeTVector& stored = GetNodeInternal()->Value(id);
        return duzVectorTemplate3<double>(stored[0], stored[1], stored[2]);
    }
    return duzVectorTemplate3<double>(values[0], values[1], values[2]);
}

bool KDuzNode::WriteChannel(int id, const duzVectorTemplate3<double>& v) {
    const char* name = kDuzNodeProperties[id].name;
    if (GetNodeInternal() == nullptr) return WriteVector3(*this, name, v);
    const auto channel = static_cast<EDuzNodeProperty>(id);
    KProperty* property = GetNodeInternal()->MadeProperty(channel);
    if (property == nullptr && GetNodeInternal()->StoresChannelQuietly(channel)) {
        // Nothing could hear of it: kept by the node until the property is
        // asked for (a file's nodes rarely ask).
        GetNodeInternal()->StoreVector(channel, KgeTVector(v[0], v[1], v[2], 1.0));
        TouchTransforms();
        return true;
    }
    const KgeTVector& held = GetNodeInternal()->Value(id);
    if (property == nullptr && v[0] == held[0] && v[1] == held[1] && v[2] == held[2]) {
        // What it holds already: nothing to make.
        TouchTransforms();
        return true;
    }
    if (property == nullptr) property = GetNodeInternal()->Property(static_cast<EDuzNodeProperty>(id));
    // A handle, or curves that copy the value, hear of it through the handle.
    if (property == nullptr || HasHandleFor(property) || TakesFollowValueOf(name)) return WriteVector3(*this, name, v);
    double values[4] = {0.0, 0.0, 0.0, 1.0};
    property->GetDoubles(values);
    values[0] = v[0];
    values[1] = v[1];
    values[2] = v[2];
    {
        const KDuzPublicValueChange publicChange;   // what the handle would do
        property->SetDoubles(values);
    }
    TouchTransforms();   // what the node hears of a change through a handle
    return true;
}

duzVectorTemplate3<double> KDuzNode::GetLclTranslation() const { return ReadChannel(eNodeLclTranslation); }
duzVectorTemplate3<double> KDuzNode::GetLclRotation() const { return ReadChannel(eNodeLclRotation); }
duzVectorTemplate3<double> KDuzNode::GetLclScaling() const { return ReadChannel(eNodeLclScaling); }

bool KDuzNode::SetLclTranslation(const duzVectorTemplate3<double>& v) {
    return WriteChannel(eNodeLclTranslation, v);
}
bool KDuzNode::SetLclRotation(const duzVectorTemplate3<double>& v) { return WriteChannel(eNodeLclRotation, v); }
bool KDuzNode::SetLclScaling(const duzVectorTemplate3<double>& v) { return WriteChannel(eNodeLclScaling, v); }

void KDuzNode::SetTransformationInheritType(int type) {
    if (GetNodeInternal() == nullptr) return;
    GetNodeInternal()->SetIntValue(eNodeInheritType, type);
    GetNodeInternal()->EditEvaluation([type](KDuzNodeTransformEvaluation& e) { e.inheritType = type; });
    TouchTransforms();
}

int KDuzNode::GetTransformationInheritType() const {
    return GetNodeInternal() != nullptr ? GetNodeInternal()->GetIntValue(eNodeInheritType) : 0;
}

void KDuzNode::SetRotationActive(bool active) {
    // Straight into the record the node's limits read, made only when this
    // changes it.
    if (GetNodeInternal() != nullptr) {
        GetNodeInternal()->EditEvaluation([active](KDuzNodeTransformEvaluation& e) {
            SetFlagBit(e.rotationLimits.flags, kDuzLimitActive, active);
        });
    }
    if (GetNodeInternal() != nullptr) GetNodeInternal()->SetBool(eNodeRotationActive, active);
    TouchTransforms();
}

bool KDuzNode::GetRotationActive() const {
    return GetNodeInternal() != nullptr && GetNodeInternal()->GetBool(eNodeRotationActive);
}

}  // namespace duzsdk
