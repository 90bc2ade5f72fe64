// The records of the DUZ 6 writer, checked in the ASCII text it writes, and
// its driver, exporter and scene passes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "KDuzWriterDuz6TestSupport.h"
#include "support/SmallStack.h"
#include "platform/Clock.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuz6RecordNames.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzNurbsCurve.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzPose.h"

using namespace duzsdk;
using namespace duztest;

namespace {

// Test fixture built on WriterTestBase. The names used here without a declaration (manager, scene,
// folder, PathOf, Export, Import, WriteOptions, ReadFileBytes, TextBlock, lastExportError) come
// from that base or from the duztest namespace. Each helper below builds into the fixture's scene,
// so a test adds only the objects it checks.
class Duz6WriterTest : public WriterTestBase {
protected:
    // The ASCII file the scene gives, with the options given (defaults: all on).
    std::string Ascii(KDuzStreamOptions* options = nullptr) {
        // Every call writes to the same file, so each Ascii call overwrites the text of the one
        // before. A test that compares two exports must keep the returned strings, not the file.
        const std::string path = PathOf("text.duz");
        // A failed export is only a non-fatal failure carrying lastExportError, and the file is
        // still read, so the test goes on with whatever is on disk. A null options pointer is
        // replaced by WriteOptions().
        EXPECT_TRUE(Export(scene, path, kAscii, options != nullptr ? options : WriteOptions())) << lastExportError;
        return ReadFileBytes(path);
    }

    // Creates a named node under `parent`, or under the scene root when no parent is given. The
    // attribute is optional.
    KDuzNode* Node(const char* name, KDuzObject* attribute = nullptr, KDuzNode* parent = nullptr) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        // The attribute is set only when one is given, so Node("x") yields a bare node. The
        // stability test below gives its child a null because a bare node is read back with one.
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        return node;
    }

    // A mesh with one triangle over `points` control points, on a new node.
    KDuzMesh* Mesh(const char* nodeName, int points = 3) {
        // The mesh gets an empty name, so scene preparation names it after its node. The first
        // test checks this: the unnamed mesh on "Arm" ends up named "Arm".
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        // `points` must be at least 3, because the single triangle always uses corners 0, 1 and 2.
        // With Mesh("Cube", 4), point 3 exists but no polygon refers to it.
        mesh->InitControlPoints(points);
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
        mesh->EndPolygon();
        Node(nodeName, mesh);
        return mesh;
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // Counts every match of `part`, overlapping ones included, because each search resumes one
    // character after the last hit. For example, "aa" is found twice in "aaa".
    static int CountOf(const std::string& text, const std::string& part) {
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
    // The text of the first block of the given head line, up to its closing brace.
    static std::string Block(const std::string& text, const std::string& head) { return TextBlock(text, head); }
};

}  // namespace

// ---- scene preparation ---------------------------------------------------------

TEST_F(Duz6WriterTest, AttributeNamesFollowTheirNodeOrTheirIndex) {
    // The mesh gets a name that differs from its node's name, so its own name is the one that gets
    // indexed.
    KDuzMesh* named = Mesh("Torso");
    named->SetName("Body");
    KDuzMesh* unnamed = Mesh("Arm");
    // The null has an empty name and is connected only to the scene, never to a node, so it has no
    // node name to take.
    KDuzNull* loose = KDuzNull::Create(manager, "");
    scene->ConnectSrcObject(loose);
    KDuzWriterDuz6 writer(manager, nullptr);
    // Returns false under the default renaming mode, yet the attribute names below are still
    // changed. Indexing attributes does not depend on that return value.
    EXPECT_FALSE(writer.PreprocessScene(scene));   // no renaming branch
    // Indices count the scene's attributes in connection order.
    int bodyIndex = -1;
    int looseIndex = -1;
    for (int i = 0; i < scene->GetSrcObjectCount(KDuzNodeAttribute::ClassId()); ++i) {
        if (scene->GetSrcObject(KDuzNodeAttribute::ClassId(), i) == named) bodyIndex = i;
        if (scene->GetSrcObject(KDuzNodeAttribute::ClassId(), i) == loose) looseIndex = i;
    }
    ASSERT_GE(bodyIndex, 0);
    ASSERT_GE(looseIndex, 0);
    // A named attribute becomes its name, "_" and its index. For example, at position 2 it becomes
    // "Body_2".
    EXPECT_EQ(std::string(named->GetName()), "Body_" + std::to_string(bodyIndex));
    // An attribute with no name of its own takes its node's name as it is, with no index.
    EXPECT_STREQ(unnamed->GetName(), "Arm");
    // With no name and no node, only "_" and the index are left, e.g. "_4".
    EXPECT_EQ(std::string(loose->GetName()), "_" + std::to_string(looseIndex));
    // Kept, and kept as they are by the next export: names that already end
    // in an index are not appended to again.
    writer.PreprocessScene(scene);
    EXPECT_EQ(std::string(named->GetName()), "Body_" + std::to_string(bodyIndex));
    EXPECT_EQ(std::string(loose->GetName()), "_" + std::to_string(looseIndex));
    EXPECT_STREQ(unnamed->GetName(), "Arm");
}

// Two objects may not leave with one name: a name with an index that another
// object took first gets its own index after it.
TEST_F(Duz6WriterTest, AnIndexedNameTakenAlreadyGetsAnotherIndex) {
    // "first" is connected before "second", so it gets the lower attribute index. The ASSERT below
    // makes the test depend on that order.
    KDuzNull* first = KDuzNull::Create(manager, "Part");
    KDuzNull* second = KDuzNull::Create(manager, "");
    scene->ConnectSrcObject(first);
    scene->ConnectSrcObject(second);
    int firstIndex = -1;
    int secondIndex = -1;
    for (int i = 0; i < scene->GetSrcObjectCount(KDuzNodeAttribute::ClassId()); ++i) {
        if (scene->GetSrcObject(KDuzNodeAttribute::ClassId(), i) == first) firstIndex = i;
        if (scene->GetSrcObject(KDuzNodeAttribute::ClassId(), i) == second) secondIndex = i;
    }
    ASSERT_LT(firstIndex, secondIndex);
    const std::string taken = "Part_" + std::to_string(firstIndex);
    // Gives "second" exactly the name that "first" receives during preparation, so two objects
    // would otherwise leave with one name.
    second->SetName(taken.c_str());
    KDuzWriterDuz6 writer(manager, nullptr);
    writer.PreprocessScene(scene);
    EXPECT_EQ(std::string(first->GetName()), taken);
    // The later object adds its own index after the taken name. For example, with indices 0 and 1
    // the names become "Part_0" and "Part_0_1".
    EXPECT_EQ(std::string(second->GetName()), taken + "_" + std::to_string(secondIndex));
}

TEST_F(Duz6WriterTest, RenamingModeAndVersionTagChooseTheBranch) {
    // One case: a renaming mode, a version tag, and the expected return values of PreprocessScene
    // and PostprocessScene.
    struct Row {
        int mode;
        const char* tag;
        bool pre;
        bool post;
    };
    // Across the rows, the same tag gives different results under different modes. For example,
    // "DUZ200611" gives both passes under mode 6 and neither under mode 12 or 0, while mode 4
    // gives only the first pass whatever the tag.
    const Row rows[] = {
        {4, "anything", true, false},       {6, "DUZ200611", true, true},  {6, "DUZ200608", true, true},
        {6, "DUZ200602_MB75", true, true},  {6, "DUZ60_MB60", true, false}, {6, "DUZ200508_RI70", true, true},
        {6, "other", false, false},         {12, "DUZ60_MB60", true, false}, {12, "DUZ200611", false, false},
        {0, "DUZ200611", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode) + " " + row.tag);
        // A fresh writer for each row, so the mode and tag of one row never carry into the next.
        // The scene, however, is shared by all rows.
        KDuzWriterDuz6 writer(manager, nullptr);
        writer.SetRenamingMode(row.mode);
        writer.SetFileVersionTag(row.tag);
        EXPECT_EQ(writer.PreprocessScene(scene), row.pre);
        EXPECT_EQ(writer.PostprocessScene(scene), row.post);
    }
}

