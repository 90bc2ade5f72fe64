// A list that keeps its first few entries in place and only the rest on the
// heap: gathering an object's sources or children, which are usually one or
// two, then costs no allocation.
#pragma once

#include <cstddef>
#include <vector>

namespace duzsdk {

template <typename T, std::size_t Few>
class KFewList {
public:
    void push_back(const T& value) {
        if (mCount < Few) mFew[mCount] = value;
        else mMore.push_back(value);
        ++mCount;
    }
    std::size_t size() const { return mCount; }
    const T& operator[](std::size_t index) const { return index < Few ? mFew[index] : mMore[index - Few]; }

private:
    T mFew[Few] = {};
    std::size_t mCount = 0;
    std::vector<T> mMore;
};

}  // namespace duzsdk
