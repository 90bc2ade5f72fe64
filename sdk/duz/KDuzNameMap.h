// Objects of a read by name: the first value given a name keeps it. A read
// maps every record as it comes and then looks names up in about the same
// order (a file connects its objects as it listed them), so the entries are
// kept in the order they came, and a look-up tries the neighbours of the
// last entries it found before it hashes: a read of a hundred thousand
// nodes then touches the index once per name instead of at random. The
// index holds positions in that list (open addressing, linear probing);
// the names live in blocks of the map's own, so a long one costs no
// allocation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace duzsdk {

template <class T>
class KDuzNameMap {
public:
    // True when the name was new and now holds the value; false, with
    // nothing changed, when the name is taken.
    bool Add(std::string_view name, const T& value) {
        const size_t hash = Hash(name);
        if (FindIndex(name, hash) >= 0) return false;
        if ((mLive + 1) * 2 > mSlots.size()) Grow(std::max<size_t>(16, mSlots.size() * 2));
        mEntries.push_back({mText.Add(name), hash, value, true});
        Place(hash, static_cast<uint32_t>(mEntries.size()));
        ++mLive;
        return true;
    }

    // The value of the name; null for none.
    T* Find(std::string_view name) {
        const int index = FindNear(name);
        return index >= 0 ? &mEntries[static_cast<size_t>(index)].value : nullptr;
    }
    const T* Find(std::string_view name) const {
        const int index = FindNear(name);
        return index >= 0 ? &mEntries[static_cast<size_t>(index)].value : nullptr;
    }

    // True when the name was mapped.
    bool Erase(std::string_view name) {
        const int index = FindIndex(name, Hash(name));
        if (index < 0) return false;
        Remove(static_cast<size_t>(index));
        return true;
    }

    // Takes out every entry for which erase(name, value) is true, in the
    // order the names came.
    template <class Erase>
    void EraseIf(Erase erase) {
        for (size_t i = 0; i < mEntries.size(); ++i)
            if (mEntries[i].live && erase(mEntries[i].name, mEntries[i].value)) Remove(i);
    }

    // Calls visit(name, value) for every entry, in the order the names came.
    template <class Visit>
    void ForEach(Visit visit) {
        for (Entry& entry : mEntries)
            if (entry.live) visit(entry.name, entry.value);
    }
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const Entry& entry : mEntries)
            if (entry.live) visit(entry.name, static_cast<const T&>(entry.value));
    }

    size_t Size() const { return mLive; }

    // Room for `count` more names without growing the index on the way.
    void Reserve(size_t count) {
        mEntries.reserve(mEntries.size() + count);
        size_t slots = std::max<size_t>(16, mSlots.size());
        while ((mLive + count) * 2 > slots) slots *= 2;
        if (slots > mSlots.size()) Grow(slots);
    }

    void Clear() {
        mEntries.clear();
        mSlots.clear();
        mText.Clear();
        mLive = 0;
        mRecent[0] = mRecent[1] = 0;
    }

private:
    struct Entry {
        std::string_view name;
        size_t hash;
        T value;
        bool live;
    };

    // Texts that stay where they are put, each ended by a NUL byte, in
    // blocks.
    class Text {
    public:
        std::string_view Add(std::string_view text) {
            const size_t size = text.size() + 1;
            if (mBlocks.empty() || size > mCapacity - mUsed) {
                mCapacity = std::max(kBlockSize, size);
                mBlocks.push_back(std::make_unique<char[]>(mCapacity));
                mUsed = 0;
            }
            char* at = mBlocks.back().get() + mUsed;
            if (!text.empty()) std::memcpy(at, text.data(), text.size());
            at[text.size()] = '\0';
            mUsed += size;
            return {at, text.size()};
        }
        void Clear() {
            mBlocks.clear();
            mUsed = 0;
            mCapacity = 0;
        }

    private:
        static constexpr size_t kBlockSize = 16384;
        std::vector<std::unique_ptr<char[]>> mBlocks;
        size_t mUsed = 0;
        size_t mCapacity = 0;
    };

    static size_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }

    bool Holds(size_t index, std::string_view name) const {
        return index < mEntries.size() && mEntries[index].live && mEntries[index].name == name;
    }

    // FindIndex, trying first the entries found last and the ones after
    // them.
    int FindNear(std::string_view name) const {
        for (const size_t recent : mRecent) {
            for (const size_t index : {recent + 1, recent}) {
                if (!Holds(index, name)) continue;
                Remember(index);
                return static_cast<int>(index);
            }
        }
        const int index = FindIndex(name, Hash(name));
        if (index >= 0) Remember(static_cast<size_t>(index));
        return index;
    }

    void Remember(size_t index) const {
        if (mRecent[0] == index) return;
        mRecent[1] = mRecent[0];
        mRecent[0] = index;
    }

    // The position of the entry of that name; -1 for none.
    int FindIndex(std::string_view name, size_t hash) const {
        if (mSlots.empty()) return -1;
        const size_t mask = mSlots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const uint32_t slot = mSlots[at];
            if (slot == 0) return -1;
            const Entry& entry = mEntries[slot - 1];
            if (entry.hash == hash && entry.name == name) return static_cast<int>(slot - 1);
        }
    }

    // Puts entry slot - 1 into the index.
    void Place(size_t hash, uint32_t slot) {
        const size_t mask = mSlots.size() - 1;
        size_t at = hash & mask;
        while (mSlots[at] != 0) at = (at + 1) & mask;
        mSlots[at] = slot;
    }

    void Grow(size_t slots) {
        mSlots.assign(slots, 0);
        for (size_t i = 0; i < mEntries.size(); ++i)
            if (mEntries[i].live) Place(mEntries[i].hash, static_cast<uint32_t>(i + 1));
    }

    // Takes the entry out of the index, moving back the ones that probed
    // past it, and leaves it in the list as taken out.
    void Remove(size_t index) {
        const size_t mask = mSlots.size() - 1;
        size_t hole = mEntries[index].hash & mask;
        while (mSlots[hole] != index + 1) hole = (hole + 1) & mask;
        mSlots[hole] = 0;
        for (size_t at = (hole + 1) & mask; mSlots[at] != 0; at = (at + 1) & mask) {
            const size_t home = mEntries[mSlots[at] - 1].hash & mask;
            // Stays when its home lies in (hole, at], cyclically.
            const bool stays = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
            if (stays) continue;
            mSlots[hole] = mSlots[at];
            mSlots[at] = 0;
            hole = at;
        }
        mEntries[index].live = false;
        --mLive;
    }

    std::vector<Entry> mEntries;
    std::vector<uint32_t> mSlots;   // entry position + 1; 0 for an empty slot
    Text mText;
    size_t mLive = 0;
    // The entries found last: where the next look-up starts.
    mutable size_t mRecent[2] = {0, 0};
};

}  // namespace duzsdk
