// The DXF reader: files written by ezdxf are read with the faces ezdxf
// finds in them; layers, colours, modes, blocks and hostile input.

#include "DxfTestSupport.h"
#include "sdk/io/KDuzFormatRegistry.h"

using namespace duzsdk;
using namespace dxftest;

namespace {

// A polyface mesh of points (x, 0, 0) for x = 1..n and the given face numbers.
std::string Polyface(const char* layer, int points, const std::vector<std::array<std::string, 4>>& faces) {
    std::string text = Pairs({{0, "POLYLINE"}, {8, layer}, {66, "1"}, {70, "64"}});
    for (int i = 1; i <= points; ++i) {
        text += Pairs({{0, "VERTEX"}, {8, layer}, {10, std::to_string(i)}, {20, std::to_string(i % 2)},
                       {30, std::to_string(i / 3)}, {70, "192"}});
    }
    for (const auto& face : faces) {
        text += Pairs({{0, "VERTEX"}, {8, layer}, {70, "128"}});
        for (int k = 0; k < 4; ++k) {
            if (!face[k].empty()) text += Pairs({{71 + k, face[k]}});
        }
    }
    return text + Pairs({{0, "SEQEND"}});
}

TEST_F(DxfTest, FilesWrittenByEzdxfGiveTheFacesEzdxfFinds) {
    RunPeer("make '" + folder.string() + "'");
    DXF_REQUIRE_PEER();
    const auto layersExpect = PeerFaces(Lines(ReadText(PathOf("layers.expect"))), true);
    const auto blocksExpect = PeerFaces(Lines(ReadText(PathOf("blocks.expect"))), false);
    ASSERT_FALSE(layersExpect.empty());
    ASSERT_FALSE(blocksExpect.empty());

    // Welding merges the corners the two red quads share and nothing else
    // (the red triangle with a repeated first corner has three points of
    // its own).
    for (const bool weld : {false, true}) {
        SCOPED_TRACE(weld ? "welded" : "not welded");
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(PathOf("layers.dxf"), {0, weld, false}, read));
        EXPECT_EQ(SceneFaces(read->GetRootNode(), true), layersExpect);
        std::vector<std::string> names;
        for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i) {
            KDuzNode* node = read->GetRootNode()->GetChild(i);
            names.push_back(node->GetName());
            // The layer that is switched off is read as a hidden node.
            EXPECT_EQ(node->GetVisibility(), names.back() != "Off") << names.back();
            if (names.back() == "Red") {
                EXPECT_EQ(MeshOf(node)->GetControlPointsCount(), weld ? 9 : 11);
            }
            // Polyface points are never welded.
            if (names.back() == "Mesh") {
                EXPECT_EQ(MeshOf(node)->GetControlPointsCount(), 6);
            }
        }
        // Layers in sorted order; a name with a blank is kept whole.
        EXPECT_EQ(names, (std::vector<std::string>{"Mesh", "Off", "Red", "Two words"}));
    }

    // Block references: base point, scale, rotation and nesting put the
    // faces where ezdxf's own explosion of the references puts them.
    ASSERT_TRUE(ReadFile(PathOf("blocks.dxf")));
    EXPECT_EQ(SceneFaces(scene->GetRootNode(), false), blocksExpect);

    // With the reference node, its rotation turns the scene back to the
    // file's axes.
    KDuzScene* referenced = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(PathOf("blocks.dxf"), {0, false, true}, referenced));
    ASSERT_EQ(referenced->GetRootNode()->GetChildCount(), 1);
    EXPECT_STREQ(referenced->GetRootNode()->GetChild(0)->GetName(), "Duz_Root");
    EXPECT_EQ(SceneFaces(referenced->GetRootNode(), false, false), blocksExpect);
}

TEST_F(DxfTest, NamesOfEzdxfFilesComeAsUtf8) {
    RunPeer("make '" + folder.string() + "'");
    DXF_REQUIRE_PEER();
    struct Row {
        const char* file;
        const char* layer;
        const char* block;
    };
    const Row rows[] = {
        {"names1252", "Würfel", "Gefäß"},
        {"names1251", "Куб", "Шар"},
        {"namesutf8", "Würfel·Куб", "球"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(PathOf(std::string(row.file) + ".dxf"), {}, read));
        std::vector<std::string> names;
        for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i) names.push_back(read->GetRootNode()->GetChild(i)->GetName());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{row.layer, row.block};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(SceneFaces(read->GetRootNode(), false),
                  PeerFaces(Lines(ReadText(PathOf(std::string(row.file) + ".expect"))), false));
    }
}

