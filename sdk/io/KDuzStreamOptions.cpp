/*
 * Holds a reader's or writer's settings as typed, named properties of an object of the SDK
 * manager. Subclass constructors add their options with AddOption and then call Reset to give each
 * a starting value. The typed getters and setters find an option by name through GetOption and act
 * only when its value kind equals the kind asked for, so no value is ever converted between kinds.
 * Clone and CopyOptionsFrom copy values by option position, one option at a time, through
 * CopyOptionValue.
 */
#include "sdk/io/KDuzStreamOptions.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <cstring>

namespace duzsdk {

namespace {

// Computed once, at compile time, from the internal type's name; GetPlugTypeInfo and
// GetStaticTypeNumber both go by it, so the two always agree.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzStreamOptions_internal");

}  // namespace

KPlugTypeInfo* KDuzStreamOptions_internal::GetPlugTypeInfo() const {
    return PlugTypeInfoGetRecord(kTypeNumber);
}

int KDuzStreamOptions_internal::GetStaticTypeNumber() const { return kTypeNumber; }

KDuzStreamOptions::KDuzStreamOptions(KDuzSdkManager* manager, const char* name)
    : KDuzObject(manager, name) {
    // The options are created by the subclass constructors and bind to this
    // object at once, so it exists before any of them.
    SetInternalObject(new KDuzStreamOptions_internal(this));
}

KDuzStreamOptions::~KDuzStreamOptions() = default;

// Gives null without a manager; the dynamic_cast also gives null when the manager's object for
// this class id is not a KDuzStreamOptions.
KDuzStreamOptions* KDuzStreamOptions::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzStreamOptions*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzStreamOptions::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzStreamOptions(manager, name); });
}

KClassId KDuzStreamOptions::ClassId() { return KDuzClassIdOf(eDuzClassStreamOptions); }

KClassId KDuzStreamOptions::GetClassId() const { return ClassId(); }

// Only mode 2 makes a copy; any other mode gives null. The copy takes this set's name and its
// values, copied through CopyOptionsFrom.
KDuzObject* KDuzStreamOptions::Clone(int mode) {
    if (mode != 2) return nullptr;
    KDuzStreamOptions* copy = Create(GetSdkManager(), GetName());
    if (copy != nullptr) copy->CopyOptionsFrom(*this);
    return copy;
}

// Picks each option's starting value by the name of its data type, not its value kind: Bool false,
// Integer 0, Number 0.0, Float 0.0f, KString empty, Time a default KTime. An option of any other
// type keeps its value.
void KDuzStreamOptions::Reset() {
    const int count = GetPropertyCount();
    for (int i = 0; i < count; ++i) {
        KDuzProperty option = GetPropertyAt(i);
        const PropertyDataType type = option.GetDataType();
        const char* typeName = type.GetName();
        if (std::strcmp(typeName, "Bool") == 0) {
            const bool value = false;
            option.SetValue(&value, eValueKindBool);
        } else if (std::strcmp(typeName, "Integer") == 0) {
            const int value = 0;
            option.SetValue(&value, eValueKindInt);
        } else if (std::strcmp(typeName, "Number") == 0) {
            const double value = 0.0;
            option.SetValue(&value, eValueKindDouble);
        } else if (std::strcmp(typeName, "Float") == 0) {
            const float value = 0.0f;
            option.SetValue(&value, eValueKindFloat);
        } else if (std::strcmp(typeName, "KString") == 0) {
            const KString value;
            option.SetValue(&value, eValueKindString);
        } else if (std::strcmp(typeName, "Time") == 0) {
            const KTime value;
            option.SetValue(&value, eValueKindTime);
        }
    }
}

// A null name gives an invalid property without a lookup, so every typed getter and setter fails
// cleanly on it.
KDuzProperty KDuzStreamOptions::GetOption(const char* name) const {
    if (name == nullptr) return KDuzProperty();
    return FindProperty(name, true);
}

bool KDuzStreamOptions::SetBoolOption(const char* name, bool value) {
    return SetOptionValue(name, &value, eValueKindBool);
}

