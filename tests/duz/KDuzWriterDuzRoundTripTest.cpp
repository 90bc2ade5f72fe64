// Scenes written with the DUZ 5 writer and read back with the DUZ 5 reader
// compare equal, in binary, ASCII and password-protected files, except for
// what the version 5 layout cannot hold (each named where it is taken out).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "KDuzWriterDuz6SceneCompare.h"
#include "KDuzWriterDuzSceneCompare.h"
#include "KDuzWriterDuzTestSupport.h"
#include "tests/support/RandomScene.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
using namespace duztest;

namespace {

// Each test runs once per writer mode given at the instantiation below; GetParam() yields that
// mode, and the tests use the base's manager and scene members.
class Duz5RoundTrip : public Duz5WriterTestBase, public ::testing::WithParamInterface<int> {};

}  // namespace

// Ten seeds of its own for each mode; DUZ_RANDOM_SEEDS=N runs N.
TEST_P(Duz5RoundTrip, RandomScenesReadBackEqual) {
    // The seed count comes from DUZ_RANDOM_SEEDS when set; std::atoi gives 0 for text that is not
    // a number, so such a value, like a negative one, runs no seeds at all.
    const char* count = std::getenv("DUZ_RANDOM_SEEDS");
    const int seeds = count != nullptr ? std::atoi(count) : 10;
    const int mode = GetParam();
    for (int n = 0; n < seeds; ++n) {
        // Seeds step by three per iteration and are shifted by the mode value; for example n = 2
        // gives 7 + mode. A failing seed can be rebuilt from the printed number alone.
        const uint32_t seed = static_cast<uint32_t>(1 + 3 * n + mode);
        // Each seed gets its own scene, so the fixture's scene is untouched here; the source and
        // its read are destroyed at the end of each passing iteration.
        KDuzScene* source = KDuzScene::Create(manager, "");
        BuildRandomScene(*manager, *source, seed);
        KDuzStreamOptionsDuzWriter* options = WriteOptions();
        // Only the enciphered mode is written with a password, and the same password is handed to
        // the read so the file can be opened.
        const bool protectedFile = mode == KDuzWriterDuz::eEnciphered;
        if (protectedFile) {
            options->SetBoolOption("PASSWORD ENABLE", true);
            options->SetStringOption("PASSWORD", "secret");
        }
        KDuzScene* read = WriteAndRead(source, mode, options, protectedFile ? "secret" : nullptr);
        ASSERT_NE(read, nullptr) << "seed " << seed;
        // ASCII files are compared with an absolute tolerance of 1e-14; binary and enciphered
        // files must give back identical numbers.
        Duz5SceneCompare compare(mode == KDuzWriterDuz::eAscii ? 1e-14 : 0.0);
        const std::vector<std::string> differences = compare.Compare(*source, *read);
        if (!differences.empty()) {
            // When DUZ_KEEP_DUMPS names a directory, both scenes are dumped there as text for a
            // diff. Each failing run overwrites the same two files, and nothing is written if the
            // directory does not exist.
            if (const char* keep = std::getenv("DUZ_KEEP_DUMPS")) {
                std::ofstream(std::string(keep) + "/written.txt") << DumpScene(*source);
                std::ofstream(std::string(keep) + "/read.txt") << DumpScene(*read);
            }
            // FAIL() returns from the test, so the first seed that differs ends the loop and later
            // seeds are not tried.
            FAIL() << "seed " << seed << " (" << Duz5ModeName(mode) << ")\n" << JoinLines(differences);
        }
        read->Destroy();
        source->Destroy();
    }
}

// The name generator puts Duz5ModeName of each mode into the test names, so a failure report shows
// which of the three file kinds broke.
INSTANTIATE_TEST_SUITE_P(Modes, Duz5RoundTrip,
                         ::testing::Values(KDuzWriterDuz::eBinary, KDuzWriterDuz::eAscii, KDuzWriterDuz::eEnciphered),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(Duz5ModeName(info.param)); });

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace {

// Creates a named node under the parent and attaches the attribute when one is given. A null
// attribute leaves a plain node, which the tests use as a bone or link target.
KDuzNode* AddRoundTripNode(KDuzSdkManager* manager, KDuzNode* parent, const char* name, KDuzObject* attribute) {
    KDuzNode* node = KDuzNode::Create(manager, name);
    parent->AddChild(node);
    if (attribute != nullptr) node->SetNodeAttribute(attribute);
    return node;
}

}  // namespace