TEST_F(DxfTest, NamesAreConvertedByTheHeadersCodePage) {
    auto header = [](const char* version, const char* codePage) {
        std::string text = Pairs({{0, "SECTION"}, {2, "HEADER"}});
        if (version != nullptr) text += Pairs({{9, "$ACADVER"}, {1, version}});
        if (codePage != nullptr) text += Pairs({{9, "$DWGCODEPAGE"}, {3, codePage}});
        return text + Pairs({{0, "ENDSEC"}});
    };
    struct Row {
        const char* name;
        std::string header;
        const char* bytes;      // the layer's name in the file
        const char* expected;   // the node's name
    };
    const Row rows[] = {
        {"no header: Windows-1252", "", "W\xfcrfel", "Würfel"},
        {"no code page", header("AC1009", nullptr), "W\xfcrfel", "Würfel"},
        {"Cyrillic", header("AC1009", "ANSI_1251"), "\xca\xf3\xe1", "Куб"},
        {"Japanese", header("AC1015", "ANSI_932"), "\x83\x4c\x83\x85\x81\x5b\x83\x75", "キューブ"},
        {"unknown code page", header("AC1009", "DOS850"), "W\xfcrfel", "Würfel"},
        {"UTF-8 from R2007 on", header("AC1021", "ANSI_1251"), "W\xc3\xbcrfel", "Würfel"},
        {"a byte that is no UTF-8", header("AC1024", nullptr), "W\xfcrfel", "Würfel"},
        {"escapes", header("AC1009", "ANSI_1252"), "\\U+0416a\\u+00e4\\U+D83D\\U+DE00", "Жaä😀"},
        {"no escape", header("AC1009", "ANSI_1252"), "a\\U+12\\U+0000\\U+DE00", "a\\U+12\\U+0000\\U+DE00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KDuzScene* read = KDuzScene::Create(manager, "");
        // The layer by layer, and a block of the same name by reference.
        const std::string blocks = Pairs({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, row.bytes}, {10, "0"},
                                          {20, "0"}, {30, "0"}}) +
                                   Face(row.bytes, 3) + Pairs({{0, "ENDBLK"}, {0, "ENDSEC"}});
        const std::string text =
            row.header + blocks + Entities(Face(row.bytes, 0) + Pairs({{0, "INSERT"}, {2, row.bytes}}));
        ASSERT_TRUE(ReadFile(WriteText("names.dxf", text), {}, read));
        ASSERT_EQ(read->GetRootNode()->GetChildCount(), 2);
        EXPECT_STREQ(read->GetRootNode()->GetChild(0)->GetName(), row.expected);
        // The block's node is numbered as a second node of the name.
        EXPECT_EQ(std::string(read->GetRootNode()->GetChild(1)->GetName()).rfind(row.expected, 0), 0u);
    }
}

TEST_F(DxfTest, ColourNumbersBecomeSharedLambertMaterials) {
    struct Row {
        int n;
        double r, g, b;
    };
    // 0 and 256 are no colour numbers: the colour stays as it was (white).
    const Row rows[] = {{1, 1, 0, 0},         {5, 0, 0, 1},       {8, 0.502, 0.502, 0.502}, {15, 0.5, 0.25, 0.25},
                        {30, 1, 0.5, 0},      {140, 0, 0.75, 1},  {250, 0.33, 0.33, 0.33},  {255, 1, 1, 1},
                        {0, 1, 1, 1},         {256, 1, 1, 1},     {-3, 1, 1, 1}};
    for (const Row& row : rows) {
        double rgb[3] = {1.0, 1.0, 1.0};
        KDuzReaderDxf::ColorIndexToRgb(row.n, rgb);
        EXPECT_NEAR(rgb[0], row.r, 1e-9) << row.n;
        EXPECT_NEAR(rgb[1], row.g, 1e-9) << row.n;
        EXPECT_NEAR(rgb[2], row.b, 1e-9) << row.n;
    }

    // Two meshes with colour 1 share Material0; colour 3 makes Material1;
    // 256 (by layer, on a layer without a colour) and 300 make none.
    const std::string text = Entities(Face("a", 0, 1) + Face("a", 1, 3) + Face("b", 2, 1) + Face("b", 3, 256) +
                                      Face("b", 4, 300));
    ASSERT_TRUE(ReadString(text));
    const auto nodes = Children();
    ASSERT_EQ(nodes.size(), 2u);
    KDuzMesh* a = MeshOf(nodes[0]);
    KDuzMesh* b = MeshOf(nodes[1]);
    ASSERT_EQ(a->GetMaterialCount(), 2);
    ASSERT_EQ(b->GetMaterialCount(), 1);
    EXPECT_STREQ(a->GetMaterial(0)->GetName(), "Material0");
    EXPECT_STREQ(a->GetMaterial(1)->GetName(), "Material1");
    EXPECT_EQ(b->GetMaterial(0), a->GetMaterial(0));
    EXPECT_EQ(MaterialText(a->GetMaterial(1)), ColourText(3));
    EXPECT_EQ(PolygonMaterial(a, 1), a->GetMaterial(1));
    // Polygons without a colour beside coloured ones have no material:
    // they do not take the mesh's first colour.
    EXPECT_EQ(b->GetPolygonCount(), 3);
    EXPECT_EQ(PolygonMaterial(b, 0), b->GetMaterial(0));
    EXPECT_EQ(PolygonMaterial(b, 1), nullptr);
    EXPECT_EQ(PolygonMaterial(b, 2), nullptr);
}

