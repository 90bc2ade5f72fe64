// "Properties60" blocks of version 6 files: the values of an object's typed
// properties, one "Property" field each.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzNode.h"

namespace duzsdk {

namespace {

// The type a "Property" field names. Writers name an animatable property's
// type by its registered name and any other by the files' own names, so each
// is looked up in its own table first. The two differ where a file name is
// also a registered name: "Vector3D" of a property that is not animatable is
// the file name of "Vector", not the registered type "Vector3D" (which would
// be written as "ColorRGB" the next time).
PropertyDataType ResolveDataType(const char* name, bool animatable) {
    PropertyDataType type = animatable ? PropertyDataTypeGetRegistered(name) : PropertyDataTypeFromFileName(name);
    if (!type.IsValid()) type = animatable ? PropertyDataTypeFromFileName(name) : PropertyDataTypeGetRegistered(name);
    return type;
}

// How many values a value of the kind takes in a "Property" field.
int ValueCountOfKind(int kind) {
    switch (kind) {
        case eValueKindBool: case eValueKindInt: case eValueKindFloat: case eValueKindDouble:
        case eValueKindEnum: case eValueKindString: case eValueKindTime:
            return 1;
        case eValueKindDouble3: return 3;
        case eValueKindDouble4: return 4;
        case eValueKindMatrix: return 16;
        default: return 0;
    }
}

// One value as a "Property" field holds it, read before it is known
// whether the property needs it.
struct FieldValue {
    int kind = 0;
    bool boolean = false;
    int integer = 0;
    float single = 0.0f;
    double doubles[16] = {};
    KString text;
    KTime time;

    void Read(KDuz& duz, int valueKind) {
        kind = valueKind;
        switch (kind) {
            case eValueKindBool: boolean = duz.FieldReadInt() != 0; break;
            case eValueKindInt:
            case eValueKindEnum: integer = duz.FieldReadInt(); break;
            case eValueKindFloat: single = duz.FieldReadFloat(); break;
            case eValueKindDouble: doubles[0] = duz.FieldReadDouble(); break;
            case eValueKindDouble3:
            case eValueKindDouble4:
            case eValueKindMatrix: duz.FieldReadDoubles(doubles, ValueCountOfKind(kind)); break;
            case eValueKindString: text = duz.FieldReadString(); break;
            case eValueKindTime: time = duz.FieldReadTime(); break;
            default: break;
        }
    }

    const void* Data() const {
        switch (kind) {
            case eValueKindBool: return &boolean;
            case eValueKindInt:
            case eValueKindEnum: return &integer;
            case eValueKindFloat: return &single;
            case eValueKindString: return &text;
            case eValueKindTime: return &time;
            default: return doubles;
        }
    }

    void Store(KDuzProperty& property) const {
        if (ValueCountOfKind(kind) > 0) property.SetValue(Data(), kind);
    }

    // Whether the property of the row holds this value already, bit for
    // bit: storing it again would change nothing. Kinds whose store
    // converts (float, time) are never taken as the same.
    bool SameAs(const KDuzObject& owner, const KDuzObject::PropertyRow& row) const {
        if (ValueCountOfKind(kind) == 0) return true;   // nothing is stored
        switch (kind) {
            case eValueKindBool: {
                bool value = false;
                return owner.ReadPropertyValue(row, &value, kind) && value == boolean;
            }
            case eValueKindInt:
            case eValueKindEnum: {
                int value = 0;
                return owner.ReadPropertyValue(row, &value, kind) && value == integer;
            }
            // Only read values are compared, each of a size known here.
            case eValueKindDouble: return SameDoubles<1>(owner, row);
            case eValueKindDouble3: return SameDoubles<3>(owner, row);
            case eValueKindDouble4: return SameDoubles<4>(owner, row);
            case eValueKindMatrix: return SameDoubles<16>(owner, row);
            case eValueKindString: {
                KString value;
                return owner.ReadPropertyValue(row, &value, kind) && value == text;
            }
            default:
                return false;
        }
    }

