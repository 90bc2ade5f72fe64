/*
 * Gives each public property handle a shared record holding its name, label, limits, flags,
 * enumeration items and a value buffer sized by the value kind, and can tie that record to an
 * internal property of the owner's internal object through a weak handle. Copies of a handle share
 * one cell, so destroying through any copy empties the record for all of them. SetValue writes the
 * record's buffer first, then pushes it to the bound property inside a public-change marker and
 * tells the owner's internal object; GetValue pulls from the bound property into the buffer before
 * copying out. Numeric kinds convert into each other through a double, while other kinds must
 * match exactly. Free functions do the same reads and writes for internal properties and
 * getter/setter pairs without a handle, through a scratch that fits any kind.
 */
#include "sdk/object/KDuzProperty.h"

#include "platform/ThreadMemory.h"

#include "sdk/base/KMemory.h"
#include "sdk/base/KStringList.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace duzsdk {

// One counter per thread, starting at zero, so a marker made on one thread is not seen on another.
thread_local int KDuzPublicValueChange::sDepth = 0;


// ---- the shared record -------------------------------------------------------

class KDuzProperty_internal : public KDuzPlug_internal {
public:
    // Made with a null public plug, so ListEdited forwards no list edit to a public cursor.
    KDuzProperty_internal() : KDuzPlug_internal(nullptr) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override {
        // The type record is looked up by its registered name on each call.
        return PlugTypeInfoGetRecord(PlugTypeNumberOf("KDuzProperty_internal"));
    }

    KString name;
    // Null for none (the name stands in): few properties have one.
    std::unique_ptr<KString> label;
    // Both limits start unbounded, the same infinities that GetMinLimit and GetMaxLimit give for
    // an empty handle.
    double minLimit = -HUGE_VAL;
    double maxLimit = HUGE_VAL;
    unsigned flags = 0;
    // Decides Kind(), and so the size and layout of the buffer in `value`.
    PropertyDataType dataType;
    // The buffer of Kind(): inlineValue when it fits, else a KMemAlloc block; FreeValueBuffer
    // tells the two apart by address. Null when allocation failed.
    void* value = nullptr;
    void* userData = nullptr;
    // Made on the first item only and owned by the record; FreeRecord deletes it.
    KStringList* enumList = nullptr;
    int userTag = 0;
    // Not owned; null for a handle made from a manager alone.
    KDuzObject* owner = nullptr;
    // Weak: the internal property may go with its object behind our back.
    HdlKObject bound;
    KDuzSdkManager* manager = nullptr;
    // A value of up to four doubles is kept here rather than in a block of
    // its own: one allocation less for nearly every handle.
    alignas(double) unsigned char inlineValue[32];

    // The kind number indexes kKindSizes and picks every switch case below.
    int Kind() const { return dataType.GetValueKind(); }
    void SetLabel(const char* text) {
        // Null or empty text keeps no label, so GetLabel falls back to the name.
        if (text != nullptr && *text != '\0') label = std::make_unique<KString>(text);
        else label.reset();
    }
    // Null once the internal property has gone or when the handle holds something that is not a
    // KProperty.
    KProperty* Bound() const { return KPropertyCast(bound.Get()); }
};

// Every copy of a handle shares one cell; destroying the property through
// any copy empties the cell, so no copy is left pointing at a freed record.
struct KDuzProperty::Cell {
    // Null after DestroyProperty or a failed constructor; IsValid tests exactly this.
    KDuzProperty_internal* record = nullptr;
};