// A scene with an object of each kind the layout holds, read back through
// the version 5 reader: what the comparison above covers, plus shading,
// lights, cameras, settings and take curves.
TEST_P(Duz5RoundTrip, RichSceneReadsBackEqual) {
    KDuzNode* root = scene->GetRootNode();
    // The material is built by hand so that its diffuse color, (0.75, 0.25, 0.5), can be checked
    // after the read.
    auto* red = KDuzSurfacePhong::Create(manager, "Red");
    const duzVectorTemplate3<double> diffuse(0.75, 0.25, 0.5);
    red->GetDiffuseColor().SetValue(&diffuse, eValueKindDouble3);
    auto* bricks = KDuzTexture::Create(manager, "Bricks");
    // The path does not have to exist; after the read only the stored name and the cropping values
    // are checked.
    bricks->SetFileName("/nonexistent/bricks.bmp");
    bricks->SetCropping(1, 2, 3, 4);
    // Material and texture are connected to the scene as well as used by the mesh built from them
    // below.
    scene->ConnectSrcObject(red);
    scene->ConnectSrcObject(bricks);
    KDuzNode* body = AddRoundTripNode(manager, root, "Body", TexturedMesh(manager, red, bricks));
    body->SetLclTranslation(duzVectorTemplate3<double>(1.5, -2.0, 3.25));
    body->SetShadingMode(4);
    body->SetCullingType(1);
    auto* light = KDuzLight::Create(manager, "");
    light->SetLightType(KDuzLight::eSpot);
    light->SetIntensity(75.0);
    light->SetConeAngle(30.0);
    AddRoundTripNode(manager, body, "Lamp", light);
    auto* camera = KDuzCamera::Create(manager, "");
    camera->SetNearPlane(2.5);
    camera->SetFarPlane(900.0);
    AddRoundTripNode(manager, root, "Eye", camera);
    // The camera's position is set after its node exists; the read-back check looks only at its
    // third component, 3.0.
    camera->SetPosition(KgeTVector(1, 2, 3, 0));
    auto* bind = KDuzPose::Create(manager, "Bind");
    bind->SetIsBindPose(true);
    KgeMatrix matrix;
    // The bind matrix holds 0, 0.5, 1.0 … 7.5 in its sixteen entries. It is not a real transform;
    // it only gives each entry a distinct value that the comparison can tell apart.
    for (int i = 0; i < 16; ++i) matrix.Data()[i] = i * 0.5;
    bind->Add(body, matrix);
    scene->ConnectSrcObject(bind);
    KDuzSceneInfo* info = KDuzSceneInfo::Create(manager, "");
    info->title = "Rich";
    info->author = "Writer";
    scene->SetSceneInfo(info);
    KDuzGlobalLightSettings& lights = *scene->GetGlobalLightSettings();
    lights.SetAmbientColor(KDuzRGBAColor(0.25, 0.5, 0.75, 1));
    lights.SetFogEnable(true);
    lights.SetFogDensity(0.125);
    KDuzTakeNode* walk = body->CreateTakeNode("Walk");
    // Two linear keys, 1.0 at time zero and 2.0 one second later. The checks after the read look
    // at the second key's value and its time in ticks.
    walk->GetTranslationXCurve()->KeySet(0, KTime(0), 1.0f, kFCurveInterpolationLinear);
    walk->GetTranslationXCurve()->KeySet(1, KTime(KTime::kTicksPerSecond), 2.0f, kFCurveInterpolationLinear);

    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    const bool protectedFile = GetParam() == KDuzWriterDuz::eEnciphered;
    if (protectedFile) {
        options->SetBoolOption("PASSWORD ENABLE", true);
        options->SetStringOption("PASSWORD", "secret");
    }
    KDuzScene* read = WriteAndRead(scene, GetParam(), options, protectedFile ? "secret" : nullptr);
    ASSERT_NE(read, nullptr);
    // As in the random test, only ASCII gets a tolerance.
    Duz5SceneCompare compare(GetParam() == KDuzWriterDuz::eAscii ? 1e-14 : 0.0);
    const std::vector<std::string> differences = compare.Compare(*scene, *read);
    EXPECT_TRUE(differences.empty()) << JoinLines(differences);

    // Beyond the general comparison, the values set above are spot-checked by finding the read
    // nodes by name.
    KDuzNode* body2 = read->FindNode("Body");
    ASSERT_NE(body2, nullptr);
    auto* mesh = dynamic_cast<KDuzMesh*>(body2->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetMaterialCount(0), 1);
    EXPECT_STREQ(mesh->GetMaterial(0, 0)->GetName(), "Red");
    const duzVectorTemplate3<double> readDiffuse = mesh->GetMaterial(0, 0)->FindProperty("DiffuseColor").GetDouble3();
    EXPECT_DOUBLE_EQ(readDiffuse[0], 0.75);
    ASSERT_EQ(mesh->GetTextureCount(0), 1);
    EXPECT_STREQ(mesh->GetTexture(0, 0)->GetFileName(), "/nonexistent/bricks.bmp");
    EXPECT_EQ(mesh->GetTexture(0, 0)->GetFirstCropping(), 1);
    EXPECT_EQ(mesh->GetTexture(0, 0)->GetFourthCropping(), 4);
    // The checks expect the read mesh to hold four UVs in the set looked up with 3, the second of
    // them with U = 0.25.
    ASSERT_NE(mesh->GetTextureUV(3), nullptr);
    EXPECT_EQ(mesh->GetTextureUVCount(3), 4);
    EXPECT_DOUBLE_EQ(mesh->GetTextureUV(3)[1].mU, 0.25);
    auto* lamp = dynamic_cast<KDuzLight*>(read->FindNode("Lamp")->GetNodeAttribute());
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->GetLightType(), KDuzLight::eSpot);
    EXPECT_DOUBLE_EQ(lamp->GetIntensity(), 75.0);
    EXPECT_DOUBLE_EQ(lamp->GetConeAngle(), 30.0);
    auto* eye = dynamic_cast<KDuzCamera*>(read->FindNode("Eye")->GetNodeAttribute());
    ASSERT_NE(eye, nullptr);
    EXPECT_DOUBLE_EQ(eye->GetNearPlane(), 2.5);
    EXPECT_DOUBLE_EQ(eye->GetFarPlane(), 900.0);
    EXPECT_DOUBLE_EQ(eye->GetPosition()[2], 3.0);
    const KDuzGlobalLightSettings& readLights = *read->GetGlobalLightSettings();
    EXPECT_DOUBLE_EQ(readLights.GetAmbientColor().mGreen, 0.5);
    EXPECT_TRUE(readLights.GetFogEnable());
    EXPECT_DOUBLE_EQ(readLights.GetFogDensity(), 0.125);
    // The take's keys; values are floats in the layout.
    KDuzTakeNode* readWalk = nullptr;
    // The take is found by name rather than at a fixed index, so other takes on the read node do
    // not matter.
    for (int t = 0; t < body2->GetTakeNodeCount(); ++t)
        if (std::strcmp(body2->GetTakeNodeName(t), "Walk") == 0) readWalk = body2->GetTakeNodeAt(t);
    ASSERT_NE(readWalk, nullptr);
    KFCurve* tx = readWalk->GetTranslationXCurve();
    ASSERT_NE(tx, nullptr);
    ASSERT_EQ(tx->KeyGetCount(), 2);
    // Exact float equality is required here, because 2.0f is a value a float holds exactly.
    EXPECT_EQ(tx->KeyGetValue(1), 2.0f);
    EXPECT_EQ(tx->KeyGetTime(1).Get(), KTime::kTicksPerSecond);
    read->Destroy();
}

#include "sdk/character/KDuzCharacter.h"
#include "sdk/character/KDuzCharacterLink.h"
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"

