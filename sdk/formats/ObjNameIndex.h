// Names of an OBJ read (materials of the libraries, materials named by
// "usemtl") to the index of what the reader keeps for them, in constant
// time. Open addressing over a flat array of hashes and indices: a file
// naming 100,000 materials looks each one up with a cache miss or two, and
// the table is freed in one piece. The names themselves stay with the
// caller, who tells a look-up the name of an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace duzsdk {

class ObjNameIndex {
public:
    // With `foldCase`, names that differ only in the case of ASCII letters
    // (as strcasecmp in the C locale compares them) are one name.
    explicit ObjNameIndex(bool foldCase) : mFoldCase(foldCase) {}

    // The index of the name, or -1; `nameOf(index)` gives an index's name.
    template <class NameOf>
    int Find(std::string_view name, const NameOf& nameOf) const {
        if (mSlots.empty()) return -1;
        const uint32_t hash = Hash(name);
        for (size_t at = hash & mMask;; at = (at + 1) & mMask) {
            const Slot& slot = mSlots[at];
            if (slot.index < 0) return -1;
            if (slot.hash == hash && Equal(nameOf(slot.index), name)) return slot.index;
        }
    }

    // Enters a name not in the table under `index` (0 or more).
    void Insert(std::string_view name, int index) {
        if ((mCount + 1) * 2 > mSlots.size()) Grow();
        const uint32_t hash = Hash(name);
        size_t at = hash & mMask;
        while (mSlots[at].index >= 0) at = (at + 1) & mMask;
        mSlots[at] = Slot{hash, index};
        ++mCount;
    }

    bool Empty() const { return mCount == 0; }

    void Clear() {
        mSlots = std::vector<Slot>();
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
        const size_t size = mSlots.empty() ? 16 : mSlots.size() * 2;
        std::vector<Slot> old = std::move(mSlots);
        mSlots.assign(size, Slot{});
        mMask = size - 1;
        for (const Slot& slot : old) {
            if (slot.index < 0) continue;
            size_t at = slot.hash & mMask;
            while (mSlots[at].index >= 0) at = (at + 1) & mMask;
            mSlots[at] = slot;
        }
    }

    bool mFoldCase;
    std::vector<Slot> mSlots;
    size_t mMask = 0;
    size_t mCount = 0;
};

}  // namespace duzsdk
