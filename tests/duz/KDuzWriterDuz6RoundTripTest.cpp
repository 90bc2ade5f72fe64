// Scenes written with the DUZ 6 writer and read back with the DUZ 6 reader
// compare equal, in binary, ASCII and password-protected files.
#include <gtest/gtest.h>

#include "KDuzWriterDuz6SceneCompare.h"
#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGenericNode.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "support/UnderSanitizers.h"

using namespace duzsdk;
using namespace duztest;

namespace {

// Adds the node to the parent first; a null attribute leaves the node without one, as "Plain" is
// built.
KDuzNode* AddNode(KDuzSdkManager* manager, KDuzNode* parent, const char* name, KDuzObject* attribute) {
    KDuzNode* node = KDuzNode::Create(manager, name);
    parent->AddChild(node);
    if (attribute != nullptr) node->SetNodeAttribute(attribute);
    return node;
}

// Adds ten user properties to the object, one for each value kind in the table. Each is marked as
// a user property, and as animatable only where its row says so. Each kind gets its own value.
void AddUserProperties(KDuzObject* object) {
    struct Row {
        const char* name;
        int kind;
        bool animatable;
    };
    static const Row kRows[] = {
        {"UserBool", eValueKindBool, true},      {"UserInt", eValueKindInt, true},
        {"UserFloat", eValueKindFloat, true},    {"UserDouble", eValueKindDouble, true},
        {"UserVector", eValueKindDouble3, true}, {"UserVector4", eValueKindDouble4, false},
        {"UserMatrix", eValueKindMatrix, false}, {"UserEnum", eValueKindEnum, false},
        {"UserString", eValueKindString, false}, {"UserTime", eValueKindTime, false},
    };
    for (const Row& row : kRows) {
        KDuzProperty property = KDuzProperty::Create(object, row.name, PropertyDataTypeTableGet(row.kind));
        property.ModifyFlag(kDuzPropertyUser, true);
        property.ModifyFlag(kDuzPropertyAnimatable, row.animatable);
        // Holds the values for kinds without a case of their own (double, double3, double4,
        // matrix): 0.25, 0.5, … up to 4.0. A matrix gets sixteen distinct entries, and a vector
        // takes the first three, 0.25, 0.5 and 0.75.
        double values[16];
        for (int i = 0; i < 16; ++i) values[i] = 0.25 * (i + 1);
        switch (row.kind) {
            case eValueKindBool: { const bool v = true; property.SetValue(&v, row.kind); break; }
            case eValueKindInt: {
                const int v = -42;
                property.SetValue(&v, row.kind);
                // The int also gets limits of -100 and 100, so the limits round-trip along with
                // the value -42.
                property.SetMinLimit(-100);
                property.SetMaxLimit(100);
                break;
            }
            case eValueKindFloat: { const float v = 1.5f; property.SetValue(&v, row.kind); break; }
            // The entries are added before the value, so the value 1 selects "On".
            case eValueKindEnum: {
                property.AddEnumValue("Off");
                property.AddEnumValue("On");
                const int v = 1;
                property.SetValue(&v, row.kind);
                break;
            }
            case eValueKindString: {
                // Holds non-ASCII UTF-8 bytes, which must read back byte for byte.
                const KString v("text \xc3\xa9t\xc3\xa9");
                property.SetValue(&v, row.kind);
                break;
            }
            case eValueKindTime: { const KTime v(123456789); property.SetValue(&v, row.kind); break; }
            default: property.SetValue(values, row.kind); break;
        }
    }
}

// Builds a mesh of five control points, one triangle and one quad, on two layers, with one element
// of each kind the writer stores. The materials and texture are given in, so the caller can also
// connect them elsewhere.
KDuzMesh* BuildMesh(KDuzSdkManager* manager, KDuzSurfaceMaterial* red, KDuzSurfaceMaterial* blue,
                    KDuzTexture* texture) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(5);
    // Point i is (0.5i, 1.25i, -2i); for example, point 2 is (1, 2.5, -4).
    for (int i = 0; i < 5; ++i) mesh->GetControlPoints()[i] = KgeTVector(i * 0.5, i * 1.25, -i * 2.0, 1.0);
    // The -1 pads the triangle's row and is skipped, so polygon 0 has 3 corners and polygon 1 has
    // 4. That makes seven polygon vertices, which the seven UV indices below match.
    const int polygons[2][4] = {{0, 1, 2, -1}, {2, 1, 3, 4}};
    for (const auto& polygon : polygons) {
        mesh->BeginPolygon();
        for (int corner : polygon)
            if (corner >= 0) mesh->AddPolygon(corner);
        mesh->EndPolygon();
    }
    while (mesh->GetLayerCount() < 2) mesh->CreateLayer();
    KDuzLayer* layer0 = mesh->GetLayer(0);
    KDuzLayer* layer1 = mesh->GetLayer(1);

