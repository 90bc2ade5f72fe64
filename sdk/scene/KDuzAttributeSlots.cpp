#include "sdk/scene/KDuzAttributeSlots.h"

#include "sdk/base/KStringList.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KPropertyTemplate.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace duzsdk {

namespace {

bool IsChannel(EDuzSlotKind kind) { return kind == EDuzSlotKind::Channel || kind == EDuzSlotKind::ChannelColor; }

bool IsAnimatable(EDuzSlotKind kind) { return IsChannel(kind) || kind == EDuzSlotKind::AttributeColor; }

}  // namespace

int KDuzClampToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

const char* KDuzSlotDataType(const KDuzSlotRow& row) {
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
        case EDuzSlotKind::Channel: return "Number";
    }
    return nullptr;
}

int KDuzSlotInfoFlags(const KDuzSlotRow& row) {
    int flags = KPropertyInfo::kOwned | KPropertyInfo::kOwnedName;
    if (IsAnimatable(row.kind)) flags |= KPropertyInfo::kAnimatable;
    if (row.kind == EDuzSlotKind::Enum && row.enumCallback != nullptr) flags |= KPropertyInfo::kEnumCallback;
    return flags;
}

int KDuzSlotPropertyFlags(const KDuzSlotRow& row) { return IsChannel(row.kind) ? 8 : 0; }

void KDuzSlotValueOut(EDuzSlotKind kind, const double* values, void* out) {
    if (out == nullptr) return;
    switch (kind) {
        case EDuzSlotKind::Bool: *static_cast<bool*>(out) = values[0] != 0.0; break;
        case EDuzSlotKind::Integer:
        case EDuzSlotKind::Enum:
        case EDuzSlotKind::EnumList: *static_cast<int*>(out) = static_cast<int>(values[0]); break;
        case EDuzSlotKind::Number:
        case EDuzSlotKind::Channel: *static_cast<double*>(out) = values[0]; break;
        case EDuzSlotKind::Color:
        case EDuzSlotKind::ChannelColor:
        case EDuzSlotKind::AttributeColor:
            std::memcpy(static_cast<KgeTVector*>(out)->Data(), values, 4 * sizeof(double));
            break;
    }
}

void KDuzSlotValueIn(EDuzSlotKind kind, const void* in, double* values) {
    switch (kind) {
        case EDuzSlotKind::Bool: values[0] = *static_cast<const bool*>(in) ? 1.0 : 0.0; break;
        case EDuzSlotKind::Integer:
        case EDuzSlotKind::Enum:
        case EDuzSlotKind::EnumList: values[0] = static_cast<double>(*static_cast<const int*>(in)); break;
        case EDuzSlotKind::Number:
        case EDuzSlotKind::Channel: values[0] = *static_cast<const double*>(in); break;
        case EDuzSlotKind::Color:
        case EDuzSlotKind::ChannelColor:
        case EDuzSlotKind::AttributeColor:
            std::memcpy(values, static_cast<const KgeTVector*>(in)->Data(), 4 * sizeof(double));
            break;
    }
}

KProperty* KDuzFindSlotProperty(KObject* owner, int slot, KPropertyGetter getter) {
    if (owner == nullptr) return nullptr;
    if (owner->GetSlotTable() != nullptr)
        if (KProperty* made = owner->MaterializeSlot(slot)) return made;
    if (getter == nullptr) return nullptr;
    for (int i = 0; i < owner->GetPropertyCount(); ++i) {
        KProperty* property = owner->PeekProperty(i);
        if (property != nullptr && property->GetInfo().getter == getter) return property;
    }
    return nullptr;
}

KProperty* KDuzMakeSlotProperty(KObject* owner, const KDuzSlotRow& row, KPropertyGetter getter,
                                KPropertySetter setter) {
    if (owner == nullptr) return nullptr;
    KProperty* property = nullptr;
    switch (row.kind) {
        case EDuzSlotKind::Channel:
        case EDuzSlotKind::ChannelColor: {
            // As a channel property was always made: of its registered data
            // type, animatable, with flag 8.
            const KDataType* type = KDataTypeFindByName(KDuzSlotDataType(row));
            const int code = type != nullptr ? KDataTypeToPropertyTypeCode(type) : eKPropDouble;
            property = owner->CreateProperty(row.name, code, type, false, false, nullptr, false);
            if (property == nullptr) return nullptr;
            property->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
            property->InitPropertyFlags(property->GetPropertyFlags() | 8);
            break;
        }
        case EDuzSlotKind::AttributeColor:
            property = new KPropertyTemplate<KgeRGBVector>(owner, row.name, KDataTypeFindByName("Color"));
            property->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
            break;
        case EDuzSlotKind::Bool: property = new KPropertyTemplate<bool>(owner, row.name); break;
        case EDuzSlotKind::Integer: property = new KPropertyTemplate<int>(owner, row.name); break;
        case EDuzSlotKind::Number: property = new KPropertyTemplate<double>(owner, row.name); break;
        case EDuzSlotKind::Color:
            property = new KPropertyTemplate<KgeRGBVector>(owner, row.name, KDataTypeFindByName("Color"));
            break;
        case EDuzSlotKind::Enum:
        case EDuzSlotKind::EnumList: {
            auto* made = new KPropertyTemplate<int>(owner, row.name, KDataTypeFindByName("Enum"), false, nullptr, 0,
                                                    eKPropEnum);
            if (row.kind == EDuzSlotKind::Enum && row.enumCallback != nullptr) {
                made->GetInfo().SetEnumList(row.enumCallback);
            } else if (row.enumTexts != nullptr) {
                KStringList* texts = made->GetEnumList(true);
                for (const char* const* text = row.enumTexts; *text != nullptr; ++text) texts->Append(*text);
            }
            property = made;
            break;
        }
    }
    if (property == nullptr) return nullptr;
    // The accessors pass the value of the kind's type: a data type that made
    // another storage keeps its value in the property.
    const EPropertyStorage storage = property->GetStorage();
    const bool vector = KDuzSlotWidth(row.kind) == 4;
    const bool fits = vector ? storage == EPropertyStorage::Vector4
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

}  // namespace duzsdk
