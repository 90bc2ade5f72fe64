#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DuzTestSupport.h"
#include "sdk/io/KDuz.h"

using namespace duzsdk;
using namespace duztest;

namespace {

class KDuzRead : public ::testing::Test {
protected:
    // Opens the main section of a hand-built id-less file.
    void Open(const std::function<void(ByteBuilder&)>& body)
    {
        ByteBuilder b;
        b.Header(6100);
        body(b);
        b.Null();
        bytes_ = b.bytes;
        ASSERT_TRUE(duz_.ProjectOpenMemory(bytes_.data(), bytes_.size())) << duz_.GetLastErrorString();
    }

    Bytes bytes_;
    KDuz duz_;
};

}  // namespace

TEST_F(KDuzRead, NamesIgnoreCaseAndIndexOrderIsSorted)
{
    Open([](ByteBuilder& b) {
        b.Record("Version", b.V().I(3));
        b.Record("alpha", b.V().I(1));
        b.Record("Beta", b.V().I(2));
    });
    EXPECT_EQ(duz_.FieldReadIntOrDefault("version", -1), 3);
    duz_.FieldReadRewind();
    EXPECT_EQ(duz_.FieldReadIntOrDefault("VERSION", -1), 3);
    ASSERT_EQ(duz_.FieldGetCount(), 3);
    EXPECT_STREQ(duz_.FieldGetName(0), "alpha");
    EXPECT_STREQ(duz_.FieldGetName(1), "Beta");
    EXPECT_STREQ(duz_.FieldGetName(2), "Version");
    EXPECT_STREQ(duz_.FieldGetName(3), "");
    EXPECT_STREQ(duz_.FieldGetName(-1), "");
    ASSERT_TRUE(duz_.FieldReadBeginByIndex(1, 0));
    EXPECT_EQ(duz_.FieldReadInt(), 2);
    EXPECT_FALSE(duz_.FieldReadBeginByIndex(1, 1));
    EXPECT_FALSE(duz_.FieldReadBeginByIndex(7, 0));
}

// The same names in the order the block first holds them, each once; asked
// first, they leave the sorted order as it is.
TEST_F(KDuzRead, NamesInFileOrderNeedNoSort)
{
    Open([](ByteBuilder& b) {
        b.Record("Version", b.V().I(3));
        b.Record("alpha", b.V().I(1));
        b.Record("VERSION", b.V().I(4));
        b.Record("Beta", b.V().I(2));
    });
    ASSERT_EQ(duz_.FieldGetCount(), 3);
    EXPECT_STREQ(duz_.FieldGetNameInFileOrder(0), "Version");
    EXPECT_STREQ(duz_.FieldGetNameInFileOrder(1), "alpha");
    EXPECT_STREQ(duz_.FieldGetNameInFileOrder(2), "Beta");
    EXPECT_STREQ(duz_.FieldGetNameInFileOrder(3), "");
    EXPECT_STREQ(duz_.FieldGetNameInFileOrder(-1), "");
    EXPECT_STREQ(duz_.FieldGetName(0), "alpha");
    EXPECT_STREQ(duz_.FieldGetName(2), "Version");
    EXPECT_EQ(duz_.FieldGetInstanceCount("version"), 2);
}

TEST_F(KDuzRead, OccurrencesComeInFileOrder)
{
    Open([](ByteBuilder& b) {
        b.Record("Model", b.V().I(1));
        b.Record("Other", b.V().I(9));
        b.Record("Model", b.V().I(2));
        b.Record("Model", b.V().I(3));
    });
    EXPECT_EQ(duz_.FieldGetInstanceCount("model"), 3);
    EXPECT_EQ(duz_.FieldGetInstanceCount("missing"), 0);
    for (int expected = 1; expected <= 3; ++expected) {
        ASSERT_TRUE(duz_.FieldReadBegin("Model"));
        // A second begin without an end gives the same occurrence from its start.
        EXPECT_EQ(duz_.FieldReadInt(), expected);
        ASSERT_TRUE(duz_.FieldReadBegin("Model"));
        EXPECT_EQ(duz_.FieldReadInt(), expected);
        duz_.FieldReadEnd();
    }
    EXPECT_FALSE(duz_.FieldReadBegin("Model"));
    ASSERT_TRUE(duz_.FieldReadBeginInstance("Model", 1));
    EXPECT_EQ(duz_.FieldReadInt(), 2);
    duz_.FieldReadEnd();
    ASSERT_TRUE(duz_.FieldReadBegin("Model"));
    EXPECT_EQ(duz_.FieldReadInt(), 3);
    EXPECT_FALSE(duz_.FieldReadBeginInstance("Model", 3));
    EXPECT_EQ(duz_.FieldReadRewind(), 2);
    ASSERT_TRUE(duz_.FieldReadBegin("Model"));
    EXPECT_EQ(duz_.FieldReadInt(), 1);
}

