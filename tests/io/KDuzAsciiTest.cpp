#include <gtest/gtest.h>
#include <malloc.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "DuzTestSupport.h"
#include "sdk/base/KMemory.h"
#include "platform/ObjectPool.h"
#include "sdk/io/KDuz.h"

using namespace duzsdk;
using namespace duztest;

namespace {

std::string ReadText(const std::string& path)
{
    const Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

// The text an ASCII file holds after its header and header extension.
std::string Body(const std::string& text)
{
    const size_t at = text.find("CreationTime:");
    return at == std::string::npos ? text : text.substr(text.find('\n', text.find("Creator:", at)) + 1);
}

// What the process holds on its heap and in the object pool.
int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd) + duzplatform::ObjectPoolStatus().bytesInUse;
}

}  // namespace

TEST(KDuzAscii, HeaderLine)
{
    struct Case {
        const char* line;
        bool ascii;
        int version;
    };
    const Case cases[] = {
        {"; DUZ 6.1.0 project file", true, 6100},
        {"; DUZ 5.8 project file", true, 5800},
        {"; Dizistudio 4.5 project file", true, 4050},
        {"; Dizistudio 4.5.0 project file", true, 4500},
        {"; Dizistudio 2.7 project file", true, 2001},
        {"; DUZ 6.1.0 PROJECT FILE", true, 6100},
        {"DUZ 6.1.0 project file", false, 1000},
        {"; DUZ 6.1.0 project files", false, 1000},
        {"; DUZ 6,1,0 project file", false, 1000},
        {"; DUZ 99999999999999999999.1.0 project file", false, 1000},
        {";", false, 1000},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = folder.File("header.duz");
        WriteText(path, std::string(c.line) + "\nVersion: 1\n");
        KDuz duz;
        ASSERT_TRUE(duz.ProjectOpen(path.c_str(), true, false));
        EXPECT_FALSE(duz.IsBinary());
        EXPECT_EQ(duz.GetFileVersion(), c.version);
        if (c.ascii) {
            ASSERT_TRUE(duz.ProjectOpenMainSection());
            EXPECT_EQ(duz.FieldReadIntOrDefault("Version", -1), 1);
        }
    }
}

TEST(KDuzAscii, WrittenLinesAndNumberFormats)
{
    TempFolder folder;
    const std::string path = folder.File("format.duz");
    {
        duzplatform::ScopedFixedLocalDateTime clock(FixedTime());
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreateFile(path.c_str(), false, false));
        duz.WriteComment("a comment with 100% text");
        duz.FieldWriteBegin("Objects");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Version");
        duz.FieldWriteInt(1000);
        duz.FieldWriteInt(2);
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Model::Cube");
        duz.FieldWriteString("Model::Cube");
        duz.FieldWriteString("50% off");
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Floats");
        duz.FieldWriteFloat(1.5f);
        duz.FieldWriteFloat(2.0f);
        duz.FieldWriteFloat(0.0f);
        duz.FieldWriteDouble(0.1);
        duz.FieldWriteInt64(-5000000000LL);
        duz.FieldWriteChar('Y');
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        EXPECT_EQ(duz.GetLastErrorID(), -1) << duz.GetLastErrorString();
        duz.ProjectClose();
    }
    const std::string text = ReadText(path);
    EXPECT_EQ(text.rfind("; DUZ 6.1.0 project file\n", 0), 0u);
    EXPECT_NE(text.find("\n; ----------------------------------------------------\n\n"), std::string::npos);
    EXPECT_NE(text.find("CreationTime: \"2007-03-05 14:07:09:123\"\n"), std::string::npos);
    EXPECT_EQ(Body(text),
              ";a comment with 100% text\n"
              "Objects:  {\n"
              "    Version: 1000,2\n"
              "    \"Model::Cube\": \"Model::Cube\", \"50% off\"\n"
              "    Floats: 1.5,2,0,0.1,-5000000000,Y\n"
              "}\n");
}