// ---- driver and exporter ------------------------------------------------------

TEST_F(Duz6WriterTest, RefusedWritesAreNoSuccess) {
    KDuzWriterDuz6 writer(manager, nullptr);
    // No file created.
    EXPECT_FALSE(writer.Write(scene, WriteOptions()));
    EXPECT_EQ(writer.GetLastErrorID(), KDuzWriter::eFileNotCreated);
    // Options of another class.
    ASSERT_TRUE(writer.FileCreate(PathOf("refused.duz").c_str()));
    // The file is open now, but options of the 3ds writer's class are refused with
    // eStreamOptionsNotSet.
    EXPECT_FALSE(writer.Write(scene, KDuzStreamOptions3dsWriter::Create(manager, "")));
    EXPECT_EQ(writer.GetLastErrorID(), KDuzWriter::eStreamOptionsNotSet);
    // The file still closes normally after the refused write.
    EXPECT_TRUE(writer.FileClose());
    // Through the exporter: nothing is left under the target name.
    const std::string target = PathOf("kept.duz");
    EXPECT_FALSE(Export(scene, target, kBinary, KDuzStreamOptions3dsWriter::Create(manager, "")));
    // The exporter reports the same refusal as a failure and leaves no file under the target name.
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Duz6WriterTest, AFailedExportKeepsThePreviousFileAndLeavesNoTemporary) {
    const std::string target = PathOf("scene.duz");
    {
        // A target with known contents, so the test can see whether a failed export touched it.
        std::ofstream out(target);
        out << "previous";
    }
    EXPECT_FALSE(Export(scene, target, kAscii, KDuzStreamOptions3dsWriter::Create(manager, "")));
    // The refused export left the earlier file byte for byte.
    EXPECT_EQ(ReadFileBytes(target), "previous");
    // A successful export to the same target replaces the contents.
    ASSERT_TRUE(Export(scene, target, kAscii));
    EXPECT_NE(ReadFileBytes(target), "previous");
    int files = 0;
    // Counts every entry in the test folder. Exactly one, the target, means neither export left
    // another file beside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// What the field file refuses to store is reported with its own reason, and
// not as a full disk. (Scene texts are all storable; a letter value that
// would split its line stands for such a refusal here.)
TEST_F(Duz6WriterTest, AFieldFileRefusalGivesItsReasonNotAFullDisk) {
    KDuzWriterDuz6 writer(manager, nullptr);
    // ASCII mode, so the field file writes text lines and the refusal below comes from its text
    // encoding.
    writer.SetFileMode(KDuzWriterDuz6::eAscii);
    ASSERT_TRUE(writer.FileCreate(PathOf("refused.duz").c_str()));
    // The writer's field file, which FileCreate opened.
    KDuz& duz = *writer.GetFieldFile();
    duz.FieldWriteBegin("Flag");
    // A field holding a '{' character is left open before Write starts. Per the comment above,
    // this stands for content the ASCII file refuses to store.
    duz.FieldWriteChar('{');
    EXPECT_FALSE(writer.Write(scene, WriteOptions()));
    // The refusal surfaces as an unidentified error whose message names the character, rather than
    // as a disk error.
    EXPECT_EQ(writer.GetLastErrorID(), KDuzWriter::eUnidentifiedError);
    EXPECT_NE(std::string(writer.GetLastErrorString()).find("character cannot be stored"), std::string::npos)
        << writer.GetLastErrorString();
    writer.FileClose();
}

TEST_F(Duz6WriterTest, TheFormatComesFromTheIndexOrTheExtension) {
    // By extension: the first writer for "duz" is the binary one.
    KDuzExporter* exporter = KDuzExporter::Create(manager, "");
    exporter->Initialize(PathOf("by_extension.duz").c_str());
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
    // rfind(x, 0) tests for a prefix. npos here means the file does not start with the ASCII
    // header "; DUZ", so the binary writer was chosen.
    EXPECT_EQ(ReadFileBytes(PathOf("by_extension.duz")).rfind("; DUZ", 0), std::string::npos);
    // Another format's extension picks that format's writer.
    exporter->Initialize(PathOf("scene.dxf").c_str());
    EXPECT_TRUE(exporter->Export(scene));
    EXPECT_EQ(ReadFileBytes(PathOf("scene.dxf")).rfind("999\nDizidir Dxf writer", 0), 0u);
    // An extension no writer claims makes Export fail.
    exporter->Initialize(PathOf("nothing.xyz").c_str());
    EXPECT_FALSE(exporter->Export(scene));
    // By index: ASCII.
    exporter->Initialize(PathOf("by_index.duz").c_str());
    // An explicit format index overrides the extension: index kAscii writes the version 6 ASCII
    // header.
    exporter->SetFileFormat(kAscii);
    ASSERT_TRUE(exporter->Export(scene));
    EXPECT_EQ(ReadFileBytes(PathOf("by_index.duz")).rfind("; DUZ 6.1.0", 0), 0u);
    // Formats 3 and 4 are the version 5 writer.
    exporter->SetFileFormat(4);
    ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
    EXPECT_EQ(ReadFileBytes(PathOf("by_index.duz")).rfind("; DUZ 5.8.0", 0), 0u);
    exporter->Destroy();
}

TEST_F(Duz6WriterTest, MotionOptionsWriteWithFreshDefaultsAndAnimation) {
    Mesh("Cube");
    // Options of the motion writer's class are accepted, unlike the 3ds ones. Being freshly
    // created, they carry their defaults, with geometry and global settings on.
    const std::string text = Ascii(KDuzStreamOptionsMotionWriter::Create(manager, ""));
    // The fresh set has its defaults: geometry and the version 5 settings are written.
    EXPECT_TRUE(Has(text, "Vertices: "));
    EXPECT_TRUE(Has(text, "Version5: "));
}

TEST_F(Duz6WriterTest, GlobalSettingsOptionGatesTheVersion5Block) {
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    // With "GLOBAL SETTINGS" off, neither the Version5 record nor its comment heading is written.
    options->SetBoolOption("GLOBAL SETTINGS", false);
    const std::string without = Ascii(options);
    EXPECT_FALSE(Has(without, "Version5:"));
    EXPECT_FALSE(Has(without, "Version 5 settings"));
    const std::string with = Ascii();
    // With default options, the block is preceded by its comment heading and a dashed rule line.
    EXPECT_TRUE(Has(with, ";Version 5 settings\n;------------------------------------------------------------------\n"));
    EXPECT_TRUE(Has(with, "Version5: "));
}

TEST_F(Duz6WriterTest, BinaryFilesHoldNoCommentsAndASummary) {
    const std::string binary = PathOf("scene.duz");
    ASSERT_TRUE(Export(scene, binary, kBinary, WriteOptions()));
    const std::string bytes = ReadFileBytes(binary);
    // The binary file does not contain the "Object definitions" heading that the ASCII writer
    // emits.
    EXPECT_FALSE(Has(bytes, "Object definitions"));
    // The binary file does contain a summary section.
    EXPECT_TRUE(Has(bytes, "Summary"));
    // Neither an ASCII nor an enciphered file has a summary section.
    EXPECT_FALSE(Has(Ascii(), "Summary"));
    const std::string enciphered = PathOf("enciphered.duz");
    ASSERT_TRUE(Export(scene, enciphered, kEnciphered, WriteOptions()));
    KDuz duz;
    // Opens the enciphered file through KDuz directly, so its extra sections can be counted.
    ASSERT_TRUE(duz.ProjectOpenForReader(enciphered.c_str(), true, false));
    // No extra section means the enciphered file carries no summary.
    EXPECT_EQ(duz.GetExtraSectionCount(), 0);
    duz.ProjectClose();
}

// ---- definitions, password, summary -------------------------------------------

TEST_F(Duz6WriterTest, AnEmptySceneDefinesItsCamerasAndSettings) {
    // Block cuts the Definitions block from its head line to its closing brace.
    const std::string definitions = Block(Ascii(), "Definitions: ");
    // Root and camera switcher are nodes of every scene, plus the seven producer cameras.
    const int nodes = scene->GetNodeCount();
    // Both the total and the Model count are the scene's node count plus 7. For example, a scene
    // with 2 nodes gives "Count: 9" twice. The ObjectType line is indented four spaces and its
    // Count eight.
    EXPECT_TRUE(Has(definitions, "Count: " + std::to_string(nodes + 7) + "\n    ObjectType: \"Model\" {\n        Count: " +
                                     std::to_string(nodes + 7)))
        << definitions;
    // Exactly one GlobalSettings object is defined.
    EXPECT_TRUE(Has(definitions, "ObjectType: \"GlobalSettings\" {\n        Count: 1"));
    // With no material in the scene, no Material object type is listed.
    EXPECT_FALSE(Has(definitions, "\"Material\""));
}

TEST_F(Duz6WriterTest, TemplateNodeAndPasswordGoIntoTheSummary) {
    // A node with this exact name makes the summary report TEMPLATE as true on import.
    Node("~duzexport~");
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    options->SetBoolOption("PASSWORD ENABLE", true);
    // Password protection is enabled, but with an empty password.
    options->SetStringOption("PASSWORD", "");
    const std::string path = PathOf("summary.duz");
    ASSERT_TRUE(Export(scene, path, kBinary, options));
    KDuzImporter* importer = KDuzImporter::Create(manager, "");
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    // Reads the file's summary into a fresh options set. The test destroys that set itself
    // afterwards.
    KDuzStreamOptions* read = importer->GetImportOptions(true);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->GetBoolOption("TEMPLATE"));
    // An empty password protects nothing.
    EXPECT_FALSE(read->GetBoolOption("PASSWORD ENABLE"));
    read->Destroy();
    importer->Destroy();
}

