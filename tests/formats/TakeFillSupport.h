// Animated 3DS files whose takes a read leaves waiting, and what a node's
// takes hold once something fills them: for the tests of filling them with
// memory short.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if __has_include(<lib3ds/file.h>)
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>
#define DUZ_TAKE_FILL_LIB3DS 1
#else
#define DUZ_TAKE_FILL_LIB3DS 0
#endif

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/formats/3dsftk/FtkDatabase.h"
#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkFile.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/scene/KDuzNode.h"

namespace takefill {

using namespace duzsdk;

// `nodes` object nodes, each with position, rotation and scaling tracks of
// `keys` keys 10 frames apart; the rotation keys turn 2 rad a key (each
// span's curves then need keys between the file's) or 0.1. False when the
// file could not be written.
inline bool WriteTracksFile(const std::string& path, int nodes, uint32_t keys, bool farTurns) {
    FtkReset();
    FtkDatabase* db = nullptr;
    FtkDatabaseInit(&db);
    FtkDatabaseCreate(db, kFtkMeshDatabase);
    FtkObjectMotion* motion = nullptr;
    FtkObjectMotionInit(&motion, keys, keys, keys, 0, 0);
    for (int i = 0; i < nodes; ++i) {
        std::snprintf(motion->name, sizeof motion->name, "box%03d", i);
        for (uint32_t k = 0; k < keys; ++k) {
            const auto frame = static_cast<int32_t>(10 * k);
            motion->pos.keys[k].time = frame;
            motion->rot.keys[k].time = frame;
            motion->scale.keys[k].time = frame;
            const float f = static_cast<float>(k);
            motion->pos.values[k] = FtkVector{f + static_cast<float>(i), static_cast<float>(k % 7), 0.5f * f};
            const float lean = 0.01f * static_cast<float>((k + static_cast<uint32_t>(i)) % 50);
            motion->rot.values[k] = FtkRotKey{k == 0 ? 0.0f : (farTurns ? 2.0f : 0.1f), lean, 0.3f, 1.0f};
            motion->scale.values[k] = FtkVector{1.0f + 0.01f * static_cast<float>(k % 10), 1.0f, 1.0f};
        }
        FtkObjectMotionPut(db, motion);
    }
    FtkFile* out = FtkFileOpen(path.c_str(), "wb");
    if (out != nullptr) {
        FtkDatabaseSave(out, db);
        FtkFileClose(out);
    }
    FtkObjectMotionRelease(&motion);
    FtkDatabaseRelease(&db);
    const bool whole = out != nullptr && !FtkErrorPending();
    FtkReset();
    return whole;
}

#if DUZ_TAKE_FILL_LIB3DS
// A file lib3ds writes: a box turning and growing with a child moving
// below it, a camera whose place, field of view and roll are keyed with its
// target moving, and an omni light moving and changing colour.
inline bool WriteLib3dsAnimated(const std::string& path) {
    Lib3dsFile* file = lib3ds_file_new();
    const auto vector = [](Lib3dsLin3Track* track, int frame, float x, float y, float z) {
        Lib3dsLin3Key* k = lib3ds_lin3_key_new();
        k->tcb.frame = frame;
        k->value[0] = x;
        k->value[1] = y;
        k->value[2] = z;
        lib3ds_lin3_track_insert(track, k);
    };
    const auto scalar = [](Lib3dsLin1Track* track, int frame, float value) {
        Lib3dsLin1Key* k = lib3ds_lin1_key_new();
        k->tcb.frame = frame;
        k->value = value;
        lib3ds_lin1_track_insert(track, k);
    };
    const auto turn = [](Lib3dsQuatTrack* track, int frame, float angle) {
        Lib3dsQuatKey* k = lib3ds_quat_key_new();
        k->tcb.frame = frame;
        k->angle = angle;
        k->axis[0] = 0.2f;
        k->axis[1] = 0.1f;
        k->axis[2] = 1.0f;
        lib3ds_quat_track_insert(track, k);
    };
    const char* boxes[] = {"crate", "lid"};
    for (int i = 0; i < 2; ++i) {
        Lib3dsMesh* mesh = lib3ds_mesh_new(boxes[i]);
        lib3ds_mesh_new_point_list(mesh, 3);
        lib3ds_mesh_new_face_list(mesh, 1);
        for (int p = 0; p < 3; ++p) mesh->pointL[p].pos[p] = 1;
        mesh->faceL[0].points[1] = 1;
        mesh->faceL[0].points[2] = 2;
        for (int c = 0; c < 4; ++c) mesh->matrix[c][c] = 1;
        lib3ds_file_insert_mesh(file, mesh);
        Lib3dsNode* node = lib3ds_node_new_object();
        std::strcpy(node->name, boxes[i]);
        node->node_id = static_cast<Lib3dsWord>(i);
        node->parent_id = i == 0 ? LIB3DS_NO_PARENT : 0;
        Lib3dsObjectData& d = node->data.object;
        for (int k = 0; k < 5; ++k) {
            vector(&d.pos_track, 8 * k, static_cast<float>(k * (i + 1)), static_cast<float>(k % 2), 0.5f * k);
            turn(&d.rot_track, 8 * k, k == 0 ? 0.0f : 1.5f);
            vector(&d.scl_track, 8 * k, 1.0f + 0.1f * k, 1.0f, 1.0f + 0.05f * k);
        }
        lib3ds_file_insert_node(file, node);
    }
    Lib3dsCamera* camera = lib3ds_camera_new("eye");
    camera->position[1] = -10;
    camera->fov = 45;
    lib3ds_file_insert_camera(file, camera);
    Lib3dsNode* eye = lib3ds_node_new_camera();
    std::strcpy(eye->name, "eye");
    eye->node_id = 2;
    eye->parent_id = LIB3DS_NO_PARENT;
    Lib3dsNode* target = lib3ds_node_new_target();
    std::strcpy(target->name, "eye");
    target->node_id = 3;
    target->parent_id = LIB3DS_NO_PARENT;
    Lib3dsLight* lamp = lib3ds_light_new("lamp");
    lamp->color[0] = 1;
    lamp->multiplier = 1;
    lib3ds_file_insert_light(file, lamp);
    Lib3dsNode* light = lib3ds_node_new_light();
    std::strcpy(light->name, "lamp");
    light->node_id = 4;
    light->parent_id = LIB3DS_NO_PARENT;
    for (int k = 0; k < 4; ++k) {
        vector(&eye->data.camera.pos_track, 10 * k, static_cast<float>(k), -10.0f, 2.0f);
        scalar(&eye->data.camera.fov_track, 10 * k, 40.0f + 5.0f * k);
        scalar(&eye->data.camera.roll_track, 10 * k, 3.0f * k);
        vector(&target->data.target.pos_track, 10 * k, 0.0f, static_cast<float>(k), 0.0f);
        vector(&light->data.light.pos_track, 10 * k, 5.0f, static_cast<float>(k), 5.0f);
        vector(&light->data.light.col_track, 10 * k, 1.0f, 0.2f * k, 0.5f);
    }
    lib3ds_file_insert_node(file, eye);
    lib3ds_file_insert_node(file, target);
    lib3ds_file_insert_node(file, light);
    const bool saved = lib3ds_file_save(file, path.c_str()) != 0;
    lib3ds_file_free(file);
    return saved;
}
#endif

// Every node below root (root itself left out), parents before children.
inline void CollectNodes(KDuzNode* root, std::vector<KDuzNode*>& nodes) {
    for (int i = 0; i < root->GetChildCount(); ++i) {
        KDuzNode* child = root->GetChild(i);
        nodes.push_back(child);
        CollectNodes(child, nodes);
    }
}

// Whether the node's current take still waits with keys to fill in: a
// call that filled it ran out of memory.
inline bool KeysWait(const KDuzNode* node) {
    return node->IsTakeContentPending() && !node->CurrentTakeWaitsWithoutKeys();
}

// Whether the node's error tells of a take memory could not fill: the take
// error, with the text "Out of memory" (or the table's own, where even the
// text found no memory).
inline bool SaysTakeOutOfMemory(const KDuzNode* node) {
    return node->GetLastErrorIndex() == eDuzNodeErrorTakeNode &&
           (std::strcmp(node->GetLastErrorString(), "Out of memory") == 0 ||
            std::strcmp(node->GetLastErrorString(), kDuzNodeErrorTexts[eDuzNodeErrorTakeNode]) == 0);
}

inline void DumpCurves(const KFCurveNode* node, const std::string& path, std::string& out, int depth = 0) {
    if (node == nullptr || depth > 8) return;
    const std::string here = path + "/" + node->GetName();
    if (const KFCurve* curve = node->GetCurve()) {
        char line[96];
        std::snprintf(line, sizeof line, "%s default %.9g keys %d:", here.c_str(), curve->GetDefaultValue(),
                      curve->KeyGetCount());
        out += line;
        for (int k = 0; k < curve->KeyGetCount(); ++k) {
            std::snprintf(line, sizeof line, " %lld=%.9g", static_cast<long long>(curve->KeyGetTime(k).Get()),
                          curve->KeyGetValue(k));
            out += line;
        }
        out += "\n";
    }
    for (int i = 0; i < node->GetChildCount(); ++i) DumpCurves(node->GetChild(i), here, out, depth + 1);
}

// What a node's takes hold, filled: its current take's curves, then its
// default take's.
inline std::string DumpTakes(KDuzNode* node) {
    std::string out = std::string(node->GetName()) + "\n";
    for (KDuzTakeNode* take : {node->GetCurrentTakeNode(), node->GetDefaultTakeNode()}) {
        out += take != nullptr ? std::string("take ") + take->GetName() + "\n" : std::string("no take\n");
        if (take != nullptr) DumpCurves(take->GetCurveNode(), "", out);
    }
    return out;
}

// A transform as text, for comparisons.
inline std::string MatrixText(const KgeMatrix& m) {
    std::string out;
    char number[32];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(number, sizeof number, " %.9g", m.Data()[i]);
        out += number;
    }
    return out;
}

}  // namespace takefill
