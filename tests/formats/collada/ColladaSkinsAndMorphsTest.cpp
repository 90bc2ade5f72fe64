// Skinned nodes and morphs as other tools see them: where pycollada and our
// reader put a skinned node's children and its mesh, skins whose joints
// cannot be written, skeletons kept outside the visual scene, morph targets
// and their weight channels.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "formats/collada/ColladaTestSupport.h"
#include "formats/collada/ColladaWriterFixture.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"

namespace colladatest {
namespace {

// x y z of every point, for comparing with the peer's numbers.
std::vector<double> Flat(const std::vector<KgeTVector>& points) {
    std::vector<double> values;
    for (const KgeTVector& p : points) values.insert(values.end(), {p[0], p[1], p[2]});
    return values;
}

void ExpectSameMatrix(const KgeMatrix& actual, const KgeMatrix& expected, const std::string& what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.Data()[i], expected.Data()[i], 1e-4) << what << " " << i;
}

KDuzMesh* MeshOf(KDuzNode* node) {
    return node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) : nullptr;
}

KDuzSkin* SkinOf(KDuzNode* node) {
    KDuzMesh* mesh = MeshOf(node);
    return mesh != nullptr && mesh->GetDeformerCount() > 0 ? dynamic_cast<KDuzSkin*>(mesh->GetDeformer(0)) : nullptr;
}

// The skinned mesh where it was bound: its points by its first cluster's
// transform.
std::vector<KgeTVector> BoundPoints(KDuzNode* node) {
    KgeMatrix bound;
    SkinOf(node)->GetCluster(0)->GetTransformMatrix(bound);
    return WorldPoints(node, bound);
}

KTime At(double seconds) {
    KTime time;
    time.SetSecondDouble(seconds);
    return time;
}

class ColladaSkinWriteTest : public ColladaWriterTest {
protected:
    // A skin over every point of the node's mesh, one cluster a bone (none
    // for a null bone), bound where the node and the bones are now.
    void Bind(KDuzNode* node, const std::vector<KDuzNode*>& bones) {
        KDuzMesh* mesh = MeshOf(node);
        KDuzSkin* skin = KDuzSkin::Create(manager, "");
        mesh->AddDeformer(skin);
        for (KDuzNode* bone : bones) {
            KDuzCluster* cluster = KDuzCluster::Create(manager, "");
            cluster->SetLink(bone);
            cluster->SetLinkMode(KDuzCluster::eTotalOne);
            cluster->SetTransformMatrix(node->GetGlobalTransform());
            if (bone != nullptr) cluster->SetTransformLinkMatrix(bone->GetGlobalTransform());
            for (int p = 0; p < mesh->GetControlPointsCount(); ++p)
                cluster->AddControlPointIndex(p, 1.0 / static_cast<double>(bones.size()));
            skin->ConnectSrcObject(cluster);
        }
    }

    // A node with a pyramid of the shapes "smile" (its apex raised) and
    // "frown" (its apex lowered), weighing 25 and 0.
    KDuzNode* AddFace(const char* name) {
        KDuzMesh* mesh = Pyramid();
        KDuzNode* node = AddNode(name, mesh);
        const char* const names[] = {"smile", "frown"};
        for (int s = 0; s < 2; ++s) {
            KDuzShape* shape = KDuzShape::Create(manager, "");
            shape->InitControlPoints(mesh->GetControlPointsCount());
            for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
                shape->GetControlPoints()[i] = mesh->GetControlPoints()[i];
            shape->GetControlPoints()[4][1] += s == 0 ? 0.5 : -0.5;
            EXPECT_EQ(mesh->AddShape(shape, names[s]), s);
        }
        const double weight = 25.0;
        EXPECT_TRUE(mesh->FindProperty("smile", true).SetValue(&weight, eValueKindDouble));
        return node;
    }
};