TEST_F(DxfTest, LayerTableColoursCarryOverAndNegativeOnesHideTheLayer) {
    // "B" has no colour of its own and takes A's 3; "C" is switched off.
    const std::string tables =
        Pairs({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LTYPE"}, {0, "LTYPE"}, {2, "X"}, {0, "ENDTAB"},
               {0, "TABLE"}, {2, "LAYER"}, {70, "3"}, {0, "LAYER"}, {2, "A"}, {62, "3"}, {0, "LAYER"}, {2, "B"},
               {290, "1"}, {0, "LAYER"}, {2, "C"}, {62, "-5"}, {0, "ENDTAB"}, {0, "ENDSEC"}});
    ASSERT_TRUE(ReadString(tables + Entities(Face("A", 0) + Face("B", 1) + Face("C", 2) + Face("D", 3))));
    std::map<std::string, KDuzNode*> byName;
    for (KDuzNode* node : Children()) byName[node->GetName()] = node;
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(MaterialText(MeshOf(byName["A"])->GetMaterial(0)), ColourText(3));
    EXPECT_EQ(MaterialText(MeshOf(byName["B"])->GetMaterial(0)), ColourText(3));
    EXPECT_EQ(MaterialText(MeshOf(byName["C"])->GetMaterial(0)), ColourText(5));
    EXPECT_EQ(MeshOf(byName["D"])->GetMaterialCount(), 0);
    EXPECT_FALSE(byName["C"]->GetVisibility());
    EXPECT_TRUE(byName["B"]->GetVisibility());
}

TEST_F(DxfTest, ObjectDerivationModes) {
    const std::string body = Polyface("L", 3, {{"1", "2", "3", ""}}) + Face("L", 0) +
                             Polyface("M", 4, {{"1", "2", "3", "4"}}) + Polyface("L", 3, {{"1", "2", "3", ""}});
    // By entity: one node per entity, named by kind and made unique.
    ASSERT_TRUE(ReadString(Entities(body), {1}));
    std::vector<std::string> names;
    for (KDuzNode* node : Children()) names.push_back(node->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"POLYLINE", "3DFACE", "POLYLINE1", "POLYLINE2"}));
    EXPECT_EQ(MeshOf(Children()[2])->GetPolygonSize(0), 4);

    // By block: the whole section is one node of that name.
    KDuzScene* blockScene = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(WriteText("block.dxf", Entities(body)), {2}, blockScene));
    ASSERT_EQ(blockScene->GetRootNode()->GetChildCount(), 1);
    KDuzNode* node = blockScene->GetRootNode()->GetChild(0);
    EXPECT_STREQ(node->GetName(), "ENTITIES");
    EXPECT_EQ(MeshOf(node)->GetPolygonCount(), 4);
    EXPECT_EQ(MeshOf(node)->GetControlPointsCount(), 13);

    // By layer: one node per layer.
    KDuzScene* layerScene = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(WriteText("layer.dxf", Entities(body)), {0}, layerScene));
    EXPECT_EQ(layerScene->GetRootNode()->GetChildCount(), 2);

    // No other mode reads anything.
    KDuzScene* other = KDuzScene::Create(manager, "");
    EXPECT_FALSE(ReadFile(WriteText("other.dxf", Entities(body)), {7}, other));
    EXPECT_EQ(other->GetRootNode()->GetChildCount(), 0);
    EXPECT_EQ(error, KDuzReader::eUnidentifiedError);
}

TEST_F(DxfTest, ThreeDFaceCornersDecideItsShape) {
    auto face = [](const char* c3, const char* c4, const char* c1 = "0", const char* c4y = "1") {
        return Pairs({{0, "3DFACE"}, {8, "F"}, {10, c1}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"},
                      {12, c3}, {22, "1"}, {32, "0"}, {13, c4}, {23, c4y}, {33, "0"}});
    };
    struct Row {
        const char* name;
        std::string body;
        int corners;        // 0: no node
        const char* last;   // the last distinct corner, the first control point
    };
    const Row rows[] = {
        {"quad", face("1", "0"), 4, "0.0000 0.0000 -1.0000"},
        // The fourth corner repeating the third (within 1e-6) makes a triangle.
        {"triangle", face("1", "1.0000004"), 3, "1.0000 0.0000 -1.0000"},
        // So does a fourth corner repeating the first or the second.
        {"closed on the first", face("1", "0", "0", "0"), 3, "1.0000 0.0000 -1.0000"},
        {"closed on the second", face("1", "1", "0", "0"), 3, "1.0000 0.0000 -1.0000"},
        // Or the first two equal: the three distinct corners in their order.
        {"first two equal", face("1", "0", "1"), 3, "0.0000 0.0000 -1.0000"},
        // Two distinct corners: no surface.
        {"degenerate", face("1", "1", "1", "0"), 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(WriteText(std::string(row.name) + ".dxf", Entities(row.body)), {1}, read));
        ASSERT_EQ(read->GetRootNode()->GetChildCount(), row.corners > 0 ? 1 : 0);
        if (row.corners == 0) continue;
        KDuzMesh* mesh = MeshOf(read->GetRootNode()->GetChild(0));
        EXPECT_EQ(mesh->GetControlPointsCount(), row.corners);
        EXPECT_EQ(mesh->GetPolygonSize(0), row.corners);
        // Control points in reverse corner order, on the SDK's axes.
        const KgeTVector last = mesh->GetControlPoints()[0];
        EXPECT_EQ(Fmt(last[0]) + " " + Fmt(last[1]) + " " + Fmt(last[2]), row.last);
    }
}