// Copies by position: the target is this set's option at the source's index, so both sets must
// list their options in the same order. Fails, leaving the target as it was, when either property
// is invalid, the two kinds differ, or the kind is none of the six below. For example, Bool at
// index 2 in both sets copies, but Integer against KString returns false.
bool KDuzStreamOptions::CopyOptionValue(int index, const KDuzProperty& source) {
    KDuzProperty target = GetPropertyAt(index);
    if (!target.IsValid() || !source.IsValid()) return false;
    const int kind = target.GetValueKind();
    if (kind != source.GetValueKind()) return false;
    switch (kind) {
        case eValueKindBool: {
            bool value = false;
            return source.GetValue(&value, kind) && target.SetValue(&value, kind);
        }
        case eValueKindInt: {
            int value = 0;
            return source.GetValue(&value, kind) && target.SetValue(&value, kind);
        }
        case eValueKindDouble: {
            double value = 0.0;
            return source.GetValue(&value, kind) && target.SetValue(&value, kind);
        }
        case eValueKindFloat: {
            float value = 0.0f;
            return source.GetValue(&value, kind) && target.SetValue(&value, kind);
        }
        case eValueKindString: {
            KString value;
            return source.GetValue(&value, kind) && target.SetValue(&value, kind);
        }
        case eValueKindTime: {
            KTime value;
            return source.GetValue(&value, kind) && target.SetValue(&value, kind);
        }
        default:
            return false;
    }
}

// Fails when no option has the name or its kind differs; an Integer read of a Number option fails
// rather than converting, and `out` is left as it was.
bool KDuzStreamOptions::GetOptionValue(const char* name, void* out, int kind) const {
    const KDuzProperty option = GetOption(name);
    if (!option.IsValid() || option.GetValueKind() != kind) return false;
    return option.GetValue(out, kind);
}

// Writes only when an option of the name exists and has the kind given; otherwise nothing is set
// and the result is false.
bool KDuzStreamOptions::SetOptionValue(const char* name, const void* value, int kind) {
    KDuzProperty option = GetOption(name);
    if (!option.IsValid() || option.GetValueKind() != kind) return false;
    return option.SetValue(value, kind);
}

// Returns the fallback whenever the option is missing, of another kind, or unreadable.
bool KDuzStreamOptions::GetBoolOption(const char* name, bool fallback) const {
    bool value = fallback;
    return GetOptionValue(name, &value, eValueKindBool) ? value : fallback;
}

int KDuzStreamOptions::GetIntOption(const char* name, int fallback) const {
    int value = fallback;
    return GetOptionValue(name, &value, eValueKindInt) ? value : fallback;
}

double KDuzStreamOptions::GetDoubleOption(const char* name, double fallback) const {
    double value = fallback;
    return GetOptionValue(name, &value, eValueKindDouble) ? value : fallback;
}

// A null fallback gives an empty string.
KString KDuzStreamOptions::GetStringOption(const char* name, const char* fallback) const {
    KString value;
    if (GetOptionValue(name, &value, eValueKindString)) return value;
    return KString(fallback != nullptr ? fallback : "");
}

KTime KDuzStreamOptions::GetTimeOption(const char* name, KTime fallback) const {
    KTime value = fallback;
    return GetOptionValue(name, &value, eValueKindTime) ? value : fallback;
}

bool KDuzStreamOptions::SetIntOption(const char* name, int value) {
    return SetOptionValue(name, &value, eValueKindInt);
}

bool KDuzStreamOptions::SetDoubleOption(const char* name, double value) {
    return SetOptionValue(name, &value, eValueKindDouble);
}

// A null value is stored as an empty string, not treated as a failure.
bool KDuzStreamOptions::SetStringOption(const char* name, const char* value) {
    const KString text(value != nullptr ? value : "");
    return SetOptionValue(name, &text, eValueKindString);
}

bool KDuzStreamOptions::SetTimeOption(const char* name, KTime value) {
    return SetOptionValue(name, &value, eValueKindTime);
}

KDuzProperty KDuzStreamOptions::AddOption(const char* name, const char* dataTypeName,
                                          const char* label) {
    // Options are created fresh: two options may not share a name, and a set
    // never adopts a property of another origin.
    return KDuzProperty::Create(this, name, PropertyDataTypeFromName(dataTypeName), label, true);
}

// Each failed option is skipped and the copy goes on with the rest; a target option of another
// kind keeps its own value.
void KDuzStreamOptions::CopyOptionsFrom(const KDuzStreamOptions& source) {
    const int count = source.GetPropertyCount();
    for (int i = 0; i < count; ++i) CopyOptionValue(i, source.GetPropertyAt(i));
}

// Tests the data type name "Bool", as Reset does, so the options Reset sets to false are exactly
// the ones this sets.
void KDuzStreamOptions::SetAllBoolOptions(bool value) {
    const int count = GetPropertyCount();
    for (int i = 0; i < count; ++i) {
        KDuzProperty option = GetPropertyAt(i);
        if (std::strcmp(option.GetDataType().GetName(), "Bool") == 0)
            option.SetValue(&value, eValueKindBool);
    }
}

}  // namespace duzsdk
