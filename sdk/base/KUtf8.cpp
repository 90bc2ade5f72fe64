/*
 * Decodes one UTF-8 sequence. It rejects overlong forms, surrogates and values past U+10FFFF by
 * narrowing the range allowed for the second byte after the lead bytes E0, ED, F0 and F4.
 */
#include "sdk/base/KUtf8.h"

namespace duzsdk {

size_t KDecodeUtf8(std::string_view text, size_t at, uint32_t& codePoint) {
    // Bytes past the end read as 0, which fails every continuation check, so a truncated sequence
    // returns 0.
    const auto byte = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    // At or past the end, the lead reads as 0, matches no range below, and the function returns 0.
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
        // Only the second byte gets a narrowed range. Example: E0 A0 80 builds 0, then 0x20, then
        // 0x800, which is U+0800.
        low = 0x80;
        high = 0xBF;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return length;
}

}  // namespace duzsdk
