/*
 * Turns the rows that describe an attribute's slots into properties, data-type names and flags,
 * and converts a slot's doubles to and from the value its property holds. A slot's property is
 * made when asked for, then bound to accessors that read and write the doubles the internal twin
 * keeps per slot, with the row's defaults behind them. The twin stores a value straight into its
 * block when MayStoreUnmadeSlotQuietly allows it, and otherwise sets it through the slot's
 * property inside a public-change scope.
 */
#include "sdk/scene/KDuzAttributeSlots.h"

#include "sdk/base/KStringList.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KPropertyTemplate.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace duzsdk {

namespace {

// Channel kinds get flag 8; IsAnimatable adds the attribute's own colour to them.
bool IsChannel(EDuzSlotKind kind) { return kind == EDuzSlotKind::Channel || kind == EDuzSlotKind::ChannelColor; }

bool IsAnimatable(EDuzSlotKind kind) { return IsChannel(kind) || kind == EDuzSlotKind::AttributeColor; }

}  // namespace

int KDuzClampToInt(double value) {
    // NaN gives 0, and values at or past either end of the int range give that end; the rest
    // truncate toward zero, so 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

const char* KDuzSlotDataType(const KDuzSlotRow& row) {
    // A row's own dataType wins over its kind, so a channel with one set is made with that type.
    if (row.dataType != nullptr) return row.dataType;
    switch (row.kind) {
        case EDuzSlotKind::Bool: return "Bool";
        case EDuzSlotKind::Integer: return "Integer";
        case EDuzSlotKind::Number: return "Number";
        case EDuzSlotKind::Enum:
        case EDuzSlotKind::EnumList: return "Enum";
        case EDuzSlotKind::Color:
        case EDuzSlotKind::ChannelColor:
        case EDuzSlotKind::AttributeColor: return "Color";
        case EDuzSlotKind::Vector: return "Vector";
        case EDuzSlotKind::Channel: return "Number";
        case EDuzSlotKind::ObjectList: return "object";
    }
    return nullptr;
}

int KDuzSlotInfoFlags(const KDuzSlotRow& row) {
    // Every slot starts owned with an owned name; an EnumList never gets kEnumCallback, because
    // its texts are its own.
    int flags = KPropertyInfo::kOwned | KPropertyInfo::kOwnedName;
    if (row.kind == EDuzSlotKind::ObjectList) flags |= KPropertyInfo::kIsList | KPropertyInfo::kIsObjectList;
    if (IsAnimatable(row.kind)) flags |= KPropertyInfo::kAnimatable;
    if (row.kind == EDuzSlotKind::Enum && row.enumCallback != nullptr) flags |= KPropertyInfo::kEnumCallback;
    return flags;
}

// 8 matches the flag MakeOfKind adds to a channel property.
int KDuzSlotPropertyFlags(const KDuzSlotRow& row) { return IsChannel(row.kind) ? 8 : 0; }

void KDuzSlotValueOut(EDuzSlotKind kind, const double* values, void* out) {
    // values must hold the kind's width of doubles: one, or four for the colour and vector kinds,
    // copied whole into the vector; an object list writes nothing.
    if (out == nullptr) return;
    switch (kind) {
        case EDuzSlotKind::Bool: *static_cast<bool*>(out) = values[0] != 0.0; break;
        case EDuzSlotKind::Integer:
        case EDuzSlotKind::Enum:
        case EDuzSlotKind::EnumList: *static_cast<int*>(out) = static_cast<int>(values[0]); break;
        case EDuzSlotKind::Number:
        case EDuzSlotKind::Channel: *static_cast<double*>(out) = values[0]; break;
        case EDuzSlotKind::Color:
        case EDuzSlotKind::Vector:
        case EDuzSlotKind::ChannelColor:
        case EDuzSlotKind::AttributeColor:
            std::memcpy(static_cast<KgeTVector*>(out)->Data(), values, 4 * sizeof(double));
            break;
        case EDuzSlotKind::ObjectList: break;
    }
}

void KDuzSlotValueIn(EDuzSlotKind kind, const void* in, double* values) {
    // in is read without a null check, but KDuzSlotSetter returns before calling when in is null.
    // An object list leaves values as they were.
    switch (kind) {
        case EDuzSlotKind::Bool: values[0] = *static_cast<const bool*>(in) ? 1.0 : 0.0; break;
        case EDuzSlotKind::Integer:
        case EDuzSlotKind::Enum:
        case EDuzSlotKind::EnumList: values[0] = static_cast<double>(*static_cast<const int*>(in)); break;
        case EDuzSlotKind::Number:
        case EDuzSlotKind::Channel: values[0] = *static_cast<const double*>(in); break;
        case EDuzSlotKind::Color:
        case EDuzSlotKind::Vector:
        case EDuzSlotKind::ChannelColor:
        case EDuzSlotKind::AttributeColor:
            std::memcpy(values, static_cast<const KgeTVector*>(in)->Data(), 4 * sizeof(double));
            break;
        case EDuzSlotKind::ObjectList: break;
    }
}

KProperty* KDuzFindSlotProperty(KObject* owner, int slot, KPropertyGetter getter) {
    if (owner == nullptr) return nullptr;
    // While the owner still has its slot table, the slot is made from it. If that gives nothing,
    // or the table is gone, the property is found by the getter bound to it, so it is found
    // whatever its name.
    if (owner->GetSlotTable() != nullptr)
        if (KProperty* made = owner->MaterializeSlot(slot)) return made;
    if (getter == nullptr) return nullptr;
    for (int i = 0; i < owner->GetPropertyCount(); ++i) {
        KProperty* property = owner->PeekProperty(i);
        if (property != nullptr && property->GetInfo().getter == getter) return property;
    }
    return nullptr;
}

namespace {

// A property made by the recipe of its kind, without its accessors.
KProperty* MakeOfKind(KObject* owner, const KDuzSlotRow& row) {
    if (row.byDataType) {
        // As binding a new handle of the data type makes it.
        const KDataType* type = KDataTypeFindByName(row.dataType);
        // The type code comes from the registered data type when one is found, else from the name
        // itself; a character-pointer code is turned into a string property.
        int code = type != nullptr ? KDataTypeToPropertyTypeCode(type) : KPropertyTypeFromName(row.dataType);
        if (code == eKPropCharPtr) code = eKPropString;
        return owner->CreateProperty(row.name, code, type, false, false, nullptr, false);
    }
    switch (row.kind) {
        case EDuzSlotKind::Channel:
        case EDuzSlotKind::ChannelColor: {
            // As a channel property was always made: of its registered data
            // type, animatable, with flag 8.
            const KDataType* type = KDataTypeFindByName(KDuzSlotDataType(row));
            // Without a registered type, a channel falls back to a double property, still made
            // animatable and given flag 8.
            const int code = type != nullptr ? KDataTypeToPropertyTypeCode(type) : eKPropDouble;
            KProperty* property = owner->CreateProperty(row.name, code, type, false, false, nullptr, false);
            if (property == nullptr) return nullptr;
            property->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
            property->InitPropertyFlags(property->GetPropertyFlags() | 8);
            return property;
        }
        case EDuzSlotKind::AttributeColor: {
            auto* property = new KPropertyTemplate<KgeRGBVector>(owner, row.name, KDataTypeFindByName("Color"));
            property->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
            return property;
        }
        case EDuzSlotKind::Bool: return new KPropertyTemplate<bool>(owner, row.name);
        case EDuzSlotKind::Integer: return new KPropertyTemplate<int>(owner, row.name);
        case EDuzSlotKind::Number: return new KPropertyTemplate<double>(owner, row.name);
        case EDuzSlotKind::Color:
            return new KPropertyTemplate<KgeRGBVector>(owner, row.name, KDataTypeFindByName("Color"));
        case EDuzSlotKind::Vector:
            return new KPropertyTemplate<KgeTVector>(owner, row.name, KDataTypeFindByName("Vector"));
        case EDuzSlotKind::Enum:
        case EDuzSlotKind::EnumList: {
            auto* property = new KPropertyTemplate<int>(owner, row.name, KDataTypeFindByName("Enum"), false, nullptr,
                                                        0, eKPropEnum);
            // A callback wins for Enum. An EnumList, or an Enum without a callback, takes its
            // texts from enumTexts up to the null entry; with neither, the list stays as made.
            if (row.kind == EDuzSlotKind::Enum && row.enumCallback != nullptr) {
                property->GetInfo().SetEnumList(row.enumCallback);
            } else if (row.enumTexts != nullptr) {
                KStringList* texts = property->GetEnumList(true);
                for (const char* const* text = row.enumTexts; *text != nullptr; ++text) texts->Append(*text);
            }
            return property;
        }
        case EDuzSlotKind::ObjectList: return nullptr;   // the class makes it
    }
    return nullptr;
}

}  // namespace

KProperty* KDuzMakeSlotProperty(KObject* owner, const KDuzSlotRow& row, KPropertyGetter getter,
                                KPropertySetter setter) {
    if (owner == nullptr) return nullptr;
    KProperty* property = MakeOfKind(owner, row);
    if (property == nullptr) return nullptr;
    // The accessors pass the value of the kind's type: a data type that made
    // another storage keeps its value in the property.
    const EPropertyStorage storage = property->GetStorage();
    // Kinds map to storages: width 4 to Vector4, Bool to Bool, Number and Channel to Double, and
    // every other kind to Int. For example, an Integer row whose data type makes a Double storage
    // gets no accessors, so it keeps its own value and the twin's block is never read for it.
    const bool fits = KDuzSlotWidth(row.kind) == 4 ? storage == EPropertyStorage::Vector4
                      : row.kind == EDuzSlotKind::Bool ? storage == EPropertyStorage::Bool
                      : row.kind == EDuzSlotKind::Number || row.kind == EDuzSlotKind::Channel
                          ? storage == EPropertyStorage::Double
                          : storage == EPropertyStorage::Int;
    if (!fits) return property;
    property->GetInfo().getter = getter;
    property->GetInfo().setter = setter;
    // The template keeps a copy of the value it last read.
    property->GetValue(nullptr);
    return property;
}

// ---- the twin ---------------------------------------------------------------------------

const double* KDuzSlotAttribute_internal::SlotValues(int slot) const {
    static constexpr double kNone[4] = {0.0, 0.0, 0.0, 0.0};
    if (slot < 0 || slot >= ClassSlotCount()) return kNone;
    return mValues.Get(slot, ClassSlotRows()[slot].defaults);
}

void KDuzSlotAttribute_internal::ReserveSlotRoom() {
    std::size_t doubles = 0;
    const KDuzSlotRow* rows = ClassSlotRows();
    // Each slot counts its width plus one double; a Bool, a Color and a Number reserve 2 + 5 + 2 =
    // 9.
    for (int slot = 0; slot < ClassSlotCount(); ++slot) doubles += 1 + static_cast<std::size_t>(KDuzSlotWidth(rows[slot].kind));
    mValues.Reserve(doubles);
}

KProperty* KDuzSlotAttribute_internal::SlotProperty(int slot) const {
    if (slot < 0 || slot >= ClassSlotCount()) return nullptr;
    // const_cast because making the slot's property changes the owner, even though this method is
    // const.
    return KDuzFindSlotProperty(const_cast<KDuzSlotAttribute_internal*>(this), slot, ClassSlotGetter(slot));
}

void KDuzSlotAttribute_internal::StoreSlotValue(int slot, double value) {
    if (slot < 0 || slot >= ClassSlotCount()) return;
    const KDuzSlotRow& row = ClassSlotRows()[slot];
    if (KDuzSlotWidth(row.kind) != 1 || row.kind == EDuzSlotKind::ObjectList) return;   // SetDouble changes neither
    // What SetDouble leaves in the property's own type.
    double stored = value;
    // For a Bool, 0.4 clamps to 0 and stores 0.0, while -3.7 clamps to -3 and stores 1.0. For
    // Integer or Enum, 2.9 stores 2.0 and 1e20 stores 2147483647.0. Number and Channel keep the
    // value.
    if (row.kind == EDuzSlotKind::Bool) stored = KDuzClampToInt(value) != 0 ? 1.0 : 0.0;
    else if (row.kind != EDuzSlotKind::Number && row.kind != EDuzSlotKind::Channel)
        stored = static_cast<double>(KDuzClampToInt(value));
    // The quiet path writes only the block; the property path below is given the raw value, and
    // its SetDouble converts it.
    if (MayStoreUnmadeSlotQuietly(slot)) {
        mValues.Store(slot, &stored, 1, row.defaults);
        return;
    }
    // A change through the attribute is one its take's curves are told of.
    const KDuzPublicValueChange publicChange;
    // publicChange lives until the function returns, so SetDouble runs inside it; when no property
    // is found, nothing is stored.
    if (KProperty* property = SlotProperty(slot)) property->SetDouble(value);
}

void KDuzSlotAttribute_internal::StoreSlotVector(int slot, const double values[4]) {
    if (slot < 0 || slot >= ClassSlotCount()) return;
    const KDuzSlotRow& row = ClassSlotRows()[slot];
    if (KDuzSlotWidth(row.kind) != 4) return;
    if (MayStoreUnmadeSlotQuietly(slot)) {
        mValues.Store(slot, values, 4, row.defaults);
        return;
    }
    const KDuzPublicValueChange publicChange;
    // Same two paths as StoreSlotValue, with all four doubles stored unconverted.
    if (KProperty* property = SlotProperty(slot)) property->SetDoubles(values);
}

}  // namespace duzsdk
