#include "sdk/base/KUtf8.h"

#include <cstdio>

namespace duzsdk {

size_t KDecodeUtf8(std::string_view text, size_t at, uint32_t& codePoint) {
    const auto byte = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead < 0x80 && at < text.size()) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned next = byte(at + i);
        if (next < low || next > high) return 0;
        low = 0x80;
        high = 0xBF;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return length;
}

std::string KPrintableText(std::string_view text, size_t limit) {
    const bool cut = text.size() > limit;
    if (cut) text = text.substr(0, limit);
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t codePoint = 0;
        const size_t length = KDecodeUtf8(text, at, codePoint);
        // Controls (C0, DEL and C1) and the line and paragraph separators
        // would break a message's line.
        const bool printable = length > 0 && codePoint >= 0x20 && codePoint != 0x7F &&
                               !(codePoint >= 0x80 && codePoint <= 0x9F) && codePoint != 0x2028 && codePoint != 0x2029;
        if (printable) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        const size_t bytes = length > 0 ? length : 1;
        for (size_t i = 0; i < bytes; ++i) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at + i]));
            out += escaped;
        }
        at += bytes;
    }
    if (cut) out += "...";
    return out;
}

}  // namespace duzsdk