TEST(KDuzAscii, LongValueListsWrap)
{
    TempFolder folder;
    const std::string path = folder.File("wrap.duz");
    {
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreateFile(path.c_str(), false, false));
        duz.FieldWriteBegin("Block");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Values");
        for (int i = 0; i < 60; ++i)
            duz.FieldWriteDouble(i + 0.25);
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.ProjectClose();
    }
    const std::string body = Body(ReadText(path));
    // Depth 1: continuation lines are indented by 1 * 1 + 4 blanks.
    EXPECT_NE(body.find("\n     ,"), std::string::npos);
    size_t longest = 0, start = 0;
    for (size_t end = body.find('\n'); end != std::string::npos; start = end + 1, end = body.find('\n', start))
        longest = std::max(longest, end - start);
    EXPECT_LE(longest, 140u);

    KDuz duz;
    ASSERT_TRUE(duz.ProjectOpen(path.c_str())) << duz.GetLastErrorString();
    ASSERT_TRUE(duz.FieldReadBegin("Block"));
    ASSERT_TRUE(duz.FieldReadBlockBegin());
    ASSERT_TRUE(duz.FieldReadBegin("Values"));
    ASSERT_EQ(duz.FieldReadGetValueCount(), 60);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(duz.FieldReadDouble(), i + 0.25);
}

TEST(KDuzAscii, ReadsHandWrittenText)
{
    TempFolder folder;
    const std::string path = folder.File("hand.duz");
    const std::string lf =
        "; DUZ 6.1.0 project file\n"
        "; any comment { with \" braces\n"
        "Objects:  {\n"
        "    Model: \"Model::Cube\", \"Mesh {not a block}\" {\n"
        "        Version: 232\n"
        "        Tiny: 1e-320, 1e-40\n"
        "        Inner:  {\n"
        "            Deep: 1\n"
        "        }\n"
        "    }\n"
        "    Model: \"Model::Sphere\", \"\" {\n"
        "        Version: 233\n"
        "    }\n"
        "    Two words: 7\n"
        "    Long: " + std::string(6000, '9') + "\n"
        "}\n"
        "Trailer: 5\n";
    for (bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        std::string text = lf;
        if (crlf) {
            text.clear();
            for (char c : lf) {
                if (c == '\n')
                    text += '\r';
                text += c;
            }
        }
        WriteText(path, text);
        KDuz duz;
        ASSERT_TRUE(duz.ProjectOpen(path.c_str())) << duz.GetLastErrorString();
        EXPECT_EQ(duz.GetFileVersion(), 6100);
        EXPECT_EQ(duz.FieldReadIntOrDefault("Trailer", -1), 5);
        ASSERT_TRUE(duz.FieldReadBegin("Objects"));
        ASSERT_TRUE(duz.FieldReadBlockBegin());
        ASSERT_EQ(duz.FieldGetInstanceCount("Model"), 2);
        ASSERT_TRUE(duz.FieldReadBegin("Model"));
        EXPECT_EQ(duz.FieldReadGetValueCount(), 2);
        EXPECT_EQ(duz.FieldReadGetNextValueType(), 'S');
        EXPECT_STREQ(duz.FieldReadString(), "Model::Cube");
        EXPECT_STREQ(duz.FieldReadString(), "Mesh {not a block}");
        ASSERT_TRUE(duz.FieldReadBlockBegin());
        EXPECT_EQ(duz.FieldReadIntOrDefault("Version", -1), 232);
        ASSERT_TRUE(duz.FieldReadBegin("Tiny"));
        // Below the smallest normal double and float: read as the text says,
        // as the binary encoding gives them back.
        EXPECT_EQ(duz.FieldReadDouble(), 1e-320);
        EXPECT_EQ(duz.FieldReadFloat(), static_cast<float>(1e-40));
        duz.FieldReadEnd();
        ASSERT_TRUE(duz.FieldReadBegin("Inner"));
        ASSERT_TRUE(duz.FieldReadBlockBegin());
        EXPECT_EQ(duz.FieldReadIntOrDefault("Deep", -1), 1);
        duz.FieldReadBlockEnd();
        duz.FieldReadEnd();
        duz.FieldReadBlockEnd();
        duz.FieldReadEnd();
        ASSERT_TRUE(duz.FieldReadBegin("Model"));
        EXPECT_STREQ(duz.FieldReadString(), "Model::Sphere");
        ASSERT_TRUE(duz.FieldReadBlockBegin());
        EXPECT_EQ(duz.FieldReadIntOrDefault("Version", -1), 233);
        duz.FieldReadBlockEnd();
        duz.FieldReadEnd();
        EXPECT_EQ(duz.FieldReadIntOrDefault("Two words", -1), 7);
        // A line far longer than any line buffer is one value, not two.
        ASSERT_TRUE(duz.FieldReadBegin("Long"));
        EXPECT_EQ(duz.FieldReadGetValueCount(), 1);
        EXPECT_EQ(std::string(duz.FieldReadString()).size(), 6000u);
    }
}

