// A growable array of the text readers kept in blocks of a fixed number of
// elements. Past the first block, growing never moves what is stored and
// never holds more than one block beyond the count, so a large file's vertex
// and corner lists cost their own size instead of a vector's doubling and
// copying. The first block starts small and doubles until it is whole, so
// that a short list (the faces of a small group, say) costs a few elements,
// not a block. A block is not cleared when made: each element is written as
// it is added.
#pragma once
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace duzsdk {

template <class T>
class KBlockArray {
public:
    // 1024 elements a block: a large file needs a few thousand block pointers.
    static constexpr int kShift = 10;
    static constexpr size_t kBlock = size_t{1} << kShift;
    static constexpr size_t kFirstCapacity = 4;

    KBlockArray() = default;
    // A moved-from array is empty.
    KBlockArray(KBlockArray&& other) noexcept { *this = std::move(other); }
    KBlockArray& operator=(KBlockArray&& other) noexcept {
        if (this != &other) {
            mBlocks = std::move(other.mBlocks);
            mCount = std::exchange(other.mCount, 0);
            mFirstCapacity = std::exchange(other.mFirstCapacity, 0);
            mNext = std::exchange(other.mNext, nullptr);
            mEnd = std::exchange(other.mEnd, nullptr);
            other.mBlocks.clear();
        }
        return *this;
    }

    size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }

    T& operator[](size_t index) { return mBlocks[index >> kShift][index & (kBlock - 1)]; }
    const T& operator[](size_t index) const { return mBlocks[index >> kShift][index & (kBlock - 1)]; }

    // References into the first block do not outlive an addition.
    template <class... Args>
    T& emplace_back(Args&&... args) {
        T value(std::forward<Args>(args)...);
        // Most additions go to the room left in the block being filled.
        if (mNext == mEnd) FindRoom();
        ++mCount;
        *mNext = std::move(value);
        return *mNext++;
    }
    void push_back(const T& value) { emplace_back(value); }

    // Drops the elements from `count` on; the blocks stay for reuse.
    void Truncate(size_t count) {
        if (count < mCount) {
            mCount = count;
            mNext = mEnd = nullptr;
        }
    }
    // Empties the array and frees every block.
    void clear() {
        mBlocks.clear();
        mBlocks.shrink_to_fit();
        mCount = 0;
        mFirstCapacity = 0;
        mNext = mEnd = nullptr;
    }

private:
    // Points mNext and mEnd at the room for element mCount on, growing the
    // first block or adding a block when there is none.
    void FindRoom() {
        if (mCount == mFirstCapacity && mCount < kBlock) {
            GrowFirst();
        } else if ((mCount >> kShift) == mBlocks.size()) {
            mBlocks.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
        }
        T* const block = mBlocks[mCount >> kShift].get();
        mNext = block + (mCount & (kBlock - 1));
        mEnd = block + (mCount < kBlock ? mFirstCapacity : kBlock);
    }

    void GrowFirst() {
        const size_t capacity = mFirstCapacity == 0 ? kFirstCapacity : std::min(mFirstCapacity * 2, kBlock);
        auto first = std::make_unique_for_overwrite<T[]>(capacity);
        if (mBlocks.empty()) {
            mBlocks.push_back(std::move(first));
        } else {
            std::move(mBlocks[0].get(), mBlocks[0].get() + mCount, first.get());
            mBlocks[0] = std::move(first);
        }
        mFirstCapacity = capacity;
    }

    std::vector<std::unique_ptr<T[]>> mBlocks;
    size_t mCount = 0;
    // Room in the first block; kBlock once it is whole.
    size_t mFirstCapacity = 0;
    // The next free slot and the end of the room in its block; equal when
    // the next addition must find room first.
    T* mNext = nullptr;
    T* mEnd = nullptr;
};

}  // namespace duzsdk