namespace {

// Bytes of each kind's buffer, read through KDuzValueKindSize. With 32 inline bytes, kind 6 (32)
// fits the record while kind 7 (128) takes a block of its own.
constexpr int kKindSizes[kValueKindCount] = {
    0,                          // 0 none
    1,                          // 1 bool
    4,                          // 2 integer
    4,                          // 3 float
    8,                          // 4 double
    24,                         // 5 three doubles
    32,                         // 6 four doubles
    128,                        // 7 matrix
    4,                          // 8 enumeration index
    sizeof(KString),            // 9 string
    8,                          // 10 time
    1,                          // 11 reference
    sizeof(KDuzOwnedBuffer*),   // 12 owned buffer
    0,                          // 13 none
};
// The table writes these sizes as literals, so the build stops if the types differ from them.
static_assert(sizeof(KgeMatrix) == 128 && sizeof(KTime) == 8 && sizeof(bool) == 1);

// Bool, integer, float, double and enumeration index: the kinds that convert into one another
// through a double.
bool IsNumericKind(int kind) {
    return kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 8;
}

// An enumeration index reads as its int; a kind that is not numeric reads as 0.
double ReadNumeric(const void* value, int kind) {
    switch (kind) {
        case 1: return *static_cast<const bool*>(value) ? 1.0 : 0.0;
        case 2:
        case 8: return *static_cast<const int*>(value);
        case 3: return *static_cast<const float*>(value);
        case 4: return *static_cast<const double*>(value);
        default: return 0.0;
    }
}

// NaN fails v == v and gives 0; values beyond the int range saturate instead of converting out of
// range. Example: 3e9 gives 2147483647, -2.7 truncates to -2.
int ClampToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Any nonzero value, NaN included, stores true for a bool; a float may lose precision from the
// double.
void WriteNumeric(void* out, int kind, double v) {
    switch (kind) {
        case 1: *static_cast<bool*>(out) = v != 0.0; break;
        case 2:
        case 8: *static_cast<int*>(out) = ClampToInt(v); break;
        case 3: *static_cast<float*>(out) = static_cast<float>(v); break;
        case 4: *static_cast<double*>(out) = v; break;
        default: break;
    }
}

// Builds the buffer of a kind: zeroed bytes, with the string and the
// owned-buffer pointer constructed in place.
void* NewValueBuffer(int kind, void* inlineBuffer, size_t inlineSize) {
    // Kind 4 (8 bytes) lands in the inline buffer and kind 7 (128) in a new block. A kind of size
    // 0 still gets a one-byte block, so `value` is non-null for it.
    const int size = KDuzValueKindSize(kind);
    void* buffer = size > 0 && static_cast<size_t>(size) <= inlineSize
                       ? inlineBuffer
                       : KMemAlloc(size > 0 ? static_cast<size_t>(size) : 1u);
    // On allocation failure the record keeps a null buffer, which CopyToBuffer and CopyFromBuffer
    // refuse.
    if (buffer == nullptr) return nullptr;
    std::memset(buffer, 0, size > 0 ? static_cast<size_t>(size) : 1u);
    // Zeroed first, then the string and the owned-buffer pointer are constructed over the zeroes,
    // since those two need real construction.
    if (kind == 9) new (buffer) KString();
    if (kind == 12) new (buffer) KDuzOwnedBuffer*(nullptr);
    return buffer;
}

// The kind must be the one the buffer was made with, so the string is destroyed and the owned
// buffer deleted correctly; the inline buffer itself is never freed.
void FreeValueBuffer(void* buffer, int kind, const void* inlineBuffer) {
    if (buffer == nullptr) return;
    if (kind == 9) static_cast<KString*>(buffer)->~KString();
    if (kind == 12) delete *static_cast<KDuzOwnedBuffer**>(buffer);
    if (buffer != inlineBuffer) KMemFree(buffer);
}

// The shared copy routine of SetValue and GetValue for one kind. Kind 12
// takes a `const KDuzOwnedBuffer*` record (null clears) on the way in and
// hands the bytes to a caller's `KDuzOwnedBuffer` on the way out.
bool CopyToBuffer(void* buffer, const void* value, int kind) {
    // Kinds 1 to 8 and 10 are plain bytes copied by their table size; kinds 0, 11 and 13 fall to
    // default and are refused.
    if (buffer == nullptr || value == nullptr) return false;
    switch (kind) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 10:
            std::memcpy(buffer, value, static_cast<size_t>(KDuzValueKindSize(kind)));
            return true;
        case 9:
            *static_cast<KString*>(buffer) = *static_cast<const KString*>(value);
            return true;
        case 12: {
            auto*& target = *static_cast<KDuzOwnedBuffer**>(buffer);
            const auto* source = static_cast<const KDuzOwnedBuffer*>(value);
            // The owned buffer is made on the first copy into it.
            if (target == nullptr) target = new KDuzOwnedBuffer;
            *target = *source;
            return true;
        }
        default: return false;
    }
}

// A stored owned-buffer pointer that is still null hands the caller an empty buffer.
bool CopyFromBuffer(void* out, const void* buffer, int kind) {
    if (buffer == nullptr || out == nullptr) return false;
    switch (kind) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 10:
            std::memcpy(out, buffer, static_cast<size_t>(KDuzValueKindSize(kind)));
            return true;
        case 9:
            *static_cast<KString*>(out) = *static_cast<const KString*>(buffer);
            return true;
        case 12: {
            const KDuzOwnedBuffer* source = *static_cast<KDuzOwnedBuffer* const*>(buffer);
            auto* target = static_cast<KDuzOwnedBuffer*>(out);
            if (source == nullptr) *target = KDuzOwnedBuffer();
            else *target = *source;
            return true;
        }
        default: return false;
    }
}

// The internal vector and colour templates hold four doubles and the matrix
// sixteen: values travel through a scratch that fits any of them, and only
// the kind's own components are copied.
int DoubleCountOfKind(int kind) { return kind == 5 ? 3 : kind == 6 ? 4 : kind == 7 ? 16 : 0; }

// Writes through the internal property's typed setters: a bool goes as 0 or 1 and a float widens
// to a double. A string goes only to String or CharPtr storage, the latter receiving a pointer to
// the KString's characters; a time goes only to Time storage.
void PushToBound(KProperty* property, const void* buffer, int kind) {
    switch (kind) {
        case 1: property->SetInt(*static_cast<const bool*>(buffer) ? 1 : 0); break;
        case 2:
        case 8: property->SetInt(*static_cast<const int*>(buffer)); break;
        case 3: property->SetDouble(*static_cast<const float*>(buffer)); break;
        case 4: property->SetDouble(*static_cast<const double*>(buffer)); break;
        case 9:
            if (property->GetStorage() == EPropertyStorage::String) {
                property->SetValue(buffer);
            } else if (property->GetStorage() == EPropertyStorage::CharPtr) {
                const char* text = static_cast<const KString*>(buffer)->Buffer();
                property->SetValue(&text);
            }
            break;
        case 5:
        case 6:
        case 7: {
            // Read first so the components the kind does not carry keep the bound property's
            // values; kind 5 overwrites 3 doubles (24 bytes) of the 16.
            double scratch[16] = {};
            property->GetDoubles(scratch);
            std::memcpy(scratch, buffer, static_cast<size_t>(DoubleCountOfKind(kind)) * sizeof(double));
            property->SetDoubles(scratch);
            break;
        }
        case 10:
            if (property->GetStorage() == EPropertyStorage::Time) property->SetValue(buffer);
            break;
        default: break;   // references and owned buffers live only in the record
    }
}