TEST_F(DxfTest, LineEndsAndLongLinesDoNotChangeWhatIsRead) {
    const std::string body = Polyface("P", 4, {{"1", "2", "3", "4"}, {"1", "-3", "2", ""}}) + Face("P", 2);
    ASSERT_TRUE(ReadString(Entities(body)));
    const auto expected = SceneFaces(scene->GetRootNode(), true);
    ASSERT_EQ(expected.size(), 3u);

    // CR LF ends, lone CR ends, blanks around values, and a 100000-byte
    // comment line all read the same faces.
    std::string lf = Entities(body);
    std::string converted;
    for (char c : lf) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string lone;
    for (char c : lf) lone += c == '\n' ? '\r' : c;
    std::string padded;
    for (const std::string& line : Lines(lf)) padded += "  " + line + " \t\n";
    const std::string comment = Pairs({{999, std::string(100000, 'x')}});
    // A comment after every pair but the section's first, with CR LF ends:
    // the file is read through windows whose edges fall inside faces and
    // vertex records; and a line longer than a window.
    std::string commented;
    const std::vector<std::string> lines = Lines(lf);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        commented += lines[i] + "\r\n" + lines[i + 1] + "\r\n";
        if (i > 0) commented += "999\r\n" + std::string(4000 + i * 37, 'c') + "\r\n";
    }
    const std::string longLine = Pairs({{999, std::string(700000, 'y')}});
    // Codes written with a sign and zeros, after a tab or padded wide.
    std::string signedCodes;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i % 2 == 0) {
            const std::string digits = lines[i].substr(lines[i].find_first_not_of(' '));
            signedCodes += (i % 4 == 0 ? "\t+00" + digits : "        0" + digits + "  ") + "\n";
        } else {
            signedCodes += lines[i] + "\n";
        }
    }
    const std::string variants[] = {converted, lone, padded, comment + lf, commented, longLine + lf, signedCodes};
    int index = 0;
    for (const std::string& text : variants) {
        SCOPED_TRACE(index);
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(WriteText("v" + std::to_string(index++) + ".dxf", text), {}, read));
        EXPECT_EQ(SceneFaces(read->GetRootNode(), true), expected);
    }
}

TEST_F(DxfTest, FaceNumbersOutsideThePolylineAreDropped) {
    // Each face numbers points of its own polyline only: 1-based, negative
    // for a hidden edge, never 0 or beyond the polyline's points.
    const std::string body =
        Polyface("P", 3, {{"1", "2", "3", ""},
                          {"1", "2", "4", ""},
                          {"1", "2", "-2147483648", ""},
                          {"1", "2", "99999999999", ""},
                          {"1", "2", "3", "2147483647"},
                          {"0", "1", "2", ""},
                          {"1", "1", "2", ""},
                          {"-1", "-2", "-3", ""}}) +
        // The second polyline's numbers start again at 1 in the same layer.
        Polyface("P", 3, {{"3", "2", "1", ""}, {"4", "5", "6", ""}});
    ASSERT_TRUE(ReadString(Entities(body)));
    ASSERT_EQ(Children().size(), 1u);
    KDuzMesh* mesh = MeshOf(Children()[0]);
    ASSERT_EQ(mesh->GetControlPointsCount(), 6);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_TRUE(mesh->CheckPolygonVertices());
    EXPECT_EQ(mesh->GetPolygonVertex(1, 0), 2);
    EXPECT_EQ(mesh->GetPolygonVertex(2, 0), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(2, 2), 5);
}

