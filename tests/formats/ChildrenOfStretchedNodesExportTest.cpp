// Children of a node turned and scaled by axis, with each inherit type,
// written to Collada, DXF and OBJ: every peer (pycollada, ezdxf, a plain
// reading of the OBJ text) finds each corner where our evaluation of the
// scene puts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "WorldPoints.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeTransform.h"

namespace {

using namespace duzsdk;
using V = duzVectorTemplate3<double>;

using worldpoints::DxfPoints;
using worldpoints::ObjPoints;

class StretchedParentExportTest : public exporttest::ExportFolderTest {
protected:
    KDuzMesh* Tetrahedron() {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(4);
        const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int i = 0; i < 4; ++i) mesh->GetControlPoints()[i] = KgeTVector(corners[i][0], corners[i][1], corners[i][2], 1);
        const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
        for (const auto& face : faces) {
            mesh->BeginPolygon();
            for (int k : face) mesh->AddPolygon(k);
            mesh->EndPolygon();
        }
        return mesh;
    }

    KDuzNode* Add(const char* name, KDuzNode* parent, int type, V t, V r, V s, KDuzMesh* mesh) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        node->SetLclTranslation(t);
        node->SetLclRotation(r);
        node->SetLclScaling(s);
        if (type != eInheritRrSs) node->SetTransformationInheritType(type);
        if (mesh != nullptr) node->SetNodeAttribute(mesh);
        parent->AddChild(node);
        return node;
    }

    bool Export(const std::string& path) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.c_str());
        const bool ok = exporter->Export(scene);
        messages = exporter->GetMessageText().Buffer();
        exporter->Destroy();
        return ok;
    }

    std::string messages;
};

TEST_F(StretchedParentExportTest, PeersPlaceEveryCornerWhereOurEvaluationDoes) {
    // One mesh for all: the DXF writer places a shared mesh by references
    // where they can hold the node's transform.
    KDuzMesh* mesh = Tetrahedron();
    KDuzNode* root = scene->GetRootNode();
    KDuzNode* parent = Add("Parent", root, eInheritRrSs, V(1, 2, 3), V(0, 0, 30), V(2, 1, 0.5), mesh);
    const V t(0.5, 1, -1), r(20, 40, 10), s(1, 2, 1);
    KDuzNode* child0 = Add("Child0", parent, eInheritRrSs, t, r, s, mesh);
    Add("Child1", parent, eInheritRSrs, t, r, s, mesh);
    KDuzNode* child2 = Add("Child2", parent, eInheritRrs, t, r, s, mesh);
    // Below a child that shears: its stretch is across its own axes.
    Add("Grand0", child0, eInheritRrSs, V(1, 0, 0), V(0, 30, 0), V(1, 1, 3), mesh);
    Add("Grand1", child0, eInheritRSrs, V(0, 1, 0), V(0, 0, 0), V(1, 1, 1), mesh);
    Add("Grand2", child2, eInheritRrs, V(0, 0, 1), V(45, 0, 0), V(1, 1, 1), mesh);
    // Not turned: each type composes as the product does.
    Add("Plain", parent, eInheritRrSs, V(0, 0, 2), V(0, 0, 0), V(3, 1, 1), mesh);
    const worldpoints::Points ours = worldpoints::Ours(root);
    ASSERT_EQ(ours.size(), 8u);

    struct Row {
        const char* extension;
        const char* script;
        const char* command;   // the peer's arguments before the file
        worldpoints::Points (*parse)(const std::string&);
        double tolerance;      // what the format's numbers hold
        bool named;            // whether the peer names each node's points
    };
    const Row rows[] = {
        {".dae", "collada/collada_world_peer.py", "", [](const std::string& text) { return worldpoints::FromLines(text); },
         1e-5, true},
        // ezdxf prints 4 decimals.
        {".dxf", "dxf/dxf_peer.py", "placed ", DxfPoints, 1e-4, false},
        {".obj", nullptr, nullptr, ObjPoints, 1e-5, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extension);
        const std::string path = (folder / (std::string("stretched") + row.extension)).string();
        ASSERT_TRUE(Export(path)) << messages;
        std::string text;
        if (row.script == nullptr) {
            text = exporttest::ReadText(path);
        } else {
            bool skipped = false;
            std::string failure;
            text = worldpoints::RunPeerScript(row.script, std::string(row.command) + "'" + path + "'", path + ".peer",
                                              skipped, &failure);
            EXPECT_EQ(failure, "");
            if (skipped) continue;
        }
        EXPECT_EQ(worldpoints::Apart(row.named ? ours : worldpoints::Unnamed(ours), row.parse(text), row.tolerance), "");
    }
}

