// A 3DS keyframer composes each node's matrix as a plain product with its
// parent's, as lib3ds evaluates it. Under a parent scaled unevenly and
// turned, a turned child is sheared by that product: the 3DS reader must put
// every point of every mesh where lib3ds's evaluation puts it (node matrix,
// pivot and the mesh's own matrix taken as lib3ds users take them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>
#include <lib3ds/vector.h>

#include "Lib3dsPeerSupport.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"

using namespace duzsdk;

namespace {

using lib3dspeer::AddPosKey;
using lib3dspeer::PeerNode;

// A rotation key's angle, in radians, and its axis, as a lib3ds quaternion key takes them.
struct ScaledParentRot {
    float angle;
    float axis[3];
};

// One node's placement at frame 0: a key each for position, rotation and scaling, and the pivot,
// which the node's object data holds rather than a track.
struct ScaledParentPlace {
    float position[3];
    ScaledParentRot rotation;
    float scale[3];
    float pivot[3];
};

// A chain of three nodes, each the child of the one before; `what` names the case in the test's
// output through PrintTo.
struct ScaledParentCase {
    const char* what;
    bool dummyParent;  // the parent a dummy (no mesh of its own)
    ScaledParentPlace parent, child, grandchild;
};

// One key at frame 0 is the track's only key, so evaluating at frame 0 yields exactly this angle
// and axis; tension, continuity and bias stay as lib3ds_quat_key_new leaves them.
void ScaledParentRotKey(Lib3dsQuatTrack* track, const ScaledParentRot& r) {
    Lib3dsQuatKey* k = lib3ds_quat_key_new();
    k->tcb.frame = 0;
    k->angle = r.angle;
    for (int i = 0; i < 3; ++i) k->axis[i] = r.axis[i];
    lib3ds_quat_track_insert(track, k);
}

// A tetrahedron stored as 3DS stores meshes: its points placed by its own
// matrix (turned about z, moved, scaled evenly), which a reader undoes.
Lib3dsMesh* ScaledParentMesh(const char* name, float offset) {
    Lib3dsMesh* mesh = lib3ds_mesh_new(name);
    lib3ds_mesh_new_point_list(mesh, 4);
    lib3ds_mesh_new_face_list(mesh, 4);
    // Every coordinate is moved by `offset`, so meshes made with different offsets hold different
    // points.
    const float points[4][3] = {{0, 0, 0}, {1, 0.25f, 0}, {0.5f, 1, 0.2f}, {0.3f, 0.4f, 1}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) mesh->pointL[i].pos[k] = points[i][k] + offset;
    const int faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 3; ++c) mesh->faceL[f].points[c] = static_cast<Lib3dsWord>(faces[f][c]);
    // A turn about z scaled by 1.5: for offset 0.1 the turn is 0.4, so c = cos 0.4 × 1.5 ≈ 1.3816
    // and s = sin 0.4 × 1.5 ≈ 0.5841. The determinant is 1.5³ = 3.375, so the matrix can be
    // inverted.
    const float turn = 0.3f + offset, c = std::cos(turn) * 1.5f, s = std::sin(turn) * 1.5f;
    mesh->matrix[0][0] = c;
    mesh->matrix[0][1] = s;
    mesh->matrix[1][0] = -s;
    mesh->matrix[1][1] = c;
    mesh->matrix[2][2] = 1.5f;
    mesh->matrix[3][0] = 1 + offset;
    mesh->matrix[3][1] = -2;
    mesh->matrix[3][2] = 0.5f;
    mesh->matrix[3][3] = 1;
    return mesh;
}

// Every track gets a single key at frame 0, so the node evaluated at frame 0 sits exactly at
// `place`.
void ScaledParentTracks(Lib3dsNode* node, const ScaledParentPlace& place) {
    Lib3dsObjectData& d = node->data.object;
    AddPosKey(&d.pos_track, 0, place.position[0], place.position[1], place.position[2]);
    ScaledParentRotKey(&d.rot_track, place.rotation);
    AddPosKey(&d.scl_track, 0, place.scale[0], place.scale[1], place.scale[2]);
    for (int k = 0; k < 3; ++k) d.pivot[k] = place.pivot[k];
}