// Curved geometry, skins, shapes, characters, gobos and character poses
// read back through the version 5 reader.
TEST_P(Duz5RoundTrip, DeformersCharactersAndCurvedGeometryReadBack) {
    KDuzNode* root = scene->GetRootNode();
    // Order 2 in both directions over a 2 by 2 open grid gives four control points. Point 3 has y
    // = 3 × 2.0 = 6.0, which the read-back check expects.
    auto* nurb = KDuzNurb::Create(manager, "");
    nurb->SetOrder(2, 2);
    ASSERT_TRUE(nurb->InitControlPoints(2, eNurbOpen, 2, eNurbOpen));
    for (int i = 0; i < 4; ++i) nurb->GetControlPoints()[i] = KgeTVector(i, i * 2.0, 0, 1);
    AddRoundTripNode(manager, root, "Surface", nurb);
    auto* patch = KDuzPatch::Create(manager, "");
    // The patch's 2 by 2 grid also has four points. The check after the read expects
    // GetPatchUType() to return the 4 given here, and point 3 to have z = 3 × 0.5 = 1.5.
    ASSERT_TRUE(patch->InitControlPoints(2, 4, 2, 4));
    for (int i = 0; i < 4; ++i) patch->GetControlPoints()[i] = KgeTVector(0, i, i * 0.5, 1);
    AddRoundTripNode(manager, root, "Sheet", patch);

    KDuzMesh* mesh = TriangleMesh(manager);
    auto* smile = KDuzShape::Create(manager, "");
    smile->InitControlPoints(3);
    // The shape starts as a copy of the mesh's three points and then moves point 1 to y = 0.5. A
    // read that loses the shape's own points therefore fails the check on that value.
    for (int i = 0; i < 3; ++i) smile->GetControlPoints()[i] = mesh->GetControlPoints()[i];
    smile->GetControlPoints()[1] = KgeTVector(1, 0.5, 0, 1);
    // AddShape returns the new shape's index, which is 0 for the mesh's first shape.
    ASSERT_EQ(mesh->AddShape(smile, "Smile"), 0);
    KDuzNode* skinned = AddRoundTripNode(manager, root, "Skinned", mesh);
    KDuzNode* bone = AddRoundTripNode(manager, root, "Bone", nullptr);
    auto* skin = KDuzSkin::Create(manager, "");
    mesh->AddDeformer(skin);
    auto* cluster = KDuzCluster::Create(manager, "BoneCluster");
    cluster->SetLink(bone);
    // The cluster weights a single control point, index 2, at 0.75. Its link is the plain Bone
    // node, so the read must restore the link by finding that node.
    cluster->AddControlPointIndex(2, 0.75);
    skin->ConnectSrcObject(cluster);

    auto* light = KDuzLight::Create(manager, "");
    // Only a file name is set on this light; the read must keep it.
    light->SetFileName("gobo.tif");
    AddRoundTripNode(manager, root, "Lamp", light);

    scene->CreateCharacter("Hero");
    auto* hero = dynamic_cast<KDuzCharacter*>(scene->GetCharacter(0));
    ASSERT_NE(hero, nullptr);
    KDuzCharacterLink hips;
    hips.mNode = skinned;
    // The character link in group (0, 0) points at the skinned node. After the read it must point
    // at the node that has the same name.
    ASSERT_TRUE(hero->SetCharacterLink(KDuzCharacterNodeGroupId(0, 0), hips));
    const int poseIndex = scene->CreateCharacterPose("Stance");
    auto* stance = dynamic_cast<KDuzCharacterPose*>(scene->GetCharacterPose(poseIndex));
    ASSERT_NE(stance, nullptr);
    // The node is added to the pose's own scene only. The final check shows it did not leak into
    // the main scene on read.
    stance->GetScene()->GetRootNode()->AddChild(KDuzNode::Create(manager, "PoseHip"));

    // Written with the default options: this test sets no password even in the enciphered mode.
    KDuzScene* read = WriteAndRead(scene, GetParam());
    ASSERT_NE(read, nullptr);
    Duz5SceneCompare compare(GetParam() == KDuzWriterDuz::eAscii ? 1e-14 : 0.0);
    const std::vector<std::string> differences = compare.Compare(*scene, *read);
    EXPECT_TRUE(differences.empty()) << JoinLines(differences);

    auto* readNurb = dynamic_cast<KDuzNurb*>(read->FindNode("Surface")->GetNodeAttribute());
    ASSERT_NE(readNurb, nullptr);
    EXPECT_EQ(readNurb->GetUCount(), 2);
    EXPECT_EQ(readNurb->GetUOrder(), 2);
    EXPECT_DOUBLE_EQ(readNurb->GetControlPoints()[3][1], 6.0);
    auto* readPatch = dynamic_cast<KDuzPatch*>(read->FindNode("Sheet")->GetNodeAttribute());
    ASSERT_NE(readPatch, nullptr);
    EXPECT_EQ(readPatch->GetPatchUType(), 4);
    EXPECT_DOUBLE_EQ(readPatch->GetControlPoints()[3][2], 1.5);

    auto* readMesh = dynamic_cast<KDuzMesh*>(read->FindNode("Skinned")->GetNodeAttribute());
    ASSERT_NE(readMesh, nullptr);
    ASSERT_EQ(readMesh->GetShapeCount(), 1);
    EXPECT_STREQ(readMesh->GetShapeName(0), "Smile");
    EXPECT_DOUBLE_EQ(readMesh->GetShape(0)->GetControlPoints()[1][1], 0.5);
    ASSERT_EQ(readMesh->GetDeformerCountOfType(KDuzDeformer::eSkin), 1);
    auto* readSkin = dynamic_cast<KDuzSkin*>(readMesh->GetDeformerOfType(0, KDuzDeformer::eSkin));
    ASSERT_NE(readSkin, nullptr);
    ASSERT_EQ(readSkin->GetClusterCount(), 1);
    KDuzCluster* readCluster = readSkin->GetCluster(0);
    ASSERT_NE(readCluster->GetLink(), nullptr);
    EXPECT_STREQ(readCluster->GetLink()->GetName(), "Bone");
    ASSERT_EQ(readCluster->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(readCluster->GetControlPointIndices()[0], 2);
    EXPECT_DOUBLE_EQ(readCluster->GetControlPointWeights()[0], 0.75);

    auto* readLight = dynamic_cast<KDuzLight*>(read->FindNode("Lamp")->GetNodeAttribute());
    ASSERT_NE(readLight, nullptr);
    EXPECT_STREQ(readLight->GetFileName(), "gobo.tif");

    ASSERT_EQ(read->GetCharacterCount(), 1);
    auto* readHero = dynamic_cast<KDuzCharacter*>(read->GetCharacter(0));
    ASSERT_NE(readHero, nullptr);
    EXPECT_STREQ(readHero->GetName(), "Hero");
    KDuzCharacterLink readHips;
    ASSERT_TRUE(readHero->GetCharacterLink(KDuzCharacterNodeGroupId(0, 0), &readHips));
    ASSERT_NE(readHips.mNode, nullptr);
    EXPECT_STREQ(readHips.mNode->GetName(), "Skinned");

    ASSERT_EQ(read->GetCharacterPoseCount(), 1);
    auto* readStance = dynamic_cast<KDuzCharacterPose*>(read->GetCharacterPose(0));
    ASSERT_NE(readStance, nullptr);
    ASSERT_NE(readStance->GetScene(), nullptr);
    EXPECT_NE(readStance->GetScene()->FindNode("PoseHip"), nullptr);
    // The pose's scene stays inside its record.
    EXPECT_EQ(read->FindNode("PoseHip"), nullptr);
    read->Destroy();
}

#include "sdk/base/KgeMath.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/object/PropertyDataTypeMap.h"

// The reader appends a user property's type to its name, and the writer
// takes it off again so that a name read back stays as it is. A node that
// has both "Weight" and "Weight (Real)" gets both back, apart: not two
// properties of one name, of which a look-up finds only the first.
TEST_P(Duz5RoundTrip, ANameBesideItsTypeSuffixedTwinComesBackApart) {
    KDuzNode* body = AddRoundTripNode(manager, scene->GetRootNode(), "Body", TriangleMesh(manager));
    // "Real" must name a valid data type; both properties below are created with it.
    const PropertyDataType real = PropertyDataTypeFromName("Real");
    ASSERT_TRUE(real.IsValid());
    const struct {
        const char* name;
        double value;
    } written[] = {{"Weight", 0.25}, {"Weight (Real)", 0.75}};
    for (const auto& row : written) {
        KDuzProperty property = KDuzProperty::Create(body, row.name, real);
        // The user flag marks these as user properties, the kind whose names get the type suffix
        // on read.
        property.ModifyFlag(kDuzPropertyUser, true);
        property.SetValue(&row.value, eValueKindDouble);
    }
    const struct {
        const char* name;
        double value;
    } expected[] = {{"Weight (Real)", 0.25}, {"Weight (Real) (Real)", 0.75}};
    KDuzScene* source = scene;
    // The second generation writes the scene that was read. The writer strips the suffix each name
    // gained, and the reader adds it again, so both generations must show the same two names.
    for (int generation = 1; generation <= 2; ++generation) {
        SCOPED_TRACE("generation " + std::to_string(generation));
        KDuzScene* read = WriteAndRead(source, GetParam());
        ASSERT_NE(read, nullptr);
        KDuzNode* readBody = read->FindNode("Body");
        ASSERT_NE(readBody, nullptr);
        for (const auto& row : expected) {
            SCOPED_TRACE(row.name);
            // Exact matches are counted across all properties, because FindProperty would stop at
            // the first of two equal names and hide a duplicate.
            int named = 0;
            for (int i = 0; i < readBody->GetPropertyCount(); ++i)
                named += std::string(readBody->GetPropertyAt(i).GetName()) == row.name ? 1 : 0;
            EXPECT_EQ(named, 1);
            double value = 0.0;
            ASSERT_TRUE(readBody->FindProperty(row.name).GetValue(&value, eValueKindDouble));
            EXPECT_DOUBLE_EQ(value, row.value);
        }
        // The fixture's scene is never destroyed here; only a scene read in an earlier generation
        // is.
        if (source != scene) source->Destroy();
        source = read;
    }
    if (source != scene) source->Destroy();
}

// What a version 5 write and read must keep, twice over: a cluster's
// transforms, the values and names of user properties, and the offsets and
// rotation space of a character link that has no template name. The names
// gain the reader's type suffix once and keep it; an enumeration's entries
// have no place in the layout (only its value is written).
TEST_P(Duz5RoundTrip, ClustersUserPropertiesAndLinkOffsetsHoldOverGenerations) {
    KDuzNode* root = scene->GetRootNode();
    KDuzMesh* mesh = TriangleMesh(manager);
    KDuzNode* body = AddRoundTripNode(manager, root, "Body", mesh);
    KDuzNode* bone = AddRoundTripNode(manager, root, "Bone", nullptr);
    auto* skin = KDuzSkin::Create(manager, "");
    mesh->AddDeformer(skin);
    auto* cluster = KDuzCluster::Create(manager, "");
    cluster->SetLink(bone);
    cluster->AddControlPointIndex(1, 0.5);
    // Transform: translation (1, 2, 3) with no rotation and unit scale. Link: translation (−1,
    // 0.5, 2), rotation (10, 45, 90) and scale 2 on each axis, so every part of the composition is
    // exercised.
    const double t[3] = {1, 2, 3}, none[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    const double lt[3] = {-1, 0.5, 2}, lr[3] = {10, 45, 90}, ls[3] = {2, 2, 2};
    KgeMatrix transform, link;
    KgeMatrixComposeTRS(transform.Data(), t, none, one);
    KgeMatrixComposeTRS(link.Data(), lt, lr, ls);
    cluster->SetTransformMatrix(transform);
    cluster->SetTransformLinkMatrix(link);
    skin->ConnectSrcObject(cluster);

    struct UserRow {
        const char* name;
        int kind;
        double value;
        const char* readName;   // as the reader names it
    };
    // readName is the name expected after a read. The three-component "Aim" gets no suffix, while
    // the other four gain the reader's type word.
    const UserRow users[] = {
        {"Weight", eValueKindDouble, 0.5, "Weight (Number)"},
        {"Count", eValueKindInt, 7, "Count (Integer)"},
        {"On", eValueKindBool, 1, "On (Bool)"},
        {"Aim", eValueKindDouble3, 2.5, "Aim"},
        {"Mode", eValueKindEnum, 1, "Mode (Enum)"},
    };
    for (const UserRow& row : users) {
        KDuzProperty property = KDuzProperty::Create(body, row.name, PropertyDataTypeTableGet(row.kind));
        property.ModifyFlag(kDuzPropertyUser, true);
        // The enumeration gets two entries; only its value, 1, is expected to survive the layout.
        if (row.kind == eValueKindEnum) {
            property.AddEnumValue("Off");
            property.AddEnumValue("On");
        }
        // Each kind is set through a value of matching C type. The three-component kind gets
        // row.value in all three components, and the bool kind gets true from 1.
        const double values[3] = {row.value, row.value, row.value};
        const int asInt = static_cast<int>(row.value);
        const bool asBool = row.value != 0;
        if (row.kind == eValueKindDouble || row.kind == eValueKindDouble3) property.SetValue(values, row.kind);
        if (row.kind == eValueKindInt || row.kind == eValueKindEnum) property.SetValue(&asInt, row.kind);
        if (row.kind == eValueKindBool) property.SetValue(&asBool, row.kind);
    }

    scene->CreateCharacter("Hero");
    auto* hero = dynamic_cast<KDuzCharacter*>(scene->GetCharacter(0));
    ASSERT_NE(hero, nullptr);
    KDuzCharacterLink hips;
    hips.mNode = body;
    hips.mOffsetT = KgeTVector(1.5, 0, 0, 1);
    hips.mOffsetR = KgeTVector(0, 30, 0, 1);
    hips.mHasRotSpace = true;
    hips.mPreRotation = KgeTVector(10, 20, 30, 1);
    ASSERT_TRUE(hero->SetCharacterLink(KDuzCharacterNodeGroupId(0, 0), hips));

    KDuzScene* source = scene;
    for (int generation = 1; generation <= 2; ++generation) {
        SCOPED_TRACE("generation " + std::to_string(generation));
        KDuzScene* read = WriteAndRead(source, GetParam());
        ASSERT_NE(read, nullptr);
        KDuzNode* readBody = read->FindNode("Body");
        ASSERT_NE(readBody, nullptr);
        auto* readMesh = dynamic_cast<KDuzMesh*>(readBody->GetNodeAttribute());
        ASSERT_NE(readMesh, nullptr);
        auto* readSkin = dynamic_cast<KDuzSkin*>(readMesh->GetDeformerOfType(0, KDuzDeformer::eSkin));
        ASSERT_NE(readSkin, nullptr);
        ASSERT_EQ(readSkin->GetClusterCount(), 1);
        // The stored matrices are compared entry by entry within 1e-9 of the matrices composed
        // above, not for exact equality.
        const KgeMatrix readTransform = readSkin->GetCluster(0)->GetStoredTransformMatrix();
        const KgeMatrix readLink = readSkin->GetCluster(0)->GetStoredTransformLinkMatrix();
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(readTransform.Data()[i], transform.Data()[i], 1e-9) << "transform " << i;
            EXPECT_NEAR(readLink.Data()[i], link.Data()[i], 1e-9) << "link " << i;
        }

        for (const UserRow& row : users) {
            KDuzProperty property = readBody->FindProperty(row.readName);
            ASSERT_TRUE(property.IsValid()) << row.readName;
            double value[3] = {0, 0, 0};
            // Scalar kinds are read as a double whatever their stored kind, so the integer 7
            // compares as 7.0 and true as 1.0. Only the first component of "Aim" is compared.
            if (row.kind == eValueKindDouble3) {
                property.GetValue(value, eValueKindDouble3);
            } else {
                property.GetValue(value, eValueKindDouble);
            }
            EXPECT_DOUBLE_EQ(value[0], row.value) << row.readName;
        }
        // In the second generation the name must not pick up a second suffix: the writer's
        // stripping has to undo the reader's suffix each time.
        const std::string twice = std::string("Weight (Number) (Number)");
        EXPECT_FALSE(readBody->FindProperty(twice.c_str()).IsValid());

        ASSERT_EQ(read->GetCharacterCount(), 1);
        auto* readHero = dynamic_cast<KDuzCharacter*>(read->GetCharacter(0));
        ASSERT_NE(readHero, nullptr);
        KDuzCharacterLink readHips;
        ASSERT_TRUE(readHero->GetCharacterLink(KDuzCharacterNodeGroupId(0, 0), &readHips));
        // The link must resolve to the very node the read produced for "Body", not to an equal
        // copy.
        EXPECT_EQ(readHips.mNode, readBody);
        EXPECT_DOUBLE_EQ(readHips.mOffsetT.GetElement(0), 1.5);
        EXPECT_DOUBLE_EQ(readHips.mOffsetR.GetElement(1), 30.0);
        EXPECT_TRUE(readHips.mHasRotSpace);
        EXPECT_DOUBLE_EQ(readHips.mPreRotation.GetElement(2), 30.0);
        // The next generation writes this read, so the link offsets and rotation space pass
        // through two writes.
        source = read;
    }
}

// The blend mode of a mesh's first texture layer travels in the mesh's own
// "LayerTextureInfo" and comes back from it, whatever mode it is.
TEST_P(Duz5RoundTrip, FirstTextureLayerKeepsItsBlendMode) {
    auto* red = KDuzSurfacePhong::Create(manager, "Red");
    auto* bricks = KDuzTexture::Create(manager, "Bricks");
    scene->ConnectSrcObject(red);
    scene->ConnectSrcObject(bricks);
    KDuzMesh* mesh = TexturedMesh(manager, red, bricks);
    AddRoundTripNode(manager, scene->GetRootNode(), "Body", mesh);
    KDuzLayerElementTexture* textures = mesh->GetLayer(0)->GetTextures();
    ASSERT_NE(textures, nullptr);
    // Indexed reference mode is set once; only the blend mode changes between the trips below.
    textures->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    // Modes 0, 1 and 3 are each written from the same scene in turn, and each read must give back
    // the value just set.
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE("blend mode " + std::to_string(mode));
        textures->SetBlendMode(mode);
        KDuzScene* read = WriteAndRead(scene, GetParam());
        ASSERT_NE(read, nullptr);
        auto* readMesh = dynamic_cast<KDuzMesh*>(read->FindNode("Body")->GetNodeAttribute());
        ASSERT_NE(readMesh, nullptr);
        ASSERT_NE(readMesh->GetLayer(0), nullptr);
        ASSERT_NE(readMesh->GetLayer(0)->GetTextures(), nullptr);
        EXPECT_EQ(readMesh->GetLayer(0)->GetTextures()->GetBlendMode(), mode);
        read->Destroy();
    }
}

