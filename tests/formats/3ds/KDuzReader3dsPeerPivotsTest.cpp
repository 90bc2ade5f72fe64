// Objects of a 3DS file stand where lib3ds (an independent 3DS library)
// draws them: instances of one mesh, each keyframer node with a pivot of its
// own, and an object whose mesh matrix scales it under 1% (a tiny
// determinant, not a flat matrix).
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include "sdk/base/KgeMatrix.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using PivotsPeerFile = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)>;

// The reader's unit: 2.54 to the file's (its master scale is 1).
constexpr double kPivotsUnit = 2.54;

// Where lib3ds's users draw the mesh of an object node (evaluated at frame
// 0), in the scene's axes and unit: through the inverse of the mesh's
// matrix, the node's own pivot and the node's matrix.
std::vector<lib3dspeer::Point> PivotsPeerPoints(Lib3dsFile* file, Lib3dsNode* node) {
    std::vector<lib3dspeer::Point> out;
    Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file, node->name);
    Lib3dsMatrix inverse;
    if (mesh == nullptr) return out;
    lib3ds_matrix_copy(inverse, mesh->matrix);
    if (!lib3ds_matrix_inv(inverse)) return out;
    for (Lib3dsDword i = 0; i < mesh->points; ++i) {
        Lib3dsVector local, world;
        lib3ds_vector_transform(local, inverse, mesh->pointL[i].pos);
        for (int k = 0; k < 3; ++k) local[k] -= node->data.object.pivot[k];
        lib3ds_vector_transform(world, node->matrix, local);
        out.push_back({world[0] * kPivotsUnit, world[2] * kPivotsUnit, -world[1] * kPivotsUnit});
    }
    return out;
}

std::vector<lib3dspeer::Point> PivotsOurPoints(KDuzNode* node) {
    std::vector<lib3dspeer::Point> out;
    auto* mesh = node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) : nullptr;
    if (mesh == nullptr) return out;
    const KgeMatrix global = node->GetGlobalTransform();
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KgeTVector p = global.TransformPoint(mesh->GetControlPoints()[i]);
        out.push_back({p[0], p[1], p[2]});
    }
    return out;
}

KDuzNode* PivotsFind(KDuzNode* root, const std::string& name) {
    if (name == root->GetName()) return root;
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (KDuzNode* found = PivotsFind(root->GetChild(i), name)) return found;
    return nullptr;
}

class Reader3dsPivotsPeerTest : public W3dsTest {};

TEST_F(Reader3dsPivotsPeerTest, InstancesWithPivotsOfTheirOwnAndTinyObjectsStandWhereLib3dsDrawsThem) {
    const PivotsPeerFile source(lib3ds_file_new(), lib3ds_file_free);
    // One mesh shown by three nodes: two with pivots of their own, one
    // with the first's.
    lib3ds_file_insert_mesh(source.get(), lib3dspeer::AxisTriangle("Part"));
    struct Instance {
        const char* name;
        float pivot[3];
        float position[3];
    };
    const Instance instances[] = {
        {"a", {0, 0, 0}, {0, 0, 0}},
        {"b", {10, -4, 2}, {3, 0, 0}},
        {"c", {0, 0, 0}, {0, 6, 0}},
        {"d", {-35, 40, 1}, {0, 0, 9}},
    };
    uint16_t id = 0;
    for (const Instance& instance : instances) {
        Lib3dsNode* node = lib3dspeer::PeerNode(lib3ds_node_new_object(), "Part", id++, LIB3DS_NO_PARENT);
        std::strcpy(node->data.object.instance, instance.name);
        for (int k = 0; k < 3; ++k) node->data.object.pivot[k] = instance.pivot[k];
        lib3dspeer::AddPosKey(&node->data.object.pos_track, 0, instance.position[0], instance.position[1],
                              instance.position[2]);
        lib3ds_file_insert_node(source.get(), node);
    }
    // An object of a 0.5% scale (determinant 1.25e-7), moved and turned:
    // its points stored through its matrix, as programs store them.
    Lib3dsMesh* tiny = lib3dspeer::AxisTriangle("Tiny");
    lib3ds_matrix_identity(tiny->matrix);
    lib3ds_matrix_translate_xyz(tiny->matrix, 2.0f, 1.0f, -3.0f);
    Lib3dsVector axis = {0.0f, 0.6f, 0.8f};
    lib3ds_matrix_rotate_axis(tiny->matrix, axis, 0.5f);
    lib3ds_matrix_scale_xyz(tiny->matrix, 0.005f, 0.005f, 0.005f);
    for (Lib3dsDword i = 0; i < tiny->points; ++i) {
        Lib3dsVector local;
        lib3ds_vector_copy(local, tiny->pointL[i].pos);
        lib3ds_vector_transform(tiny->pointL[i].pos, tiny->matrix, local);
    }
    lib3ds_file_insert_mesh(source.get(), tiny);
    Lib3dsNode* tinyNode = lib3dspeer::PeerNode(lib3ds_node_new_object(), "Tiny", id++, LIB3DS_NO_PARENT);
    lib3dspeer::AddPosKey(&tinyNode->data.object.pos_track, 0, 2.0f, 1.0f, -3.0f);
    lib3dspeer::AddPosKey(&tinyNode->data.object.scl_track, 0, 0.005f, 0.005f, 0.005f);
    lib3ds_file_insert_node(source.get(), tinyNode);
    const std::string path = PathOf("parts.3ds");
    ASSERT_TRUE(lib3ds_file_save(source.get(), path.c_str()));

    const PivotsPeerFile peer(lib3ds_file_load(path.c_str()), lib3ds_file_free);
    ASSERT_TRUE(peer);
    lib3ds_file_eval(peer.get(), 0.0f);
    KDuzScene* read = ReadBack(path);
    ASSERT_NE(read, nullptr);
    int checked = 0;
    for (Lib3dsNode* node = peer->nodes; node != nullptr; node = node->next) {
        const std::string instance = node->data.object.instance;
        const std::string name = instance.empty() ? node->name : std::string(node->name) + "." + instance;
        SCOPED_TRACE(name);
        const std::vector<lib3dspeer::Point> theirs = PivotsPeerPoints(peer.get(), node);
        ASSERT_EQ(theirs.size(), 3u);
        const std::vector<lib3dspeer::Point> ours = PivotsOurPoints(PivotsFind(read->GetRootNode(), name));
        ASSERT_EQ(ours.size(), theirs.size());
        // The tiny object's points are hundredths: their floats' steps.
        const double tolerance = instance.empty() ? 1e-5 : 1e-4;
        for (size_t i = 0; i < ours.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours[i][k], theirs[i][k], tolerance) << "point " << i;
        ++checked;
    }
    EXPECT_EQ(checked, 5);
    read->Destroy(true);
}

}  // namespace
