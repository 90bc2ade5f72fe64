// UTF-8 text as the SDK checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace duzsdk {

// The length of the well-formed UTF-8 sequence at `at` and its code point;
// 0 for a byte that starts none (overlong forms and surrogates included).
size_t KDecodeUtf8(std::string_view text, size_t at, uint32_t& codePoint);

}  // namespace duzsdk