    auto* normals = KDuzCreateLayerElementNormal(manager, "normals");
    normals->SetMappingMode(KDuzLayerElement::eByControlPoint);
    // The normals differ in z (0, 0.5, 1, …), so normals assigned to the wrong points would show
    // on read.
    for (int i = 0; i < 5; ++i) normals->GetDirectArray().Add(KgeTVector(0, 1, 0.5 * i, 0));
    layer0->SetNormals(normals);

    auto* uvs = KDuzCreateLayerElementUV(manager, "uv");
    uvs->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    uvs->GetDirectArray().Add(KgeUVVector(0, 0));
    uvs->GetDirectArray().Add(KgeUVVector(1, 0.5));
    // Over the seven polygon vertices, the indices run 0, 1, 0, 1, 0, 1, 0 into the two UVs.
    for (int i = 0; i < 7; ++i) uvs->GetIndexArray().Add(i % 2);
    layer0->SetUVsOfType(uvs, 3);
    // A second UV element, on layer 1 under another texture type, mapped by control point with UV
    // i equal to (i, -i).
    auto* bumpUVs = KDuzCreateLayerElementUV(manager, "bump uv");
    bumpUVs->SetMappingMode(KDuzLayerElement::eByControlPoint);
    for (int i = 0; i < 5; ++i) bumpUVs->GetDirectArray().Add(KgeUVVector(i, -i));
    layer1->SetUVsOfType(bumpUVs, 19);

    auto* colors = KDuzCreateLayerElementVertexColor(manager, "colors");
    colors->SetMappingMode(KDuzLayerElement::eByPolygon);
    colors->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    colors->GetDirectArray().Add(KDuzRGBAColor(1, 0, 0, 1));
    colors->GetDirectArray().Add(KDuzRGBAColor(0, 0.5, 1, 0.25));
    // Mapped by polygon: polygon 0 takes color 1 and polygon 1 takes color 0.
    colors->GetIndexArray().Add(1);
    colors->GetIndexArray().Add(0);
    layer1->SetVertexColors(colors);

    auto* groups = KDuzCreateLayerElementPolygonGroup(manager, "groups");
    groups->SetMappingMode(KDuzLayerElement::eByPolygon);
    // With eIndex, the indices are the group numbers themselves, and no direct array is used.
    groups->SetReferenceMode(KDuzLayerElement::eIndex);
    groups->GetIndexArray().Add(0);
    groups->GetIndexArray().Add(3);
    layer0->SetPolygonGroups(groups);

    auto* smoothing = KDuzCreateLayerElementSmoothing(manager, "smooth");
    smoothing->SetMappingMode(KDuzLayerElement::eByPolygon);
    smoothing->GetDirectArray().Add(true);
    smoothing->GetDirectArray().Add(false);
    layer0->SetSmoothing(smoothing);

    auto* visibility = KDuzCreateLayerElementVisibility(manager, "visible");
    visibility->SetMappingMode(KDuzLayerElement::eByPolygon);
    visibility->GetDirectArray().Add(false);
    visibility->GetDirectArray().Add(true);
    layer1->SetVisibility(visibility);