TEST_F(DxfTest, BrokenFilesFailWithoutHarm) {
    const std::string good = Face("A", 0);
    struct Row {
        const char* name;
        std::string text;
        bool result;
        int nodes;   // nodes read (a failed read keeps none)
    };
    const std::string noEntities = Pairs({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"},
                                          {0, "ENDSEC"}});
    const Row rows[] = {
        {"empty", "", false, 0},
        // The closing "EOF" needs no line end, also without ENTITIES.
        {"eof without line end", noEntities + "0\nEOF", true, 0},
        {"eof with line end", noEntities + "0\nEOF\n", true, 0},
        {"group code not a number", Entities(good + "x1\nA\n" + good), false, 0},
        // The faces read whole before the end are not kept either.
        {"truncated inside an entity", Pairs({{0, "SECTION"}, {2, "ENTITIES"}}) + good + "0\n3DFACE\n8\nB\n10\n", false,
         0},
        {"truncated in a polyline", Pairs({{0, "SECTION"}, {2, "ENTITIES"}}) + good + Polyface("B", 3, {}).substr(0, 60),
         false, 0},
        {"binary", std::string("\x00\x01\xff\n\x89PNG\r\n", 10), false, 0},
        // Values too large for a double or an int are taken as absent.
        {"huge numbers", Entities(Pairs({{0, "3DFACE"}, {8, "H"}, {62, "1e99"}, {10, "1e999"}, {20, "-1e999"},
                                         {30, "nan"}, {11, "1"}, {12, "1"}, {22, "1"}, {13, "0"}, {23, "1"}})),
         true, 1},
        {"entities of a single layer", Entities(good), true, 1},
        {"eof cut short", noEntities + "0\nEO", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KDuzScene* read = KDuzScene::Create(manager, "");
        EXPECT_EQ(ReadFile(WriteText("broken.dxf", row.text), {}, read), row.result);
        EXPECT_EQ(read->GetRootNode()->GetChildCount(), row.nodes);
        if (!row.result) {
            EXPECT_EQ(error, KDuzReader::eFileCorrupted);
        }
    }
    // By entity neither, though the first entity was made before the end.
    KDuzScene* partial = KDuzScene::Create(manager, "");
    const int objects = manager->GetObjectCount();
    EXPECT_FALSE(ReadFile(WriteText("partial.dxf", rows[4].text), {1}, partial));
    EXPECT_EQ(partial->GetRootNode()->GetChildCount(), 0);
    EXPECT_EQ(manager->GetObjectCount(), objects);
}

// A drawing of blocks alone, its "EOF" the last bytes of the file: ezdxf
// reads the block's face, and so must the reader, whatever the line ends.
TEST_F(DxfTest, BlocksOnlyFileEndingInEofWithoutLineEndIsRead) {
    const std::string blocks = Pairs({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "Cube"}, {70, "0"},
                                      {10, "0"}, {20, "0"}, {30, "0"}}) +
                               Face("0", 0) + Pairs({{0, "ENDBLK"}, {0, "ENDSEC"}});
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"LF", blocks + "0\nEOF"},
        {"CR LF", blocks + "0\r\nEOF"},
        {"blanks after it", blocks + "0\n  EOF \t"},
        {"with entities after the blocks", blocks + Entities(Face("A", 1)).substr(0, Entities(Face("A", 1)).size() - 1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = WriteText("blocks.dxf", row.text);
        KDuzScene* read = KDuzScene::Create(manager, "");
        EXPECT_TRUE(ReadFile(path, {}, read)) << errorText;
        EXPECT_EQ(messages, "");
        const std::string peer = RunPeer("summary '" + path + "'");
        DXF_REQUIRE_PEER();
        EXPECT_NE(peer.find("audit 0\n"), std::string::npos) << peer;
        EXPECT_NE(peer.find("block Cube 1\n"), std::string::npos) << peer;
    }
}

TEST_F(DxfTest, BlocksAreReadOnceAndReferencesShareTheirMesh) {
    auto block = [](const std::string& name, const std::string& body) {
        return Pairs({{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, "1"}, {20, "0"}, {30, "0"}}) + body +
               Pairs({{0, "ENDBLK"}});
    };
    auto insert = [](const std::string& name, double x) {
        return Pairs({{0, "INSERT"}, {8, "0"}, {2, name}, {10, std::to_string(x)}, {20, "0"}, {30, "0"}});
    };
    // Padding puts the blocks far behind the references that read them.
    const std::string padding = Pairs({{999, std::string(300000, 'p')}});
    const std::string blocks = Pairs({{0, "SECTION"}, {2, "BLOCKS"}}) + block("Leaf", Face("0", 5, 1)) + padding +
                               block("Cube", Face("0", 0, 2) + Face("0", 1, 3) + insert("Leaf", 4)) +
                               Pairs({{0, "ENDSEC"}});
    const std::string entities = insert("Cube", 10) + padding + insert("Cube", 20) + insert("Cube", 30);
    // A face of Face's shape at an offset along x.
    auto placed = [](double dx, double z, int colour) {
        const std::string zText = std::to_string(z);
        auto x = [dx](double v) { return std::to_string(v + dx); };
        return Pairs({{0, "3DFACE"}, {8, "0"}, {62, std::to_string(colour)}, {10, x(0)}, {20, "0"}, {30, zText},
                      {11, x(1)}, {21, "0"}, {31, zText}, {12, x(1)}, {22, "1"}, {32, zText}, {13, x(1)}, {23, "1"},
                      {33, zText}});
    };
    std::string flatFaces;
    for (const double x : {9.0, 19.0, 29.0}) flatFaces += placed(x, 0, 2) + placed(x, 1, 3) + placed(x + 3, 5, 1);
    KDuzScene* flat = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(WriteText("flat.dxf", Entities(flatFaces)), {}, flat));
    ASSERT_EQ(SceneFaces(flat->GetRootNode(), false).size(), 9u);
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(WriteText("blocks.dxf", blocks + Entities(entities)), {mode}, read));
        std::vector<KDuzNode*> cubes;
        for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i) cubes.push_back(read->GetRootNode()->GetChild(i));
        ASSERT_EQ(cubes.size(), 3u);
        const char* names[3][2] = {{"Cube", "Leaf"}, {"Cube1", "Leaf1"}, {"Cube2", "Leaf2"}};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_STREQ(cubes[i]->GetName(), names[i][0]);
            ASSERT_EQ(cubes[i]->GetChildCount(), 1);
            EXPECT_STREQ(cubes[i]->GetChild(0)->GetName(), names[i][1]);
            ASSERT_NE(MeshOf(cubes[i]), nullptr);
            EXPECT_EQ(MeshOf(cubes[i])->GetPolygonCount(), 2);
            // Each block's mesh is made once, whatever the references.
            EXPECT_EQ(MeshOf(cubes[i]), MeshOf(cubes[0]));
            EXPECT_EQ(MeshOf(cubes[i]->GetChild(0)), MeshOf(cubes[0]->GetChild(0)));
        }
        // Every reference shows its faces where it is placed: the base point
        // (1, 0, 0) taken off, the nested leaf placed inside; as the same
        // faces written out in place read.
        EXPECT_EQ(SceneFaces(read->GetRootNode(), false), SceneFaces(flat->GetRootNode(), false));
    }
}