    template <int Count>
    bool SameDoubles(const KDuzObject& owner, const KDuzObject::PropertyRow& row) const {
        double values[Count];
        return owner.ReadPropertyValue(row, values, kind) && std::memcmp(values, doubles, sizeof values) == 0;
    }
};

// Limits or enumeration items of a user property.
void ReadUserTail(KDuz& duz, KDuzProperty& property, const PropertyDataType& type) {
    const char* name = type.GetName();
    if (std::strcmp(name, "Color") == 0 || std::strcmp(name, "ColorAndAlpha") == 0) return;
    switch (type.GetValueKind()) {
        case eValueKindBool:
        case eValueKindInt:
        case eValueKindFloat:
        case eValueKindDouble: {
            // Writers put the limits only after animatable integers and
            // doubles, integers as integers: a property without them keeps
            // its own.
            if (duz.FieldReadGetRemainingValueCount() < 2) break;
            const bool integer = duz.FieldReadGetNextValueType() == 'I';
            const double minimum = integer ? duz.FieldReadInt() : duz.FieldReadDouble();
            const double maximum = integer ? duz.FieldReadInt() : duz.FieldReadDouble();
            property.SetMinLimit(minimum);
            property.SetMaxLimit(maximum);
            break;
        }
        case eValueKindEnum: {
            int value = 0;
            property.GetValue(&value, eValueKindEnum);
            const KString items(duz.FieldReadString());
            const char* text = items.Buffer();
            // "a~b~c": a trailing "~" ends the list; an empty text is one
            // empty item.
            do {
                const char* end = std::strchr(text, '~');
                const size_t length = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
                property.AddEnumValue(KString(text, static_cast<int>(length)).Buffer());
                text = end != nullptr ? end + 1 : nullptr;
            } while (text != nullptr && *text != '\0');
            property.SetValue(&value, eValueKindEnum);
            break;
        }
        default:
            break;
    }
}

// Finds an object's properties by name while a block is read. Blocks list
// properties in the object's own order, so the property after the last one
// found is tried first; any other name is looked up in the class's shared
// table while the object lists only its unmade slots, else through an
// index built once, which keeps a block of many unknown names linear. Only
// names are looked at: a handle is made for the properties the file
// changes, not for every property looked past.
class PropertyFinder {
public:
    // Names by their hash and index, in one allocation (a node reads about
    // seventy properties); of equal names the first property is found.
    using Entry = std::pair<size_t, int>;

    // The index goes into `storage`, which a reader keeps between blocks;
    // `name` holds a name looked for by a walk.
    PropertyFinder(KDuzObject* object, std::vector<std::pair<size_t, int>>& storage, std::string& name)
        : mObject(object), mIndex(storage), mName(name) {
        mIndex.clear();
    }

    KDuzObject* GetObject() const { return mObject; }

    // The index Find tries a name at first; -1 for no property.
    int Expected() const {
        const int count = mObject != nullptr ? mObject->GetPropertyCount() : 0;
        if (count == 0) return -1;
        return mPosition < count ? mPosition : 0;
    }
    // The row at Expected() was taken as that property without a look.
    void TookExpected() { mPosition = (Expected() + 1) % mObject->GetPropertyCount(); }

    // The index of the property, with its row; -1 when none (the row is
    // then left as it happens to be). A name never holds a NUL byte.
    int Find(std::string_view name, KDuzObject::PropertyRow& row) {
        if (mObject == nullptr) return -1;
        const int count = mObject->GetPropertyCount();
        if (count == 0) return -1;
        if (mPosition >= count) mPosition = 0;
        mObject->GetPropertyRow(mPosition, row);
        if (SameName(row.name, name)) {
            const int guess = mPosition;
            mPosition = (mPosition + 1) % count;
            return guess;
        }
        int index = -1;
        if (!mObject->FindPropertyIndexInTable(name, index)) {
            mName.assign(name);
            index = FindByWalk(mName.c_str(), count);
        }
        if (index < 0) return -1;
        mPosition = (index + 1) % count;
        mObject->GetPropertyRow(index, row);
        return index;
    }

