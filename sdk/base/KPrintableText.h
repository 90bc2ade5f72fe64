// Text from a file made fit for a message: a damaged or binary file can put
// any bytes where a name or keyword is expected, and a message must stay
// printable UTF-8 on one line whatever it quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace duzsdk {

// What a backslash of the text becomes: doubled, a "\xNN" in the message
// can only be an escaped byte.
enum class KBackslash { eAsIs, eDoubled };

// The text with every byte that is not part of printable UTF-8 (C0 and C1
// controls, DEL, the line and paragraph separators, malformed or overlong
// sequences, surrogates) written as \xNN, and cut after `maxBytes` bytes of
// the text with "..." at a character's end.
std::string KPrintableText(std::string_view text, size_t maxBytes = SIZE_MAX, KBackslash backslash = KBackslash::eAsIs);

}  // namespace duzsdk
