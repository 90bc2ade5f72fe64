/*
 * Implements property plugs: typed reads and writes, names, settings, enum items, copying and text
 * forms, plus a property that holds a C string. Each typed accessor first checks the value type
 * code and the storage the subclass reports, then goes through the virtual GetValue and SetValue,
 * whose base versions do nothing. Changes to a name or a setting call SettingsChanging before the
 * state moves, so the owning object hears first; most setting changes then send a settings-changed
 * event. KPropertyTemplateSetUp fills in a new property in a fixed order and hands it to its owner
 * last.
 */
#include "sdk/object/KProperty.h"

#include "sdk/base/KStringList.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KObject.h"
#include "sdk/object/KPropertyTemplate.h"
#include "sdk/object/KWorld.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace duzsdk {

namespace {

// Saturating conversion used when a double is written to an integer-like property: NaN gives 0,
// values past either end of int give that end, and others truncate toward zero, so 3.9 gives 3,
// -3.9 gives -3 and 1e12 gives INT_MAX.
int ClampToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Drops every double quote wherever it sits, so a"b"c becomes abc; null text gives an empty
// string.
std::string WithoutQuotes(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    for (const char* p = text; *p; ++p) {
        if (*p != '"') out += *p;
    }
    return out;
}

// Most names hold no quote: those are taken as they are, without building
// a copy a character at a time (every property made pays for its name).
void AssignWithoutQuotes(KString& target, const char* text) {
    // Null text skips this path and gets an empty string from WithoutQuotes.
    if (text != nullptr && std::strchr(text, '"') == nullptr) {
        target = text;
        return;
    }
    target = WithoutQuotes(text).c_str();
}

}  // namespace

// Linear search of the type name table; null and unmatched names both yield 0.
int KPropertyTypeFromName(const char* name) {
    if (name == nullptr) return 0;
    for (int code = 0; code < static_cast<int>(std::size(kPropertyValueTypeNames)); ++code) {
        if (std::strcmp(kPropertyValueTypeNames[code], name) == 0) return code;
    }
    return 0;
}

const char* KPropertyTypeName(int code) {
    // Codes outside the table give the fixed text unknown instead of reading past it.
    if (code < 0 || code >= static_cast<int>(std::size(kPropertyValueTypeNames))) return "unknown";
    return kPropertyValueTypeNames[code];
}

// Returns the bits when they were set and 0 when they were cleared, so the result is nonzero only
// after a set.
int KPropertyInfo::ModifyFlags(int bits, bool set) {
    if (set) {
        flags |= bits;
        return bits;
    }
    flags &= ~bits;
    return 0;
}

void KPropertyInfo::SetEnumList(KPropertyEnumCallback callback) {
    enumCallback = callback;
    // The callback flag follows the callback: a null callback clears it, so GetEnumItem never
    // calls through a null pointer.
    ModifyFlags(kEnumCallback, callback != nullptr);
}

KProperty* KPropertyCast(KPlug* plug) {
    // The static cast is reached only after the plug type check, so any other plug yields null.
    if (plug == nullptr || !plug->IsPlugType(kPlugTypeKProperty)) return nullptr;
    return static_cast<KProperty*>(plug);
}

KProperty::KProperty() = default;

KProperty::~KProperty() {
    // The kTornDown check keeps Teardown from running twice when it already ran before
    // destruction.
    if (!(GetFlags() & kTornDown)) Teardown();
    // The enum list is freed here whatever the flags say; Teardown frees it earlier only for user
    // properties.
    delete mInfo.enumList;
    mInfo.enumList = nullptr;
}

KPlugTypeInfo* KProperty::ClassTypeInfo() { return PlugTypeInfoGetRecord(kPlugTypeKProperty); }

KPlugTypeInfo* KProperty::GetPlugTypeInfo() const { return ClassTypeInfo(); }

