// Skins with their clusters, vertex caches with their caches, shapes and
// weighted maps written by the DUZ 6 writer and read back.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/base/KgeMath.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzCache.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzGeometryWeightedMap.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzVertexCacheDeformer.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/scene/KDuzNode.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
using namespace duztest;

namespace {

// Builds one matrix from a translation, a rotation and a uniform scale through
// KgeMatrixComposeTRS.
KgeMatrix Trs(double tx, double ty, double tz, double rx, double ry, double rz, double scale) {
    const double t[3] = {tx, ty, tz}, r[3] = {rx, ry, rz}, s[3] = {scale, scale, scale};
    KgeMatrix m;
    KgeMatrixComposeTRS(m.Data(), t, r, s);
    return m;
}

// Marks that every read leaves and that say nothing of the data: the reader's
// flag on the properties it read, the initial name (a read object starts
// under the name the export gave it), and the mesh's own name (a mesh is
// written inside its node's record, under the node's name).
std::string WithoutReadMarks(std::string line) {
    // The erase starts at mesh + 8, just past "KDuzMesh", and runs through the closing quote. So
    // `KDuzMesh "Body" x` becomes `KDuzMesh x`.
    const size_t mesh = line.find("KDuzMesh \"");
    if (mesh != std::string::npos) {
        const size_t close = line.find('"', mesh + 10);
        if (close != std::string::npos) line.erase(mesh + 8, close + 1 - (mesh + 8));
    }
    // Only the first occurrence on the line is removed.
    for (const std::string mark : {" pflags=0x8"}) {
        const size_t at = line.find(mark);
        if (at != std::string::npos) line.erase(at, mark.size());
    }
    const size_t initial = line.find(" initial=\"");
    // Works only on name lines. It erases from " initial=" through the quote that closes its
    // value, so `  name current="A" initial="B" extra=...` becomes `  name current="A" extra=...`.
    if (line.find("  name current=") != std::string::npos && initial != std::string::npos) {
        const size_t end = line.find("\" extra=", initial);
        if (end != std::string::npos) line.erase(initial, end + 1 - initial);
    }
    return line;
}

// The blocks of the dump that describe the objects of these classes.
std::string DumpOf(KDuzScene& scene, std::initializer_list<const char*> classes) {
    // Each "object" header decides whether its block is kept. A class name must be followed by a
    // space, so one class name cannot match a longer one. The "end" line itself is dropped,
    // because keep is cleared before the line would be written out.
    std::istringstream in(DumpScene(scene));
    std::string line, out;
    bool keep = false;
    bool mesh = false;
    while (std::getline(in, line)) {
        if (line.rfind("object ", 0) == 0) {
            keep = false;
            for (const char* name : classes)
                if (line.rfind(std::string("object ") + name + " ", 0) == 0) keep = true;
            mesh = line.rfind("object KDuzMesh ", 0) == 0;
        } else if (line == "end") {
            keep = false;
        } else if (mesh && line.rfind("  name current=", 0) == 0) {
            continue;
        }
        if (keep) out += WithoutReadMarks(line) + "\n";
    }
    return out;
}

class DeformerWriteTest : public WriterTestBase {
protected:
    // A quad mesh on the node "Body" with normals per point, two bones, a
    // skin of three clusters (one per link mode), a shape, a weighted map
    // and a vertex cache with its cache.
    void BuildSkinnedScene() {
        KDuzNode* root = scene->GetRootNode();
        // The mesh is left unnamed; the export names it after its node.
        mesh = KDuzMesh::Create(manager, "");
        KDuzNode* body = KDuzNode::Create(manager, "Body");
        root->AddChild(body);
        body->SetNodeAttribute(mesh);
        // Four corners of a unit square make a single quad, with one +Z normal per point.
        mesh->InitControlPoints(4);
        const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KgeTVector(corners[i][0], corners[i][1], 0, 1);
        mesh->BeginPolygon();
        for (int i = 0; i < 4; ++i) mesh->AddPolygon(i);
        mesh->EndPolygon();
        mesh->InitNormals();
        for (int i = 0; i < 4; ++i) mesh->GetNormals()[i] = KgeTVector(0, 0, 1, 0);

        KDuzNode* bones[2] = {KDuzNode::Create(manager, "Bone1"), KDuzNode::Create(manager, "Bone2")};
        for (KDuzNode* bone : bones) root->AddChild(bone);
        // Cluster c uses mode c and bone c % 2, so clusters 0 and 2 link Bone1 and cluster 1 links
        // Bone2. Only cluster 2 has a name and only cluster 1 has user data.
        const int modes[3] = {KDuzCluster::eNormalize, KDuzCluster::eAdditive, KDuzCluster::eTotalOne};
        for (int c = 0; c < 3; ++c) {
            KDuzCluster* cluster = KDuzCluster::Create(manager, c == 2 ? "Named" : "");
            cluster->SetLink(bones[c % 2]);
            cluster->SetLinkMode(modes[c]);
            cluster->SetUserData("id", c == 1 ? "data" : "");
            // Cluster c weights points c to 3 at 0.25 × (i + 1); cluster 2, for example, gets
            // point 2 at 0.75 and point 3 at 1.0.
            for (int i = c; i < 4; ++i) cluster->AddControlPointIndex(i, 0.25 * (i + 1));
            cluster->SetTransformMatrix(Trs(1, 2, 3, 10, 20, 30, 1));
            cluster->SetTransformLinkMatrix(Trs(-1, c, 0.5, 0, 45, 90, 2));
            if (c == 0) {
                // Cluster 0's associate model, Bone2, is written as a Bone2 connection to "Cluster
                // Bone1" under SrcModelReference.
                cluster->SetAssociateModel(bones[1]);
                cluster->SetTransformAssociateModelMatrix(Trs(0, 5, 0, 0, 0, 15, 0.5));
            }
            if (c == 1) cluster->SetTransformParentMatrix(Trs(7, 0, 0, 90, 0, 0, 3));
            ASSERT_GE(mesh->AddClusterToSkin(cluster), 0);
        }
        // The first AddClusterToSkin made the skin, as deformer 0.
        auto* skin = dynamic_cast<KDuzSkin*>(mesh->GetDeformer(0));
        skin->SetDeformAccuracy(30.0);
        skin->SetMultiLayer(true);

        KDuzShape* shape = KDuzShape::Create(manager, "");
        // The shape starts as a copy of the mesh's geometry. Only point 1 and the normals of
        // points 1 and 2 are changed afterwards.
        shape->CopyFrom(static_cast<const KDuzGeometryBase&>(*mesh));
        shape->GetControlPoints()[1] = KgeTVector(1.5, -0.25, 2, 1);
        // Point 2 keeps its place; only its normal turns.
        shape->GetNormals()[2] = KgeTVector(0, 1, 0, 1);
        shape->GetNormals()[1] = KgeTVector(0.6, 0, 0.8, 1);
        ASSERT_EQ(mesh->AddShape(shape, "Smile"), 0);

        KDuzGeometryWeightedMap* map = KDuzGeometryWeightedMap::Create(manager, "Map");
        // A 4 by 3 sparse matrix: row 0 is split evenly between columns 2 and 1, and row 3 maps
        // wholly to column 0.
        auto mapping = std::make_unique<KSparseWeightMatrix>(4, 3);
        mapping->Add(0, 2, 0.5);
        mapping->Add(0, 1, 0.5);
        mapping->Add(3, 0, 1.0);
        map->SetMapping(std::move(mapping));
        ASSERT_TRUE(mesh->ConnectSrcObject(map));

        // The vertex cache is added second, after the skin, so its index is 1. It is inactive, and
        // its cache file does not exist.
        KDuzVertexCacheDeformer* vertexCache = KDuzVertexCacheDeformer::Create(manager, "");
        vertexCache->SetCacheChannel("points");
        vertexCache->SetActive(false);
        KDuzCache* cache = KDuzCache::Create(manager, "PointCache");
        cache->SetCacheFileName("points.mc", "/no/such/folder/points.mc");
        cache->SetCacheFileType(1);
        vertexCache->SetCache(cache);
        ASSERT_EQ(mesh->AddDeformer(vertexCache), 1);
    }

