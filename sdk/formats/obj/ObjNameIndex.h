// Names of an OBJ read (materials of the libraries, materials named by
// "usemtl") to the index of what the reader keeps for them, in constant
// time. Open addressing over a flat array of hashes and indices: a file
// naming 100,000 materials looks each one up with a cache miss or two, and
// the table is freed in one piece. The names themselves stay with the
// caller, who tells a look-up the name of an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "platform/PageMemory.h"
#include "platform/ThreadMemory.h"

namespace duzsdk {

class ObjNameIndex {
public:
    // With `foldCase`, names that differ only in the case of ASCII letters
    // (as strcasecmp in the C locale compares them) are one name.
    explicit ObjNameIndex(bool foldCase) : mFoldCase(foldCase) {}

    // The index of the name, or -1; `nameOf(index)` gives an index's name.
    template <class NameOf>
    int Find(std::string_view name, const NameOf& nameOf) const {
        if (mSize == 0) return -1;
        const uint32_t hash = Hash(name);
        for (size_t at = hash & mMask;; at = (at + 1) & mMask) {
            const Slot& slot = mSlots[at];
            if (slot.index < 0) return -1;
            if (slot.hash == hash && Equal(nameOf(slot.index), name)) return slot.index;
        }
    }

    // Enters a name not in the table under `index` (0 or more).
    void Insert(std::string_view name, int index) {
        if ((mCount + 1) * 2 > mSize) Grow();
        const uint32_t hash = Hash(name);
        size_t at = hash & mMask;
        while (mSlots[at].index >= 0) at = (at + 1) & mMask;
        mSlots[at] = Slot{hash, index};
        ++mCount;
    }

    bool Empty() const { return mCount == 0; }

    void Clear() {
        mSlots.reset();
        mSize = 0;
        mMask = 0;
        mCount = 0;
    }

private:
    // Eight bytes: a table of 100,000 names is 2 MiB. The slot is picked by
    // the hash's low bits, and a table never has 2^32 slots, so 32 bits of
    // it are all a slot needs to keep.
    struct Slot {
        uint32_t hash = 0;
        int32_t index = -1;
    };

    static unsigned char Fold(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
    }
    uint32_t Hash(std::string_view name) const {
        uint64_t hash = 0xcbf29ce484222325ull;   // FNV-1a
        for (const char c : name) {
            hash = (hash ^ (mFoldCase ? Fold(c) : static_cast<unsigned char>(c))) * 0x100000001b3ull;
        }
        // The low bits pick the slot: the high ones are mixed into them.
        return static_cast<uint32_t>(hash ^ (hash >> 29) ^ (hash >> 47));
    }
    bool Equal(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        if (!mFoldCase) return a == b;
        for (size_t i = 0; i < a.size(); ++i) {
            if (Fold(a[i]) != Fold(b[i])) return false;
        }
        return true;
    }
    // Twice the slots, kept at most half full; the hashes are kept, so the
    // names are not read again.
    void Grow() {
        const size_t size = mSize == 0 ? 16 : mSize * 2;
        // Made before the table lets go of its slots: memory running out
        // leaves it as it was.
        Slots grown = NewSlots(size);
        Slots old = std::move(mSlots);
        const size_t oldSize = mSize;
        mSlots = std::move(grown);
        mSize = size;
        mMask = size - 1;
        for (size_t i = 0; i < oldSize; ++i) {
            const Slot& slot = old[i];
            if (slot.index < 0) continue;
            size_t at = slot.hash & mMask;
            while (mSlots[at].index >= 0) at = (at + 1) & mMask;
            mSlots[at] = slot;
        }
    }

    struct Free {
        void operator()(Slot* slots) const { duzplatform::CountedFree(slots); }
    };
    using Slots = std::unique_ptr<Slot[], Free>;
    // Empty slots; a table of a huge page (2 MiB) or more starts on one and
    // is advised as such, so that it costs a page fault every 2 MiB.
    static Slots NewSlots(size_t size) {
        constexpr size_t kHugePage = size_t{2} << 20;
        const size_t bytes = size * sizeof(Slot);
        void* memory = bytes >= kHugePage ? duzplatform::AllocateHugePageBlock(bytes) : duzplatform::CountedMalloc(bytes);
        if (memory == nullptr) throw std::bad_alloc();
        Slot* slots = static_cast<Slot*>(memory);
        for (size_t i = 0; i < size; ++i) new (slots + i) Slot();
        return Slots(slots);
    }

    bool mFoldCase;
    Slots mSlots;
    size_t mSize = 0;
    size_t mMask = 0;
    size_t mCount = 0;
};

}  // namespace duzsdk
