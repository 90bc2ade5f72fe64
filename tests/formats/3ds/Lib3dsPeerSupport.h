#pragma once
// Small helpers for the tests that check 3DS files against lib3ds, an
// independent 3DS library.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>
#include <lib3ds/vector.h>

namespace lib3dspeer {

// Colours travel as bytes: one step of 1/255.
inline constexpr float kByteStep = 1.0f / 255 + 1e-6f;

// The first entry of one of lib3ds's linked lists with this name.
template <typename N>
const N* FindByName(const N* list, const char* name)
{
    for (; list; list = list->next)
        if (std::strcmp(list->name, name) == 0)
            return list;
    return nullptr;
}

// Adds a rotation key: `angle` radians about (x, y, z) from the key before.
inline void AddRotKey(Lib3dsQuatTrack* track, int frame, float angle, float x, float y, float z)
{
    Lib3dsQuatKey* k = lib3ds_quat_key_new();
    k->tcb.frame = frame;
    k->angle = angle;
    k->axis[0] = x;
    k->axis[1] = y;
    k->axis[2] = z;
    lib3ds_quat_track_insert(track, k);
}

inline Lib3dsNode* PeerNode(Lib3dsNode* node, const char* name, std::uint16_t id, std::uint16_t parent)
{
    std::strcpy(node->name, name);
    node->node_id = id;
    node->parent_id = parent;
    return node;
}

// A mesh of one triangle with its corners on the three axes at 1, an
// identity matrix and `texels` texture vertices (0, 0).
inline Lib3dsMesh* AxisTriangle(const char* name, unsigned texels = 0)
{
    Lib3dsMesh* mesh = lib3ds_mesh_new(name);
    lib3ds_mesh_new_point_list(mesh, 3);
    if (texels > 0)
        lib3ds_mesh_new_texel_list(mesh, texels);
    lib3ds_mesh_new_face_list(mesh, 1);
    for (int i = 0; i < 3; ++i)
        mesh->pointL[i].pos[i] = 1;
    mesh->faceL[0].points[1] = 1;
    mesh->faceL[0].points[2] = 2;
    for (int i = 0; i < 4; ++i)
        mesh->matrix[i][i] = 1;
    return mesh;
}

inline void AddPosKey(Lib3dsLin3Track* track, int frame, float x, float y, float z)
{
    Lib3dsLin3Key* k = lib3ds_lin3_key_new();
    k->tcb.frame = frame;
    k->value[0] = x;
    k->value[1] = y;
    k->value[2] = z;
    lib3ds_lin3_track_insert(track, k);
}

using Point = std::array<double, 3>;

// Where lib3ds's users draw a mesh's points, in the file's order and axes:
// the node's evaluated matrix (lib3ds_file_eval first) after its pivot and
// the inverse of the mesh's matrix. Empty without such a node and mesh.
inline std::vector<Point> DrawnPoints(Lib3dsFile* file, const char* name)
{
    std::vector<Point> out;
    Lib3dsNode* node = lib3ds_file_node_by_name(file, name, LIB3DS_OBJECT_NODE);
    Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file, name);
    if (node == nullptr || mesh == nullptr)
        return out;
    Lib3dsMatrix inverse;
    lib3ds_matrix_copy(inverse, mesh->matrix);
    if (!lib3ds_matrix_inv(inverse))
        return out;
    for (Lib3dsDword i = 0; i < mesh->points; ++i) {
        Lib3dsVector local, world;
        lib3ds_vector_transform(local, inverse, mesh->pointL[i].pos);
        for (int k = 0; k < 3; ++k)
            local[k] -= node->data.object.pivot[k];
        lib3ds_vector_transform(world, node->matrix, local);
        out.push_back({world[0], world[1], world[2]});
    }
    return out;
}

// Every point of one set stands on a point of the other, both ways.
inline void ExpectSamePoints(const std::vector<Point>& ours, const std::vector<Point>& theirs, double tolerance)
{
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const auto nearest = [](const Point& p, const std::vector<Point>& set) {
        double best = INFINITY;
        for (const Point& q : set)
            best = std::min(best, std::max({std::fabs(p[0] - q[0]), std::fabs(p[1] - q[1]), std::fabs(p[2] - q[2])}));
        return best;
    };
    for (std::size_t i = 0; i < theirs.size(); ++i)
        EXPECT_LE(nearest(theirs[i], ours), tolerance)
            << "file point " << i << " at (" << theirs[i][0] << ", " << theirs[i][1] << ", " << theirs[i][2] << ")";
    for (std::size_t i = 0; i < ours.size(); ++i)
        EXPECT_LE(nearest(ours[i], theirs), tolerance)
            << "scene point " << i << " at (" << ours[i][0] << ", " << ours[i][1] << ", " << ours[i][2] << ")";
}

}  // namespace lib3dspeer
