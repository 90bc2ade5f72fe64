#include "sdk/object/KPropertyValueBlock.h"

#include <cstring>

namespace duzsdk {

double KPropertyValueBlock::Header(int slot, int width) {
    const std::uint64_t bits = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(slot)) << 8) |
                               static_cast<std::uint64_t>(width & 0xff);
    double word;
    std::memcpy(&word, &bits, sizeof word);
    return word;
}

void KPropertyValueBlock::ReadHeader(double word, int& slot, int& width) {
    std::uint64_t bits;
    std::memcpy(&bits, &word, sizeof bits);
    slot = static_cast<int>(bits >> 8);
    width = static_cast<int>(bits & 0xff);
}

int KPropertyValueBlock::IndexOf(int slot) const {
    const std::size_t size = mBlock.size();
    for (std::size_t at = 0; at < size;) {
        int own = 0;
        int width = 0;
        ReadHeader(mBlock[at], own, width);
        if (own == slot) return static_cast<int>(at);
        at += 1 + static_cast<std::size_t>(width);
    }
    return -1;
}

const double* KPropertyValueBlock::Find(int slot) const {
    const int at = IndexOf(slot);
    return at >= 0 ? mBlock.data() + at + 1 : nullptr;
}

void KPropertyValueBlock::Store(int slot, const double* values, int width, const double* defaults) {
    if (width < 1 || width > 4 || values == nullptr) return;
    const bool isDefault = defaults != nullptr && std::memcmp(values, defaults, sizeof(double) * width) == 0;
    const int at = IndexOf(slot);
    if (at >= 0) {
        double* kept = mBlock.data() + at + 1;
        if (!isDefault) {
            std::memmove(kept, values, sizeof(double) * width);
            return;
        }
        double* first = mBlock.data() + at;
        mBlock.erase(first, first + 1 + width);
        if (mBlock.empty()) mBlock.clear();   // the block goes with its last value
        return;
    }
    if (isDefault) return;
    // The values may lie in the block that grows: copied first.
    double copy[4];
    std::memcpy(copy, values, sizeof(double) * width);
    // Room for this entry at once: most objects keep one or two values.
    mBlock.reserve(mBlock.size() + 1 + static_cast<std::size_t>(width));
    mBlock.push_back(Header(slot, width));
    for (int i = 0; i < width; ++i) mBlock.push_back(copy[i]);
}

int KPropertyValueBlock::GetCount() const {
    int count = 0;
    const std::size_t size = mBlock.size();
    for (std::size_t at = 0; at < size; ++count) {
        int slot = 0;
        int width = 0;
        ReadHeader(mBlock[at], slot, width);
        at += 1 + static_cast<std::size_t>(width);
    }
    return count;
}

}  // namespace duzsdk
