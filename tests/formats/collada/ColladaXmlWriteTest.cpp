// The creating Collada XML helpers: exact element and attribute sets and the
// number text of the document.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdk/formats/collada/ColladaXmlRead.h"
#include "sdk/formats/collada/ColladaXmlWrite.h"

using namespace duzsdk;

namespace {

// The subtree as libxml2 writes it, without indentation.
std::string Text(xmlNode* node) {
    xmlBuffer* buffer = xmlBufferCreate();
    xmlNodeDump(buffer, nullptr, node, 0, 0);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return text;
}

struct Root {
    Root() : node(xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("r"))) {}
    ~Root() { xmlFreeNode(node); }
    xmlNode* node;
};

TEST(ColladaXmlWrite, DoublesAreWrittenWithTheFewestDigitsThatReadBack) {
    // Each value reads back exactly, in no more characters than the
    // shortest round-trip form; small values keep their digits (six
    // decimals made a 0.4 um triangle three equal points).
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.0, "0"},         {-0.0, "-0"},        {1.0, "1"},          {0.1, "0.1"},
                 {-0.5, "-0.5"},     {1e-7, "1e-07"},     {4e-7, "4e-07"},     {4.9999995e-7, "4.9999995e-07"},
                 {123456789.123456789, "123456789.12345679"}, {1e20, "1e+20"}, {2.5e-6, "2.5e-06"},
                 {1.0 / 3, "0.3333333333333333"}, {-2.675, "-2.675"}, {1e300, "1e+300"}, {0.015625, "0.015625"},
                 {1.0000004, "1.0000004"}, {-7.0, "-7"}, {99999.0, "99999"}, {-99999.0, "-99999"},
                 {100000.0, "1e+05"}, {123456.0, "123456"}, {16777217.0, "16777217"}, {99999.5, "99999.5"}};
    for (const auto& row : cases) {
        std::string text;
        ColladaAppendDouble(text, row.value);
        EXPECT_EQ(text, row.text) << row.value;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), row.value) << text;
    }
    // Values "%f" would spell outside the schema's number syntax.
    std::string text;
    for (double value : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        ColladaAppendDouble(text, value);
        text += ' ';
    }
    EXPECT_EQ(text, "NaN INF -INF ");
}

