// "Properties60" blocks: one "Property" field per public property with its
// name, type name, flags text and value.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/io/IDuzObject.h"
#include "sdk/object/KDuzProperty.h"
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

// The row of the property, under the given name.
void WriteProperty(KDuz& duz, KDuzProperty& property, const char* name) {
    const PropertyDataType type = property.GetDataType();
    const bool animatable = property.GetFlag(kDuzPropertyAnimatable);
    const bool user = property.GetFlag(kDuzPropertyUser);
    duz.FieldWriteBegin(duz6::kProperty);
    duz.FieldWriteString(name);
    duz.FieldWriteString(animatable ? type.GetName() : PropertyDataTypeToFileName(type));
    duz.FieldWriteString(FlagsText(property.GetFlags()));
    const int kind = type.GetValueKind();
    // Limits are written with the value of an animatable user number; when
    // both are unset they become the value itself, on the property too.
    auto limits = [&](auto current) {
        double minimum = property.GetMinLimit();
        double maximum = property.GetMaxLimit();
        if (LimitUnset(minimum) && LimitUnset(maximum)) {
            minimum = maximum = static_cast<double>(current);
            property.SetMinLimit(minimum);
            property.SetMaxLimit(maximum);
        }
        return std::pair<double, double>(minimum, maximum);
    };
    switch (kind) {
        case eValueKindBool: {
            bool value = false;
            property.GetValue(&value, kind);
            duz.FieldWriteInt(value ? 1 : 0);
            break;
        }
        case eValueKindInt: {
            int value = 0;
            property.GetValue(&value, kind);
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
            property.GetValue(&value, kind);
            duz.FieldWriteFloat(value);
            break;
        }
        case eValueKindDouble: {
            double value = 0.0;
            property.GetValue(&value, kind);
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
            property.GetValue(values, kind);
            const int count = kind == eValueKindDouble3 ? 3 : kind == eValueKindDouble4 ? 4 : 16;
            for (int i = 0; i < count; ++i) duz.FieldWriteDouble(values[i]);
            break;
        }
        case eValueKindEnum: {
            int value = 0;
            property.GetValue(&value, kind);
            duz.FieldWriteInt(value);
            if (user) {
                KString items;
                for (int i = 0; i < property.GetEnumCount(); ++i) {
                    if (i > 0) items += "~";
                    const char* item = property.GetEnumValue(i);
                    items += item != nullptr ? item : "";
                }
                duz.FieldWriteKString(items);
            }
            break;
        }
        case eValueKindString:
            duz.FieldWriteKString(property.GetString());
            break;
        case eValueKindTime:
            duz.FieldWriteTime(property.GetTime());
            break;
        default:
            break;
    }
    duz.FieldWriteEnd();
}

}  // namespace

void KDuzWriterDuz6::WriteProperties(KDuzObject* object) {
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteBegin(duz6::kProperties60);
    duz.FieldWriteBlockBegin();
    auto writeAll = [&](KDuzObject* owner) {
        // While written, a geometry's shapes carry the names files give them
        // (other than a mesh's, their own): so do the rows of the properties
        // named after them, or a read would keep a row of a shape it does
        // not know.
        std::unordered_map<std::string, const char*> shapeNames;
        if (auto* geometry = dynamic_cast<KDuzGeometry*>(owner)) {
            for (int k = 0; k < geometry->GetShapeCount(); ++k) {
                const char* memory = geometry->GetShapeNameInMemory(k);
                const char* file = geometry->GetShapeName(k);
                if (memory != nullptr && file != nullptr && std::strcmp(memory, file) != 0)
                    shapeNames.emplace(memory, file);
            }
        }
        // Read without making handles: most properties of a class are never
        // asked for, and a written scene must not grow by their handles.
        for (int i = 0; i < owner->GetPropertyCount(); ++i) {
            owner->PeekPropertyAt(i, [&](KDuzProperty& property) {
                if (!property.IsValid()) return;
                const auto renamed = shapeNames.empty() ? shapeNames.end() : shapeNames.find(property.GetName());
                WriteProperty(duz, property, renamed != shapeNames.end() ? renamed->second : property.GetName());
            });
        }
    };
    writeAll(object);
    if (KDuzObject* attribute = object->GetSrcObject(KDuzNodeAttribute::ClassId(), 0)) writeAll(attribute);
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
}

void KDuzWriterDuz6::WriteNodeProperties(KDuzNode* node) {
    node->UpdatePropertiesFromPivotsAndLimits();
    WriteProperties(node);
}

}  // namespace duzsdk