TEST(KDuzAscii, CharactersThatCannotBeReadBackAreRefused)
{
    for (char c : {'{', '}', ',', '"', '\n', ':', '@', ' '}) {
        SCOPED_TRACE(static_cast<int>(c));
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreate(nullptr, 0, false, false));
        duz.FieldWriteBegin("Flag");
        EXPECT_EQ(duz.FieldWriteChar(c), KDuz::kErrorInvalidData);
        void* buffer = nullptr;
        size_t size = 0;
        duz.ProjectClose(&buffer, &size);
        KMemFree(buffer);
    }
}

// Texts holding double quotes and line ends are written with escapes that
// keep them on their line; they read back as they were, with the values
// around them and the fields after them, in any nesting.
TEST(KDuzAscii, TextsWithQuotesAndLineEndsReadBackAsWritten)
{
    const char* texts[] = {
        "say \"hi\"", "two\nlines", "cr\rhere", "crlf\r\nend", "\"", "\"\"", "\n", "\n\n\"\n",
        "\"n\"",      "a\"r\"b",   "\"open",   "close\"",    "{\"}\"{", "a, \"b\": c", "x\"@1@\"y",
        "",           "plain",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreate(nullptr, 0, false, false));
        duz.FieldWriteBegin("Outer");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Name");
        duz.FieldWriteString(text);
        duz.FieldWriteInt(7);
        duz.FieldWriteString(text);
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("After");
        duz.FieldWriteString("next");
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Last");
        duz.FieldWriteInt(1);
        duz.FieldWriteEnd();
        EXPECT_FALSE(duz.GetError().HasError()) << duz.GetLastErrorString();
        void* buffer = nullptr;
        size_t size = 0;
        duz.ProjectClose(&buffer, &size);
        const std::string file(static_cast<const char*>(buffer), size);
        KMemFree(buffer);
        // One line per field: no line end of a text reaches the file.
        const size_t name = file.find("Name: ");
        ASSERT_NE(name, std::string::npos);
        EXPECT_EQ(file.compare(file.find('\n', name) + 1, 10, "    After:"), 0) << file;

        KDuz read;
        ASSERT_TRUE(read.ProjectOpenMemory(file.data(), file.size()));
        ASSERT_TRUE(read.FieldReadBegin("Outer"));
        ASSERT_TRUE(read.FieldReadBlockBegin());
        ASSERT_TRUE(read.FieldReadBegin("Name"));
        EXPECT_EQ(read.FieldReadGetValueCount(), 3);
        EXPECT_STREQ(read.FieldReadString(), text);
        EXPECT_EQ(read.FieldReadInt(), 7);
        EXPECT_STREQ(read.FieldReadString(), text);
        // Read in place, the same texts.
        ASSERT_TRUE(read.FieldReadBegin("Name"));
        EXPECT_EQ(read.FieldReadStringView(), text);
        EXPECT_EQ(read.FieldReadInt(), 7);
        EXPECT_EQ(read.FieldReadStringView(), text);
        read.FieldReadEnd();
        EXPECT_STREQ(read.FieldReadStringOrDefault("After", "missing"), "next");
        read.FieldReadBlockEnd();
        read.FieldReadEnd();
        EXPECT_EQ(read.FieldReadIntOrDefault("Last", 0), 1);
        read.ProjectClose();
    }
}

