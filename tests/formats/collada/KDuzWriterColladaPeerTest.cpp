// Where pycollada places what we write: node frames with post-rotations,
// camera and light directions, skinned meshes, in both transform modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "formats/collada/ColladaTestSupport.h"
#include "formats/collada/ColladaWriterFixture.h"
#include "platform/Clock.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"

namespace colladatest {
namespace {

KgeTVector Direction(const KgeMatrix& global, const KgeTVector& local) {
    const KgeTVector tip = global.TransformPoint(local);
    const KgeTVector origin = global.TransformPoint(KgeTVector(0, 0, 0, 0));
    return KgeTVector(tip[0] - origin[0], tip[1] - origin[1], tip[2] - origin[2], 0);
}

class ColladaPeerFrameTest : public ColladaWriterTest {
protected:
    KDuzNode* Active(KDuzNode* node, duzVectorTemplate3<double> translation, duzVectorTemplate3<double> rotation,
                     const KgeTVector& post) {
        node->SetLclTranslation(translation);
        node->SetLclRotation(rotation);
        node->SetRotationActive(true);
        node->SetPostRotation(0, post);
        return node;
    }
};

TEST_F(ColladaPeerFrameTest, FramesDirectionsAndSkinsMatchThePeer) {
    KDuzNode* turned = Active(AddNode("Turned", Pyramid()), {1, 2, 3}, {10, 0, 0}, KgeTVector(0, 0, -30, 0));
    KDuzNode* eye = Active(AddNode("Eye", KDuzCamera::Create(manager, "")), {0, 0, 5}, {0, 45, 0},
                           KgeTVector(0, 0, 10, 0));
    KDuzLight* spot = KDuzLight::Create(manager, "");
    spot->SetLightType(KDuzLight::eSpot);
    KDuzNode* lamp = Active(AddNode("Lamp", spot), {0, 4, 0}, {30, 0, 0}, KgeTVector(0, 0, 0, 0));
    // Turned about pivots: the turn to the document's axes must not move them.
    eye->SetRotationPivot(0, KgeTVector(1, 0, 0, 0));
    lamp->SetRotationPivot(0, KgeTVector(0, 0, 1, 0));
    KDuzLight* sun = KDuzLight::Create(manager, "");
    sun->SetLightType(KDuzLight::eDirectional);
    KDuzNode* sky = Active(AddNode("Sky", sun), {0, 0, 0}, {0, 0, 45}, KgeTVector(0, 20, 0, 0));

    // A body at x 5..6 bound to two bones where it stands.
    KDuzMesh* body = Pyramid();
    KDuzNode* bodyNode = AddNode("Body", body);
    bodyNode->SetLclTranslation({5, 0, 0});
    KDuzSkin* skin = KDuzSkin::Create(manager, "");
    body->AddDeformer(skin);
    const KgeMatrix bodyGlobal = bodyNode->GetGlobalTransform();
    const char* const bones[] = {"Hip", "Knee"};
    for (int b = 0; b < 2; ++b) {
        KDuzNode* bone = AddNode(bones[b], nullptr);
        bone->SetLclTranslation({5, static_cast<double>(b), 0});
        KDuzCluster* cluster = KDuzCluster::Create(manager, "");
        cluster->SetLink(bone);
        cluster->SetLinkMode(KDuzCluster::eTotalOne);
        cluster->SetTransformMatrix(bodyGlobal);
        cluster->SetTransformLinkMatrix(bone->GetGlobalTransform());
        for (int p = 0; p < 5; ++p) cluster->AddControlPointIndex(p, 0.5);
        skin->ConnectSrcObject(cluster);
    }

    const KgeMatrix turnedGlobal = turned->GetGlobalTransform();
    const KgeMatrix eyeGlobal = eye->GetGlobalTransform();
    const KgeMatrix lampGlobal = lamp->GetGlobalTransform();
    const KgeMatrix skyGlobal = sky->GetGlobalTransform();
    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "transform elements");
        const auto [path, peer] = WriteForPeers(singleMatrix);
        ASSERT_FALSE(path.empty());
        SCOPED_TRACE(peer);
        ExpectNear(PeerNumbers(peer, "bound geometry Turned-lib", "positions"), WorldPoints(turned, turnedGlobal),
                   "post-rotated mesh");
        // Our cameras look along +X with +Y up; our spot and directional
        // lights shine along -Y.
        ExpectNear(PeerNumbers(peer, "bound camera Eye-lib", "direction"), {Direction(eyeGlobal, {1, 0, 0, 0})},
                   "camera direction");
        ExpectNear(PeerNumbers(peer, "bound camera Eye-lib", "up"), {Direction(eyeGlobal, {0, 1, 0, 0})}, "camera up");
        ExpectNear(PeerNumbers(peer, "bound camera Eye-lib", "position"), {eyeGlobal.GetTranslation()},
                   "camera position");
        ExpectNear(PeerNumbers(peer, "bound light Lamp-lib", "direction"), {Direction(lampGlobal, {0, -1, 0, 0})},
                   "spot direction");
        ExpectNear(PeerNumbers(peer, "bound light Lamp-lib", "position"), {lampGlobal.GetTranslation()},
                   "spot position");
        ExpectNear(PeerNumbers(peer, "bound light Sky-lib", "direction"), {Direction(skyGlobal, {0, -1, 0, 0})},
                   "directional light direction");
        ExpectNear(PeerNumbers(peer, "bound controller BodyController", "positions"), WorldPoints(bodyNode, bodyGlobal),
                   "skinned mesh at its bind");
    }
}

