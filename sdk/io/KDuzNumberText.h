// Numbers as the ASCII encoding writes them.
#pragma once

namespace duzsdk {

// The longest text KDuzDoubleText writes.
constexpr int kDuzDoubleTextSize = 32;

// Writes the text printf("%.15g") gives for the double in the "C" locale
// at `out` (room for kDuzDoubleTextSize characters) and returns its end.
// Whole numbers and short decimals, most of what a scene holds, take a
// short way; every other value std::to_chars with that precision.
char* KDuzDoubleText(char* out, double value);

}  // namespace duzsdk