// Files written before texts had escapes never hold a quote or a letter
// right after a text's closing quote: what they hold reads as it always did.
TEST(KDuzAscii, TextsWithoutEscapesReadAsBefore)
{
    struct Case {
        std::string line;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"Name: \"a\", \"b\"", {"a", "b"}},
        {"Name: \"C:\\new\\tex.bmp\"", {"C:\\new\\tex.bmp"}},
        {"Name: \"\", \"\"", {"", ""}},
        {"Name: \"Model::Cube\",1,\"x\"", {"Model::Cube", "1", "x"}},
        {"Name: \"open", {"open"}},
        {"Name: \"&quot;\\\"%n\"", {"&quot;\\"}},
        // A NUL byte of the file is a blank.
        {std::string("Name: \"a\0b\", \"c\"", 16), {"a b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string file = std::string("; DUZ 6.1.0 project file\n") + c.line + "\nLast: 1\n";
        KDuz read;
        ASSERT_TRUE(read.ProjectOpenMemory(file.data(), file.size()));
        ASSERT_TRUE(read.FieldReadBegin("Name"));
        std::vector<std::string> values;
        for (int i = read.FieldReadGetValueCount(); i > 0; --i) values.push_back(read.FieldReadString());
        read.FieldReadEnd();
        // Read in place, the same texts.
        ASSERT_TRUE(read.FieldReadBeginInstance("Name", 0));
        std::vector<std::string> views;
        for (int i = read.FieldReadGetValueCount(); i > 0; --i) views.emplace_back(read.FieldReadStringView());
        read.FieldReadEnd();
        if (values.size() > c.values.size()) values.resize(c.values.size());
        if (views.size() > c.values.size()) views.resize(c.values.size());
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(views, c.values);
        EXPECT_EQ(read.FieldReadIntOrDefault("Last", 0), 1);
        read.ProjectClose();
    }
}

TEST(KDuzAscii, QuotedFieldNames)
{
    struct Case {
        const char* name;
        const char* written;
    };
    const Case cases[] = {
        {"Plain", "Plain"},
        {"Model::Cube", "\"Model::Cube\""},
        {"two words", "\"two words\""},
        {"a,b", "\"a,b\""},
        {"\"open", "\"open\""},
        {"close\"", "\"close\""},
        {"\"both\"", "\"both\""},
        {"a{b", "\"a{b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(KDuz::QuoteFieldName(c.name).Buffer(), c.written);
    }
}

TEST(KDuzAscii, TimesAreSecondsInOldFiles)
{
    TempFolder folder;
    struct Case {
        const char* header;
        int64_t ticks;
    };
    for (const Case& c : {Case{"; Dizistudio 1.5 project file", 46186158000LL / 2}, Case{"; DUZ 6.1.0 project file", 12}}) {
        SCOPED_TRACE(c.header);
        const std::string path = folder.File("time.duz");
        WriteText(path, std::string(c.header) + "\nWhen: " + (c.ticks == 12 ? "12" : "0.5") + "\n");
        KDuz duz;
        ASSERT_TRUE(duz.ProjectOpen(path.c_str()));
        EXPECT_EQ(duz.FieldReadTimeByName("When").Get(), c.ticks);
    }
}

TEST(KDuzAscii, QuotedNamesReadBackWithoutQuotes)
{
    KDuz writer;
    ASSERT_TRUE(writer.ProjectCreate(nullptr, 0, false, false));
    for (const char* name : {"Model::Cube", "two words", "a{b", "x,y"}) {
        writer.FieldWriteBegin(name);
        writer.FieldWriteString(name);
        writer.FieldWriteEnd();
    }
    void* buffer = nullptr;
    size_t size = 0;
    writer.ProjectClose(&buffer, &size);
    const Bytes bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    KMemFree(buffer);
    KDuz duz;
    ASSERT_TRUE(duz.ProjectOpenMemory(bytes.data(), bytes.size())) << duz.GetLastErrorString();
    for (const char* name : {"Model::Cube", "two words", "a{b", "x,y"}) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(duz.FieldReadStringOrDefault(name, "<missing>"), name);
    }
}

// Values are converted where they stand in the text; each reads as the C
// library reads its token, whichever way the reader asks for it.
TEST(KDuzAscii, ValuesReadInPlaceAsTheCLibraryReadsThem)
{
    TempFolder folder;
    const std::string path = folder.File("values.duz");
    WriteText(path,
              "; DUZ 6.1.0 project file\n"
              "Mixed: 1.5,-2,+3,0x10,1e400,-0,2.2250738585072e-308,2.5e-310,4.94065645841247e-324,-2.5e-310,\" 12\","
              "7abc,99999999999999999999,,8\n"
              "Wrapped: 1,2\n"
              "; a comment between continuation lines\n"
              "    ,3, 4\n"
              "Split: 1,2 {\n"
              "    Inner: 9\n"
              "} ,3\n");
    KDuz duz;
    ASSERT_TRUE(duz.ProjectOpen(path.c_str())) << duz.GetLastErrorString();

    struct Value {
        const char* text;
        double asDouble;
        int asInt;
        int64_t asInt64;
    };
    const Value mixed[] = {
        {"1.5", 1.5, 1, 1},
        {"-2", -2.0, -2, -2},
        {"+3", 3.0, 3, 3},
        {"0x10", 16.0, 0, 0},
        {"1e400", HUGE_VAL, 1, 1},
        {"-0", -0.0, 0, 0},
        // Below the smallest normal double (the first is that double as
        // written with 15 digits): read as the C library reads them.
        {"2.2250738585072e-308", 2.2250738585072e-308, 2, 2},
        {"2.5e-310", 2.5e-310, 2, 2},
        {"4.94065645841247e-324", 4.94065645841247e-324, 4, 4},
        {"-2.5e-310", -2.5e-310, -2, -2},
        {" 12", 12.0, 12, 12},
        {"7abc", 7.0, 7, 7},
        {"99999999999999999999", 1e20, -1, INT64_MAX},
        {"8", 8.0, 8, 8},
    };
    ASSERT_TRUE(duz.FieldReadBegin("Mixed"));
    ASSERT_EQ(duz.FieldReadGetValueCount(), 14);
    for (const Value& v : mixed)
        EXPECT_STREQ(duz.FieldReadString(), v.text);
    auto reread = [&](auto read) {
        duz.FieldReadEnd();
        duz.FieldReadRewind();
        EXPECT_TRUE(duz.FieldReadBegin("Mixed"));
        return read();
    };
    reread([&] {
        for (const Value& v : mixed) {
            const double d = duz.FieldReadDouble();
            EXPECT_EQ(d, v.asDouble) << v.text;
            EXPECT_EQ(std::signbit(d), std::signbit(v.asDouble)) << v.text;
        }
        return 0;
    });
    reread([&] {
        for (const Value& v : mixed)
            EXPECT_EQ(duz.FieldReadInt(), v.asInt) << v.text;
        return 0;
    });
    reread([&] {
        for (const Value& v : mixed)
            EXPECT_EQ(duz.FieldReadInt64(), v.asInt64) << v.text;
        return 0;
    });
    reread([&] {
        // In one call, as the mesh readers take arrays; past the end, zeros.
        double all[16];
        duz.FieldReadDoubles(all, 16);
        for (size_t i = 0; i < std::size(mixed); ++i)
            EXPECT_EQ(all[i], mixed[i].asDouble) << mixed[i].text;
        EXPECT_EQ(all[14], 0.0);
        EXPECT_EQ(all[15], 0.0);
        return 0;
    });
    reread([&] {
        int all[14];
        duz.FieldReadInts(all, 14);
        for (size_t i = 0; i < std::size(mixed); ++i)
            EXPECT_EQ(all[i], mixed[i].asInt) << mixed[i].text;
        return 0;
    });
    duz.FieldReadEnd();

    // Continuation lines, with a comment line among them, and values after a
    // nested block all belong to their field.
    for (const char* name : {"Wrapped", "Split"}) {
        ASSERT_TRUE(duz.FieldReadBegin(name)) << name;
        ASSERT_EQ(duz.FieldReadGetValueCount(), name[0] == 'W' ? 4 : 3) << name;
        int values[4] = {};
        duz.FieldReadInts(values, duz.FieldReadGetValueCount());
        EXPECT_EQ(values[0], 1);
        EXPECT_EQ(values[1], 2);
        EXPECT_EQ(values[2], 3);
        EXPECT_EQ(values[3], name[0] == 'W' ? 4 : 0);
        duz.FieldReadEnd();
    }
    ASSERT_TRUE(duz.FieldReadBeginInstance("Split", 0));
    ASSERT_TRUE(duz.FieldReadBlockBegin());
    EXPECT_EQ(duz.FieldReadIntOrDefault("Inner", -1), 9);
}

// Values below the smallest normal double or float come back from either
// encoding: exactly from binary, as their 15 written digits say from ASCII.
TEST(KDuzAscii, ValuesBelowTheSmallestNormalComeBack)
{
    const double doubles[] = {DBL_MIN, 2.5e-310, std::numeric_limits<double>::denorm_min(), -2.5e-310, 1e-320};
    const float floats[] = {FLT_MIN, 1e-40f, std::numeric_limits<float>::denorm_min(), -3e-42f};
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ASCII");
        KDuz writer;
        ASSERT_TRUE(writer.ProjectCreate(nullptr, 0, binary, false));
        writer.FieldWriteBegin("Doubles");
        for (double d : doubles)
            writer.FieldWriteDouble(d);
        writer.FieldWriteEnd();
        // Written as doubles: the ASCII encoding writes floats with six
        // decimals ("%f"), which holds none of them.
        writer.FieldWriteBegin("Floats");
        for (float f : floats)
            writer.FieldWriteDouble(f);
        writer.FieldWriteEnd();
        void* buffer = nullptr;
        size_t size = 0;
        writer.ProjectClose(&buffer, &size);
        const std::string bytes(static_cast<const char*>(buffer), size);
        KMemFree(buffer);

        KDuz duz;
        ASSERT_TRUE(duz.ProjectOpenMemory(bytes.data(), bytes.size())) << duz.GetLastErrorString();
        auto expected = [binary](double value) {
            if (binary)
                return value;
            char text[64];
            std::snprintf(text, sizeof text, "%.15g", value);
            return std::strtod(text, nullptr);
        };
        ASSERT_TRUE(duz.FieldReadBegin("Doubles"));
        for (double d : doubles) {
            const double read = duz.FieldReadDouble();
            EXPECT_EQ(read, expected(d)) << d;
            EXPECT_NE(read, 0.0) << d;
        }
        duz.FieldReadEnd();
        duz.FieldReadRewind();
        ASSERT_TRUE(duz.FieldReadBegin("Doubles"));
        double all[std::size(doubles)];
        duz.FieldReadDoubles(all, static_cast<int>(std::size(doubles)));
        for (size_t i = 0; i < std::size(doubles); ++i)
            EXPECT_EQ(all[i], expected(doubles[i])) << doubles[i];
        duz.FieldReadEnd();
        ASSERT_TRUE(duz.FieldReadBegin("Floats"));
        for (float f : floats) {
            const float read = duz.FieldReadFloat();
            EXPECT_EQ(read, f) << f;
            EXPECT_NE(read, 0.0f) << f;
        }
        duz.FieldReadEnd();
    }
}