    auto* user = KDuzCreateLayerElementUserData(
        manager, "user", 7, {PropertyDataTypeTableGet(eValueKindFloat), PropertyDataTypeTableGet(eValueKindInt)},
        {KString("weight"), KString("id")});
    user->SetMappingMode(KDuzLayerElement::eByControlPoint);
    // The direct arrays are sized to the five control points before raw bytes are written at i
    // times the element size. Point i gets weight 0.125i and id 100 + i; for example, point 4 gets
    // 0.5 and 104.
    user->ResizeAllDirectArrays(5);
    for (int i = 0; i < 5; ++i) {
        const float weight = 0.125f * i;
        const int id = 100 + i;
        std::memcpy(static_cast<unsigned char*>(user->GetDirectArrayOf(0)->Data()) + i * sizeof(float), &weight,
                    sizeof weight);
        std::memcpy(static_cast<unsigned char*>(user->GetDirectArrayOf(1)->Data()) + i * sizeof(int), &id, sizeof id);
    }
    layer0->SetUserData(user);

    // Indices 1 and 0, in polygon order, over the list {red, blue}.
    layer0->SetMaterials(IndexedMaterials(manager, KDuzLayerElement::eByPolygon, {red, blue}, {1, 0}));

    auto* textures = KDuzCreateLayerElementTexture(manager, "");
    // eAllSame with a single index to the single texture; the blend mode and alpha of 0.75 must
    // round-trip with it.
    textures->SetMappingMode(KDuzLayerElement::eAllSame);
    textures->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    textures->SetBlendMode(2);
    textures->SetAlpha(0.75);
    textures->GetDirectArray().Add(texture);
    textures->GetIndexArray().Add(0);
    layer0->SetTexturesOfType(3, textures);
    return mesh;
}

// Adds a take node with keys on translation X and rotation Y. The scale multiplies the X values,
// so each node and take holds different curves.
void AddCurves(KDuzNode* node, const char* take, double scale) {
    KDuzTakeNode* takeNode = node->CreateTakeNode(take);
    // An assertion inside a void helper returns from the helper only; the calling test goes on.
    ASSERT_NE(takeNode, nullptr);
    KFCurve* tx = takeNode->GetTranslationXCurve();
    KFCurve* ry = takeNode->GetRotationYCurve();
    ASSERT_NE(tx, nullptr);
    ASSERT_NE(ry, nullptr);
    // X goes linearly from 1×scale at time 0 to 2×scale at one second; for example, Run on Body
    // goes from 3 to 6. Y holds a constant 45 from half a second on.
    tx->KeySet(0, KTime(0), static_cast<float>(1.0 * scale), kFCurveInterpolationLinear);
    tx->KeySet(1, KTime(KTime::kTicksPerSecond), static_cast<float>(2.0 * scale), kFCurveInterpolationLinear);
    ry->KeySet(0, KTime(KTime::kTicksPerSecond / 2), 45.0f, kFCurveInterpolationConstant);
}

