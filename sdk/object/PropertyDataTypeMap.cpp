#include "sdk/object/PropertyDataTypeMap.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace duzsdk {

namespace {

// A name and the record it gives now; the record is replaced when the name
// is registered again with another kind, as a lookup may be reading it.
struct NamedDataType {
    KString name;
    std::atomic<PropertyDataTypeRecord*> record;
};

// The names by hash, open addressed: a lookup walks from the name's slot to
// the first empty one. Lookups in every thread read the current table
// without a lock; a registration fills an empty slot of it (a lookup sees
// the slot empty or filled, either way whole) or, past half full, makes a
// table twice the size and publishes it.
struct NameTable {
    explicit NameTable(std::size_t capacity) : slots(capacity), mask(capacity - 1) {}
    std::vector<std::atomic<NamedDataType*>> slots;
    std::size_t mask;
};

// Filled once by the first manager and kept for the whole process: handles
// taken from it are held by objects that may outlive any exit-time cleanup,
// and a lookup in another thread may still walk an older table, so neither
// the tables nor the records are ever freed. A name registered again with
// the kind it has gives its handle again and takes nothing, so managers
// that each register the same types keep the memory of one; the tables
// together hold at most eight slots a name.
struct DataTypeMap {
    std::mutex lock;   // registrations, one at a time
    std::atomic<NameTable*> current{nullptr};
    std::atomic<int> count{0};
    std::vector<std::unique_ptr<NameTable>> tables;
    std::vector<std::unique_ptr<NamedDataType>> entries;
    // Every record made here, replaced ones included: copies of a replaced
    // handle may still be held.
    std::vector<std::unique_ptr<PropertyDataTypeRecord>> records;
};

constexpr std::size_t kFirstCapacity = 128;

std::atomic<std::uint64_t> gEpoch{0};

DataTypeMap& GetMap() {
    static auto* map = new DataTypeMap;
    return *map;
}

std::size_t NameHash(const char* text) {
    std::size_t hash = 1469598103934665603u;
    for (; *text != '\0'; ++text) hash = (hash ^ static_cast<unsigned char>(*text)) * 1099511628211u;
    return hash;
}

// The slot holding the name, or the empty slot where it would go.
std::atomic<NamedDataType*>& SlotOf(NameTable& table, const char* name) {
    std::size_t at = NameHash(name) & table.mask;
    for (;;) {
        std::atomic<NamedDataType*>& slot = table.slots[at];
        NamedDataType* entry = slot.load(std::memory_order_acquire);
        if (entry == nullptr || std::strcmp(entry->name.Buffer(), name) == 0) return slot;
        at = (at + 1) & table.mask;
    }
}

// The table with room for one name more: the current one, or a new one
// twice its size holding its names, published.
NameTable& TableWithRoom(DataTypeMap& map) {
    NameTable* table = map.current.load(std::memory_order_relaxed);
    const std::size_t names = static_cast<std::size_t>(map.count.load(std::memory_order_relaxed));
    if (table != nullptr && 2 * (names + 1) <= table->slots.size()) return *table;
    auto grown = std::make_unique<NameTable>(table != nullptr ? 2 * table->slots.size() : kFirstCapacity);
    for (const std::unique_ptr<NamedDataType>& entry : map.entries)
        SlotOf(*grown, entry->name.Buffer()).store(entry.get(), std::memory_order_relaxed);
    map.tables.push_back(std::move(grown));
    map.current.store(map.tables.back().get(), std::memory_order_release);
    return *map.tables.back();
}

}  // namespace

PropertyDataType PropertyDataTypeMapRegister(const char* name, int kind) {
    if (name == nullptr) return PropertyDataType();
    DataTypeMap& map = GetMap();
    const std::lock_guard<std::mutex> guard(map.lock);
    NameTable* table = map.current.load(std::memory_order_relaxed);
    NamedDataType* named = table != nullptr ? SlotOf(*table, name).load(std::memory_order_relaxed) : nullptr;
    PropertyDataTypeRecord* held = named != nullptr ? named->record.load(std::memory_order_relaxed) : nullptr;
    if (held != nullptr && held->kind == kind) return PropertyDataType(held);
    // Room first, and the record and its name made, so that nothing
    // changes until the lists can take them without memory.
    std::atomic<NamedDataType*>* slot = named == nullptr ? &SlotOf(TableWithRoom(map), name) : nullptr;
    map.records.reserve(map.records.size() + 1);
    map.entries.reserve(map.entries.size() + 1);
    PropertyDataType handle;
    PropertyDataTypeRecordCreate(handle, name, kind);
    std::unique_ptr<PropertyDataTypeRecord> record(handle.GetRecord());
    if (!record->name.IsValid()) throw std::bad_alloc();
    std::unique_ptr<NamedDataType> entry;
    if (named == nullptr) {
        entry = std::make_unique<NamedDataType>();
        entry->name = name;
        if (!entry->name.IsValid()) throw std::bad_alloc();
        entry->record.store(record.get(), std::memory_order_relaxed);
    }
    map.records.push_back(std::move(record));
    if (named != nullptr) {
        // Another kind under an existing name: the name takes the new handle.
        named->record.store(handle.GetRecord(), std::memory_order_release);
    } else {
        map.entries.push_back(std::move(entry));
        slot->store(map.entries.back().get(), std::memory_order_release);
        map.count.fetch_add(1, std::memory_order_relaxed);
    }
    gEpoch.fetch_add(1, std::memory_order_acq_rel);
    return handle;
}

PropertyDataType PropertyDataTypeFromName(const char* name) {
    if (name == nullptr) return PropertyDataTypeDefault();
    NameTable* table = GetMap().current.load(std::memory_order_acquire);
    if (table == nullptr) return PropertyDataTypeDefault();
    const NamedDataType* named = SlotOf(*table, name).load(std::memory_order_acquire);
    return named != nullptr ? PropertyDataType(named->record.load(std::memory_order_acquire))
                            : PropertyDataTypeDefault();
}

PropertyDataType PropertyDataTypeDefault() { return PropertyDataType(); }

int PropertyDataTypeMapCount() { return GetMap().count.load(std::memory_order_acquire); }

std::uint64_t PropertyDataTypeMapEpoch() { return gEpoch.load(std::memory_order_acquire); }

}  // namespace duzsdk
