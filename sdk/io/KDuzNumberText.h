// Numbers as the ASCII encoding writes them.
#pragma once

#include <cstddef>

namespace duzsdk {

// The longest text KDuzDoubleText writes.
constexpr int kDuzDoubleTextSize = 32;

// Writes the text printf("%.15g") gives for the double in the "C" locale
// at `out` (room for kDuzDoubleTextSize characters) and returns its end.
// Whole numbers and short decimals, most of what a scene holds, take a
// short way; every other value std::to_chars with that precision.
char* KDuzDoubleText(char* out, double value);

// Writes the text std::to_chars gives the double in fixed notation without
// a precision (the shortest that reads back as the same double) at `out`,
// with room for `size` characters (340 hold any double), and returns its
// end. Short decimals take a short way.
char* KDuzShortestFixedText(char* out, size_t size, double value);

// Writes the text std::to_chars gives the double without a format (the
// fewest digits that read back as the same double, fixed or with an
// exponent, whichever is shorter) at `out`, with room for `size`
// characters (340 hold any double), and returns its end. Short decimals
// take a short way.
char* KDuzShortestText(char* out, size_t size, double value);

}  // namespace duzsdk
