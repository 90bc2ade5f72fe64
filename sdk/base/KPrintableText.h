// Text from a file made fit for a message: a damaged or binary file can put
// any bytes where a name or keyword is expected, and a message must stay
// printable UTF-8 whatever it quotes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duzsdk {

// The text with every byte that is not part of printable UTF-8 (control
// characters, DEL, C1 controls, malformed or overlong sequences, surrogates)
// written as \xNN, and cut after `maxBytes` bytes of the text with "..." at
// a character's end.
std::string KPrintableText(std::string_view text, size_t maxBytes = 200);

}  // namespace duzsdk