namespace {

// The name of the texture each polygon of the mesh shows in the layer's
// diffuse channel, "-" for none; then the layer's textures in their order
// and its blend mode.
std::string LayerTextures(const KDuzMesh* mesh, int layerIndex) {
    // Returns "no textures" when the layer or its texture element is missing, so a lost layer
    // shows up in the compared string rather than as a crash.
    const KDuzLayer* layer = mesh->GetLayer(layerIndex);
    const KDuzLayerElementTexture* element = layer != nullptr ? layer->GetTextures() : nullptr;
    if (element == nullptr) return "no textures";
    const auto& direct = element->GetDirectArray();
    const bool allSame = element->GetMappingMode() == KDuzLayerElement::eAllSame;
    std::string text;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        // The index array is always read, as with indexed reference. All-same mapping takes entry
        // 0 for every polygon, and an entry that is missing yields −1.
        const int index = element->GetIndexArray().GetAt(allSame ? 0 : p, -1);
        // An index outside the direct array gives "-", as a polygon without a texture does.
        const KDuzTexture* texture = index >= 0 && index < direct.Count() ? direct.Data()[index] : nullptr;
        text += texture != nullptr ? texture->GetName() : "-";
    }
    text += " of";
    for (const KDuzTexture* texture : direct) text += std::string(" ") + (texture != nullptr ? texture->GetName() : "-");
    // For example, a layer showing A, B, B over the textures A and B with blend 1 gives "ABB of A
    // B, blend 1". Callers compare the first three characters, one per polygon.
    return text + ", blend " + std::to_string(element->GetBlendMode());
}

