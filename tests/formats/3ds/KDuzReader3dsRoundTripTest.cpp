// A scene written by the 3DS writer and read back by the 3DS reader keeps
// its content within what 3DS holds: single-precision values, names of at
// most 10 characters, null nodes as dummy nodes (read back as
// "$$$DUMMY.<name>"), texture file names without their folder, polygons as
// triangles, animation as one key per frame of the take, and one lens angle.
#include "W3dsTestSupport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "sdk/formats/3ds/KDuzReader3ds.h"

using namespace w3dstest;

namespace {

KDuzNode* FindIn(KDuzNode* node, const char* name) {
    if (std::strcmp(node->GetName(), name) == 0) return node;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        if (KDuzNode* found = FindIn(node->GetChild(i), name)) return found;
    }
    return nullptr;
}

// The points of a mesh node placed by its global transform.
std::vector<KgeTVector> PlacedPoints(KDuzNode* node) {
    std::vector<KgeTVector> placed;
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    if (mesh == nullptr) return placed;
    const double* g = node->GetGlobalTransform().Data();
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        for (int c = 0; c < mesh->GetPolygonSize(p); ++c) {
            const KgeTVector& v = mesh->GetControlPoints()[mesh->GetPolygonVertex(p, c)];
            double out[3];
            for (int j = 0; j < 3; ++j) out[j] = v[0] * g[j] + v[1] * g[4 + j] + v[2] * g[8 + j] + g[12 + j];
            placed.push_back(KgeTVector(out[0], out[1], out[2], 1.0));
        }
    }
    return placed;
}

// Whether every point of `a` is within `tolerance` of some point of `b`.
bool SamePointSet(const std::vector<KgeTVector>& a, const std::vector<KgeTVector>& b, double tolerance) {
    for (const KgeTVector& p : a) {
        bool found = false;
        for (const KgeTVector& q : b) {
            found = found || (std::fabs(p[0] - q[0]) < tolerance && std::fabs(p[1] - q[1]) < tolerance &&
                              std::fabs(p[2] - q[2]) < tolerance);
        }
        if (!found) return false;
    }
    return !a.empty();
}

class Reader3dsRoundTripTest : public W3dsTest {};