// A skin bound where its bones stand bakes to the mesh as it is: the bones'
// places now are evaluated as their bind places were, each bone with its
// inherit type below a turned parent scaled by axis (the places were the
// product of the bones' local matrices, which moved every point bound to a
// bone that scales along its own axes or leaves its parent's scaling out).
TEST_F(StretchedParentExportTest, SkinsAtTheirBindPoseBakeToTheMeshAsItIs) {
    KDuzNode* root = scene->GetRootNode();
    KDuzNode* rig = Add("Rig", root, eInheritRrSs, V(0, 1, 0), V(0, 0, 30), V(2, 1, 0.5), nullptr);
    KDuzMesh* mesh = Tetrahedron();
    KDuzNode* body = Add("Body", rig, eInheritRrSs, V(1, 0, 0), V(10, 0, 0), V(1, 1, 1), mesh);
    // A cluster keeps its bind places as a translation, a rotation and a
    // scaling: bones of inherit type 1, sheared below the rig, cannot be
    // bound exactly, and are left out.
    const int types[] = {eInheritRrSs, eInheritRrs};
    for (int point = 0; point < 4; ++point) {
        const std::string name = "Bone" + std::to_string(point);
        KDuzNode* bone =
            Add(name.c_str(), rig, types[point % 2], V(0, point, 0), V(20 * point, 40, 0), V(1, 1 + point, 1), nullptr);
        KDuzCluster* cluster = KDuzCluster::Create(manager, "");
        cluster->SetLink(bone);
        cluster->SetLinkMode(0);
        cluster->AddControlPointIndex(point, 1.0);
        cluster->SetTransformMatrix(body->GetGlobalTransform());
        cluster->SetTransformLinkMatrix(bone->GetGlobalTransform());
        ASSERT_GE(mesh->AddClusterToSkin(cluster), 0);
    }
    const worldpoints::Points ours = worldpoints::Ours(root);
    ASSERT_EQ(ours.size(), 1u);
    const struct {
        const char* extension;
        worldpoints::Points (*parse)(const std::string&);
    } rows[] = {{".obj", ObjPoints}, {".dxf", DxfPoints}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.extension);
        const std::string path = (folder / (std::string("skin") + row.extension)).string();
        ASSERT_TRUE(Export(path)) << messages;
        // Both texts hold points as written: the DXF one read plainly, as
        // the peer's face lines are.
        const std::string text = exporttest::ReadText(path);
        worldpoints::Points written;
        if (row.parse == DxfPoints) {
            bool skipped = false;
            std::string failure;
            const std::string faces = worldpoints::RunPeerScript("dxf/dxf_peer.py", "placed '" + path + "'", path + ".peer",
                                                                 skipped, &failure);
            EXPECT_EQ(failure, "");
            if (skipped) continue;
            EXPECT_EQ(worldpoints::Apart(worldpoints::Unnamed(ours), DxfPoints(faces), 1e-4), "");
        } else {
            EXPECT_EQ(worldpoints::Apart(ours, ObjPoints(text), 1e-5), "");
        }
    }
}

}  // namespace
