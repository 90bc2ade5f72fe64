// 3DS rotation keys keep their direction and size: each key turns from the
// one before by its angle about its axis, the way it turns (half a turn and
// more too), as lib3ds (an independent 3DS library) plays it. Checked on the
// play itself, in the scene the reader makes and after a 3DS trip.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/node.h>
#include <lib3ds/quat.h>
#include <lib3ds/tracks.h>

#include "sdk/base/KgeMatrix.h"
#include "sdk/formats/3ds/KDuz3dsTurnPath.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using TurnsPeerFile = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)>;

struct TurnsKey {
    int frame;
    float angle, x, y, z;
    float tension, continuity, bias;
};

struct TurnsTrack {
    const char* name;
    std::vector<TurnsKey> keys;
};

// Blades keyed 4.5 rad and exactly half a turn from frame 0 to 100 about a
// tilted axis; keys past half a turn among others, with tension,
// continuity and bias, unevenly apart; whole turns and negative angles.
const TurnsTrack kTurnsTracks[] = {
    {"Blade", {{0, 0.0f, 0, 0, 1, 0, 0, 0}, {100, 4.5f, 0.3f, -0.5f, 0.8f, 0, 0, 0}}},
    {"Half", {{0, 0.4f, 1, 0, 0, 0, 0, 0}, {100, float(M_PI), 0.3f, -0.5f, 0.8f, 0, 0, 0}}},
    {"Spin",
     {{0, 0.2f, 0, 1, 0, 0, 0, 0},
      {10, 3.5f, 0, 0, 1, 0.5f, 0, -0.25f},
      {25, 1.0f, 1, 0.2f, 0, 0, 0.4f, 0},
      {45, 5.0f, 0.5f, 0.5f, 0.7f, -0.3f, 0, 0.6f},
      {50, 0.3f, 0, 1, 0, 0, 0, 0}}},
    // Two whole turns and one radian between two keys; turns the other
    // way, past half a turn and by exactly half a turn.
    {"Rounds", {{0, 0.3f, 0, 1, 0, 0, 0, 0}, {100, float(4 * M_PI + 1), 0, 0, 1, 0, 0, 0}}},
    {"Back",
     {{0, -2.0f, 0, 0, 1, 0, 0, 0},
      {30, -4.0f, 0.2f, 1, 0, 0, 0, 0},
      {60, float(-M_PI), 0, 0, 1, 0, 0, 0},
      {90, 1.0f, 1, 0, 0, 0, 0, 0}}},
};

void AddTurnsKey(Lib3dsQuatTrack* track, const TurnsKey& key) {
    lib3dspeer::AddRotKey(track, key.frame, key.angle, key.x, key.y, key.z);
    Lib3dsQuatKey* k = track->keyL;
    while (k->next != nullptr) k = k->next;
    k->tcb.tens = key.tension;
    k->tcb.cont = key.continuity;
    k->tcb.bias = key.bias;
    k->tcb.flags = LIB3DS_USE_TENSION | LIB3DS_USE_CONTINUITY | LIB3DS_USE_BIAS;
}

// lib3ds's quaternion (file axes) in the scene's axes.
std::array<double, 4> TurnsSceneQuaternion(const Lib3dsQuat q) { return {q[0], q[2], -q[1], q[3]}; }

double TurnsApartQ(const double a[4], const std::array<double, 4>& b) {
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2] + b[3] * b[3]);
    // The angle between the two turns.
    return 2.0 * std::acos(std::min(1.0, std::fabs(dot) / (la * lb)));
}

class Reader3dsTurnsPeerTest : public W3dsTest {
protected:
    // A file of one axis triangle per track, keyed so.
    std::string WriteTurnsFile(const std::string& name) {
        const TurnsPeerFile file(lib3ds_file_new(), lib3ds_file_free);
        uint16_t id = 0;
        for (const TurnsTrack& track : kTurnsTracks) {
            lib3ds_file_insert_mesh(file.get(), lib3dspeer::AxisTriangle(track.name));
            Lib3dsNode* node = lib3dspeer::PeerNode(lib3ds_node_new_object(), track.name, id++, LIB3DS_NO_PARENT);
            lib3dspeer::AddPosKey(&node->data.object.pos_track, 0, 0, 0, 0);
            for (const TurnsKey& key : track.keys) AddTurnsKey(&node->data.object.rot_track, key);
            lib3ds_file_insert_node(file.get(), node);
        }
        const std::string path = PathOf(name);
        EXPECT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
        return path;
    }
};

