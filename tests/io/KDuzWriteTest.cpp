/*
 * Tests the DUZ writer by writing projects into memory and reading back the bytes or the text. In
 * the binary encoding each record starts with a 13-byte head: three 32-bit fields (where the next
 * record starts, the value count, the byte length of the values) and a name-length byte. The name
 * and the values follow, each value being a type letter and its bytes, and a block ends with a
 * 13-byte null record. The tests check the patched offsets (also across the write buffer), value
 * encodings, the sticky error rule and the nesting limit. They also check that run and multi-text
 * writes give the bytes of one call per value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "DuzTestSupport.h"
#include "platform/Clock.h"
#include "sdk/base/KChainedFile.h"
#include "sdk/base/KMemory.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzValueRun.h"

using namespace duzsdk;
using namespace duztest;

namespace {

// Writes a binary project in memory and returns its bytes.
Bytes WriteBinary(const std::function<void(KDuz&)>& body, int* errorOut = nullptr)
{
    KDuz duz;
    // Creates the project in memory in the binary encoding. ProjectClose then hands back a buffer
    // that the caller frees with KMemFree.
    EXPECT_TRUE(duz.ProjectCreate(nullptr, 0, true, false));
    body(duz);
    // The error is taken right after the body, before ProjectClose.
    if (errorOut != nullptr)
        *errorOut = duz.GetLastErrorID();
    void* buffer = nullptr;
    size_t size = 0;
    duz.ProjectClose(&buffer, &size);
    Bytes bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    KMemFree(buffer);
    return bytes;
}

// Start of the record named `name` (its name bytes preceded by the length byte).
size_t RecordAt(const Bytes& bytes, const std::string& name)
{
    // The needle is the name's length byte followed by the name, for example "\x05Empty". The
    // head's three 32-bit fields sit 12 bytes before it, hence at - 12.
    std::string needle(1, static_cast<char>(name.size()));
    needle += name;
    const std::string haystack(bytes.begin(), bytes.end());
    const size_t at = haystack.find(needle);
    EXPECT_NE(at, std::string::npos) << name;
    // On a miss, the failure is recorded and 0 is returned, so later reads stay in bounds.
    return at == std::string::npos ? 0 : at - 12;
}

// The bytes from a "Mark" field on of a project written in memory whose
// field "Run" (open only with openField) sits `depth` blocks deep and holds
// what `values` writes; the last error in errorOut.
std::string WriteFieldInMemory(bool binary, int depth, bool openField, const std::function<void(KDuz&)>& values,
                               int* errorOut)
{
    // Holds the local date fixed while writing. The returned text starts at Mark, which also
    // leaves the header out of the comparison.
    const duzplatform::ScopedFixedLocalDateTime still(HeldDate());
    KDuz duz;
    EXPECT_TRUE(duz.ProjectCreate(nullptr, 0, binary, false));
    // An empty first field, used only to find where the comparable bytes begin.
    duz.FieldWriteBegin("Mark");
    duz.FieldWriteEnd();
    for (int d = 0; d < depth; ++d) {
        duz.FieldWriteBegin("Level");
        duz.FieldWriteBlockBegin();
    }
    // Without openField the values go to no open field, which is the error path. The closing
    // FieldWriteEnd and the block ends run either way.
    if (openField)
        duz.FieldWriteBegin("Run");
    values(duz);
    duz.FieldWriteEnd();
    for (int d = 0; d < depth; ++d) {
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    }
    *errorOut = duz.GetLastErrorID();
    void* buffer = nullptr;
    size_t size = 0;
    duz.ProjectClose(&buffer, &size);
    std::string text(static_cast<const char*>(buffer), size);
    KMemFree(buffer);
    const size_t at = text.find("Mark");
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? text : text.substr(at);
}

}  // namespace

TEST(KDuzWrite, RecordOffsetsArePatched)
{
    const Bytes bytes = WriteBinary([](KDuz& duz) {
        duz.FieldWriteBegin("Empty");
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Sibling");
        duz.FieldWriteInt(1);
        duz.FieldWriteDouble(2);
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Holder");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Child");
        duz.FieldWriteChar('c');
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Last");
        duz.FieldWriteEnd();
    });
    const size_t empty = RecordAt(bytes, "Empty");
    const size_t sibling = RecordAt(bytes, "Sibling");
    const size_t holder = RecordAt(bytes, "Holder");
    const size_t child = RecordAt(bytes, "Child");
    const size_t last = RecordAt(bytes, "Last");
    // No values: 13 bytes and the name, count and length zero.
    EXPECT_EQ(Get32(bytes, empty), empty + 13 + 5);
    EXPECT_EQ(Get32(bytes, empty + 4), 0u);
    EXPECT_EQ(Get32(bytes, empty + 8), 0u);
    EXPECT_EQ(Get32(bytes, empty), sibling);
    // Sibling has two values: an int of 5 bytes (letter and 4) and a double of 9 bytes (letter and
    // 8).
    EXPECT_EQ(Get32(bytes, sibling + 4), 2u);
    EXPECT_EQ(Get32(bytes, sibling + 8), 5u + 9u);
    // The child's block ends with a null record, which the holder covers.
    EXPECT_EQ(Get32(bytes, child), child + 13 + 5 + 2);
    EXPECT_EQ(Get32(bytes, child + 13 + 5 + 2), 0u);
    // Holder skips its whole block and ends 13 bytes after that null record, which is where Last
    // begins.
    EXPECT_EQ(Get32(bytes, holder), child + 13 + 5 + 2 + 13);
    EXPECT_EQ(Get32(bytes, holder), last);
    // The closing null record of the section patches the last one.
    EXPECT_EQ(Get32(bytes, last), last + 13 + 4);
}

// A value larger than the writer's buffer goes to the stream at once, and
// the records open around it are patched after their bytes left the buffer.
TEST(KDuzWrite, ValuesLargerThanTheWriteBuffer)
{
    // Longer than the buffer by 1000 bytes and filled with a 23-letter cycle, so a shifted or
    // truncated copy shows.
    std::string large(KDuz::kWriteBufferSize + 1000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 23);
    const Bytes bytes = WriteBinary([&](KDuz& duz) {
        duz.FieldWriteBegin("Holder");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Small");
        duz.FieldWriteInt(1);
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Large");
        duz.FieldWriteRaw(large.data(), static_cast<uint32_t>(large.size()));
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("After");
        duz.FieldWriteInt(2);
        duz.FieldWriteEnd();
    });
    const size_t holder = RecordAt(bytes, "Holder");
    const size_t small = RecordAt(bytes, "Small");
    const size_t after = RecordAt(bytes, "After");
    const size_t largeRecord = RecordAt(bytes, "Large");
    ASSERT_EQ(Get32(bytes, small), largeRecord);
    // Values begin after the 13-byte head and the 5-byte name. A raw value is R, a 32-bit length,
    // then the bytes, so the value length is 5 plus the data.
    const size_t values = largeRecord + 13 + 5;
    EXPECT_EQ(Get32(bytes, largeRecord + 4), 1u);
    EXPECT_EQ(Get32(bytes, largeRecord + 8), 5u + large.size());
    ASSERT_LE(values + 5 + large.size(), bytes.size());
    EXPECT_EQ(bytes[values], 'R');
    EXPECT_EQ(Get32(bytes, values + 1), large.size());
    EXPECT_EQ(std::string(bytes.begin() + values + 5, bytes.begin() + values + 5 + large.size()), large);
    // The large record's end is its block's null record; the holder's covers it.
    const size_t nullRecord = values + 5 + large.size();
    EXPECT_EQ(Get32(bytes, largeRecord), nullRecord);
    EXPECT_EQ(Get32(bytes, nullRecord), 0u);
    // Holder ends 13 bytes after the null record, where After begins.
    EXPECT_EQ(Get32(bytes, holder), nullRecord + 13);
    EXPECT_EQ(after, nullRecord + 13);
    EXPECT_EQ(Get32(bytes, after + 4), 1u);
}

TEST(KDuzWrite, ValueBytes)
{
    const Bytes bytes = WriteBinary([](KDuz& duz) {
        duz.FieldWriteBegin("V");
        duz.FieldWriteFloat(1.0f);
        duz.FieldWriteInt64(-2);
        duz.FieldWriteString("Model::Scene");
        duz.FieldWriteRaw("\x01\x02", 2);
        duz.FieldWriteEnd();
    });
    // V has a one-byte name, so its values start at head + 13 + 1.
    const size_t at = RecordAt(bytes, "V") + 13 + 1;
    // Values are little-endian: F with the four bytes of 1.0f, and L with -2 as eight bytes.
    // Model::Scene is stored as Scene, then bytes 0x00 0x01, then Model, giving 5 + 2 + 5 = 12
    // bytes. R and its length come before the raw bytes.
    const Bytes expected = {'F', 0x00, 0x00, 0x80, 0x3f,                                           // 1.0f
                            'L', 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,                  // -2
                            'S', 12, 0, 0, 0, 'S', 'c', 'e', 'n', 'e', 0x00, 0x01, 'M', 'o', 'd', 'e', 'l',
                            'R', 2, 0, 0, 0, 0x01, 0x02};
    ASSERT_LE(at + expected.size(), bytes.size());
    EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + expected.size()), expected);
}

TEST(KDuzWrite, QuotedBinaryNamesDropTheirQuotes)
{
    const Bytes bytes = WriteBinary([](KDuz& duz) {
        duz.FieldWriteBegin("\"Quoted\"");
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("\"");  // a lone quote must not give a negative length
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Next");
        duz.FieldWriteEnd();
    });
    // The record is found only with its quotes gone, because the search needs length 6 followed by
    // the bare name.
    const size_t quoted = RecordAt(bytes, "Quoted");
    EXPECT_EQ(bytes[quoted + 12], 6);
    // The lone-quote record, reached through Quoted's next-record field, has name length 0 and
    // leads on to Next.
    const size_t lone = Get32(bytes, quoted);
    EXPECT_EQ(bytes[lone + 12], 0);
    EXPECT_EQ(Get32(bytes, lone), RecordAt(bytes, "Next"));
}

TEST(KDuzWrite, TimeFollowsTheSectionVersion)
{
    const Bytes bytes = WriteBinary([](KDuz& duz) {
        // Written in the default section version.
        duz.FieldWriteBegin("T6100");
        duz.FieldWriteTime(KTime(46186158000LL));
        duz.FieldWriteEnd();
        // Closes the first section, then opens a second at file version 1000.
        duz.FinishBeforeClose();
        duz.SetFileVersion(1000);
        ASSERT_TRUE(duz.ProjectCreateSection(false));
        duz.FieldWriteBegin("T1000");
        duz.FieldWriteTime(KTime(46186158000LL));
        duz.FieldWriteEnd();
    });
    // In the default section the time is L with the 64-bit tick count; its low 32 bits are
    // compared.
    const size_t modern = RecordAt(bytes, "T6100") + 13 + 5;
    EXPECT_EQ(bytes[modern], 'L');
    EXPECT_EQ(Get32(bytes, modern + 1), static_cast<uint32_t>(46186158000LL));
    const size_t old = RecordAt(bytes, "T1000") + 13 + 5;
    // In the version-1000 section it is D, a double of seconds. The high 32 bits 0x3ff00000 make
    // 1.0, so this tick count is one second.
    EXPECT_EQ(bytes[old], 'D');
    EXPECT_EQ(Get32(bytes, old + 5), 0x3ff00000u);  // 1.0 second
}

TEST(KDuzWrite, ErrorsAndTheStickyRule)
{
    // Each case holds a description, an action returning its error, the expected error (10 in
    // all), and the message, or null to skip the message check.
    struct Case {
        const char* what;
        std::function<int(KDuz&)> act;
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"begin while a field is open",
         [](KDuz& d) {
             d.FieldWriteBegin("A");
             return d.FieldWriteBegin("B");
         },
         10, "Begin Field error last field not closed"},
        {"value with no field open", [](KDuz& d) { return d.FieldWriteInt(1); }, 10,
         "Write field error : Field not opened"},
        {"block with no field open", [](KDuz& d) { return d.FieldWriteBlockBegin(); }, 10,
         "Write field error : Field not opened"},
        {"null text",
         [](KDuz& d) {
             d.FieldWriteBegin("A");
             return d.FieldWriteString(nullptr);
         },
         10, "Write field error : NULL value"},
        {"null raw data",
         [](KDuz& d) {
             d.FieldWriteBegin("A");
             // FieldWriteRaw gives a bool, so a failure is mapped to the last error id.
             return d.FieldWriteRaw(nullptr, 4) ? 0 : d.GetLastErrorID();
         },
         10, "Write field error : NULL value"},
        {"name longer than 255 bytes", [](KDuz& d) { return d.FieldWriteBegin(std::string(256, 'n').c_str()); },
         10, nullptr},
        {"blocks nested 200 deep",
         [](KDuz& d) {
             int result = 0;
             // Stops at the first refusal, so the result is the nesting error.
             for (int i = 0; i < 200 && result == 0; ++i) {
                 d.FieldWriteBegin("N");
                 result = d.FieldWriteBlockBegin();
             }
             return result;
         },
         10, nullptr},
        {"block end with no block", [](KDuz& d) { return d.FieldWriteBlockEnd(); }, 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreate(nullptr, 0, true, false));
        // Both the call's return value and GetLastErrorID must carry the error.
        EXPECT_EQ(c.act(duz), c.error);
        EXPECT_EQ(duz.GetLastErrorID(), c.error);
        if (c.text != nullptr) {
            EXPECT_STREQ(duz.GetLastErrorString(), c.text);
        }
        // Once in error, writes return the error and emit nothing.
        const int64_t before = duz.WritePosition();
        EXPECT_EQ(duz.FieldWriteInt(5), c.error);
        EXPECT_EQ(duz.FieldWriteBegin("Z"), c.error);
        EXPECT_EQ(duz.WritePosition(), before);
        void* buffer = nullptr;
        size_t size = 0;
        // The project is closed and its buffer freed even after the error.
        duz.ProjectClose(&buffer, &size);
        KMemFree(buffer);
    }
}

TEST(KDuzWrite, CommentNeedsAnOpenFile)
{
    KDuz duz;
    // No ProjectCreate was called, so the comment returns kErrorFileNotOpened with its message.
    EXPECT_EQ(duz.WriteComment("x"), KDuz::kErrorFileNotOpened);
    EXPECT_STREQ(duz.GetLastErrorString(), "File not opened");
    // Nothing is written to a closed file.
    EXPECT_EQ(duz.FieldWriteBegin("A"), KDuz::kErrorFileNotOpened);
}

// A block nested past the limit is refused with the same error in both
// encodings, and nothing of it is written: in ASCII the indentation of a
// continuation line grows with the square of the depth.
TEST(KDuzWrite, NestingLimitIsTheSameInBothEncodings)
{
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreate(nullptr, 0, binary, false));
        int opened = 0;
        int result = 0;
        // Tries up to ten levels past the limit. Each level is a field with an int and a block,
        // counted while accepted.
        for (int depth = 0; depth < KDuz::kMaxWriteLevels + 10 && result == 0; ++depth) {
            duz.FieldWriteBegin("Level");
            duz.FieldWriteInt(depth);
            result = duz.FieldWriteBlockBegin();
            if (result == 0)
                ++opened;
        }
        // kMaxWriteLevels - 1 blocks open before the refusal, which comes as kErrorInvalidData.
        EXPECT_EQ(opened, KDuz::kMaxWriteLevels - 1);
        EXPECT_EQ(result, KDuz::kErrorInvalidData);
        EXPECT_STREQ(duz.GetLastErrorString(), "Write field error : blocks nested too deeply");
        void* buffer = nullptr;
        size_t size = 0;
        duz.ProjectClose(&buffer, &size);
        // Stops at the limit: a thousand levels would have written hundreds of MB.
        EXPECT_LT(size, size_t(8) << 20);
        KMemFree(buffer);
    }
}

// Runs of values, from arrays or filled on the way, must give the bytes,
// counts, line wraps and errors of one call per value, whatever the run's
// length, position in the field and depth; the bytes are compared from the
// first field on (the header holds the time of creation).
TEST(KDuzWrite, RunsOfValuesWriteWhatSingleValuesWrite)
{
    std::vector<double> doubles;
    std::vector<int> ints;
    for (int i = 0; i < 40000; ++i) {
        // Magnitudes cycle over 1e300, 1e-300, 0.1 and 12345.678 (twice) with alternating sign,
        // varying the written width; index 7 is then set to -0.0.
        const double magnitude = i % 5 == 0 ? 1e300 : i % 5 == 1 ? 1e-300 : i % 5 == 2 ? 0.1 : 12345.678;
        doubles.push_back((i % 2 ? -1 : 1) * magnitude * (i + 1));
        // Multiples of 3 give -(i % 30000) * 70001, at most 29999 * 70001 = 2,099,959,999 in size,
        // still inside int. Other multiples of 7 give INT_MIN, and the rest give i.
        ints.push_back(i % 3 == 0 ? -(i % 30000) * 70001 : i % 7 == 0 ? INT_MIN : i);
    }
    doubles[7] = -0.0;
    struct Case {
        const char* what;
        int depth;          // blocks opened around the field
        bool openField;     // no field open: the error path
        bool leadingValue;  // a single value before the runs
        size_t length;
    };
    const Case cases[] = {
        {"long runs crossing blocks and wraps", 0, true, false, 3000},
        {"runs past the write buffer", 2, true, true, 40000},
        {"after a first value, nested three deep", 3, true, true, 1500},
        {"one value", 1, true, false, 1},
        {"nothing", 0, true, true, 0},
        {"no field open", 0, false, false, 40},
    };
    enum Mode { kSingles, kArrays, kFilled };
    // Writes one case in one mode. results receives the last double-run result, the last int-run
    // result and the final error id.
    auto write = [&](const Case& c, bool binary, Mode mode, int* results) {
        return WriteFieldInMemory(
            binary, c.depth, c.openField,
            [&](KDuz& duz) {
                if (c.leadingValue)
                    duz.FieldWriteInt(-1);
                if (mode == kArrays) {
                    results[0] = duz.FieldWriteDoubles(doubles.data(), c.length);
                    results[1] = duz.FieldWriteInts(ints.data(), c.length);
                } else if (mode == kFilled) {
                    // Doubles in items of three (and one for a length three
                    // does not divide), ints one at a time.
                    const size_t whole = c.length / 3;
                    // For example, length 40000 gives 13333 items of three doubles, and the one
                    // double left over goes through KDuzWriteMadeValues.
                    results[0] = duz.FieldWriteFilledValues<double, 3>(whole, [&](size_t first, size_t n, double* out) {
                        std::copy_n(doubles.data() + first * 3, n * 3, out);
                    });
                    if (c.length % 3 != 0)
                        results[0] = KDuzWriteMadeValues<double, 1>(
                            duz, c.length % 3, [&](size_t i, double* out) { *out = doubles[whole * 3 + i]; });
                    results[1] = KDuzWriteMadeValues<int, 1>(duz, c.length, [&](size_t i, int* out) { *out = ints[i]; });
                } else {
                    for (size_t i = 0; i < c.length; ++i)
                        results[0] = duz.FieldWriteDouble(doubles[i]);
                    for (size_t i = 0; i < c.length; ++i)
                        results[1] = duz.FieldWriteInt(ints[i]);
                }
            },
            &results[2]);
    };
    for (const Case& c : cases) {
        for (const bool binary : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (binary ? ", binary" : ", ascii"));
            // Single calls give the reference bytes and results; -7 marks an entry never written.
            int single[3] = {-7, -7, -7};
            const std::string expected = write(c, binary, kSingles, single);
            for (const Mode mode : {kArrays, kFilled}) {
                SCOPED_TRACE(mode == kArrays ? "from arrays" : "filled");
                int run[3] = {-7, -7, -7};
                const std::string got = write(c, binary, mode, run);
                EXPECT_EQ(got, expected);
                // With length 0 the single-value loops never assign, so the run results are
                // compared only for lengths above 0.
                if (c.length > 0) {
                    EXPECT_EQ(run[0], single[0]);
                    EXPECT_EQ(run[1], single[1]);
                }
                EXPECT_EQ(run[2], single[2]);
            }
        }
    }
}

TEST(KDuzWrite, SeveralTextsWriteWhatSingleTextsWrite)
{
    // 3000 x's are longer than one write step; 70 w's make ASCII lines wrap.
    const std::string longText(3000, 'x');
    const std::string wide(70, 'w');
    struct Case {
        const char* what;
        int depth;          // blocks opened around the field
        bool openField;     // no field open: the error path
        bool leadingValue;  // a single value before the texts
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        {"a property's three texts", 2, true, false, {"Lcl Translation", "Lcl Translation", "A+"}},
        {"after a first value", 1, true, true, {"a", "", "b"}},
        {"a kind::name text", 0, true, false, {"Model::Cube", "Mesh"}},
        {"texts to escape", 0, true, false, {"say \"hi\"", "two\nlines"}},
        {"lines that wrap", 3, true, false, {wide.c_str(), wide.c_str(), wide.c_str()}},
        {"a text too long for one step", 0, true, false, {"short", longText.c_str()}},
        {"indented too deep for one step", 17, true, false, {wide.c_str(), wide.c_str()}},
        {"a null text", 0, true, false, {"a", nullptr, "b"}},
        {"no field open", 0, false, false, {"a", "b"}},
    };
    // together picks one FieldWriteStrings call over one FieldWriteString per text. The trailing
    // int shows that the writer's state matches afterwards.
    auto write = [&](const Case& c, bool binary, bool together, int* result) {
        return WriteFieldInMemory(
            binary, c.depth, c.openField,
            [&](KDuz& duz) {
                if (c.leadingValue)
                    duz.FieldWriteInt(-1);
                if (together) {
                    result[0] = duz.FieldWriteStrings(c.texts.data(), c.texts.size());
                } else {
                    for (const char* text : c.texts)
                        result[0] = duz.FieldWriteString(text);
                }
                duz.FieldWriteInt(7);
            },
            &result[1]);
    };
    for (const Case& c : cases) {
        for (const bool binary : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (binary ? ", binary" : ", ascii"));
            int single[2] = {-7, -7};
            int together[2] = {-7, -7};
            const std::string expected = write(c, binary, false, single);
            // Bytes, the last text result and the final error must all match.
            EXPECT_EQ(write(c, binary, true, together), expected);
            EXPECT_EQ(together[0], single[0]);
            EXPECT_EQ(together[1], single[1]);
        }
    }
}

// Records that straddle the write buffer's end: each still names where the
// next one starts, whether its head was patched in the buffer or in the file.
TEST(KDuzWrite, RecordsAcrossFullWriteBuffersKeepTheirOffsets)
{
    const std::string text(200, 't');
    constexpr int kRecords = 3000;   // about 2.5 write buffers
    const Bytes bytes = WriteBinary([&](KDuz& duz) {
        duz.FieldWriteBegin("Outer");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Inner");
        duz.FieldWriteBlockBegin();
        for (int i = 0; i < kRecords; ++i) {
            duz.FieldWriteBegin("R");
            duz.FieldWriteString(text.c_str());
            duz.FieldWriteInt(i);
            duz.FieldWriteEnd();
        }
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("After");
        duz.FieldWriteEnd();
    });
    // Each R record is a 13-byte head, a 1-byte name, S + 4 + 200 bytes of text and I + 4 bytes:
    // 224 bytes in all, and 3000 of them make 672,000.
    const size_t recordSize = 13 + 1 + 5 + text.size() + 5;
    const size_t inner = RecordAt(bytes, "Inner");
    const size_t first = inner + 13 + 5;
    ASSERT_GT(bytes.size(), first + kRecords * recordSize + 13);
    for (int i = 0; i < kRecords; ++i) {
        const size_t at = first + static_cast<size_t>(i) * recordSize;
        // Each head must point exactly 224 bytes on, hold two values with 210 value bytes, and end
        // with its index as the int.
        ASSERT_EQ(Get32(bytes, at), at + recordSize) << "record " << i;
        ASSERT_EQ(Get32(bytes, at + 4), 2u) << "record " << i;
        ASSERT_EQ(Get32(bytes, at + 8), 5u + text.size() + 5u) << "record " << i;
        ASSERT_EQ(Get32(bytes, at + recordSize - 4), static_cast<uint32_t>(i)) << "record " << i;
    }
    // Inner's null record follows the last R. Inner ends 13 bytes after it, Outer's null record
    // takes 13 more, and After starts there.
    const size_t innerNull = first + kRecords * recordSize;
    EXPECT_EQ(Get32(bytes, innerNull), 0u);
    EXPECT_EQ(Get32(bytes, inner), innerNull + 13);
    EXPECT_EQ(Get32(bytes, RecordAt(bytes, "Outer")), innerNull + 26);
    EXPECT_EQ(RecordAt(bytes, "After"), innerNull + 26);
}
