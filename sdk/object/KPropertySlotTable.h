// The properties every object of a class starts with, described once and
// shared by all of them. An object lists them without making them and
// makes one the first time something asks for it: most are never asked
// for, and a made property costs far more than a list entry.
#pragma once

#include "sdk/object/KProperty.h"
#include "sdk/object/PropertyDataType.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace duzsdk {

class KObject;

class KPropertySlotTable {
public:
    // Makes the property of a slot on the object through the usual
    // constructors; the object files it in the slot's place.
    using Factory = void (*)(KObject* owner, int slot);

    struct Row {
        const char* name;   // as listed; lives as long as the table
        int infoFlags;      // the information flags the made property starts with
        // What a handle of the made property shows as its data type (a
        // registered name), and the property flags the made property starts
        // with: a reader or writer learns both without making anything.
        // Null when only the made property can tell.
        const char* dataType = nullptr;
        int propertyFlags = 0;
        // Reads the value the slot holds while it is not made, as the made
        // property's getter would (the property's own value type), and
        // stores one the same way. Null when the made property keeps the
        // value itself (read: it starts with a fixed value that only the
        // made property can give; store: nothing can be stored unmade).
        KPropertyGetter read = nullptr;
        KPropertySetter store = nullptr;
    };

    KPropertySlotTable(std::vector<Row> rows, Factory factory)
        : mRows(std::move(rows)), mFactory(factory),
          mTypes(std::make_unique<std::atomic<PropertyDataTypeRecord*>[]>(mRows.size())) {
        for (int i = 0; i < static_cast<int>(mRows.size()); ++i) mByName.emplace(mRows[static_cast<size_t>(i)].name, i);
        mFirstAnimatable = GetCount();
        for (int i = GetCount() - 1; i >= 0; --i)
            if (mRows[static_cast<size_t>(i)].infoFlags & KPropertyInfo::kAnimatable) mFirstAnimatable = i;
    }

    int GetCount() const { return static_cast<int>(mRows.size()); }
    // The first slot whose property starts animatable; the count for none.
    int GetFirstAnimatable() const { return mFirstAnimatable; }
    const Row& GetRow(int slot) const { return mRows[static_cast<size_t>(slot)]; }
    // The first slot of that name; -1 when none.
    int Find(const char* name) const { return name != nullptr ? Find(std::string_view(name)) : -1; }
    int Find(std::string_view name) const {
        auto found = mByName.find(name);
        return found != mByName.end() ? found->second : -1;
    }
    void Make(KObject* owner, int slot) const { mFactory(owner, slot); }

    // The data type the row names, looked up once per registration of the
    // data types (epoch) and kept: the null handle when the row names none.
    template <typename Resolve>
    PropertyDataType GetDataType(int slot, std::uint64_t epoch, Resolve resolve) const {
        const char* name = mRows[static_cast<size_t>(slot)].dataType;
        if (name == nullptr) return PropertyDataType();
        if (mTypesEpoch.load(std::memory_order_acquire) != epoch) {
            for (size_t i = 0; i < mRows.size(); ++i) mTypes[i].store(nullptr, std::memory_order_relaxed);
            mTypesEpoch.store(epoch, std::memory_order_release);
        }
        PropertyDataTypeRecord* record = mTypes[static_cast<size_t>(slot)].load(std::memory_order_acquire);
        if (record == nullptr) {
            record = resolve(name).GetRecord();
            mTypes[static_cast<size_t>(slot)].store(record, std::memory_order_release);
        }
        return PropertyDataType(record);
    }

private:
    std::vector<Row> mRows;
    std::unordered_map<std::string_view, int> mByName;
    Factory mFactory;
    int mFirstAnimatable = 0;
    // Looked-up data types; a race only looks the same name up twice.
    std::unique_ptr<std::atomic<PropertyDataTypeRecord*>[]> mTypes;
    mutable std::atomic<std::uint64_t> mTypesEpoch{~std::uint64_t{0}};
};

}  // namespace duzsdk