// Read by layer, a reference on a layer of its own makes a node named after
// that layer, where ezdxf draws its block's faces; one on layer "0" a node
// named after its block. Read by entity or block, every reference's node
// is named after its block.
TEST_F(DxfTest, ReferenceNodesAreNamedAfterTheirLayerWhenReadByLayer) {
    const std::string text =
        Pairs({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "Box"}, {70, "0"}, {10, "0"}, {20, "0"},
               {30, "0"}}) +
        Face("0", 0) + Pairs({{0, "ENDBLK"}, {0, "ENDSEC"}}) +
        Entities(Pairs({{0, "INSERT"}, {8, "0"}, {2, "Box"}, {10, "0"}, {20, "0"}, {30, "0"}}) +
                 Pairs({{0, "INSERT"}, {8, "Parts"}, {2, "Box"}, {10, "2"}, {20, "0"}, {30, "0"}}) +
                 Pairs({{0, "INSERT"}, {8, "Parts"}, {2, "Box"}, {10, "4"}, {20, "0"}, {30, "0"}}));
    // Our own files name a node by its layer; other files keep block names.
    const std::string ours = WriteText("ours.dxf", "999\nDizidir Dxf writer for DUZ\n" + text);
    const std::string theirs = WriteText("theirs.dxf", text);
    // Our writer's comment counts only where it opens the file.
    const size_t second = text.find("SECTION\n") + 8;
    const std::string later =
        WriteText("later.dxf", text.substr(0, second) + "999\nDizidir Dxf writer for DUZ\n" + text.substr(second));
    const struct {
        const std::string* path;
        int derivation;
        std::vector<std::string> names;
    } rows[] = {
        {&ours, 0, {"Box", "Parts", "Parts1"}},
        {&ours, 1, {"Box", "Box1", "Box2"}},
        {&theirs, 0, {"Box", "Box1", "Box2"}},
        {&later, 0, {"Box", "Box1", "Box2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(*row.path + " " + std::to_string(row.derivation));
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(*row.path, {row.derivation}, read));
        std::vector<std::string> names;
        for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i) names.emplace_back(read->GetRootNode()->GetChild(i)->GetName());
        EXPECT_EQ(names, row.names);
    }
}

TEST_F(DxfTest, DestroyingOneBlockReferenceLeavesTheOthersTheirMesh) {
    // Three references share the block's mesh; whichever one goes, the two
    // left keep their faces, and a written file still holds them.
    const std::string text =
        Pairs({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "Box"}, {70, "0"}, {10, "0"}, {20, "0"},
               {30, "0"}}) +
        Face("0", 0, 1) + Pairs({{0, "ENDBLK"}, {0, "ENDSEC"}}) +
        Entities(Pairs({{0, "INSERT"}, {8, "0"}, {2, "Box"}, {10, "10"}, {20, "0"}, {30, "0"}}) +
                 Pairs({{0, "INSERT"}, {8, "0"}, {2, "Box"}, {10, "20"}, {20, "0"}, {30, "0"}}) +
                 Pairs({{0, "INSERT"}, {8, "0"}, {2, "Box"}, {10, "30"}, {20, "0"}, {30, "0"}}));
    const std::string input = WriteText("three.dxf", text);
    for (int victim = 0; victim < 3; ++victim) {
        SCOPED_TRACE(victim);
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(input, {}, read));
        KDuzNode* root = read->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 3);
        std::vector<std::string> kept = SceneFaces(root, false);
        ASSERT_EQ(kept.size(), 3u);
        // The victim's face is the one at its insertion point.
        const std::string at = " " + Fmt(10.0 * (victim + 1)) + ",";
        const auto gone = std::find_if(kept.begin(), kept.end(),
                                       [&](const std::string& face) { return face.find(at) != std::string::npos; });
        ASSERT_NE(gone, kept.end());
        kept.erase(gone);

        root->GetChild(victim)->Destroy();
        ASSERT_EQ(root->GetChildCount(), 2);
        for (int i = 0; i < 2; ++i) ASSERT_NE(MeshOf(root->GetChild(i)), nullptr);
        EXPECT_EQ(SceneFaces(root, false), kept);

        const std::string output = PathOf("two.dxf");
        ASSERT_TRUE(WriteFile(read, output, false));
        KDuzScene* back = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(output, {}, back));
        EXPECT_EQ(SceneFaces(back->GetRootNode(), false), kept);
    }
}