// Builds a scene with an object of every kind the writer knows.
void BuildRichScene(KDuzSdkManager* manager, KDuzScene* scene) {
    KDuzNode* root = scene->GetRootNode();
    auto* red = KDuzSurfacePhong::Create(manager, "Red");
    auto* blue = KDuzSurfaceLambert::Create(manager, "Blue");
    scene->ConnectSrcObject(red);
    scene->ConnectSrcObject(blue);
    auto* texture = KDuzTexture::Create(manager, "Bricks");
    // No file exists at this path; the texture's names, cropping and UV settings are what the
    // comparison covers.
    texture->SetFileName("/nonexistent/bricks.bmp");
    texture->SetRelativeFileName("bricks.bmp");
    texture->SetMediaName("BricksClip");
    texture->SetAlphaSource(2);
    texture->SetModelUVTranslation(0.5, 0.25);
    texture->SetCropping(1, 2, 3, 4);
    scene->ConnectSrcObject(texture);

    // The mesh gets the red and blue materials through its layer, and Body also gets red as a
    // direct connection further down.
    KDuzNode* body = AddNode(manager, root, "Body", BuildMesh(manager, red, blue, texture));
    body->SetLclTranslation(duzVectorTemplate3<double>(1.5, -2.0, 3.25));
    body->SetLclRotation(duzVectorTemplate3<double>(10, 20, 30));
    body->SetLclScaling(duzVectorTemplate3<double>(2, 2, 0.5));
    body->SetRotationPivot(0, KgeTVector(0.5, 0.5, 0.5, 0));
    body->SetRotationOrder(0, 3);
    body->SetCullingType(2);
    body->SetShadingMode(4);
    AddUserProperties(body);

    auto* null = KDuzNull::Create(manager, "");
    KDuzNode* group = AddNode(manager, root, "Group", null);
    group->SetVisibility(false);
    group->SetMultiLayer(true);
    // A skeleton root with a limb node under it, beneath a hidden multi-layer group.
    auto* skeletonRoot = KDuzSkeleton::Create(manager, "");
    skeletonRoot->SetSkeletonType(KDuzSkeleton::eRoot);
    KDuzNode* hips = AddNode(manager, group, "Hips", skeletonRoot);
    auto* limbNode = KDuzSkeleton::Create(manager, "");
    limbNode->SetSkeletonType(KDuzSkeleton::eLimbNode);
    AddNode(manager, hips, "Knee", limbNode);
    auto* marker = KDuzMarker::Create(manager, "");
    AddNode(manager, group, "Mark", marker);
    auto* light = KDuzLight::Create(manager, "");
    light->SetLightType(KDuzLight::eSpot);
    AddNode(manager, root, "Lamp", light);
    auto* camera = KDuzCamera::Create(manager, "");
    camera->SetPosition(KgeTVector(1, 2, 3, 0));
    AddNode(manager, root, "Eye", camera);
    KDuzNode* plain = AddNode(manager, root, "Plain", nullptr);
    body->ConnectSrcObject(red);

    auto* generic = KDuzGenericNode::Create(manager, "Helper");
    scene->ConnectSrcObject(generic);
    AddUserProperties(generic);

    auto* bind = KDuzPose::Create(manager, "BindPose");
    bind->SetIsBindPose(true);
    KgeMatrix matrix;
    // The matrix entries are 0, 0.5, … up to 7.5, so a transposed or shifted matrix would compare
    // unequal.
    for (int i = 0; i < 16; ++i) matrix.Data()[i] = i * 0.5;
    bind->Add(body, matrix);
    scene->ConnectSrcObject(bind);
    auto* rest = KDuzPose::Create(manager, "RestPose");
    rest->SetIsBindPose(false);
    rest->Add(hips, matrix, true);
    rest->Add(plain, matrix, false);
    scene->ConnectSrcObject(rest);

    // Body has curves in both takes and Hips only in Walk, so a take that lacks a node must come
    // back without it.
    AddCurves(body, "Walk", 1.0);
    AddCurves(hips, "Walk", 2.0);
    AddCurves(body, "Run", 3.0);
    KDuzTakeDescription walk;
    walk.name = "Walk";
    walk.comments = "a walk";
    walk.localStart = KTime(0);
    walk.localStop = KTime(KTime::kTicksPerSecond * 2);
    walk.referenceStart = KTime(0);
    walk.referenceStop = KTime(KTime::kTicksPerSecond * 2);
    scene->SetTakeDescription(walk);
    // Run starts as a copy of Walk and then changes its name, empties its comments and stops
    // locally at one second. Its reference range stays at two seconds.
    KDuzTakeDescription run = walk;
    run.name = "Run";
    run.comments = "";
    run.localStop = KTime(KTime::kTicksPerSecond);
    scene->SetTakeDescription(run);
    // The current take is Walk, which must also survive the round trip.
    scene->SetCurrentTake("Walk");
}

