// A growable array for the OBJ reader's material records (library
// entries, the materials used), which a library of 100,000 materials makes
// megabytes long while the file is read. Past a small first block that
// doubles, it is kept in blocks of one huge page each (2 MiB, aligned and
// advised as such), so that filling it costs a page fault every 2 MiB
// instead of every 4 KiB, and growing never moves what is stored. A short
// list costs its first block only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/PageMemory.h"
#include "platform/ThreadMemory.h"

namespace duzsdk {

template <class T>
class ObjBigArray {
public:
    ObjBigArray() = default;
    ObjBigArray(const ObjBigArray&) = delete;
    ObjBigArray& operator=(const ObjBigArray&) = delete;
    ~ObjBigArray() { clear(); }

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T& operator[](size_t index) { return mBlocks[index / kPerBlock][index % kPerBlock]; }
    const T& operator[](size_t index) const { return mBlocks[index / kPerBlock][index % kPerBlock]; }

    // References into the first block do not outlive an addition.
    T& push_back(T value) {
        if (mSize == mRoom) FindRoom();
        T* at = &(*this)[mSize];
        new (at) T(std::move(value));
        ++mSize;
        return *at;
    }

    // Empties the array and frees every block.
    void clear() {
        for (size_t i = 0; i < mSize; ++i) (*this)[i].~T();
        for (size_t b = 0; b < mBlocks.size(); ++b) {
            if (b == 0 && mFirstCapacity < kPerBlock) ::operator delete(mBlocks[b]);
            else duzplatform::CountedFree(mBlocks[b]);
        }
        mBlocks.clear();
        mBlocks.shrink_to_fit();
        mSize = mRoom = mFirstCapacity = 0;
    }

private:
    static constexpr size_t kHugePage = size_t{2} << 20;
    static constexpr size_t kPerBlock = sizeof(T) < kHugePage ? kHugePage / sizeof(T) : 1;
    static constexpr size_t kFirstCapacity = 16;
    static constexpr size_t kSmallBytes = size_t{256} << 10;

    // A whole block: one huge page, aligned to it.
    static T* NewWholeBlock() {
        void* block = duzplatform::AllocateHugePageBlock(kPerBlock * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    // Room for element mSize on: the first block doubled (whole once it
    // would pass kSmallBytes, past which copying and first touches of small
    // pages cost more than a huge page), or a block added.
    void FindRoom() {
        // The list's room first: a block it could not take would be lost.
        mBlocks.reserve(mBlocks.size() + 1);
        if (mSize < kPerBlock) {
            const size_t capacity = mFirstCapacity == 0 ? kFirstCapacity : 2 * mFirstCapacity;
            const bool whole = capacity * sizeof(T) > kSmallBytes || capacity >= kPerBlock;
            T* grown = whole ? NewWholeBlock() : static_cast<T*>(::operator new(capacity * sizeof(T)));
            if (!mBlocks.empty()) {
                T* old = mBlocks[0];
                for (size_t i = 0; i < mSize; ++i) {
                    new (grown + i) T(std::move(old[i]));
                    old[i].~T();
                }
                ::operator delete(old);
                mBlocks[0] = grown;
            } else {
                mBlocks.push_back(grown);
            }
            mFirstCapacity = whole ? kPerBlock : capacity;
            mRoom = mFirstCapacity;
            return;
        }
        mBlocks.push_back(NewWholeBlock());
        mRoom = mBlocks.size() * kPerBlock;
    }

    std::vector<T*> mBlocks;
    size_t mSize = 0;
    // Elements the blocks held hold room for.
    size_t mRoom = 0;
    size_t mFirstCapacity = 0;
};

}  // namespace duzsdk