// References as ezdxf and dime lay them out: a grid of columns and rows
// (MINSERT) makes a reference at each place, turned with the reference and
// not scaled; an extrusion gives the reference object axes of its own by
// the arbitrary-axis rule, also for references inside a block. Where the
// two differ, ezdxf's reading (AutoCAD's) is kept: dime turns no grid,
// puts a copy for each count without a spacing in one place, and places a
// reference extruded inside an extruded block elsewhere.
TEST_F(DxfTest, ReferenceGridsAndExtrusionsAreLaidOutAsThePeersDo) {
    auto block = [](const std::string& name, const std::string& base, const std::string& body) {
        return Pairs({{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, base}, {20, "0"}, {30, "0"}}) + body +
               Pairs({{0, "ENDBLK"}});
    };
    // A triangle of colour 3, so that every reader resolves the same colour.
    const std::string triangle = Pairs({{0, "3DFACE"}, {8, "0"}, {62, "3"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"},
                                        {21, "0"}, {31, "0"}, {12, "1"}, {22, "1"}, {32, "0.5"}, {13, "1"}, {23, "1"},
                                        {33, "0.5"}});
    auto insert = [](const std::string& name, std::initializer_list<PairRow> more) {
        return Pairs({{0, "INSERT"}, {8, "0"}, {2, name}}) + Pairs(more);
    };
    const std::string nested = insert("T", {{10, "2"}, {20, "1"}, {30, "0"}, {210, "0"}, {220, "-1"}, {230, "0"}});
    enum class Dime { eSame, eSamePlaces, eElsewhere };
    struct Row {
        const char* name;
        std::string entities;
        size_t faces;
        Dime dime;
    };
    const Row rows[] = {
        // Object x runs along world -x: ours was placed at x -10..-9.
        {"extrusion down", insert("T", {{10, "-10"}, {20, "0"}, {30, "0"}, {210, "0"}, {220, "0"}, {230, "-1"}}), 1,
         Dime::eSame},
        // Ours made one face where the peers make six.
        {"grid", insert("T", {{10, "0"}, {20, "20"}, {30, "0"}, {70, "3"}, {71, "2"}, {44, "5"}, {45, "7"}}), 6,
         Dime::eSame},
        {"grid turned and scaled",
         insert("T", {{10, "1"}, {20, "2"}, {30, "3"}, {41, "2"}, {42, "0.5"}, {50, "30"}, {70, "2"}, {71, "3"},
                      {44, "4"}, {45, "-3"}}),
         6, Dime::eElsewhere},
        // A count without a spacing puts its copies in one place: one is made.
        {"grid without spacing", insert("T", {{10, "0"}, {20, "0"}, {30, "0"}, {70, "4"}, {71, "2"}, {44, "3"}}), 4,
         Dime::eSamePlaces},
        {"tilted, turned, scaled, based",
         insert("B", {{10, "3"}, {20, "-2"}, {30, "1"}, {41, "1.5"}, {42, "2"}, {43, "-1"}, {50, "25"}, {210, "0.6"},
                      {220, "0"}, {230, "0.8"}}),
         1, Dime::eSame},
        {"extruded inside an extruded block",
         insert("Outer", {{10, "0"}, {20, "0"}, {30, "5"}, {50, "90"}, {210, "1"}, {220, "1"}, {230, "1"}}), 1,
         Dime::eElsewhere},
    };
    const std::string blocks = Pairs({{0, "SECTION"}, {2, "BLOCKS"}}) + block("T", "0", triangle) +
                               block("B", "0.5", triangle) + block("Outer", "0", nested) + Pairs({{0, "ENDSEC"}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = WriteText(std::string("grid.dxf"), blocks + Entities(row.entities));
        KDuzScene* read = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(path, {}, read));
        // A mirrored node shows its faces turned round, as the writer has it.
        const std::vector<std::string> ours = SceneFaces(read->GetRootNode(), false, true, true);
        EXPECT_EQ(ours.size(), row.faces);
        const std::vector<std::string> ezdxf = Lines(RunPeer("dump '" + path + "'"));
        if (!peerSkipped) {
            EXPECT_EQ(ours, PeerFaces(ezdxf, false));
        }
        if (row.dime == Dime::eElsewhere) continue;
        std::vector<std::string> dime = WithoutColours(PeerFaces(Lines(RunPeer("dime '" + path + "'")), false));
        if (row.dime == Dime::eSamePlaces) dime.erase(std::unique(dime.begin(), dime.end()), dime.end());
        // dime writes its points as floats.
        if (!peerSkipped) {
            EXPECT_EQ(FacesApart(ours, dime, 1e-3), "");
        }
    }
}

// A comment may stand anywhere, also between a section's start and its
// name: the section is read, as ezdxf and dime read it.
TEST_F(DxfTest, CommentsAreSkippedWhereverTheyStand) {
    const std::string face = Face("A", 0, 1);
    const std::string text = "  0\nSECTION\n999\na comment\n  2\nENTITIES\n" + face + "999\nanother\n" +
                             Pairs({{0, "ENDSEC"}, {999, "EOF"}, {0, "EOF"}});
    const std::string path = WriteText("comment.dxf", text);
    ASSERT_TRUE(ReadFile(path));
    const std::vector<std::string> ours = SceneFaces(scene->GetRootNode(), true);
    ASSERT_EQ(ours.size(), 1u);
    const std::vector<std::string> ezdxf = Lines(RunPeer("dump '" + path + "'"));
    DXF_REQUIRE_PEER();
    EXPECT_EQ(ours, PeerFaces(ezdxf, true));
    EXPECT_EQ(FacesApart(ours, PeerFaces(Lines(RunPeer("dime '" + path + "'")), false), 1e-3), "");
}

// What the reader says of a file it cannot read names the file and the
// line, in printable text whatever the file's bytes or its name.
TEST_F(DxfTest, MessagesNameThePathAndTheLine) {
    const std::string noEntities = Pairs({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"},
                                          {0, "ENDSEC"}});
    struct Row {
        const char* name;
        std::string file;   // its name in the test's folder
        std::string text;
        std::string where;  // after the path
    };
    const Row rows[] = {
        {"group code", "code.dxf", Entities(Face("A", 0) + "x1\nA\n"), ": line 33: Group code expected, not \"x1\""},
        {"binary", "binary.dxf", std::string("\x00\x01\xff\x1b[2J\n\x89PNG\r\n", 14),
         ": line 1: Group code expected, not \"\\x00\\x01\\xFF\\x1B[2J\""},
        {"cut short", "cut.dxf", noEntities + "0\nEO", ": line 12: Unexpected end of file"},
        {"no section", "text.dxf", "hello\nworld\n", ": line 1: Group code expected, not \"hello\""},
        {"no section at all", "empty.dxf", "", ": Not a DXF file: no section in it"},
        // A name of bytes that are no text.
        {"name", std::string("bad\tname\xff.dxf"), "7\nx\n", ": Not a DXF file: no section in it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = WriteText(row.file, row.text);
        KDuzScene* read = KDuzScene::Create(manager, "");
        KDuzReaderDxf reader(manager);
        ASSERT_TRUE(reader.FileOpen(path.c_str()));
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        EXPECT_FALSE(reader.Read(read, options));
        options->Destroy();
        EXPECT_EQ(reader.GetLastErrorID(), KDuzReader::eFileCorrupted);
        std::string shownPath = path;
        if (row.file.find('\t') != std::string::npos) {
            shownPath = (folder / "bad\\x09name\\xFF.dxf").string();
        }
        EXPECT_EQ(std::string(reader.GetLastErrorString()), "File is corrupted: \"" + shownPath + "\"" + row.where);
    }
}

TEST_F(DxfTest, FormatRegistryMakesTheDxfReaderAndWriter) {
    KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    ASSERT_NE(registry, nullptr);
    int reader = -1;
    int writer = -1;
    for (int i = 0; i < registry->GetReaderCount(); ++i) {
        if (std::string(registry->GetReaderEntry(i)->extension) == "dxf") reader = i;
    }
    for (int i = 0; i < registry->GetWriterCount(); ++i) {
        if (std::string(registry->GetWriterEntry(i)->extension) == "dxf") writer = i;
    }
    ASSERT_GE(reader, 0);
    ASSERT_GE(writer, 0);
    KDuzReader* made = registry->CreateReader(manager, nullptr, reader);
    EXPECT_NE(dynamic_cast<KDuzReaderDxf*>(made), nullptr);
    // Options of another format, or none, are refused before anything is read.
    ASSERT_TRUE(made->FileOpen(WriteText("a.dxf", Entities(Face("A", 0))).c_str()));
    EXPECT_FALSE(made->Read(scene, nullptr));
    EXPECT_EQ(made->GetLastErrorID(), KDuzReader::eStreamOptionsNotSet);
    delete made;
    KDuzReaderDxf closed(manager);
    KDuzStreamOptions* options = closed.GetReadOptions(false);
    EXPECT_FALSE(closed.Read(scene, options));
    EXPECT_EQ(closed.GetLastErrorID(), KDuzReader::eFileNotOpened);
    options->Destroy();
    KDuzWriter* madeWriter = registry->CreateWriter(manager, nullptr, writer);
    EXPECT_NE(dynamic_cast<KDuzWriterDxf*>(madeWriter), nullptr);
    delete madeWriter;
}

}  // namespace