// The parameter is the file format, one of the three values instantiated at the end.
class Duz6RoundTrip : public WriterTestBase, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(Duz6RoundTrip, RichSceneReadsBackEqual) {
    BuildRichScene(manager, scene);
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    // Only the enciphered form sets a password; the read is given the same one, and the other
    // forms are read with none.
    const bool protectedFile = GetParam() == kEnciphered;
    if (protectedFile) {
        options->SetBoolOption("PASSWORD ENABLE", true);
        options->SetStringOption("PASSWORD", "secret");
    }
    // RoundTrip writes with these options and reads back. The assertion below stops the test when
    // no scene comes back.
    KDuzScene* read = RoundTrip(scene, GetParam(), options, protectedFile ? "secret" : nullptr);
    ASSERT_NE(read, nullptr);
    // The file keeps a layer's materials and textures as connections of the
    // nodes, as a scene read has them; the export left the source as it was.
    scene->ConnectLayerMaterialsToNodes();
    scene->ConnectLayerTexturesToNodes();
    // Doubles keep 15 significant digits in ASCII; binary keeps every bit.
    SceneCompare compare(GetParam() == kAscii ? 1e-14 : 0.0);
    const std::vector<std::string> differences = compare.Compare(*scene, *read);
    EXPECT_TRUE(differences.empty()) << JoinLines(differences);
}

#include "tests/support/SceneDump.h"

#include "tests/support/RandomScene.h"

// Random scenes over seeds of their own for each form (ten, three under the
// sanitizers; DUZ_RANDOM_SEEDS=N runs N); a failure names its seed and leaves
// the two scene dumps for a closer look when DUZ_KEEP_DUMPS names a folder.
TEST_P(Duz6RoundTrip, RandomScenesReadBackEqual) {
    const char* count = std::getenv("DUZ_RANDOM_SEEDS");
    // The environment variable overrides the count. A non-numeric value makes atoi return 0, so no
    // seeds run.
    const int seeds = count != nullptr ? std::atoi(count) : duztest::UnderAddressSanitizer() ? 3 : 10;
    const int format = GetParam();
    for (int n = 0; n < seeds; ++n) {
        // Seeds run 1 + 3n + format; for example, n = 2 gives 7 plus the format value. Each form
        // therefore gets its own sequence, and a failure message can name the seed that caused it.
        const uint32_t seed = static_cast<uint32_t>(1 + 3 * n + format);
        KDuzScene* source = KDuzScene::Create(manager, "");
        BuildRandomScene(*manager, *source, seed);
        const std::string path = PathOf("random.duz");
        // A fresh set of write options for each seed, with no password.
        ASSERT_TRUE(Export(source, path, format, WriteOptions())) << "seed " << seed << ": " << lastExportError;
        KDuzScene* read = Import(path);
        ASSERT_NE(read, nullptr) << "seed " << seed << ": " << lastImportError;
        // This matches what the file holds: layer materials and textures as node connections,
        // applied to the source after its export.
        source->ConnectLayerMaterialsToNodes();
        source->ConnectLayerTexturesToNodes();
        SceneCompare compare(format == kAscii ? 1e-14 : 0.0);
        const std::vector<std::string> differences = compare.Compare(*source, *read);
        if (!differences.empty()) {
            // Dumps are written only when the variable is set, and to fixed names in that folder.
            if (const char* keep = std::getenv("DUZ_KEEP_DUMPS")) {
                std::ofstream(std::string(keep) + "/written.txt") << DumpScene(*source);
                std::ofstream(std::string(keep) + "/read.txt") << DumpScene(*read);
            }
            FAIL() << "seed " << seed << " (" << FormatName(format) << ")\n" << JoinLines(differences);
        }
        // Each seed's scenes are destroyed before the next one, so the manager does not keep
        // growing.
        read->Destroy();
        source->Destroy();
    }
}