// A device that never ends is no project file: it is refused at once rather
// than read forever (the text is also read no further than the size the file
// had when opened, which only a regular file has).
TEST(KDuzAscii, EndlessDeviceIsRefusedAtOnce)
{
    KDuz duz;
    EXPECT_FALSE(duz.ProjectOpen("/dev/zero"));
    EXPECT_EQ(duz.FieldGetCount(), 0);
}

// Hostile structure: very many blocks, and nesting far deeper than a reader
// may enter, closed or left open at the end of the file.
TEST(KDuzAscii, ManyAndDeepBlocks)
{
    TempFolder folder;
    const std::string path = folder.File("blocks.duz");
    constexpr int kCount = 200000;
    std::string many = "; DUZ 6.1.0 project file\n";
    for (int i = 0; i < kCount; ++i)
        many += "A: {}\n";
    const std::string deep = "; DUZ 6.1.0 project file\nD: " + std::string(kCount, '{') + "\n";
    struct Case {
        const char* name;
        std::string text;
        bool opens;
    };
    const Case cases[] = {
        {"many empty blocks", many, true},
        {"deep and closed", deep + std::string(kCount, '}') + "\nLast: 1\n", true},
        {"deep and left open", deep, false},
    };
    for (const Case& c : cases) {
        WriteText(path, c.text);
        KDuz duz;
        EXPECT_EQ(duz.ProjectOpen(path.c_str()), c.opens) << c.name;
        if (!c.opens) {
            EXPECT_EQ(duz.GetLastErrorID(), KDuz::kErrorCorrupted) << c.name;
            continue;
        }
        if (c.name[0] == 'm') {
            ASSERT_EQ(duz.FieldGetInstanceCount("A"), kCount);
            ASSERT_TRUE(duz.FieldReadBeginInstance("A", kCount - 1));
            ASSERT_TRUE(duz.FieldReadBlockBegin());
            EXPECT_EQ(duz.FieldGetCount(), 0);
        } else {
            EXPECT_EQ(duz.FieldReadIntOrDefault("Last", -1), 1);
            ASSERT_TRUE(duz.FieldReadBegin("D"));
            ASSERT_TRUE(duz.FieldReadBlockBegin());
        }
    }
}