// A skinned node keeps its transform: its children land where they are and
// its mesh where it was bound, for pycollada and for our reader, in both
// transform modes; also a skin bound before its node moved on, under a
// geometric offset.
TEST_F(ColladaSkinWriteTest, SkinnedNodesPlaceTheirChildrenAndTheirMesh) {
    KDuzNode* hip = AddNode("Hip", nullptr);
    hip->SetLclTranslation({5, 0, 0});
    KDuzNode* knee = AddNode("Knee", nullptr, hip);
    knee->SetLclTranslation({0, 1, 0});
    KDuzNode* body = AddNode("Body", Pyramid());
    body->SetLclTranslation({5, 0, 0});
    body->SetLclRotation({0, 30, 0});
    KDuzNode* hand = AddNode("Hand", Pyramid(), body);
    hand->SetLclTranslation({1, 0, 0});
    KDuzNode* tail = AddNode("Tail", Pyramid());
    tail->SetLclTranslation({0, 0, -3});
    tail->SetGeometricTranslation(0, KgeTVector(0, 0, 2, 0));
    tail->SetGeometricRotation(0, KgeTVector(0, 0, 90, 0));
    Bind(body, {hip, knee});
    Bind(tail, {hip});
    tail->SetLclTranslation({0, 2, -3});

    const std::vector<KgeTVector> handPoints = WorldPoints(hand, hand->GetGlobalTransform());
    const std::vector<KgeTVector> bodyBound = BoundPoints(body);
    const std::vector<KgeTVector> tailBound = BoundPoints(tail);
    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "transform elements");
        const auto [path, peer] = WriteForPeers(singleMatrix);
        ASSERT_FALSE(path.empty());
        SCOPED_TRACE(peer);
        ExpectNear(PeerNumbers(peer, "bound geometry Hand-lib", "positions"), handPoints, "child of a skinned node");
        ExpectNear(PeerNumbers(peer, "bound controller BodyController", "positions"), bodyBound, "skinned mesh");
        ExpectNear(PeerNumbers(peer, "bound controller TailController", "positions"), tailBound, "moved on, offset");

        // Our reader: the same frames, the meshes where pycollada put them,
        // and bound there ("-" in names becomes "_").
        KDuzScene* read = ReadBack(path);
        ExpectSameMatrix(read->FindNode("Body")->GetGlobalTransform(), body->GetGlobalTransform(), "skinned node");
        const struct {
            const char* node;
            const std::vector<KgeTVector>& points;
        } meshes[] = {{"Hand", handPoints}, {"Body", bodyBound}, {"Tail_Pivot", tailBound}};
        for (const auto& mesh : meshes) {
            KDuzNode* node = read->FindNode(mesh.node);
            ASSERT_NE(MeshOf(node), nullptr) << mesh.node;
            ExpectNear(Flat(WorldPoints(node, node->GetGlobalTransform())), mesh.points, mesh.node);
            if (SkinOf(node) != nullptr) ExpectNear(Flat(BoundPoints(node)), mesh.points, mesh.node);
        }
        EXPECT_EQ(SkinOf(read->FindNode("Body"))->GetCluster(1)->GetLink(), read->FindNode("Knee"));
        read->Destroy();
    }
}

// A skin none of whose clusters links to a written node (no link at all, or
// a node outside the scene) is left out with a warning: the document stays
// one that every reader reads, and the mesh's shapes are instanced as its
// morph, which pycollada and our reader place where the mesh is. A skin
// with a written joint is kept, and instanced rather than the morph.
TEST_F(ColladaSkinWriteTest, SkinsWithoutWrittenJointsAreLeftOut) {
    KDuzNode* unlinked = AddFace("Unlinked");
    KDuzNode* stray = AddFace("Stray");
    stray->SetLclTranslation({3, 0, 0});
    stray->SetLclRotation({0, 0, 45});
    Bind(unlinked, {nullptr});
    Bind(stray, {KDuzNode::Create(manager, "Ghost")});
    Bind(AddFace("Linked"), {AddNode("Bone", nullptr)});

    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "transform elements");
        const auto [path, peer] = WriteForPeers(singleMatrix);
        ASSERT_FALSE(path.empty());
        const std::string text = ReadFile(path);
        EXPECT_FALSE(Has(text, "UnlinkedController")) << text;
        EXPECT_FALSE(Has(text, "StrayController")) << text;
        EXPECT_FALSE(Has(text, "Ghost")) << text;
        EXPECT_TRUE(Has(text, "<instance_controller url=\"#LinkedController\">")) << text;
        EXPECT_TRUE(Has(Messages(), "Warning: Mesh Linked has a skin and shapes: its morph is written but only its "
                                    "skin is used\n"));
        SCOPED_TRACE(peer);
        KDuzScene* read = ReadBack(path);
        for (KDuzNode* node : {unlinked, stray}) {
            const std::string name = node->GetName();
            SCOPED_TRACE(name);
            EXPECT_TRUE(Has(Messages(), "Warning: No link of the skin of mesh " + name +
                                            " can be exported; the mesh is written without it\n"))
                << Messages();
            EXPECT_TRUE(Has(text, "<instance_controller url=\"#" + name + "-lib-morph\"/>"));
            const std::vector<double> placed = PeerNumbers(peer, "bound morph " + name + "-lib-morph", "positions");
            ExpectNear(placed, WorldPoints(node, node->GetGlobalTransform()), "the morph's mesh");
            KDuzNode* back = read->FindNode(name.c_str());
            ASSERT_NE(MeshOf(back), nullptr);
            ExpectNear(placed, WorldPoints(back, back->GetGlobalTransform()), "read back");
            EXPECT_EQ(MeshOf(back)->GetDeformerCount(), 0);
            EXPECT_EQ(MeshOf(back)->GetShapeCount(), 2);
        }
        read->Destroy();
    }
}

