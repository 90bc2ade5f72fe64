// "Properties60" blocks: one "Property" field per public property with its
// name, type name, flags text and value.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuzPropertyRowPlan.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KPropertySlotTable.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"

namespace duzsdk {

namespace {

// Unset limits are the huge values; a limit that does not fit an int takes
// the nearest int (a plain cast would be undefined).
int ClampToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

bool LimitUnset(double value) { return std::fabs(value) >= 1.0e300 || std::isinf(value); }

// "A" for an animatable property, followed by "+" with flag 8; then "U"
// for a user property.
const char* FlagsText(unsigned flags) {
    static constexpr const char* kTexts[2][2][2] = {{{"", "U"}, {"", "U"}}, {{"A", "AU"}, {"A+", "A+U"}}};
    return kTexts[(flags & kDuzPropertyAnimatable) != 0][(flags & kDuzPropertyFlag8) != 0]
                 [(flags & kDuzPropertyUser) != 0];
}

// A property field's opening: its name, type name and flags text.
void WritePropertyOpening(KDuz& duz, const char* name, const PropertyDataType& type, unsigned flags) {
    const bool animatable = (flags & kDuzPropertyAnimatable) != 0;
    duz.FieldWriteBegin(duz6::kProperty);
    const char* const texts[] = {name, animatable ? type.GetName() : PropertyDataTypeToFileName(type),
                                 FlagsText(flags)};
    duz.FieldWriteStrings(texts, 3);
}

// A property's value of kind `kind`, read through read(out, kind). A user
// property's limits and enumeration items come from its handle, which a
// user property must be given.
template <typename Read>
void WritePropertyValue(KDuz& duz, int kind, unsigned flags, Read read, KDuzProperty* handle) {
    const bool animatable = (flags & kDuzPropertyAnimatable) != 0;
    const bool user = (flags & kDuzPropertyUser) != 0;
    // Limits are written with the value of an animatable user number; when
    // both are unset they become the value itself, on the property too.
    auto limits = [&](auto current) {
        double minimum = handle->GetMinLimit();
        double maximum = handle->GetMaxLimit();
        if (LimitUnset(minimum) && LimitUnset(maximum)) {
            minimum = maximum = static_cast<double>(current);
            handle->SetMinLimit(minimum);
            handle->SetMaxLimit(maximum);
        }
        return std::pair<double, double>(minimum, maximum);
    };
    switch (kind) {
        case eValueKindBool: {
            bool value = false;
            read(&value, kind);
            duz.FieldWriteInt(value ? 1 : 0);
            break;
        }
        case eValueKindInt: {
            int value = 0;
            read(&value, kind);
            duz.FieldWriteInt(value);
            if (animatable && user) {
                const auto [minimum, maximum] = limits(value);
                duz.FieldWriteInt(ClampToInt(minimum));
                duz.FieldWriteInt(ClampToInt(maximum));
            }
            break;
        }
        case eValueKindFloat: {
            float value = 0.0f;
            read(&value, kind);
            duz.FieldWriteFloat(value);
            break;
        }
        case eValueKindDouble: {
            double value = 0.0;
            read(&value, kind);
            duz.FieldWriteDouble(value);
            if (animatable && user) {
                const auto [minimum, maximum] = limits(value);
                duz.FieldWriteDouble(minimum);
                duz.FieldWriteDouble(maximum);
            }
            break;
        }
        case eValueKindDouble3:
        case eValueKindDouble4:
        case eValueKindMatrix: {
            double values[16] = {};
            read(values, kind);
            const int count = kind == eValueKindDouble3 ? 3 : kind == eValueKindDouble4 ? 4 : 16;
            for (int i = 0; i < count; ++i) duz.FieldWriteDouble(values[i]);
            break;
        }
        case eValueKindEnum: {
            int value = 0;
            read(&value, kind);
            duz.FieldWriteInt(value);
            if (user) {
                KString items;
                const int count = handle->GetEnumCount();
                bool lastEmpty = false;
                for (int i = 0; i < count; ++i) {
                    if (i > 0) items += "~";
                    const char* item = handle->GetEnumValue(i);
                    items += item != nullptr ? item : "";
                    lastEmpty = item == nullptr || *item == '\0';
                }
                // A reader takes a "~" at the end as the end of the list: an
                // empty last item gets one more, or each write and read would
                // lose one (a single empty item is the empty text).
                if (count > 1 && lastEmpty) items += "~";
                duz.FieldWriteKString(items);
            }
            break;
        }
        case eValueKindString: {
            KString value;
            read(&value, kind);
            duz.FieldWriteKString(value);
            break;
        }
        case eValueKindTime: {
            KTime value;
            read(&value, kind);
            duz.FieldWriteTime(value);
            break;
        }
        default:
            break;
    }
}

// One property: its name, type name, flags text and value.
template <typename Read>
void WriteProperty(KDuz& duz, const char* name, const PropertyDataType& type, unsigned flags, Read read,
                   KDuzProperty* handle) {
    WritePropertyOpening(duz, name, type, flags);
    WritePropertyValue(duz, type.GetValueKind(), flags, read, handle);
    duz.FieldWriteEnd();
}

// The kinds whose values a planned row keeps to compare: plain bytes.
bool KeepsValueBytes(int kind) {
    return kind >= eValueKindBool && kind <= eValueKindTime && kind != eValueKindString;
}

void LearnRow(KDuzPropertyRowPlan::Row& row, const KDuzObject& owner, int index,
              const KPropertySlotTable::Row& slotRow) {
    row.learned = true;
    unsigned flags = 0;
    // What the object says of the slot's property is what every object of
    // its class says; a value only a made property gives is not planned.
    if (!owner.GetPropertyFacts(index, row.type, flags) || (flags & kDuzPropertyUser) != 0 ||
        slotRow.read == nullptr || !KDuzValueKindTravels(row.type.GetValueKind()))
        return;
    row.kind = row.type.GetValueKind();
    row.size = KeepsValueBytes(row.kind) ? static_cast<size_t>(KDuzValueKindSize(row.kind)) : 0;
    row.flags = flags;
    row.name = owner.GetPropertyNameAt(index);
    row.planned = true;
}

// A planned row whose value is plain bytes, `value` as read: copied whole
// while the value is the one last written for the row.
void WritePlannedRow(KDuz& duz, KDuzPropertyRowPlan::Row& row, const void* value) {
    const size_t size = row.size;
    if (std::memcmp(value, row.value, size) == 0 && duz.FieldWriteCopy(row.whole)) {
        duz.FieldWriteEnd();
        return;
    }
    const KDuzFieldMark start = duz.FieldCopyMark();
    if (!duz.FieldWriteCopy(row.opening)) {
        WritePropertyOpening(duz, row.name, row.type, row.flags);
        duz.FieldCopyTake(start, row.opening);
    }
    WritePropertyValue(duz, row.kind, row.flags, [&](void* out, int) { std::memcpy(out, value, size); }, nullptr);
    if (duz.FieldCopyTake(start, row.whole)) std::memcpy(row.value, value, size);
    duz.FieldWriteEnd();
}

// A planned row of a slot, its value read through the slot's getter as the
// object's own read of the slot gives it; a value that cannot be read is
// written as the kind's zero, as the general path does.
void WriteSlotRow(KDuz& duz, KDuzPropertyRowPlan::Row& row, KPropertyGetter read, KDuzObject_internal* internal) {
    if (row.size > 0) {
        alignas(double) unsigned char value[sizeof row.value] = {};
        KDuzReadAccessorOwnValue(read, internal, row.kind, value);
        WritePlannedRow(duz, row, value);
        return;
    }
    if (!duz.FieldWriteCopy(row.opening)) {
        const KDuzFieldMark start = duz.FieldCopyMark();
        WritePropertyOpening(duz, row.name, row.type, row.flags);
        duz.FieldCopyTake(start, row.opening);
    }
    const int kind = row.kind;
    WritePropertyValue(duz, kind, row.flags,
                       [&](void* out, int asked) { KDuzReadAccessorValue(read, internal, kind, out, asked); }, nullptr);
    duz.FieldWriteEnd();
}

}  // namespace

void KDuzWriterDuz6::WriteProperties(KDuzObject* object, const std::vector<TrailingValue>& trailing) {
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz6::kProperties60);
    duz.FieldWriteBlockBegin();
    auto writeAll = [&](KDuzObject* owner) {
        // While written, a geometry's shapes carry the names files give them
        // (other than a mesh's, their own): so do the rows of the properties
        // named after them, or a read would keep a row of a shape it does
        // not know.
        std::unordered_map<std::string, const char*> shapeNames;
        auto* geometry = owner->Is(KDuzClassIdOf(eDuzClassGeometry)) ? dynamic_cast<KDuzGeometry*>(owner) : nullptr;
        if (geometry != nullptr) {
            for (int k = 0; k < geometry->GetShapeCount(); ++k) {
                const char* memory = geometry->GetShapeNameInMemory(k);
                const char* file = geometry->GetShapeName(k);
                if (memory != nullptr && file != nullptr && std::strcmp(memory, file) != 0)
                    shapeNames.emplace(memory, file);
            }
        }
        // Read without making handles, or even the properties of shared
        // slots: most properties of a class are never asked for, and a
        // written scene must not grow by them. A user property is read
        // through its handle.
        auto nameOf = [&](const char* name) {
            const auto renamed = shapeNames.empty() ? shapeNames.end() : shapeNames.find(name);
            return renamed != shapeNames.end() ? renamed->second : name;
        };
        // Slots not made are written from their class's rows; a renamed
        // shape could stand for any of them, so its geometry's are not.
        KDuzObject_internal* internal = owner->GetInternalObject();
        const KPropertySlotTable* table = internal != nullptr ? internal->GetSlotTable() : nullptr;
        std::vector<KDuzPropertyRowPlan::Row>* rows =
            table != nullptr && shapeNames.empty() && mPropertyRows != nullptr ? &mPropertyRows->RowsOf(*owner, *table)
                                                                                : nullptr;
        for (int i = 0; i < owner->GetPropertyCount(); ++i) {
            if (rows != nullptr) {
                const int slot = owner->GetInternalSlotAt(i);
                const KPropertySlotTable::Row* slotRow = slot >= 0 ? internal->GetUnmadeSlotRow(slot) : nullptr;
                if (slotRow != nullptr && static_cast<size_t>(slot) < rows->size()) {
                    KDuzPropertyRowPlan::Row& row = (*rows)[static_cast<size_t>(slot)];
                    if (!row.learned) LearnRow(row, *owner, i, *slotRow);
                    if (row.planned) {
                        WriteSlotRow(duz, row, slotRow->read, internal);
                        continue;
                    }
                }
            }
            PropertyDataType type;
            unsigned flags = 0;
            if (owner->GetPropertyFacts(i, type, flags) && !(flags & kDuzPropertyUser)) {
                WriteProperty(duz, nameOf(owner->GetPropertyNameAt(i)), type, flags,
                              [&](void* out, int kind) { owner->ReadPropertyValue(i, out, kind); }, nullptr);
                continue;
            }
            owner->PeekPropertyAt(i, [&](KDuzProperty& property) {
                if (!property.IsValid()) return;
                WriteProperty(duz, nameOf(property.GetName()), property.GetDataType(), property.GetFlags(),
                              [&](void* out, int kind) { property.GetValue(out, kind); }, &property);
            });
        }
    };
    writeAll(object);
    for (const TrailingValue& value : trailing) {
        const int kind = value.vector ? eValueKindDouble3 : eValueKindDouble;
        KDuzPropertyRowPlan::Row* row = mPropertyRows != nullptr ? &mPropertyRows->RowOf(value.name, kind) : nullptr;
        if (row != nullptr && !row->learned) {
            // A plain property of the kind's own data type, no flags.
            row->learned = row->planned = true;
            row->kind = kind;
            row->size = static_cast<size_t>(KDuzValueKindSize(kind));
            row->type = PropertyDataTypeTableGet(kind);
        }
        if (row != nullptr) {
            WritePlannedRow(duz, *row, value.values);
            continue;
        }
        WriteProperty(duz, value.name, PropertyDataTypeTableGet(kind), 0,
                      [&](void* out, int asked) {
                          if (asked == eValueKindDouble3) std::memcpy(out, value.values, sizeof value.values);
                          if (asked == eValueKindDouble) std::memcpy(out, value.values, sizeof(double));
                      },
                      nullptr);
    }
    if (KDuzObject* attribute = object->GetSrcObject(KDuzNodeAttribute::ClassId(), 0)) writeAll(attribute);
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWriterDuz6::WriteNodeProperties(KDuzNode* node) {
    // What the sync changes goes back when the write fails.
    node->UpdatePropertiesFromPivotsAndLimits(&mKeptNodeValues);
    WriteProperties(node);
}

}  // namespace duzsdk