    KDuzMesh* mesh = nullptr;
};

// The classes whose dump blocks are compared between the written and read scenes.
const std::initializer_list<const char*> kDeformerClasses = {"KDuzSkin", "KDuzCluster", "KDuzVertexCacheDeformer",
                                                             "KDuzCache", "KDuzGeometryWeightedMap", "KDuzMesh"};

TEST_F(DeformerWriteTest, SkinnedMeshComesBackEqualInBinaryAndAscii) {
    BuildSkinnedScene();
    for (int format : {kBinary, kAscii}) {
        SCOPED_TRACE(FormatName(format));
        KDuzScene* read = RoundTrip(scene, format);
        ASSERT_NE(read, nullptr);
        // The export names unnamed deformers after their nodes in the file
        // and leaves the scene's names alone: the writer's scene pass, run
        // on its own, gives the scene the names the file has.
        KDuzWriterDuz6(manager, nullptr).PreprocessScene(scene);
        const std::string expected = DumpOf(*scene, kDeformerClasses);
        const std::string actual = DumpOf(*read, kDeformerClasses);
        // Both lines must be in the expected dump, so a dump that lost these parts cannot pass the
        // comparison below as equal.
        EXPECT_NE(expected.find("cluster mode=2"), std::string::npos);
        EXPECT_NE(expected.find("sn 2 (0 1 0)"), std::string::npos);
        EXPECT_EQ(DiffDumps(expected, actual), "");
        read->Destroy();
    }
}

TEST_F(DeformerWriteTest, RecordsAndRelationsInTheFile) {
    BuildSkinnedScene();
    const std::string path = PathOf("skinned.duz");
    // The five deformers are the skin, its three clusters and the vertex cache.
    ASSERT_TRUE(Export(scene, path, kAscii));
    const std::string text = ReadFileBytes(path);
    for (const char* expected : {
             "ObjectType: \"Deformer\" {\n        Count: 5",
             "ObjectType: \"Cache\" {\n        Count: 1",
             "ObjectType: \"GeometryWeightedMap\" {\n        Count: 1",
             "Deformer: \"Deformer::Skin Body\", \"Skin\"",
             "Deformer: \"SubDeformer::Cluster Bone1\", \"Cluster\"",
             "Deformer: \"SubDeformer::Named_2\", \"Cluster\"",
             "Deformer: \"Deformer::VertexCache Body\", \"VertexCacheDeformer\"",
             "Link_DeformAcuracy: 30",
             "Mode: \"Total1\"",
             "Cache: \"Cache::PointCache\"",
             "IndexMapping: 0,2,2,0.5,1,0.5",
             "Shape: \"Smile\"",
             "Connect: \"OO\", \"Deformer::Skin Body\", \"Model::Body\"",
             "Connect: \"OP\", \"Model::Bone2\", \"SubDeformer::Cluster Bone1\", \"SrcModelReference\"",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // Link mode 0 writes no "Mode".
    EXPECT_EQ(text.find("Mode: \"Normalize\""), std::string::npos);
}

TEST_F(DeformerWriteTest, AnimatedShapeWeightIsWrittenUnderItsChannelName) {
    BuildSkinnedScene();
    KDuzNode* body = mesh->GetNode();
    ASSERT_NE(body, nullptr);
    KDuzTakeNode* walk = body->CreateTakeNode("Walk");
    ASSERT_NE(walk, nullptr);
    KFCurve* weight = mesh->GetShapeChannel(walk, 0);
    ASSERT_NE(weight, nullptr);
    // The shape's weight is keyed at 0 with 0.25 and at one second with 0.75.
    weight->KeySetValue(weight->KeyAdd(KTime(0)), 0.25f);
    weight->KeySetValue(weight->KeyAdd(KTime(KTime::kTicksPerSecond)), 0.75f);

    const std::string path = PathOf("smile.duz");
    ASSERT_TRUE(Export(scene, path, kAscii));
    const std::string text = ReadFileBytes(path);
    EXPECT_NE(text.find("Channel: \"Smile (Shape)\""), std::string::npos);
    EXPECT_EQ(text.find("Channel: \"Smile\""), std::string::npos);
    // The scene keeps its own names.
    EXPECT_STREQ(mesh->GetShapeName(0), "Smile");
    ASSERT_NE(mesh->GetShapeChannel(walk, 0), nullptr);
    EXPECT_EQ(mesh->GetShapeChannel(walk, 0)->KeyGetCount(), 2);
}

TEST_F(DeformerWriteTest, WithoutLinkNoDeformerIsWritten) {
    BuildSkinnedScene();
    auto* options = WriteOptions();
    // LINK set to false leaves out deformers and caches, while the geometry's own parts stay.
    options->SetBoolOption("LINK", false);
    const std::string path = PathOf("unlinked.duz");
    ASSERT_TRUE(Export(scene, path, kAscii, options));
    options->Destroy();
    const std::string text = ReadFileBytes(path);
    // Neither records nor announcements, and no connection names them.
    EXPECT_EQ(text.find("\n    Deformer: "), std::string::npos);
    EXPECT_EQ(text.find("\n    Cache: "), std::string::npos);
    EXPECT_EQ(text.find("ObjectType: \"Deformer\""), std::string::npos);
    EXPECT_EQ(text.find("\"Deformer::"), std::string::npos);
    EXPECT_EQ(text.find("\"SubDeformer::"), std::string::npos);
    EXPECT_EQ(text.find("\"Cache::"), std::string::npos);
    // The shape and the weighted map belong to the geometry.
    EXPECT_NE(text.find("Shape: \"Smile\""), std::string::npos);
    EXPECT_NE(text.find("GeometryWeightedMap:"), std::string::npos);
}

}  // namespace