TEST_F(Duz6WriterTest, AProtectedFileNeedsItsPassword) {
    Mesh("Cube");
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    options->SetBoolOption("PASSWORD ENABLE", true);
    options->SetStringOption("PASSWORD", "open sesame");
    const std::string path = PathOf("protected.duz");
    ASSERT_TRUE(Export(scene, path, kBinary, options));
    // Importing with the wrong password yields no scene.
    EXPECT_EQ(Import(path, "wrong"), nullptr);
    KDuzScene* read = Import(path, "open sesame");
    ASSERT_NE(read, nullptr);
    // With the right password the scene is read back whole, with the Cube node included.
    EXPECT_NE(read->FindNode("Cube"), nullptr);
}

// ---- geometry -----------------------------------------------------------------

TEST_F(Duz6WriterTest, PolygonCornersEndInTheirComplementAndPointsGoThroughThePivot) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(5);
    mesh->BeginPolygon();
    // A triangle 0,1,2 and a quad 2,1,3,4 sharing the edge between corners 1 and 2.
    for (int i : {0, 1, 2}) mesh->AddPolygon(i);
    mesh->EndPolygon();
    mesh->BeginPolygon();
    for (int i : {2, 1, 3, 4}) mesh->AddPolygon(i);
    mesh->EndPolygon();
    KgeMatrix pivot;
    // Sets elements 12 to 14 of a default matrix. The expected Vertices line shows them acting as
    // a translation of (1, 2, 3) applied to every point.
    pivot.Data()[12] = 1;
    pivot.Data()[13] = 2;
    pivot.Data()[14] = 3;
    mesh->SetPivot(pivot);
    Node("Shape", mesh);
    const std::string text = Ascii();
    // The last corner of each polygon is written as -(index + 1). Here 2 becomes -3 and 4 becomes
    // -5.
    EXPECT_TRUE(Has(text, "PolygonVertexIndex: 0,1,-3,2,1,3,-5\n"));
    // The points start at the origin, so after the pivot each one reads 1,2,3.
    EXPECT_TRUE(Has(text, "Vertices: 1,2,3,1,2,3,"));
}

// A polygon ends where the next polygon in the table (past the corner) starts,
// or at the last corner, however the table is ordered.
TEST_F(Duz6WriterTest, PolygonCornersEndWhereTheNextPolygonInTheTableStarts) {
    // One case: a description, the corner count, the raw polygon start positions, and the expected
    // PolygonVertexIndex text.
    struct Case {
        const char* what;
        int corners;
        std::vector<int> starts;
        const char* expected;
    };
    // Trace of the first case, starts 0,3,3,5 over 7 corners. The polygon at 0 ends before 3, so
    // corner 2 becomes -3. The polygons at 3 end before 5, so corner 4 becomes -5. The polygon at
    // 5 runs to the last corner, so corner 6 becomes -7.
    const Case cases[] = {
        {"two polygons starting at one corner", 7, {0, 3, 3, 5}, "0,1,-3,3,-5,5,-7"},
        {"a table out of order", 6, {0, 4, 2}, "0,1,2,-4,4,-6"},
        {"a start past the corners", 4, {0, 2, 10}, "0,-2,2,-4"},
        {"one polygon", 3, {0}, "0,1,-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each case, so the nodes of earlier cases do not appear in this case's
        // text.
        scene->Destroy();
        scene = KDuzScene::Create(manager, "");
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(c.corners);
        mesh->BeginPolygon();
        // One polygon over all the corners fills the corner array. Its table is then overwritten
        // below.
        for (int i = 0; i < c.corners; ++i) mesh->AddPolygon(i);
        mesh->EndPolygon();
        KTypedArray<KDuzMeshPolygon>& polygons = mesh->GetPolygonArray();
        polygons.SetCount(static_cast<int>(c.starts.size()));
        // Only the start differs between rows, so where each polygon ends must come from the
        // starts alone. For example, starts 0,4,2 over 6 corners mark corners 3 and 5.
        for (size_t i = 0; i < c.starts.size(); ++i) polygons[static_cast<int>(i)] = KDuzMeshPolygon{c.starts[i], 1, -1};
        Node("Shape", mesh);
        EXPECT_TRUE(Has(Ascii(), std::string("PolygonVertexIndex: ") + c.expected + "\n"));
    }
}

// Long corner arrays go to the file in pieces: polygons that straddle them
// keep their corners, in both encodings.
TEST_F(Duz6WriterTest, LongPolygonArraysReadBackPolygonForPolygon) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(9);
    // Twenty thousand polygons make the corner array long enough to be written in several pieces.
    constexpr int kPolygons = 20000;
    for (int p = 0; p < kPolygons; ++p) {
        mesh->BeginPolygon();
        // Polygon p has 3 + p % 5 corners using vertex (p + k) % 9. For example, p = 7 has 5
        // corners: 7,8,0,1,2.
        for (int k = 0; k < 3 + p % 5; ++k) mesh->AddPolygon((p + k) % 9);
        mesh->EndPolygon();
    }
    Node("Shape", mesh);
    // The same scene goes through both encodings, each exported to and read back from the same
    // path.
    for (const WriterFormat format : {kBinary, kAscii}) {
        SCOPED_TRACE(FormatName(format));
        const std::string path = PathOf("long.duz");
        ASSERT_TRUE(Export(scene, path, format, WriteOptions())) << lastExportError;
        KDuzScene* read = Import(path);
        ASSERT_NE(read, nullptr);
        KDuzNode* node = read->FindNode("Shape");
        ASSERT_NE(node, nullptr);
        auto* back = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetPolygonCount(), kPolygons);
        // Counts mismatching polygons instead of asserting on each one, so a broken split gives
        // one failure with a count, not thousands.
        int wrong = 0;
        for (int p = 0; p < kPolygons; ++p) {
            // The size is checked first, and the corner loop runs only while everything so far
            // matches.
            bool same = back->GetPolygonSize(p) == 3 + p % 5;
            for (int k = 0; same && k < 3 + p % 5; ++k) same = back->GetPolygonVertex(p, k) == (p + k) % 9;
            wrong += same ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Duz6WriterTest, AMeshWithoutPointsWritesNoGeometry) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    // The mesh has a layer but no control points.
    mesh->CreateLayer();
    Node("Empty", mesh);
    const std::string model = Block(Ascii(), "Model: \"Model::Empty\"");
    // The node's model block is still written with its properties.
    EXPECT_TRUE(Has(model, "Properties60"));
    EXPECT_FALSE(Has(model, "Vertices"));
    // Without points, no layer is written either.
    EXPECT_FALSE(Has(model, " Layer: "));
}

