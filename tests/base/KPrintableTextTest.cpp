// Text quoted from a file into a message: printable UTF-8 stays, every
// other byte is shown as \xNN, long text is cut at a character's end.
#include <gtest/gtest.h>

#include <string>

#include "sdk/base/KPrintableText.h"

using namespace duzsdk;

TEST(KPrintableTextTest, KeepsPrintableUtf8AndShowsOtherBytes) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"plain", "usemtl red", "usemtl red"},
        {"accents and symbols", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82"},
        {"controls", std::string("a\tb\nc\0d\x7F", 8), "a\\x09b\\x0Ac\\x00d\\x7F"},
        {"C1 control", "x\xC2\x85y", "x\\xC2\\x85y"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9"},
        {"no-break space and last code point", "\xC2\xA0\xF4\x8F\xBF\xBD", "\xC2\xA0\xF4\x8F\xBF\xBD"},
        {"lone continuation and high bytes", "\x80\xFF\xFE", "\\x80\\xFF\\xFE"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"cut sequence at the end", "ok\xE2\x82", "ok\\xE2\\x82"},
        {"BMP header", std::string("BM6\0\x0C\0", 6), "BM6\\x00\\x0C\\x00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KPrintableText(row.text), row.expected);
    }
}

TEST(KPrintableTextTest, LongTextIsCutAtACharacterEnd) {
    EXPECT_EQ(KPrintableText(std::string(300, 'a'), 10), std::string(10, 'a') + "...");
    // A character that starts before the limit is kept whole.
    EXPECT_EQ(KPrintableText("abcdefghi\xE2\x82\xACxyz", 10), "abcdefghi\xE2\x82\xAC...");
    EXPECT_EQ(KPrintableText("abc", 3), "abc");
}

TEST(KPrintableTextTest, BackslashesAreDoubledWhenAsked) {
    // Doubled, a "\x01" of the text cannot pass for an escaped byte.
    const std::string text = "C:\\x01\x01";
    EXPECT_EQ(KPrintableText(text), "C:\\x01\\x01");
    EXPECT_EQ(KPrintableText(text, SIZE_MAX, KBackslash::eDoubled), "C:\\\\x01\\x01");
    // The limit counts the text's bytes, not the message's.
    EXPECT_EQ(KPrintableText("\\\\ab", 2, KBackslash::eDoubled), "\\\\\\\\...");
}
