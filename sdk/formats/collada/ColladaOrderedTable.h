// A hash table for the reader's per-document tables (ids to what they name,
// library meshes to their uses left), kept in the order entries were made.
//
// A document names its library elements mostly in the order it defines
// them: the tenth node instances the tenth geometry. A standard hash table
// puts each entry on the heap beside the scene objects made at the same
// time, so with a hundred thousand geometries every look-up is two cache and
// TLB misses. Here the entries lie in blocks in the order they were made,
// the index beside them holds only entry numbers (four bytes a slot), and a
// look-up first tries the entry after the one last found: reading in
// document order walks the entries front to back.
//
// Erased entries stay (as dead) until they outnumber the live ones; the
// entries are then packed again, in the same order. Iteration visits the live
// entries in the order they were made. A key erased and added again takes
// its old place, or the last once a packing has dropped it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace duzsdk {

template <class Key, class Value, class Hash = std::hash<Key>>
class ColladaOrderedTable {
    struct Entry {
        std::pair<Key, Value> item;
        uint32_t hash = 0;
        bool live = false;
    };

    // The entries in blocks of a fixed size: a table that grows moves no
    // entry (nor holds an old and a new array at once), and its slack is
    // one block.
    class Blocks {
    public:
        size_t size() const { return mSize; }
        Entry& operator[](size_t at) { return mBlocks[at >> kShift][at & (kBlock - 1)]; }
        const Entry& operator[](size_t at) const { return mBlocks[at >> kShift][at & (kBlock - 1)]; }
        void push_back(Entry&& entry) {
            if ((mSize & (kBlock - 1)) == 0 && (mSize >> kShift) == mBlocks.size())
                mBlocks.push_back(std::make_unique<Entry[]>(kBlock));
            (*this)[mSize++] = std::move(entry);
        }
        void clear() {
            mBlocks.clear();
            mSize = 0;
        }
        void swap(Blocks& other) noexcept {
            mBlocks.swap(other.mBlocks);
            std::swap(mSize, other.mSize);
        }

    private:
        static constexpr size_t kShift = 6;
        static constexpr size_t kBlock = size_t{1} << kShift;
        std::vector<std::unique_ptr<Entry[]>> mBlocks;
        size_t mSize = 0;
    };

public:
    using value_type = std::pair<Key, Value>;

    template <bool Const>
    class Iterator {
        using Table = std::conditional_t<Const, const ColladaOrderedTable, ColladaOrderedTable>;
        using Item = std::conditional_t<Const, const std::pair<Key, Value>, std::pair<Key, Value>>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<Key, Value>;
        using difference_type = std::ptrdiff_t;
        using pointer = Item*;
        using reference = Item&;

        Iterator() = default;
        Iterator(Table* table, size_t at) : mTable(table), mAt(at) { SkipDead(); }
        template <bool Other>
            requires(Const && !Other)
        Iterator(const Iterator<Other>& other) : mTable(other.mTable), mAt(other.mAt) {}
        Item& operator*() const { return mTable->mEntries[mAt].item; }
        Item* operator->() const { return &mTable->mEntries[mAt].item; }
        Iterator& operator++() {
            ++mAt;
            SkipDead();
            return *this;
        }
        bool operator==(const Iterator& other) const { return mAt == other.mAt; }
        size_t Position() const { return mAt; }