void KProperty::Teardown() {
    // A second call returns at once, which keeps the owner and the world from being told twice.
    if (GetFlags() & kTornDown) return;
    if (HasInfoFlag(KPropertyInfo::kUser)) {
        delete mInfo.enumList;
        mInfo.enumList = nullptr;
    }
    // A property deleted behind its object's back must not stay listed there,
    // nor in the world's property table.
    if (KObject* owner = GetOwnerObject()) owner->ForgetProperty(this);
    // A negative world id means the world's table never listed the property, so the world is not
    // asked.
    if (mInfo.worldId >= 0 && KWorldGet() != nullptr) KWorldGet()->RemoveProperty(this);
    KPlug::Teardown();
}

// ---- typed access ----------------------------------------------------------

int KProperty::GetInt() {
    // Each integer-like type is read only from the storage that matches it; any mismatch or other
    // type yields 0, and a bool reads as 1 or 0.
    switch (mInfo.valueType) {
        case eKPropInt:
        case eKPropEnum:
            if (GetStorage() == EPropertyStorage::Int) {
                int value = 0;
                GetValue(&value);
                return value;
            }
            return 0;
        case eKPropBool:
        case eKPropAction:
            if (GetStorage() == EPropertyStorage::Bool) {
                bool value = false;
                GetValue(&value);
                return value ? 1 : 0;
            }
            return 0;
        default:
            return 0;
    }
}

// Returns false without writing when the type or storage does not match; for bool and action types
// any nonzero value is stored as true, so SetInt(5) stores true.
bool KProperty::SetInt(int value) {
    switch (mInfo.valueType) {
        case eKPropInt:
        case eKPropEnum:
            if (GetStorage() != EPropertyStorage::Int) return false;
            SetValue(&value);
            return true;
        case eKPropBool:
        case eKPropAction: {
            if (GetStorage() != EPropertyStorage::Bool) return false;
            bool b = value != 0;
            SetValue(&b);
            return true;
        }
        default:
            return false;
    }
}

double KProperty::GetDouble() {
    switch (mInfo.valueType) {
        case eKPropInt:
        case eKPropBool:
        case eKPropEnum:
        case eKPropAction:
            // Integer-like types reuse GetInt, so a bool reads as 1.0 or 0.0.
            return static_cast<double>(GetInt());
        case eKPropFloat:
        case eKPropDouble:
            if (GetStorage() == EPropertyStorage::Double) {
                double value = 0.0;
                GetValue(&value);
                return value;
            }
            return 0.0;
        default:
            return 0.0;
    }
}

bool KProperty::SetDouble(double value) {
    switch (mInfo.valueType) {
        case eKPropInt:
        case eKPropBool:
        case eKPropEnum:
        case eKPropAction:
            // A double written to an integer-like property is clamped first: 2.7 stores 2 in an
            // int and true in a bool, while 0.4 becomes 0 and stores false.
            return SetInt(ClampToInt(value));
        case eKPropFloat:
        case eKPropDouble:
            if (GetStorage() != EPropertyStorage::Double) return false;
            SetValue(&value);
            return true;
        default:
            return false;
    }
}

// The raw value as doubles: one for a double, four for a vector, sixteen for
// a matrix; other storages go through the scalar accessors.
bool KProperty::GetDoubles(double* out) {
    if (out == nullptr) return false;
    // The raw path is taken for animatable properties and for codes 12 through 15; the caller's
    // buffer must then hold as many doubles as the storage gives, up to sixteen.
    const bool raw = HasInfoFlag(KPropertyInfo::kAnimatable) || IsVectorType(mInfo.valueType);
    if (raw) {
        switch (GetStorage()) {
            case EPropertyStorage::Double: GetValue(out); return true;
            case EPropertyStorage::Vector4: {
                KgeTVector v;
                GetValue(&v);
                std::memcpy(out, v.Data(), 4 * sizeof(double));
                return true;
            }
            case EPropertyStorage::Matrix: {
                KgeMatrix m;
                GetValue(&m);
                std::memcpy(out, m.Data(), 16 * sizeof(double));
                return true;
            }
            default: break;
        }
    }
    // Reached also when the raw path found another storage, such as an int, so one double is
    // written.
    if (IsScalarType(mInfo.valueType)) {
        *out = GetDouble();
        return true;
    }
    return false;
}