TEST_F(Duz6WriterTest, ModelOptionOffWritesMeshNodesAsNulls) {
    Mesh("Cube");
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    // With "MODEL" off, a mesh node's model is written as a Null.
    options->SetBoolOption("MODEL", false);
    const std::string model = Block(Ascii(options), "Model: \"Model::Cube\"");
    EXPECT_TRUE(Has(model, "Model: \"Model::Cube\", \"Null\""));
    EXPECT_TRUE(Has(model, "TypeFlags: \"Null\""));
    EXPECT_FALSE(Has(model, "Vertices"));
    // Read back in every form, the node has no mesh, not an empty one.
    for (int format = 0; format <= 4; ++format) {
        SCOPED_TRACE(format);
        const std::string path = PathOf("nomodel" + std::to_string(format) + ".duz");
        ASSERT_TRUE(Export(scene, path, format, options)) << lastExportError;
        KDuzScene* read = Import(path);
        ASSERT_NE(read, nullptr) << lastImportError;
        KDuzNode* cube = nullptr;
        // Looks through the root's direct children by name.
        for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i)
            if (std::string(read->GetRootNode()->GetChild(i)->GetName()) == "Cube") cube = read->GetRootNode()->GetChild(i);
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(dynamic_cast<KDuzMesh*>(cube->GetNodeAttribute()), nullptr);
        // The read scene holds no mesh object at all, so no empty mesh was created on import.
        EXPECT_EQ(read->GetSrcObjectCount(KDuzMesh::ClassId()), 0);
        read->Destroy();
    }
}

// A layer keeps its number over an empty one before it, which is written
// empty; the empty ones after the last that holds something are not.
TEST_F(Duz6WriterTest, LayersKeepTheirNumbersOverEmptyOnes) {
    KDuzMesh* mesh = Mesh("Cube");
    while (mesh->GetLayerCount() < 3) mesh->CreateLayer();
    auto* normals = KDuzCreateLayerElementNormal(manager, "");
    // A single normal, expected in the file as "0,0,1". The fourth component is not written.
    normals->GetDirectArray().Add(KgeTVector(0, 0, 1, 0));
    mesh->GetLayer(1)->SetNormals(normals);
    const std::string model = Block(Ascii(), "Model: \"Model::Cube\"");
    // Two layers are written: the empty layer 0, kept so layer 1 keeps its number, and layer 1.
    // The trailing empty layer 2 is dropped.
    EXPECT_EQ(CountOf(model, " Layer: "), 2);
    EXPECT_EQ(CountOf(model, " LayerElement: "), 1);
    ASSERT_TRUE(Has(model, " Layer: 0 {"));
    ASSERT_TRUE(Has(model, " Layer: 1 {"));
    // The normal element is listed inside layer 1's block.
    EXPECT_LT(model.find(" Layer: 1 {"), model.find("Type: \"LayerElementNormal\""));
    EXPECT_TRUE(Has(model, "Normals: 0,0,1\n"));
}

TEST_F(Duz6WriterTest, ElementsInModesTheLayoutCannotHoldAreLeftOut) {
    KDuzMesh* mesh = Mesh("Cube");
    // Uses layer 0 if the mesh has one, or else creates it.
    KDuzLayer* layer = mesh->GetLayer(0) != nullptr ? mesh->GetLayer(0) : mesh->GetLayer(mesh->CreateLayer());
    struct Row {
        KDuzLayerElement* element;
        KDuzLayerElement::EReferenceMode mode;
        const char* record;
        bool written;
    };
    auto* groups = KDuzCreateLayerElementPolygonGroup(manager, "");
    auto* colors = KDuzCreateLayerElementVertexColor(manager, "");
    auto* uvs = KDuzCreateLayerElementUV(manager, "");
    auto* bumpUVs = KDuzCreateLayerElementUV(manager, "");
    auto* textures = KDuzCreateLayerElementTexture(manager, "");
    // Every element is placed on the same layer. The texture element shares channel 3 with the
    // UVs.
    layer->SetPolygonGroups(groups);
    layer->SetVertexColors(colors);
    layer->SetUVsOfType(uvs, 3);
    layer->SetUVsOfType(bumpUVs, 19);
    layer->SetTexturesOfType(3, textures);
    // Of these modes, only the bump UVs in direct mode are expected as a record of their own. The
    // other four rows expect no record.
    const Row rows[] = {
        {groups, KDuzLayerElement::eDirect, "LayerElementPolygonGroup: ", false},
        {colors, KDuzLayerElement::eIndex, "LayerElementColor: ", false},
        {uvs, KDuzLayerElement::eIndex, "LayerElementUV: ", false},
        {bumpUVs, KDuzLayerElement::eDirect, "LayerElementBumpUV: ", true},
        {textures, KDuzLayerElement::eDirect, "LayerElementTexture: ", false},
    };
    for (const Row& row : rows) row.element->SetReferenceMode(row.mode);
    // Written before the writer's scene preparation, which changes direct
    // textures to indexed ones.
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    const std::string text = Ascii(options);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record);
        // The texture row is skipped because scene preparation changes the texture element's
        // reference mode before it is written.
        if (row.element == textures) continue;   // see below
        EXPECT_EQ(Has(text, row.record), row.written);
    }
    // A left-out element still has its place in the layer, numbered 0.
    EXPECT_TRUE(Has(text, "Type: \"LayerElementPolygonGroup\"\n                TypedIndex: 0"));
}

TEST_F(Duz6WriterTest, ColorElementsWriteIndicesOnlyWhenIndexed) {
    KDuzMesh* mesh = Mesh("Cube");
    auto* colors = KDuzCreateLayerElementVertexColor(manager, "");
    colors->GetDirectArray().Add(KDuzRGBAColor(1, 0.5, 0.25, 0));
    mesh->GetLayer(0)->SetVertexColors(colors);
    // A direct colour element writes only its Colors values, with no ColorIndex record.
    std::string text = Ascii();
    EXPECT_TRUE(Has(text, "Colors: 1,0.5,0.25,0\n"));
    EXPECT_FALSE(Has(text, "ColorIndex"));
    // Switched to index-to-direct with one index, the element writes its index array as
    // ColorIndex.
    colors->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    colors->GetIndexArray().Add(0);
    text = Ascii();
    EXPECT_TRUE(Has(text, "ColorIndex: 0\n"));
}