// Where storage does not match or GetDoubles fails, the buffer is left as it was, so it keeps the
// last value it held.
void PullFromBound(KProperty* property, void* buffer, int kind) {
    switch (kind) {
        case 1: *static_cast<bool*>(buffer) = property->GetInt() != 0; break;
        case 2:
        case 8: *static_cast<int*>(buffer) = property->GetInt(); break;
        case 3: *static_cast<float*>(buffer) = static_cast<float>(property->GetDouble()); break;
        case 4: *static_cast<double*>(buffer) = property->GetDouble(); break;
        case 9:
            if (property->GetStorage() == EPropertyStorage::String) {
                property->GetValue(buffer);
            } else if (property->GetStorage() == EPropertyStorage::CharPtr) {
                const char* text = nullptr;
                // A null character pointer becomes an empty string.
                property->GetValue(&text);
                *static_cast<KString*>(buffer) = text != nullptr ? text : "";
            }
            break;
        case 5:
        case 6:
        case 7: {
            double scratch[16] = {};
            if (property->GetDoubles(scratch))
                std::memcpy(buffer, scratch, static_cast<size_t>(DoubleCountOfKind(kind)) * sizeof(double));
            break;
        }
        case 10:
            if (property->GetStorage() == EPropertyStorage::Time) property->GetValue(buffer);
            break;
        default: break;
    }
}

// Data type of an internal property without a data type of its own, by code.
const char* DataTypeNameOfCode(int code) {
    // The code indexes the table directly: 0, a negative code or one past the last name gives
    // null.
    static constexpr const char* kNames[] = {
        nullptr,  "Integer",    "Bool",    "Float",  "Number",  "charptr", "Enum",
        "Time",   "KString",    "object",  "event",  "stringlist", "Vector4", "Vector",
        "Color",  "ColorAndAlpha", "Action", "Reference", "Matrix",
    };
    if (code <= 0 || code >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return nullptr;
    return kNames[code];
}

// A function-local static, so GetNameRef can return a reference even for an empty handle.
const KString& EmptyString() {
    static const KString empty;
    return empty;
}

}  // namespace

int KDuzValueKindSize(int kind) {
    // A kind outside the table has size 0.
    return kind >= 0 && kind < kValueKindCount ? static_cast<int>(kKindSizes[kind]) : 0;
}

// ---- owned buffers ----------------------------------------------------------

KDuzOwnedBuffer::KDuzOwnedBuffer(const KDuzOwnedBuffer& other) { Assign(other.data, other.length); }

KDuzOwnedBuffer& KDuzOwnedBuffer::operator=(const KDuzOwnedBuffer& other) {
    // Self-assignment leaves the buffer as it is.
    if (this != &other) Assign(other.data, other.length);
    return *this;
}

// KMemFree takes the null data of an empty buffer as well.
KDuzOwnedBuffer::~KDuzOwnedBuffer() { KMemFree(data); }

// Refuses a negative count, and a positive count with null bytes. The copy is made before the old
// block is freed, so on allocation failure false comes back and the old contents stay. A count of
// 0 leaves data null and length 0.
bool KDuzOwnedBuffer::Assign(const void* bytes, int count) {
    if (count < 0 || (count > 0 && bytes == nullptr)) return false;
    unsigned char* copy = nullptr;
    if (count > 0) {
        copy = static_cast<unsigned char*>(KMemAlloc(static_cast<size_t>(count)));
        if (copy == nullptr) return false;
        std::memcpy(copy, bytes, static_cast<size_t>(count));
    }
    KMemFree(data);
    reserved = 0;
    data = copy;
    length = count;
    return true;
}

// ---- type codes ------------------------------------------------------------

EPropertyTypeCode KDuzPropertyTypeCodeOf(const PropertyDataType& type) {
    // Names are tested before kinds because colours share kinds 5 and 6 with vectors: "Color" of
    // kind 5 gives Color, not Vector. Float and double both give Real.
    if (std::strcmp(type.GetName(), "Color") == 0 || std::strcmp(type.GetName(), "ColorAndAlpha") == 0)
        return ePropertyTypeColor;
    switch (type.GetValueKind()) {
        case 1: return ePropertyTypeBool;
        case 2: return ePropertyTypeInteger;
        case 3:
        case 4: return ePropertyTypeReal;
        case 5:
        case 6: return ePropertyTypeVector;
        case 7: return ePropertyTypeMatrix;
        case 8: return ePropertyTypeEnum;
        default: return ePropertyTypeUnidentified;
    }
}

const char* KDuzPropertyTypeCodeName(int code) {
    static constexpr const char* kNames[] = {"Unidentified", "Bool", "Real", "Color",
                                             "Integer", "Vector", "Enum"};
    // Codes 0 to 6 index the names in order; any other code gives null.
    return code >= 0 && code <= 6 ? kNames[code] : nullptr;
}

// ---- values without a handle -------------------------------------------------

PropertyDataType KDuzDataTypeOfInternal(const KProperty* property) {
    // First by the name of the internal data type, then by the value type code through
    // DataTypeNameOfCode; a null property, or no match in either, gives the invalid default type.
    PropertyDataType type;
    if (property == nullptr) return type;
    if (const KDataType* dataType = property->GetDataType()) type = PropertyDataTypeFromName(dataType->GetName());
    if (!type.IsValid()) {
        if (const char* name = DataTypeNameOfCode(property->GetValueType())) type = PropertyDataTypeFromName(name);
    }
    return type;
}

namespace {

// One value of a kind that travels, as a handle's buffer holds it.
struct ValueScratch {
    // 128 bytes hold the largest plain kind (a matrix); a string gets its own member because it
    // needs a constructed KString.
    alignas(double) unsigned char bytes[128] = {};
    KString text;