// Morph targets are geometries of the library only: no node shows them, and
// our reader gives the shapes back under their own names and weights.
TEST_F(ColladaSkinWriteTest, MorphTargetsStayInTheLibrary) {
    KDuzNode* face = AddFace("Face");
    face->SetLclTranslation({0, 2, 0});
    face->SetLclRotation({30, 0, 0});

    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "transform elements");
        const auto [path, peer] = WriteForPeers(singleMatrix);
        ASSERT_FALSE(path.empty());
        const std::string text = ReadFile(path);
        EXPECT_TRUE(Has(text, "<geometry id=\"Face-smile-lib\" name=\"Face-smileMesh\">"));
        EXPECT_FALSE(Has(text, "<node id=\"Face-smile\"")) << text;
        SCOPED_TRACE(peer);
        EXPECT_FALSE(Has(peer, "bound geometry")) << peer;
        const std::vector<double> placed = PeerNumbers(peer, "bound morph Face-lib-morph", "positions");
        ExpectNear(placed, WorldPoints(face, face->GetGlobalTransform()), "the morph's mesh");

        KDuzScene* read = ReadBack(path);
        ASSERT_EQ(read->GetRootNode()->GetChildCount(), 1);
        KDuzNode* back = read->FindNode("Face");
        KDuzMesh* mesh = MeshOf(back);
        ASSERT_NE(mesh, nullptr);
        ExpectNear(placed, WorldPoints(back, back->GetGlobalTransform()), "read back");
        ASSERT_EQ(mesh->GetShapeCount(), 2);
        EXPECT_STREQ(mesh->GetShapeName(0), "smile");
        EXPECT_STREQ(mesh->GetShapeName(1), "frown");
        EXPECT_DOUBLE_EQ(mesh->GetShapeChannelValue(0), 25.0);
        EXPECT_NEAR(mesh->GetShape(0)->GetControlPoints()[4][1], 1.5, 1e-6);
        read->Destroy();
    }
}

// A weight channel names its morph target by index, as a number; documents
// of our older writer ("(Weight1)") read the same.
TEST_F(ColladaSkinWriteTest, MorphWeightChannelsNameTheirTargetByIndex) {
    KDuzNode* face = AddFace("Face");
    KDuzMesh* mesh = MeshOf(face);
    KDuzTakeNode* take = face->CreateTakeNode("Take 001");
    ASSERT_TRUE(mesh->AddShapeChannelToTake(take, 1));
    KFCurve* frown = mesh->GetShapeChannel(take, 1);
    ASSERT_NE(frown, nullptr);
    frown->KeySet(0, At(0), 0.0f, kFCurveInterpolationLinear);
    frown->KeySet(1, At(1), 80.0f, kFCurveInterpolationLinear);
    ASSERT_TRUE(face->SetCurrentTakeNodeByName("Take 001"));

    const std::string path = Write();
    ASSERT_FALSE(path.empty());
    ExpectValidDocument(path);
    const std::string text = ReadFile(path);
    const std::string target = "target=\"Face-lib-morph-weights(1)\"";
    ASSERT_TRUE(Has(text, target)) << text;
    std::string older = text;
    older.replace(older.find(target), target.size(), "target=\"Face-lib-morph-weights(Weight1)\"");
    const std::string olderPath = (folder / "older.dae").string();
    std::ofstream(olderPath, std::ios::binary) << older;
    for (const std::string& document : {path, olderPath}) {
        SCOPED_TRACE(document);
        KDuzScene* read = ReadBack(document);
        KDuzNode* back = read->FindNode("Face");
        ASSERT_NE(MeshOf(back), nullptr);
        KFCurve* curve = MeshOf(back)->GetShapeChannel(back->GetCurrentTakeNode(), 1);
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->KeyGetCount(), 2);
        EXPECT_FLOAT_EQ(curve->KeyGetValue(1), 80.0f);
        read->Destroy();
    }
}

