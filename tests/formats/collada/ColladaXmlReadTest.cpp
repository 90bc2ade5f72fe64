/*
 * Tests for the Collada XML read helpers, run directly on small libxml2 trees parsed from memory.
 * The scanners take a cursor by reference and advance it past each token, so consecutive calls
 * read consecutive values. Lookup helpers find child elements, attributes and URL fragments. The
 * source readers resolve an array through its accessor's count, offset and stride, and the tests
 * build sources whose counts disagree with the text to show when a read fails and how little it
 * allocates.
 */
#include "sdk/formats/collada/ColladaXmlRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <libxml/parser.h>

#include <memory>
#include <string>
#include <vector>

using namespace duzsdk;

namespace {

// Deleter that lets unique_ptr release a libxml2 document with xmlFreeDoc instead of delete.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Parses without network access and without printing errors or warnings; xmlReadMemory returns
// null on malformed text, which the tests check with ASSERT_TRUE before using the root.
DocPtr Parse(const std::string& text) {
    return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Rounds through float, giving the value a single-precision scan yields: 0.1 becomes
// 0.100000001490116..., so exact equality with a scanned 0.1 holds.
double Single(double v) { return static_cast<double>(static_cast<float>(v)); }

// Each case reads two numbers through one cursor, then expects the cursor on the terminator, which
// shows that trailing blanks are consumed too.
TEST(ColladaXmlRead, ScanNumberFollowsTheScannerGrammar) {
    struct Case {
        const char* text;
        double first;
        double second;
    };
    // Integers, powers of ten and INF are exact in float, so only fractional expectations need
    // Single.
    const Case cases[] = {
        {"1.5e-2 7", Single(0.015), 7},
        {"-0.5 1", -0.5, 1},
        {"+3 4", 0, 4},           // '+' is no sign: the token is skipped whole
        {"12abc 4", 12, 4},       // the rest of a bad token is skipped
        {"1.2.3 5", Single(12.3), 5},
        {"0.1 2", Single(0.1), 2},  // single precision, not the double 0.1
        {"  \r\n 8\r9", 8, 9},    // CR separates like any blank
        {"2E2 1", 200, 1},
        {"INF -INF", HUGE_VAL, -HUGE_VAL},  // the schema's words, as our writer writes them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        EXPECT_EQ(ColladaScanNumber(cursor), c.first);
        EXPECT_EQ(ColladaScanNumber(cursor), c.second);
        EXPECT_EQ(*cursor, '\0');
    }
    // An empty string yields 0.
    const char* end = "";
    EXPECT_EQ(ColladaScanNumber(end), 0.0);
    // NaN is scanned as a value, and the cursor then moves on to the 3.
    const char* nan = "NaN 3";
    EXPECT_TRUE(std::isnan(ColladaScanNumber(nan)));
    EXPECT_EQ(ColladaScanNumber(nan), 3.0);
}

// Tangent points keep every digit written: their difference from the key
// is the slope, which single-precision points would change.
TEST(ColladaXmlRead, ExactFloatSourceKeepsTheDoubleWritten) {
    const DocPtr doc = Parse(
        "<source><float_array count=\"5\">0.3333333333333333 1000.0001 -INF +2 1.5x</float_array>"
        "<technique_common><accessor count=\"5\"/></technique_common></source>");
    ColladaDoubleArray values;
    // The root element is the source itself, so no lookup by id is needed.
    ASSERT_TRUE(ColladaReadExactFloatSource(xmlDocGetRootElement(doc.get()), values));
    ASSERT_EQ(values.Count(), 5);
    // Compared exactly: a single-precision read of 0.3333333333333333 would not equal 1.0 / 3.0.
    EXPECT_EQ(values[0], 1.0 / 3.0);
    EXPECT_EQ(values[1], 1000.0001);
    EXPECT_EQ(values[2], -HUGE_VAL);
    // Unlike ColladaScanNumber, which skips a token that begins with '+', this reader returns 2
    // for "+2".
    EXPECT_EQ(values[3], 2.0);
    EXPECT_EQ(values[4], 1.5);  // what is no number is scanned as any list is
}

TEST(ColladaXmlRead, ScanIntSkipsNonDigitsAndEndsAtBlanksIncludingCarriageReturn) {
    struct Case {
        const char* text;
        int first;
        int second;
    };
    // "1.5" reads as 15 because non-digits inside a token are skipped; 99999999999 clamps to
    // INT_MAX, 2147483647.
    const Case cases[] = {
        {"-12 3", -12, 3},
        {"1.5 2", 15, 2},    // the point is ignored
        {"3\r\n4", 3, 4},
        {"3\r4", 3, 4},       // CR-only line ends keep indices apart
        {"99999999999 1", 2147483647, 1},  // saturates instead of overflowing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* cursor = c.text;
        EXPECT_EQ(ColladaScanInt(cursor), c.first);
        EXPECT_EQ(ColladaScanInt(cursor), c.second);
    }
}

// The text lists the matrix row by row, and Data() holds it transposed. The text's last column, 1
// 2 3 1, lands in Data()[12..15], and Data()[3] takes the text's bottom-left 0.
TEST(ColladaXmlRead, MatrixTextRowBecomesStoredColumn) {
    const char* text = "1 0 0 1  0 1 0 2  0 0 1 3  0 0 0 1";
    KgeMatrix m;
    ColladaScanMatrix(text, m);
    EXPECT_EQ(m.Data()[12], 1);
    EXPECT_EQ(m.Data()[13], 2);
    EXPECT_EQ(m.Data()[14], 3);
    EXPECT_EQ(m.Data()[15], 1);
    EXPECT_EQ(m.Data()[3], 0);
}

// Three values leave alpha at 1; values outside 0..1 are not clamped.
TEST(ColladaXmlRead, ScanColorDefaultsAndOptionalAlpha) {
    KDuzRGBAColor c;
    const char* three = "0.5 2 -1";
    ColladaScanColor(three, c);
    EXPECT_EQ(c.mRed, 0.5);
    EXPECT_EQ(c.mGreen, 2);  // kept as read
    EXPECT_EQ(c.mBlue, -1);
    EXPECT_EQ(c.mAlpha, 1);
    const char* empty = "";
    // c still holds 0.5 red from the previous scan, so red becoming 1 shows that empty text resets
    // the defaults instead of keeping old values.
    ColladaScanColor(empty, c);
    EXPECT_EQ(c.mRed, 1);
    EXPECT_EQ(c.mAlpha, 1);
    const char* four = "0 0 0 0.25";
    ColladaScanColor(four, c);
    EXPECT_EQ(c.mAlpha, 0.25);
}

// The return value is the number of values read; existing slots are overwritten and any extra
// values appended, so two slots given three values grow to three.
TEST(ColladaXmlRead, ArrayScannersOverwriteSlotsThenAppend) {
    ColladaDoubleArray values;
    values.SetCount(2);
    EXPECT_EQ(ColladaScanDoubleArray("1 2 3", values), 3);
    ASSERT_EQ(values.Count(), 3);
    EXPECT_EQ(values[2], 3);

    ColladaDoubleArray shortText;
    shortText.SetCount(4);
    EXPECT_EQ(ColladaScanDoubleArray("1 2", shortText), 2);

    ColladaDoubleArray blanks;
    EXPECT_EQ(ColladaScanDoubleArray("\n", blanks), 0);  // blanks hold no value

    ColladaNameArray names;
    // Names are split on runs of blanks, including a line end.
    EXPECT_EQ(ColladaScanNameArray(" a  bb\nc ", names), 3);
    EXPECT_EQ(names[1], "bb");
}

// The comment node before a is skipped by ColladaFirstChildElement.
TEST(ColladaXmlRead, LookupsAndUrls) {
    const DocPtr doc = Parse(
        "<r><!-- c --><a id='x'/><b id=''/><b id='y' url='file.dae#a#b'/>"
        "<technique profile='MAYA'/><technique_common><accessor count='1'/></technique_common></r>");
    ASSERT_TRUE(doc);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    EXPECT_STREQ(ColladaElementName(ColladaFirstChildElement(root)), "a");
    xmlNode* y = ColladaFindChildById(root, KString("y"));
    ASSERT_NE(y, nullptr);
    // An empty id matches nothing, even though one b carries id=''.
    EXPECT_EQ(ColladaFindChildById(root, KString("")), nullptr);
    ColladaNodeArray bs;
    ColladaFindChildrenByName(root, "b", bs);
    // Both b elements are collected, whatever their ids.
    EXPECT_EQ(bs.size(), 2u);
    EXPECT_NE(ColladaFindTechniqueByProfile(root, "MAYA"), nullptr);
    EXPECT_EQ(ColladaFindTechniqueByProfile(root, "X"), nullptr);
    EXPECT_NE(ColladaFindAccessor(root), nullptr);
    // The id is everything after the first '#', so "file.dae#a#b" yields "a#b"; an element without
    // url gives an empty id.
    const ColladaUrl url = ColladaGetUrl(y);
    EXPECT_EQ(url.id, "a#b");
    EXPECT_EQ(ColladaGetUrl(root).id, "");
    EXPECT_EQ(ColladaGetAttribute(nullptr, "id"), "");
    // Only a known type name maps to its array element; any other name gives an empty string.
    EXPECT_EQ(ColladaArrayElementName(KString("name")), "Name_array");
    EXPECT_EQ(ColladaArrayElementName(KString("x")), "");
}

// Attributes are found among the element's own, then among the defaults the
// document type declares for it, as libxml2 finds them.
TEST(ColladaXmlRead, AttributesComeFromTheElementThenTheDocumentType) {
    // The inline ATTLIST gives b default count and stride values; the element's own stride
    // overrides its default.
    const DocPtr doc = Parse(
        "<!DOCTYPE r [<!ATTLIST b count CDATA \"7\" stride CDATA \"3\">]>"
        "<r><b stride='4' x:o='p' xmlns:x='urn:x' v='a&amp;b&#10;c'/><c/></r>");
    ASSERT_TRUE(doc);
    xmlNode* b = ColladaFirstChildElement(xmlDocGetRootElement(doc.get()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ColladaGetAttribute(b, "stride"), "4");
    EXPECT_EQ(ColladaGetAttribute(b, "count"), "7");
    // The prefixed attribute x:o is found by its local name.
    EXPECT_EQ(ColladaGetAttribute(b, "o"), "p");
    // Entity and character references come back decoded.
    EXPECT_EQ(ColladaGetAttribute(b, "v"), "a&b\nc");
    EXPECT_EQ(ColladaGetAttribute(b, "missing"), "");
    // b->next is the c element, and the declared defaults apply only to b.
    EXPECT_EQ(ColladaGetAttribute(b->next, "count"), "");
    // Without an offset attribute the offset is 0.
    EXPECT_EQ(ColladaGetOffset(b), 0);
}

// Sources whose accessors contradict their text. huge claims 2147483647 elements over 3 values,
// neg has a negative count, uv1 keeps the default stride of 1, rgb5 needs 5 values but has 3,
// nocount has no count, and blank holds only a line end.
const char* const kSources = R"(<mesh>
<source id="f"><float_array count="6">1 2 3 4 5 6</float_array>
  <technique_common><accessor count="2" stride="3"/></technique_common></source>
<source id="huge"><float_array count="6">1 2 3</float_array>
  <technique_common><accessor count="2147483647" stride="3"/></technique_common></source>
<source id="neg"><float_array>1</float_array>
  <technique_common><accessor count="-1"/></technique_common></source>
<source id="uv"><float_array>0 1 9 2 3 9</float_array>
  <technique_common><accessor count="2" stride="3"/></technique_common></source>
<source id="uv1"><float_array>0 1</float_array>
  <technique_common><accessor count="2"/></technique_common></source>
<source id="rgb"><float_array>0.5 0.5 0.5</float_array>
  <technique_common><accessor count="1" stride="3"/></technique_common></source>
<source id="rgb5"><float_array>0.5 0.5 0.5</float_array>
  <technique_common><accessor count="1" stride="5"/></technique_common></source>
<source id="nocount"><float_array>0.5 0.5 0.5 1</float_array>
  <technique_common><accessor stride="4"/></technique_common></source>
<source id="blank"><float_array>
</float_array><technique_common><accessor count="0"/></technique_common></source>
<source id="names"><Name_array>a b c d</Name_array>
  <technique_common><accessor count="2" stride="2"/></technique_common></source>
<source id="mats"><float_array>1 0 0 5 0 1 0 6 0 0 1 7 9 9 9 9</float_array>
  <technique_common><accessor count="1" stride="16"/></technique_common></source>
</mesh>)";

TEST(ColladaXmlRead, SourceReadersCheckCountsAgainstTheText) {
    const DocPtr doc = Parse(kSources);
    ASSERT_TRUE(doc);
    xmlNode* mesh = xmlDocGetRootElement(doc.get());
    auto src = [&](const char* id) { return ColladaFindChildById(mesh, KString(id)); };

    KgeTVectorArray vectors;
    EXPECT_TRUE(ColladaReadVectorSource(src("f"), vectors));
    ASSERT_EQ(vectors.Count(), 2);
    EXPECT_EQ(vectors[1][2], 6);

    // A count far beyond the text neither allocates for it nor passes.
    KgeTVectorArray hugeVectors;
    // Failing with at most 4 elements shows the array was not sized from the accessor's count
    // before the text was checked.
    EXPECT_FALSE(ColladaReadVectorSource(src("huge"), hugeVectors));
    EXPECT_LE(hugeVectors.Count(), 4);
    ColladaDoubleArray hugeFloats;
    EXPECT_FALSE(ColladaReadFloatSource(src("huge"), hugeFloats));
    EXPECT_LE(hugeFloats.Count(), 4);
    // A negative count and a null source both fail.
    EXPECT_FALSE(ColladaReadFloatSource(src("neg"), hugeFloats));
    EXPECT_FALSE(ColladaReadFloatSource(nullptr, hugeFloats));

    KgeUVVectorArray uvs;
    EXPECT_TRUE(ColladaReadUvSource(src("uv"), uvs));
    ASSERT_EQ(uvs.Count(), 2);
    EXPECT_EQ(uvs[1].mU, 2);
    EXPECT_EQ(uvs[1].mV, 3);
    KgeUVVectorArray uvs1;
    EXPECT_FALSE(ColladaReadUvSource(src("uv1"), uvs1));  // stride below 2

    KDuzRGBAColorArray colors;
    EXPECT_TRUE(ColladaReadColorSource(src("rgb"), colors));
    ASSERT_EQ(colors.Count(), 1);
    EXPECT_EQ(colors[0].mAlpha, 1);
    // Stride 5 needs five values per color, but only three are present.
    EXPECT_FALSE(ColladaReadColorSource(src("rgb5"), colors));
    KDuzRGBAColorArray none;
    // Without a count the reader takes zero elements and still succeeds.
    EXPECT_TRUE(ColladaReadColorSource(src("nocount"), none));
    EXPECT_EQ(none.Count(), 0);

    ColladaDoubleArray blank;
    EXPECT_TRUE(ColladaReadFloatSource(src("blank"), blank));  // an empty array may hold a line end
    EXPECT_EQ(blank.Count(), 0);

    ColladaNameArray names;
    EXPECT_TRUE(ColladaReadNameSource(src("names"), names));
    EXPECT_EQ(names.size(), 4u);

    ColladaMatrixArray matrices;
    EXPECT_TRUE(ColladaReadMatrixSource(src("mats"), matrices));
    ASSERT_EQ(matrices.Count(), 1);
    EXPECT_EQ(matrices[0].Data()[12], 5);
    // The text's fourth column, 5 6 7, becomes the translation, and its bottom row 9 9 9 9 is
    // replaced by 0 0 0 1.
    EXPECT_EQ(matrices[0].Data()[15], 1);  // affine copy
    EXPECT_EQ(matrices[0].Data()[3], 0);
}

// An array may hold more than its accessor describes: the accessor's count
// elements are read, from its offset, stride values apart.
TEST(ColladaXmlRead, SourceReadersTakeOnlyTheAccessorsElements) {
    const DocPtr doc = Parse(R"(<mesh>
<source id="more"><float_array count="8">1 2 3 4 5 6 7 8</float_array>
  <technique_common><accessor count="2" stride="3"/></technique_common></source>
<source id="offset"><float_array count="11">9 9 1 2 3 0 4 5 6 0 9</float_array>
  <technique_common><accessor count="2" offset="2" stride="4"/></technique_common></source>
<source id="short"><float_array count="8">9 9 1 2 3 0 4 5</float_array>
  <technique_common><accessor count="2" offset="2" stride="4"/></technique_common></source>
<source id="names"><Name_array count="5">a b c d e</Name_array>
  <technique_common><accessor count="2" stride="2"/></technique_common></source>
<source id="mats"><float_array count="33">7 1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1 1 0 0 8 0 1 0 0 0 0 1 0 0 0 0 1</float_array>
  <technique_common><accessor count="2" offset="1" stride="16"/></technique_common></source>
<source id="rgb"><float_array count="9">0.5 0.25 1 0 0 0 2 2 2</float_array>
  <technique_common><accessor count="2" stride="3"/></technique_common></source>
</mesh>)");
    ASSERT_TRUE(doc);
    xmlNode* mesh = xmlDocGetRootElement(doc.get());
    auto src = [&](const char* id) { return ColladaFindChildById(mesh, KString(id)); };
    auto vectors = [&](const char* id, bool ok, const std::vector<double>& want) {
        SCOPED_TRACE(id);
        KgeTVectorArray read;
        EXPECT_EQ(ColladaReadVectorSource(src(id), read), ok);
        if (!ok) return;
        ASSERT_EQ(read.Count() * 3, static_cast<int>(want.size()));
        for (int i = 0; i < read.Count(); ++i)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(read[i][c], want[static_cast<size_t>(3 * i + c)]);
    };
    vectors("more", true, {1, 2, 3, 4, 5, 6});
    // With offset 2 and stride 4, the elements start at values[2] and values[6]: 1 2 3 and 4 5 6.
    // The padding 0 and the trailing 9 are skipped.
    vectors("offset", true, {1, 2, 3, 4, 5, 6});
    // The second element starts at index 6 and needs indices 6 to 8, but the text holds only
    // indices 0 to 7, so the read fails.
    vectors("short", false, {});

    ColladaDoubleArray floats;
    EXPECT_TRUE(ColladaReadFloatSource(src("more"), floats));
    EXPECT_EQ(floats.Count(), 6);
    // Float reads keep whole strides: 2 × 4 values from index 2 give 1 2 3 0 4 5 6 0. The count of
    // 8, not 14, shows the reused array is overwritten.
    EXPECT_TRUE(ColladaReadFloatSource(src("offset"), floats));
    ASSERT_EQ(floats.Count(), 8);
    EXPECT_EQ(floats[0], 1);
    EXPECT_EQ(floats[7], 0);

    KgeUVVectorArray uvs;
    // UVs take the first two values of each stride, so the second pair is 4 5.
    EXPECT_TRUE(ColladaReadUvSource(src("offset"), uvs));
    ASSERT_EQ(uvs.Count(), 2);
    EXPECT_EQ(uvs[1].mU, 4);
    EXPECT_EQ(uvs[1].mV, 5);

    ColladaNameArray names;
    // Two elements of stride 2 take four of the five names.
    EXPECT_TRUE(ColladaReadNameSource(src("names"), names));
    EXPECT_EQ(names, (ColladaNameArray{KString("a"), KString("b"), KString("c"), KString("d")}));

    ColladaMatrixArray matrices;
    // Offset 1 skips the leading 7. The first matrix spans values 1 to 16 with translation 5, and
    // the second spans 17 to 32 with translation 8.
    EXPECT_TRUE(ColladaReadMatrixSource(src("mats"), matrices));
    ASSERT_EQ(matrices.Count(), 2);
    EXPECT_EQ(matrices[0].Data()[12], 5);
    EXPECT_EQ(matrices[1].Data()[12], 8);

    KDuzRGBAColorArray colors;
    // Stride 3 leaves alpha at its default; colors[1] comes from 0 0 0, and the trailing 2 2 2
    // lies beyond the count.
    EXPECT_TRUE(ColladaReadColorSource(src("rgb"), colors));
    ASSERT_EQ(colors.Count(), 2);
    EXPECT_EQ(colors[0].mGreen, 0.25);
    EXPECT_EQ(colors[1].mRed, 0);
}

}  // namespace