    void* Of(int kind) { return kind == 9 ? static_cast<void*>(&text) : static_cast<void*>(bytes); }
};

// What a handle's GetValue does once its buffer holds the value of kind own.
bool ScratchToCaller(ValueScratch& scratch, int own, void* out, int kind) {
    // Callers have already passed Convertible, so a kind that differs from own is numeric here, as
    // is own.
    if (kind == own) return CopyFromBuffer(out, scratch.Of(own), own);
    WriteNumeric(out, kind, ReadNumeric(scratch.Of(own), own));
    return true;
}

// What a handle's SetValue puts into its buffer; false where it refuses.
bool CallerToScratch(ValueScratch& scratch, int own, const void* value, int kind) {
    // A pair of non-numeric kinds that differ is refused before anything is written.
    if (kind == own) return CopyToBuffer(scratch.Of(own), value, own);
    if (!IsNumericKind(kind) || !IsNumericKind(own)) return false;
    WriteNumeric(scratch.Of(own), own, ReadNumeric(value, kind));
    return true;
}

bool Convertible(int own, const void* value, int kind) {
    // The own kind must pass KDuzValueKindTravels and either match the caller's kind or both must
    // be numeric.
    return value != nullptr && KDuzValueKindTravels(own) && (kind == own || (IsNumericKind(kind) && IsNumericKind(own)));
}

}  // namespace

bool KDuzReadInternalValue(KProperty* property, int own, void* out, int kind) {
    // Pulls into the scratch and then converts; where the bound storage does not match, the
    // scratch stays zeroed, so the caller gets 0 or an empty string.
    if (property == nullptr || !Convertible(own, out, kind)) return false;
    ValueScratch scratch;
    PullFromBound(property, scratch.Of(own), own);
    return ScratchToCaller(scratch, own, out, kind);
}

bool KDuzWriteInternalValue(KProperty* property, int own, const void* value, int kind) {
    // Converting first means a refused value leaves the internal property untouched; the marker
    // lives through the push.
    if (property == nullptr || !Convertible(own, value, kind)) return false;
    ValueScratch scratch;
    if (!CallerToScratch(scratch, own, value, kind)) return false;
    const KDuzPublicValueChange publicChange;
    PushToBound(property, scratch.Of(own), own);
    return true;
}

// The made templates hold bool, int, double, four doubles (vectors and
// colours), a matrix, a string or a time: a getter or setter of a property
// of kind own reads or takes that value.
bool KDuzReadAccessorOwnValue(KPropertyGetter getter, KPlug* owner, int own, void* out) {
    // What the scratch of KDuzReadAccessorValue would hand on, without its
    // string. A getter writes its template's value, which may be wider than
    // the kind's bytes; the bytes it leaves read as 0.
    alignas(double) unsigned char bytes[128];
    // Zeroes the first 8 bytes only, so a getter that writes fewer bytes leaves the rest read as
    // 0; a bool copies 1 byte and an int 4.
    const auto small = [&](size_t size) {
        std::memset(bytes, 0, sizeof(double));
        getter(owner, bytes);
        std::memcpy(out, bytes, size);
        return true;
    };
    switch (own) {
        case 1: return small(1);
        case 2:
        case 8: return small(4);
        case 4:
        case 10: return small(8);
        // The getter writes a double, which is narrowed for the float kind.
        case 3: {
            double value = 0.0;
            getter(owner, &value);
            *static_cast<float*>(out) = static_cast<float>(value);
            return true;
        }
        case 5:
        case 6: {
            // The template holds four doubles; kind 5 hands on 24 bytes and kind 6 all 32.
            double vector[4] = {};
            getter(owner, vector);
            std::memcpy(out, vector, own == 5 ? 3 * sizeof(double) : sizeof vector);
            return true;
        }
        case 7:
            std::memset(bytes, 0, sizeof bytes);
            getter(owner, bytes);
            std::memcpy(out, bytes, sizeof bytes);
            return true;
        default:
            return false;
    }
}

bool KDuzReadAccessorValue(KPropertyGetter getter, KPlug* owner, int own, void* out, int kind) {
    if (getter == nullptr || !Convertible(own, out, kind)) return false;
    // A matching kind other than string goes straight to the caller; a string and every conversion
    // go through the scratch, where the default case lets the getter write into the scratch's
    // KString.
    if (kind == own && own != 9) return KDuzReadAccessorOwnValue(getter, owner, own, out);
    ValueScratch scratch;
    void* buffer = scratch.Of(own);
    switch (own) {
        case 3: {
            double value = 0.0;
            getter(owner, &value);
            *static_cast<float*>(buffer) = static_cast<float>(value);
            break;
        }
        case 5:
        case 6: {
            double vector[4] = {};
            getter(owner, vector);
            std::memcpy(buffer, vector, static_cast<size_t>(DoubleCountOfKind(own)) * sizeof(double));
            break;
        }
        default:
            getter(owner, buffer);
            break;
    }
    return ScratchToCaller(scratch, own, out, kind);
}