// Textures named "A", "B", ... in the scene.
std::vector<KDuzTexture*> LetteredTextures(KDuzSdkManager* manager, KDuzScene* scene, int count) {
    std::vector<KDuzTexture*> textures;
    for (int i = 0; i < count; ++i) {
        // Names are single letters starting at 'A'. Each texture is connected to the given scene,
        // so it belongs to that scene.
        textures.push_back(KDuzTexture::Create(manager, std::string(1, char('A' + i)).c_str()));
        scene->ConnectSrcObject(textures.back());
    }
    return textures;
}

// Three triangles over five points in a row, without layers.
KDuzMesh* ThreeTriangles(KDuzSdkManager* manager) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(5);
    // Points at x = 0…4 alternate y between 0 and 1. The triangles are (0,1,2), (1,2,3) and
    // (2,3,4), which gives nine polygon corners.
    for (int i = 0; i < 5; ++i) mesh->GetControlPoints()[i] = KgeTVector(i, i % 2, 0.0, 1.0);
    for (int p = 0; p < 3; ++p) {
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i) mesh->AddPolygon(p + i);
        mesh->EndPolygon();
    }
    return mesh;
}

}  // namespace

// A mesh with a texture of its own on each polygon in two layers, with and
// without normals: every trip through a version 5 file gives each polygon
// of each layer the texture it had, and the layers read back the same from
// the first read on.
TEST_P(Duz5RoundTrip, TwoTextureLayersStayOnTheirPolygons) {
    // first and second spell the texture letter each of the three polygons must show in each
    // layer.
    struct Case {
        const char* name;
        bool normals;
        int firstMapping;
        const char* first;    // the first layer's polygons
        int secondMapping;
        const char* second;   // the second layer's polygons
    };
    constexpr int kByPolygon = KDuzLayerElement::eByPolygon;
    constexpr int kAllSame = KDuzLayerElement::eAllSame;
    const Case cases[] = {
        {"by polygon, without normals", false, kByPolygon, "ABB", kByPolygon, "DCD"},
        {"by polygon, with normals", true, kByPolygon, "ABB", kByPolygon, "DCD"},
        {"second for all, without normals", false, kByPolygon, "ABB", kAllSame, "DDD"},
        {"second for all, with normals", true, kByPolygon, "ABB", kAllSame, "DDD"},
        {"first for all, without normals", false, kAllSame, "AAA", kByPolygon, "DCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzScene* source = KDuzScene::Create(manager, "");
        const std::vector<KDuzTexture*> textures = LetteredTextures(manager, source, 4);
        KDuzMesh* mesh = ThreeTriangles(manager);
        // Two empty layers are created before any element is added, so both layer 0 and layer 1
        // exist.
        mesh->CreateLayer();
        mesh->CreateLayer();
        if (c.normals) {
            auto* normals = KDuzCreateLayerElementNormal(manager, "");
            normals->SetMappingMode(KDuzLayerElement::eByControlPoint);
            // One normal per control point, five in all, for the cases that write normals.
            for (int i = 0; i < 5; ++i) normals->GetDirectArray().Add(KgeTVector(0, 0, 1, 0));
            mesh->GetLayer(0)->SetNormals(normals);
        }
        // Layer 0: A, B, B, or A on all; layer 1: D, C, D, or D on all.
        auto addLayer = [&](int layer, KDuzTexture* first, KDuzTexture* second, int mapping,
                            std::initializer_list<int> indices) {
            auto* element = KDuzCreateLayerElementTexture(manager, "");
            // The layers get different blend modes, 1 and 3, so that swapped layers show in the
            // blend part of the compared text.
            element->SetBlendMode(layer == 0 ? 1 : 3);
            element->SetMappingMode(static_cast<KDuzLayerElement::EMappingMode>(mapping));
            element->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
            element->GetDirectArray().Add(first);
            element->GetDirectArray().Add(second);
            for (int index : indices) element->GetIndexArray().Add(index);
            mesh->GetLayer(layer)->SetTexturesOfType(3, element);
        };
        // By polygon, layer 0 lists A and B with indices 0, 1, 1, giving ABB; all-same lists A, B
        // with index 0, giving A on every polygon.
        if (c.firstMapping == kByPolygon)
            addLayer(0, textures[0], textures[1], c.firstMapping, {0, 1, 1});
        else
            addLayer(0, textures[0], textures[1], c.firstMapping, {0});
        // By polygon, layer 1 lists C and D with indices 1, 0, 1, giving DCD. All-same lists D
        // before C with index 0, giving D everywhere.
        if (c.secondMapping == kByPolygon)
            addLayer(1, textures[2], textures[3], c.secondMapping, {1, 0, 1});
        else
            addLayer(1, textures[3], textures[2], c.secondMapping, {0});
        AddRoundTripNode(manager, source->GetRootNode(), "Body", mesh);
        // Checks the source scene first, so a failure here points at the setup rather than at the
        // file.
        ASSERT_EQ(LayerTextures(mesh, 0).substr(0, 3), c.first);
        ASSERT_EQ(LayerTextures(mesh, 1).substr(0, 3), c.second);

        KDuzScene* current = source;
        std::string firstRead[2];
        // Three trips, each writing the scene read on the trip before. The full strings, with the
        // texture list and blend mode, must equal those of the first read, and not just the three
        // letters.
        for (int trip = 1; trip <= 3; ++trip) {
            SCOPED_TRACE("trip " + std::to_string(trip));
            KDuzScene* read = WriteAndRead(current, GetParam());
            ASSERT_NE(read, nullptr);
            auto* readMesh = dynamic_cast<KDuzMesh*>(read->FindNode("Body")->GetNodeAttribute());
            ASSERT_NE(readMesh, nullptr);
            // A lost second layer ends this case's trips after freeing the read; the loop then
            // goes on to the next case.
            if (readMesh->GetLayerCount() < 2) {
                // The next cases still run: they show which way it is lost.
                ADD_FAILURE() << "the second texture layer is lost";
                read->Destroy();
                break;
            }
            const std::string layers[2] = {LayerTextures(readMesh, 0), LayerTextures(readMesh, 1)};
            EXPECT_EQ(layers[0].substr(0, 3), c.first) << layers[0];
            EXPECT_EQ(layers[1].substr(0, 3), c.second) << layers[1];
            if (trip == 1) {
                firstRead[0] = layers[0];
                firstRead[1] = layers[1];
            }
            EXPECT_EQ(layers[0], firstRead[0]);
            EXPECT_EQ(layers[1], firstRead[1]);
            // The previous read is freed once its successor exists; the source is freed only after
            // the trips.
            if (current != source) current->Destroy();
            current = read;
        }
        if (current != source) current->Destroy();
        source->Destroy();
    }
}

namespace {

// What a layer of the mesh shows: the texture of each polygon ("-" for
// none) with the blend mode, and the UV at each polygon corner, whatever
// mapping and reference the elements use.
std::string LayerShown(const KDuzMesh* mesh, int layerIndex) {
    // Unlike LayerTextures, this honours direct reference: the polygon's entry itself then indexes
    // the texture list.
    const KDuzLayer* layer = mesh->GetLayer(layerIndex);
    if (layer == nullptr) return "no layer";
    std::string text = "textures ";
    if (const KDuzLayerElementTexture* element = layer->GetTextures()) {
        const auto& direct = element->GetDirectArray();
        const bool allSame = element->GetMappingMode() == KDuzLayerElement::eAllSame;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            const int entry = allSame ? 0 : p;
            const int index = element->GetReferenceMode() == KDuzLayerElement::eDirect
                                  ? entry
                                  : element->GetIndexArray().GetAt(entry, -1);
            const KDuzTexture* texture = index >= 0 && index < direct.Count() ? direct.Data()[index] : nullptr;
            text += texture != nullptr ? texture->GetName() : "-";
        }
        text += " blend " + std::to_string(element->GetBlendMode());
    } else {
        text += "none";
    }
    text += ", uvs";
    const KDuzLayerElementUV* uvs = layer->GetUVs();
    if (uvs == nullptr) return text + " none";
    int corner = 0;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        for (int v = 0; v < mesh->GetPolygonSize(p); ++v, ++corner) {
            // By control point, the polygon vertex's point index chooses the UV. By polygon
            // vertex, the running corner count does; any other mapping gives −1, which is printed
            // as "-".
            int entry = uvs->GetMappingMode() == KDuzLayerElement::eByControlPoint    ? mesh->GetPolygonVertex(p, v)
                        : uvs->GetMappingMode() == KDuzLayerElement::eByPolygonVertex ? corner
                                                                                     : -1;
            if (uvs->GetReferenceMode() == KDuzLayerElement::eIndexToDirect)
                entry = uvs->GetIndexArray().GetAt(entry, -1);
            const auto& direct = uvs->GetDirectArray();
            if (entry < 0 || entry >= direct.Count()) {
                text += " -";
                continue;
            }
            char uv[64];
            // For example, polygon 1 by control point shows the UVs of points 1, 2 and 3, each
            // printed with %g, such as " 0.25,0.875".
            std::snprintf(uv, sizeof uv, " %g,%g", direct.Data()[entry].mU, direct.Data()[entry].mV);
            text += uv;
        }
    }
    return text;
}

}  // namespace