// A skinned mesh shown by many nodes is one geometry and one skin
// controller, which every node instances naming the same skeleton; the bind
// shape matrix is the controller's own, so nodes whose instances stand in
// another frame take another controller on the same geometry. Our reader
// gives every node the skin, bound where it was; pycollada reads the counts.
TEST_F(ColladaSkinWriteTest, ASharedSkinnedMeshIsOneGeometryAndOneControllerAFrame) {
    KDuzNode* hip = AddNode("Hip", nullptr);
    hip->SetLclTranslation({5, 0, 0});
    AddNode("Knee", nullptr, hip)->SetLclTranslation({0, 1, 0});
    constexpr int kNodes = 200;
    std::vector<KDuzNode*> bodies{AddNode("Body0", Pyramid())};
    for (int i = 1; i < kNodes; ++i) bodies.push_back(AddNode(("Body" + std::to_string(i)).c_str(), MeshOf(bodies[0])));
    for (KDuzNode* body : bodies) {
        body->SetLclTranslation({0, 1, 0});
        body->SetLclRotation({0, 30, 0});
    }
    Bind(bodies[0], {hip, scene->FindNode("Knee")});
    const std::vector<KgeTVector> bound = BoundPoints(bodies[0]);
    const std::string shared = "geometry Body0-lib polygons 5 instances 0\ncontroller Body0Controller Skin instances " +
                               std::to_string(kNodes) + "\n";

    const struct {
        const char* what;
        bool moved;   // one more node showing the mesh from elsewhere
        std::string peer;
    } cases[] = {
        {"every node in one frame", false, shared},
        {"one node elsewhere", true, shared + "controller MovedController Skin instances 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.moved) AddNode("Moved", MeshOf(bodies[0]))->SetLclTranslation({3, 0, -2});
        const std::string path = Write();
        ASSERT_FALSE(path.empty());
        ExpectValidDocument(path);
        EXPECT_EQ(CountInstancesWithPeer(path), c.peer);

        KDuzScene* read = ReadBack(path);
        for (const char* name : {"Body0", "Body1", "Body199", "Moved"}) {
            KDuzNode* node = read->FindNode(name);
            if (!c.moved && std::string(name) == "Moved") continue;
            SCOPED_TRACE(name);
            ASSERT_NE(SkinOf(node), nullptr);
            ASSERT_EQ(SkinOf(node)->GetClusterCount(), 2);
            EXPECT_EQ(SkinOf(node)->GetCluster(1)->GetLink(), read->FindNode("Knee"));
            ExpectNear(Flat(BoundPoints(node)), bound, "bound");
            ExpectNear(Flat(WorldPoints(node, node->GetGlobalTransform())), bound, "where it sits");
        }
        read->Destroy();
    }
}

// A mesh with shapes shown by many nodes is one geometry with one geometry
// a target, and one morph controller for the nodes that leave its weights
// as they are; a node animating a weight has a morph of its own on the same
// geometries, which its channel targets. Our reader gives every node the
// shapes under their names, and the animation to that node alone.
TEST_F(ColladaSkinWriteTest, ASharedMeshWithShapesIsOneGeometryAndOneMorph) {
    constexpr int kNodes = 200;
    std::vector<KDuzNode*> faces{AddFace("Face0")};
    KDuzMesh* mesh = MeshOf(faces[0]);
    for (int i = 1; i < kNodes; ++i) {
        faces.push_back(AddNode(("Face" + std::to_string(i)).c_str(), mesh));
        faces.back()->SetLclTranslation({2.0 * i, 0, 0});
    }
    KDuzNode* talker = AddNode("Talker", mesh);
    KDuzTakeNode* take = talker->CreateTakeNode("Take 001");
    ASSERT_TRUE(mesh->AddShapeChannelToTake(take, 1));
    KFCurve* frown = mesh->GetShapeChannel(take, 1);
    ASSERT_NE(frown, nullptr);
    frown->KeySet(0, At(0), 0.0f, kFCurveInterpolationLinear);
    frown->KeySet(1, At(1), 80.0f, kFCurveInterpolationLinear);
    ASSERT_TRUE(talker->SetCurrentTakeNodeByName("Take 001"));

    const std::string path = Write();
    ASSERT_FALSE(path.empty());
    ExpectValidDocument(path);
    EXPECT_EQ(CountInstancesWithPeer(path),
              "geometry Face0-lib polygons 5 instances 0\ngeometry Face0-smile-lib polygons 5 instances 0\n"
              "geometry Face0-frown-lib polygons 5 instances 0\ncontroller Face0-lib-morph Morph instances " +
                  std::to_string(kNodes) + "\ncontroller Talker-lib-morph Morph instances 1\n");
    EXPECT_TRUE(Has(ReadFile(path), "target=\"Talker-lib-morph-weights(1)\""));

    KDuzScene* read = ReadBack(path);
    for (const char* name : {"Face0", "Face1", "Face199", "Talker"}) {
        SCOPED_TRACE(name);
        KDuzNode* node = read->FindNode(name);
        KDuzMesh* back = MeshOf(node);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetShapeCount(), 2);
        EXPECT_STREQ(back->GetShapeName(0), "smile");
        EXPECT_STREQ(back->GetShapeName(1), "frown");
        EXPECT_DOUBLE_EQ(back->GetShapeChannelValue(0), 25.0);
        EXPECT_NEAR(back->GetShape(0)->GetControlPoints()[4][1], 1.5, 1e-6);
        KFCurve* curve = back->GetShapeChannel(node->GetCurrentTakeNode(), 1);
        const int keys = curve != nullptr ? curve->KeyGetCount() : 0;
        EXPECT_EQ(keys, std::string(name) == "Talker" ? 2 : 0);
    }
    read->Destroy();
}