// A mesh under a camera and one under a spot light: the turn the writer
// gives those nodes is undone for their children, so pycollada places them
// where ours are, in both transform modes, also under a camera with a scale
// and pivots; our reader gives back the same frames. A
// document of the old writer (children in the turned frame, no undoing
// element) reads as before; one from another tool gets its children where
// that tool placed them.
TEST_F(ColladaPeerFrameTest, ChildrenOfCamerasAndLightsStayWhereTheyAre) {
    KDuzNode* eye = Active(AddNode("Eye", KDuzCamera::Create(manager, "")), {0, 0, 5}, {0, 45, 0},
                           KgeTVector(0, 0, 10, 0));
    KDuzLight* spot = KDuzLight::Create(manager, "");
    spot->SetLightType(KDuzLight::eSpot);
    KDuzNode* lamp = Active(AddNode("Lamp", spot), {0, 4, 0}, {30, 0, 0}, KgeTVector(0, 0, 0, 0));
    KDuzNode* rig = Active(AddNode("Rig", KDuzCamera::Create(manager, "")), {1, 1, 1}, {0, 0, 20},
                           KgeTVector(5, 0, 0, 0));
    rig->SetLclScaling({2, 2, 2});
    rig->SetRotationPivot(0, KgeTVector(0.5, 0, 0, 0));
    rig->SetScalingPivot(0, KgeTVector(0, 1, 0, 0));
    struct Child {
        const char* name;
        KDuzNode* parent;
        KDuzNode* node = nullptr;
        KgeMatrix global;
    };
    Child children[] = {{"OnEye", eye, nullptr, {}}, {"OnLamp", lamp, nullptr, {}}, {"OnRig", rig, nullptr, {}}};
    for (Child& child : children) {
        child.node = Active(AddNode(child.name, Pyramid(), child.parent), {1, 2, 3}, {0, 30, 0}, KgeTVector());
        child.global = child.node->GetGlobalTransform();
    }
    auto expectFrame = [](KDuzScene* read, const char* name, const KgeMatrix& expected) {
        KDuzNode* node = read->FindNode(name);
        ASSERT_NE(node, nullptr) << name;
        const KgeMatrix global = node->GetGlobalTransform();
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(global.Data()[i], expected.Data()[i], 1e-4) << name << " " << i;
    };

    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "transform elements");
        const auto [path, peer] = WriteForPeers(singleMatrix);
        ASSERT_FALSE(path.empty());
        SCOPED_TRACE(peer);
        for (const Child& child : children)
            ExpectNear(PeerNumbers(peer, "bound geometry " + std::string(child.name) + "-lib", "positions"),
                       WorldPoints(child.node, child.global), child.name);
        KDuzScene* read = ReadBack(path);
        for (const Child& child : children) expectFrame(read, child.name, child.global);
        read->Destroy();
    }

    // The old writer's shape: the same document without the undoing element.
    // The old writer and reader agreed on the turned frame, so its children
    // come back where they were.
    const std::string path = Write();
    ASSERT_FALSE(path.empty());
    const std::string text = ReadFile(path);
    std::string old = text;
    for (size_t at; (at = old.find("<matrix sid=\"parentTurnInverse\">")) != std::string::npos;)
        old.erase(at, old.find("</matrix>", at) + 9 - at);
    ASSERT_NE(old, text);
    // Another tool's document in the new shape: the undoing element is one
    // of its children's transforms, which land where pycollada puts them.
    std::string foreign = text;
    const std::string tool = "<authoring_tool>DUZ COLLADA exporter</authoring_tool>";
    ASSERT_TRUE(Has(foreign, tool));
    foreign.replace(foreign.find(tool), tool.size(), "<authoring_tool>another tool</authoring_tool>");
    for (const std::string* document : {&old, &foreign}) {
        SCOPED_TRACE(document == &old ? "old writer" : "another tool");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *document;
        KDuzScene* read = ReadBack(path);
        for (const Child& child : children) {
            expectFrame(read, child.parent->GetName(), child.parent->GetGlobalTransform());
            expectFrame(read, child.name, child.global);
        }
        read->Destroy();
    }
}