// Mirror of GetDoubles: reads one, four or sixteen doubles from the input according to the
// storage, or one through SetDouble for scalar types.
bool KProperty::SetDoubles(const double* in) {
    if (in == nullptr) return false;
    const bool raw = HasInfoFlag(KPropertyInfo::kAnimatable) || IsVectorType(mInfo.valueType);
    if (raw) {
        switch (GetStorage()) {
            case EPropertyStorage::Double: SetValue(in); return true;
            case EPropertyStorage::Vector4: {
                KgeTVector v(in);
                SetValue(&v);
                return true;
            }
            case EPropertyStorage::Matrix: {
                KgeMatrix m(in);
                SetValue(&m);
                return true;
            }
            default: break;
        }
    }
    if (IsScalarType(mInfo.valueType)) return SetDouble(in[0]);
    return false;
}

// The base leaves the output as it was, which is why every caller starts its local from a default
// value before reading.
void KProperty::GetValue(void*) {}

void KProperty::SetValue(const void*) {}

// ---- names -----------------------------------------------------------------

void KProperty::SettingsChanging() {
    // Only an owner that exposes the object interface is told; a property with no such owner
    // changes without notice.
    if (KObject* owner = GetOwnerObject()) owner->PropertySettingsChanging(this);
}

void KProperty::SetValueType(int code) {
    // The owner is told only when the code differs, but the code is stored either way.
    if (code != mInfo.valueType) SettingsChanging();
    mInfo.valueType = code;
}

void KProperty::SetDataType(const KDataType* type) {
    if (type != mInfo.dataType) SettingsChanging();
    mInfo.dataType = type;
}

namespace {
// Written only where a rename cannot reach the public object that lists the
// property without a handle (NameChanging): no path of a read or a write
// takes it, so the threads only ever read it.
std::atomic<std::uint64_t> gUnheardRenames{0};
}  // namespace

std::uint64_t KPropertyUnheardRenameCount() { return gUnheardRenames.load(std::memory_order_relaxed); }

// SettingsChanging runs first, so the owner hears of the change before the counter moves.
void KProperty::NameChanging() {
    SettingsChanging();
    // The owner makes the handle of a property it lists without one before
    // the change (the handle keeps the name it was listed under). Still
    // waiting, the property is listed by an object its owner does not lead
    // to (owner set or changed after the listing), which hears nothing.
    if (IsAwaitingWrapper()) gUnheardRenames.fetch_add(1, std::memory_order_relaxed);
}

void KProperty::StoreOwnedName(const char* text) {
    NameChanging();
    // The text is copied into the owned buffer with quotes removed, and the name then points into
    // that buffer, so the buffer must not change while kOwnedName is set.
    AssignWithoutQuotes(mInfo.ownedName, text);
    mInfo.name = mInfo.ownedName.Buffer();
    mInfo.flags |= KPropertyInfo::kOwnedName;
    // Reindexing follows the store, so the owner's index picks up the stored, quote-free name.
    if (KObject* owner = GetOwnerObject()) owner->ReindexProperty(this);
}

void KProperty::SetNameAndValueType(const char* name, int code) {
    NameChanging();
    // The name is borrowed, not copied: the caller's text must stay valid while it is the name,
    // and kOwnedName is cleared to mark that.
    mInfo.name = name != nullptr ? name : "";
    mInfo.flags &= ~KPropertyInfo::kOwnedName;
    mInfo.valueType = code;
    if (KObject* owner = GetOwnerObject()) owner->ReindexProperty(this);
}