// Joints named by sid, in a visual scene and from a library; a skin over
// geometry "g" (a triangle in z = 0) bound to joint1 and joint2.
const char* const kSkinLibraries =
    "<library_geometries><geometry id=\"g\"><mesh>"
    "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common>"
    "<accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" "
    "type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
    "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
    "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>"
    "</mesh></geometry></library_geometries>"
    "<library_controllers><controller id=\"c\"><skin source=\"#g\">BIND"
    "<source id=\"jn\"><Name_array id=\"jna\" count=\"2\">joint1 joint2</Name_array><technique_common>"
    "<accessor source=\"#jna\" count=\"2\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>"
    "<source id=\"m\"><float_array id=\"ma\" count=\"32\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 0 1 0 -1 0 0 1 0 "
    "0 0 0 1</float_array><technique_common><accessor source=\"#ma\" count=\"2\" stride=\"16\"><param "
    "name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common></source>"
    "<source id=\"w\"><float_array id=\"wa\" count=\"1\">1</float_array><technique_common><accessor source=\"#wa\" "
    "count=\"1\"><param name=\"WEIGHT\" type=\"float\"/></accessor></technique_common></source>"
    "<joints><input semantic=\"JOINT\" source=\"#jn\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#m\"/></joints>"
    "<vertex_weights count=\"3\"><input semantic=\"JOINT\" source=\"#jn\" offset=\"0\"/><input semantic=\"WEIGHT\" "
    "source=\"#w\" offset=\"1\"/><vcount>1 1 1</vcount><v>0 0 1 0 1 0</v></vertex_weights>"
    "</skin></controller></library_controllers>";

const char* const kJoints =
    "<node id=\"joint1\" sid=\"joint1\" type=\"JOINT\"><node id=\"joint2\" sid=\"joint2\" type=\"JOINT\">"
    "<translate>0 1 0</translate></node></node>";

// A document: the asset (its authoring tool), the skin with its bind shape
// matrix (none when empty), library nodes and the visual scene's nodes.
std::string SkinDocument(const std::string& tool, const std::string& bindShape, const std::string& libraryNodes,
                         const std::string& nodes) {
    std::string libraries = kSkinLibraries;
    libraries.replace(libraries.find("BIND"), 4,
                      bindShape.empty() ? "" : "<bind_shape_matrix>" + bindShape + "</bind_shape_matrix>");
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\"><asset><contributor><authoring_tool>" + tool +
           "</authoring_tool></contributor><created>2026-01-01T00:00:00Z</created><modified>2026-01-01T00:00:00Z"
           "</modified><up_axis>Y_UP</up_axis></asset>" + libraries + libraryNodes +
           "<library_visual_scenes><visual_scene id=\"vs\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>";
}