// Where lib3ds's users draw a mesh point: the node's evaluated matrix, after
// the pivot and the inverse of the mesh's matrix. Axes turned Y-up.
std::array<double, 3> ScaledParentPeerWorld(Lib3dsNode* node, Lib3dsMesh* mesh, int point) {
    Lib3dsMatrix inverse;
    lib3ds_matrix_copy(inverse, mesh->matrix);
    // Failing here marks a mesh matrix lib3ds cannot invert; the point is still transformed by
    // whatever `inverse` then holds.
    EXPECT_TRUE(lib3ds_matrix_inv(inverse));
    Lib3dsVector local, world;
    lib3ds_vector_transform(local, inverse, mesh->pointL[point].pos);
    // The pivot is taken off in the node's local space, before the node's matrix applies.
    for (int k = 0; k < 3; ++k) local[k] -= node->data.object.pivot[k];
    lib3ds_vector_transform(world, node->matrix, local);
    // File axes to the scene's: (x, y, z) becomes (x, z, −y), so (1, 2, 3) lands at (1, 3, −2).
    return {world[0], world[2], -world[1]};
}

// Depth first, parent before children; the first node of the name wins, and null comes back if
// none has it.
KDuzNode* ScaledParentFind(KDuzNode* root, const char* name) {
    if (std::strcmp(root->GetName(), name) == 0) return root;
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (KDuzNode* found = ScaledParentFind(root->GetChild(i), name)) return found;
    return nullptr;
}

// 1/√2, so the axis (0, kHalfSqrt, kHalfSqrt) has unit length.
const float kHalfSqrt = 0.70710678f;

// Three cases stretch or mirror the parent unevenly: the third has a parent scaled −1 along x and
// a grandchild scaled −1 along z. Only the last has a dummy for its parent.
const ScaledParentCase kScaledParentCases[] = {
    {"stretched along x, child turned about z",
     false,
     {{1, 2, 3}, {0, {0, 0, 1}}, {2, 1, 1}, {0, 0, 0}},
     {{1, 0, 0}, {0.7f, {0, 0, 1}}, {1, 1, 1}, {0, 0, 0}},
     {{0, 1, 0}, {0.4f, {1, 0, 0}}, {1, 1, 1}, {0, 0, 0}}},
    {"parent turned and stretched, child turned and scaled with a pivot",
     false,
     {{-1, 0.5f, 2}, {0.5f, {0.3f, 0.5f, 0.8f}}, {2, 1, 0.5f}, {0.1f, 0, 0}},
     {{1, 0, 0.5f}, {0.7f, {1, 0, 0}}, {1, 3, 1}, {0.2f, 0.1f, 0}},
     {{0, 1, 0}, {1.1f, {0, kHalfSqrt, kHalfSqrt}}, {0.5f, 1, 2}, {0, 0, 0.3f}}},
    {"mirrored parent",
     false,
     {{0, 0, 0}, {0.2f, {0, 1, 0}}, {-1, 2, 1}, {0, 0, 0}},
     {{0.5f, 0.5f, 0}, {0.9f, {0, 1, 0}}, {1, 1, 1}, {0, 0, 0}},
     {{1, 0, 0}, {0.3f, {0, 0, 1}}, {1, 1, -1}, {0, 0, 0}}},
    {"a dummy stretched along z over a turned child",
     true,
     {{0, 0, 1}, {0.6f, {1, 0, 0}}, {1, 1, 3}, {0, 0, 0}},
     {{0, 2, 0}, {0.8f, {0, 1, 0}}, {2, 2, 2}, {0, 0, 0}},
     {{0, 0, 1}, {0.5f, {1, 0, 0}}, {1, 2, 1}, {0, 0, 0}}},
};

// Lets gtest print a case by its description instead of its raw bytes.
void PrintTo(const ScaledParentCase& c, std::ostream* os) { *os << c.what; }

// Each case gets a fresh manager and scene. `peer` is owned by the fixture, and TearDown frees it
// if it was set.
class Reader3dsScaledParentPeerTest : public ::testing::TestWithParam<ScaledParentCase> {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        scene = KDuzScene::Create(manager, "");
        // Every case writes the same file name; TearDown removes the file.
        path = (duztest::ProcessScratchFolder() / "reader3ds_scaled.3ds").string();
    }
    void TearDown() override {
        if (peer != nullptr) lib3ds_file_free(peer);
        std::filesystem::remove(path);
        manager->Destroy();
    }

    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    Lib3dsFile* peer = nullptr;
    std::string path;
};

