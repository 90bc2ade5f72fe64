/*
 * Maps a fixed table of data-type names to the handles a registration callback returns, and
 * translates handles to and from the names written in files. Name lookups go through
 * open-addressed slot tables built at compile time, and each file row is tied at compile time to
 * the first registered name equal to its registeredName. PropertyDataTypeRegisterAll fills the
 * shared handle array once; before that, name lookups give the default-constructed handles the
 * array starts with.
 */
#include "sdk/object/PropertyDataType.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace duzsdk {

namespace {

// Byte-wise multiplicative hash of a name, usable at compile time; NameSlots masks it down to a
// slot.
constexpr uint32_t NameHash(const char* text) {
    uint32_t hash = 2166136261u;
    for (; *text != '\0'; ++text) hash = (hash ^ static_cast<unsigned char>(*text)) * 16777619u;
    return hash;
}

// String equality at compile time: it stops at the first differing byte or at the end of a, and is
// true only if both strings ended together.
constexpr bool SameName(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {}
    return *a == *b;
}

// Names of a fixed table by their hash, made at compile time: a lookup costs
// a hash and about one comparison instead of a comparison per row. Rows
// are probed in table order, so of equal names the first is found.
template <size_t Slots>
struct NameSlots {
    // A power of two lets masking with Slots - 1 wrap a probe. Slots must also exceed the row
    // count, since Find probes until it reaches an empty slot.
    static_assert((Slots & (Slots - 1)) == 0);
    short row[Slots] = {};

    template <class Rows, class Name>
    constexpr NameSlots(const Rows& rows, Name name) {
        for (short& r : row) r = -1;
        short index = 0;
        for (const auto& entry : rows) {
            size_t at = NameHash(name(entry)) & (Slots - 1);
            while (row[at] >= 0) at = (at + 1) & (Slots - 1);
            row[at] = index++;
        }
    }

    // The row of the name, -1 when none.
    template <class Rows, class Name>
    int Find(const char* text, const Rows& rows, Name name) const {
        // Walks from the name's hash slot to the first empty one; with 64 slots, a hash ending in
        // 0x7F starts at slot 63 and wraps to 0 next.
        for (size_t at = NameHash(text) & (Slots - 1); row[at] >= 0; at = (at + 1) & (Slots - 1)) {
            if (std::strcmp(name(rows[row[at]]), text) == 0) return row[at];
        }
        return -1;
    }
};

constexpr auto kTypeName = [](const PropertyDataTypeNameRow& row) { return row.name; };
constexpr auto kFileName = [](const PropertyDataTypeFileRow& row) { return row.fileName; };
constexpr NameSlots<256> kTypeSlots(kPropertyDataTypeNames, kTypeName);
constexpr NameSlots<64> kFileSlots(kPropertyDataTypeFileNames, kFileName);

constexpr int kFileRowCount = static_cast<int>(sizeof(kPropertyDataTypeFileNames) / sizeof(kPropertyDataTypeFileNames[0]));

// The registered name each file name stands for, as an index of the
// registered names.
struct FileRowTypes {
    // -1 for a file row whose registeredName matches no registered name; neither translation ever
    // returns such a row.
    int type[kFileRowCount] = {};
    constexpr FileRowTypes() {
        for (int r = 0; r < kFileRowCount; ++r) {
            type[r] = -1;
            for (int i = 0; i < kPropertyDataTypeNameCount && type[r] < 0; ++i)
                if (SameName(kPropertyDataTypeNames[i].name, kPropertyDataTypeFileNames[r].registeredName))
                    type[r] = i;
        }
    }
};
constexpr FileRowTypes kFileRowTypes;

struct Registered {
    bool done = false;
    // Index i holds the handle registerFn returned for kPropertyDataTypeNames[i].
    PropertyDataType handles[kPropertyDataTypeNameCount];
};

Registered& GetRegistered() {
    static Registered registered;
    return registered;
}

}  // namespace

void PropertyDataTypeRecordCreate(PropertyDataType& out, const char* name, int kind) {
    // The record is allocated here and handed to the handle; PropertyDataTypeMapRegister takes it
    // into a unique_ptr right after.
    auto* record = new PropertyDataTypeRecord;
    record->kind = kind;
    record->name = name != nullptr ? name : "";
    out = PropertyDataType(record);
}

bool PropertyDataTypeRegisterAll(PropertyDataTypeRegisterFn registerFn, void* context) {
    Registered& registered = GetRegistered();
    // A second call changes nothing and returns false, as does a null callback.
    if (registered.done || registerFn == nullptr) return false;
    for (int i = 0; i < kPropertyDataTypeNameCount; ++i) {
        registered.handles[i] =
            registerFn(context, kPropertyDataTypeNames[i].name, kPropertyDataTypeNames[i].kind);
    }
    registered.done = true;
    return true;
}

bool PropertyDataTypesAreRegistered() { return GetRegistered().done; }

PropertyDataType PropertyDataTypeGetRegistered(const char* name) {
    if (name == nullptr) return {};
    // Unknown names give a default-constructed handle, and so does every name before registration.
    const int index = kTypeSlots.Find(name, kPropertyDataTypeNames, kTypeName);
    return index >= 0 ? GetRegistered().handles[index] : PropertyDataType();
}

PropertyDataType PropertyDataTypeTableGet(int kind) {
    static constexpr const char* kByKind[] = {nullptr, "Bool",    "Integer", "Float", "Number",
                                              "Vector", "Vector4", "Matrix",  "Enum",  "KString",
                                              "Time",   "Ref",     "Stream"};
    // Kind 0 and kinds past the table give the default handle; kind 2 looks up "Integer", and kind
    // 13 looks up nothing.
    if (kind <= 0 || kind >= static_cast<int>(sizeof(kByKind) / sizeof(kByKind[0]))) return {};
    return PropertyDataTypeGetRegistered(kByKind[kind]);
}

const char* PropertyDataTypeToFileName(const PropertyDataType& type) {
    if (!type.IsValid()) return "unknown";
    const PropertyDataType* handles = GetRegistered().handles;
    // Every property of a written block asks: handles are compared, not names.
    for (int r = 0; r < kFileRowCount; ++r) {
        if (kFileRowTypes.type[r] >= 0 && handles[kFileRowTypes.type[r]] == type)
            return kPropertyDataTypeFileNames[r].fileName;
    }
    // Fallback when no row's handle equals the type: the first row whose handle holds the same
    // value kind, so a type registered under another name still gets a file name.
    for (int r = 0; r < kFileRowCount; ++r) {
        const PropertyDataType candidate = kFileRowTypes.type[r] >= 0 ? handles[kFileRowTypes.type[r]] : PropertyDataType();
        if (candidate.IsValid() && candidate.GetValueKind() == type.GetValueKind())
            return kPropertyDataTypeFileNames[r].fileName;
    }
    return "unknown";
}

PropertyDataType PropertyDataTypeFromFileName(const char* text) {
    if (text == nullptr) return {};
    const int r = kFileSlots.Find(text, kPropertyDataTypeFileNames, kFileName);
    // A file name missing from the table, or tied to no registered name, gives the default handle.
    if (r < 0 || kFileRowTypes.type[r] < 0) return {};
    return GetRegistered().handles[kFileRowTypes.type[r]];
}

}  // namespace duzsdk