bool KProperty::SetName(const char* text, bool unique) {
    KString candidate = unique ? MakeNameUnique(text) : KString(text != nullptr ? text : "");
    KString oldName(mInfo.name);
    // A listener may veto the rename through the before event; the name then stays as it was and
    // false is returned.
    if (!SendObjectEvent(0, kObjectEventBeforeRename, this, candidate.Buffer(), oldName.Buffer(), 0))
        return false;
    StoreOwnedName(candidate.Buffer());
    // The after event carries the requested name and the stored one, which differ when the request
    // held quotes.
    SendObjectEvent(0, kObjectEventAfterRename, this, candidate.Buffer(), mInfo.name, 0);
    return true;
}

// Works on a std::string: names of any length are handled, not only the
// first 1,023 characters.
KString KProperty::MakeNameUnique(const char* text) const {
    // Only spaces are trimmed from the ends, and a name that is empty after trimming becomes 1.
    std::string name = text != nullptr ? text : "";
    std::size_t first = name.find_first_not_of(' ');
    std::size_t last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.empty()) name = "1";

    KObject* owner = GetOwnerObject();
    auto taken = [&](const std::string& candidate) {
        // The check passes the property itself, so keeping its own current name is not a clash;
        // with no owner object no name is ever taken.
        return owner != nullptr && owner->IsPropertyNameTaken(candidate.c_str(), this);
    };
    if (!taken(name)) return KString(name.c_str());

    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    std::string stem;
    unsigned long long number;
    // A run of trailing digits is counted up from its value only when it has at most 18 digits,
    // which keeps strtoull and the increment inside its range; Gain7 gives Gain8, Gain09 gives
    // Gain10, 123 gives 124, and Gain gives Gain 1.
    if (digits < name.size() && name.size() - digits <= 18) {
        stem = name.substr(0, digits);
        number = std::strtoull(name.c_str() + digits, nullptr, 10) + 1;
    } else {
        stem = name + " ";
        number = 1;
    }
    std::string candidate = stem + std::to_string(number);
    while (taken(candidate)) candidate = stem + std::to_string(++number);
    return KString(candidate.c_str());
}

// ---- settings --------------------------------------------------------------

const KDataType* KProperty::GetDataType() const {
    // An explicit data type always wins; otherwise a few value types map to named types, and the
    // rest have none.
    if (mInfo.dataType != nullptr) return mInfo.dataType;
    switch (mInfo.valueType) {
        case eKPropDouble: return KDataTypeFindByName("Number");
        case eKPropTime: return KDataTypeFindByName("Time");
        case eKPropVector4D: return KDataTypeFindByName("Vector4");
        case eKPropVector3D: return KDataTypeFindByName("Vector");
        case eKPropColorRGB: return KDataTypeFindByName("Color");
        case eKPropColorRGBA: return KDataTypeFindByName("ColorAndAlpha");
        case eKPropMatrix: return KDataTypeFindByName("Matrix");
        default: return nullptr;
    }
}

void KProperty::SetFlags(int bits, bool set) {
    SettingsChanging();
    // No check for an unchanged value here: the owner is told and the event is sent on every call.
    mPropertyFlags = set ? (mPropertyFlags | bits) : (mPropertyFlags & ~bits);
    SendObjectEvent(0, kObjectEventSettingsChanged, this, nullptr, nullptr, 0);
}

bool KProperty::SetMinMax(double minimum, double maximum) {
    // Equal bounds skip both the notice and the event; a NaN bound never compares equal, so it is
    // always treated as a change.
    if (minimum == mInfo.minimum && maximum == mInfo.maximum) return true;
    SettingsChanging();
    mInfo.minimum = minimum;
    mInfo.maximum = maximum;
    SendObjectEvent(0, kObjectEventSettingsChanged, this, nullptr, nullptr, 0);
    return true;
}

void KProperty::SetMin(double minimum) {
    if (minimum == mInfo.minimum) return;
    SettingsChanging();
    mInfo.minimum = minimum;
    SendObjectEvent(0, kObjectEventSettingsChanged, this, nullptr, nullptr, 0);
}

