/*
 * Converts DXF string values between a file's code page and UTF-8, in both directions.
 * SetFromHeader picks UTF-8 mode from the header version and a row of kCodePages from the trailing
 * digits of $DWGCODEPAGE. ToUtf8 then decodes bytes and turns "\U+XXXX" escapes into characters.
 * FromUtf8 writes each character through Encode, falling back to escapes. ForNames picks the first
 * row in table order whose page can hold a set of names. Rows other than Windows-1252 go through
 * iconv handles that each object opens on first use, resets before each use, hands over on move
 * and releases in Close.
 */
#include "sdk/formats/dxf/DxfCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace duzsdk {

namespace {

struct CodePageRow {
    const char* number;    // as $DWGCODEPAGE ends
    const char* name;      // the $DWGCODEPAGE value written
    const char* charset;   // the system's name of it
};

// The ANSI code pages of DXF files, in the order a writer tries them for
// names that Windows-1252 cannot hold: the other single-byte pages, then
// the double-byte ones.
constexpr CodePageRow kCodePages[] = {
    {"1252", "ANSI_1252", "CP1252"}, {"1250", "ANSI_1250", "CP1250"}, {"1251", "ANSI_1251", "CP1251"},
    {"1253", "ANSI_1253", "CP1253"}, {"1254", "ANSI_1254", "CP1254"}, {"1255", "ANSI_1255", "CP1255"},
    {"1256", "ANSI_1256", "CP1256"}, {"1257", "ANSI_1257", "CP1257"}, {"1258", "ANSI_1258", "CP1258"},
    {"874", "ANSI_874", "CP874"},    {"932", "ANSI_932", "CP932"},    {"936", "ANSI_936", "GBK"},
    {"949", "ANSI_949", "CP949"},    {"950", "ANSI_950", "CP950"},
};
// Index of the first row; it is the default page and the only one converted without iconv.
constexpr int kWindows1252 = 0;

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined stand
// for the control characters of the same number, as Windows reads them.
constexpr uint16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up map to the same code point, and only 0x80 to 0x9F go through
// the table, e.g. 0x80 gives its first entry and 0xE9 stays 0xE9.
uint32_t Windows1252(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kHigh1252[byte - 0x80] : byte; }

// Inverse of Windows1252: code points that map to themselves give their own byte, and others are
// searched in the table, where a match at index i gives byte 0x80 + i; any other code point from
// 0x80 to 0x9F or above 0xFF has no byte.
bool FromWindows1252(uint32_t codePoint, char& byte) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        byte = static_cast<char>(codePoint);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (kHigh1252[i] == codePoint) {
            byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// Chooses 1 to 4 bytes by range with no validity check, e.g. 0xE9 gives 0xC3 0xA9; callers pass
// values from NextUtf8, the 1252 table or decoded escapes, all at most 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the well-formed UTF-8 character at text[at] and its code
// point; 0 for a byte that starts none.
size_t NextUtf8(std::string_view text, size_t at, uint32_t& codePoint) {
    // Reads bytes as unsigned so lead-byte masks and comparisons work where char is signed.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length = 0;
    uint32_t c = 0;
    uint32_t least = 0;
    // The lead byte fixes the length and the payload bits; each continuation byte then adds six
    // bits, e.g. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text starts no character.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and numbers past Unicode are no characters.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    codePoint = c;
    return length;
}

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The value of "\U+XXXX" at text[at]; -1 when none stands there.
long EscapeAt(std::string_view text, size_t at) {
    // Needs all seven characters, with "U" in either case and exactly four hex digits, e.g.
    // "\U+00E9" gives 233.
    if (at + 7 > text.size() || text[at] != '\\' || (text[at + 1] != 'U' && text[at + 1] != 'u') || text[at + 2] != '+') {
        return -1;
    }
    long value = 0;
    for (size_t i = at + 3; i < at + 7; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// UTF-8 text with its "\U+XXXX" escapes (a surrogate pair as two of them)
// made characters; an escape that makes none stays as it is.
std::string DecodeEscapes(std::string text) {
    // Text without a backslash holds no escape and is returned unchanged.
    if (text.find('\\') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const long value = EscapeAt(text, at);
        // No escape, zero or a lone low surrogate copies one byte and moves on, so the escape
        // stays as text.
        if (value < 0 || (value >= 0xDC00 && value <= 0xDFFF) || value == 0) {
            out += text[at++];
            continue;
        }
        // A high surrogate counts only when a low one follows at once, e.g. "\U+D83D\U+DE00" gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and consumes 14 characters.
        if (value >= 0xD800 && value <= 0xDBFF) {
            const long low = EscapeAt(text, at + 7);
            if (low < 0xDC00 || low > 0xDFFF) {
                out += text[at++];
                continue;
            }
            AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(value) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00));
            at += 14;
            continue;
        }
        AppendUtf8(out, static_cast<uint32_t>(value));
        at += 7;
    }
    return out;
}

// The value iconv_open returns on failure.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The system's conversion between two character sets, opened on first use
// and kept in `slot`, in its initial state; kNoConverter when the system
// has none (tried once).
iconv_t Converter(void*& slot, bool& failed, const char* to, const char* from) {
    // The failed flag stops later calls from retrying a conversion the system lacks.
    if (slot == nullptr && !failed) {
        const iconv_t cd = iconv_open(to, from);
        failed = cd == kNoConverter;
        if (!failed) slot = cd;
    }
    if (slot == nullptr) return kNoConverter;
    const iconv_t cd = static_cast<iconv_t>(slot);
    // Clears any shift state left by the previous conversion on this handle.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

// Writes the four uppercase hex digits of a 16-bit unit, high nibble first, e.g. 0xE9 gives
// "\U+00E9".
void AppendEscape(std::string& out, uint32_t unit) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\U+";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

DxfCodePage::DxfCodePage() = default;

DxfCodePage::~DxfCodePage() { Close(); }

// Delegates to move assignment, which takes other's handles and leaves them null, so only one
// object closes them.
DxfCodePage::DxfCodePage(DxfCodePage&& other) noexcept { *this = std::move(other); }

DxfCodePage& DxfCodePage::operator=(DxfCodePage&& other) noexcept {
    if (this != &other) {
        // Releases this object's own handles before taking other's.
        Close();
        mPage = other.mPage;
        mUtf8 = other.mUtf8;
        mDecoder = std::exchange(other.mDecoder, nullptr);
        mEncoder = std::exchange(other.mEncoder, nullptr);
        mDecoderFailed = other.mDecoderFailed;
        mEncoderFailed = other.mEncoderFailed;
    }
    return *this;
}

void DxfCodePage::Close() {
    if (mDecoder != nullptr) iconv_close(static_cast<iconv_t>(mDecoder));
    if (mEncoder != nullptr) iconv_close(static_cast<iconv_t>(mEncoder));
    mDecoder = mEncoder = nullptr;
    // Clearing the flags lets the next use try opening a converter again.
    mDecoderFailed = mEncoderFailed = false;
}

// Closes first because cached converters belong to the previous page. The version compares as a
// string, so "AC1018" is not UTF-8 and "AC1024" is. Only trailing digits count, e.g. "ANSI_1251"
// gives "1251" and row 2; a missing or unknown number leaves Windows-1252.
void DxfCodePage::SetFromHeader(std::string_view version, std::string_view codePage) {
    Close();
    // "AC1021" (R2007) and later versions are written in UTF-8.
    mUtf8 = version.size() == 6 && version.substr(0, 2) == "AC" && version >= "AC1021";
    mPage = kWindows1252;
    size_t digits = codePage.size();
    while (digits > 0 && codePage[digits - 1] >= '0' && codePage[digits - 1] <= '9') --digits;
    const std::string_view number = codePage.substr(digits);
    for (size_t i = 0; i < std::size(kCodePages); ++i) {
        if (number == kCodePages[i].number) mPage = static_cast<int>(i);
    }
}

const char* DxfCodePage::Name() const { return kCodePages[mPage].name; }

// Pure ASCII needs only escape decoding.
std::string DxfCodePage::ToUtf8(std::string_view text) {
    if (IsAscii(text)) return DecodeEscapes(std::string(text));
    std::string out;
    out.reserve(text.size() * 2);
    // In UTF-8 mode valid sequences are copied and any other byte is read as Windows-1252; for a
    // Windows-1252 file the length is always 0, so every byte goes through the table.
    if (mUtf8 || mPage == kWindows1252) {
        for (size_t at = 0; at < text.size();) {
            uint32_t c = 0;
            const size_t length = mUtf8 ? NextUtf8(text, at, c) : 0;
            if (length == 0) {
                AppendUtf8(out, Windows1252(static_cast<unsigned char>(text[at])));
                ++at;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
        }
        return DecodeEscapes(std::move(out));
    }
    const iconv_t cd = Converter(mDecoder, mDecoderFailed, "UTF-8", kCodePages[mPage].charset);
    if (cd == kNoConverter) {
        // Without the system's conversion the bytes are read as Windows-1252.
        for (const char c : text) AppendUtf8(out, Windows1252(static_cast<unsigned char>(c)));
        return DecodeEscapes(std::move(out));
    }
    // iconv takes a non-const input pointer, so the text is copied.
    std::string in(text);
    char* inAt = in.data();
    size_t inLeft = in.size();
    char buffer[256];
    // Output comes in 256-byte chunks; E2BIG only means the chunk filled, so it is appended and
    // the loop goes on.
    while (inLeft > 0) {
        char* outAt = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
        out.append(buffer, static_cast<size_t>(outAt - buffer));
        if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // A byte that starts no character of the page (or a cut one).
        AppendUtf8(out, Windows1252(static_cast<unsigned char>(*inAt)));
        ++inAt;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return DecodeEscapes(std::move(out));
}

// Appends the page's bytes for one character; utf8 must be that character's own UTF-8 form, since
// iconv converts it. On false nothing is appended.
bool DxfCodePage::Encode(uint32_t codePoint, std::string_view utf8, std::string& out) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
        return true;
    }
    if (mPage == kWindows1252) {
        char byte = 0;
        if (!FromWindows1252(codePoint, byte)) return false;
        out += byte;
        return true;
    }
    const iconv_t cd = Converter(mEncoder, mEncoderFailed, kCodePages[mPage].charset, "UTF-8");
    if (cd == kNoConverter) return false;
    std::string in(utf8);
    char* inAt = in.data();
    size_t inLeft = in.size();
    char buffer[16];
    char* outAt = buffer;
    size_t outLeft = sizeof buffer;
    // Input left over means the character was not converted whole.
    if (iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
    // A stateful page ends its shift state.
    if (iconv(cd, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1)) return false;
    out.append(buffer, static_cast<size_t>(outAt - buffer));
    return true;
}

std::string DxfCodePage::FromUtf8(std::string_view text) {
    // ASCII passes unchanged, and only non-ASCII text is checked byte by byte.
    if (IsAscii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        const size_t length = NextUtf8(text, at, c);
        if (length == 0) {
            // A byte that starts no UTF-8 character becomes '_'.
            out += '_';
            ++at;
            continue;
        }
        if (!Encode(c, text.substr(at, length), out)) {
            // A character the page cannot hold becomes escapes, as a surrogate pair above 0xFFFF,
            // e.g. U+1F600 gives "\U+D83D\U+DE00", which DecodeEscapes joins back.
            if (c < 0x10000) {
                AppendEscape(out, c);
            } else {
                AppendEscape(out, 0xD800 + ((c - 0x10000) >> 10));
                AppendEscape(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
            }
        }
        at += length;
    }
    return out;
}

// Checks only names with non-ASCII bytes, so with none the first row, Windows-1252, is returned.
// Each trial page opens its own encoder, released when it goes out of scope unless it is the one
// returned.
DxfCodePage DxfCodePage::ForNames(const std::vector<std::string>& names) {
    std::vector<const std::string*> wide;
    for (const std::string& name : names) {
        if (!IsAscii(name)) wide.push_back(&name);
    }
    for (size_t i = 0; i < std::size(kCodePages); ++i) {
        DxfCodePage page;
        page.mPage = static_cast<int>(i);
        bool holds = true;
        for (size_t n = 0; n < wide.size() && holds; ++n) {
            const std::string& name = *wide[n];
            std::string scratch;
            for (size_t at = 0; at < name.size() && holds;) {
                uint32_t c = 0;
                const size_t length = NextUtf8(name, at, c);
                // Malformed bytes count as held, since FromUtf8 writes them as '_'; the encoded
                // bytes in scratch are discarded and only success matters.
                holds = length == 0 || page.Encode(c, std::string_view(name).substr(at, length), scratch);
                at += length == 0 ? 1 : length;
            }
        }
        if (holds) return page;
    }
    // No row holds every name, so a default-constructed page is returned.
    return DxfCodePage();
}

}  // namespace duzsdk
