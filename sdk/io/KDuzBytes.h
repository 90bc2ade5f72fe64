#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace duzsdk {

// Field files store little-endian words unless their header marks them
// big-endian; these read and write one word in the file's order.
inline uint32_t KDuzLoad32(const unsigned char* p, bool bigEndian)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    const bool swap = bigEndian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    return swap ? __builtin_bswap32(value) : value;
}

inline uint64_t KDuzLoad64(const unsigned char* p, bool bigEndian)
{
    uint64_t value;
    std::memcpy(&value, p, sizeof(value));
    const bool swap = bigEndian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    return swap ? __builtin_bswap64(value) : value;
}

inline void KDuzStore32(unsigned char* p, uint32_t value, bool bigEndian)
{
    const bool swap = bigEndian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    if (swap)
        value = __builtin_bswap32(value);
    std::memcpy(p, &value, sizeof(value));
}

inline void KDuzStore64(unsigned char* p, uint64_t value, bool bigEndian)
{
    const bool swap = bigEndian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    if (swap)
        value = __builtin_bswap64(value);
    std::memcpy(p, &value, sizeof(value));
}

// A double from a file as a float, rounded to the nearest float as a float
// conversion does: a value past the largest float by less than half a step
// (what a double written with 15 digits gives for it) is that float; beyond
// that it is infinite (converting it would be undefined).
inline float KDuzNarrowToFloat(double value)
{
    constexpr double kOverflow = 0x1.ffffffp127;  // the largest float plus half a step
    if (std::isnan(value))
        return static_cast<float>(value);
    if (value >= kOverflow)
        return HUGE_VALF;
    if (value <= -kOverflow)
        return -HUGE_VALF;
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

}  // namespace duzsdk