TEST_F(KDuzRead, ConversionsFollowTheStoredType)
{
    const double d = 1.0 + 1.0 / 1024;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Open([d](ByteBuilder& b) {
        b.Record("Values", b.V().C('x').I(-5).F(1.5f).L(1234567890123LL).D(d).S("text").R({1, 2, 3}));
        b.Record("Name", b.V().S(std::string("Cube\0\x01Model", 11)));
    });
    ASSERT_TRUE(duz_.FieldReadBegin("Values"));
    EXPECT_EQ(duz_.FieldReadGetValueCount(), 7);
    EXPECT_EQ(duz_.FieldReadGetNextValueType(), 'C');
    EXPECT_EQ(duz_.FieldReadChar(), 'x');
    EXPECT_EQ(duz_.FieldReadGetNextValueType(), 'I');
    EXPECT_EQ(duz_.FieldReadInt(), -5);
    EXPECT_EQ(duz_.FieldReadDouble(), 1.5);  // 'F' widened
    EXPECT_EQ(duz_.FieldReadInt64(), 1234567890123LL);
    // An int read of a 'D' is the double's first four bytes, unchanged.
    EXPECT_EQ(static_cast<uint32_t>(duz_.FieldReadInt()), static_cast<uint32_t>(bits));
    EXPECT_STREQ(duz_.FieldReadString(), "text");
    int length = 0;
    const auto* raw = static_cast<const uint8_t*>(duz_.FieldReadRaw(&length));
    ASSERT_NE(raw, nullptr);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(raw[2], 3);
    EXPECT_EQ(duz_.FieldReadGetRemainingValueCount(), 0);
    EXPECT_EQ(duz_.FieldReadGetNextValueType(), 'S');
    // Past the last value every getter gives its empty result.
    EXPECT_EQ(duz_.FieldReadInt(), 0);
    EXPECT_STREQ(duz_.FieldReadString(), "");
    EXPECT_EQ(duz_.FieldReadRaw(&length), nullptr);
    duz_.FieldReadEnd();
    EXPECT_STREQ(duz_.FieldReadStringOrDefault("Name", ""), "Model::Cube");
}

// A text read in place, or into the caller's string, is the text a copy
// gives, up to the copy's first NUL byte: an object name comes back as
// "kind::name" every way.
TEST_F(KDuzRead, TextsReadInPlaceAsTheCopyReadsThem)
{
    struct Case {
        std::string stored;
        std::string text;
    };
    const Case cases[] = {
        {"text", "text"},
        {std::string("Cube\0\x01Model", 11), "Model::Cube"},
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0\x01", 2), "::"},
        {"", ""},
    };
    Open([&](ByteBuilder& b) {
        for (const Case& c : cases) b.Record("Text", b.V().S(c.stored).I(4));
    });
    // One string serves every read, as a reader's does.
    std::string out = "left over from before";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.stored));
        ASSERT_TRUE(duz_.FieldReadBegin("Text"));
        EXPECT_EQ(duz_.FieldReadStringView(), c.text);
        // Not a text: nothing, and the cursor moves on all the same.
        EXPECT_EQ(duz_.FieldReadStringView(), "");
        EXPECT_EQ(duz_.FieldReadStringView(), "");
        ASSERT_TRUE(duz_.FieldReadBegin("Text"));
        EXPECT_STREQ(duz_.FieldReadString(), c.text.c_str());
        EXPECT_EQ(duz_.FieldReadInt(), 4);
        ASSERT_TRUE(duz_.FieldReadBegin("Text"));
        EXPECT_STREQ(duz_.FieldReadStringTo(out), c.text.c_str());
        EXPECT_STREQ(duz_.FieldReadStringTo(out), "");
        duz_.FieldReadEnd();
    }
}