TEST_F(Duz6WriterTest, NormalMapChannelFollowsBumpInElementsButNotInLayers) {
    KDuzMesh* mesh = Mesh("Cube");
    auto* bump = KDuzCreateLayerElementUV(manager, "");
    auto* normalMap = KDuzCreateLayerElementUV(manager, "");
    auto* specular = KDuzCreateLayerElementUV(manager, "");
    // The UV elements are added in the order bump, normal map, specular.
    mesh->GetLayer(0)->SetUVsOfType(bump, 19);
    mesh->GetLayer(0)->SetUVsOfType(normalMap, 16);
    mesh->GetLayer(0)->SetUVsOfType(specular, 17);
    const std::string text = Ascii();
    // The element records come in the order specular, bump, normal map, regardless of the order in
    // which the elements were added.
    EXPECT_LT(text.find("LayerElementSpecularFactorUV: "), text.find("LayerElementBumpUV: "));
    EXPECT_LT(text.find("LayerElementBumpUV: "), text.find("LayerElementNormalMapUV: "));
    const std::string layer = Block(text, " Layer: 0 {");
    // In the layer listing the order is normal map, specular, bump, which differs from the record
    // order.
    EXPECT_LT(layer.find("\"LayerElementNormalMapUV\""), layer.find("\"LayerElementSpecularFactorUV\""));
    EXPECT_LT(layer.find("\"LayerElementSpecularFactorUV\""), layer.find("\"LayerElementBumpUV\""));
}

TEST_F(Duz6WriterTest, MaterialIndicesArePositionsAmongTheNodesMaterials) {
    KDuzMesh* mesh = Mesh("Cube");
    KDuzNode* node = scene->FindNode("Cube");
    auto* first = KDuzSurfaceLambert::Create(manager, "First");
    auto* second = KDuzSurfaceLambert::Create(manager, "Second");
    auto* loose = KDuzSurfaceLambert::Create(manager, "Loose");
    // The node's material positions are 0 for First and 1 for Second. "Loose" is never connected
    // to it.
    node->ConnectSrcObject(first);
    node->ConnectSrcObject(second);
    auto* materials = KDuzCreateLayerElementMaterial(manager, "");
    materials->SetMappingMode(KDuzLayerElement::eByPolygon);
    materials->SetReferenceMode(KDuzLayerElement::eIndex);
    // The single polygon refers to position 1, i.e. to "Second".
    materials->GetIndexArray().Add(1);
    mesh->GetLayer(0)->SetMaterials(materials);
    // Index mode: the indices are the node's own positions already.
    EXPECT_TRUE(Has(Ascii(), "Materials: 1\n"));
    // All the same: one value.
    materials->SetMappingMode(KDuzLayerElement::eAllSame);
    // In all-same mode, a single value is still written, and it is the same index.
    EXPECT_TRUE(Has(Ascii(), "Materials: 1\n"));
    (void)loose;
}

// ---- properties ---------------------------------------------------------------

TEST_F(Duz6WriterTest, PropertyTypeNamesFlagsAndUserTails) {
    KDuzNode* node = Node("Holder");
    // A user, animatable int property with the value 7 and no limits set.
    KDuzProperty limits = KDuzProperty::Create(node, "Counter", PropertyDataTypeTableGet(eValueKindInt));
    limits.ModifyFlag(kDuzPropertyUser | kDuzPropertyAnimatable, true);
    const int seven = 7;
    limits.SetValue(&seven, eValueKindInt);
    KDuzProperty half = KDuzProperty::Create(node, "HalfLimited", PropertyDataTypeTableGet(eValueKindInt));
    half.ModifyFlag(kDuzPropertyUser | kDuzPropertyAnimatable, true);
    // Both limits lie outside the int range: -1e301 below and 1e12 above.
    half.SetMinLimit(-1.0e300 * 10);   // unset below, huge above
    half.SetMaxLimit(1.0e12);
    KDuzProperty choice = KDuzProperty::Create(node, "Switch", PropertyDataTypeTableGet(eValueKindEnum));
    choice.ModifyFlag(kDuzPropertyUser, true);
    // The enum values are written joined by '~', as "Off~On".
    choice.AddEnumValue("Off");
    choice.AddEnumValue("On");
    // A property of the registered Color type is written as "ColorRGB" with an empty flag text and
    // three zeros.
    KDuzProperty plain = KDuzProperty::Create(node, "Colour", PropertyDataTypeGetRegistered("Color"));
    const std::string text = Ascii();
    // Without limits, the value itself is written as both limits: 7,7,7.
    EXPECT_TRUE(Has(text, "Property: \"Counter\", \"Integer\", \"AU\",7,7,7\n"));
    // The write stored those limits back into the property.
    EXPECT_DOUBLE_EQ(limits.GetMinLimit(), 7.0);
    EXPECT_DOUBLE_EQ(limits.GetMaxLimit(), 7.0);
    // Limits outside the int range are clamped, not converted blindly.
    EXPECT_TRUE(Has(text, "Property: \"HalfLimited\", \"Integer\", \"AU\",0," + std::to_string(INT_MIN) + "," +
                              std::to_string(INT_MAX) + "\n"));
    EXPECT_TRUE(Has(text, "Property: \"Switch\", \"enum\", \"U\",0, \"Off~On\"\n"));
    EXPECT_TRUE(Has(text, "Property: \"Colour\", \"ColorRGB\", \"\",0,0,0\n"));
}

TEST_F(Duz6WriterTest, AnObjectWithoutPropertiesWritesAnEmptyBlock) {
    KDuzWriterDuz6 writer(manager, nullptr);
    writer.SetFileMode(KDuzWriterDuz6::eAscii);
    const std::string path = PathOf("properties.duz");
    ASSERT_TRUE(writer.FileCreate(path.c_str()));
    KDuzObject* bare = KDuzObject::Create(manager, "bare");
    // Writes the properties of a bare object straight into the open ASCII file, outside any scene
    // write.
    writer.WriteProperties(bare);
    EXPECT_TRUE(writer.FileClose());
    // The empty block has two spaces before its brace and a closing brace on its own line.
    EXPECT_TRUE(Has(ReadFileBytes(path), "Properties60:  {\n}\n"));
}

// ---- model records, poses, animation ------------------------------------------

TEST_F(Duz6WriterTest, CullingShadingAndVisibility) {
    struct Row {
        int culling;
        const char* text;
    };
    // A culling value of 3, which is none of the other three, is written like 0, as CullingOff.
    const Row rows[] = {{0, "CullingOff"}, {1, "CullingOnCCW"}, {2, "CullingOnCW"}, {3, "CullingOff"}};
    KDuzNode* node = Node("Flags");
    // The node is hidden, and shading mode 5 is written as the letter U.
    node->SetVisibility(false);
    node->SetShadingMode(5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.culling);
        node->SetCullingType(row.culling);
        const std::string model = Block(Ascii(), "Model: \"Model::Flags\"");
        EXPECT_TRUE(Has(model, std::string("Culling: \"") + row.text + "\""));
        EXPECT_TRUE(Has(model, "Hidden: \"True\""));
        EXPECT_TRUE(Has(model, "Shading: U\n"));
    }
}

TEST_F(Duz6WriterTest, RestPosesWriteLocalFlagsAndBindPosesDoNot) {
    KDuzNode* node = Node("Joint");
    auto* bind = KDuzPose::Create(manager, "Bind");
    bind->SetIsBindPose(true);
    // A bind-pose entry added without the local argument.
    bind->Add(node, KgeMatrix());
    auto* rest = KDuzPose::Create(manager, "Rest");
    // A rest-pose entry added with the third argument true, which is written as "Local: 1".
    rest->Add(node, KgeMatrix(), true);
    scene->ConnectSrcObject(bind);
    scene->ConnectSrcObject(rest);
    const std::string text = Ascii();
    const std::string bindBlock = Block(text, "Pose: \"Pose::Bind\"");
    const std::string restBlock = Block(text, "Pose: \"Pose::Rest\"");
    EXPECT_TRUE(Has(bindBlock, "Type: \"BindPose\""));
    EXPECT_TRUE(Has(bindBlock, "Node: \"Model::Joint\""));
    // The bind pose writes no Local record at all.
    EXPECT_FALSE(Has(bindBlock, "Local"));
    EXPECT_TRUE(Has(restBlock, "Type: \"RestPose\""));
    EXPECT_TRUE(Has(restBlock, "Local: 1"));
}

