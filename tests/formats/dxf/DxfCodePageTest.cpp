// Names in DXF code pages: the page chosen for a file's names, their bytes
// in it, and names so written that ezdxf and our reader read as they were.
#include "DxfTestSupport.h"
#include "sdk/formats/dxf/DxfCodePage.h"

using namespace duzsdk;
using namespace dxftest;

namespace {

// Group pairs as lines of a file.
std::string CodePagePairs(std::initializer_list<std::pair<int, std::string>> rows) {
    std::string text;
    for (const auto& [code, value] : rows) text += std::to_string(code) + "\n" + value + "\n";
    return text;
}

TEST(DxfCodePage, NamesChooseThePageThatHoldsThemAll) {
    struct Row {
        const char* name;
        std::vector<std::string> names;
        const char* page;
        const char* first;   // the first name in that page
    };
    const Row rows[] = {
        {"ASCII", {"Box", "Cube 2"}, "ANSI_1252", "Box"},
        {"Western", {"Box", "Würfel", "Œuvre €"}, "ANSI_1252", "Box"},
        {"Western bytes", {"Würfel"}, "ANSI_1252", "W\xfcrfel"},
        {"Central European", {"Łódź", "Ärger"}, "ANSI_1250", "\xa3\xf3\x64\x9f"},
        {"Cyrillic", {"Дом"}, "ANSI_1251", "\xc4\xee\xec"},
        {"Japanese", {"キューブ"}, "ANSI_932", "\x83\x4c\x83\x85\x81\x5b\x83\x75"},
        // A double-byte page may hold what no single-byte one does.
        {"Cyrillic and Western", {"Дом", "Würfel"}, "ANSI_936", "\xa7\xa5\xa7\xe0\xa7\xde"},
        // No page holds Cyrillic and Arabic letters together: escapes.
        {"mixed", {"Дом", "بيت"}, "ANSI_1252", "\\U+0414\\U+043E\\U+043C"},
        // Beyond the first 65536 characters: a pair of escapes.
        {"emoji", {"a😀"}, "ANSI_1252", "a\\U+D83D\\U+DE00"},
        // Bytes that are no UTF-8 cannot be written as any character.
        {"invalid", {"W\xfcrfel"}, "ANSI_1252", "W_rfel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DxfCodePage page = DxfCodePage::ForNames(row.names);
        EXPECT_STREQ(page.Name(), row.page);
        EXPECT_EQ(page.FromUtf8(row.names[0]), row.first);
        // What is written reads back as it was, through the header's values.
        DxfCodePage reading;
        reading.SetFromHeader("AC1009", page.Name());
        if (std::string(row.name) != "invalid") {
            for (const std::string& name : row.names) EXPECT_EQ(reading.ToUtf8(page.FromUtf8(name)), name);
        }
    }
}

TEST_F(DxfTest, NamesInTheChosenCodePageReadAsTheyWere) {
    // Layers named as the writer names them, in a file of the writer's
    // version: ezdxf and our reader find the names they were.
    const std::vector<std::vector<std::string>> sets = {
        {"Würfel", "Grüße", "Box"},
        {"Дом", "Куб"},
        {"キューブ"},
    };
    int file = 0;
    for (const auto& names : sets) {
        SCOPED_TRACE(names[0]);
        DxfCodePage page = DxfCodePage::ForNames(names);
        std::string text = CodePagePairs({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1008"},
                                          {9, "$DWGCODEPAGE"}, {3, page.Name()}, {0, "ENDSEC"}});
        text += CodePagePairs({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"},
                               {70, std::to_string(names.size())}});
        for (const std::string& name : names) {
            text += CodePagePairs({{0, "LAYER"}, {2, page.FromUtf8(name)}, {70, "0"}, {62, "7"}, {6, "CONTINUOUS"}});
        }
        text += CodePagePairs({{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
        for (const std::string& name : names) {
            text += CodePagePairs({{0, "3DFACE"}, {8, page.FromUtf8(name)}, {10, "0"}, {20, "0"}, {30, "0"},
                                   {11, "1"}, {21, "0"}, {31, "0"}, {12, "1"}, {22, "1"}, {32, "0"},
                                   {13, "1"}, {23, "1"}, {33, "0"}});
        }
        text += CodePagePairs({{0, "ENDSEC"}, {0, "EOF"}});
        const std::string path = WriteText("names" + std::to_string(file++) + ".dxf", text);

        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        const std::string dump = RunPeer("dump '" + path + "'");
        DXF_REQUIRE_PEER();
        std::vector<std::string> peerNames;
        for (const std::string& line : Lines(dump)) {
            if (line.rfind("layer ", 0) != 0) continue;
            const std::string name = line.substr(6, line.rfind(' ') - 6);
            if (name != "0" && name != "Defpoints") peerNames.push_back(name);
        }
        std::sort(peerNames.begin(), peerNames.end());
        EXPECT_EQ(peerNames, expected);

        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(path, {}, read));
        std::vector<std::string> ours;
        for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i) ours.push_back(read->GetRootNode()->GetChild(i)->GetName());
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, expected);
    }
}

}  // namespace
