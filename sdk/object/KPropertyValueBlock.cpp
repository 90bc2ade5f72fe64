#include "sdk/object/KPropertyValueBlock.h"

#include <bit>
#include <cstdint>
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

namespace {

// Bit for bit, as a stored -0 or NaN is a value of its own; a few doubles
// compared in place rather than through the C library.
bool SameBits(const double* a, const double* b, int width) {
    for (int i = 0; i < width; ++i) {
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
    }
    return true;
}

}  // namespace

void KPropertyValueBlock::Store(int slot, const double* values, int width, const double* defaults) {
    if (width < 1 || width > 4 || values == nullptr) return;
    const bool isDefault = defaults != nullptr && SameBits(values, defaults, width);
    const int at = IndexOf(slot);
    if (at >= 0) {
        double* kept = mBlock.data() + at + 1;
        if (!isDefault) {
            for (int i = 0; i < width; ++i) kept[i] = values[i];   // values may be these
            return;
        }
        double* first = mBlock.data() + at;
        mBlock.erase(first, first + 1 + width);
        // The block goes with its last value, unless it has room for more
        // than one entry: that room was reserved (or grown for several
        // values), and what stores into it again must find it there.
        if (mBlock.empty() && mBlock.capacity() <= kOneEntryRoom) mBlock.clear();
        return;
    }
    if (isDefault) return;
    // The entry is put together aside (the values may lie in the block that
    // grows) and goes in at once, in exactly its room: most objects keep
    // one or two values.
    double entry[5] = {Header(slot, width)};
    for (int i = 0; i < width; ++i) entry[1 + i] = values[i];
    mBlock.append(entry, 1 + static_cast<std::size_t>(width));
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