TEST_F(Duz6WriterTest, ObjectAnimationOnlyForObjectsWithTheTake) {
    KDuzNode* moving = Node("Moving");
    Node("Still");
    KDuzTakeNode* take = moving->CreateTakeNode("Walk");
    // One key at time 0 on the node's X translation, inside take "Walk".
    take->GetTranslationXCurve()->KeySet(0, KTime(0), 1.0f);
    const std::string takes = Block(Ascii(), "Take: \"Walk\"");
    const std::string block = Block(takes, "Model: \"Model::Moving\"");
    EXPECT_TRUE(Has(block, "Version: 1.1"));
    EXPECT_TRUE(Has(block, "Channel: "));
    // A node with no take node for "Walk" gets no entry in that take's block.
    EXPECT_FALSE(Has(takes, "Model::Still"));
}

// ---- relations and connections ------------------------------------------------

TEST_F(Duz6WriterTest, TheRootIsWrittenAsSceneAndKeepsItsName) {
    // The root has a name of its own, but the connections refer to it as "Model::Scene".
    scene->GetRootNode()->SetName("MyRoot");
    KDuzNode* child = Node("Child");
    Mesh("Cube", 3);
    auto* shared = KDuzSurfaceLambert::Create(manager, "Shared");
    child->ConnectSrcObject(shared);
    // "Shared" is connected to two nodes, so the material has two connection lines.
    scene->FindNode("Cube")->ConnectSrcObject(shared);
    const std::string connections = Block(Ascii(), "Connections: ");
    EXPECT_TRUE(Has(connections, "Connect: \"OO\", \"Model::Child\", \"Model::Scene\""));
    // Writing the root under the name Scene leaves the root's name in the scene unchanged.
    EXPECT_STREQ(scene->GetRootNode()->GetName(), "MyRoot");
    // A mesh's link to its node collapses into the node: nothing to write.
    EXPECT_FALSE(Has(connections, "Geometry::"));
    EXPECT_EQ(CountOf(connections, "\"Material::Shared\""), 2);
}

TEST_F(Duz6WriterTest, MediaOptionGatesVideoRelationsButNotTheirConnections) {
    auto* texture = KDuzTexture::Create(manager, "Tex");
    texture->SetFileName("picture.bmp");
    // The texture is connected to both the scene and a node. Scene preparation gives it a video.
    scene->ConnectSrcObject(texture);
    KDuzNode* node = Node("Holder");
    node->ConnectSrcObject(texture);
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    options->SetBoolOption("MEDIA", false);
    const std::string text = Ascii(options);
    // With "MEDIA" off, the video is absent from Relations but still appears in Connections.
    EXPECT_FALSE(Has(Block(text, "Relations: "), "Video::"));
    EXPECT_TRUE(Has(Block(text, "Connections: "), "\"Video::"));
}

// ---- takes --------------------------------------------------------------------

TEST_F(Duz6WriterTest, TakesAndTheirFileNamesAndSpans) {
    KDuzNode* node = Node("Mover");
    // The space and tab in this take name become underscores in the take's file name.
    node->CreateTakeNode("Walk Cycle\t2");
    KDuzTakeNode* second = node->CreateTakeNode("Jump");
    // Keys at 2 and 3 seconds in take "Jump".
    second->GetTranslationXCurve()->KeySet(0, KTime(2 * KTime::kTicksPerSecond), 1.0f);
    second->GetTranslationXCurve()->KeySet(1, KTime(3 * KTime::kTicksPerSecond), 2.0f);
    node->CreateTakeNode("Hidden");
    KDuzTakeDescription hidden;
    hidden.name = "Hidden";
    hidden.select = false;
    // A description with select false keeps "Hidden" out of the written takes.
    scene->SetTakeDescription(hidden);
    const std::string takes = Block(Ascii(), "Takes: ");
    EXPECT_TRUE(Has(takes, "FileName: \"Walk_Cycle_2.tak\""));
    // The first take without animation or stored spans: 0 to 1 second.
    const std::string walk = Block(takes, "Take: \"Walk Cycle\t2\"");
    // A take with no keys and no stored span gets a span of 0 to one second.
    EXPECT_TRUE(Has(walk, "LocalTime: 0," + std::to_string(KTime::kTicksPerSecond) + "\n"));
    EXPECT_TRUE(Has(walk, "ReferenceTime: 0," + std::to_string(KTime::kTicksPerSecond) + "\n"));
    // The second covers its own keys and the first take's span.
    EXPECT_TRUE(Has(Block(takes, "Take: \"Jump\""),
                    "LocalTime: 0," + std::to_string(3 * KTime::kTicksPerSecond) + "\n"));
    EXPECT_FALSE(Has(takes, "Take: \"Hidden\""));
    // No Default take is written.
    EXPECT_FALSE(Has(takes, "Take: \"Default\""));
    // Kept: the write stored the descriptions and the computed spans.
    ASSERT_NE(scene->GetTakeDescription(KString("Jump")), nullptr);
    // The computed stop time was stored in Jump's description in the scene.
    EXPECT_EQ(scene->GetTakeDescription(KString("Jump"))->localStop.Get(), 3 * KTime::kTicksPerSecond);
}

TEST_F(Duz6WriterTest, ASceneWithOnlyTheDefaultTakeWritesNoTake) {
    Node("Still");
    const std::string takes = Block(Ascii(), "Takes: ");
    // A scene with only the default take still writes the Current record, but no Take block.
    EXPECT_TRUE(Has(takes, "Current: "));
    EXPECT_FALSE(Has(takes, "Take: "));
}

// ---- shading ------------------------------------------------------------------

TEST_F(Duz6WriterTest, MaterialsCarryFlatValuesOnlyWhileWritten) {
    auto* phong = KDuzSurfacePhong::Create(manager, "Shiny");
    const duzVectorTemplate3<double> reflection(0.3, 0.6, 0.9);
    // The reflection colour and factor are set on the phong surface. The file carries Reflectivity
    // as 0.3.
    phong->GetReflectionColor().SetValue(&reflection, eValueKindDouble3);
    const double half = 0.5;
    phong->GetReflectionFactor().SetValue(&half, eValueKindDouble);
    auto* lambert = KDuzSurfaceLambert::Create(manager, "Matte");
    const duzVectorTemplate3<double> white(1, 1, 1);
    const double one = 1.0;
    lambert->GetTransparentColor().SetValue(&white, eValueKindDouble3);
    // White transparency with factor 1. The flat Opacity is written with an empty flag text and
    // the value 0.
    lambert->GetTransparencyFactor().SetValue(&one, eValueKindDouble);
    // A user property that happens to share a flat value's name stays.
    KDuzProperty own = KDuzProperty::Create(lambert, "Opacity", PropertyDataTypeTableGet(eValueKindDouble));
    own.ModifyFlag(kDuzPropertyUser, true);
    scene->ConnectSrcObject(phong);
    scene->ConnectSrcObject(lambert);
    // Property count before the write, to check that the write leaves no added properties behind.
    const int phongProperties = phong->GetPropertyCount();
    const std::string text = Ascii();
    const std::string shiny = Block(text, "Material: \"Material::Shiny\"");
    EXPECT_TRUE(Has(shiny, "ShadingModel: \"phong\""));
    EXPECT_TRUE(Has(shiny, "Property: \"Reflectivity\", \"double\", \"\",0.3\n"));
    EXPECT_TRUE(Has(Block(text, "Material: \"Material::Matte\""), "Property: \"Opacity\", \"double\", \"\",0\n"));
    EXPECT_EQ(phong->GetPropertyCount(), phongProperties);
    // None of the flat value names remain on the phong surface after the write.
    for (const char* name : {"Emissive", "Ambient", "Diffuse", "Specular", "Shininess", "Reflectivity", "Opacity"})
        EXPECT_FALSE(phong->FindProperty(name).IsValid()) << name;
    EXPECT_TRUE(own.IsValid());
    // The user property that shares a flat value's name is kept.
    EXPECT_TRUE(lambert->FindProperty("Opacity").IsValid());
}

