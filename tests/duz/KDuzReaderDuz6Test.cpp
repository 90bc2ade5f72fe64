/*
 * Reads DUZ 6 text files into a scene and checks what the reader builds: nodes and their parents,
 * node attributes, properties with their flags and limits, connections, takes, read options and
 * runtime classes. Most tests build a file body from kDefinitions and an Objects block, hand it to
 * the fixture's Load, and then look objects up through the reader's name maps, the scene, or the
 * reader's file object. Tests that need finer control write the file themselves, call FileOpen and
 * then Read or GetReadOptions, and close before reopening the same path. A record's kind counts
 * only when it is listed under Definitions, so tests that read textures or constraints splice that
 * kind into the shared list.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/geometry/KDuzGeometryBase.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "duz/KDuzReaderDuz6TestFixture.h"

using namespace duzsdk;

namespace {

// Lists four distinct kinds; "Model" appears twice, once with a Count block, and is kept only
// once. Texture, Constraint and Material are absent, so records of those kinds are read only in
// tests that add their kind.
const char* const kDefinitions =
    "Definitions:  {\n"
    "    ObjectType: \"Model\" {\n"
    "        Count: 3\n"
    "    }\n"
    "    ObjectType: \"GlobalSettings\" {\n"
    "    }\n"
    "    ObjectType: \"Geometry\" {\n"
    "    }\n"
    "    ObjectType: \"Pose\" {\n"
    "    }\n"
    "    ObjectType: \"Model\" {\n"
    "    }\n"
    "}\n";

// A file of one null model "Model::N" whose property block holds `rows`.
std::string NullModelN(const std::string& rows) {
    // The model has no Version line, so it counts as an old model, as the hierarchy test shows for
    // such a record.
    return std::string(kDefinitions) +
           "Objects:  {\n"
           "    Model: \"Model::N\", \"Null\" {\n"
           "        Properties60:  {\n" +
           rows +
           "        }\n"
           "    }\n"
           "}\n";
}

// The properties of a node as made, before anything is added to it.
int FreshNodePropertyCount() {
    // A manager of its own keeps this probe node out of the fixture's manager. The count is what
    // an untouched node has, and tests measure against it how many properties a read added.
    KDuzSdkManager* fresh = KDuzSdkManager::Create();
    const int count = KDuzNode::Create(fresh, "Fresh")->GetPropertyCount();
    fresh->Destroy();
    return count;
}

}  // namespace

// Three models are read (Cube, Child and Old); the "Unlisted" record has no entry in Definitions
// and makes nothing.
TEST_F(Duz6ReaderTest, ModelsAndConnectionsBuildTheHierarchy) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::Cube\", \"Mesh\" {\n"
                             "        Version: 232\n"
                             "    }\n"
                             "    Model: \"Model::Child\", \"Null\" {\n"
                             "        Version: 232\n"
                             "    }\n"
                             "    Model: \"Model::Old\", \"Null\" {\n"
                             "    }\n"
                             "    Unlisted: \"Unlisted::X\", \"\" {\n"
                             "    }\n"
                             "}\n"
                             "Connections:  {\n"
                             "    Connect: \"OO\", \"Model::Cube\", \"Model::Scene\"\n"
                             "    Connect: \"OO\", \"Model::Child\", \"Model::Cube\"\n"
                             "    Connect: \"OO\", \"Model::Child\", \"Model::Cube\"\n"
                             "    Connect: \"OO\", \"Model::Old\", \"Model::Missing\"\n"
                             "}\n";
    ASSERT_TRUE(Load(body)) << reader->GetLastErrorString();
    KDuzNode* cube = reader->FindNodeByName("Cube");
    KDuzNode* child = reader->FindNodeByName("Child");
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(child, nullptr);
    // Old still counts even though its connection named a parent that does not exist; that
    // connection does not make the read fail.
    EXPECT_EQ(reader->GetNodeMapCount(), 3);
    // Connecting to "Model::Scene" puts the node under the scene's root node, which the name map
    // also returns for that name.
    EXPECT_EQ(cube->GetParent(), scene->GetRootNode());
    EXPECT_EQ(child->GetParent(), cube);
    // The repeated Child-to-Cube connection adds the child only once.
    EXPECT_EQ(cube->GetChildCount(), 1);
    // The "Mesh" subtype gives the node a mesh attribute.
    EXPECT_NE(cube->GetMesh(), nullptr);
    EXPECT_EQ(reader->FindObjectByName("Model::Scene"), scene->GetRootNode());
    EXPECT_EQ(reader->FindObjectByName("Unlisted::X"), nullptr);
    // The record without "Version" counts as old.
    EXPECT_FALSE(cube->GetLegacyModel());
    EXPECT_TRUE(reader->FindNodeByName("Old")->GetLegacyModel());
    // The reader's own file object knows the names too.
    EXPECT_EQ(reader->GetFileObject()->FindObjectByName("Model::Cube"), cube);
}

// An old file's skeleton below a parent that is no skeleton inherits its
// parent's scaling fully; a current model keeps what its file says, also
// when the file holds no old model at all.
TEST_F(Duz6ReaderTest, OnlyOldSkeletonsChangeTheirInheritType) {
    // Builds a "LimbNode" model of the given version whose block sets InheritType to 2.
    auto limb = [](const char* name, int version) {
        return std::string("    Model: \"Model::") + name + "\", \"LimbNode\" {\n        Version: " +
               std::to_string(version) +
               "\n        Properties60:  {\n            Property: \"InheritType\", \"enum\", \"\",2\n        }\n"
               "    }\n";
    };
    struct Case {
        bool withOld;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.withOld);
        // TearDown and SetUp give each case a fresh reader and scene, so nothing from the first
        // case's read carries over.
        TearDown();
        SetUp();
        // Without the old model, the connection naming Model::Old finds no object, and the file
        // holds no old model at all.
        const std::string body = std::string(kDefinitions) + "Objects:  {\n" +
                                 "    Model: \"Model::Parent\", \"Null\" {\n        Version: 232\n    }\n" +
                                 (c.withOld ? limb("Old", 100) : "") + limb("Current", 232) +
                                 "}\nConnections:  {\n"
                                 "    Connect: \"OO\", \"Model::Parent\", \"Model::Scene\"\n"
                                 "    Connect: \"OO\", \"Model::Old\", \"Model::Parent\"\n"
                                 "    Connect: \"OO\", \"Model::Current\", \"Model::Parent\"\n"
                                 "}\n";
        ASSERT_TRUE(Load(body)) << reader->GetLastErrorString();
        KDuzNode* current = reader->FindNodeByName("Current");
        ASSERT_NE(current, nullptr);
        // The current limb keeps the 2 from its file in both cases.
        EXPECT_EQ(current->GetTransformationInheritType(), 2);
        if (c.withOld) {
            KDuzNode* old = reader->FindNodeByName("Old");
            ASSERT_NE(old, nullptr);
            // The version 100 limb under the Null parent ends up at 1, not the 2 its file says.
            EXPECT_EQ(old->GetTransformationInheritType(), 1);
        }
    }
}

TEST_F(Duz6ReaderTest, DefinitionsKeepFileOrderAndCase) {
    Write("Definitions:  {\n"
          "    ObjectType: \"Model\"\n"
          "    Other: 1\n"
          "    ObjectType: \"Geometry\"\n"
          "    ObjectType: \"model\"\n"
          "    ObjectType: \"Model\"\n"
          "}\n");
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    // ReadDefinitions is called on its own here rather than through Read, so the main section is
    // opened by hand first.
    ASSERT_TRUE(reader->GetFileObject()->ProjectOpenMainSection());
    KDuzReaderDuz6::KindList kinds;
    EXPECT_TRUE(reader->ReadDefinitions(scene, kinds));
    // Five ObjectType entries give three kinds. The second "Model" is dropped as a repeat, while
    // "model", which differs only in case, is kept after "Geometry" in file order; the "Other"
    // field is ignored.
    ASSERT_EQ(kinds.size(), 3u);
    EXPECT_STREQ(kinds[0].Buffer(), "Model");
    EXPECT_STREQ(kinds[1].Buffer(), "Geometry");
    EXPECT_STREQ(kinds[2].Buffer(), "model");
}

TEST_F(Duz6ReaderTest, FileWithoutDefinitionsReadsNoObjects) {
    ASSERT_TRUE(Load("Objects:  {\n"
                     "    Model: \"Model::Cube\", \"Mesh\" {\n"
                     "    }\n"
                     "}\n"));
    // Without Definitions no kind is known, so even the mesh record makes no node.
    EXPECT_EQ(reader->GetNodeMapCount(), 0);
}

// A model with an empty subtype becomes a camera switcher only when its name is "Camera Switcher";
// any other name gets a mesh.
TEST_F(Duz6ReaderTest, EmptySubTypeMakesMeshOrCameraSwitcher) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::Camera Switcher\", \"\" {\n"
                             "    }\n"
                             "    Model: \"Model::Plain\", \"\" {\n"
                             "    }\n"
                             "}\n";
    ASSERT_TRUE(Load(body));
    KDuzNode* plain = reader->FindNodeByName("Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain->GetMesh(), nullptr);
    KDuzNode* switcher = reader->FindNodeByName("Camera Switcher");
    ASSERT_NE(switcher, nullptr);
    EXPECT_NE(switcher->GetCameraSwitcher(), nullptr);
    // The switcher read from the file becomes the scene's camera switcher node.
    EXPECT_EQ(scene->GetCameraSwitcherNode(), switcher);
}

TEST_F(Duz6ReaderTest, TwoCameraSwitchersKeepTheLastByName) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::B Switch\", \"CameraSwitcher\" {\n"
                             "    }\n"
                             "    Model: \"Model::A Switch\", \"CameraSwitcher\" {\n"
                             "    }\n"
                             "}\n"
                             "Connections:  {\n"
                             "    Connect: \"OO\", \"Model::A Switch\", \"Model::Scene\"\n"
                             "    Connect: \"OO\", \"Model::B Switch\", \"Model::Scene\"\n"
                             "}\n";
    ASSERT_TRUE(Load(body));
    // "A Switch" is read second, but "B Switch" sorts after it by name, so B is the one kept.
    KDuzNode* kept = reader->FindNodeByName("B Switch");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(scene->GetCameraSwitcherNode(), kept);
    // The replaced one is gone from every map, so the connection naming it
    // found nothing (and touched no freed memory).
    EXPECT_EQ(reader->FindNodeByName("A Switch"), nullptr);
    EXPECT_EQ(reader->FindObjectByName("Model::A Switch"), nullptr);
    EXPECT_EQ(reader->GetFileObject()->FindObjectByName("Model::A Switch"), nullptr);
    // Neither the full name nor the short name remains in the file object's map.
    EXPECT_EQ(reader->GetFileObject()->FindObjectByName("A Switch"), nullptr);
}

// Geometry and Pose are listed kinds, but their subtypes "Blob" and "OtherPose" are unknown.
TEST_F(Duz6ReaderTest, UnknownKindsGetRuntimeClasses) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Geometry: \"Geometry::G1\", \"Blob\" {\n"
                             "        Properties60:  {\n"
                             "            Property: \"Size\", \"double\", \"\",2.5\n"
                             "        }\n"
                             "    }\n"
                             "    Geometry: \"Geometry::G2\", \"Blob\" {\n"
                             "    }\n"
                             "    Pose: \"Pose::P\", \"OtherPose\" {\n"
                             "    }\n"
                             "}\n";
    ASSERT_TRUE(Load(body));
    KDuzObject* first = reader->FindObjectByName("Geometry::G1");
    KDuzObject* second = reader->FindObjectByName("Geometry::G2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The runtime class is named kind, underscore, subtype: "Geometry" and "Blob" give
    // "Geometry_Blob".
    EXPECT_STREQ(first->GetRuntimeClassId().GetName(), "Geometry_Blob");
    // The second record with the same pair reuses that class rather than making another.
    EXPECT_TRUE(first->GetRuntimeClassId() == second->GetRuntimeClassId());
    // The properties of such a record are still read onto it.
    EXPECT_DOUBLE_EQ(first->FindProperty("Size").GetDouble(), 2.5);
    // An unknown pose subtype makes no object, so the scene counts no pose.
    EXPECT_EQ(reader->FindObjectByName("Pose::P"), nullptr);
    EXPECT_EQ(scene->GetPoseCount(), 0);
}

// Each row gives a name, a type, a flag string and then values, and each row exercises one way the
// tail of values is read.
TEST_F(Duz6ReaderTest, Properties60ValuesFlagsAndUserTails) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::N\", \"Null\" {\n"
                             "        Version: 232\n"
                             "        Properties60:  {\n"
                             "            Property: \"Lcl Translation\", \"Lcl Translation\", \"A+\",1,2,3\n"
                             "            Property: \"Weight\", \"double\", \"\",0.25\n"
                             "            Property: \"Count\", \"int\", \"AU\",7,1,9\n"
                             "            Property: \"Mode\", \"enum\", \"U\",1,\"a~b~c~\"\n"
                             "            Property: \"Empty\", \"enum\", \"U\",0,\"\"\n"
                             "            Property: \"Label\", \"KString\", \"\", \"hello\"\n"
                             "            Property: \"Go\", \"Action\", \"\"\n"
                             "            Property: \"Strange\", \"NoSuchType\", \"\", 4\n"
                             "        }\n"
                             "    }\n"
                             "}\n";
    ASSERT_TRUE(Load(body));
    KDuzNode* node = reader->FindNodeByName("N");
    ASSERT_NE(node, nullptr);
    const auto t = node->GetLclTranslation();
    EXPECT_DOUBLE_EQ(t[0], 1.0);
    EXPECT_DOUBLE_EQ(t[2], 3.0);
    KDuzProperty translation = node->FindProperty("Lcl Translation");
    // "A+" sets the animatable flag and kDuzPropertyFlag8, but not the user flag.
    EXPECT_TRUE(translation.GetFlag(kDuzPropertyAnimatable));
    EXPECT_TRUE(translation.GetFlag(kDuzPropertyFlag8));
    EXPECT_FALSE(translation.GetFlag(kDuzPropertyUser));

    KDuzProperty weight = node->FindProperty("Weight");
    ASSERT_TRUE(weight.IsValid());
    // A "double" row gets the data type named "Number".
    EXPECT_STREQ(weight.GetDataType().GetName(), "Number");
    EXPECT_DOUBLE_EQ(weight.GetDouble(), 0.25);

    KDuzProperty count = node->FindProperty("Count");
    ASSERT_TRUE(count.IsValid());
    // With "AU" and the values 7,1,9, the first value becomes the property's value and the next
    // two its minimum and maximum; the U marks it as a user property.
    EXPECT_DOUBLE_EQ(count.GetDouble(), 7.0);
    EXPECT_TRUE(count.GetFlag(kDuzPropertyAnimatable));
    EXPECT_TRUE(count.GetFlag(kDuzPropertyUser));
    EXPECT_DOUBLE_EQ(count.GetMinLimit(), 1.0);
    EXPECT_DOUBLE_EQ(count.GetMaxLimit(), 9.0);

    KDuzProperty mode = node->FindProperty("Mode");
    // "a~b~c~" splits at each '~' into three names, and the trailing '~' adds no empty fourth
    // name.
    ASSERT_EQ(mode.GetEnumCount(), 3);
    EXPECT_STREQ(mode.GetEnumValue(0), "a");
    EXPECT_STREQ(mode.GetEnumValue(2), "c");
    EXPECT_DOUBLE_EQ(mode.GetDouble(), 1.0);
    // An empty list string still yields one entry.
    EXPECT_EQ(node->FindProperty("Empty").GetEnumCount(), 1);

    EXPECT_STREQ(node->FindProperty("Label").GetString().Buffer(), "hello");
    // An "Action" row with no value still makes a valid property.
    EXPECT_TRUE(node->FindProperty("Go").IsValid());
    KDuzProperty strange = node->FindProperty("Strange");
    EXPECT_TRUE(strange.IsValid());
    // The unknown type name "NoSuchType" keeps the property but leaves it without a valid data
    // type.
    EXPECT_FALSE(strange.GetDataType().IsValid());
}

// Connect codes must match exactly. "oo" (lower case) and "OOO" (too long) are ignored, and "OP"
// naming a missing object and "PO" naming an unknown property make no link.
TEST_F(Duz6ReaderTest, ConnectCodesAreExact) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::A\", \"Null\" {\n"
                             "    }\n"
                             "    Model: \"Model::B\", \"Null\" {\n"
                             "    }\n"
                             "    Model: \"Model::C\", \"Null\" {\n"
                             "    }\n"
                             "}\n"
                             "Connections:  {\n"
                             "    Connect: \"oo\", \"Model::A\", \"Model::B\"\n"
                             "    Connect: \"OOO\", \"Model::A\", \"Model::B\"\n"
                             "    Connect: \"OP\", \"Model::A\", \"Model::Missing\", \"Model::B\"\n"
                             "    Connect: \"PO\", \"Model::A\", \"NoSuchProperty\", \"Model::B\"\n"
                             "    Connect: \"OO\", \"Model::C\", \"Model::B\"\n"
                             "}\n";
    ASSERT_TRUE(Load(body));
    KDuzNode* a = reader->FindNodeByName("A");
    KDuzNode* b = reader->FindNodeByName("B");
    KDuzNode* c = reader->FindNodeByName("C");
    // None of the first four rows linked A to B, so A has no parent and B has no source A.
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_FALSE(b->IsConnectedSrcObject(a));
    // The value after a skipped record does not leak into the next one.
    EXPECT_EQ(c->GetParent(), b);
}

// Covers the error paths: a read with no options object, and a reader that has no file.
TEST_F(Duz6ReaderTest, RejectedReadsReportAndLeaveAnEmptyScene) {
    // No options: error 6, the scene still cleared.
    KDuzNode* stray = KDuzNode::Create(manager, "stray");
    // A node added before the read shows that the scene is cleared even when the read then fails.
    scene->GetRootNode()->AddChild(stray);
    Write(kDefinitions);
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    EXPECT_FALSE(reader->Read(scene, nullptr));
    EXPECT_EQ(reader->GetLastErrorID(), KDuzReader::eStreamOptionsNotSet);
    // The stray child is gone even though the read stopped at the missing options.
    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);

    // No file: error 3.
    KDuzReaderDuz6 closed(manager, nullptr);
    EXPECT_FALSE(closed.Read(scene, options));
    EXPECT_EQ(closed.GetLastErrorID(), KDuzReader::eFileNotOpened);
    EXPECT_FALSE(closed.FileClose());
    EXPECT_EQ(closed.GetLastErrorID(), KDuzReader::eFileNotOpened);
    int major = -1, minor = -1, revision = -1;
    // With no file, the version reads as 0.0.0, and every out value is overwritten, including
    // those that started at -1.
    closed.GetVersion(major, minor, revision);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(revision, 0);
}

TEST_F(Duz6ReaderTest, OpenCloseAndVersion) {
    Write(kDefinitions);
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    EXPECT_TRUE(reader->IsFileOpen());
    int major = 0, minor = 0, revision = 0;
    // The file written by the fixture reads as version 6.1.0.
    reader->GetVersion(major, minor, revision);
    EXPECT_EQ(major, 6);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(revision, 0);
    KString camera, mode;
    double width = 1.0, height = 1.0;
    // The file gives no default render resolution, so false is returned and the width passed in is
    // left as it was.
    EXPECT_FALSE(reader->GetDefaultRenderResolution(camera, mode, width, height));
    EXPECT_EQ(width, 1.0);
    EXPECT_TRUE(reader->FileClose());
    EXPECT_FALSE(reader->IsFileOpen());

    // A failed open keeps the file object, as the importer expects.
    EXPECT_FALSE(reader->FileOpen((folder / "missing.duz").string().c_str()));
    EXPECT_TRUE(reader->IsFileOpen());
    // The failed open leaves an error message behind, and the read that follows still fails.
    EXPECT_NE(std::string(reader->GetLastErrorString()), "");
    EXPECT_FALSE(reader->Read(scene, options));
}

TEST_F(Duz6ReaderTest, GivenFileObjectKeepsTheCallersNames) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::Cube\", \"Mesh\" {\n"
                             "    }\n"
                             "}\n";
    Write(body);
    IDuzObject* file = IDuzObject::Create();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->ProjectOpen(path.c_str(), true, false));
    KDuzObject* marker = KDuzObject::Create(manager, "marker");
    // The caller's file object already maps "Mine::marker" before the read.
    file->MapObjectName("Mine::marker", marker);
    const int before = file->GetMappedNameCount();
    // Reading from a given file object does not take it over. The map holds exactly as many names
    // after the read as before, the caller's own mapping still resolves, the reader reports no
    // open file, and the caller destroys the object itself.
    ASSERT_TRUE(reader->ReadFromFileObject(scene, options, file));
    EXPECT_NE(reader->FindNodeByName("Cube"), nullptr);
    EXPECT_EQ(file->GetMappedNameCount(), before);
    EXPECT_EQ(file->FindObjectByName("Mine::marker"), marker);
    EXPECT_FALSE(reader->IsFileOpen());
    file->Destroy();
}

TEST_F(Duz6ReaderTest, DuplicateFullNamesBindToTheFirstObject) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::Twin\", \"Null\" {\n"
                             "        Properties60:  {\n"
                             "            Property: \"Tag\", \"int\", \"\",1\n"
                             "        }\n"
                             "    }\n"
                             "    Model: \"Model::Twin\", \"Null\" {\n"
                             "        Properties60:  {\n"
                             "            Property: \"Tag\", \"int\", \"\",2\n"
                             "        }\n"
                             "    }\n"
                             "}\n";
    // Both records are named "Model::Twin".
    ASSERT_TRUE(Load(body));
    KDuzObject* twin = reader->FindObjectByName("Model::Twin");
    ASSERT_NE(twin, nullptr);
    // The name resolves to the first record, whose Tag is 1, not the second record's 2.
    EXPECT_DOUBLE_EQ(twin->FindProperty("Tag").GetDouble(), 1.0);
}

TEST_F(Duz6ReaderTest, TakesAreReadOnlyWhenDescribed) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::Cube\", \"Null\" {\n"
                             "    }\n"
                             "}\n"
                             "Takes:  {\n"
                             "    Current: \"Run\"\n"
                             "    Take: \"Run\" {\n"
                             "        Model: \"Model::Cube\" {\n"
                             "        }\n"
                             "    }\n"
                             "    Take: \"Skip\" {\n"
                             "        Model: \"Model::Cube\" {\n"
                             "        }\n"
                             "    }\n"
                             "}\n";
    // No descriptions in the options: "Takes" is not read at all.
    ASSERT_TRUE(Load(body));
    // The fixture's options describe no takes, so "Takes" is skipped and the cube keeps its single
    // take node.
    EXPECT_EQ(scene->GetTakeDescriptionCount(), 0);
    EXPECT_EQ(reader->FindNodeByName("Cube")->GetTakeNodeCount(), 1);
    ASSERT_TRUE(reader->FileClose());

    auto* run = new KDuzTakeDescription();
    run->name = "Run";
    options->AddTakeDescription(run);
    auto* skip = new KDuzTakeDescription();
    skip->name = "Skip";
    // "Skip" is marked as not selected, so only "Run" is read.
    skip->select = false;
    options->AddTakeDescription(skip);
    options->SetStringOption("CURRENT TAKE NAME", "Run");
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    ASSERT_TRUE(reader->Read(scene, options));
    KDuzNode* cube = reader->FindNodeByName("Cube");
    // The one take node from before plus "Run" makes two; "Skip" adds none.
    ASSERT_EQ(cube->GetTakeNodeCount(), 2);
    EXPECT_STREQ(cube->GetTakeNodeName(1), "Run");
    // "CURRENT TAKE NAME" made the take read current everywhere.
    EXPECT_EQ(cube->GetCurrentTakeNodeIndex(), 1);
    // Only the selected take is described on the scene.
    EXPECT_EQ(scene->GetTakeDescriptionCount(), 1);
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Run");
}

TEST_F(Duz6ReaderTest, ReadOptionsFromTheMainSectionDoNotChangeTheFile) {
    // The file has no Definitions and no summary; only GetReadOptions(true), which parses the main
    // section, gives options.
    Write("Model: \"Model::~duzexport~\", \"Null\" {\n"
          "}\n"
          "Model: \"Model::Other\", \"Null\" {\n"
          "}\n"
          "Takes:  {\n"
          "    Current: \"Nothing\"\n"
          "    Take: \"First\" {\n"
          "        Comments: \"hi\"\n"
          "    }\n"
          "    Take: \"Second\" {\n"
          "    }\n"
          "}\n");
    const std::string before = FileText();
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    // With no summary section and no parsing, there are no options to give.
    EXPECT_EQ(reader->GetReadOptions(false), nullptr);
    KDuzStreamOptions* read = reader->GetReadOptions(true);
    ASSERT_NE(read, nullptr);
    auto* duzOptions = dynamic_cast<KDuzStreamOptionsDuzReader*>(read);
    ASSERT_NE(duzOptions, nullptr);
    // TEMPLATE comes out true when parsing this main section; the summary test further down
    // overrides that value with its "Template" of 0.
    EXPECT_TRUE(read->GetBoolOption("TEMPLATE"));
    // Both model records are counted, including the one named "Model::~duzexport~".
    EXPECT_EQ(read->GetIntOption("MODEL COUNT"), 2);
    ASSERT_EQ(duzOptions->GetTakeDescriptionCount(), 2);
    EXPECT_STREQ(duzOptions->GetTakeDescription(0)->comments.Buffer(), "hi");
    // "Current" names "Nothing", which no take has, so the current take name falls back to the
    // first take, "First".
    EXPECT_STREQ(read->GetStringOption("CURRENT TAKE NAME").Buffer(), "First");
    read->Destroy();
    ASSERT_TRUE(reader->FileClose());
    // Parsing for options leaves the file's text unchanged.
    EXPECT_EQ(FileText(), before);
}

TEST(Duz6CameraSwitcherRemap, IndicesFollowTheScenesCameraOrder) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    auto addCamera = [&](const char* name) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        node->SetNodeAttribute(KDuzCamera::Create(manager, ""));
        scene->GetRootNode()->AddChild(node);
    };
    // Cameras are added as "B" and then "A", so the scene lists B first.
    addCamera("B");
    addCamera("A");
    // The scene already has a camera switcher node before the test adds one.
    KDuzNode* switcherNode = scene->GetCameraSwitcherNode();
    ASSERT_NE(switcherNode, nullptr);
    auto* switcher = dynamic_cast<KDuzCameraSwitcher*>(switcherNode->GetCameraSwitcher());
    ASSERT_NE(switcher, nullptr);
    switcher->AddCameraName("A");
    switcher->AddCameraName("B");
    // The switcher's names start as A, B and "Nobody", a name that no camera has.
    switcher->AddCameraName("Nobody");
    KFCurve* curve = switcherNode->GetDefaultTakeNode()->GetCameraIndexCurve();
    ASSERT_NE(curve, nullptr);
    // The expected values read indices as counting from one. So 1.9 truncates to 1, which is the
    // first name, "A"; A is the scene's second camera, so the index becomes 2.
    curve->SetDefaultValue(1.9f);

    KDuzReaderDuz6 reader(manager, nullptr);
    reader.RemapCameraSwitcherIndices(scene);
    // Name 1 is "A", second in the scene's list; 1.9 counts as 1.
    EXPECT_FLOAT_EQ(curve->GetDefaultValue(), 2.0f);
    // The names now follow the scene's cameras (the one no camera has last),
    // so the index names the same camera when the names are used again.
    ASSERT_EQ(switcher->GetCameraNameCount(), 3);
    EXPECT_STREQ(switcher->GetCameraName(0), "B");
    EXPECT_STREQ(switcher->GetCameraName(1), "A");
    EXPECT_STREQ(switcher->GetCameraName(2), "Nobody");
    // With the names reordered to B, A, Nobody, index 2 already names A, the scene's second
    // camera, so a second remap leaves it at 2.
    reader.RemapCameraSwitcherIndices(scene);
    EXPECT_FLOAT_EQ(curve->GetDefaultValue(), 2.0f);
    // 0 names no entry, 3 names "Nobody", which no camera has, and 4 lies past the three names;
    // each value is therefore left as it was.
    for (float untouched : {0.0f, 3.0f, 4.0f}) {
        curve->SetDefaultValue(untouched);
        reader.RemapCameraSwitcherIndices(scene);
        EXPECT_FLOAT_EQ(curve->GetDefaultValue(), untouched);
    }
    manager->Destroy();
}

// The "Mesh" model gets a mesh of its own when read. The linked geometry takes that mesh's place
// instead of being added as a second attribute, even though the link is listed twice.
TEST_F(Duz6ReaderTest, LinkedGeometryReplacesTheEmptyModelMesh) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::Box\", \"Mesh\" {\n"
                             "        Version: 232\n"
                             "    }\n"
                             "    Geometry: \"Geometry::Box\", \"Mesh\" {\n"
                             "        Vertices: 0,0,0,1,0,0,0,1,0\n"
                             "        PolygonVertexIndex: 0,1,-3\n"
                             "    }\n"
                             "}\n"
                             "Connections:  {\n"
                             "    Connect: \"OO\", \"Model::Box\", \"Model::Scene\"\n"
                             "    Connect: \"OO\", \"Geometry::Box\", \"Model::Box\"\n"
                             "    Connect: \"OO\", \"Geometry::Box\", \"Model::Box\"\n"
                             "}\n";
    ASSERT_TRUE(Load(body));
    KDuzNode* box = reader->FindNodeByName("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetNodeAttributeCount(), 1);
    auto* mesh = dynamic_cast<KDuzGeometryBase*>(box->GetMesh());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh, reader->FindObjectByName("Geometry::Box"));
    // Nine vertex values make three control points.
    EXPECT_EQ(mesh->GetControlPointsCount(), 3);
}

TEST_F(Duz6ReaderTest, TexturesLinkToLightsThroughTheirAttribute) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::Lamp\", \"Light\" {\n"
                             "        Properties60:  {\n"
                             "            Property: \"Intensity\", \"Number\", \"A\",42\n"
                             "        }\n"
                             "    }\n"
                             "    Model: \"Model::Box\", \"Null\" {\n"
                             "    }\n"
                             "    Texture: \"Texture::Gobo\", \"\" {\n"
                             "    }\n"
                             "}\n"
                             "Connections:  {\n"
                             "    Connect: \"OO\", \"Texture::Gobo\", \"Model::Lamp\"\n"
                             "    Connect: \"OO\", \"Texture::Gobo\", \"Model::Box\"\n"
                             "}\n";
    std::string withTexture(body);
    // Texture is not among the shared kinds, so it is inserted before the Pose entry; without it
    // the texture record would make no object.
    withTexture.replace(withTexture.find("    ObjectType: \"Pose\""), 0, "    ObjectType: \"Texture\"\n");
    ASSERT_TRUE(Load(withTexture));
    KDuzNode* lamp = reader->FindNodeByName("Lamp");
    KDuzNode* box = reader->FindNodeByName("Box");
    KDuzObject* gobo = reader->FindObjectByName("Texture::Gobo");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(gobo, nullptr);
    ASSERT_NE(lamp->GetLight(), nullptr);
    // On a light model the texture connects to the light attribute, not the node; on the Null
    // model it connects to the node itself.
    EXPECT_TRUE(lamp->GetLight()->IsConnectedSrcObject(gobo));
    EXPECT_FALSE(lamp->IsConnectedSrcObject(gobo));
    EXPECT_TRUE(box->IsConnectedSrcObject(gobo));
    // The node's block fills its light's properties too.
    EXPECT_DOUBLE_EQ(dynamic_cast<KDuzLight*>(lamp->GetLight())->GetIntensity(), 42.0);
    // The Intensity row goes to the light only; the node gets no property of that name.
    EXPECT_FALSE(lamp->FindProperty("Intensity").IsValid());
}

TEST_F(Duz6ReaderTest, SceneLevelSectionsFollowTheOptions) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::K\", \"Null\" {\n"
                             "    }\n"
                             "    Model: \"Model::L\", \"Null\" {\n"
                             "    }\n"
                             "}\n"
                             "Relations:  {\n"
                             "    Constraint: \"Model::K\", \"\"\n"
                             "    Device: \"Device::D\", \"\"\n"
                             "}\n"
                             "Version5:  {\n"
                             "    AmbientRenderSettings:  {\n"
                             "    }\n"
                             "}\n"
                             "HierarchyView:  {\n"
                             "    Anything: 1\n"
                             "}\n";
    // Finds a source object of the scene by its name, using a default class id to walk every
    // index.
    auto sourceNamed = [&](const char* name) -> KDuzObject* {
        for (int i = 0; i < scene->GetSrcObjectCount(); ++i) {
            KDuzObject* object = scene->GetSrcObject(KClassId(), i);
            if (object != nullptr && std::string(object->GetName()) == name) return object;
        }
        return nullptr;
    };
    ASSERT_TRUE(Load(body));
    EXPECT_NE(sourceNamed("HierarchyView"), nullptr);
    // The HierarchyView section and the global tools settings each become a source object of the
    // scene.
    EXPECT_NE(sourceNamed("GlobalToolsSettings"), nullptr);
    // A "Relations" constraint entry moves its object behind the others.
    auto indexOf = [&](const KDuzObject* wanted) {
        for (int i = 0; i < scene->GetSrcObjectCount(); ++i)
            if (scene->GetSrcObject(KClassId(), i) == wanted) return i;
        return -1;
    };
    // K is named in a "Relations" constraint entry, so it ends up after L, even though L was read
    // second.
    EXPECT_GT(indexOf(reader->FindNodeByName("K")), indexOf(reader->FindNodeByName("L")));
    EXPECT_GE(indexOf(reader->FindNodeByName("L")), 0);
    ASSERT_TRUE(reader->FileClose());

    // With GLOBAL SETTINGS turned off, a second read no longer makes the tools settings object,
    // but it still makes the HierarchyView object.
    options->SetBoolOption("GLOBAL SETTINGS", false);
    ASSERT_TRUE(reader->FileOpen(path.c_str()));
    ASSERT_TRUE(reader->Read(scene, options));
    EXPECT_EQ(sourceNamed("GlobalToolsSettings"), nullptr);
    EXPECT_NE(sourceNamed("HierarchyView"), nullptr);
}

TEST_F(Duz6ReaderTest, ManyUnknownPropertiesAreAllKept) {
    // Every name is new, so none is found at the running position and each
    // goes through the name index.
    constexpr int kCount = 8000;
    std::string body = std::string(kDefinitions) +
                       "Objects:  {\n"
                       "    Model: \"Model::Wide\", \"Null\" {\n"
                       "        Properties60:  {\n";
    // The loop writes rows P0 to P7999, each an int whose value is its index; a final row then
    // repeats P7 with -7.
    for (int i = 0; i < kCount; ++i)
        body += "            Property: \"P" + std::to_string(i) + "\", \"int\", \"\"," + std::to_string(i) + "\n";
    body += "            Property: \"P7\", \"int\", \"\",-7\n"
            "        }\n"
            "    }\n"
            "}\n";
    ASSERT_TRUE(Load(body));
    KDuzNode* wide = reader->FindNodeByName("Wide");
    ASSERT_NE(wide, nullptr);
    // A name deep in the list still keeps its own value.
    EXPECT_DOUBLE_EQ(wide->FindProperty("P5432").GetDouble(), 5432.0);
    // A name seen again finds the property made for it.
    EXPECT_DOUBLE_EQ(wide->FindProperty("P7").GetDouble(), -7.0);
}

TEST_F(Duz6ReaderTest, ANewPropertyIsFoundAgainAfterTheObjectsNamesWereAllSeen) {
    // The null's row makes the reader look through all of the node's names
    // first; the new name is then no name it saw, until it makes it.
    const std::string body = NullModelN(
        "            Property: \"Size\", \"double\", \"\",7\n"
        "            Property: \"Extra\", \"int\", \"\",1\n"
        "            Property: \"Look\", \"enum\", \"\",0\n"
        "            Property: \"Extra\", \"int\", \"\",2\n");
    ASSERT_TRUE(Load(body));
    KDuzNode* node = reader->FindNodeByName("N");
    ASSERT_NE(node, nullptr);
    const int ownCount = FreshNodePropertyCount();
    // Only "Extra" adds a property, and its second row updates the one the first row made, to 2;
    // "Look" adds none.
    EXPECT_EQ(node->GetPropertyCount(), ownCount + 1);
    EXPECT_DOUBLE_EQ(node->FindProperty("Extra").GetDouble(), 2.0);
    ASSERT_NE(node->GetNodeAttribute(), nullptr);
    // "Size" lands on the node's null attribute, not on the node.
    EXPECT_DOUBLE_EQ(node->GetNodeAttribute()->FindProperty("Size").GetDouble(), 7.0);
}

TEST_F(Duz6ReaderTest, RowsOutOfOrderFindTheirProperties) {
    // Listed backwards and mixed with the null's rows, every row misses the
    // running position: the first misses are looked up one way, the later
    // ones another, and each must land on the property of its name, not on
    // a new one.
    const std::string body = NullModelN(
        "            Property: \"Size\", \"double\", \"\",7\n"
        "            Property: \"DefaultAttributeIndex\", \"int\", \"\",0\n"
        "            Property: \"AxisLen\", \"double\", \"\",3\n"
        "            Property: \"RotationMaxZ\", \"bool\", \"\",1\n"
        "            Property: \"ScalingMin\", \"Vector3D\", \"\",2,2,2\n"
        "            Property: \"RotationOrder\", \"enum\", \"\",4\n"
        "            Property: \"Lcl Scaling\", \"Lcl Scaling\", \"A+\",5,5,5\n"
        "            Property: \"Lcl Translation\", \"Lcl Translation\", \"A+\",1,2,3\n"
        "            Property: \"Visibility\", \"Visibility\", \"A+\",0.5\n"
        "            Property: \"QuaternionInterpolate\", \"bool\", \"\",1\n");
    ASSERT_TRUE(Load(body));
    KDuzNode* node = reader->FindNodeByName("N");
    ASSERT_NE(node, nullptr);
    const int ownCount = FreshNodePropertyCount();
    // No row added a property, because each name matched one the node already had.
    EXPECT_EQ(node->GetPropertyCount(), ownCount);
    // The first value of each row (of three for vectors).
    const struct {
        const char* name;
        double first;
        bool vector;
    } rows[] = {{"AxisLen", 3.0, false},        {"RotationMaxZ", 1.0, false},   {"ScalingMin", 2.0, true},
                {"RotationOrder", 4.0, false},  {"Lcl Scaling", 5.0, true},     {"Lcl Translation", 1.0, true},
                {"Visibility", 0.5, false},     {"QuaternionInterpolate", 1.0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KDuzProperty property = node->FindProperty(row.name);
        ASSERT_TRUE(property.IsValid());
        // A row matched to an existing property does not gain the user flag.
        EXPECT_FALSE(property.GetFlag(kDuzPropertyUser));
        double values[3] = {};
        // Vector rows are read whole as three doubles, but only the first is compared.
        if (row.vector)
            ASSERT_TRUE(property.GetValue(values, eValueKindDouble3));
        else
            values[0] = property.GetDouble();
        EXPECT_DOUBLE_EQ(values[0], row.first);
    }
    KDuzObject* null = node->GetNodeAttribute();
    ASSERT_NE(null, nullptr);
    // "Size" again lands on the null attribute.
    EXPECT_DOUBLE_EQ(null->FindProperty("Size").GetDouble(), 7.0);
}

TEST_F(Duz6ReaderTest, ImporterReadsALevelWithDefaultOptions) {
    // What a game level looks like: meshes in separate geometry records,
    // a material, parent links and a take named in the file.
    Write(std::string("Definitions:  {\n"
                      "    ObjectType: \"Model\"\n"
                      "    ObjectType: \"Geometry\"\n"
                      "    ObjectType: \"Material\"\n"
                      "}\n"
                      "Objects:  {\n"
                      "    Model: \"Model::Floor\", \"Mesh\" {\n"
                      "        Version: 232\n"
                      "        Properties60:  {\n"
                      "            Property: \"Lcl Translation\", \"Lcl Translation\", \"A\",0,-1,0\n"
                      "        }\n"
                      "    }\n"
                      "    Geometry: \"Geometry::Floor\", \"Mesh\" {\n"
                      "        Vertices: 0,0,0,1,0,0,1,0,1,0,0,1\n"
                      "        PolygonVertexIndex: 0,1,2,-4\n"
                      "    }\n"
                      "    Material: \"Material::Snow\", \"\" {\n"
                      "    }\n"
                      "}\n"
                      "Connections:  {\n"
                      "    Connect: \"OO\", \"Model::Floor\", \"Model::Scene\"\n"
                      "    Connect: \"OO\", \"Geometry::Floor\", \"Model::Floor\"\n"
                      "    Connect: \"OO\", \"Material::Snow\", \"Model::Floor\"\n"
                      "}\n"
                      "Takes:  {\n"
                      "    Current: \"Take 001\"\n"
                      "    Take: \"Take 001\" {\n"
                      "        LocalTime: 0,46186158000\n"
                      "        Model: \"Model::Floor\" {\n"
                      "        }\n"
                      "    }\n"
                      "}\n"));
    // The importer is set up from the path with its own default options rather than the fixture's.
    KDuzImporter* importer = KDuzImporter::Create(manager, "");
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->Initialize(path.c_str()));
    ASSERT_TRUE(importer->Import(scene)) << importer->GetLastErrorString();
    KDuzNode* floor = scene->FindNode("Floor");
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->GetParent(), scene->GetRootNode());
    auto* mesh = dynamic_cast<KDuzGeometryBase*>(floor->GetMesh());
    ASSERT_NE(mesh, nullptr);
    // Twelve vertex values give four control points.
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_DOUBLE_EQ(floor->GetLclTranslation()[1], -1.0);
    // The material connected to Floor becomes a surface material source of the node.
    EXPECT_EQ(floor->GetSrcObjectCount(KDuzClassIdOf(eDuzClassSurfaceMaterial)), 1);
    // With the importer's default options, the take named in the file is described and made
    // current, unlike a plain Read with the fixture's options.
    EXPECT_EQ(scene->GetTakeDescriptionCount(), 1);
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Take 001");
    importer->Destroy();
}

TEST_F(Duz6ReaderTest, ReadOptionsComeFromTheSummarySection) {
    {
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreateFile(path.c_str(), true, false));
        // The main section would say otherwise: the summary must win.
        duz.FieldWriteBegin("Model");
        duz.FieldWriteString("Model::~duzexport~");
        duz.FieldWriteString("Null");
        duz.FieldWriteEnd();
        duz.FinishBeforeClose();
        // The summary sits in a second section, written by hand with Version 100, Template 0, a
        // model count of 42 and one take, "Walk", with comments.
        ASSERT_TRUE(duz.ProjectCreateSection(false));
        duz.FieldWriteBegin("Summary");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Version");
        duz.FieldWriteInt(100);
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Template");
        duz.FieldWriteInt(0);
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("ContentCount");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Model");
        duz.FieldWriteInt(42);
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Takes");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Take");
        duz.FieldWriteString("Walk");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Comments");
        duz.FieldWriteString("slow");
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FinishBeforeClose();
        ASSERT_EQ(duz.GetLastErrorID(), -1) << duz.GetLastErrorString();
        duz.ProjectClose();
    }
    ASSERT_TRUE(reader->FileOpen(path.c_str())) << reader->GetLastErrorString();
    // No parsing needed: the summary answers.
    auto* read = dynamic_cast<KDuzStreamOptionsDuzReader*>(reader->GetReadOptions(false));
    ASSERT_NE(read, nullptr);
    // The 42 comes from ContentCount, even though the main section holds one model.
    EXPECT_EQ(read->GetIntOption("MODEL COUNT"), 42);
    EXPECT_FALSE(read->GetBoolOption("TEMPLATE"));
    ASSERT_EQ(read->GetTakeDescriptionCount(), 1);
    EXPECT_STREQ(read->GetTakeDescription(0)->comments.Buffer(), "slow");
    // The summary names no current take, so the only take, "Walk", becomes the current take name.
    EXPECT_STREQ(read->GetStringOption("CURRENT TAKE NAME").Buffer(), "Walk");
    // The read that follows still finds the main section.
    EXPECT_TRUE(reader->Read(scene, read));
    read->Destroy();
}

TEST_F(Duz6ReaderTest, RuntimeClassesPerReadAreBounded) {
    // Each distinct unknown pair makes a class that lives with the manager.
    std::string body = std::string(kDefinitions) + "Objects:  {\n";
    // There are 300 records, each with a different unknown Geometry subtype, so each would need a
    // class of its own.
    for (int i = 0; i < 300; ++i)
        body += "    Geometry: \"Geometry::G" + std::to_string(i) + "\", \"Kind" + std::to_string(i) +
                "\" {\n    }\n";
    body += "}\n";
    ASSERT_TRUE(Load(body));
    EXPECT_NE(reader->FindObjectByName("Geometry::G0"), nullptr);
    EXPECT_NE(reader->FindObjectByName("Geometry::G255"), nullptr);
    // Only 256 such classes are made in one read: G0 to G255 exist, and from G256 on the records
    // make no object.
    EXPECT_EQ(reader->FindObjectByName("Geometry::G256"), nullptr);
}

TEST_F(Duz6ReaderTest, PropertyOfAnotherTypeKeepsItsOwnAndSkipsTheTail) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::N\", \"Null\" {\n"
                             "        Properties60:  {\n"
                             "            Property: \"Lcl Translation\", \"int\", \"U\",5,1,9\n"
                             "        }\n"
                             "    }\n"
                             "}\n";
    ASSERT_TRUE(Load(body));
    KDuzNode* node = reader->FindNodeByName("N");
    ASSERT_NE(node, nullptr);
    // The row's type "int" does not replace the property's own type. Its three values fill the
    // three components (5, 1 and 9) instead of becoming a value, minimum and maximum.
    const auto t = node->GetLclTranslation();
    EXPECT_DOUBLE_EQ(t[0], 5.0);
    EXPECT_DOUBLE_EQ(t[1], 1.0);
    EXPECT_DOUBLE_EQ(t[2], 9.0);
    KDuzProperty translation = node->FindProperty("Lcl Translation");
    // The U flag still sets the user flag.
    EXPECT_TRUE(translation.GetFlag(kDuzPropertyUser));
    EXPECT_STREQ(translation.GetDataType().GetName(), "Lcl Translation");
}

TEST_F(Duz6ReaderTest, ASecondReadLeavesNoStaleNamesInTheFileObject) {
    const std::string body = std::string(kDefinitions) +
                             "Objects:  {\n"
                             "    Model: \"Model::Cube\", \"Null\" {\n"
                             "    }\n"
                             "}\n";
    ASSERT_TRUE(Load(body));
    KDuzObject* first = reader->GetFileObject()->FindObjectByName("Model::Cube");
    ASSERT_NE(first, nullptr);
    // The second read clears the scene (destroying the first cube) and must
    // not leave the file object pointing at it.
    ASSERT_TRUE(reader->Read(scene, options));
    KDuzObject* second = reader->GetFileObject()->FindObjectByName("Model::Cube");
    // The file object maps the second cube under both its full and short names, and the object it
    // finds is the node now in the scene.
    EXPECT_EQ(second, reader->FindNodeByName("Cube"));
    EXPECT_EQ(reader->GetFileObject()->FindObjectByName("Cube"), second);
    EXPECT_STREQ(second->GetName(), "Cube");
}

TEST_F(Duz6ReaderTest, TruncatedRecordsReadAsDefaults) {
    // Values missing everywhere: nothing may be read past what is there.
    const std::string body = "Definitions:  {\n"
                             "    ObjectType: \n"
                             "    ObjectType: \"Model\"\n"
                             "    ObjectType: \"Geometry\"\n"
                             "}\n"
                             "Objects:  {\n"
                             "    Model:  {\n"
                             "        Properties60:  {\n"
                             "            Property: \n"
                             "            Property: \"OnlyName\"\n"
                             "            Property: \"Lcl Scaling\", \"Lcl Scaling\", \"U\"\n"
                             "            Property: \"E\", \"enum\", \"U\"\n"
                             "        }\n"
                             "    }\n"
                             "    Model: \"Model::NoBlock\", \"Null\"\n"
                             "    Geometry: \"\", \"\" {\n"
                             "        Properties60: 1\n"
                             "    }\n"
                             "}\n"
                             "Relations:  {\n"
                             "    Constraint: \n"
                             "}\n"
                             "Connections:  {\n"
                             "    Connect: \n"
                             "    Connect: \"OO\"\n"
                             "    Connect: \"OP\", \"Model::\"\n"
                             "    Connect: \"PO\"\n"
                             "}\n"
                             "Takes:  {\n"
                             "    Take: \n"
                             "    Take: \"T\"\n"
                             "}\n";
    // A take description for "T" makes the reader read the "Takes" block, so its truncated entries
    // are reached too.
    auto* take = new KDuzTakeDescription();
    take->name = "T";
    options->AddTakeDescription(take);
    ASSERT_TRUE(Load(body));
    // The record without a block is skipped; the nameless one still counts.
    EXPECT_EQ(reader->FindNodeByName("NoBlock"), nullptr);
    // The one node is the nameless model that still had a block.
    EXPECT_EQ(reader->GetNodeMapCount(), 1);
}

TEST_F(Duz6ReaderTest, ProtectedFilesNeedTheirPassword) {
    {
        KDuz duz;
        ASSERT_TRUE(duz.ProjectCreateFile(path.c_str(), true, false));
        // The password field is written first, ahead of the definitions and objects.
        ASSERT_TRUE(duz.WritePasswordField("secret"));
        duz.FieldWriteBegin("Definitions");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("ObjectType");
        duz.FieldWriteString("Model");
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBegin("Objects");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Model");
        duz.FieldWriteString("Model::Safe");
        duz.FieldWriteString("Null");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
        duz.FinishBeforeClose();
        ASSERT_EQ(duz.GetLastErrorID(), -1) << duz.GetLastErrorString();
        duz.ProjectClose();
    }
    // The wrong password is tried first and then the right one, each on a fresh open of the same
    // file.
    for (const char* password : {"wrong", "secret"}) {
        SCOPED_TRACE(password);
        const bool right = std::string(password) == "secret";
        options->SetStringOption("PASSWORD", password);
        ASSERT_TRUE(reader->FileOpen(path.c_str())) << reader->GetLastErrorString();
        EXPECT_EQ(reader->Read(scene, options), right);
        if (right) {
            EXPECT_NE(reader->FindNodeByName("Safe"), nullptr);
        } else {
            EXPECT_EQ(reader->GetLastErrorID(), KDuzReader::eWrongPassword);
            // A refused read builds no nodes.
            EXPECT_EQ(reader->GetNodeMapCount(), 0);
        }
        EXPECT_TRUE(reader->FileClose());
    }
}

TEST_F(Duz6ReaderTest, ConstraintSubTypesCompareExactly) {
    std::string body = std::string(kDefinitions) +
                       "Objects:  {\n"
                       "    Constraint: \"Constraint::Exact\", \"Aim\" {\n"
                       "    }\n"
                       "    Constraint: \"Constraint::Lower\", \"aim\" {\n"
                       "    }\n"
                       "}\n";
    // Constraint is added to the shared kinds, before the Pose entry.
    body.replace(body.find("    ObjectType: \"Pose\""), 0, "    ObjectType: \"Constraint\"\n");
    ASSERT_TRUE(Load(body));
    KDuzObject* exact = reader->FindObjectByName("Constraint::Exact");
    KDuzObject* lower = reader->FindObjectByName("Constraint::Lower");
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(lower, nullptr);
    // "Aim" matches the built-in aim constraint class exactly.
    EXPECT_TRUE(exact->GetRuntimeClassId() == KDuzClassIdOf(eDuzClassConstraintAim));
    // "aim" in lower case does not match, so the record gets a runtime class named after its kind
    // and subtype.
    EXPECT_STREQ(lower->GetRuntimeClassId().GetName(), "Constraint_aim");
}
