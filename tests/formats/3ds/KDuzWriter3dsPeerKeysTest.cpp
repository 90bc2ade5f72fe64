// The 3DS writer's keys over a long take: each track gets the keys it needs
// (the take's, and more only where a reader's curves through them would
// stray), never a key for every frame. Checked against lib3ds, an
// independent 3DS library, which evaluates the file between the keys.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>
#include <lib3ds/vector.h>

#include "sdk/base/KgeMatrix.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using lib3dspeer::AddPosKey;
using lib3dspeer::PeerNode;

constexpr int kLongTake = 1000000;
constexpr int64_t kKeysTicksPerFrame = KTime::kTicksPerSecond / 30;

using KeysPeerFile = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)>;

int KeysCount(const Lib3dsLin3Key* k) {
    int n = 0;
    for (; k != nullptr; k = k->next) ++n;
    return n;
}

// Where a node's mesh points stand in the scene at a frame, Z-up.
std::vector<std::array<double, 3>> KeysOurPoints(KDuzNode* node, int64_t frame) {
    std::vector<std::array<double, 3>> out;
    auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    const KgeMatrix global = node->GetGlobalTransformAtTime(KTime(frame * kKeysTicksPerFrame));
    for (int i = 0; mesh != nullptr && i < mesh->GetControlPointsCount(); ++i) {
        const KgeTVector p = global.TransformPoint(mesh->GetControlPoints()[i]);
        out.push_back({p[0], -p[2], p[1]});
    }
    return out;
}

// Where lib3ds's users draw them at a frame, point by point in the file's order.
std::vector<std::array<double, 3>> KeysPeerPoints(Lib3dsFile* file, const char* name, int64_t frame) {
    lib3ds_file_eval(file, static_cast<float>(frame));
    return lib3dspeer::DrawnPoints(file, name);
}

class W3dsKeysPeerTest : public W3dsTest {};

TEST_F(W3dsKeysPeerTest, ANodeKeyedAtFramesZeroAndAMillionTakesAFewKilobytes) {
    // A 3DS file keyed at frames 0 and 10^6 (a move and a turn), read and
    // written again: its two keys a track.
    const KeysPeerFile source(lib3ds_file_new(), lib3ds_file_free);
    lib3ds_file_insert_mesh(source.get(), lib3dspeer::AxisTriangle("Spin"));
    Lib3dsNode* node = PeerNode(lib3ds_node_new_object(), "Spin", 0, LIB3DS_NO_PARENT);
    AddPosKey(&node->data.object.pos_track, 0, 0, 0, 0);
    AddPosKey(&node->data.object.pos_track, kLongTake, 100, 0, 0);
    for (int frame : {0, kLongTake}) {
        Lib3dsQuatKey* key = lib3ds_quat_key_new();
        key->tcb.frame = frame;
        key->angle = frame == 0 ? 0.0f : 1.5707964f;
        key->axis[2] = 1;
        lib3ds_quat_track_insert(&node->data.object.rot_track, key);
    }
    lib3ds_file_insert_node(source.get(), node);
    const std::string original = PathOf("long.3ds");
    ASSERT_TRUE(lib3ds_file_save(source.get(), original.c_str()));
    KDuzScene* read = ReadBack(original);
    ASSERT_NE(read, nullptr);
    KDuzScene* const own = scene;
    scene = read;
    const std::string again = PathOf("long-again.3ds");
    const bool written = Write(again);
    scene = own;
    ASSERT_TRUE(written);
    EXPECT_LT(std::filesystem::file_size(again), 4096u);
    const KeysPeerFile file(lib3ds_file_load(again.c_str()), lib3ds_file_free);
    ASSERT_TRUE(file);
    Lib3dsNode* spin = lib3ds_file_node_by_name(file.get(), "Spin", LIB3DS_OBJECT_NODE);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(KeysCount(spin->data.object.pos_track.keyL), 2);
    EXPECT_EQ(file->frames, kLongTake);

    // Built in the scene: a turning child that does not inherit the scaling
    // of its parent, which grows (and moves) from frame 0 to 10^6: a plain
    // product of its own keys would grow it too, so its keys are made again,
    // at the frames where it or its parent has keys and between them where
    // the curves through them would stray. They are few, and lib3ds draws
    // the child where the scene has it, at the keys and between them.
    KDuzNode* grow = AddNode(manager, scene->GetRootNode(), "Grow", KDuzNull::Create(manager, ""));
    Animate(grow->GetCurrentTakeNode()->GetTranslationXCurve(), {{0, 0}, {kLongTake, 50}});
    for (KFCurve* curve : {grow->GetCurrentTakeNode()->GetScalingXCurve(), grow->GetCurrentTakeNode()->GetScalingYCurve(),
                           grow->GetCurrentTakeNode()->GetScalingZCurve()})
        Animate(curve, {{0, 1}, {kLongTake, 3}});
    const std::vector<KgeTVector> wedge = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)};
    KDuzNode* arm = AddNode(manager, grow, "Arm", MakeMesh(manager, {wedge, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}}));
    arm->SetTransformationInheritType(2);
    arm->SetLclTranslation(duzVectorTemplate3<double>(1, 0, 0));
    Animate(arm->GetCurrentTakeNode()->GetRotationYCurve(), {{0, 30}, {kLongTake / 2, 60}, {kLongTake, 30}});
    const std::string built = PathOf("built.3ds");
    ASSERT_TRUE(Write(built, [](KDuzStreamOptions* options) { SetBool(options, "RESCALING", false); }));
    EXPECT_LT(std::filesystem::file_size(built), 24576u);
    const KeysPeerFile peer(lib3ds_file_load(built.c_str()), lib3ds_file_free);
    ASSERT_TRUE(peer);
    Lib3dsNode* armNode = lib3ds_file_node_by_name(peer.get(), "Arm", LIB3DS_OBJECT_NODE);
    ASSERT_NE(armNode, nullptr);
    EXPECT_LT(KeysCount(armNode->data.object.pos_track.keyL), 200);
    for (const int64_t frame : {int64_t(0), int64_t(123457), int64_t(kLongTake / 2), int64_t(777777), int64_t(kLongTake)}) {
        SCOPED_TRACE(frame);
        const auto ours = KeysOurPoints(arm, frame);
        const auto theirs = KeysPeerPoints(peer.get(), "Arm", frame);
        ASSERT_EQ(ours.size(), theirs.size());
        // The file keeps the points in their order.
        for (size_t i = 0; i < ours.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours[i][k], theirs[i][k], 2e-3) << "point " << i << " axis " << k;
    }
}

