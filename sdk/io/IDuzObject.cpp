/*
 * Reads objects' properties from field blocks and keeps a name-to-object map for resolving names
 * during a read. Name mappings and removals are queued as pending entries in one shared text
 * buffer and replayed into the case-sensitive map only when a lookup or unmap needs it. Names
 * mapped as mirrored are also copied aside, so they can later be forgotten or pointed at a
 * replacement object. Property reading handles two layouts: a versioned "Properties" block read
 * property by property, and a "Properties60" block whose entries are matched by name to existing
 * properties or created on the object. The object also keeps one optional held object, destroyed
 * on release when owned.
 */
#include "sdk/io/IDuzObject.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "sdk/base/KMemory.h"
#include "sdk/base/KStringList.h"
#include "sdk/base/KTemporaryFileManager.h"
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KObject.h"
#include "sdk/object/KProperty.h"

namespace duzsdk {

namespace {

// Passed to the constructors of all three maps.
constexpr int kMapBlockSize = 20;

// Property flags the block readers test and set.
constexpr int kFlagTouched = 8;      // '+' in the flag text
constexpr int kFlagNotStored = 16;   // never read from a block
constexpr int kFlagNotUser = 128;    // made for a block entry without 'U'

// Only names containing "::" get their suffix stripped or their object's own name recorded.
bool HasNameSeparator(const char* name) { return std::strstr(name, "::") != nullptr; }

// Null field readings become empty text, so the KString built from them can be tested and
// searched.
const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// The pointer and ownership are read before Clear, so the holder is already empty when the object
// is destroyed; an unowned object is only dropped, never destroyed.
void KObjectHolderRef::Release() {
    IKObject* held = object;
    const bool wasOwned = owned != 0;
    Clear();
    if (held != nullptr && wasOwned) held->Destroy();
}

// The suffix is five characters that begin and end with '&'. Example: "A::B&abc&" has length 9,
// with '&' at index 8 and at index 4, so the stripped name is the first four characters, "A::B".
// Names shorter than five characters or without "::" are left alone.
bool KDuzStripObjectNameSuffix(const char* name, KString& stripped) {
    if (name == nullptr || !HasNameSeparator(name)) return false;
    const size_t length = std::strlen(name);
    if (length <= 4 || length < 5) return false;
    if (name[length - 1] != '&' || name[length - 5] != '&') return false;
    stripped = KString(name, static_cast<int>(length - 5));
    return true;
}

// Returns null instead of throwing when allocation fails.
IDuzObject* IDuzObject::Create() { return new (std::nothrow) IDuzObject; }

// Names and owned values are compared case-sensitively, so "Cube" and "cube" are different keys;
// the pointer map keeps its default comparison.
IDuzObject::IDuzObject() : mNames(kMapBlockSize), mOwnedValues(kMapBlockSize), mPointerMap(kMapBlockSize) {
    mNames.SetCaseSensitive(true);
    mOwnedValues.SetCaseSensitive(true);
}

// Each owned value is freed with KMemFree before the map is cleared, since clearing drops only the
// entries.
IDuzObject::~IDuzObject() {
    for (int i = 0; i < mOwnedValues.Count(); ++i) KMemFree(mOwnedValues.GetAt(i));
    mOwnedValues.Clear();
    mNames.Clear();
    mHeld.Release();
    // The field file part closes any open file in its own destructor.
}

// Both object ids return this object; the holder id returns the IFBObjectHolder base, whose
// address can differ from this; any other id gives null.
void* IDuzObject::GetInterface(int id) {
    switch (id) {
        case kInterfaceObject:
        case kInterfaceDuzObject: return this;
        case kInterfaceHolder: return static_cast<IFBObjectHolder*>(this);
        default: return nullptr;
    }
}

void IDuzObject::Destroy() { delete this; }

// Passing the held object again changes only its ownership flag, so it is not destroyed and set
// again; a different object first releases the old one, destroying it if owned. A null object is
// never marked owned.
void IDuzObject::SetHeldObject(IKObject* object, bool owned) {
    if (object == mHeld.object) {
        mHeld.owned = owned ? 1 : 0;
        return;
    }
    mHeld.Release();
    mHeld.object = object;
    mHeld.owned = object != nullptr && owned ? 1 : 0;
}

void IDuzObject::MapObjectName(const char* name, KDuzObject* object, bool mirrored) {
    if (name == nullptr) return;
    // Offsets into mPendingText are stored rather than pointers, because later appends may move
    // the buffer; each text is followed by '\0' so an offset reads as its own string.
    PendingName pending{mPendingText.size(), object, kNoOwn, false, mirrored};
    const size_t length = std::strlen(name);
    mPendingText.append(name, length).push_back('\0');
    // The object's own name goes in as it is now: it may be renamed or
    // gone by the time the map is asked.
    const char* own = object != nullptr && HasNameSeparator(name) ? object->GetName() : nullptr;
    const size_t ownLength = own != nullptr ? std::strlen(own) : 0;
    // Example: name "Model::Cube" with own name "Cube" has length 11 and own length 4; the name
    // ends with "Cube", so the own offset is 7 and no extra text is stored. An own name that is
    // not a tail of the name is copied after it, at offset length + 1. The length check keeps
    // every offset below the kNoOwn marker.
    if (ownLength != 0 && ownLength < length && length < kNoOwn) {
        if (std::memcmp(name + length - ownLength, own, ownLength) == 0) {
            pending.own = static_cast<uint32_t>(length - ownLength);
        } else {
            pending.own = static_cast<uint32_t>(length + 1);
            mPendingText.append(own, ownLength).push_back('\0');
        }
    }
    mPendingNames.push_back(pending);
}

// Pending entries are replayed in the order they were queued, so a mapping followed by a forget of
// the same name ends with the name removed.
void IDuzObject::SettleNames() const {
    if (mPendingNames.empty()) return;
    for (const PendingName& pending : mPendingNames) {
        const char* name = mPendingText.c_str() + pending.name;
        KString stripped;
        const char* key = KDuzStripObjectNameSuffix(name, stripped) ? stripped.Buffer() : name;
        if (pending.forget) {
            // A forget entry removes the name only when it names no object, or when the map still
            // holds that object under the key; a later mapping of the same name to another object
            // survives.
            if (pending.object == nullptr || mNames.Find(key) == pending.object) mNames.Remove(name);
            continue;
        }
        const char* own = pending.own != kNoOwn ? name + pending.own : nullptr;
        // The own name is added only when free, so the first object mapped under it keeps it.
        if (own != nullptr && mNames.Find(own) == nullptr) mNames.Insert(own, pending.object);
        // The map keeps one object per name: lookups must find the first
        // one mapped, and the sorted map would put a second entry in front
        // of it.
        if (mNames.Find(key) == nullptr) mNames.Insert(key, pending.object);
        // Mirrored names are copied to their own text, because the pending buffers are freed below
        // and ForgetMirroredNames needs the names later. The own offset stays npos when there is
        // no own name.
        if (pending.mirrored) {
            SettledName settled{mSettledMirroredText.size(), std::string::npos, pending.object};
            mSettledMirroredText.append(name).push_back('\0');
            if (own != nullptr) {
                settled.own = mSettledMirroredText.size();
                mSettledMirroredText.append(own).push_back('\0');
            }
            mSettledMirrored.push_back(settled);
        }
    }
    // The storage goes too: a read of a million objects took it down.
    std::vector<PendingName>().swap(mPendingNames);
    std::string().swap(mPendingText);
}

// The settled lists are swapped out first, which also empties them. Each mirrored name and own
// name is then queued as a forget entry. Those entries are not marked mirrored, so the erase below
// keeps them and drops only mirrored mappings that were never settled.
void IDuzObject::ForgetMirroredNames() {
    // The objects may be gone by now: only the pointer values are compared,
    // nothing behind them is touched.
    std::vector<SettledName> settled;
    settled.swap(mSettledMirrored);
    std::string text;
    text.swap(mSettledMirroredText);
    for (const SettledName& name : settled) {
        ForgetObjectName(text.c_str() + name.name, name.object);
        if (name.own != std::string::npos) ForgetObjectName(text.c_str() + name.own, name.object);
    }
    std::erase_if(mPendingNames, [](const PendingName& pending) { return pending.mirrored; });
    if (mPendingNames.empty()) {
        std::vector<PendingName>().swap(mPendingNames);
        std::string().swap(mPendingText);
    }
}

// Entries not yet settled just take the replacement object. A settled entry changes its map entry
// only while the map still holds the old object under that key; a null replacement leaves the
// entry as it is. The stored object is updated, so a later forget compares against the new one.
void IDuzObject::RemapMirroredNames(const std::function<KDuzObject*(const KDuzObject*)>& replacement) {
    for (PendingName& pending : mPendingNames) {
        if (!pending.mirrored || pending.forget) continue;
        if (KDuzObject* other = replacement(pending.object)) pending.object = other;
    }
    for (SettledName& settled : mSettledMirrored) {
        KDuzObject* other = replacement(settled.object);
        if (other == nullptr) continue;
        const char* name = mSettledMirroredText.c_str() + settled.name;
        KString stripped;
        const char* key = KDuzStripObjectNameSuffix(name, stripped) ? stripped.Buffer() : name;
        if (mNames.Find(key) == settled.object) {
            mNames.Remove(name);
            if (mNames.Find(key) == nullptr) mNames.Insert(key, other);
        }
        settled.object = other;
    }
}

// Pending entries are settled first, so names mapped since the last lookup are found. A suffixed
// name such as "A::B&abc&" is looked up as "A::B".
KDuzObject* IDuzObject::FindObjectByName(const char* name) {
    if (name == nullptr) return nullptr;
    SettleNames();
    KString stripped;
    const char* key = KDuzStripObjectNameSuffix(name, stripped) ? stripped.Buffer() : name;
    return static_cast<KDuzObject*>(mNames.Find(key));
}

// Only queues the removal; it takes effect at the next settle, where the object pointer is
// compared and never dereferenced.
void IDuzObject::ForgetObjectName(const char* name, const KDuzObject* object) {
    if (name == nullptr) return;
    mPendingNames.push_back({mPendingText.size(), const_cast<KDuzObject*>(object), kNoOwn, true, false});
    mPendingText.append(name).push_back('\0');
}

// Settles first so a still-pending mapping of the name is removed too. The removal does not check
// which object the name maps to, and the result says whether an entry was removed.
bool IDuzObject::UnmapObjectName(const char* name) {
    if (name == nullptr) return false;
    SettleNames();
    return mNames.Remove(name);
}

bool IDuzObject::FieldReadProperty(KProperty* property) {
    if (property == nullptr) return false;
    // Properties flagged as not stored, or carrying the second info flag, are never read and give
    // false.
    if (property->TestFlags(kFlagNotStored) || property->TestInfoFlag2()) return false;
    const char* name = property->GetName();
    if (!FieldReadBegin(name)) return false;
    // A field without values keeps the property's value.
    const bool hasValue = FieldReadGetRemainingValueCount() > 0;
    const int code = property->GetValueType();
    bool known = true;
    switch (code) {
        case eKPropInt:
        case eKPropBool:
        case eKPropEnum:
            if (hasValue) property->SetInt(FieldReadInt());
            break;
        case eKPropDouble:
            if (hasValue) property->SetDouble(FieldReadDouble());
            break;
        // The time is read even when the field has no values, and it is stored only for time
        // storage.
        case eKPropTime: {
            KTime time = FieldReadTime();
            if (property->GetStorage() == EPropertyStorage::Time) property->SetValue(&time);
            break;
        }
        case eKPropString: {
            if (hasValue && property->GetStorage() == EPropertyStorage::String) {
                KString text(FieldReadString());
                property->SetValue(&text);
            }
            break;
        }
        case eKPropVector4D:
        case eKPropColorRGBA:
        case eKPropVector3D:
        case eKPropColorRGB: {
            // Four values for 4D vectors and RGBA, three otherwise; the property is left unchanged
            // unless the field still holds that many. The array starts from the current values, so
            // with three components the fourth entry keeps the property's own value.
            const int count = code == eKPropVector4D || code == eKPropColorRGBA ? 4 : 3;
            if (FieldReadGetRemainingValueCount() >= count) {
                double values[4] = {0.0, 0.0, 0.0, 1.0};
                property->GetDoubles(values);
                FieldReadDoubles(values, count);
                property->SetDoubles(values);
            }
            break;
        }
        case eKPropObject:
        case eKPropReference: break;
        // An unsupported type still ends the field, keeping the reader balanced, and records its
        // text in mLastDiagnostic; the call returns false.
        default: {
            char text[512];
            std::snprintf(text, sizeof text, "FieldReadProperty(): (%s) Unsupported property type: %d",
                          name, code);
            mLastDiagnostic = text;
            known = false;
            break;
        }
    }
    FieldReadEnd();
    return known;
}

// A missing or unopenable block is not an error: every path returns true. In the v5 layout,
// properties are read only when the block's Version is above 99.
bool IDuzObject::ReadProperties(const std::vector<KProperty*>& properties, KObject* object) {
    if (mPropertyFormatV5) {
        if (!FieldReadBegin("Properties")) return true;
        if (FieldReadBlockBegin()) {
            if (FieldReadIntOrDefault("Version", 0) > 99) {
                for (KProperty* property : properties) {
                    if (property != nullptr && !property->TestFlags(kFlagNotStored))
                        FieldReadProperty(property);
                }
            }
            FieldReadBlockEnd();
        }
        FieldReadEnd();
        return true;
    }
    if (!FieldReadBegin("Properties60")) return true;
    if (!FieldReadBlockBegin()) {
        FieldReadEnd();
        return true;
    }
    const int occurrences = FieldGetInstanceCount("Property");
    const bool byName = occurrences > 0;
    // With no "Property" entries, every field in the block is treated as an entry, read by index
    // with its field name as the property name.
    const int count = byName ? occurrences : FieldGetCount();
    // Looked up by name once per entry: blocks and objects with thousands
    // of properties must not cost entries times properties. The first
    // property of a name wins, as in a walk over the list.
    PropertyIndex index;
    index.reserve(properties.size());
    for (KProperty* property : properties) {
        if (property != nullptr) index.emplace(property->GetName(), property);
    }
    for (int i = 0; i < count; ++i) {
        ReadOneProperty(index, object, byName, i);
    }
    FieldReadBlockEnd();
    FieldReadEnd();
    return true;
}

// An entry holds, in order, the name (only when read by instance), a type name, a flag text, the
// value, and for user properties either an enum item or a minimum and maximum. 'A' marks
// animatable, 'U' user and '+' touched.
void IDuzObject::ReadOneProperty(PropertyIndex& properties, KObject* object, bool byName,
                                 int index) {
    KString name;
    if (byName) {
        if (!FieldReadBeginInstance("Property", index)) return;
        name = TextOrEmpty(FieldReadString());
    } else {
        const char* fieldName = FieldGetName(index);
        if (fieldName == nullptr || !FieldReadBeginByIndex(index, 0)) return;
        name = fieldName;
    }
    // An entry without a name cannot be matched or created.
    if (name.IsEmpty()) {
        // Ends the field begun above, since every begin here must be matched by an end.
        FieldReadEnd();
        return;
    }
    const KString typeName(TextOrEmpty(FieldReadString()));
    const KString flagText(TextOrEmpty(FieldReadString()));
    const bool animatable = flagText.FindChar('A') >= 0;
    const bool user = flagText.FindChar('U') >= 0;
    const bool touched = flagText.FindChar('+') >= 0;

    const KDataType* dataType = KDataTypeFindByName(typeName.Buffer());
    // For an animatable entry the property type comes from the data type; otherwise it comes from
    // the type name. The data type is looked up in both cases because creation takes it.
    const int code = animatable ? KDataTypeToPropertyTypeCode(dataType)
                                : KPropertyTypeFromName(typeName.Buffer());

    KProperty* property = nullptr;
    if (auto found = properties.find(name.Buffer()); found != properties.end()) property = found->second;
    if (property == nullptr && object != nullptr) {
        bool madeAnimatable = animatable;
        property = object->CreateProperty(name.Buffer(), code, dataType, animatable, user, nullptr, false);
        // If the property cannot be made animatable, it is made plain instead, and the animatable
        // flag is not set on it.
        if (property == nullptr && animatable) {
            madeAnimatable = false;
            property = object->CreateProperty(name.Buffer(), code, dataType, false, user, nullptr, false);
        }
        if (property != nullptr) {
            if (madeAnimatable) property->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
            if (!user) property->SetFlags(kFlagNotUser, true);
            // A repeated entry updates this property instead of making
            // "Name 0", "Name 1", ...
            properties.emplace(name.Buffer(), property);
        }
    }
    // With no matching property and no object to create one on, the value is skipped and only the
    // field is ended.
    if (property != nullptr) {
        if (touched) property->SetFlags(kFlagTouched, true);
        StoreBlockValue(property, code);
        if (user) {
            // A user enumeration made from the type name "enum" has no data
            // type; its item text must not be read as two limits.
            const KDataType* enumType = KDataTypeFindByName("Enum");
            const bool isEnum = property->GetValueType() == eKPropEnum ||
                                (enumType != nullptr && property->GetDataType() == enumType);
            if (isEnum) {
                const char* item = FieldReadString();
                KStringList* items = property->GetEnumList(true);
                if (items != nullptr) items->Append(item != nullptr ? item : "");
            } else {
                const double minimum = FieldReadDouble();
                const double maximum = FieldReadDouble();
                property->SetMinMax(minimum, maximum);
            }
        }
    }
    FieldReadEnd();
}

// Reads exactly one value group for the type code. Bool and action values become 0 or 1, so a read
// of 5 stores 1.
void IDuzObject::StoreBlockValue(KProperty* property, int code) {
    switch (code) {
        case eKPropInt:
        case eKPropEnum: property->SetInt(FieldReadInt()); break;
        case eKPropBool:
        case eKPropAction: property->SetInt(FieldReadInt() != 0 ? 1 : 0); break;
        case eKPropDouble: property->SetDouble(FieldReadDouble()); break;
        case eKPropCharPtr:
        case eKPropString: {
            const char* read = FieldReadString();
            const char* text = read != nullptr ? read : "";
            // A string read for a property whose storage is neither char pointer nor string is
            // read and dropped.
            if (property->GetStorage() == EPropertyStorage::CharPtr) {
                property->SetValue(&text);
            } else if (property->GetStorage() == EPropertyStorage::String) {
                KString value(text);
                property->SetValue(&value);
            }
            break;
        }
        case eKPropTime: {
            KTime time = FieldReadTime();
            if (property->GetStorage() == EPropertyStorage::Time) property->SetValue(&time);
            break;
        }
        case eKPropVector3D:
        case eKPropColorRGB:
        case eKPropColorRGBA: {
            double values[4] = {0.0, 0.0, 0.0, 1.0};
            property->GetDoubles(values);
            // RGBA reads four values, the 3D vector and RGB read three; the remaining entries keep
            // the property's current values.
            FieldReadDoubles(values, code == eKPropColorRGBA ? 4 : 3);
            property->SetDoubles(values);
            break;
        }
        default: break;   // objects, references and the layouts a block cannot hold
    }
}

// Properties are gathered in index order. With no internal object the list is empty and the object
// is null, so nothing is matched or created. The properties are wrapped after the read, which may
// have added properties to the internal object.
bool IDuzObject::ReadProperties(KDuzObject* object) {
    if (object == nullptr) return false;
    KObject* internal = object->GetInternalObject();
    std::vector<KProperty*> properties;
    if (internal != nullptr) {
        const int count = internal->GetPropertyCount();
        properties.reserve(static_cast<size_t>(count > 0 ? count : 0));
        for (int i = 0; i < count; ++i) properties.push_back(internal->GetProperty(i));
    }
    const bool result = ReadProperties(properties, internal);
    object->WrapInternalProperties();
    return result;
}

// The extracted flag is passed back only when asked for. On success the file is registered with
// the temporary file manager together with that flag; nothing is registered when there is no
// manager instance.
bool IDuzObject::FieldReadEmbeddedFile(KString& fileName, KString& relativeName, const char* folder,
                                       bool* extractedOut) {
    bool extracted = false;
    const bool result = KDuz::FieldReadEmbeddedFile(fileName, relativeName, folder, &extracted);
    if (extractedOut != nullptr) *extractedOut = extracted;
    if (result) {
        if (KTemporaryFileManager* files = KTemporaryFileManager::GetInstance())
            files->AddFile(fileName.Buffer(), extracted);
    }
    return result;
}

}  // namespace duzsdk