void KProperty::SetMax(double maximum) {
    if (maximum == mInfo.maximum) return;
    SettingsChanging();
    mInfo.maximum = maximum;
    SendObjectEvent(0, kObjectEventSettingsChanged, this, nullptr, nullptr, 0);
}

void KProperty::SetLabel(const char* text) {
    SettingsChanging();
    // Unlike the other settings, a label change sends no settings-changed event; null text becomes
    // an empty label.
    mInfo.label = (text != nullptr) ? text : "";
}

KStringList* KProperty::GetEnumList(bool create) {
    // A caller that may create the list is about to change it.
    if (create) SettingsChanging();
    // The list is made on demand and belongs to the property, which frees it on destruction;
    // without create the result may be null.
    if (mInfo.enumList == nullptr && create) mInfo.enumList = new KStringList;
    return mInfo.enumList;
}

const char* KProperty::GetEnumItem(int index) {
    if (index < 0) return nullptr;
    // A user property takes items only from its own list; otherwise the callback wins over the
    // static list, and the property's own list comes last. A negative index yields null before any
    // of them is asked.
    if (HasInfoFlag(KPropertyInfo::kUser)) {
        return mInfo.enumList != nullptr ? mInfo.enumList->GetStringAt(index) : nullptr;
    }
    if (HasInfoFlag(KPropertyInfo::kEnumCallback) && mInfo.enumCallback != nullptr)
        return mInfo.enumCallback(GetOwner(), index);
    if (mInfo.staticEnumList != nullptr) return mInfo.staticEnumList->GetStringAt(index);
    return mInfo.enumList != nullptr ? mInfo.enumList->GetStringAt(index) : nullptr;
}

void KProperty::Init(const char* name, KObject* object, KPropertyGetter getter,
                     KPropertySetter setter) {
    // The property joins the object as a child before it is named, so NameChanging can reach the
    // owner; the name is borrowed as in SetNameAndValueType.
    if (object != nullptr) object->AddChildPlug(this);
    NameChanging();
    mInfo.name = name != nullptr ? name : "";
    mInfo.flags &= ~KPropertyInfo::kOwnedName;
    mInfo.getter = getter;
    mInfo.setter = setter;
    if (object != nullptr) object->ReindexProperty(this);
}

void KProperty::ConnectTo(KPlug* target) {
    if (target != nullptr) ConnectSource(target);
}

KObject* KProperty::GetOwnerObject() const {
    KPlug* owner = GetOwner();
    if (owner == nullptr) return nullptr;
    // Returns null when the owner plug does not expose the object interface.
    return static_cast<KObject*>(owner->GetInterface(KObject::kInterfaceObject));
}

bool KProperty::IsScalarType(int code) {
    return code == 1 || code == 2 || code == 3 || code == 4 || code == 6 || code == 16;
}

bool KProperty::IsVectorType(int code) { return code >= 12 && code <= 15; }

// ---- references ------------------------------------------------------------

KProperty* KProperty::GetSourceProperty(int index) {
    // Connections are held by the property's child plug of the property type; a property without
    // that child, or a source that is not a property, yields null.
    KPlug* view = GetChildPlug(PlugTypeInfoGet(kPlugTypeKProperty));
    return view != nullptr ? KPropertyCast(view->GetSource(index)) : nullptr;
}

KProperty* KProperty::GetDestinationProperty(int index) {
    KPlug* view = GetChildPlug(PlugTypeInfoGet(kPlugTypeKProperty));
    return view != nullptr ? KPropertyCast(view->GetDestination(index)) : nullptr;
}

KProperty* KProperty::GetReferencedProperty() {
    // For a reference property this is its first source property and may be null when nothing is
    // connected; any other property refers to itself.
    if (mInfo.valueType == eKPropReference) return GetSourceProperty(0);
    return this;
}