// A block of many small records (a scene's connections, two a node) is held
// parsed while it is read: each record costs its values' place in the text
// and no read position of its own (168 bytes a record before, about 112
// now). The records still read back whole, one after another.
TEST(KDuzAscii, ManySmallRecordsHoldLittleEachWhileTheirBlockIsRead)
{
    constexpr int kCount = 16384;  // a power of two: the occurrences fill their storage
    TempFolder folder;
    const std::string path = folder.File("connections.duz");
    std::string text = "; DUZ 6.1.0 project file\nConnections:  {\n";
    for (int i = 0; i < kCount; ++i)
        text += "\tConnect: \"OO\", \"Model::Null" + std::to_string(i) + "\", \"Model::Scene\"\n";
    text += "}\n";
    WriteText(path, text);

    KDuz duz;
    ASSERT_TRUE(duz.ProjectOpen(path.c_str(), true, true));
    ASSERT_TRUE(duz.FieldReadBegin("Connections"));
    const int64_t before = HeapInUse();
    ASSERT_TRUE(duz.FieldReadBlockBegin());
    const int64_t held = HeapInUse() - before;
    int read = 0;
    std::string source;
    while (duz.FieldReadBegin("Connect")) {
        ASSERT_EQ(duz.FieldReadGetValueCount(), 3);
        EXPECT_STREQ(duz.FieldReadString(), "OO");
        EXPECT_EQ(duz.FieldReadStringTo(source), "Model::Null" + std::to_string(read));
        EXPECT_STREQ(duz.FieldReadString(), "Model::Scene");
        duz.FieldReadEnd();
        ++read;
    }
    duz.FieldReadBlockEnd();
    duz.FieldReadEnd();
    EXPECT_EQ(read, kCount);
    // Under the sanitizers the allocator keeps its own count.
    if (duzplatform::ObjectPoolActive()) {
        EXPECT_LT(static_cast<double>(held) / kCount, 136.0);
    }
}

