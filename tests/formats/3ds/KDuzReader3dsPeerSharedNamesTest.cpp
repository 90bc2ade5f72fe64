// Real 3DS files often hold several meshes of one name: exporters cut object
// names to 10 characters. Every mesh of such a file must come into the scene
// as an object of its own, with its own faces and materials, placed where
// lib3ds (an independent 3DS library) places it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include "Lib3dsPeerSupport.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"

using namespace duzsdk;

namespace {

using lib3dspeer::AddPosKey;
using lib3dspeer::PeerNode;

// `faces` triangles side by side from x = `at`, each with points of its own,
// all of the material, under the identity matrix.
Lib3dsMesh* SharedNameStrip(const char* name, int faces, float at, const char* material) {
    Lib3dsMesh* mesh = lib3ds_mesh_new(name);
    lib3ds_mesh_new_point_list(mesh, static_cast<Lib3dsDword>(3 * faces));
    lib3ds_mesh_new_face_list(mesh, static_cast<Lib3dsDword>(faces));
    for (int f = 0; f < faces; ++f) {
        const float x = at + 2.0f * static_cast<float>(f);
        const float corners[3][3] = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0.5f}};
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) mesh->pointL[3 * f + c].pos[k] = corners[c][k];
            mesh->faceL[f].points[c] = static_cast<Lib3dsWord>(3 * f + c);
        }
        mesh->faceL[f].smoothing = 1;
        std::strcpy(mesh->faceL[f].material, material);
    }
    lib3ds_matrix_identity(mesh->matrix);
    return mesh;
}

void SharedNameMaterial(Lib3dsFile* file, const std::string& name, float red) {
    Lib3dsMaterial* material = lib3ds_material_new();
    std::strcpy(material->name, name.c_str());
    material->diffuse[0] = red;
    lib3ds_file_insert_material(file, material);
}

using SharedNamePoint = std::array<double, 3>;

// Where lib3ds's users draw the corners of a mesh: through the node's
// evaluated matrix, its pivot and the inverse of the mesh's own matrix, or
// as stored without a node. Y-up axes.
std::vector<SharedNamePoint> SharedNamePeerCorners(Lib3dsMesh* mesh, Lib3dsNode* node) {
    Lib3dsMatrix inverse;
    lib3ds_matrix_copy(inverse, mesh->matrix);
    EXPECT_TRUE(lib3ds_matrix_inv(inverse));
    std::vector<SharedNamePoint> out;
    for (Lib3dsDword f = 0; f < mesh->faces; ++f) {
        for (int c = 0; c < 3; ++c) {
            float* p = mesh->pointL[mesh->faceL[f].points[c]].pos;
            Lib3dsVector world = {p[0], p[1], p[2]};
            if (node != nullptr) {
                Lib3dsVector local;
                lib3ds_vector_transform(local, inverse, p);
                for (int k = 0; k < 3; ++k) local[k] -= node->data.object.pivot[k];
                lib3ds_vector_transform(world, node->matrix, local);
            }
            out.push_back({world[0], world[2], -world[1]});
        }
    }
    return out;
}

std::vector<SharedNamePoint> SharedNameOurCorners(KDuzNode* node) {
    std::vector<SharedNamePoint> out;
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    if (mesh == nullptr) return out;
    const KgeMatrix& global = node->GetGlobalTransform();
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        for (int c = 0; c < mesh->GetPolygonSize(p); ++c) {
            const KgeTVector q = global.TransformPoint(mesh->GetControlPoints()[mesh->GetPolygonVertex(p, c)]);
            out.push_back({q[0], q[1], q[2]});
        }
    }
    return out;
}

std::string SharedNameMaterialOf(KDuzNode* node) {
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    KDuzSurfaceMaterial* material = mesh != nullptr && mesh->GetMaterialCount() > 0 ? mesh->GetMaterial(0) : nullptr;
    return material != nullptr ? material->GetName() : "";
}

void ExpectSameCorners(const std::vector<SharedNamePoint>& ours, const std::vector<SharedNamePoint>& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours[i][k], theirs[i][k], 1e-5) << "corner " << i << " axis " << k;
}

class Reader3dsSharedNamesPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        scene = KDuzScene::Create(manager, "");
        path = TestScratchPath("reader3ds_shared_", ".3ds").string();
    }
    void TearDown() override {
        if (peer != nullptr) lib3ds_file_free(peer);
        std::filesystem::remove(path);
        manager->Destroy();
        FtkReset();
    }
    // Saves the peer's file, reads it (no unit rescaling) and loads it back
    // into the peer as lib3ds reads it, evaluated at frame 0.
    void SaveAndRead() {
        ASSERT_TRUE(lib3ds_file_save(peer, path.c_str()));
        KDuzReader3DS reader(manager);
        ASSERT_TRUE(reader.FileOpen(path.c_str()));
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        options->SetBoolOption("RESCALING", false);
        ASSERT_TRUE(reader.Read(scene, options));
        reader.FileClose();
        options->Destroy();
        lib3ds_file_free(peer);
        peer = lib3ds_file_load(path.c_str());
        ASSERT_NE(peer, nullptr);
        lib3ds_file_eval(peer, 0);
    }
    std::vector<KDuzNode*> MeshNodes() const {
        std::vector<KDuzNode*> out;
        KDuzNode* root = scene->GetRootNode();
        for (int i = 0; i < root->GetChildCount(); ++i)
            if (dynamic_cast<KDuzMesh*>(root->GetChild(i)->GetNodeAttribute()) != nullptr) out.push_back(root->GetChild(i));
        return out;
    }

    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    Lib3dsFile* peer = nullptr;
    std::string path;
};