TEST_F(Reader3dsTurnsPeerTest, PathPlaysTheKeysAsLib3ds) {
    for (const TurnsTrack& track : kTurnsTracks) {
        SCOPED_TRACE(track.name);
        Lib3dsQuatTrack peer{};
        KDuz3dsTurnPath path;
        for (const TurnsKey& key : track.keys) {
            AddTurnsKey(&peer, key);
            KDuz3dsTcb tcb;
            tcb.tension = key.tension;
            tcb.continuity = key.continuity;
            tcb.bias = key.bias;
            path.Add(key.frame, FtkRotKey{key.angle, key.x, key.y, key.z}, tcb);
        }
        lib3ds_quat_track_setup(&peer);
        const int last = track.keys.back().frame;
        for (int step = 0; step <= 4 * last; ++step) {
            const double frame = step / 4.0;
            SCOPED_TRACE(frame);
            Lib3dsQuat theirs;
            lib3ds_quat_track_eval(&peer, theirs, static_cast<float>(frame));
            double ours[4];
            path.At(frame, ours);
            EXPECT_LT(TurnsApartQ(ours, TurnsSceneQuaternion(theirs)), 1e-5);
        }
        lib3ds_quat_track_free_keys(&peer);
    }
}

TEST_F(Reader3dsTurnsPeerTest, TurnsKeepTheirWayInTheSceneAndThroughA3dsTrip) {
    const std::string original = WriteTurnsFile("blades.3ds");
    const TurnsPeerFile peer(lib3ds_file_load(original.c_str()), lib3ds_file_free);
    ASSERT_TRUE(peer);
    KDuzScene* read = ReadBack(original);
    ASSERT_NE(read, nullptr);
    // Written again, and read by lib3ds.
    KDuzScene* const own = scene;
    scene = read;
    const std::string again = PathOf("again.3ds");
    ASSERT_TRUE(Write(again, [](KDuzStreamOptions* options) { SetBool(options, "RESCALING", false); }));
    scene = own;
    const TurnsPeerFile trip(lib3ds_file_load(again.c_str()), lib3ds_file_free);
    ASSERT_TRUE(trip);
    for (const TurnsTrack& track : kTurnsTracks) {
        SCOPED_TRACE(track.name);
        KDuzNode* node = nullptr;
        for (int i = 0; i < read->GetRootNode()->GetChildCount(); ++i)
            if (std::string(read->GetRootNode()->GetChild(i)->GetName()) == track.name) node = read->GetRootNode()->GetChild(i);
        ASSERT_NE(node, nullptr);
        const int last = track.keys.back().frame;
        for (const int frame : {0, last / 4, last / 3, last / 2, 2 * last / 3, 3 * last / 4, last - 1, last}) {
            SCOPED_TRACE(frame);
            lib3ds_file_eval(peer.get(), static_cast<float>(frame));
            lib3ds_file_eval(trip.get(), static_cast<float>(frame));
            const std::vector<lib3dspeer::Point> theirs = lib3dspeer::DrawnPoints(peer.get(), track.name);
            const std::vector<lib3dspeer::Point> tripped = lib3dspeer::DrawnPoints(trip.get(), track.name);
            ASSERT_EQ(theirs.size(), 3u);
            ASSERT_EQ(tripped.size(), 3u);
            // The scene's corners, at 2.54 to the file's unit, in its axes.
            const KgeMatrix global = node->GetGlobalTransformAtTime(KTime(frame * (KTime::kTicksPerSecond / 30)));
            auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
            ASSERT_NE(mesh, nullptr);
            for (size_t i = 0; i < 3; ++i) {
                const KgeTVector p = global.TransformPoint(mesh->GetControlPoints()[i]);
                const lib3dspeer::Point ours = {p[0] / 2.54, -p[2] / 2.54, p[1] / 2.54};
                for (int k = 0; k < 3; ++k) {
                    // The curves follow the path within 5e-4 (in its matrix).
                    EXPECT_NEAR(ours[k], theirs[i][k], 2e-3) << "scene, corner " << i;
                    // Written in the scene's unit, 2.54 to the file's.
                    EXPECT_NEAR(tripped[i][k] / 2.54, theirs[i][k], 2e-3) << "after the trip, corner " << i;
                }
            }
        }
    }
    read->Destroy(true);
}

}  // namespace

namespace {

// A file's angle is any float: one of 10^30 radians (or none at all) turns
// to some quaternion as any other, and following it costs no more than a
// turn of a few rounds.
TEST(Reader3dsTurnsHostileTest, HugeAndUndefinedAnglesFollowInBoundedWork) {
    const float angles[] = {1e30f, -3e38f, 1e7f, INFINITY, NAN};
    for (const float angle : angles) {
        SCOPED_TRACE(angle);
        KDuz3dsTurnPath path;
        path.Add(0, FtkRotKey{0.0f, 0, 0, 1}, {});
        path.Add(50, FtkRotKey{angle, 0, 0, 1}, {});
        path.Add(100, FtkRotKey{angle, 1, 0, 0}, {});
        const std::vector<KDuz3dsCurveKey> keys = path.CurveKeys();
        for (const KDuz3dsCurveKey& key : keys)
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(std::isfinite(key.value[i]));
                EXPECT_TRUE(std::isfinite(key.left[i]));
                EXPECT_TRUE(std::isfinite(key.right[i]));
            }
        EXPECT_GE(keys.size(), 3u);
        EXPECT_LE(keys.size(), 101u);
    }
}

}  // namespace