// A skin whose skeleton is kept in library_nodes, its node placed through
// instance_node, keeps its joints: they join our scene, and the document we
// write of it names only nodes it holds.
TEST_F(ColladaSkinWriteTest, SkeletonsOutsideTheVisualSceneKeepTheirJoints) {
    const std::string in = (folder / "in.dae").string();
    std::ofstream(in, std::ios::binary) << SkinDocument(
        "another tool", "",
        std::string("<library_nodes><node id=\"rig\">") + kJoints +
            "</node><node id=\"body\"><instance_controller url=\"#c\"><skeleton>#rig</skeleton>"
            "</instance_controller></node></library_nodes>",
        "<node id=\"holder\"><instance_node url=\"#body\"/></node>");
    LoadWithPeer(in);
    scene = ReadBack(in);
    KDuzSkin* skin = SkinOf(scene->FindNode("body"));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    ASSERT_NE(scene->FindNode("joint2"), nullptr);
    EXPECT_EQ(skin->GetCluster(0)->GetLink(), scene->FindNode("joint1"));
    EXPECT_EQ(skin->GetCluster(1)->GetLink(), scene->FindNode("joint2"));
    ExpectNear({0, 1, 0}, {scene->FindNode("joint2")->GetGlobalTransform().GetTranslation()}, "joint2");

    for (const bool singleMatrix : {false, true}) {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "transform elements");
        const auto [path, peer] = WriteForPeers(singleMatrix);
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(Has(peer, "  influences 2 joint2:1.0000\n")) << peer;
    }
}

// A mesh read from a skin sits where pycollada puts it in its bind pose: in
// its node's frame, moved and turned by the bind shape matrix, its normals
// turned with it. A document of our older writer (the node's transform only
// in the bind shape matrix) reads with its mesh at the bind too, bound
// where it was.
TEST_F(ColladaSkinWriteTest, SkinnedMeshesSitWherePeersPutThemInBindPose) {
    // x' = x + 1, y' = -z, z' = y: a quarter turn about X, then along X.
    const std::string turned = "1 0 0 1 0 0 -1 0 0 1 0 0 0 0 0 1";
    const std::string path = (folder / "turned.dae").string();
    std::ofstream(path, std::ios::binary) << SkinDocument(
        "another tool", turned, "",
        std::string(kJoints) + "<node id=\"skinned\"><translate>0 0 3</translate><instance_controller url=\"#c\">"
                               "<skeleton>#joint1</skeleton></instance_controller></node>");
    const std::string peer = LoadWithPeer(path);
    SCOPED_TRACE(peer);
    const std::vector<double> placed = PeerNumbers(peer, "bound controller c", "positions");
    ASSERT_EQ(placed, std::vector<double>({1, 0, 3, 2, 0, 3, 1, 0, 4}));
    KDuzScene* read = ReadBack(path);
    KDuzNode* skinned = read->FindNode("skinned");
    ASSERT_NE(MeshOf(skinned), nullptr);
    ExpectNear(placed, WorldPoints(skinned, skinned->GetGlobalTransform()), "turned skin");
    ExpectNear(placed, BoundPoints(skinned), "bound where it sits");
    const auto& normals = MeshOf(skinned)->GetLayer(0)->GetNormals()->GetDirectArray();
    ASSERT_GT(normals.Count(), 0);
    for (int i = 0; i < normals.Count(); ++i) ExpectNear({0, -1, 0}, {normals[i]}, "normal turned with the mesh");
    read->Destroy();

    // Our older writer: the node at (5, 0, 0) written only in the bind shape
    // matrix.
    const std::string older = (folder / "older.dae").string();
    std::ofstream(older, std::ios::binary) << SkinDocument(
        "DUZ COLLADA exporter", "1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1", "",
        std::string(kJoints) + "<node id=\"Body\"><instance_controller url=\"#c\"><skeleton>#joint1</skeleton>"
                               "</instance_controller></node>");
    read = ReadBack(older);
    KDuzNode* body = read->FindNode("Body");
    ASSERT_NE(MeshOf(body), nullptr);
    const std::vector<double> atBind = {5, 0, 0, 6, 0, 0, 5, 1, 0};
    ExpectNear(atBind, WorldPoints(body, body->GetGlobalTransform()), "older document's mesh");
    ExpectNear(atBind, BoundPoints(body), "older document's bind");
    read->Destroy();
}

}  // namespace
}  // namespace colladatest