// A texture's default alpha lives in its "Texture alpha" property and in
// its default take's "Alpha" curve; the file holds the property, and the
// read gives the curve the same value again.
TEST_P(Duz6RoundTrip, TextureAlphaReachesTheAlphaCurve) {
    // Only the default alpha is set; the curve value is checked on the read side.
    auto* texture = KDuzTexture::Create(manager, "Glass");
    texture->SetDefaultAlpha(0.25);
    scene->ConnectSrcObject(texture);
    KDuzScene* read = RoundTrip(scene, GetParam(), WriteOptions());
    ASSERT_NE(read, nullptr);
    KDuzTexture* back = nullptr;
    // Searches by name, since the read scene may hold more than one texture; the last match wins.
    for (int i = 0; i < read->GetTextureCount(); ++i)
        if (std::string(read->GetTexture(i)->GetName()) == "Glass") back = dynamic_cast<KDuzTexture*>(read->GetTexture(i));
    ASSERT_NE(back, nullptr);
    EXPECT_DOUBLE_EQ(back->GetDefaultAlpha(), 0.25);
    ASSERT_NE(back->GetDefaultTakeNode(), nullptr);
    // The read must create the default take's "Alpha" curve and give it the property's value.
    KFCurve* alpha = back->GetDefaultTakeNode()->GetCurve("Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_FLOAT_EQ(alpha->GetDefaultValue(), 0.25f);
    read->Destroy();
}

// Normals shared through an index array: the indices come back with them,
// so that every control point still has its normal.
TEST_P(Duz6RoundTrip, IndexedNormalsKeepTheirIndices) {
    KDuzMesh* mesh = KDuzMesh::Create(manager, "");
    mesh->InitControlPoints(4);
    mesh->BeginPolygon();
    for (int corner = 0; corner < 4; ++corner) mesh->AddPolygon(corner);
    mesh->EndPolygon();
    mesh->CreateLayer();
    auto* normals = KDuzCreateLayerElementNormal(manager, "");
    normals->SetMappingMode(KDuzLayerElement::eByControlPoint);
    normals->SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    normals->GetDirectArray().Add(KgeTVector(0, 0, 1, 0));
    normals->GetDirectArray().Add(KgeTVector(0, 1, 0, 0));
    // Indices 1, 0, 1, 1, one per control point: points 0, 2 and 3 get (0, 1, 0), and point 1 gets
    // (0, 0, 1).
    for (int index : {1, 0, 1, 1}) normals->GetIndexArray().Add(index);
    mesh->GetLayer(0)->SetNormals(normals);
    KDuzNode* node = KDuzNode::Create(manager, "Card");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);

    KDuzScene* read = RoundTrip(scene, GetParam(), WriteOptions());
    ASSERT_NE(read, nullptr);
    KDuzNode* card = read->FindNode("Card");
    ASSERT_NE(card, nullptr);
    auto* readMesh = dynamic_cast<KDuzMesh*>(card->GetNodeAttribute());
    ASSERT_NE(readMesh, nullptr);
    ASSERT_NE(readMesh->GetLayer(0), nullptr);
    KDuzLayerElementNormal* readNormals = readMesh->GetLayer(0)->GetNormals();
    ASSERT_NE(readNormals, nullptr);
    EXPECT_EQ(readNormals->GetReferenceMode(), KDuzLayerElement::eIndexToDirect);
    ASSERT_EQ(readNormals->GetDirectArray().Count(), 2);
    std::vector<int> indices;
    for (int index : readNormals->GetIndexArray()) indices.push_back(index);
    // A read that dropped the indices would leave two normals for four points.
    EXPECT_EQ(indices, (std::vector<int>{1, 0, 1, 1}));
    read->Destroy();
}