    // A property just added to the object.
    void Added(const KDuzProperty& property) {
        if (mSignedCount >= 0) {
            // The signature holds every name as long as the count says so.
            mSignature.Add(property.GetName());
            ++mSignedCount;
        }
        if (!mIndexed) return;
        const int last = mObject->GetPropertyCount() - 1;
        if (last >= 0 && mObject->GetPropertyAt(last).IsSame(property)) {
            const Entry entry{HashOf(property.GetName()), last};
            mIndex.insert(std::upper_bound(mIndex.begin(), mIndex.end(), entry), entry);
            mIndexedCount = last + 1;
        } else
            mIndexed = false;   // placed elsewhere: index again when needed
    }

private:
    static size_t HashOf(const char* name) { return std::hash<std::string_view>()(name); }

    // Whether the C string own is the name. A text read holds no NUL byte,
    // so own runs on at least as far as they agree.
    static bool SameName(const char* own, std::string_view name) {
        if (name.empty()) return *own == '\0';
        return std::strncmp(own, name.data(), name.size()) == 0 && own[name.size()] == '\0';
    }

    // The first property of that name by a look at every name; -1 for none.
    int FindByWalk(const char* name, int count) {
        // A name none of the object's names may be is no property of it.
        if (mSignedCount == count && !mSignature.MayHold(name)) return -1;
        if (!mIndexed && mScans < kScansBeforeIndex) {
            // Most blocks miss only a few times (the attribute's rows after
            // the object's): a scan answers those for less than an index.
            // A scan that finds nothing has seen every name: it keeps their
            // signature, so that the misses after it cost no scan.
            ++mScans;
            NameSignature seen;
            for (int i = 0; i < count; ++i) {
                const char* own = mObject->GetPropertyNameAt(i);
                if (std::strcmp(own, name) == 0) return i;
                seen.Add(own);
            }
            mSignature = seen;
            mSignedCount = count;
            return -1;
        }
        Index(count);
        const size_t hash = HashOf(name);
        auto at = std::lower_bound(mIndex.begin(), mIndex.end(), Entry{hash, -1});
        for (; at != mIndex.end() && at->first == hash; ++at)
            if (std::strcmp(mObject->GetPropertyNameAt(at->second), name) == 0) return at->second;
        return -1;
    }

    void Index(int count) {
        if (mIndexed && mIndexedCount == count) return;
        mIndex.clear();
        mIndex.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) mIndex.push_back({HashOf(mObject->GetPropertyNameAt(i)), i});
        std::sort(mIndex.begin(), mIndex.end());
        mIndexed = true;
        mIndexedCount = count;
    }

    // Scans of the whole list before the index pays: a scan costs about a
    // tenth of building the index of a node's list.
    static constexpr int kScansBeforeIndex = 4;

    // Bits of the names seen, so that a name whose bit is clear is known
    // to be none of them; a few letters and the length pick the bit.
    class NameSignature {
    public:
        void Add(const char* name) { mBits[Bit(name) / 64] |= uint64_t(1) << (Bit(name) % 64); }
        bool MayHold(const char* name) const { return (mBits[Bit(name) / 64] >> (Bit(name) % 64)) & 1u; }

    private:
        static size_t Bit(const char* name) {
            const size_t length = std::strlen(name);
            if (length == 0) return 0;
            const auto at = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
            return (length * 131 + at(0) * 31 + at(length / 2) * 7 + at(length - 1)) % kBits;
        }
        static constexpr size_t kBits = 512;
        uint64_t mBits[kBits / 64] = {};
    };

