// The full names ("Model::Cube") of the objects a read made, each with its
// object and a weak handle on it, as the connections and takes of a file
// find them. A file names every object several times, so a look-up is one
// probe of a flat table and the entries sit in the order the file made
// them, as its connections list them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "sdk/object/KPlugHandle.h"

namespace duzsdk {

class KDuzObject;

class KDuzReaderNameMap {
public:
    struct Entry {
        std::string_view name;   // a text of the map's own, ended by a NUL byte
        KDuzObject* object = nullptr;
        HdlKObject handle;
    };

    KDuzReaderNameMap();
    ~KDuzReaderNameMap();
    KDuzReaderNameMap(const KDuzReaderNameMap&) = delete;
    KDuzReaderNameMap& operator=(const KDuzReaderNameMap&) = delete;

    // Room for that many more names without growing.
    void Reserve(size_t more);
    // The entry of the name; null when it is not mapped.
    Entry* Find(std::string_view name);
    const Entry* Find(std::string_view name) const;
    // Maps the name (copied) to the object (not null); false, with nothing
    // changed, when the name is mapped already.
    bool Add(std::string_view name, KDuzObject* object, HdlKObject handle);
    // Takes the name out; false when it was not mapped.
    bool Erase(std::string_view name);
    // Takes out every entry for which drop(entry) is true.
    template <class Drop>
    void EraseIf(Drop drop) {
        for (Slot& slot : mEntries)
            if (slot.object != nullptr && drop(static_cast<const Entry&>(slot))) Forget(slot);
    }
    // Calls visit(entry) with every mapped entry, in the order they were
    // mapped; visit may change the entry's object (to another, not null)
    // and handle.
    template <class Visit>
    void ForEach(Visit visit) {
        for (Slot& slot : mEntries)
            if (slot.object != nullptr) visit(static_cast<Entry&>(slot));
    }
    size_t Size() const { return mLive; }
    void Clear();

private:
    // An entry keeps its place once made: a name taken out (its object
    // null) and mapped again comes back in it. A read maps two names a
    // node, so an entry holds no more than the entry itself: the hash is
    // worked out again when the table grows.
    using Slot = Entry;
    static uint64_t HashOf(std::string_view name);
    // The table position holding the entry of the name, or the empty
    // position where it would go.
    size_t Probe(std::string_view name, uint64_t hash) const;
    void Grow(size_t entries);
    void Forget(Slot& slot);
    std::string_view Keep(std::string_view name);

    std::vector<Slot> mEntries;
    // Each position: 0 when empty, else the entry's index plus one in the
    // low half and its hash's high half above, so that most positions of
    // another name are passed over without a look at its entry.
    std::vector<uint64_t> mTable;
    size_t mLive = 0;
    // The names' texts, in blocks that stay where they are.
    std::vector<std::unique_ptr<char[]>> mBlocks;
    size_t mBlockUsed = 0;
    size_t mBlockSize = 0;
};

}  // namespace duzsdk