TEST_F(Reader3dsRoundTripTest, WrittenSceneReadsBackWithItsContent) {
    const std::vector<KgeTVector> quad = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0)};
    KDuzSurfacePhong* red = KDuzSurfacePhong::Create(manager, "red");
    const duzVectorTemplate3<double> redColor(1, 0.25, 0);
    red->GetDiffuseColor().SetValue(&redColor, eValueKindDouble3);
    KDuzTexture* wood = KDuzTexture::Create(manager, "wood");
    wood->SetFileName("wood.png");

    KDuzNode* group = AddNode(manager, scene->GetRootNode(), "Group", KDuzNull::Create(manager, ""));
    KDuzNode* turned = AddNode(manager, group, "Turned",
                               MakeMesh(manager, {quad, {{0, 1, 2, 3}}, {red}, {}, {wood},
                                                  {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}));
    turned->SetLclTranslation(duzVectorTemplate3<double>(2, 3, 4));
    turned->SetLclRotation(duzVectorTemplate3<double>(0, 90, 0));
    KDuzNode* moving = AddNode(manager, scene->GetRootNode(), "Moving", MakeMesh(manager, {quad, {{0, 1, 2, 3}}}));
    KDuzTakeNode* take = moving->GetCurrentTakeNode();
    Animate(take->GetTranslationXCurve(), {{0, 0}, {10, 10}});
    KDuzLight* omni = KDuzLight::Create(manager, "");
    omni->SetColor(KDuzRGBAColor(1, 0.5, 0));
    AddNode(manager, scene->GetRootNode(), "Omni", omni)->SetLclTranslation(duzVectorTemplate3<double>(0, 5, 0));
    KDuzCamera* camera = KDuzCamera::Create(manager, "");
    // 3DS keeps one lens angle; the writer widens a vertical angle into it
    // for other aperture modes, so the camera uses mode 1 as the reader's do.
    camera->SetApertureMode(1);
    camera->SetFieldOfView(40);
    AddNode(manager, scene->GetRootNode(), "Cam", camera)->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3));

    const std::vector<KgeTVector> turnedBefore = PlacedPoints(turned);
    const std::string path = PathOf("round.3ds");
    ASSERT_TRUE(Write(path));

    KDuzScene* back = KDuzScene::Create(manager, "");
    KDuzReader3DS reader(manager);
    ASSERT_TRUE(reader.FileOpen(path.c_str()));
    ASSERT_TRUE(reader.Read(back, reader.GetReadOptions(false)));
    KDuzNode* root = back->GetRootNode();

    // The null node comes back as a dummy node, its child under it.
    KDuzNode* dummy = FindIn(root, "$$$DUMMY.Group");
    KDuzNode* turnedBack = FindIn(root, "Turned");
    ASSERT_NE(dummy, nullptr);
    ASSERT_NE(turnedBack, nullptr);
    EXPECT_EQ(turnedBack->GetParent(), dummy);
    // Placed points agree within single precision (written over 2.54, read
    // times 2.54); the quad is two triangles.
    EXPECT_EQ(dynamic_cast<KDuzMesh*>(turnedBack->GetNodeAttribute())->GetPolygonCount(), 2);
    EXPECT_TRUE(SamePointSet(turnedBefore, PlacedPoints(turnedBack), 1e-4));
    EXPECT_TRUE(SamePointSet(PlacedPoints(turnedBack), turnedBefore, 1e-4));

    auto* mesh = dynamic_cast<KDuzMesh*>(turnedBack->GetNodeAttribute());
    ASSERT_GE(mesh->GetMaterialCount(), 1);
    auto* material = dynamic_cast<KDuzSurfacePhong*>(mesh->GetMaterial(mesh->GetMaterialIndices()[0]));
    ASSERT_NE(material, nullptr);
    duzVectorTemplate3<double> diffuse;
    material->GetDiffuseColor().GetValue(&diffuse, eValueKindDouble3);
    EXPECT_NEAR(diffuse[1], 0.25, 1.0 / 255);
    ASSERT_GE(mesh->GetTextureCount(0, 3), 1);
    // The file names the texture from its own folder.
    EXPECT_EQ(std::string(mesh->GetTexture(0, 0, 3)->GetFileName()),
              (std::filesystem::path(path).parent_path() / "wood.png").string());

    // Animation: the take's two keys, the curve through them the same at
    // every frame.
    KDuzNode* movingBack = FindIn(root, "Moving");
    ASSERT_NE(movingBack, nullptr);
    KFCurve* x = movingBack->GetCurrentTakeNode()->GetTranslationXCurve();
    KFCurve* original = take->GetTranslationXCurve();
    ASSERT_EQ(x->KeyGetCount(), 2);
    for (int i = 0; i <= 10; ++i) {
        const KTime at(int64_t(i) * (KTime::kTicksPerSecond / 30));
        EXPECT_NEAR(x->Evaluate(at), original->Evaluate(at), 1e-4) << i;
    }

    KDuzNode* omniBack = FindIn(root, "Omni");
    ASSERT_NE(omniBack, nullptr);
    auto* light = dynamic_cast<KDuzLight*>(omniBack->GetNodeAttribute());
    ASSERT_NE(light, nullptr);
    EXPECT_NEAR(light->GetColor().mGreen, 0.5, 1e-6);
    EXPECT_NEAR(omniBack->GetLclTranslation()[1], 5.0, 1e-4);
    KDuzNode* camBack = FindIn(root, "Cam");
    ASSERT_NE(camBack, nullptr);
    auto* cameraBack = dynamic_cast<KDuzCamera*>(camBack->GetNodeAttribute());
    ASSERT_NE(cameraBack, nullptr);
    EXPECT_NEAR(cameraBack->GetFieldOfView(), 40.0, 1e-3);
    EXPECT_NEAR(camBack->GetLclTranslation()[2], 3.0, 1e-4);
}