// The records of a large block past its first thousand of a name (a scene's
// models with their blocks, its connections) are kept packed while the block
// is read: 24 bytes a record where 112. Each reads back whole, in any order,
// with its values and its block, in every form a record's line takes.
TEST(KDuzAscii, RecordsPastTheFirstThousandArePackedAndReadBackWhole)
{
    constexpr int kCount = 32768;
    const auto record = [](int i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0: return "\tModel: \"Model::Null" + n + "\", \"Null\" {\n\t\tVersion: " + n + "\n\t}\n";
            case 1: return "\tModel: \"Model::Null" + n + "\", " + n + ", \"semi;colon\"\n";
            case 2: return "\tModel:  {\n\t\tVersion: " + n + "\n\t}\n";
            default: return "\tModel: \"Model::Twin" + n + "\" {\n\t\tVersion: " + n + "\n\t} \"after\"\n";
        }
    };
    TempFolder folder;
    const std::string path = folder.File("objects.duz");
    std::string text = "; DUZ 6.1.0 project file\nObjects:  {\n";
    for (int i = 0; i < kCount; ++i)
        text += record(i);
    text += "}\n";
    WriteText(path, text);

    KDuz duz;
    ASSERT_TRUE(duz.ProjectOpen(path.c_str(), true, true));
    ASSERT_TRUE(duz.FieldReadBegin("Objects"));
    const int64_t before = HeapInUse();
    ASSERT_TRUE(duz.FieldReadBlockBegin());
    const int64_t held = HeapInUse() - before;
    ASSERT_EQ(duz.FieldGetInstanceCount("Model"), kCount);
    // Under the sanitizers the allocator keeps its own count. The records'
    // text (about 40 bytes each) and their blocks' ends are held too: 128
    // bytes a record in all while each was kept whole, 72 packed.
    if (duzplatform::ObjectPoolActive()) {
        EXPECT_LT(static_cast<double>(held) / kCount, 96.0);
    }

    const auto check = [&](int i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(duz.FieldReadBeginInstance("Model", i));
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                ASSERT_EQ(duz.FieldReadGetValueCount(), 2);
                EXPECT_EQ(std::string(duz.FieldReadString()), "Model::Null" + n);
                EXPECT_STREQ(duz.FieldReadString(), "Null");
                break;
            case 1:
                ASSERT_EQ(duz.FieldReadGetValueCount(), 3);
                EXPECT_EQ(std::string(duz.FieldReadString()), "Model::Null" + n);
                EXPECT_EQ(duz.FieldReadInt(), i);
                EXPECT_STREQ(duz.FieldReadString(), "semi;colon");
                break;
            case 2:
                EXPECT_EQ(duz.FieldReadGetValueCount(), 0);
                break;
            default:
                ASSERT_EQ(duz.FieldReadGetValueCount(), 2);
                EXPECT_EQ(std::string(duz.FieldReadString()), "Model::Twin" + n);
                EXPECT_STREQ(duz.FieldReadString(), "after");
                break;
        }
        EXPECT_EQ(duz.FieldReadIsBlock(), i % 4 != 1);
        if (i % 4 != 1) {
            ASSERT_TRUE(duz.FieldReadBlockBegin());
            EXPECT_EQ(duz.FieldReadIntOrDefault("Version", -1), i);
            duz.FieldReadBlockEnd();
        }
        duz.FieldReadEnd();
    };
    // Whole and packed ones of every form, out of order and again.
    for (int i : {kCount - 1, 1500, 3, 1023, 1024, 1500, 0, 1025, 1026, 1027, kCount - 2, 2, 1})
        check(i);
    duz.FieldReadRestart("Model");
    int read = 0;
    while (duz.FieldReadBegin("Model")) {
        duz.FieldReadEnd();
        ++read;
    }
    EXPECT_EQ(read, kCount);
    for (int i = 0; i < kCount; i += 97)
        check(i);
    duz.FieldReadBlockEnd();
    duz.FieldReadEnd();
}