// An enumeration's items come back whichever of them are empty. The last
// one, when empty, was lost at each write and read: a reader takes a "~"
// at the end of the joined items as the end of the list.
TEST_P(Duz6RoundTrip, EnumerationItemsComeBackWhicheverAreEmpty) {
    // Lists with empty items at the end, in the middle, at the start, and with only empty items,
    // including a list of a single empty item.
    const std::vector<std::vector<std::string>> lists = {
        {"Off", "On"}, {"Off", "On", ""}, {"Off", "", ""}, {"", "On"}, {""}, {"", ""}};
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    if (GetParam() == kEnciphered) {
        options->SetBoolOption("PASSWORD ENABLE", true);
        options->SetStringOption("PASSWORD", "secret");
    }
    KDuzNode* holder = KDuzNode::Create(manager, "Holder");
    scene->GetRootNode()->AddChild(holder);
    for (size_t l = 0; l < lists.size(); ++l) {
        // One enumeration property per list, named Items0, Items1 and so on, so each list reads
        // back on its own.
        KDuzProperty property = KDuzProperty::Create(holder, ("Items" + std::to_string(l)).c_str(),
                                                     PropertyDataTypeTableGet(eValueKindEnum));
        property.ModifyFlag(kDuzPropertyUser, true);
        for (const std::string& item : lists[l]) property.AddEnumValue(item.c_str());
    }
    KDuzScene* read = RoundTrip(scene, GetParam(), options, GetParam() == kEnciphered ? "secret" : nullptr);
    ASSERT_NE(read, nullptr);
    KDuzNode* back = read->FindNode("Holder");
    ASSERT_NE(back, nullptr);
    for (size_t l = 0; l < lists.size(); ++l) {
        const KDuzProperty property = back->FindProperty(("Items" + std::to_string(l)).c_str());
        ASSERT_TRUE(property.IsValid()) << l;
        std::vector<std::string> items;
        for (int i = 0; i < property.GetEnumCount(); ++i) items.emplace_back(property.GetEnumValue(i));
        EXPECT_EQ(items, lists[l]);
    }
    read->Destroy();
}

// An entry holding the "~" that joins the entries in the file is refused
// when it is added, so the entry selected is the one read back selected.
TEST_P(Duz6RoundTrip, SelectedEnumerationEntryComesBackWhateverTheOthersHold) {
    KDuzStreamOptionsDuzWriter* options = WriteOptions();
    if (GetParam() == kEnciphered) {
        options->SetBoolOption("PASSWORD ENABLE", true);
        options->SetStringOption("PASSWORD", "secret");
    }
    KDuzNode* holder = KDuzNode::Create(manager, "Holder");
    scene->GetRootNode()->AddChild(holder);
    KDuzProperty property = KDuzProperty::Create(holder, "Choice", PropertyDataTypeTableGet(eValueKindEnum));
    property.ModifyFlag(kDuzPropertyUser, true);
    // The test records what the property actually holds after these additions instead of assuming
    // which entries were accepted. It then selects "c" by its position in that list.
    for (const char* entry : {"a~b", "c", "d~"}) property.AddEnumValue(entry);
    std::vector<std::string> held;
    int selected = -1;
    for (int i = 0; i < property.GetEnumCount(); ++i) {
        held.emplace_back(property.GetEnumValue(i));
        if (held.back() == "c") selected = i;
    }
    ASSERT_GE(selected, 0);
    // selected is the index of "c" among the entries that were kept.
    ASSERT_TRUE(property.SetValue(&selected, eValueKindEnum));
    KDuzScene* read = RoundTrip(scene, GetParam(), options, GetParam() == kEnciphered ? "secret" : nullptr);
    ASSERT_NE(read, nullptr);
    KDuzNode* back = read->FindNode("Holder");
    ASSERT_NE(back, nullptr);
    const KDuzProperty choice = back->FindProperty("Choice");
    ASSERT_TRUE(choice.IsValid());
    std::vector<std::string> items;
    for (int i = 0; i < choice.GetEnumCount(); ++i) items.emplace_back(choice.GetEnumValue(i));
    EXPECT_EQ(items, held);
    int value = -1;
    ASSERT_TRUE(choice.GetValue(&value, eValueKindEnum));
    ASSERT_GE(value, 0);
    ASSERT_LT(value, choice.GetEnumCount());
    // The value read back must still point at "c", whatever the other entries hold.
    EXPECT_STREQ(choice.GetEnumValue(value), "c");
    read->Destroy();
}

// Each instance is named after its format through FormatName, so a failure shows which form broke.
INSTANTIATE_TEST_SUITE_P(Formats, Duz6RoundTrip, ::testing::Values(kBinary, kAscii, kEnciphered),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(FormatName(info.param)); });