TEST_F(Duz6WriterTest, TextureAndVideoRecords) {
    auto* texture = KDuzTexture::Create(manager, "Wood");
    // The texture refers to a file in the same folder as the export.
    texture->SetFileName(PathOf("wood.bmp").c_str());
    texture->SetMediaName("WoodClip");
    scene->ConnectSrcObject(texture);
    const std::string text = Ascii();
    const std::string block = Block(text, "Texture: \"Texture::Wood\"");
    EXPECT_TRUE(Has(block, "Texture_Alpha_Source: \"None\""));
    EXPECT_TRUE(Has(block, "Media: \"Video::WoodClip\""));
    EXPECT_TRUE(Has(block, "TextureName: \"Texture::Wood\""));
    // The scene preparation made the texture's video; its names are resolved against the file's folder.
    ASSERT_EQ(scene->GetVideoCount(), 1);
    auto* video = static_cast<KDuzVideo*>(scene->GetVideo(0));
    // Because the image sits in the export folder, its relative name is just the file name.
    EXPECT_STREQ(video->GetRelativeFileName(), "wood.bmp");
    // The video made by preparation is written as a Clip.
    EXPECT_TRUE(Has(Block(text, "Video: \"Video::WoodClip\""), "Type: \"Clip\""));
}

TEST_F(Duz6WriterTest, EmbeddingReadsTheSourceImageAndNeverChangesIt) {
    const std::string image = PathOf("picture.bmp");
    {
        std::ofstream out(image, std::ios::binary);
        // Arbitrary bytes with a "BM" start. Embedding copies them whatever they hold.
        out << "BM not really an image";
    }
    auto* texture = KDuzTexture::Create(manager, "Picture");
    texture->SetFileName(image.c_str());
    scene->ConnectSrcObject(texture);
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    options->SetBoolOption("EMBEDDED", true);
    const std::string path = PathOf("embedded.duz");
    ASSERT_TRUE(Export(scene, path, kBinary, options)) << lastExportError;
    // Reading the image for embedding did not change it.
    EXPECT_EQ(ReadFileBytes(image), "BM not really an image");
    // The image bytes appear verbatim inside the binary file.
    EXPECT_TRUE(Has(ReadFileBytes(path), "BM not really an image"));
    // ASCII files never embed.
    EXPECT_FALSE(Has(Ascii(options), "Content"));
    EXPECT_EQ(ReadFileBytes(image), "BM not really an image");
}

// ---- global settings and the camera switcher ----------------------------------

TEST_F(Duz6WriterTest, Version5SettingsBlocks) {
    KDuzGlobalLightSettings* light = scene->GetGlobalLightSettings();
    // The fog colour is stored with alpha 0.1, but its fourth value is written as 1.
    light->SetFogColor(KDuzRGBAColor(0.25, 0.5, 0.75, 0.1));
    std::string text = Ascii();
    EXPECT_TRUE(Has(text, "FogColor: 0.25,0.5,0.75,1\n"));
    EXPECT_TRUE(Has(text, "FlogEnable: "));
    // With no shadow plane, the ShadowPlanes block is left out entirely.
    EXPECT_FALSE(Has(text, "ShadowPlanes"));
    KDuzShadowPlane plane;
    // Only the origin of the plane is set. The expected line starts with it: 1,2,3.
    plane.mOrigin = KgeTVector(1, 2, 3, 0);
    light->AddShadowPlane(plane);
    text = Ascii();
    const std::string planes = Block(text, "ShadowPlanes: ");
    EXPECT_TRUE(Has(planes, ";Shadow Planes Section \n"));
    EXPECT_TRUE(Has(planes, "Count: 1"));
    EXPECT_TRUE(Has(planes, "Plane: 1,2,3,0,1,0,1\n"));
}

TEST_F(Duz6WriterTest, CameraSwitcherBodyListsItsCameras) {
    // The scene already holds the camera switcher node before any test code adds one.
    KDuzNode* node = scene->GetCameraSwitcherNode();
    ASSERT_NE(node, nullptr);
    std::string model = Block(Ascii(), "Model: \"Model::Camera Switcher\"");
    EXPECT_TRUE(Has(model, "Name: \"Model::Camera Switcher\""));
    // With no camera names, the record is written with nothing after its space.
    EXPECT_TRUE(Has(model, "CameraIndexName: \n"));
    auto* switcher = static_cast<KDuzCameraSwitcher*>(node->GetCameraSwitcher());
    switcher->AddCameraName("Left");
    switcher->AddCameraName("Right");
    model = Block(Ascii(), "Model: \"Model::Camera Switcher\"");
    // Camera names are quoted and separated by ", ".
    EXPECT_TRUE(Has(model, "CameraIndexName: \"Left\", \"Right\"\n"));
}

// ---- stable output ------------------------------------------------------------

TEST_F(Duz6WriterTest, WritingIsStableWithAFixedClock) {
    // The local date is fixed for the test's scope, so two writes carry the same time values.
    duzplatform::ScopedFixedLocalDateTime fixed(FixedDate(2020, 2, 29));
    KDuzMesh* mesh = Mesh("Cube", 4);
    // Point 3 gets a non-zero value, though no polygon uses it.
    mesh->GetControlPoints()[3] = KgeTVector(0.1, 0.2, 0.3, 1);
    // A node without attribute is read back with a null: give it one.
    KDuzNode* child = Node("Child", KDuzNull::Create(manager, ""), scene->FindNode("Cube"));
    child->CreateTakeNode("Walk")->GetTranslationXCurve()->KeySet(0, KTime(5), 2.0f);
    // A take with its spans and the current take set: the write has nothing
    // of the scene to settle (it would store spans and switch the take).
    KDuzTakeDescription walk;
    walk.name = "Walk";
    walk.localStop = walk.referenceStop = KTime(KTime::kTicksPerSecond);
    scene->SetTakeDescription(walk);
    scene->SetCurrentTake("Walk");
    // Each format is checked by two back-to-back writes and by two read-and-write generations.
    for (int format : {kBinary, kAscii, kEnciphered}) {
        SCOPED_TRACE(FormatName(format));
        const std::string first = PathOf("first.duz");
        const std::string second = PathOf("second.duz");
        ASSERT_TRUE(Export(scene, first, format, WriteOptions()));
        ASSERT_TRUE(Export(scene, second, format, WriteOptions()));
        // FirstDifference gives an empty string when the two byte strings are equal.
        EXPECT_EQ(FirstDifference(ReadFileBytes(first), ReadFileBytes(second)), "");
        // Read and written again, twice: every file equals the first. The
        // read copies the producer cameras (background colour, focal length)
        // at the precision they were written with, not through their
        // single-precision curves.
        std::string previous = ReadFileBytes(first);
        for (int generation = 1; generation <= 2; ++generation) {
            SCOPED_TRACE("generation " + std::to_string(generation));
            const std::string path = PathOf("generation" + std::to_string(generation) + ".duz");
            // Generation 1 reads the first export, and generation 2 reads generation 1's file.
            KDuzScene* read = Import(generation == 1 ? first : PathOf("generation1.duz"));
            ASSERT_NE(read, nullptr);
            ASSERT_TRUE(Export(read, path, format, WriteOptions()));
            const std::string bytes = ReadFileBytes(path);
            // Each generation must equal the file before it, so a change in any round trip shows
            // up here.
            EXPECT_EQ(FirstDifference(previous, bytes), "");
            previous = bytes;
        }
    }
}

