#include "sdk/object/PropertyDataTypeMap.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace duzsdk {

namespace {

struct NamedDataType {
    KString name;
    PropertyDataType handle;
};

// The names in byte-wise order, as one registration left them. Lookups in
// every thread read the current one without a lock; a registration makes
// the next one and publishes it.
using NameOrder = std::vector<const NamedDataType*>;

// Filled once by the first manager and kept for the whole process: handles
// taken from it are held by objects that may outlive any exit-time cleanup,
// and a lookup in another thread may still walk an older order, so neither
// the orders nor the records are ever freed.
struct DataTypeMap {
    std::mutex lock;   // registrations, one at a time
    std::atomic<const NameOrder*> current{nullptr};
    std::vector<std::unique_ptr<NameOrder>> orders;
    std::vector<std::unique_ptr<NamedDataType>> entries;
    // Every record made here, replaced ones included: copies of a replaced
    // handle may still be held.
    std::vector<PropertyDataTypeRecord*> records;
};

std::atomic<std::uint64_t> gEpoch{0};

DataTypeMap& GetMap() {
    static auto* map = new DataTypeMap;
    return *map;
}

// The first entry of `order` whose name is not below `name`.
NameOrder::const_iterator LowerBound(const NameOrder& order, const char* name) {
    return std::lower_bound(order.begin(), order.end(), name, [](const NamedDataType* entry, const char* text) {
        return std::strcmp(entry->name.Buffer(), text) < 0;
    });
}

}  // namespace

PropertyDataType PropertyDataTypeMapRegister(const char* name, int kind) {
    if (name == nullptr) return PropertyDataType();
    DataTypeMap& map = GetMap();
    const std::lock_guard<std::mutex> guard(map.lock);
    PropertyDataType handle;
    PropertyDataTypeRecordCreate(handle, name, kind);
    map.records.push_back(handle.GetRecord());
    map.entries.push_back(std::make_unique<NamedDataType>(NamedDataType{name, handle}));
    const NameOrder* current = map.current.load(std::memory_order_relaxed);
    auto next = current != nullptr ? std::make_unique<NameOrder>(*current) : std::make_unique<NameOrder>();
    const auto at = next->begin() + (LowerBound(*next, name) - next->cbegin());
    // An existing name takes the new handle: its entry is replaced, as a
    // lookup may be reading the old one.
    if (at != next->end() && std::strcmp((*at)->name.Buffer(), name) == 0)
        *at = map.entries.back().get();
    else
        next->insert(at, map.entries.back().get());
    map.current.store(next.get(), std::memory_order_release);
    map.orders.push_back(std::move(next));
    gEpoch.fetch_add(1, std::memory_order_acq_rel);
    return handle;
}

PropertyDataType PropertyDataTypeFromName(const char* name) {
    if (name == nullptr) return PropertyDataTypeDefault();
    const NameOrder* order = GetMap().current.load(std::memory_order_acquire);
    if (order == nullptr) return PropertyDataTypeDefault();
    const auto found = LowerBound(*order, name);
    return found != order->end() && std::strcmp((*found)->name.Buffer(), name) == 0 ? (*found)->handle
                                                                                     : PropertyDataTypeDefault();
}

PropertyDataType PropertyDataTypeDefault() { return PropertyDataType(); }

int PropertyDataTypeMapCount() {
    const NameOrder* order = GetMap().current.load(std::memory_order_acquire);
    return order != nullptr ? static_cast<int>(order->size()) : 0;
}

std::uint64_t PropertyDataTypeMapEpoch() { return gEpoch.load(std::memory_order_acquire); }

}  // namespace duzsdk