// Each texture layer comes back on its own layer with its own UVs and on
// its own polygons: a light map on the second UV set of a mesh whose first
// layer has UVs and no texture, texture layers with a layer between them,
// one texture for all that is not the layer's first, and elements that
// list a texture per polygon (direct reference); and the UVs of a mesh
// without textures.
TEST_P(Duz5RoundTrip, TextureLayersKeepTheirLayerAndUVs) {
    // The UV choice for a layer: none, one direct UV per control point, or an indexed UV per
    // polygon corner.
    enum Uvs { kNoUvs, kByPoint, kByCornerIndexed };
    constexpr int kNoTextures = -1;
    constexpr int kByPolygon = KDuzLayerElement::eByPolygon;
    constexpr int kAllSame = KDuzLayerElement::eAllSame;
    constexpr int kIndexed = KDuzLayerElement::eIndexToDirect;
    constexpr int kDirect = KDuzLayerElement::eDirect;
    struct Layer {
        Uvs uvs;
        int mapping;    // of the texture element; kNoTextures for none
        int reference;
        const char* direct;   // its textures, a letter each
        std::vector<int> indices;
    };
    struct Case {
        const char* name;
        std::vector<Layer> layers;
    };
    const Case cases[] = {
        {"a light map on the second UV set",
         {{kByPoint, kNoTextures, 0, "", {}}, {kByCornerIndexed, kByPolygon, kIndexed, "E", {0, 0, 0}}}},
        {"texture layers with a layer between",
         {{kByPoint, kByPolygon, kIndexed, "AB", {0, 1, 1}},
          {kNoUvs, kNoTextures, 0, "", {}},
          {kByCornerIndexed, kAllSame, kIndexed, "CD", {1}}}},
        {"one for all, the second texture", {{kByPoint, kAllSame, kIndexed, "AB", {1}}}},
        {"a texture per polygon, direct", {{kByPoint, kByPolygon, kDirect, "ABC", {}}}},
        {"a texture per polygon on the second UV set, direct",
         {{kByPoint, kNoTextures, 0, "", {}}, {kByCornerIndexed, kByPolygon, kDirect, "DCD", {}}}},
        {"one for all, direct", {{kByPoint, kAllSame, kDirect, "C", {}}}},
        // UVs of a mesh that has no texture at all (a read took them only
        // beside a texture).
        {"UVs by point, no texture", {{kByPoint, kNoTextures, 0, "", {}}}},
        {"UVs by corner, no texture", {{kByCornerIndexed, kNoTextures, 0, "", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzScene* source = KDuzScene::Create(manager, "");
        const std::vector<KDuzTexture*> textures = LetteredTextures(manager, source, 5);
        KDuzMesh* mesh = ThreeTriangles(manager);
        for (int l = 0; l < static_cast<int>(c.layers.size()); ++l) {
            const Layer& spec = c.layers[static_cast<size_t>(l)];
            while (mesh->GetLayerCount() <= l) mesh->CreateLayer();
            KDuzLayer* layer = mesh->GetLayer(l);
            // Each layer's own UVs, by point, or by corner through four values.
            if (spec.uvs != kNoUvs) {
                auto* uvs = KDuzCreateLayerElementUV(manager, "");
                const bool byPoint = spec.uvs == kByPoint;
                uvs->SetMappingMode(byPoint ? KDuzLayerElement::eByControlPoint : KDuzLayerElement::eByPolygonVertex);
                uvs->SetReferenceMode(byPoint ? KDuzLayerElement::eDirect : KDuzLayerElement::eIndexToDirect);
                // U and V shift with the layer index, so each layer's UVs differ. For example,
                // layer 1 and value 2 give (1.5, 0.25). By point there are five values; by corner
                // there are four.
                for (int i = 0; i < (byPoint ? 5 : 4); ++i)
                    uvs->GetDirectArray().Add(KgeUVVector(0.25 * i + l, 1.0 - 0.125 * i - 0.5 * l));
                // The nine corner indices are (corner × 3) mod 4, that is 0, 3, 2, 1, 0, 3, 2, 1,
                // 0, so every one of the four values is used.
                for (int corner = 0; !byPoint && corner < 9; ++corner) uvs->GetIndexArray().Add((corner * 3) % 4);
                layer->SetUVsOfType(uvs, 3);
            }
            if (spec.mapping == kNoTextures) continue;
            auto* element = KDuzCreateLayerElementTexture(manager, "");
            // Blend mode 1 + l marks each layer apart, as in the two-layer test.
            element->SetBlendMode(1 + l);
            element->SetMappingMode(static_cast<KDuzLayerElement::EMappingMode>(spec.mapping));
            element->SetReferenceMode(static_cast<KDuzLayerElement::EReferenceMode>(spec.reference));
            // The element's texture list follows the letters of the case. Direct cases such as
            // "ABC" list one texture per polygon and have no indices.
            for (const char* letter = spec.direct; *letter != '\0'; ++letter)
                element->GetDirectArray().Add(textures[static_cast<size_t>(*letter - 'A')]);
            for (int index : spec.indices) element->GetIndexArray().Add(index);
            layer->SetTexturesOfType(3, element);
        }
        AddRoundTripNode(manager, source->GetRootNode(), "Body", mesh);
        std::vector<std::string> written;
        // What each layer shows is recorded once, from the scene as built. Every trip must match
        // this record, not only the trip before.
        for (int l = 0; l < mesh->GetLayerCount(); ++l) written.push_back(LayerShown(mesh, l));

        KDuzScene* current = source;
        for (int trip = 1; trip <= 3; ++trip) {
            SCOPED_TRACE("trip " + std::to_string(trip));
            KDuzScene* read = WriteAndRead(current, GetParam());
            ASSERT_NE(read, nullptr);
            if (current != source) current->Destroy();
            current = read;
            auto* readMesh = dynamic_cast<KDuzMesh*>(read->FindNode("Body")->GetNodeAttribute());
            ASSERT_NE(readMesh, nullptr);
            // The layer count must match exactly, so empty layers between texture layers must come
            // back too.
            EXPECT_EQ(readMesh->GetLayerCount(), mesh->GetLayerCount());
            for (int l = 0; l < mesh->GetLayerCount(); ++l)
                EXPECT_EQ(LayerShown(readMesh, l), written[static_cast<size_t>(l)]) << "layer " << l;
        }
        if (current != source) current->Destroy();
        source->Destroy();
    }
}

// Cameras and lights written as version 5 read back with their takes
// waiting to be filled, as version 6 ones do (a few KB each instead of a
// filled take's ninety), with their values, a field of view the layout
// keeps only in its channel included; and those values reach a version 6
// file written from the read.
TEST_P(Duz5RoundTrip, CamerasAndLightsReadBackWithWaitingTakes) {
    auto* camera = KDuzCamera::Create(manager, "");
    AddRoundTripNode(manager, scene->GetRootNode(), "Eye", camera);
    camera->SetFieldOfView(43.25);
    camera->SetRoll(12.5);
    camera->SetBackgroundColor(KDuzRGBAColor(0.25, 0.5, 0.75, 1.0));
    auto* light = KDuzLight::Create(manager, "");
    AddRoundTripNode(manager, scene->GetRootNode(), "Lamp", light)->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3));
    light->SetColor(KDuzRGBAColor(0.5, 0.25, 0.75, 1.0));
    light->SetIntensity(66.5);
    light->SetConeAngle(30.0);
    auto check = [](KDuzScene* read, const char* what) {
        SCOPED_TRACE(what);
        auto* eye = dynamic_cast<KDuzCamera*>(read->FindNode("Eye")->GetNodeAttribute());
        auto* lamp = dynamic_cast<KDuzLight*>(read->FindNode("Lamp")->GetNodeAttribute());
        ASSERT_NE(eye, nullptr);
        ASSERT_NE(lamp, nullptr);
        EXPECT_DOUBLE_EQ(eye->GetFieldOfView(), 43.25);
        EXPECT_DOUBLE_EQ(eye->GetRoll(), 12.5);
        EXPECT_DOUBLE_EQ(eye->GetBackgroundColor().mGreen, 0.5);
        EXPECT_DOUBLE_EQ(lamp->GetColor().mBlue, 0.75);
        EXPECT_DOUBLE_EQ(lamp->GetIntensity(), 66.5);
        EXPECT_DOUBLE_EQ(lamp->GetConeAngle(), 30.0);
        EXPECT_DOUBLE_EQ(read->FindNode("Lamp")->GetLclTranslation()[1], 2.0);
    };
    KDuzScene* read = WriteAndRead(scene, GetParam());
    ASSERT_NE(read, nullptr);
    // Both nodes must come back with their take content pending, not filled.
    for (const char* name : {"Eye", "Lamp"}) EXPECT_TRUE(read->FindNode(name)->IsTakeContentPending()) << name;
    check(read, "version 5");
    // The scene read from version 5 is written again with kBinary and the shared options, then
    // imported. The same checks then run on that second file.
    const std::string six = PathOf("from5.duz");
    ASSERT_TRUE(Export(read, six, kBinary, WriteOptions())) << lastExportError;
    KDuzScene* again = Import(six);
    ASSERT_NE(again, nullptr) << lastImportError;
    check(again, "version 6 from version 5");
    again->Destroy();
    read->Destroy();
}

#include "sdk/scene/KDuzNodeLimits.h"

namespace {

using Duz5LimitsGenerations = Duz5WriterTestBase;

// Builds one line per limit kind (0 to 2) with the kind, "used" or "auto", and per axis the min
// and max enable flags as 0 or 1 digits followed by "min/max". A last line holds pre-rotation y,
// post-rotation z and the rotation order.
std::string LimitsText(KDuzNode* node) {
    std::string text;
    for (int kind = 0; kind < 3; ++kind) {
        const KDuzLimits* limits = node->GetLimits()->GetLimits(kind);
        bool minimum[3], maximum[3];
        limits->GetMinActive(minimum[0], minimum[1], minimum[2]);
        limits->GetMaxActive(maximum[0], maximum[1], maximum[2]);
        text += std::to_string(kind) + (limits->GetActive() ? " used" : " auto");
        for (int axis = 0; axis < 3; ++axis)
            text += " " + std::to_string(minimum[axis]) + std::to_string(maximum[axis]) + " " +
                    std::to_string(limits->GetMin()[axis]) + "/" + std::to_string(limits->GetMax()[axis]);
        text += "\n";
    }
    const KgeTVector pre = node->GetPreRotation(0), post = node->GetPostRotation(0);
    int order = -1;
    // order starts at −1, so a GetRotationOrder call that does not set it shows up as −1 in the
    // text.
    node->GetRotationOrder(0, order);
    return text + "pre " + std::to_string(pre[1]) + " post " + std::to_string(post[2]) + " order " +
           std::to_string(order) + "\n";
}

}  // namespace

// The "Limits" block holds a used flag, one enable flag and a default per
// kind: the first read gives what that holds, and every later write and read
// gives it back unchanged.
TEST_F(Duz5LimitsGenerations, LimitsReadBackTheSameAfterTheFirstRead) {
    KDuzNode* node = KDuzNode::Create(manager, "Limited");
    scene->GetRootNode()->AddChild(node);
    KDuzNodeLimits& limits = *node->GetLimits();
    limits.GetTranslationLimits().SetActive(true);
    // Only the x minimum is enabled, yet the expected first read has all six flags set: the layout
    // holds one flag per kind. Its default, the minimum (1, 2, 3), becomes both bounds.
    limits.GetTranslationLimits().SetMinActive(true, false, false);
    limits.GetTranslationLimits().SetMin(KgeTVector(1, 2, 3, 1));
    limits.GetTranslationLimits().SetMax(KgeTVector(4, 5, 6, 1));
    limits.GetRotationLimits().SetActive(true);
    limits.GetScalingLimits().SetActive(true);
    // Scaling likewise enables only the y maximum. After the first read its line follows the same
    // one-flag, one-default form.
    limits.GetScalingLimits().SetMaxActive(false, true, false);
    limits.GetScalingLimits().SetMin(KgeTVector(0.5, 0.25, 1, 1));
    limits.GetScalingLimits().SetMax(KgeTVector(2, 3, 1, 1));
    node->SetPreRotation(0, KgeTVector(0, 30, 0, 1));
    node->SetPostRotation(0, KgeTVector(0, 0, 45, 1));
    node->SetRotationOrder(0, 6);

    // Every write in this test is ASCII, whatever the fixture would use.
    KDuzScene* first = WriteAndRead(scene, KDuzWriterDuz::eAscii);
    ASSERT_NE(first, nullptr);
    const std::string once = LimitsText(first->FindNode("Limited"));
    // One enable flag for all six bounds, and the default as both bounds.
    EXPECT_EQ(once.substr(0, once.find('\n')),
              "0 used 11 1.000000/1.000000 11 2.000000/2.000000 11 3.000000/3.000000");
    EXPECT_NE(once.find("pre 30.000000 post 45.000000 order 6"), std::string::npos) << once;
    KDuzScene* second = WriteAndRead(first, KDuzWriterDuz::eAscii);
    ASSERT_NE(second, nullptr);
    // The second and third reads must give exactly the text of the first read: after it, nothing
    // is lost any more.
    EXPECT_EQ(LimitsText(second->FindNode("Limited")), once);
    first->Destroy();
    KDuzScene* third = WriteAndRead(second, KDuzWriterDuz::eAscii);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(LimitsText(third->FindNode("Limited")), once);
    second->Destroy();
    third->Destroy();
}

#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzSkin.h"

// The clusters of a NURBS surface's or a patch's skin find their models by
// name as a mesh's do.
TEST_F(Duz5LimitsGenerations, SurfaceClustersKeepTheirLinks) {
    KDuzNode* root = scene->GetRootNode();
    KDuzNode* bone = KDuzNode::Create(manager, "Bone");
    KDuzNode* other = KDuzNode::Create(manager, "Other");
    root->AddChild(bone);
    root->AddChild(other);
    auto* nurb = KDuzNurb::Create(manager, "");
    nurb->SetOrder(2, 2);
    ASSERT_TRUE(nurb->InitControlPoints(2, eNurbOpen, 2, eNurbOpen));
    auto* patch = KDuzPatch::Create(manager, "");
    ASSERT_TRUE(patch->InitControlPoints(2, ePatchBezier, 2, ePatchBezier));
    // The same setup runs for both geometries. Each gets a cluster linked to Bone, associated with
    // Other, and weighting point 1 at 0.5.
    for (KDuzGeometry* geometry : {static_cast<KDuzGeometry*>(nurb), static_cast<KDuzGeometry*>(patch)}) {
        for (int i = 0; i < 4; ++i) geometry->GetControlPoints()[i] = KgeTVector(i, i % 2, 0, 1);
        KDuzNode* node = KDuzNode::Create(manager, geometry == nurb ? "Surface" : "Sheet");
        root->AddChild(node);
        node->SetNodeAttribute(geometry);
        auto* cluster = KDuzCluster::Create(manager, "");
        cluster->SetLink(bone);
        cluster->SetAssociateModel(other);
        cluster->AddControlPointIndex(1, 0.5);
        // AddClusterToSkin returns a negative value on failure, and the test stops there.
        ASSERT_GE(geometry->AddClusterToSkin(cluster), 0);
    }
    KDuzScene* read = WriteAndRead(scene, KDuzWriterDuz::eAscii);
    ASSERT_NE(read, nullptr);
    for (const char* name : {"Surface", "Sheet"}) {
        SCOPED_TRACE(name);
        auto* geometry = dynamic_cast<KDuzGeometry*>(read->FindNode(name)->GetNodeAttribute());
        ASSERT_NE(geometry, nullptr);
        auto* skin = dynamic_cast<KDuzSkin*>(geometry->GetDeformerOfType(0, KDuzDeformer::eSkin));
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->GetClusterCount(), 1);
        // The read links must be the read scene's own Bone and Other nodes, found by name.
        EXPECT_EQ(skin->GetCluster(0)->GetLink(), read->FindNode("Bone"));
        EXPECT_EQ(skin->GetCluster(0)->GetAssociateModel(), read->FindNode("Other"));
    }
    read->Destroy();
}