// Random trees of meshes, nulls, cameras and lights, with pivots, offsets,
// pre- and post-rotations and rotation orders, and children under cameras
// and lights: pycollada puts every node, camera and light where our scene
// has them, in both transform modes, and our reader gives back the same
// frames. DUZ_COLLADA_FRAME_SEEDS=n runs n scenes (4 by default).
TEST_F(ColladaPeerFrameTest, RandomFramesMatchThePeerAndOurReader) {
    const char* wanted = std::getenv("DUZ_COLLADA_FRAME_SEEDS");
    const int seeds = wanted != nullptr ? std::max(1, std::atoi(wanted)) : 4;
    constexpr double kTolerance = 1e-3;   // six decimals written, composed
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        scene->Destroy();
        scene = KDuzScene::Create(manager, "");
        std::mt19937 random(static_cast<uint32_t>(seed));
        auto range = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
        auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
        auto vector = [&](double span) { return KgeTVector(range(-span, span), range(-span, span), range(-span, span), 0); };
        enum Kind { kMesh, kNull, kCamera, kSpot, kDirectional, kPoint };
        struct Made {
            KDuzNode* node;
            Kind kind;
            KgeMatrix global;
        };
        std::vector<Made> made;
        const int count = std::uniform_int_distribution<int>(10, 18)(random);
        for (int i = 0; i < count; ++i) {
            const Kind kind = static_cast<Kind>(std::uniform_int_distribution<int>(0, 5)(random));
            KDuzObject* attribute = nullptr;
            if (kind == kMesh) attribute = Pyramid();
            if (kind == kCamera) attribute = KDuzCamera::Create(manager, "");
            if (kind == kSpot || kind == kDirectional || kind == kPoint) {
                KDuzLight* light = KDuzLight::Create(manager, "");
                light->SetLightType(kind == kSpot ? KDuzLight::eSpot
                                    : kind == kDirectional ? KDuzLight::eDirectional
                                                           : KDuzLight::ePoint);
                attribute = light;
            }
            KDuzNode* parent = nullptr;
            if (!made.empty() && chance(70))
                parent = made[std::uniform_int_distribution<size_t>(0, made.size() - 1)(random)].node;
            const std::string name = "Node" + std::to_string(i);
            KDuzNode* node = AddNode(name.c_str(), attribute, parent);
            node->SetLclTranslation({range(-5, 5), range(-5, 5), range(-5, 5)});
            node->SetLclRotation({range(-180, 180), chance(30) ? 0.0 : range(-89, 89), range(-180, 180)});
            const double scale = chance(50) ? 1.0 : range(0.5, 2.0);
            node->SetLclScaling({scale, scale, scale});
            node->SetRotationActive(true);
            node->SetRotationOrder(0, std::uniform_int_distribution<int>(0, 5)(random));
            if (chance(60)) {
                node->SetRotationOffset(0, vector(3));
                node->SetRotationPivot(0, vector(3));
                node->SetScalingOffset(0, vector(3));
                node->SetScalingPivot(0, vector(3));
            }
            if (chance(60)) node->SetPreRotation(0, vector(90));
            if (chance(60)) node->SetPostRotation(0, vector(90));
            made.push_back({node, kind, {}});
        }
        for (Made& m : made) m.global = m.node->GetGlobalTransform();

        for (const bool singleMatrix : {false, true}) {
            SCOPED_TRACE(singleMatrix ? "single matrix" : "transform elements");
            const auto [path, peer] = WriteForPeers(singleMatrix);
            ASSERT_FALSE(path.empty());
            KDuzScene* read = ReadBack(path);
            for (const Made& m : made) {
                const std::string name = m.node->GetName();
                SCOPED_TRACE(name);
                const std::vector<double> world = PeerNumbers(peer, "world " + name + " ", "matrix");
                ASSERT_EQ(world.size(), 16u) << peer;
                // The peer's frame of a camera or light is turned to its
                // axes: only its place is ours.
                const bool turned = m.kind == kCamera || m.kind == kSpot || m.kind == kDirectional;
                for (int r = turned ? 3 : 0; r < 4; ++r) {
                    for (int c = 0; c < 4; ++c) {
                        EXPECT_NEAR(world[static_cast<size_t>(c * 4 + r)], m.global.Data()[r * 4 + c], kTolerance)
                            << r << "," << c;
                    }
                }
                const std::string lib = name + "-lib";
                if (m.kind == kCamera) {
                    ExpectNear(PeerNumbers(peer, "bound camera " + lib, "direction"),
                               {Direction(m.global, {1, 0, 0, 0})}, "camera direction", kTolerance);
                    ExpectNear(PeerNumbers(peer, "bound camera " + lib, "up"), {Direction(m.global, {0, 1, 0, 0})},
                               "camera up", kTolerance);
                }
                if (m.kind == kSpot || m.kind == kDirectional)
                    ExpectNear(PeerNumbers(peer, "bound light " + lib, "direction"),
                               {Direction(m.global, {0, -1, 0, 0})}, "light direction", kTolerance);
                if (m.kind == kSpot || m.kind == kPoint)
                    ExpectNear(PeerNumbers(peer, "bound light " + lib, "position"), {m.global.GetTranslation()},
                               "light position", kTolerance);
                KDuzNode* back = read->FindNode(name.c_str());
                ASSERT_NE(back, nullptr);
                const KgeMatrix global = back->GetGlobalTransform();
                for (int k = 0; k < 16; ++k) EXPECT_NEAR(global.Data()[k], m.global.Data()[k], kTolerance) << k;
            }
            read->Destroy();
            if (HasFailure()) return;
        }
    }
}