    private:
        friend class Iterator<!Const>;
        void SkipDead() {
            while (mTable != nullptr && mAt < mTable->mEntries.size() && !mTable->mEntries[mAt].live) ++mAt;
        }
        Table* mTable = nullptr;
        size_t mAt = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, mEntries.size()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, mEntries.size()); }
    size_t size() const { return mLive; }
    bool empty() const { return mLive == 0; }

    // An index with room for count entries without growing.
    void reserve(size_t count) {
        if (2 * count > mIndex.size()) Rebuild(count);
    }

    iterator find(const Key& key) { return iterator(this, FindLive(key)); }
    const_iterator find(const Key& key) const { return const_iterator(this, FindLive(key)); }

    // Adds the entry unless the key has a live one; the entry and whether
    // it was added.
    template <class K, class V>
    std::pair<iterator, bool> emplace(K&& key, V&& value) {
        return Add(Key(std::forward<K>(key)), [&] { return Value(std::forward<V>(value)); });
    }
    Value& operator[](const Key& key) {
        return Add(Key(key), [] { return Value(); }).first->second;
    }

    void erase(const_iterator position) {
        Entry& entry = mEntries[position.Position()];
        entry.live = false;
        entry.item.second = Value();
        --mLive;
        if (mEntries.size() - mLive > mLive && mEntries.size() >= 64) Pack();
    }
    size_t erase(const Key& key) {
        const auto found = find(key);
        if (found == end()) return 0;
        erase(found);
        return 1;
    }

    void clear() {
        mEntries.clear();
        mIndex.clear();
        mLive = 0;
        mHint = 0;
    }
    void swap(ColladaOrderedTable& other) noexcept {
        mEntries.swap(other.mEntries);
        mIndex.swap(other.mIndex);
        std::swap(mLive, other.mLive);
        std::swap(mHint, other.mHint);
    }

    friend bool operator==(const ColladaOrderedTable& a, const ColladaOrderedTable& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            const auto found = b.find(key);
            if (found == b.end() || !(found->second == value)) return false;
        }
        return true;
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // The hash's upper bits, well mixed: pointers and short ids hash to
    // values whose low bits alone would crowd a few slots.
    static uint32_t Mix(const Key& key) {
        const uint64_t hash = static_cast<uint64_t>(Hash()(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(hash >> 32);
    }

    // The live entry of the key; the entry count when there is none.
    size_t FindLive(const Key& key) const {
        const size_t at = Locate(key, Mix(key));
        if (at == kNone || !mEntries[at].live) return mEntries.size();
        mHint = at + 1;
        return at;
    }

    // The entry of the key, live or dead; kNone when there is none.
    size_t Locate(const Key& key, uint32_t hash) const {
        // The entry after the last one found, then that one again (asked
        // for twice in a row).
        // (At the start, mHint - 1 wraps past the end and is skipped.)
        for (const size_t guess : {mHint, mHint - 1}) {
            if (guess >= mEntries.size()) continue;
            const Entry& entry = mEntries[guess];
            if (entry.hash == hash && entry.item.first == key) return guess;
        }
        if (mIndex.empty()) return kNone;
        const size_t mask = mIndex.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const uint32_t number = mIndex[slot];
            if (number == 0) return kNone;
            const Entry& entry = mEntries[number - 1];
            if (entry.hash == hash && entry.item.first == key) return number - 1;
        }
    }

    template <class MakeValue>
    std::pair<iterator, bool> Add(Key&& key, MakeValue&& makeValue) {
        const uint32_t hash = Mix(key);
        const size_t at = Locate(key, hash);
        if (at != kNone) {
            mHint = at + 1;
            Entry& entry = mEntries[at];
            if (entry.live) return {iterator(this, at), false};
            entry.item.second = makeValue();
            entry.live = true;
            ++mLive;
            return {iterator(this, at), true};
        }
        if (2 * (mEntries.size() + 1) > mIndex.size()) Rebuild(mEntries.size() + 1);
        mEntries.push_back(Entry{{std::move(key), makeValue()}, hash, true});
        ++mLive;
        Insert(mEntries.size() - 1);
        mHint = mEntries.size();
        return {iterator(this, mEntries.size() - 1), true};
    }

    void Insert(size_t at) {
        const size_t mask = mIndex.size() - 1;
        size_t slot = mEntries[at].hash & mask;
        while (mIndex[slot] != 0) slot = (slot + 1) & mask;
        mIndex[slot] = static_cast<uint32_t>(at + 1);
    }

    // An index of at least twice count slots (a power of two) over the
    // entries as they stand.
    void Rebuild(size_t count) {
        size_t slots = 16;
        while (slots < 2 * count) slots *= 2;
        std::vector<uint32_t>(slots, 0).swap(mIndex);
        for (size_t at = 0; at < mEntries.size(); ++at) Insert(at);
    }

    // Drops the dead entries, keeping the order of the live ones.
    void Pack() {
        Blocks live;
        for (size_t at = 0; at < mEntries.size(); ++at)
            if (mEntries[at].live) live.push_back(std::move(mEntries[at]));
        mEntries.swap(live);
        mHint = 0;
        Rebuild(mEntries.size());
    }

    Blocks mEntries;
    std::vector<uint32_t> mIndex;
    size_t mLive = 0;
    // The entry after the one last found or added (a look-up moves it).
    mutable size_t mHint = 0;
};

}  // namespace duzsdk