TEST_P(Reader3dsScaledParentPeerTest, MeshPointsLandWhereLib3dsPlacesThem) {
    const ScaledParentCase& c = GetParam();
    peer = lib3ds_file_new();
    const char* names[3] = {"base", "arm", "hand"};
    const ScaledParentPlace* places[3] = {&c.parent, &c.child, &c.grandchild};
    // A dummy parent has no mesh, so meshes start at the child. Offsets 0, 0.1 and 0.2 give each
    // mesh its own points and matrix.
    for (int n = c.dummyParent ? 1 : 0; n < 3; ++n)
        lib3ds_file_insert_mesh(peer, ScaledParentMesh(names[n], 0.1f * static_cast<float>(n)));
    for (int n = 0; n < 3; ++n) {
        const bool dummy = n == 0 && c.dummyParent;
        // Node ids 0, 1 and 2, each parented to the id before it. A dummy is named $$$DUMMY and
        // carries its name in the instance field.
        Lib3dsNode* node = PeerNode(lib3ds_node_new_object(), dummy ? "$$$DUMMY" : names[n],
                                    static_cast<std::uint16_t>(n), n == 0 ? LIB3DS_NO_PARENT : std::uint16_t(n - 1));
        if (dummy) std::strcpy(node->data.object.instance, names[n]);
        ScaledParentTracks(node, *places[n]);
        lib3ds_file_insert_node(peer, node);
    }
    ASSERT_TRUE(lib3ds_file_save(peer, path.c_str()));

    KDuzReader3DS reader(manager);
    ASSERT_TRUE(reader.FileOpen(path.c_str()));
    KDuzStreamOptions* options = reader.GetReadOptions(false);
    // With rescaling off, the comparison below applies no unit factor; ScaledParentPeerWorld only
    // turns the axes.
    options->SetBoolOption("RESCALING", false);
    options->SetBoolOption("REFERENCENODE", false);
    ASSERT_TRUE(reader.Read(scene, options));
    reader.FileClose();
    options->Destroy();

    // Evaluated as lib3ds reads the file (reading sets its tracks up).
    lib3ds_file_free(peer);
    // `peer` now holds the loaded file, which TearDown frees.
    peer = lib3ds_file_load(path.c_str());
    ASSERT_NE(peer, nullptr);
    lib3ds_file_eval(peer, 0);
    // A dummy parent has no mesh to compare, so it is skipped here as well.
    for (int n = c.dummyParent ? 1 : 0; n < 3; ++n) {
        SCOPED_TRACE(names[n]);
        Lib3dsNode* peerNode = lib3ds_file_node_by_name(peer, names[n], LIB3DS_OBJECT_NODE);
        Lib3dsMesh* peerMesh = lib3ds_file_mesh_by_name(peer, names[n]);
        ASSERT_NE(peerNode, nullptr);
        ASSERT_NE(peerMesh, nullptr);
        KDuzNode* node = ScaledParentFind(scene->GetRootNode(), names[n]);
        ASSERT_NE(node, nullptr);
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        // Faces come in record order, their corners in stored order.
        ASSERT_EQ(mesh->GetPolygonCount(), static_cast<int>(peerMesh->faces));
        // The global transform at the default time, which the frame-0 keys are expected to match.
        const KgeMatrix& global = node->GetGlobalTransform();
        for (int f = 0; f < mesh->GetPolygonCount(); ++f) {
            ASSERT_EQ(mesh->GetPolygonSize(f), 3);
            for (int corner = 0; corner < 3; ++corner) {
                // Points are looked up through each face corner on both sides, so the same corner
                // is compared even if the control points come in another order.
                const KgeTVector& p = mesh->GetControlPoints()[mesh->GetPolygonVertex(f, corner)];
                double ours[3] = {p[0], p[1], p[2]};
                // Transformed in place: the input and output arrays are the same.
                KgeMatrixTransformPoint(ours, global.Data(), ours);
                const std::array<double, 3> theirs =
                    ScaledParentPeerWorld(peerNode, peerMesh, peerMesh->faceL[f].points[corner]);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(ours[k], theirs[k], 2e-5) << "face " << f << " corner " << corner << " axis " << k;
            }
        }
    }
}

// Names the cases by index (Case0 to Case3), since gtest test names cannot hold the spaces in
// `what`.
INSTANTIATE_TEST_SUITE_P(Cases, Reader3dsScaledParentPeerTest, ::testing::ValuesIn(kScaledParentCases),
                         [](const ::testing::TestParamInfo<ScaledParentCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

}  // namespace