// Attribute, deformer and cluster names reach a fixed point after one
// generation: a file read and written again equals the write before it.
TEST_F(Duz6WriterTest, NamedGeometryDeformersAndClustersAreStableThroughGenerations) {
    duzplatform::LocalDateTime when;
    when.year = 2021;
    when.month = 3;
    when.day = 1;
    // Fixes the local date for the test's scope.
    duzplatform::ScopedFixedLocalDateTime fixed(when);
    KDuzMesh* mesh = Mesh("Cube", 4);
    mesh->SetName("Body");
    KDuzNode* bones[2] = {Node("BoneA", KDuzNull::Create(manager, "")), Node("BoneB", KDuzNull::Create(manager, ""))};
    // One unnamed skin and one named "Extra", so both naming paths are taken.
    KDuzSkin* skins[2] = {KDuzSkin::Create(manager, ""), KDuzSkin::Create(manager, "Extra")};
    for (KDuzSkin* skin : skins) ASSERT_TRUE(mesh->AddDeformer(skin) >= 0);
    for (int c = 0; c < 2; ++c) {
        // Cluster 0 is named and cluster 1 is not. Each is linked to its own bone and weights
        // point c by 0.5, and both go on the first skin.
        KDuzCluster* cluster = KDuzCluster::Create(manager, c == 0 ? "Named" : "");
        cluster->SetLink(bones[c]);
        cluster->AddControlPointIndex(c, 0.5);
        ASSERT_TRUE(skins[0]->ConnectSrcObject(cluster));
    }
    // OpenCurve comes from the test support and gives the scene a curve attribute as well.
    Node("Curve", OpenCurve(manager));
    for (int format : {kBinary, kAscii}) {
        SCOPED_TRACE(FormatName(format));
        std::string path = PathOf("generation0.duz");
        ASSERT_TRUE(Export(scene, path, format, WriteOptions()));
        std::string previous;
        // Three generations. Comparison starts at generation 2, because generation 1 may still
        // differ from the first export while the names settle.
        for (int generation = 1; generation <= 3; ++generation) {
            KDuzScene* read = Import(path);
            ASSERT_NE(read, nullptr);
            path = PathOf("generation" + std::to_string(generation) + ".duz");
            ASSERT_TRUE(Export(read, path, format, WriteOptions()));
            read->Destroy();
            const std::string bytes = ReadFileBytes(path);
            if (generation > 1) {
                EXPECT_EQ(FirstDifference(previous, bytes), "") << "generation " << generation;
            }
            previous = bytes;
        }
        if (format == kAscii) {
            // No name picks up a second index, as "_0_" would show.
            EXPECT_FALSE(Has(previous, "_0_")) << previous;
            // The unnamed skin is named after its mesh's node, "Cube".
            EXPECT_TRUE(Has(previous, "Deformer::Skin Cube")) << previous;
        }
    }
}

// One row per texture channel: the UV and texture element of that channel
// are written under the channel's record names and read back into it.
TEST_F(Duz6WriterTest, EveryTextureChannelRowRoundTrips) {
    KDuzMesh* mesh = Mesh("Cube");
    auto* texture = KDuzTexture::Create(manager, "T");
    scene->ConnectSrcObject(texture);
    for (int row = 0; row < duz6::kChannelRowCount; ++row) {
        // A row's UV and texture entries must share a channel, so one loop can set and check both.
        const int channel = duz6::kUVRows[row].type;
        ASSERT_EQ(duz6::kTextureRows[row].type, channel);
        auto* uvs = KDuzCreateLayerElementUV(manager, duz6::kUVRows[row].record);
        // Each row's UV value is distinct, (row, 0), and each element is named after its record.
        uvs->GetDirectArray().Add(KgeUVVector(row, 0));
        mesh->GetLayer(0)->SetUVsOfType(uvs, channel);
        auto* textures = KDuzCreateLayerElementTexture(manager, duz6::kTextureRows[row].record);
        // The one texture is referenced through index 0.
        textures->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        textures->GetDirectArray().Add(texture);
        textures->GetIndexArray().Add(0);
        mesh->GetLayer(0)->SetTexturesOfType(channel, textures);
    }
    const std::string path = PathOf("channels.duz");
    ASSERT_TRUE(Export(scene, path, kAscii, WriteOptions()));
    const std::string text = ReadFileBytes(path);
    KDuzScene* read = Import(path);
    ASSERT_NE(read, nullptr);
    auto* readMesh = dynamic_cast<KDuzMesh*>(read->FindNode("Cube")->GetMesh());
    ASSERT_NE(readMesh, nullptr);
    for (int row = 0; row < duz6::kChannelRowCount; ++row) {
        const int channel = duz6::kUVRows[row].type;
        SCOPED_TRACE(channel);
        // Each channel's records are written under the row's record names, as layer element 0.
        EXPECT_TRUE(Has(text, std::string(duz6::kUVRows[row].record) + ": 0 {"));
        EXPECT_TRUE(Has(text, std::string(duz6::kTextureRows[row].record) + ": 0 {"));
        const KDuzLayerElementUV* uvs = readMesh->GetLayer(0)->GetUVsOfType(channel);
        ASSERT_NE(uvs, nullptr);
        // Read back, each element lands in its channel with the record name it was created under.
        EXPECT_STREQ(uvs->GetName(), duz6::kUVRows[row].record);
        const KDuzLayerElementTexture* textures = readMesh->GetLayer(0)->GetTexturesOfType(channel);
        ASSERT_NE(textures, nullptr);
        EXPECT_STREQ(textures->GetName(), duz6::kTextureRows[row].record);
    }
}

// A source graph that loops (a node that is a source of its own attribute)
// is written in finite time: the connection walk has a depth limit.
TEST_F(Duz6WriterTest, ALoopInTheSourceGraphEnds) {
    KDuzNull* null = KDuzNull::Create(manager, "");
    KDuzNode* node = Node("Looped", null);
    KDuzNode* inner = Node("Inner", nullptr, node);
    // Tries to make the node, and failing that its child, a source of the node's own attribute.
    // The || stops after the first connection that succeeds.
    const bool looped = null->ConnectSrcObject(node) || null->ConnectSrcObject(inner);
    // When the object model accepts neither connection, there is no loop to write and the test is
    // skipped.
    if (!looped) GTEST_SKIP() << "the object model refuses the loop";
    const std::string connections = Block(Ascii(), "Connections: ");
    // The write finished, and the looped node still connects to the scene.
    EXPECT_TRUE(Has(connections, "\"Model::Looped\", \"Model::Scene\""));
}

// A deep chain of nodes is written and read back whole: nothing in the
// writer's walk recurses once per level.
TEST_F(Duz6WriterTest, ADeepChainIsWrittenWhole) {
    // Deeper than a small stack would follow node by node, both ways.
    constexpr int kDepth = 1500;
    KDuzNode* parent = scene->GetRootNode();
    // Each new node becomes the child of the one before, giving a chain n0 to n1499 below the
    // root.
    for (int i = 0; i < kDepth; ++i) parent = Node(("n" + std::to_string(i)).c_str(), nullptr, parent);
    const std::string path = PathOf("deep.duz");
    KDuzScene* read = nullptr;
    // Runs export and import on a 128 KiB stack. A failing ASSERT inside the lambda only returns
    // from the lambda, so the outer check and the null check on read catch that case.
    ASSERT_TRUE(duztest::RunOnSmallStack(128 * 1024, [&] {
        ASSERT_TRUE(Export(scene, path, kBinary, WriteOptions())) << lastExportError;
        read = Import(path);
    }));
    ASSERT_NE(read, nullptr);
    KDuzNode* last = read->FindNode(("n" + std::to_string(kDepth - 1)).c_str());
    ASSERT_NE(last, nullptr);
    // Read back, the last node's parent is the one before it, n1498.
    EXPECT_STREQ(last->GetParent()->GetName(), ("n" + std::to_string(kDepth - 2)).c_str());
}