bool KDuzWriteAccessorValue(KPropertyGetter getter, KPropertySetter setter, KPlug* owner, int own,
                            const void* value, int kind) {
    // The getter is needed too because multi-double kinds read the current value before writing it
    // back.
    if (getter == nullptr || setter == nullptr || !Convertible(own, value, kind)) return false;
    ValueScratch scratch;
    if (!CallerToScratch(scratch, own, value, kind)) return false;
    const void* buffer = scratch.Of(own);
    switch (own) {
        case 3: {
            // Widened because the setter's template takes a double.
            const double widened = *static_cast<const float*>(buffer);
            setter(owner, &widened);
            break;
        }
        case 5:
        case 6:
        case 7: {
            // The components the kind does not carry keep what they hold.
            double current[16] = {};
            getter(owner, current);
            std::memcpy(current, buffer, static_cast<size_t>(DoubleCountOfKind(own)) * sizeof(double));
            setter(owner, current);
            break;
        }
        default:
            setter(owner, buffer);
            break;
    }
    return true;
}

// ---- handles ---------------------------------------------------------------

const KDuzProperty KDuzProperty::Invalid;

namespace {

// Kind() is read from the record still alive, so the buffer is freed as the kind it was made with.
void FreeRecord(KDuzProperty_internal* record) {
    delete record->enumList;
    FreeValueBuffer(record->value, record->Kind(), record->inlineValue);
    delete record;
}

KDuzProperty_internal* NewRecord(KDuzSdkManager* manager, const char* name,
                                 const PropertyDataType& type, const char* label) {
    // Held by unique_ptr so an exception from the name or label assignment frees the record.
    std::unique_ptr<KDuzProperty_internal> record(new KDuzProperty_internal);
    record->name = name != nullptr ? name : "";
    record->SetLabel(label);
    record->dataType = type;
    record->manager = manager;
    // May be null when allocation fails; the record is returned all the same.
    record->value = NewValueBuffer(type.GetValueKind(), record->inlineValue, sizeof record->inlineValue);
    return record.release();
}

}  // namespace

// The manager comes from the owner; AddProperty gets this handle, which shares the cell with
// whatever copy the owner keeps.
KDuzProperty::KDuzProperty(KDuzObject* owner, const char* name, const PropertyDataType& type,
                           const char* label)
    : mCell(std::make_shared<Cell>()) {
    // A null owner leaves an ownerless record with no manager.
    mCell->record = NewRecord(owner != nullptr ? owner->GetSdkManager() : nullptr, name, type, label);
    if (owner == nullptr) return;
    try {
        owner->AddProperty(*this);
    } catch (...) {
        // The owner took nothing: the record is this handle's alone.
        FreeRecord(mCell->record);
        mCell->record = nullptr;
        throw;
    }
}

KDuzProperty::KDuzProperty(KDuzSdkManager* manager, const char* name, const PropertyDataType& type,
                           const char* label)
    : mCell(std::make_shared<Cell>()) {
    mCell->record = NewRecord(manager, name, type, label);
}

// Names and types the record from the internal property, binds it weakly, then copies label,
// limits, flags and enumeration items until GetEnumItem gives null; any exception frees the record
// and leaves the handle empty.
KDuzProperty::KDuzProperty(KDuzSdkManager* manager, KProperty* property)
    : mCell(std::make_shared<Cell>()) {
    KDuzProperty_internal* record = NewRecord(manager, property != nullptr ? property->GetName() : "",
                                              KDuzDataTypeOfInternal(property), "");
    mCell->record = record;
    if (property == nullptr) return;
    try {
        record->bound = HdlKObject::FromPlug(property);
        record->SetLabel(property->GetLabel());
        record->minLimit = property->GetMin();
        record->maxLimit = property->GetMax();
        record->flags = KDuzFlagsOfInternal(property->GetInfo().flags, property->GetPropertyFlags());
        // A callback list could be endless; no real list comes near the cap.
        for (int i = 0; i < 65536; ++i) {
            const char* text = property->GetEnumItem(i);
            if (text == nullptr) break;
            if (record->enumList == nullptr) record->enumList = new KStringList;
            record->enumList->Append(text);
        }
    } catch (...) {
        FreeRecord(record);
        mCell->record = nullptr;
        throw;
    }
}

KDuzProperty_internal* KDuzProperty::GetRecord() const {
    // A handle has no record when it has no cell or its cell was emptied.
    return mCell != nullptr ? mCell->record : nullptr;
}

KClassId KDuzProperty::ClassId() { return KDuzClassIdOf(eDuzClassProperty); }
KClassId KDuzProperty::GetClassId() const { return ClassId(); }

bool KDuzProperty::IsValid() const { return GetRecord() != nullptr; }

bool KDuzProperty::IsSame(const KDuzProperty& other) const {
    // Two empty handles are never the same.
    return GetRecord() != nullptr && GetRecord() == other.GetRecord();
}

bool KDuzProperty::IsBoundTo(const KProperty* property) const {
    return property != nullptr && GetBoundProperty() == property;
}

KDuzSdkManager* KDuzProperty::GetSdkManager() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->manager : nullptr;
}

void KDuzProperty::SetUserDataPtr(void* data) {
    if (KDuzProperty_internal* r = GetRecord()) r->userData = data;
}

void* KDuzProperty::GetUserDataPtr() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->userData : nullptr;
}

bool KDuzProperty::ConnectNotify(const KDuzConnectEvent& event) {
    KDuzProperty_internal* r = GetRecord();
    // A handle without a record or an owner refuses every connection; otherwise the owner decides.
    if (r == nullptr || r->owner == nullptr) return false;
    return r->owner->ConnectNotify(event);
}

// The record itself serves as the internal plug, null for an empty handle.
KPlug* KDuzProperty::GetInternalPlug(int) { return GetRecord(); }
const KPlug* KDuzProperty::GetInternalPlug(int) const { return GetRecord(); }

const KString& KDuzProperty::GetNameRef() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->name : EmptyString();
}