// Our reader scans every number to single precision: a value held in
// single precision (as a read gives them) was written with the digits of
// the double, 35.0226 as 35.02259826660156, documents read and written
// again grew to more than twice the size. It takes the fewest digits of the
// float that the scan reads back as the value; where the scan, which is no
// correctly rounded parse, would miss it, the double's digits. Values read
// to the nearest double (animation tangents, the unit) keep the double's.
TEST(ColladaXmlWrite, SinglePrecisionValuesTakeTheFloatsDigitsWhereTheScanReadsThemBack) {
    const struct {
        float value;
        const char* text;    // as our reader's numbers are written
        const char* exact;   // as numbers read to the nearest double are
    } cases[] = {
        {35.0226f, "35.0226", "35.02259826660156"},
        {0.1f, "0.1", "0.10000000149011612"},
        {-0.2f, "-0.2", "-0.20000000298023224"},
        {1e-7f, "1e-07", "1.0000000116860974e-07"},
        {1e-45f, "1e-45", "1.401298464324817e-45"},
        {0.5f, "0.5", "0.5"},
        {-0.0f, "-0", "-0"},
        // The scan reads -5.4144e+11 one float step off.
        {-5.4144e11f, "-541440016384", "-541440016384"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        std::string text;
        ColladaAppendDouble(text, row.value);
        EXPECT_EQ(text, row.text);
        const char* cursor = text.c_str();
        EXPECT_EQ(ColladaScanNumber(cursor), static_cast<double>(row.value));
        EXPECT_STREQ(ColladaExactDoubleText(row.value).Buffer(), row.exact);
    }
    // Arrays of values read exactly keep the double's digits.
    Root root;
    const double values[2] = {0.1f, 0.1};
    ColladaAddDoubleFloatArray(root.node, "s", values, 2);
    ColladaAddDoubleFloatArray(root.node, "e", values, 2, nullptr, true);
    EXPECT_EQ(Text(root.node), "<r><float_array id=\"s\" count=\"2\">\n0.1 0.1\n</float_array>"
                               "<float_array id=\"e\" count=\"2\">\n0.10000000149011612 0.1\n</float_array></r>");
    // A sweep of floats of every magnitude: each text scans back to its
    // value, never longer than the double's.
    size_t shorter = 0;
    for (uint32_t bits = 0x00000001u; bits < 0x7f800000u; bits += 0x00012345u) {
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        std::string text;
        ColladaAppendDouble(text, value);
        const char* cursor = text.c_str();
        ASSERT_EQ(ColladaScanNumber(cursor), static_cast<double>(value)) << text;
        const size_t exact = ColladaExactDoubleText(value).Length();
        ASSERT_LE(text.size(), exact) << text;
        if (text.size() < exact) ++shorter;
    }
    EXPECT_GT(shorter, 0u);
}

TEST(ColladaXmlWrite, InputsAccessorsAndParams) {
    Root root;
    ColladaAddInput(root.node, "VERTEX", nullptr, -1, -1);
    ColladaAddInput(root.node, "TEXCOORD", "m-uv", 2, 0);
    ColladaAddAccessor(root.node, "#a", 4, 1, "", "float");
    ColladaAddAccessor(root.node, "#b", 2, 16, "M", "float4x4");
    ColladaAddColorParam(root.node, "diffuse", 0.5, 0.25, 1.0);
    ColladaAddFloatParam(root.node, "shininess", 20.0);
    EXPECT_EQ(Text(root.node),
              "<r><input semantic=\"VERTEX\"/>"
              "<input semantic=\"TEXCOORD\" offset=\"2\" set=\"0\" source=\"#m-uv\"/>"
              "<accessor source=\"#a\" count=\"4\"><param type=\"float\"/></accessor>"
              "<accessor source=\"#b\" count=\"2\" stride=\"16\"><param name=\"M\" type=\"float4x4\"/></accessor>"
              "<diffuse><color sid=\"diffuse\">0.5 0.25 1 1</color></diffuse>"
              "<shininess><float sid=\"shininess\">20</float></shininess></r>");
}

TEST(ColladaXmlWrite, ArraysBreakTheirLines) {
    Root root;
    double values[17];
    for (int i = 0; i < 17; ++i) values[i] = i;
    ColladaAddDoubleFloatArray(root.node, "d", values, 17);
    std::string expected = "<r><float_array id=\"d\" count=\"17\">\n0";
    for (int i = 1; i < 16; ++i) expected += " " + std::to_string(i);
    expected += "\n16\n</float_array></r>";
    EXPECT_EQ(Text(root.node), expected);

    // Names: a blank between names, a line break instead once the names
    // since the last break (blanks not counted) pass 70 characters.
    Root names;
    KStringList list;
    const std::string long30(30, 'a');
    for (int i = 0; i < 4; ++i) list.Append((long30 + char('0' + i)).c_str());
    list.Append("x&y");
    ColladaAddNameArray(names.node, "n", list);
    EXPECT_EQ(Text(names.node), "<r><Name_array id=\"n\" count=\"5\">\n " + long30 + "0 " + long30 + "1\n" + long30 +
                                    "2 " + long30 + "3 x&amp;y\n</Name_array></r>");
}

TEST(ColladaXmlWrite, MatricesAndSources) {
    KgeMatrix m;
    m.SetElement(3, 0, 1.0);
    m.SetElement(3, 1, 2.0);
    m.SetElement(3, 2, 3.0);
    EXPECT_STREQ(ColladaMatrixToText(m).Buffer(),
                 "1 0 0 1 0 1 0 2 "
                 "0 0 1 3 0 0 0 1\n");

    Root root;
    const KgeUVVector uvs[] = {{0.5, 1.0}};
    ColladaAddUvSource(root.node, "s", uvs, 1);
    const KDuzRGBAColor colors[] = {KDuzRGBAColor(1, 0.5, 0, 0.25)};
    ColladaAddColorSource(root.node, "c", colors, 1);
    EXPECT_EQ(Text(root.node),
              "<r><source id=\"s\"><float_array id=\"s-array\" count=\"2\">\n0.5 1\n</float_array>"
              "<technique_common><accessor source=\"#s-array\" count=\"1\" stride=\"2\">"
              "<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/></accessor></technique_common></source>"
              "<source id=\"c\"><float_array id=\"c-array\" count=\"4\">1 0.5 0 0.25\n"
              "</float_array><technique_common><accessor source=\"#c-array\" count=\"1\" stride=\"4\">"
              "<param name=\"R\" type=\"double\"/><param name=\"G\" type=\"double\"/>"
              "<param name=\"B\" type=\"double\"/><param name=\"A\" type=\"double\"/></accessor></technique_common>"
              "</source></r>");
}

}  // namespace