TEST_F(Reader3dsSharedNamesPeerTest, EveryMeshOfOneNameWithoutKeyframerIsAnObjectOfItsOwn) {
    // Two meshes named PART (one face at the origin, two at x = 5), and nine
    // named with the whole 10 characters a 3DS name holds, each with a
    // material of its own and no keyframer.
    struct Case {
        const char* name;
        int meshes;
    };
    const Case cases[] = {{"PART", 2}, {"ABCDEFGHIJ", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (peer != nullptr) lib3ds_file_free(peer);
        scene->Destroy(true);
        scene = KDuzScene::Create(manager, "");
        peer = lib3ds_file_new();
        for (int m = 0; m < c.meshes; ++m) {
            const std::string material = std::string(c.name).substr(0, 3) + "mat" + std::to_string(m);
            SharedNameMaterial(peer, material, 0.1f * static_cast<float>(m));
            lib3ds_file_insert_mesh(peer, SharedNameStrip(c.name, 1 + m % 3, 5.0f * static_cast<float>(m),
                                                          material.c_str()));
        }
        SaveAndRead();
        ASSERT_EQ(peer->nodes, nullptr);

        // As many objects as lib3ds finds meshes, in the file's order, each
        // with the peer's corners and material; names made apart.
        const std::vector<KDuzNode*> nodes = MeshNodes();
        ASSERT_EQ(nodes.size(), static_cast<size_t>(c.meshes));
        std::set<std::string> names;
        size_t faces = 0, peerFaces = 0;
        int m = 0;
        for (Lib3dsMesh* mesh = peer->meshes; mesh != nullptr; mesh = mesh->next, ++m) {
            SCOPED_TRACE(m);
            ASSERT_LT(m, c.meshes);
            names.insert(nodes[static_cast<size_t>(m)]->GetName());
            EXPECT_LE(std::strlen(nodes[static_cast<size_t>(m)]->GetName()), 10u);
            ExpectSameCorners(SharedNameOurCorners(nodes[static_cast<size_t>(m)]), SharedNamePeerCorners(mesh, nullptr));
            EXPECT_EQ(SharedNameMaterialOf(nodes[static_cast<size_t>(m)]), mesh->faceL[0].material);
            faces += static_cast<size_t>(dynamic_cast<KDuzMesh*>(nodes[static_cast<size_t>(m)]->GetNodeAttribute())->GetPolygonCount());
            peerFaces += mesh->faces;
        }
        EXPECT_EQ(m, c.meshes);
        EXPECT_EQ(faces, peerFaces);
        EXPECT_EQ(names.size(), static_cast<size_t>(c.meshes));
        EXPECT_EQ(names.count(c.name), 1u);
        EXPECT_EQ(scene->GetMaterialCount(), c.meshes);
    }
}

TEST_F(Reader3dsSharedNamesPeerTest, KeyframerNodesOfASharedNameTakeItsMeshesInTheFilesOrder) {
    // Three meshes named PART (one, two and three faces); two keyframer
    // nodes name PART, each moved its own way. The k-th node shows the k-th
    // mesh of the name; the third mesh, which no node shows, is kept as an
    // object of its own where its points stand.
    peer = lib3ds_file_new();
    for (int m = 0; m < 3; ++m) {
        const std::string material = "mat" + std::to_string(m);
        SharedNameMaterial(peer, material, 0.3f * static_cast<float>(m));
        lib3ds_file_insert_mesh(peer, SharedNameStrip("PART", m + 1, 5.0f * static_cast<float>(m), material.c_str()));
    }
    for (int n = 0; n < 2; ++n) {
        Lib3dsNode* node = PeerNode(lib3ds_node_new_object(), "PART", static_cast<std::uint16_t>(n), LIB3DS_NO_PARENT);
        AddPosKey(&node->data.object.pos_track, 0, 0, 10.0f * static_cast<float>(n + 1), 1);
        lib3ds_file_insert_node(peer, node);
    }
    SaveAndRead();

    std::vector<Lib3dsMesh*> meshes;
    for (Lib3dsMesh* mesh = peer->meshes; mesh != nullptr; mesh = mesh->next) meshes.push_back(mesh);
    std::vector<Lib3dsNode*> peerNodes;
    for (Lib3dsNode* node = peer->nodes; node != nullptr; node = node->next) peerNodes.push_back(node);
    ASSERT_EQ(meshes.size(), 3u);
    ASSERT_EQ(peerNodes.size(), 2u);
    const std::vector<KDuzNode*> nodes = MeshNodes();
    ASSERT_EQ(nodes.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(dynamic_cast<KDuzMesh*>(nodes[k]->GetNodeAttribute())->GetPolygonCount(),
                  static_cast<int>(meshes[k]->faces));
        EXPECT_EQ(SharedNameMaterialOf(nodes[k]), meshes[k]->faceL[0].material);
        ExpectSameCorners(SharedNameOurCorners(nodes[k]),
                          SharedNamePeerCorners(meshes[k], k < peerNodes.size() ? peerNodes[k] : nullptr));
    }
    EXPECT_STREQ(nodes[0]->GetName(), "PART");
    EXPECT_STREQ(nodes[1]->GetName(), "PART");
    EXPECT_STRNE(nodes[2]->GetName(), "PART");
}

}  // namespace