KString KDuzProperty::GetLabel() const {
    KDuzProperty_internal* r = GetRecord();
    if (r == nullptr) return KString();
    // With no label stored, the name is given as the label.
    return r->label != nullptr ? *r->label : r->name;
}

PropertyDataType KDuzProperty::GetDataType() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->dataType : PropertyDataType();
}

// Stored and forwarded to the bound property; the current value is not clamped to it.
void KDuzProperty::SetMinLimit(double limit) {
    KDuzProperty_internal* r = GetRecord();
    if (r == nullptr) return;
    r->minLimit = limit;
    if (KProperty* p = r->Bound()) p->SetMin(limit);
}

double KDuzProperty::GetMinLimit() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->minLimit : -HUGE_VAL;
}

void KDuzProperty::SetMaxLimit(double limit) {
    KDuzProperty_internal* r = GetRecord();
    if (r == nullptr) return;
    r->maxLimit = limit;
    if (KProperty* p = r->Bound()) p->SetMax(limit);
}

double KDuzProperty::GetMaxLimit() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->maxLimit : HUGE_VAL;
}

void KDuzProperty::SetUserTag(int tag) {
    if (KDuzProperty_internal* r = GetRecord()) r->userTag = tag;
}

int KDuzProperty::GetUserTag() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->userTag : 0;
}

KDuzObject* KDuzProperty::GetOwner() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->owner : nullptr;
}

void KDuzProperty::SetOwner(KDuzObject* owner) {
    if (KDuzProperty_internal* r = GetRecord()) r->owner = owner;
}

KProperty* KDuzProperty::GetBoundProperty() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->Bound() : nullptr;
}

// The owner hears only of a real change to the animatable bit. It may destroy this property while
// it answers, so the record is tested again before anything is written.
void KDuzProperty::ModifyFlag(unsigned bits, bool on) {
    KDuzProperty_internal* r = GetRecord();
    if (r == nullptr) return;
    if ((bits & kDuzPropertyAnimatable) && r->owner != nullptr &&
        ((r->flags & kDuzPropertyAnimatable) != 0) != on) {
        r->owner->PropertyFlagsChanging(*this, bits);
        if (GetRecord() == nullptr) return;
    }
    r->flags = on ? (r->flags | bits) : (r->flags & ~bits);
    KProperty* p = r->Bound();
    if (p == nullptr) return;
    // The internal flag 8 follows whether bit 8 is among the bits, whatever
    // `on` says: marking a built-in property (16, true) clears it. Files
    // written by this system depend on that, so it is kept.
    p->SetFlags(8, (bits & kDuzPropertyFlag8) != 0);
    // The public bits map onto internal info flags; only those present here are changed.
    int info = 0;
    if (bits & kDuzPropertyAnimatable) info |= KPropertyInfo::kAnimatable;
    if (bits & kDuzPropertyUser) info |= KPropertyInfo::kUser;
    if (bits & kDuzPropertyInfo128) info |= 0x080;
    if (info != 0) p->GetInfo().ModifyFlags(info, on);
}

void KDuzProperty::RestoreFlags(unsigned letters, bool boundFlag8) {
    constexpr unsigned kLetters = kDuzPropertyAnimatable | kDuzPropertyUser | kDuzPropertyFlag8;
    const KProperty* bound = GetBoundProperty();
    const bool flag8 = bound != nullptr && (bound->GetPropertyFlags() & 8) != 0;
    // Nothing is done when the tested bits already match and the bound flag 8 is as wanted (or
    // nothing is bound).
    if ((GetFlags() & kLetters) == (letters & kLetters) && (bound == nullptr || flag8 == boundFlag8)) return;
    // Bit 8 first, then the others, which clear the bound flag 8; and bit 8
    // again, which sets it, where it is wanted.
    ModifyFlag(kDuzPropertyFlag8, (letters & kDuzPropertyFlag8) != 0);
    ModifyFlag(kDuzPropertyAnimatable, (letters & kDuzPropertyAnimatable) != 0);
    ModifyFlag(kDuzPropertyUser, (letters & kDuzPropertyUser) != 0);
    if (boundFlag8) ModifyFlag(kDuzPropertyFlag8, (letters & kDuzPropertyFlag8) != 0);
}

// Writes the record only: the bound property and the owner are not told.
void KDuzProperty::InitRecordSettings(unsigned flags, double minimum, double maximum) {
    KDuzProperty_internal* r = GetRecord();
    if (r == nullptr) return;
    r->flags = flags;
    r->minLimit = minimum;
    r->maxLimit = maximum;
}

bool KDuzProperty::GetFlag(unsigned bits) const { return (GetFlags() & bits) != 0; }

unsigned KDuzProperty::GetFlags() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr ? r->flags : 0u;
}

// ---- values ----------------------------------------------------------------

bool KDuzProperty::SetValue(const void* value, int kind) {
    KDuzProperty_internal* r = GetRecord();
    // An empty handle or a null value is refused.
    if (r == nullptr || value == nullptr) return false;
    const int own = r->Kind();
    bool copied;
    // Example: a double 2.6 set on an integer kind stores 2, and 0.0 on a bool kind stores false.
    if (kind == own) {
        copied = CopyToBuffer(r->value, value, own);
    } else if (IsNumericKind(kind) && IsNumericKind(own)) {
        WriteNumeric(r->value, own, ReadNumeric(value, kind));
        copied = true;
    } else {
        return false;   // never read more of the caller's value than it holds
    }
    if (!copied) return false;
    // Pushed under the marker, then the owner's internal object is told, in that order.
    if (KProperty* p = r->Bound()) {
        const KDuzPublicValueChange publicChange;
        PushToBound(p, r->value, own);
    }
    if (KDuzObject* owner = r->owner) {
        if (KDuzObject_internal* internal = owner->GetInternalObject())
            internal->NotifyPropertyChanged(*this);
    }
    return true;
}