int KProperty::GetReferrerCount() {
    // A property flagged as a registered child reports no referrers; otherwise only destinations
    // that are properties are counted.
    if (GetFlags() & kRegisteredChild) return 0;
    int count = 0;
    for (int i = 0; i < GetDestinationCount(); ++i) {
        if (KPropertyCast(GetDestination(i)) != nullptr) ++count;
    }
    return count;
}

// ---- copying ---------------------------------------------------------------

void KProperty::CopyValueFrom(KProperty* other) {
    // Null, the property itself and a destination of the event type are skipped with no read at
    // all.
    if (other == nullptr || other == this || mInfo.valueType == eKPropEvent) return;
    // Values move only between properties of the same value type and storage; otherwise the source
    // is still read, through its getter if it has one, but nothing is written.
    const bool same = other->GetValueType() == mInfo.valueType && other->GetStorage() == GetStorage();
    switch (other->GetStorage()) {
#define DUZ_COPY_CASE(Storage, Type, Init)      \
    case EPropertyStorage::Storage: {           \
        Type scratch = Init;                    \
        other->GetValue(&scratch);              \
        if (same) SetValue(&scratch);           \
        break;                                  \
    }
        DUZ_COPY_CASE(Int, int, 0)
        DUZ_COPY_CASE(Bool, bool, false)
        DUZ_COPY_CASE(Double, double, 0.0)
        DUZ_COPY_CASE(Time, KTime, KTime())
        DUZ_COPY_CASE(Vector4, KgeTVector, KgeTVector())
        DUZ_COPY_CASE(String, KString, KString())
        DUZ_COPY_CASE(CharPtr, const char*, nullptr)
        DUZ_COPY_CASE(Object, KObject*, nullptr)
        DUZ_COPY_CASE(Property, KProperty*, nullptr)
        DUZ_COPY_CASE(Matrix, KgeMatrix, KgeMatrix())
#undef DUZ_COPY_CASE
        default: break;
    }
}

KProperty* KProperty::CloneInto(KObject* object) {
    // Animatable properties are not cloned, nor are types missing from the switch below; both give
    // null.
    if (object == nullptr || HasInfoFlag(KPropertyInfo::kAnimatable)) return nullptr;
    std::string name = GetName();
    // Suffixes pile up rather than replace: when Gain exists the first try is Gain 0, and when
    // that exists too it becomes Gain 0 1.
    for (int i = 0; object->FindPropertyByName(name.c_str()) != nullptr; ++i) {
        name += " " + std::to_string(i);
    }
    const bool user = HasInfoFlag(KPropertyInfo::kUser);
    const KDataType* type = mInfo.dataType;
    KProperty* clone = nullptr;
    switch (mInfo.valueType) {
        case eKPropInt: clone = new KPropertyTemplate<int>(object, name.c_str(), type, user); break;
        case eKPropEnum:
            clone = new KPropertyTemplate<int>(object, name.c_str(), type, user, nullptr, 0, eKPropEnum);
            break;
        case eKPropBool: clone = new KPropertyTemplate<bool>(object, name.c_str(), type, user); break;
        case eKPropAction:
            clone = new KPropertyTemplate<bool>(object, name.c_str(), type, user, nullptr, 0, eKPropAction);
            break;
        case eKPropDouble: clone = new KPropertyTemplate<double>(object, name.c_str(), type, user); break;
        case eKPropTime: clone = new KPropertyTemplate<KTime>(object, name.c_str(), type, user); break;
        case eKPropObject:
            clone = new KPropertyTemplate<KObject*>(object, name.c_str(), type, user);
            break;
        case eKPropVector3D:
            clone = new KPropertyTemplate<KgeTVector>(object, name.c_str(), type, user);
            break;
        case eKPropColorRGB:
            clone = new KPropertyTemplate<KgeRGBVector>(object, name.c_str(), type, user);
            break;
        case eKPropColorRGBA:
            clone = new KPropertyTemplate<KgeRGBAVector>(object, name.c_str(), type, user);
            break;
        case eKPropReference:
            clone = new KPropertyTemplate<KProperty*>(object, name.c_str(), type, user,
                                                      GetReferencedProperty());
            break;
        case eKPropCharPtr:
        // Text held by a pointer and text held in a string both clone into a string property.
        case eKPropString:
            clone = new KPropertyTemplate<KString>(object, name.c_str(), type, user);
            break;
        default: return nullptr;
    }
    // Only the bounds follow the clone; the value itself is not copied here.
    clone->SetMinMax(mInfo.minimum, mInfo.maximum);
    return clone;
}