    KDuzObject* mObject;
    NameSignature mSignature;
    // The property count the signature holds every name of; -1 when none
    // is kept.
    int mSignedCount = -1;
    int mPosition = 0;
    int mScans = 0;
    bool mIndexed = false;
    int mIndexedCount = 0;
    std::vector<Entry>& mIndex;
    std::string& mName;
};

// In the order the letters have always been applied: the last call
// decides the internal flag 8.
void ApplyFlags(KDuzProperty& property, unsigned flags) {
    property.ModifyFlag(kDuzPropertyAnimatable, (flags & kDuzPropertyAnimatable) != 0);
    property.ModifyFlag(kDuzPropertyUser, (flags & kDuzPropertyUser) != 0);
    property.ModifyFlag(kDuzPropertyFlag8, (flags & kDuzPropertyFlag8) != 0);
}

unsigned FlagsOfLetters(std::string_view letters) {
    unsigned flags = 0;
    for (const char letter : letters) {
        if (letter == 'A') flags |= kDuzPropertyAnimatable;
        else if (letter == 'U') flags |= kDuzPropertyUser;
        else if (letter == '+') flags |= kDuzPropertyFlag8;
    }
    return flags;
}

constexpr unsigned kLetterFlags = kDuzPropertyAnimatable | kDuzPropertyUser | kDuzPropertyFlag8;

// Reads the field's value as the property at index takes it (valueRead
// tells whether it did). True when the property has no handle yet, is no
// user property, the field's flags are its own, and either the value is
// the same too (with no take curves following it) or the property is not
// animatable and its class lets a reader store it without a handle. Such a
// property stays without a handle (or unmade), so a read scene costs what
// a made one does; nothing is made to find that out.
// The take container of the object (null for none), looked up once a block
// for each of the two objects a block fills.
class TakeContainers {
public:
    KDuzTakeNodeContainer* Of(KDuzObject* owner) {
        for (Known& known : mKnown) {
            if (known.owner == owner) return known.container;
            if (known.owner != nullptr) continue;
            known = {owner, dynamic_cast<KDuzTakeNodeContainer*>(owner->GetTakeNodeContainer())};
            return known.container;
        }
        return dynamic_cast<KDuzTakeNodeContainer*>(owner->GetTakeNodeContainer());
    }

private:
    struct Known {
        KDuzObject* owner = nullptr;
        KDuzTakeNodeContainer* container = nullptr;
    };
    Known mKnown[2];
};

// Whether the property at index is a slot of the internal object never made
// that a store would fill without making it and without being heard.
bool StoresUnmadeQuietly(const KDuzObject& owner, int index) {
    const KDuzObject_internal* internal = owner.GetInternalObject();
    const int slot = owner.GetInternalSlotAt(index);
    return internal != nullptr && slot >= 0 && !owner.IsPropertyHandleMade(index) &&
           internal->MayStoreUnmadeSlotQuietly(slot);
}

bool ReadWithoutHandle(KDuz& duz, KDuzObject& owner, const KDuzObject::PropertyRow& row, unsigned flags,
                       bool noValue, FieldValue& value, bool& valueRead, TakeContainers& containers,
                       bool& unchanged) {
    unchanged = false;
    // A user property's tail may follow: it gets its handle.
    if (row.handleMade || (flags & kDuzPropertyUser) != 0 || !row.known) return false;
    if (!noValue) {
        value.Read(duz, row.type.GetValueKind());
        valueRead = true;
    }
    if ((row.flags & kLetterFlags) != flags) return false;
    auto takesFollow = [&] {
        KDuzTakeNodeContainer* container = containers.Of(&owner);
        return container != nullptr && container->TakesFollowValueOf(row.name);
    };
    if (!noValue && !value.SameAs(owner, row)) {
        if (!owner.StoresReadValueWithoutHandle(row.index)) return false;
        // An animatable value (a model's placement) goes in without its
        // handle only where its slot is stored as its property would be,
        // nothing can hear it and no take copies it.
        if ((flags & kDuzPropertyAnimatable) && (!StoresUnmadeQuietly(owner, row.index) || takesFollow())) return false;
        if (ValueCountOfKind(value.kind) > 0) owner.StorePropertyValue(row.index, value.Data(), value.kind);
    } else if ((flags & kDuzPropertyAnimatable) && takesFollow()) {
        return false;
    } else {
        unchanged = true;
    }
    owner.PropertyReadWithoutHandle(row.index);
    return true;
}

// Rows remembered by RememberUnchangedRow stay below these bounds: a file
// cannot make a read keep more than a few KiB for them.
constexpr size_t kMaxRememberedIndex = 1024;
constexpr size_t kMaxRememberedRowBytes = 512;
constexpr size_t kMaxRememberedBytes = 64 * 1024;

using RememberedRow = KDuzReaderDuz6::RememberedRow;

// The unmade shared slot the property at index stands for while it holds
// the class's shared default; -1 otherwise.
int SharedDefaultSlotAt(const KDuzNode& node, int index) {
    const int slot = node.GetUnmadeSlotAt(index);
    return slot >= 0 && node.HoldsSharedDefaultOf(slot) ? slot : -1;
}

// A row that left a node's property at index as every new node holds it
// (no value stored, the flags its own, no take following an animatable
// value): its bytes are remembered for that index.
void RememberUnchangedRow(const KDuzNode& node, int index, std::string_view bytes, bool animatable,
                          std::vector<RememberedRow>& rows, std::string& kept) {
    if (index < 0 || static_cast<size_t>(index) >= kMaxRememberedIndex || bytes.empty() ||
        bytes.size() > kMaxRememberedRowBytes)
        return;
    const int slot = SharedDefaultSlotAt(node, index);
    if (slot < 0) return;
    if (rows.size() <= static_cast<size_t>(index)) rows.resize(static_cast<size_t>(index) + 1);
    RememberedRow& row = rows[static_cast<size_t>(index)];
    if (row.slot == slot && std::string_view(kept).substr(row.offset, row.length) == bytes) return;
    if (kept.size() + bytes.size() > kMaxRememberedBytes) return;
    row = {slot, static_cast<uint32_t>(kept.size()), static_cast<uint32_t>(bytes.size()), animatable};
    kept.append(bytes);
}

// Whether the row's bytes are those remembered for the index the finder
// expects, and the node's property there is the same shared slot still at
// its default: reading the row would then change nothing, as it changed
// nothing for the node it was remembered from. The row is taken as read.
bool TakeRememberedRow(KDuzNode& node, PropertyFinder& finder, std::string_view bytes,
                       const std::vector<RememberedRow>& rows, const std::string& kept) {
    const int index = finder.Expected();
    if (index < 0 || static_cast<size_t>(index) >= rows.size() || bytes.empty()) return false;
    const RememberedRow& row = rows[static_cast<size_t>(index)];
    if (row.slot < 0 || row.length != bytes.size() ||
        std::memcmp(kept.data() + row.offset, bytes.data(), bytes.size()) != 0 ||
        SharedDefaultSlotAt(node, index) != row.slot)
        return false;
    // A take following the value takes the row the long way, as it did.
    if (row.animatable && node.TakesFollowValueOf(node.GetPropertyNameAt(index))) return false;
    node.PropertyReadWithoutHandle(index);
    finder.TookExpected();
    return true;
}

// The index of the field of that name in the current block; -1 for none.
int FieldIndexOf(KDuz& duz, const char* name) {
    const int count = duz.FieldGetCount();
    for (int i = 0; i < count; ++i)
        if (std::strcmp(duz.FieldGetName(i), name) == 0) return i;
    return -1;
}

}  // namespace