bool KDuzProperty::GetValue(void* out, int kind) const {
    KDuzProperty_internal* r = GetRecord();
    if (r == nullptr || out == nullptr) return false;
    const int own = r->Kind();
    if (kind != own && !(IsNumericKind(kind) && IsNumericKind(own))) return false;
    // The pull refreshes the record's buffer even through a const handle, so the record follows
    // changes made to the internal property.
    if (KProperty* p = r->Bound()) PullFromBound(p, r->value, own);
    if (kind == own) return CopyFromBuffer(out, r->value, own);
    WriteNumeric(out, kind, ReadNumeric(r->value, own));
    return true;
}

// Gives 0.0 when the handle is empty or its kind is not numeric.
double KDuzProperty::GetDouble() const {
    double value = 0.0;
    GetValue(&value, 4);
    return value;
}

duzVectorTemplate3<double> KDuzProperty::GetDouble3() const {
    duzVectorTemplate3<double> value(0.0, 0.0, 0.0);
    GetValue(&value, 5);
    return value;
}

// Always writes four values, zeros when the read fails, and reports the read's result.
bool KDuzProperty::GetDouble4(double out[4]) const {
    double value[4] = {0.0, 0.0, 0.0, 0.0};
    const bool ok = GetValue(value, 6);
    std::memcpy(out, value, sizeof value);
    return ok;
}

KgeMatrix KDuzProperty::GetMatrix() const {
    double zero[16] = {};
    KgeMatrix value(zero);
    GetValue(&value, 7);
    return value;
}

KString KDuzProperty::GetString() const {
    KString value;
    GetValue(&value, 9);
    return value;
}

KTime KDuzProperty::GetTime() const {
    KTime value;
    GetValue(&value, 10);
    return value;
}

bool KDuzProperty::ValueEquals(const KDuzProperty& other) const {
    // Values are read through GetValue, so bound values are current; float and double compare with
    // ==, so NaN never equals itself. Kinds 11 and 12 always give false.
    const int kind = GetValueKind();
    if (!IsValid() || !other.IsValid() || kind != other.GetValueKind()) return false;
    switch (kind) {
        case 1: {
            bool a = false, b = false;
            return GetValue(&a, 1) && other.GetValue(&b, 1) && a == b;
        }
        case 2:
        case 8: {
            int a = 0, b = 0;
            return GetValue(&a, kind) && other.GetValue(&b, kind) && a == b;
        }
        case 3: {
            float a = 0, b = 0;
            return GetValue(&a, 3) && other.GetValue(&b, 3) && a == b;
        }
        case 4: {
            double a = 0, b = 0;
            return GetValue(&a, 4) && other.GetValue(&b, 4) && a == b;
        }
        case 5:
        case 6:
        case 7: {
            double a[16] = {}, b[16] = {};
            if (!GetValue(a, kind) || !other.GetValue(b, kind)) return false;
            for (int i = 0; i < DoubleCountOfKind(kind); ++i)
                if (a[i] != b[i]) return false;
            return true;
        }
        case 9: {
            KString a, b;
            return GetValue(&a, 9) && other.GetValue(&b, 9) && a == b;
        }
        case 10: {
            KTime a, b;
            return GetValue(&a, 10) && other.GetValue(&b, 10) && a.Get() == b.Get();
        }
        default: return false;
    }
}

bool KDuzProperty::CopyValue(const KDuzProperty& other) {
    // The data types must match, not only the kinds; the 16-double scratch fits a matrix.
    if (!IsValid() || !other.IsValid() || GetDataType() != other.GetDataType()) return false;
    const int kind = GetValueKind();
    switch (kind) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 10: {
            double scratch[16] = {};   // room for the largest of these kinds
            return other.GetValue(scratch, kind) && SetValue(scratch, kind);
        }
        case 9: {
            KString text;
            return other.GetValue(&text, 9) && SetValue(&text, 9);
        }
        default: return false;
    }
}

// ---- enumerations ----------------------------------------------------------

int KDuzProperty::AddEnumValue(const char* text) {
    KDuzProperty_internal* r = GetRecord();
    // Only an enumeration kind takes items; null text counts as empty, and text holding '~' is
    // refused with -1.
    if (r == nullptr || r->Kind() != 8) return -1;
    if (text == nullptr) text = "";
    if (std::strchr(text, '~') != nullptr) return -1;
    // The bound property's list gets the item too; the result is what the record's list gives back
    // from Append.
    if (KProperty* p = r->Bound()) p->GetEnumList(true)->Append(text);
    if (r->enumList == nullptr) r->enumList = new KStringList;
    return r->enumList->Append(text);
}

int KDuzProperty::GetEnumCount() const {
    KDuzProperty_internal* r = GetRecord();
    return r != nullptr && r->enumList != nullptr ? r->enumList->GetCount() : 0;
}

const char* KDuzProperty::GetEnumValue(int index) const {
    KDuzProperty_internal* r = GetRecord();
    // Null for an index outside the record's list or a kind that is not an enumeration.
    if (r == nullptr || r->Kind() != 8 || index < 0 || index >= GetEnumCount()) return nullptr;
    return r->enumList->GetStringAt(index);
}

// ---- creation ----------------------------------------------------------------

