// UTF-8 text as the SDK checks and shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace duzsdk {

// The length of the well-formed UTF-8 sequence at `at` and its code point;
// 0 for a byte that starts none (overlong forms and surrogates included).
size_t KDecodeUtf8(std::string_view text, size_t at, uint32_t& codePoint);

// The text as a message may hold it: well-formed UTF-8 of printable
// characters as it is, every other byte (controls, line ends, bytes of no
// character) as "\xNN"; at most `limit` bytes of the text are shown, and
// "..." marks a text cut short.
std::string KPrintableText(std::string_view text, size_t limit = SIZE_MAX);

}  // namespace duzsdk
