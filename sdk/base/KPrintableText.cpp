/*
 * Walks the text one UTF-8 character at a time, copying printable characters whole, writing each
 * other byte as \xNN and doubling backslashes on request, and stops with "..." once `maxBytes`
 * input bytes are used.
 */
#include "sdk/base/KPrintableText.h"

#include "sdk/base/KUtf8.h"

namespace duzsdk {

namespace {

bool IsPrintable(uint32_t codePoint) {
    // Controls (C0, DEL and C1) and the line and paragraph separators would
    // break a message's line.
    return codePoint >= 0x20 && codePoint != 0x7F && !(codePoint >= 0x80 && codePoint <= 0x9F) &&
           codePoint != 0x2028 && codePoint != 0x2029;
}

}  // namespace

std::string KPrintableText(std::string_view text, size_t maxBytes, KBackslash backslash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() < maxBytes ? text.size() : maxBytes);
    size_t at = 0;
    while (at < text.size()) {
        // Checked only between characters, so a character begun before the limit is copied whole:
        // with `maxBytes` 3 and a two-byte character at 2, four bytes are kept.
        if (at >= maxBytes) {
            out += "...";
            break;
        }
        if (text[at] == '\\' && backslash == KBackslash::eDoubled) {
            out += "\\\\";
            ++at;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = KDecodeUtf8(text, at, codePoint);
        if (length > 0 && IsPrintable(codePoint)) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        // Only this one byte is escaped (0x1B gives "\x1B"); decoding starts again at the next
        // byte.
        const auto byte = static_cast<unsigned char>(text[at++]);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0Fu];
    }
    return out;
}

}  // namespace duzsdk