KDuzProperty KDuzProperty::Create(KDuzObject* owner, const char* name, const PropertyDataType& type,
                                  const char* label, bool noLookup) {
    // A null owner gives an empty handle. Unless noLookup is set, a property of that name already
    // on the owner is returned instead of a new one.
    if (owner == nullptr) return KDuzProperty();
    if (!noLookup) {
        KDuzProperty found = owner->FindProperty(name, true);
        if (found.IsValid()) return found;
    }
    return KDuzProperty(owner, name, type, label);
}

// A property found by name is reused as it is; only a newly made one is marked built-in, ownerless
// when the owner is null.
void KDuzPropertyInitOnOwner(KDuzProperty& handle, KDuzObject* owner, const char* name,
                             const PropertyDataType& type, const char* label) {
    if (owner != nullptr) {
        KDuzProperty found = owner->FindProperty(name, true);
        if (found.IsValid()) {
            handle = found;
            return;
        }
    }
    handle = KDuzProperty(owner, name, type, label);
    handle.ModifyFlag(kDuzPropertyBuiltIn, true);
}

KDuzProperty* KDuzPropertyWrapInternal(KDuzSdkManager* manager, KProperty* property) {
    auto* handle = duzplatform::ThreadMemoryChecked(new (std::nothrow) KDuzProperty(manager, property));
    // Marked so that Destroy deletes the handle itself.
    if (handle != nullptr) handle->MarkHeapAllocated();
    return handle;
}

KDuzPlug* KDuzClassCreatorProperty(KDuzSdkManager* manager, const char* name) {
    // KDuzMakePlug turns running out of memory into a null plug.
    return KDuzMakePlug([&] {
        auto* handle = new KDuzProperty(manager, name, PropertyDataType(), "");
        handle->MarkHeapAllocated();
        return handle;
    });
}

// ---- binding -----------------------------------------------------------------

bool KDuzProperty::BindToOwnerInternal() {
    // Needs an owner, no binding yet, a valid data type other than an owned buffer, and the
    // owner's internal object.
    KDuzProperty_internal* r = GetRecord();
    if (r == nullptr || r->owner == nullptr || r->Bound() != nullptr) return false;
    if (!r->dataType.IsValid() || r->Kind() == 12) return false;
    KDuzObject_internal* internal = r->owner->GetInternalObject();
    if (internal == nullptr) return false;

    const KDataType* dataType = KDataTypeFindByName(r->dataType.GetName());
    // The type code comes from the registered data type when there is one, else from the type's
    // name; 0 means no internal type, and a character pointer is made a string.
    int code = dataType != nullptr ? KDataTypeToPropertyTypeCode(dataType)
                                   : KPropertyTypeFromName(r->dataType.GetName());
    if (code == 0) return false;
    if (code == eKPropCharPtr) code = eKPropString;

    // A class may have made the internal property already: the public
    // property takes it over, unless another public property wraps it.
    KProperty* existing = internal->FindPropertyByName(r->name.Buffer());
    // Adopts an existing internal property only when no other public property of the owner wraps
    // it.
    const bool adopt = existing != nullptr && r->owner->FindWrapperOf(existing) == nullptr;
    KProperty* p = internal->AddNewProperty(r->name.Buffer(), code, dataType, false, adopt);
    if (p == nullptr) return false;
    // Animatable sets both the info flag and the internal flag 8.
    if (r->flags & kDuzPropertyAnimatable) {
        p->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
        p->SetFlags(8, true);
    }
    if (r->flags & kDuzPropertyUser) p->GetInfo().ModifyFlags(KPropertyInfo::kUser, true);
    if (r->flags & kDuzPropertyInfo128) p->GetInfo().ModifyFlags(0x080, true);
    KString label = GetLabel();
    if (!label.IsEmpty()) p->SetLabel(label.Buffer());
    if (r->enumList != nullptr) {
        KStringList* list = p->GetEnumList(true);
        for (int i = 0; i < r->enumList->GetCount(); ++i) list->Append(r->enumList->GetStringAt(i));
    }
    // Kept weakly, so the internal property may go with its object.
    r->bound = HdlKObject::FromPlug(p);
    return true;
}

bool KDuzProperty::UnbindInternal() {
    KDuzProperty_internal* r = GetRecord();
    if (r == nullptr || r->owner == nullptr) return false;
    // The binding is cleared before removal; false when nothing was bound, true even when there is
    // no internal object to remove it from.
    KProperty* p = r->Bound();
    r->bound = HdlKObject();
    if (p == nullptr) return false;
    if (KDuzObject_internal* internal = r->owner->GetInternalObject()) internal->RemoveProperty(p);
    return true;
}

// ---- destruction -------------------------------------------------------------

void KDuzProperty::DestroyProperty() {
    // Work on a local reference: the owner's removal may delete the handle
    // this is called on when it is the owner's own copy.
    std::shared_ptr<Cell> cell = mCell;
    // The local cell keeps the cell alive when the owner's removal frees the handle this runs on.
    if (cell == nullptr || cell->record == nullptr) return;
    KDuzProperty_internal* r = cell->record;
    if (r->owner != nullptr) {
        // A copy is handed to the owner so the handle being removed is not this one.
        KDuzProperty keep(*this);
        r->owner->RemoveProperty(keep);
    }
    // Emptied before freeing, so every copy sharing the cell turns invalid.
    cell->record = nullptr;
    FreeRecord(r);
}

void KDuzProperty::Destroy(bool, bool) {
    // Read before DestroyProperty, which may delete the handle it runs on.
    const bool heap = mHeapAllocated;
    DestroyProperty();
    if (heap) delete this;
}

}  // namespace duzsdk
