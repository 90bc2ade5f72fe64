// The text encoding of the names in a DXF file. A file before R2007 is in
// the ANSI code page its header's $DWGCODEPAGE names (ANSI_1252 when it
// names none); from R2007 on it is UTF-8. Characters a code page lacks are
// written as "\U+XXXX". A scene holds its names as UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace duzsdk {

class DxfCodePage {
public:
    // ANSI_1252, as a file without a $DWGCODEPAGE is read.
    DxfCodePage();
    ~DxfCodePage();
    DxfCodePage(const DxfCodePage&) = delete;
    DxfCodePage& operator=(const DxfCodePage&) = delete;

    // The encoding of a file from its header's $ACADVER ("AC1021" and later
    // are UTF-8) and $DWGCODEPAGE ("ANSI_1251" and the like; an unknown one
    // reads as ANSI_1252). Either may be empty.
    void SetFromHeader(std::string_view version, std::string_view codePage);

    // A name of the file as UTF-8, its "\U+XXXX" escapes decoded. A byte
    // that is no character of the code page (or no UTF-8) is taken as a
    // Windows-1252 character: the result is always valid UTF-8.
    std::string ToUtf8(std::string_view text);

    // The first code page, in the order readers know them, that holds every
    // character of the UTF-8 names (ASCII names may be left out); ANSI_1252
    // when none holds them all.
    static DxfCodePage ForNames(const std::vector<std::string>& names);
    // The $DWGCODEPAGE value of the code page.
    const char* Name() const;
    // A UTF-8 name in the code page; a character it lacks becomes "\U+XXXX"
    // (a pair of them beyond the first 65536), an invalid byte "_".
    std::string FromUtf8(std::string_view text);

    DxfCodePage(DxfCodePage&& other) noexcept;
    DxfCodePage& operator=(DxfCodePage&& other) noexcept;

private:
    // Converts one character (its code point and UTF-8 bytes) into the code
    // page; false when the page has no such character.
    bool Encode(uint32_t codePoint, std::string_view utf8, std::string& out);
    void Close();

    int mPage = 0;   // index into the table of code pages
    bool mUtf8 = false;
    void* mDecoder = nullptr;   // iconv descriptors, opened on first use
    void* mEncoder = nullptr;
    bool mDecoderFailed = false;
    bool mEncoderFailed = false;
};

}  // namespace duzsdk