TEST_F(W3dsKeysPeerTest, KeysTurningFarAreWrittenAgainAsTheyCame) {
    // A node turning 2 rad a key about axes that lean a little more each
    // key, 100 keys 30 frames apart: its angles grow past thousands of
    // degrees, where the turns written are held less finely. Read and
    // written again, it keeps about its own keys, plain as they came: the
    // angles' slopes near their poles swing far for the last bits of a turn,
    // the body's turning does not.
    const KeysPeerFile source(lib3ds_file_new(), lib3ds_file_free);
    lib3ds_file_insert_mesh(source.get(), lib3dspeer::AxisTriangle("Spin"));
    Lib3dsNode* node = PeerNode(lib3ds_node_new_object(), "Spin", 0, LIB3DS_NO_PARENT);
    constexpr int kFarKeys = 100;
    for (int k = 0; k < kFarKeys; ++k) {
        AddPosKey(&node->data.object.pos_track, 30 * k, 0, 0, 0);
        Lib3dsQuatKey* key = lib3ds_quat_key_new();
        key->tcb.frame = 30 * k;
        key->angle = k == 0 ? 0.0f : 2.0f;
        key->axis[0] = 0.01f * static_cast<float>((k + 1) % 50);
        key->axis[1] = 0.3f;
        key->axis[2] = 1.0f;
        lib3ds_quat_track_insert(&node->data.object.rot_track, key);
    }
    lib3ds_file_insert_node(source.get(), node);
    const std::string original = PathOf("far.3ds");
    ASSERT_TRUE(lib3ds_file_save(source.get(), original.c_str()));
    KDuzScene* read = ReadBack(original);
    ASSERT_NE(read, nullptr);
    KDuzScene* const own = scene;
    scene = read;
    const std::string again = PathOf("far-again.3ds");
    const bool written = Write(again);
    scene = own;
    ASSERT_TRUE(written);
    const KeysPeerFile file(lib3ds_file_load(again.c_str()), lib3ds_file_free);
    ASSERT_TRUE(file);
    Lib3dsNode* spin = lib3ds_file_node_by_name(file.get(), "Spin", LIB3DS_OBJECT_NODE);
    ASSERT_NE(spin, nullptr);
    int turns = 0;
    const Lib3dsQuatKey* before = nullptr;
    for (const Lib3dsQuatKey* k = spin->data.object.rot_track.keyL; k != nullptr; before = k, k = k->next) {
        ++turns;
        // A key the writer added has its own; so may the source's keys
        // beside it.
        const auto source = [](const Lib3dsQuatKey* key) { return key == nullptr || key->tcb.frame % 30 == 0; };
        if (!source(before) || !source(k) || !source(k->next)) continue;
        EXPECT_EQ(k->tcb.tens, 0.0f) << "frame " << k->tcb.frame;
        EXPECT_EQ(k->tcb.cont, 0.0f) << "frame " << k->tcb.frame;
        EXPECT_EQ(k->tcb.bias, 0.0f) << "frame " << k->tcb.frame;
    }
    EXPECT_LE(turns, kFarKeys * 3 / 2);
}

}  // namespace