// Texts taken together in place are the texts read one by one, up to the
// first that is none (a text with a NUL byte, a value of another type); the
// rest then read one by one from there.
TEST_F(KDuzRead, TextsTakenTogetherReadAsOneByOne)
{
    const std::string withNul("Cube\0\x01Model", 11);
    Open([&](ByteBuilder& b) {
        b.Record("Row", b.V().S("Lcl Translation").S("").S("A+").D(1.5));
        b.Record("Row", b.V().S("a").S(withNul).S("c").I(4));
        b.Record("Row", b.V().I(4).S("b"));
        b.Record("Row", b.V().S("only"));
    });
    const struct {
        int taken;
        std::vector<std::string> texts;
    } rows[] = {
        {3, {"Lcl Translation", "", "A+", ""}},
        {1, {"a", "Model::Cube", "c", ""}},
        {0, {"", "b", "", ""}},
        {1, {"only", "", "", ""}},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(duz_.FieldReadBeginByIndex(0, i));
        std::string_view views[3];
        const int taken = duz_.FieldReadStringViewsInPlace(views, 3);
        EXPECT_EQ(taken, rows[i].taken);
        std::vector<std::string> texts;
        for (int k = 0; k < 4; ++k)
            texts.emplace_back(k < taken ? views[k] : duz_.FieldReadStringView());
        EXPECT_EQ(texts, rows[i].texts);
        // One by one from the start, the same.
        ASSERT_TRUE(duz_.FieldReadBeginByIndex(0, i));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(duz_.FieldReadStringView(), rows[i].texts[static_cast<size_t>(k)]) << k;
        duz_.FieldReadEnd();
    }
    // What follows the texts taken reads as it would.
    ASSERT_TRUE(duz_.FieldReadBeginByIndex(0, 0));
    std::string_view views[3];
    ASSERT_EQ(duz_.FieldReadStringViewsInPlace(views, 3), 3);
    EXPECT_DOUBLE_EQ(duz_.FieldReadDouble(), 1.5);
    // Nothing taken with no field begun.
    duz_.FieldReadEnd();
    EXPECT_EQ(duz_.FieldReadStringViewsInPlace(views, 3), 0);
}

// Each occurrence's value bytes as the file holds them, and only the bytes
// its values fill: a list with bytes left after its count (read by no
// getter) shows fewer bytes than a list of the same bytes that counts them
// all, so equal bytes mean equal values.
TEST_F(KDuzRead, ValueBytesOfAllShowOnlyTheCountedValues)
{
    Open([](ByteBuilder& b) {
        b.Record("Row", b.V().S("a").I(2));
        ByteBuilder::Values shortCount = b.V().S("a").I(2);
        shortCount.count = 1;
        b.Record("Row", shortCount);
        b.Record("Row", b.V().S("a").I(2));
        b.Record("Other", b.V().I(7));
    });
    ASSERT_STREQ(duz_.FieldGetName(1), "Row");
    std::vector<std::string_view> bytes;
    ASSERT_TRUE(duz_.FieldGetValueBytesOfAll(1, bytes));
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], bytes[2]);
    EXPECT_EQ(bytes[0].size(), 11u);
    EXPECT_EQ(bytes[1], bytes[0].substr(0, 6));
    ASSERT_TRUE(duz_.FieldReadBeginByIndex(1, 1));
    EXPECT_EQ(duz_.FieldReadGetValueCount(), 1);
    duz_.FieldReadEnd();
    EXPECT_FALSE(duz_.FieldGetValueBytesOfAll(5, bytes));
    EXPECT_TRUE(bytes.empty());
}

// A float field written as a double with fewer digits may lie just past the
// float range: it rounds to the nearest float, the largest one, as a float
// conversion does; only what lies half a step beyond becomes infinite.
TEST_F(KDuzRead, DoublesJustPastTheFloatRangeReadAsTheLargestFloat)
{
    const struct {
        double stored;
        float read;
    } rows[] = {
        {-3.40282346638529e38, -FLT_MAX}, {3.40282346638529e38, FLT_MAX}, {FLT_MAX, FLT_MAX},
        {3.5e38, HUGE_VALF},              {-1e300, -HUGE_VALF},           {1.5, 1.5f},
    };
    Open([&](ByteBuilder& b) {
        for (const auto& row : rows) b.Record("Value", b.V().D(row.stored));
    });
    for (const auto& row : rows) {
        ASSERT_TRUE(duz_.FieldReadBegin("Value"));
        EXPECT_EQ(duz_.FieldReadFloat(), row.read) << row.stored;
        duz_.FieldReadEnd();
    }
}

// Getters that would reinterpret a shorter value must not read past it.
TEST_F(KDuzRead, TypeBlindGettersStayInsideTheValue)
{
    Open([](ByteBuilder& b) { b.Record("Last", b.V().I(7).C('c')); });
    ASSERT_TRUE(duz_.FieldReadBegin("Last"));
    int length = -1;
    EXPECT_EQ(duz_.FieldReadRaw(&length), nullptr);  // an int is no length
    EXPECT_EQ(length, 0);
    EXPECT_EQ(duz_.FieldReadInt64(), 0);  // a char has no eight bytes
    ASSERT_TRUE(duz_.FieldReadBegin("Last"));
    EXPECT_EQ(duz_.FieldReadInt64(), 0);  // nor has an int
    EXPECT_EQ(duz_.FieldReadInt(), 0);    // nor four, for a char
}