// A texture on the second of two UV sets: pycollada binds it to that set
// and finds on every corner the coordinates ours has.
TEST_F(ColladaPeerFrameTest, TextureOnTheSecondUvSetBindsItsCoordinates) {
    KDuzMesh* mesh = Pyramid();
    KDuzSurfaceLambert* skin = KDuzSurfaceLambert::Create(manager, "Skin");
    SetOneMaterial(mesh, skin);
    KDuzLayer* second = mesh->GetLayer(mesh->CreateLayer());
    ASSERT_NE(second, nullptr);
    KDuzLayerElementUV* uvs = KDuzCreateLayerElementUV(manager, "");
    uvs->SetMappingMode(KDuzLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(KDuzLayerElement::eDirect);
    for (int c = 0; c < mesh->GetPolygonVertexCount(); ++c)
        uvs->GetDirectArray().Add(KgeUVVector(0.0625 * c, 1.0 - 0.03125 * c));
    second->SetUVsOfType(uvs, eLayerElementDiffuseTextures);
    KDuzTexture* checker = KDuzTexture::Create(manager, "Checker");
    checker->SetFileName((folder / "checker.png").string().c_str());
    KDuzLayerElementTexture* textures = KDuzCreateLayerElementTexture(manager, "");
    textures->SetMappingMode(KDuzLayerElement::eAllSame);
    textures->GetDirectArray().Add(checker);
    textures->GetIndexArray().Add(0);
    second->SetTexturesOfType(eLayerElementDiffuseTextures, textures);
    AddNode("Statue", mesh);

    const std::string path = Write();
    ASSERT_FALSE(path.empty());
    ExpectValidDocument(path);
    const std::string peer = LoadWithPeer(path);
    SCOPED_TRACE(peer);
    EXPECT_TRUE(Has(peer, "texture Skin image ./checker.png texcoord CHANNEL1 set 1\n"));
    std::vector<double> vertices;
    std::vector<double> expected;
    int c = 0;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        for (int k = 0; k < mesh->GetPolygonSize(p); ++k, ++c) {
            vertices.push_back(mesh->GetPolygonVertex(p, k));
            expected.push_back(uvs->GetDirectArray()[c][0]);
            expected.push_back(uvs->GetDirectArray()[c][1]);
        }
    }
    EXPECT_EQ(PeerNumbers(peer, "corners Skin", "vertices"), vertices);
    const std::vector<double> uvsSeen = PeerNumbers(peer, "corners Skin", "uv");
    ASSERT_EQ(uvsSeen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(uvsSeen[i], expected[i], kPeerWriteTolerance) << i;

    // Our reader puts the texture back on the second layer, by the binding,
    // under its own name.
    KDuzScene* read = ReadBack(path);
    KDuzNode* statue = read->FindNode("Statue");
    ASSERT_NE(statue, nullptr);
    auto* readMesh = dynamic_cast<KDuzMesh*>(statue->GetNodeAttribute());
    ASSERT_NE(readMesh, nullptr);
    ASSERT_GE(readMesh->GetLayerCount(), 2);
    EXPECT_EQ(readMesh->GetLayer(0)->GetTexturesOfType(3), nullptr);
    const KDuzLayerElementTexture* readTextures = readMesh->GetLayer(1)->GetTexturesOfType(3);
    ASSERT_NE(readTextures, nullptr);
    ASSERT_EQ(readTextures->GetDirectArray().Count(), 1);
    EXPECT_EQ(std::string(readTextures->GetDirectArray()[0]->GetFileName()), (folder / "checker.png").string());
    // Named as ours is: the image's name, not its id.
    EXPECT_STREQ(readTextures->GetDirectArray()[0]->GetName(), "Checker");
    read->Destroy();
}

TEST_F(ColladaPeerFrameTest, ObjectsWithoutNamesGetValidUniqueIds) {
    KDuzMesh* mesh = Pyramid();
    KDuzSurfaceLambert* material = KDuzSurfaceLambert::Create(manager, "");
    SetOneMaterial(mesh, material);
    KDuzNode* unnamed = AddNode("", mesh);
    AddNode("", KDuzCamera::Create(manager, ""), unnamed);
    AddNode("node1", nullptr);   // a name the made ones must not take

    const std::string path = Write();
    ASSERT_FALSE(path.empty());
    ExpectValidDocument(path);
    const std::string text = ReadFile(path);
    EXPECT_FALSE(Has(text, "id=\"\"")) << text;
    EXPECT_FALSE(Has(text, "id=\"-")) << text;
    const std::string peer = LoadWithPeer(path);
    EXPECT_FALSE(Has(peer, "FAILED")) << peer;
    // The names the write made are not left in the scene.
    EXPECT_STREQ(unnamed->GetName(), "");
    EXPECT_STREQ(material->GetName(), "");
}

// A mesh with normals by control point (the pyramid's, computed) and one
// whose computed normals are those of no polygon: what our reader makes of
// the file writes back byte for byte, and the peers load it.
TEST_F(ColladaPeerFrameTest, NormalsByPointWriteBackTheFileRead) {
    // The documents carry the time of writing: fixed, so two writes a second
    // apart still compare equal.
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    AddNode("Pyramid", Pyramid());
    KDuzMesh* loose = KDuzMesh::Create(manager, "");
    loose->InitControlPoints(2);
    loose->GetControlPoints()[1] = KgeTVector(1, 2, 3, 0);
    AddNode("Loose", loose);
    ASSERT_FALSE(Write().empty());
    std::string files[2];
    for (std::string& file : files) {
        scene = ReadBack((folder / "scene.dae").string());
        const std::string path = Write();
        ASSERT_FALSE(path.empty());
        file = ReadFile(path);
    }
    EXPECT_EQ(files[0], files[1]);
    auto* pyramid = dynamic_cast<KDuzMesh*>(scene->GetRootNode()->FindChild("Pyramid")->GetNodeAttribute());
    ASSERT_NE(pyramid, nullptr);
    const KDuzLayerElementNormal* normals = pyramid->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), KDuzLayerElement::eByControlPoint);
    EXPECT_EQ(normals->GetDirectArray().Count(), 5);
    const std::string path = (folder / "scene.dae").string();
    ExpectValidDocument(path);
    const std::string peer = LoadWithPeer(path);
    EXPECT_FALSE(Has(peer, "FAILED")) << peer;
}

}  // namespace
}  // namespace colladatest