bool KDuzReaderDuz6::ReadProperties60(KDuzObject* object, std::span<const char* const> dropped) {
    KDuz* duz = GetFieldFile();
    if (duz == nullptr || object == nullptr || !duz->FieldReadBegin("Properties60")) return false;
    if (!duz->FieldReadBlockBegin()) {
        duz->FieldReadEnd();
        return true;
    }
    auto* node = dynamic_cast<KDuzNode*>(object);
    KDuzObject* attribute = node != nullptr ? node->GetNodeAttribute() : nullptr;
    // Every node lists the same shared slots: rows met before may be taken
    // by their bytes.
    KDuzNode* sharedNode = node != nullptr && node->GetClassId() == KDuzNode::ClassId() ? node : nullptr;
    // One finder per list: the attribute may have fewer properties than
    // the node.
    // The finders' indexes and the three texts live in the reader between
    // blocks (a text outlives the reads that follow it), so that a block
    // allocates nothing for them once the first blocks are read; a block
    // read while another is (nothing does that today) keeps its own.
    PropertyScratch local;
    PropertyScratch& scratch = mPropertyScratchBusy ? local : mPropertyScratch;
    const bool wasBusy = std::exchange(mPropertyScratchBusy, true);
    std::string& name = scratch.name;
    std::string& typeName = scratch.typeName;
    PropertyFinder objectProperties(object, scratch.objectIndex, name);
    PropertyFinder attributeProperties(attribute, scratch.attributeIndex, name);
    const int field = FieldIndexOf(*duz, "Property");
    // How often each dropped name comes from the first field that may be
    // passed over to the block's end, counted when that field is met; -1
    // before. A name that comes again is read in full, so that its property
    // is made where and as it always was.
    std::vector<int> rest(dropped.size(), -1);
    auto droppedAt = [&](const std::string& text) {
        const auto at = std::find_if(dropped.begin(), dropped.end(), [&](const char* one) { return text == one; });
        return at != dropped.end() ? static_cast<int>(at - dropped.begin()) : -1;
    };
    // The flags are taken at once: only the name and type are needed after
    // the next read.
    unsigned fileFlags = 0;
    // The texts are taken as the file holds them, copied once.
    auto readNames = [&] {
        name.assign(duz->FieldReadStringView());
        typeName.assign(duz->FieldReadStringView());
        fileFlags = FlagsOfLetters(duz->FieldReadStringView());
    };
    // A user row takes the property of its name once: a second user row of
    // that name in the block is a property of its own, as it was written.
    scratch.objectTaken.clear();
    scratch.attributeTaken.clear();
    auto takenBefore = [&](const PropertyFinder* finder, int index) {
        std::vector<char>& taken = finder == &objectProperties ? scratch.objectTaken : scratch.attributeTaken;
        if (taken.size() <= static_cast<size_t>(index)) taken.resize(static_cast<size_t>(index) + 1, 0);
        return std::exchange(taken[static_cast<size_t>(index)], char(1)) != 0;
    };
    // Each row reads its value over what the row before left.
    FieldValue value;
    TakeContainers containers;
    KDuzObject::PropertyRow row;
    std::string_view texts[3];
    // A node's rows are first compared by their bytes, without making each
    // one current.
    std::vector<std::string_view>& rowBytes = scratch.rowBytes;
    if (sharedNode == nullptr || field < 0 || !duz->FieldGetValueBytesOfAll(field, rowBytes)) rowBytes.clear();
    for (int i = 0; field >= 0; ++i) {
        const std::string_view bytes =
            static_cast<size_t>(i) < rowBytes.size() ? rowBytes[static_cast<size_t>(i)] : std::string_view();
        if (!bytes.empty() && TakeRememberedRow(*sharedNode, objectProperties, bytes, mRememberedRows, mRememberedBytes))
            continue;
        if (!duz->FieldReadBeginByIndex(field, i)) break;
        // Most rows name an object's property with its own flags and need
        // no copy of either text. A binary row's texts are taken at once;
        // any other text is looked at before the next is read (a text read
        // in place lasts until then).
        const int inPlace = duz->FieldReadStringViewsInPlace(texts, 3);
        const auto text = [&](int k) { return k < inPlace ? texts[k] : duz->FieldReadStringView(); };
        PropertyFinder* finder = &objectProperties;
        int index = -1;
        {
            const std::string_view rowName = text(0);
            index = objectProperties.Find(rowName, row);
            if (index < 0) {
                finder = &attributeProperties;
                index = attributeProperties.Find(rowName, row);
            }
        }
        // The types "Action" and "event" have no value; their file names
        // are their registered names.
        bool noValue = false;
        {
            const std::string_view rowType = text(1);
            noValue = rowType == "Action" || rowType == "event";
        }
        fileFlags = FlagsOfLetters(text(2));
        const bool user = (fileFlags & kDuzPropertyUser) != 0;
        if (user && index >= 0 && takenBefore(finder, index)) {
            finder = &objectProperties;
            index = -1;
        }
        bool valueRead = false;
        bool unchanged = false;
        if (index >= 0 && !user &&
            ReadWithoutHandle(*duz, *finder->GetObject(), row, fileFlags, noValue, value, valueRead, containers,
                              unchanged)) {
            if (unchanged && sharedNode != nullptr && finder == &objectProperties)
                RememberUnchangedRow(*sharedNode, index, bytes, (fileFlags & kDuzPropertyAnimatable) != 0,
                                     mRememberedRows, mRememberedBytes);
            duz->FieldReadEnd();
            continue;
        }
        if (index < 0 || user) {
            // Made from the texts, or followed by a user property's tail:
            // the row is read again, its texts copied.
            duz->FieldReadBeginByIndex(field, i);
            readNames();
        }
        if (index < 0 && !user && !dropped.empty()) {
            const int slot = droppedAt(name);
            if (slot >= 0 && rest[0] < 0) {
                duz->FieldReadEnd();
                std::fill(rest.begin(), rest.end(), 0);
                for (int k = i; duz->FieldReadBeginByIndex(field, k); ++k) {
                    name.assign(duz->FieldReadStringView());
                    if (const int other = droppedAt(name); other >= 0) ++rest[static_cast<size_t>(other)];
                    duz->FieldReadEnd();
                }
                duz->FieldReadBeginByIndex(field, i);
                readNames();
            }
            if (slot >= 0 && rest[static_cast<size_t>(slot)] == 1) {
                duz->FieldReadEnd();
                continue;
            }
        }
        KDuzProperty property;
        if (index >= 0) {
            property = finder->GetObject()->GetPropertyAt(index);
            if (property.IsValid()) {
                ApplyFlags(property, fileFlags);
                if (!noValue) {
                    if (!valueRead) value.Read(*duz, property.GetDataType().GetValueKind());
                    value.Store(property);
                }
            }
        } else {
            const PropertyDataType fileType = ResolveDataType(typeName.c_str(), (fileFlags & kDuzPropertyAnimatable) != 0);
            // Only geometries have shapes: a model's row of a shape its
            // attribute lacks yet (a stand-in for a geometry a record of its
            // own brings) goes to the attribute; a user property of that
            // type stays the model's.
            const bool toAttribute =
                attribute != nullptr && !user && std::strcmp(fileType.GetName(), "Shape") == 0;
            property = KDuzProperty::Create(toAttribute ? attribute : object, name.c_str(), fileType, "", true);
            if (property.IsValid()) {
                PropertyFinder& added = toAttribute ? attributeProperties : objectProperties;
                added.Added(property);
                if (user) takenBefore(&added, added.GetObject()->GetPropertyCount() - 1);
                ApplyFlags(property, fileFlags);
                if (!noValue) {
                    value.Read(*duz, property.GetDataType().GetValueKind());
                    value.Store(property);
                }
            }
        }
        if (property.IsValid() && user && !noValue) {
            const PropertyDataType ownType = property.GetDataType();
            const PropertyDataType fileType = ResolveDataType(typeName.c_str(), (fileFlags & kDuzPropertyAnimatable) != 0);
            // The tail follows the value as the file wrote it; when the
            // property's own type took a different number of values, the
            // tail's position is unknown and it is left alone.
            if (ValueCountOfKind(ownType.GetValueKind()) == ValueCountOfKind(fileType.GetValueKind()))
                ReadUserTail(*duz, property, ownType);
        }
        duz->FieldReadEnd();
    }
    mPropertyScratchBusy = wasBusy;
    duz->FieldReadBlockEnd();
    duz->FieldReadEnd();
    return true;
}

}  // namespace duzsdk