// Where the blocks inside a large block end is remembered from the walk of
// the file at its opening (16 bytes a block): once a reader has left that
// block, those ends are let go, and a reader that enters it again still
// finds every record and its block.
TEST(KDuzAscii, BlockEndsInsideALargeBlockGoOnceItIsLeft)
{
    constexpr int kCount = 8192;
    const std::string padding(300, 'x');
    TempFolder folder;
    const std::string path = folder.File("objects.duz");
    std::string text = "; DUZ 6.1.0 project file\nObjects:  {\n";
    for (int i = 0; i < kCount; ++i)
        text += "\tModel: \"Model::Null" + std::to_string(i) + "\" {\n\t\tVersion: " + std::to_string(i) +
                "\n\t\tPad: \"" + padding + "\"\n\t}\n";
    text += "}\nConnections:  {\n\tConnect: \"OO\", \"Model::Null1\", \"Model::Scene\"\n}\n";
    WriteText(path, text);

    const auto version = [](KDuz& duz, int i) {
        if (!duz.FieldReadBeginInstance("Model", i) || !duz.FieldReadBlockBegin())
            return -1;
        const int read = duz.FieldReadIntOrDefault("Version", -1);
        duz.FieldReadBlockEnd();
        duz.FieldReadEnd();
        return read;
    };
    KDuz duz;
    ASSERT_TRUE(duz.ProjectOpen(path.c_str(), true, true));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const int64_t before = HeapInUse();
        duz.FieldReadRestart("Objects");
        ASSERT_TRUE(duz.FieldReadBegin("Objects"));
        ASSERT_TRUE(duz.FieldReadBlockBegin());
        ASSERT_EQ(duz.FieldGetInstanceCount("Model"), kCount);
        for (int i : {0, 4097, kCount - 1})
            EXPECT_EQ(version(duz, i), i);
        duz.FieldReadBlockEnd();
        duz.FieldReadEnd();
        // Under the sanitizers the allocator keeps its own count.
        if (pass == 0 && duzplatform::ObjectPoolActive()) {
            EXPECT_LT(static_cast<double>(HeapInUse() - before) / kCount, -12.0);
        }
    }
    ASSERT_TRUE(duz.FieldReadBegin("Connections"));
    ASSERT_TRUE(duz.FieldReadBlockBegin());
    ASSERT_TRUE(duz.FieldReadBegin("Connect"));
    EXPECT_STREQ(duz.FieldReadString(), "OO");
}