// Names 3DS holds as they are come back and are written again unchanged;
// the ones it must cut or number are changed once. Each read lands in the
// same manager as the scenes before it, whose objects are in no file.
TEST_F(Reader3dsRoundTripTest, NamesChangedOnceStayAfterTheFirstRead) {
    const std::vector<KgeTVector> quad = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0)};
    KDuzSurfacePhong* first = KDuzSurfacePhong::Create(manager, "lamberta");
    KDuzSurfacePhong* second = KDuzSurfacePhong::Create(manager, "lamberta");
    KDuzSurfacePhong* longName = KDuzSurfacePhong::Create(manager, "MaterialNameTooLong");
    for (const char* name : {"Box", "Box", "Box1", "LongNodeNameA", "LongNodeNameB"})
        AddNode(manager, scene->GetRootNode(), name,
                MakeMesh(manager, {quad, {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}}, {first, second, longName}, {0, 1, 2}}));
    AddNode(manager, scene->GetRootNode(), "Lamp", KDuzLight::Create(manager, ""));
    // Dummies come back named "$$$DUMMY.<instance>" and are written under
    // their instance names again.
    for (const char* name : {"Group", "Joint"}) {
        KDuzNode* dummy = AddNode(manager, scene->GetRootNode(), name, KDuzNull::Create(manager, ""));
        AddNode(manager, dummy, (std::string("In") + name).c_str(), MakeMesh(manager, {quad, {{0, 1, 2, 3}}}));
    }

    const auto [secondFile, thirdFile] = SecondAndThirdFiles("names.3ds");
    ASSERT_FALSE(secondFile.empty());
    EXPECT_TRUE(secondFile == thirdFile);

    KDuzScene* back = ReadBack((folder / "c" / "names.3ds").string());
    ASSERT_NE(back, nullptr);
    // Equal names are told apart before the 3DS rules apply.
    for (const char* name :
         {"Box", "Box_ncl1_1", "Box1", "LongNod", "LongNod1", "Lamp", "$$$DUMMY.Group", "$$$DUMMY.Joint"})
        EXPECT_NE(FindIn(back->GetRootNode(), name), nullptr) << name;
    for (const char* name : {"lamberta", "lamberta_ncl1_1", "MaterialName"})
        EXPECT_NE(back->FindMaterial(name), nullptr) << name;
    back->Destroy(true);
}

// The points are written through the mesh matrix as the file holds it
// (rounded to float) and so that the reader's undoing of it gives them
// back: a placed mesh read back writes the same matrix and points again.
TEST_F(Reader3dsRoundTripTest, PlacedMeshIsAFixedPointAfterTheFirstRead) {
    const std::vector<KgeTVector> points = {P(-3.7, 1.1, 0.3),  P(4.9, -2.2, 1.7), P(0.6, 5.3, -4.1),
                                            P(2.4, 0.9, 6.6),   P(-8.1, -7.3, 2.9), P(91.3, 17.7, -55.1),
                                            P(0.01, 0.02, 0.03)};
    const double rotations[][3] = {{0.0, 0.0, 37.0}, {0.0, 71.0, 0.0}, {13.0, 0.0, 0.0}};
    const double scalings[][3] = {{1.5, 0.7, 2.3}, {3.3, 3.3, 3.3}};
    int placed = 0;
    for (const auto& rotation : rotations) {
        for (const auto& scaling : scalings) {
            const std::string name = "P" + std::to_string(placed++);
            KDuzNode* node = AddNode(manager, scene->GetRootNode(), name.c_str(),
                                     MakeMesh(manager, {points, {{0, 1, 2}, {0, 2, 3}, {1, 3, 2}, {4, 5, 6}}}));
            node->SetLclTranslation(duzVectorTemplate3<double>(12.3, -4.56, 7.89));
            node->SetLclRotation(duzVectorTemplate3<double>(rotation[0], rotation[1], rotation[2]));
            node->SetLclScaling(duzVectorTemplate3<double>(scaling[0], scaling[1], scaling[2]));
        }
    }
    const auto [secondFile, thirdFile] = SecondAndThirdFiles("placed.3ds");
    ASSERT_FALSE(secondFile.empty());
    EXPECT_TRUE(secondFile == thirdFile);
}

