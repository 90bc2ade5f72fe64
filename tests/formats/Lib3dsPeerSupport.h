#pragma once
// Small helpers for the tests that check 3DS files against lib3ds, an
// independent 3DS library.

#include <cstdint>
#include <cstring>

#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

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

}  // namespace lib3dspeer