TEST_F(KDuzRead, BulkReadsConvertMixedValues)
{
    Open([](ByteBuilder& b) { b.Record("Mixed", b.V().I(1).I(2).F(3.0f).D(4.0).I(5)); });
    ASSERT_TRUE(duz_.FieldReadBegin("Mixed"));
    int ints[3] = {};
    duz_.FieldReadInts(ints, 3);  // the float reads as its bits, as FieldReadInt does
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], 2);
    EXPECT_EQ(ints[2], 0x40400000);
    double doubles[3] = {};
    duz_.FieldReadDoubles(doubles, 3);  // the last one is past the end
    EXPECT_EQ(doubles[0], 4.0);
    EXPECT_EQ(doubles[1], 0.0);  // an int does not convert
    EXPECT_EQ(doubles[2], 0.0);
    EXPECT_EQ(duz_.FieldReadGetRemainingValueCount(), 0);
}

TEST_F(KDuzRead, TimesFromTicksOrSeconds)
{
    Open([](ByteBuilder& b) {
        b.Record("Ticks", b.V().L(46186158000LL * 2));
        b.Record("Seconds", b.V().D(0.5));
        b.Record("Span", b.V().L(1).L(2));
    });
    EXPECT_EQ(duz_.FieldReadTimeByName("Ticks").Get(), 46186158000LL * 2);
    EXPECT_EQ(duz_.FieldReadTimeByName("Seconds").Get(), 46186158000LL / 2);
    EXPECT_EQ(duz_.FieldReadTimeByName("Missing").Get(), 0);
    KTime start, stop;
    duz_.FieldReadTimeSpanByName("Span", &start, &stop);
    EXPECT_EQ(start.Get(), 1);
    EXPECT_EQ(stop.Get(), 2);
}

TEST_F(KDuzRead, DefaultsForMissingFields)
{
    Open([](ByteBuilder& b) { b.Record("Vector", b.V().D(1).D(2).D(3)); });
    EXPECT_EQ(duz_.FieldReadIntOrDefault("None", 17), 17);
    EXPECT_EQ(duz_.FieldReadInt64OrDefault("None", -3), -3);
    EXPECT_EQ(duz_.FieldReadCharOrDefault("None", 'q'), 'q');
    EXPECT_EQ(duz_.FieldReadDoubleOrDefault("None", 2.25), 2.25);
    EXPECT_STREQ(duz_.FieldReadStringOrDefault("None", "dflt"), "dflt");
    double out[3] = {};
    const double defaults[3] = {7, 8, 9};
    duz_.FieldReadDoublesOrDefault("Vector", out, defaults, 3);
    EXPECT_EQ(out[2], 3.0);
    duz_.FieldReadDoublesOrDefault("None", out, defaults, 3);
    EXPECT_EQ(out[0], 7.0);
    EXPECT_FALSE(duz_.FieldReadIsBlock());
    EXPECT_FALSE(duz_.FieldReadBlockBegin());
}

TEST_F(KDuzRead, NestedBlocksAreEnteredAndLeft)
{
    Open([](ByteBuilder& b) {
        b.Record("Outer", b.V().S("o"), [&] {
            b.Record("Inner", b.V(), [&] {
                b.Record("Leaf", b.V().I(5));
                b.Null();
            });
            b.Null();
        });
        b.Record("Tail", b.V().I(6));
    });
    ASSERT_TRUE(duz_.FieldReadBegin("Outer"));
    EXPECT_STREQ(duz_.FieldReadString(), "o");
    ASSERT_TRUE(duz_.FieldReadBlockBegin());
    EXPECT_EQ(duz_.FieldGetCount(), 1);
    ASSERT_TRUE(duz_.FieldReadBegin("Inner"));
    ASSERT_TRUE(duz_.FieldReadBlockBegin());
    EXPECT_EQ(duz_.FieldReadIntOrDefault("Leaf", -1), 5);
    EXPECT_EQ(duz_.FieldReadIntOrDefault("Tail", -1), -1);
    duz_.FieldReadBlockEnd();
    duz_.FieldReadEnd();
    duz_.FieldReadBlockEnd();
    duz_.FieldReadEnd();
    duz_.FieldReadBlockEnd();  // nothing above the top level
    EXPECT_EQ(duz_.FieldReadIntOrDefault("Tail", -1), 6);
}