// ---- text forms ------------------------------------------------------------

KString KProperty::ToString() {
    char buffer[256];
    switch (mInfo.valueType) {
        // A storage that does not match the type reads as 0 through GetInt, so the text is 0
        // rather than ?.
        case eKPropInt: return KString(GetInt());
        case eKPropBool:
        case eKPropAction: return KString(GetInt() ? "True" : "False");
        case eKPropFloat:
        case eKPropDouble: return KString(GetDouble());
        case eKPropCharPtr: {
            if (GetStorage() != EPropertyStorage::CharPtr) break;
            const char* text = nullptr;
            GetValue(&text);
            return KString(text != nullptr ? text : "");
        }
        case eKPropEnum: {
            // An enum whose index has no item gives an empty string.
            const char* item = GetEnumItem(GetInt());
            return KString(item != nullptr ? item : "");
        }
        case eKPropTime: {
            if (GetStorage() != EPropertyStorage::Time) break;
            KTime time;
            GetValue(&time);
            char text[KTime::kTimeStringCapacity];
            return KString(time.GetTimeString(text, sizeof text, KTime::eFramesMarked));
        }
        case eKPropString: {
            if (GetStorage() != EPropertyStorage::String) break;
            KString text;
            GetValue(&text);
            return text;
        }
        case eKPropObject: {
            // Object lists and empty object slots give fixed marker texts instead of a name.
            if (HasInfoFlag(KPropertyInfo::kIsObjectList)) return KString("ObjectList!");
            KObject* object = nullptr;
            if (GetStorage() == EPropertyStorage::Object) GetValue(&object);
            if (object == nullptr) return KString("Object!");
            return KString(object->GetFullName());
        }
        case eKPropVector4D:
        case eKPropColorRGB:
        case eKPropColorRGBA:
        case eKPropVector3D: {
            if (GetStorage() != EPropertyStorage::Vector4) break;
            KgeTVector v;
            GetValue(&v);
            // A 3D vector prints three components and the other vector and color types four;
            // snprintf cuts any text longer than the 256-byte buffer.
            if (mInfo.valueType == eKPropVector3D)
                std::snprintf(buffer, sizeof buffer, "{%f,%f,%f}", v[0], v[1], v[2]);
            else
                std::snprintf(buffer, sizeof buffer, "{%f,%f,%f,%f}", v[0], v[1], v[2], v[3]);
            return KString(buffer);
        }
        default: break;
    }
    // Mismatched storage and types with no text form end here as a question mark.
    return KString("?");
}