// A node far from the origin along two axes and turned about all three
// puts some points near the plane of the third axis: there the terms of the
// placing and of the reader's undoing cancel, and their rounding is larger
// than a float's step of the point. The points still come back to the
// same floats from the second file on.
TEST_F(Reader3dsRoundTripTest, PointsWhereThePlacingCancelsAreAFixedPoint) {
    const std::vector<KgeTVector> points = {P(0, 0, 0), P(1, 0.1, 0),      P(0, 1, 0.3), P(0.2, 0, 1),
                                            P(3, 0.001, 2), P(0, -4, 5), P(7, 8, 0)};
    const double rotations[][3] = {{30.0, 45.0, 60.0}, {12.5, -33.0, 170.0}};
    int placed = 0;
    for (const auto& rotation : rotations) {
        const std::string name = "F" + std::to_string(placed++);
        KDuzNode* node = AddNode(manager, scene->GetRootNode(), name.c_str(),
                                 MakeMesh(manager, {points, {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {4, 5, 6}}}));
        node->SetLclTranslation(duzVectorTemplate3<double>(1000.25, 0.0, -500.5));
        node->SetLclRotation(duzVectorTemplate3<double>(rotation[0], rotation[1], rotation[2]));
    }
    const auto [secondFile, thirdFile] = SecondAndThirdFiles("far.3ds");
    ASSERT_FALSE(secondFile.empty());
    EXPECT_TRUE(secondFile == thirdFile);
}

// A mesh matrix the reader takes as the identity (|determinant| < 1e-6)
// leaves the object's points as they are in the file: placed by it they
// would be placed again on every read and write.
TEST_F(Reader3dsRoundTripTest, NearlySingularMatrixKeepsTheObjectsPoints) {
    const std::vector<KgeTVector> points = {P(-30, 10, 3), P(40, -20, 17), P(6, 50, -40)};
    KDuzNode* node = AddNode(manager, scene->GetRootNode(), "Flat", MakeMesh(manager, {points, {{0, 1, 2}}}));
    node->SetLclScaling(duzVectorTemplate3<double>(0.001, 0.001, 0.5));
    const std::string path = PathOf("flat.3ds");
    ASSERT_TRUE(Write(path));
    KDuzScene* back = ReadBack(path);
    ASSERT_NE(back, nullptr);
    KDuzNode* flat = FindIn(back->GetRootNode(), "Flat");
    ASSERT_NE(flat, nullptr);
    auto* mesh = dynamic_cast<KDuzMesh*>(flat->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    std::vector<KgeTVector> read(mesh->GetControlPoints(), mesh->GetControlPoints() + mesh->GetControlPointsCount());
    EXPECT_TRUE(SamePointSet(points, read, 1e-4));
    back->Destroy(true);
}

// A coordinate at the float limit is written and read back as it is; one
// beyond it, which a 3DS file cannot hold, fails the write naming the mesh
// (held at the largest float, the point would move without a word).
TEST_F(Reader3dsRoundTripTest, CoordinatesAtTheFloatLimitStayAndBeyondItFail) {
    AddNode(manager, scene->GetRootNode(), "Edge",
            MakeMesh(manager, {{P(FLT_MAX, 2, 3), P(4, -FLT_MAX, 6), P(7, 8, 9)}, {{0, 1, 2}}}));
    const std::string path = PathOf("edge.3ds");
    ASSERT_TRUE(Write(path));
    KDuzScene* back = ReadBack(path);
    ASSERT_NE(back, nullptr);
    KDuzNode* edge = FindIn(back->GetRootNode(), "Edge");
    ASSERT_NE(edge, nullptr);
    auto* mesh = dynamic_cast<KDuzMesh*>(edge->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 3);
    double largest[3] = {0, 0, 0};
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        for (int j = 0; j < 3; ++j) {
            const double v = mesh->GetControlPoints()[i][j];
            EXPECT_TRUE(std::isfinite(v)) << "point " << i << " coordinate " << j;
            largest[j] = std::max(largest[j], std::fabs(v));
        }
    }
    EXPECT_EQ(largest[0], FLT_MAX);
    EXPECT_EQ(largest[1], FLT_MAX);
    back->Destroy(true);

    AddNode(manager, scene->GetRootNode(), "Far", MakeMesh(manager, {{P(1e300, 2, 3), P(4, 5, 6), P(7, 8, 9)}, {{0, 1, 2}}}));
    KDuzWriter3DS writer(manager);
    EXPECT_FALSE(Write(PathOf("far.3ds"), [](KDuzStreamOptions*) {}, &writer));
    EXPECT_EQ(writer.GetLastErrorID(), KDuzWriter::eFileNotCreated);
    const std::string text = writer.GetLastErrorString();
    EXPECT_NE(text.find("\"Far\""), std::string::npos) << text;
    EXPECT_NE(text.find("32-bit float"), std::string::npos) << text;
}

}  // namespace