// The take lists the materials in the order their records come among the
// models, the order a reader keeps them in. Listed in the scene's order,
// a file written from a scene read could list them otherwise than the
// file read, and the next file once more otherwise.
TEST_F(Duz5LimitsGenerations, TakesListMaterialsInTheOrderOfTheirRecords) {
    auto* first = KDuzSurfacePhong::Create(manager, "First");
    auto* second = KDuzSurfacePhong::Create(manager, "Second");
    // Second is connected to the scene before First, but A, which uses First, is added before B.
    // The expected order follows the models, not the scene's connections.
    scene->ConnectSrcObject(second);
    scene->ConnectSrcObject(first);
    KDuzNode* a = KDuzNode::Create(manager, "A");
    scene->GetRootNode()->AddChild(a);
    a->SetNodeAttribute(TexturedMesh(manager, first, KDuzTexture::Create(manager, "TA")));
    KDuzNode* b = KDuzNode::Create(manager, "B");
    scene->GetRootNode()->AddChild(b);
    b->SetNodeAttribute(TexturedMesh(manager, second, KDuzTexture::Create(manager, "TB")));
    AddWalkTake(scene, a);
    // Both materials get a Walk take node, so both are listed in the take's materials section.
    first->CreateTakeNode("Walk");
    second->CreateTakeNode("Walk");
    const std::string text = Duz5Ascii();
    // The search starts at the "Materials animation" section, so mentions of the materials earlier
    // in the text do not count.
    const size_t section = text.find("Materials animation");
    ASSERT_NE(section, std::string::npos);
    const size_t firstAt = text.find("Material: \"Material::First\"", section);
    const size_t secondAt = text.find("Material: \"Material::Second\"", section);
    ASSERT_NE(firstAt, std::string::npos);
    ASSERT_NE(secondAt, std::string::npos);
    EXPECT_LT(firstAt, secondAt);
}