bool KProperty::FromString(const char* text) {
    if (text == nullptr) return false;
    switch (mInfo.valueType) {
        case eKPropInt: {
            if (GetStorage() != EPropertyStorage::Int) return false;
            // atoi reports no errors: 12abc stores 12 and abc stores 0, and both return true.
            int value = std::atoi(text);
            SetValue(&value);
            return true;
        }
        case eKPropBool: {
            if (GetStorage() != EPropertyStorage::Bool) return false;
            bool value;
            // Only true and false, in any letter case, are accepted; other text returns false and
            // leaves the value alone.
            if (KStringCompareNoCase(text, "true") == 0) value = true;
            else if (KStringCompareNoCase(text, "false") == 0) value = false;
            else return false;
            SetValue(&value);
            return true;
        }
        case eKPropFloat:
        case eKPropDouble: {
            if (GetStorage() != EPropertyStorage::Double) return false;
            // Like atoi, atof stores 0.0 for text that is not a number and still returns true.
            double value = std::atof(text);
            SetValue(&value);
            return true;
        }
        case eKPropCharPtr: {
            // The text is copied by the property, never borrowed.
            if (GetStorage() != EPropertyStorage::CharPtr) return false;
            // SetValue receives the address of the text pointer, the form every char-pointer value
            // takes.
            SetValue(&text);
            return true;
        }
        case eKPropTime: {
            if (GetStorage() != EPropertyStorage::Time) return false;
            KTime time;
            // Text that does not parse as a time returns false before anything is written.
            if (!time.SetTimeString(text)) return false;
            SetValue(&time);
            return true;
        }
        case eKPropString: {
            if (GetStorage() != EPropertyStorage::String) return false;
            KString value(text);
            SetValue(&value);
            return true;
        }
        // Enum, object, vector and the other types have no text parser and return false.
        default: return false;
    }
}

// ---- templates -------------------------------------------------------------

void KPropertyTemplateSetUp(KProperty* property, KObject* owner, const char* name,
                            const KDataType* dataType, bool user, KProperty* referenceTarget,
                            int propertyFlags, int code) {
    KPropertyInfo& info = property->GetInfo();
    // Property flags come first and the child link before the name; the owner lists the property
    // only at the end, once its name, flags, data type and value type are in place.
    property->InitPropertyFlags(propertyFlags);
    if (owner != nullptr) owner->AddChildPlug(property);
    AssignWithoutQuotes(info.ownedName, name);
    info.name = info.ownedName.Buffer();
    info.flags |= KPropertyInfo::kOwnedName | KPropertyInfo::kOwned;
    if (user) info.flags |= KPropertyInfo::kUser;
    info.dataType = dataType;
    // A reference target is connected as a source, which GetSourceProperty later reads back.
    if (referenceTarget != nullptr) property->ConnectSource(referenceTarget);
    info.valueType = code;
    if (owner != nullptr) owner->AddProperty(property);
}

KPropertyCharPtr::KPropertyCharPtr(KObject* owner, const char* name, const KDataType* dataType,
                                   bool user, int propertyFlags) {
    KPropertyTemplateSetUp(this, owner, name, dataType, user, nullptr, propertyFlags, eKPropCharPtr);
}

KPropertyCharPtr::~KPropertyCharPtr() {
    if (!(GetFlags() & kTornDown)) Teardown();
}

void KPropertyCharPtr::GetValue(void* out) {
    if (mInfo.getter != nullptr) {
        const char* produced = nullptr;
        mInfo.getter(GetOwner(), &produced);
        // With a getter the value is fetched afresh on each read and cached; mIsNull keeps a null
        // text apart from an empty one.
        mIsNull = produced == nullptr;
        mText = produced != nullptr ? produced : "";
    }
    // The pointer handed out points into mText and stays valid only until the next read or write
    // changes it.
    if (out != nullptr) *static_cast<const char**>(out) = mIsNull ? nullptr : mText.Buffer();
}

void KPropertyCharPtr::SetValue(const void* in) {
    if (in == nullptr) return;
    // The changing event receives the current text, or null, before anything moves, so listeners
    // can compare old and new.
    const char* current = mIsNull ? nullptr : mText.Buffer();
    SendValueEvent(0, kValueEventChanging, this, in, &current, 0);
    // The input is the address of a text pointer, not the text itself.
    const char* text = *static_cast<const char* const*>(in);
    if (mInfo.setter != nullptr) {
        // With a setter the owner stores the value, and the cached text is left as it was.
        mInfo.setter(GetOwner(), in);
    } else {
        mIsNull = text == nullptr;
        KString copy(text != nullptr ? text : "");   // the text may be our own buffer
        mText = copy;
    }
    SendValueEvent(0, kValueEventChanged, this, in, nullptr, 0);
}

}  // namespace duzsdk
