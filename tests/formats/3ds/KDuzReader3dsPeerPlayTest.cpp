// 3DS tracks play in the scene as lib3ds (an independent 3DS library) plays
// them, at whole frames and between: a key of one whole turn (about z, about
// x after other keys, and followed by two more), keys before frame 0, a hold
// between keys one frame and 39 frames apart (position, rotation and
// scaling), a fast spin about an axis that leans on, spins whose turns
// pass near the poles of the scene's angle about y, turntables keyed an
// eighth, a quarter and past half a turn a key, keys of half a turn and a
// late whole turn about any axis, and keys of tension,
// continuity and bias. The same after one, two and three 3DS trips, which
// keep the source's keys and settle byte for byte from the second file, and
// after a Collada and a DUZ 6 export read back.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include "sdk/base/KgeMatrix.h"
#include "sdk/io/KDuzExporter.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using PlayPeerFile = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)>;

// One whole turn as files hold it: 2 pi in a float.
constexpr float kWholeTurn = 6.2832f;

struct PlayKey {
    int frame;
    float value[4];   // a position or a scaling; a rotation's angle and axis
    float tension = 0, continuity = 0, bias = 0;
};

// What 3DS trips keep of a node: its play and its keys; its keys alone
// (see the turntable); its play and its keys, its bytes settling a trip
// later (see the half turns: it trips in a file of its own); or nothing
// asked (see the late whole turn), the node left out of the trips.
enum class Trips { kPlayAndKeys, kKeys, kLater, kNone };

struct PlayNode {
    const char* name;
    std::vector<PlayKey> positions, rotations, scalings;
    Trips trips = Trips::kPlayAndKeys;
};

std::vector<PlayKey> Spin() {
    // Two radians every two frames about an axis that leans a little more
    // each key.
    std::vector<PlayKey> keys;
    for (int k = 0; k <= 12; ++k)
        keys.push_back({2 * k, {k == 0 ? 0.0f : 2.0f, std::cos(0.4f * k), std::sin(0.4f * k), 0.5f}});
    return keys;
}

std::vector<PlayKey> PastPole() {
    // Two radians every ten frames about an axis 22 degrees off the file's
    // up: each turn passes some 20 degrees from the poles of the scene's
    // angle about y, where the angles about x and z swing fast.
    std::vector<PlayKey> keys;
    for (int k = 0; k <= 4; ++k) keys.push_back({10 * k, {k == 0 ? 0.0f : 2.0f, 0.23f, 0.3f, 1.0f}});
    return keys;
}

std::vector<PlayKey> NearPole() {
    // Two radians every 30 frames about an axis some 30 degrees off the
    // file's up: the sixth turn passes close to a pole of the scene's angle
    // about y, its angles a few frames before and after standing on either
    // side of the pole while they move little.
    std::vector<PlayKey> keys;
    for (int k = 0; k <= 11; ++k) keys.push_back({30 * k, {k == 0 ? 0.0f : 2.0f, 0.43f, 0.45f, 1.0f}});
    return keys;
}

std::vector<PlayKey> Turntable(float turn, int count) {
    // A turntable keyed `turn` every 30 frames about an axis a millionth
    // off the file's up: keys of a quarter turn stand on a pole of the
    // scene's angle about y, where the angles about x and z swing half a
    // turn.
    std::vector<PlayKey> keys;
    for (int k = 0; k < count; ++k) keys.push_back({30 * k, {k == 0 ? 0.0f : turn, 1e-6f, 0.0f, 1.0f}});
    return keys;
}

const std::vector<PlayNode>& PlayNodes() {
    static const std::vector<PlayNode> nodes = {
        {"Whole", {}, {{0, {0, 0, 0, 1}}, {10, {kWholeTurn, 0, 0, 1}}}, {}},
        {"WholeX", {}, {{0, {0.5f, 0, 1, 0}}, {10, {1, 1, 0, 0}}, {20, {kWholeTurn, 1, 0, 0}}, {30, {0.3f, 0, 0, 1}}}, {}},
        {"Twice", {}, {{0, {0, 0, 0, 1}}, {10, {kWholeTurn, 0, 0, 1}}, {20, {2 * kWholeTurn, 0, 0, 1}}}, {}},
        {"Early",
         {{-20, {0, 0, 0}}, {0, {10, 0, 0}}, {20, {10, 10, 0}}},
         {{-20, {0, 0, 0, 1}}, {0, {1, 0, 0, 1}}, {20, {0.5f, 1, 0, 0}}},
         {}},
        {"Hold",
         {{0, {0, 0, 0}}, {1, {10, 0, 0}}, {40, {10, 0, 0}}, {41, {0, 0, 0}}},
         {{0, {0, 0, 0, 1}}, {1, {1, 0, 0, 1}}, {40, {0, 0, 0, 1}}, {41, {-1, 0, 0, 1}}},
         {{0, {1, 1, 1}}, {1, {2, 2, 2}}, {40, {2, 2, 2}}, {41, {1, 1, 1}}}},
        {"Spin", {}, Spin(), {}},
        {"PastPole", {}, PastPole(), {}},
        {"NearPole", {}, NearPole(), {}},
        {"Quarters", {}, Turntable(1.5707964f, 7), {}},
        {"Eighths", {}, Turntable(0.7853982f, 9), {}},
        // A turntable keyed past half a turn: the spline's inner slerp
        // passes nearly opposite ends near frame 64, where the turn swings
        // back six degrees within a third of a frame; its keys past half a
        // turn are written again as they came. The play of its 3DS trips
        // is not compared: the swing moves with the last bits of the keys,
        // which settling the turns changes: lib3ds itself plays the written
        // keys a quarter of a degree apart from the source's at frame 64.
        {"Turntable",
         {},
         {{0, {0, 0, 0, 1}}, {27, {2.1894443f, 0, 0, 1}}, {41, {-3.26153111f, 0, 0, 1}}, {94, {-5.83478975f, 0, 0, 1}},
          {142, {-0.999312401f, 0, 0, 1}}},
         {},
         Trips::kKeys},
        // Keys of half a turn about axes anywhere: the quaternions of the
        // keys beside such a key stand a quarter of their circle apart, and
        // which side readers bring them to (the tangents at 103) turns on the
        // last bits of their dot in floats. A write turns such keys a step
        // past or short of half a turn where the side needs it, and the
        // file written from one so turned settles a trip later.
        {"HalfTurns",
         {},
         {{0, {0, 0.0495988f, -0.961266f, -0.832754f}},
          {47, {-2.4128387f, -0.576743782f, 0.820896745f, -0.468906701f}},
          {103, {1.36725998f, -0.893274903f, 0.131824017f, 0.148235202f}},
          {136, {3.14159274f, 0.17861104f, -0.478042066f, 0.399516702f}},
          {196, {3.14159274f, 0.899876237f, 0.388800263f, -0.0138807893f}}},
         {},
         Trips::kLater},
        // A whole turn after other keys about axes a hair off the up: its
        // quaternion is nearly the opposite of the one before, and the way
        // between turns on their last bits, which readers make from each
        // axis's length as a double. A file written again holds other last
        // bits, and lib3ds plays them another way: it is left out of the
        // trips.
        {"LateWhole",
         {},
         {{0, {0, 0.00075623492f, -0.00054084562f, 1}},
          {35, {-0.992342234f, 0.000340935017f, 0.000827924057f, 1}},
          {73, {3.14159274f, -0.00013860286f, -0.00071922614f, 1}},
          {119, {3.63309002f, 0.000431941065f, 0.000936523254f, 1}},
          {165, {6.28318548f, 0.000384645246f, 3.63050713e-05f, 1}},
          {211, {-5.53134251f, -0.000829911616f, 0.000659206766f, 1}}},
         {},
         Trips::kNone},
        {"Tense",
         {{0, {0, 0, 0}}, {3, {4, 1, 0}, 0.5f, 0, -0.25f}, {20, {6, 5, 2}, -0.3f, 0.6f, 0.2f}, {24, {0, 8, 1}}},
         {{0, {0.2f, 0, 1, 0}}, {3, {1.5f, 0.6f, 0, 0.8f}, 0.4f, -0.5f, 0.3f}, {20, {2.5f, 0, 0, 1}, -0.2f, 0.3f, -0.6f},
          {24, {0.7f, 1, 0, 0}}},
         {}},
    };
    return nodes;
}

void SetTcb(Lib3dsTcb& tcb, const PlayKey& key) {
    tcb.frame = key.frame;
    tcb.tens = key.tension;
    tcb.cont = key.continuity;
    tcb.bias = key.bias;
    tcb.flags = LIB3DS_USE_TENSION | LIB3DS_USE_CONTINUITY | LIB3DS_USE_BIAS;
}

void AddVectorKeys(Lib3dsLin3Track* track, const std::vector<PlayKey>& keys) {
    for (const PlayKey& key : keys) {
        Lib3dsLin3Key* k = lib3ds_lin3_key_new();
        SetTcb(k->tcb, key);
        for (int i = 0; i < 3; ++i) k->value[i] = key.value[i];
        lib3ds_lin3_track_insert(track, k);
    }
}

// A blade of a triangle reaching 10 units along x, 4 along y and z.
Lib3dsMesh* Blade(const char* name) {
    Lib3dsMesh* mesh = lib3ds_mesh_new(name);
    lib3ds_mesh_new_point_list(mesh, 3);
    lib3ds_mesh_new_face_list(mesh, 1);
    mesh->pointL[0].pos[0] = 10;
    mesh->pointL[1].pos[1] = 4;
    mesh->pointL[2].pos[2] = 4;
    mesh->faceL[0].points[1] = 1;
    mesh->faceL[0].points[2] = 2;
    for (int i = 0; i < 4; ++i) mesh->matrix[i][i] = 1;
    return mesh;
}

std::string WritePlayFile(const std::string& path) {
    const PlayPeerFile file(lib3ds_file_new(), lib3ds_file_free);
    uint16_t id = 0;
    for (const PlayNode& spec : PlayNodes()) {
        lib3ds_file_insert_mesh(file.get(), Blade(spec.name));
        Lib3dsNode* node = lib3dspeer::PeerNode(lib3ds_node_new_object(), spec.name, id++, LIB3DS_NO_PARENT);
        Lib3dsObjectData& d = node->data.object;
        AddVectorKeys(&d.pos_track, spec.positions);
        AddVectorKeys(&d.scl_track, spec.scalings);
        for (const PlayKey& key : spec.rotations) {
            Lib3dsQuatKey* k = lib3ds_quat_key_new();
            SetTcb(k->tcb, key);
            k->angle = key.value[0];
            for (int i = 0; i < 3; ++i) k->axis[i] = key.value[i + 1];
            lib3ds_quat_track_insert(&d.rot_track, k);
        }
        lib3ds_file_insert_node(file.get(), node);
    }
    EXPECT_TRUE(lib3ds_file_save(file.get(), path.c_str()));
    return path;
}

// The frames a node is looked at: from its first key to a frame past its
// last, whole and half.
std::vector<double> PlayFrames(const PlayNode& spec) {
    int first = 1 << 30, last = -(1 << 30);
    for (const auto* keys : {&spec.positions, &spec.rotations, &spec.scalings})
        for (const PlayKey& key : *keys) {
            first = std::min(first, key.frame);
            last = std::max(last, key.frame);
        }
    std::vector<double> frames;
    for (int half = 2 * first; half <= 2 * (last + 1); ++half) frames.push_back(half / 2.0);
    return frames;
}

KDuzNode* PlayFind(KDuzNode* node, const char* name) {
    if (std::string(node->GetName()) == name) return node;
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (KDuzNode* found = PlayFind(node->GetChild(i), name)) return found;
    return nullptr;
}

int RotationKeyCount(Lib3dsFile* file, const char* name) {
    Lib3dsNode* node = lib3ds_file_node_by_name(file, name, LIB3DS_OBJECT_NODE);
    int count = 0;
    for (Lib3dsQuatKey* k = node != nullptr ? node->data.object.rot_track.keyL : nullptr; k != nullptr; k = k->next)
        ++count;
    return count;
}

class Reader3dsPlayPeerTest : public W3dsTest {
protected:
    // The scene's corners of each node (those `looked` picks) against
    // lib3ds's play of the source, within a thousandth of the extent lib3ds
    // gives the node; `unit`: the scene's units to the file's one.
    void ExpectPlaysAsPeer(KDuzScene* read, Lib3dsFile* peer, double unit,
                           const std::function<bool(const PlayNode&)>& looked = nullptr) {
        ASSERT_NE(read, nullptr);
        for (const PlayNode& spec : PlayNodes()) {
            if (looked && !looked(spec)) continue;
            SCOPED_TRACE(spec.name);
            KDuzNode* node = PlayFind(read->GetRootNode(), spec.name);
            ASSERT_NE(node, nullptr);
            auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetControlPointsCount(), 3);
            std::vector<std::array<lib3dspeer::Point, 3>> theirs, ours;
            double extent = 0.0;
            for (const double frame : PlayFrames(spec)) {
                lib3ds_file_eval(peer, static_cast<float>(frame));
                const std::vector<lib3dspeer::Point> drawn = lib3dspeer::DrawnPoints(peer, spec.name);
                ASSERT_EQ(drawn.size(), 3u);
                const KTime time(std::llround(frame * static_cast<double>(KTime::kTicksPerSecond / 30)));
                const KgeMatrix global = node->GetGlobalTransformAtTime(time);
                std::array<lib3dspeer::Point, 3> placed{};
                for (int i = 0; i < 3; ++i) {
                    const KgeTVector p = global.TransformPoint(mesh->GetControlPoints()[i]);
                    placed[static_cast<size_t>(i)] = {p[0] / unit, -p[2] / unit, p[1] / unit};
                    for (const double c : drawn[static_cast<size_t>(i)]) extent = std::max(extent, std::fabs(c));
                }
                theirs.push_back({drawn[0], drawn[1], drawn[2]});
                ours.push_back(placed);
            }
            const double tolerance = 1e-3 * extent;
            const std::vector<double> frames = PlayFrames(spec);
            int misses = 0;
            for (size_t f = 0; f < frames.size() && misses < 3; ++f) {
                double apart = 0.0;
                for (size_t i = 0; i < 3; ++i)
                    for (size_t k = 0; k < 3; ++k) apart = std::max(apart, std::fabs(ours[f][i][k] - theirs[f][i][k]));
                if (apart <= tolerance) continue;
                ++misses;
                ADD_FAILURE() << "frame " << frames[f] << ": corners " << apart << " apart, tolerance " << tolerance
                              << "; tip at (" << ours[f][0][0] << ", " << ours[f][0][1] << ", " << ours[f][0][2]
                              << "), lib3ds (" << theirs[f][0][0] << ", " << theirs[f][0][1] << ", "
                              << theirs[f][0][2] << ")";
            }
        }
    }

    // The nodes `kept` picks (the others taken out of the scene read) written
    // as 3DS `trips` times, each file from the one before: each trip plays
    // as lib3ds plays the source (a node whose keys alone trips keep is not
    // looked at) with the source's rotation keys, as many, however far they
    // turn; the last file has the bytes of the one before.
    void ExpectTripsKeep(const std::function<bool(const PlayNode&)>& kept, int trips) {
        const std::string original = WritePlayFile(PathOf("play.3ds"));
        const PlayPeerFile peer(lib3ds_file_load(original.c_str()), lib3ds_file_free);
        ASSERT_TRUE(peer);
        std::string from = original;
        std::vector<std::string> bytes;
        for (int trip = 1; trip <= trips; ++trip) {
            SCOPED_TRACE(trip);
            KDuzScene* read = ReadBack(from);
            ASSERT_NE(read, nullptr);
            for (const PlayNode& spec : PlayNodes()) {
                KDuzNode* left = kept(spec) ? nullptr : PlayFind(read->GetRootNode(), spec.name);
                if (left != nullptr) left->Destroy();
            }
            KDuzScene* const own = scene;
            scene = read;
            const std::string to = PathOf("trip" + std::to_string(trip) + ".3ds");
            const bool written = Write(to);
            scene = own;
            read->Destroy(true);
            ASSERT_TRUE(written);
            KDuzScene* again = ReadBack(to);
            ExpectPlaysAsPeer(again, peer.get(), 2.54,
                              [&kept](const PlayNode& spec) { return kept(spec) && spec.trips != Trips::kKeys; });
            if (again != nullptr) again->Destroy(true);
            bytes.push_back(exporttest::ReadText(to));
            const PlayPeerFile tripped(lib3ds_file_load(to.c_str()), lib3ds_file_free);
            ASSERT_TRUE(tripped);
            for (const PlayNode& spec : PlayNodes()) {
                if (!kept(spec)) continue;
                EXPECT_EQ(RotationKeyCount(tripped.get(), spec.name), static_cast<int>(spec.rotations.size()))
                    << spec.name;
            }
            from = to;
        }
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_TRUE(bytes[bytes.size() - 1] == bytes[bytes.size() - 2]) << "the last file differs from the one before";
    }

    // The scene exported in the format of the file's extension (`format`:
    // the exporter's format, -1 for the extension's first), read back by
    // the registry's reader for it.
    KDuzScene* ExportedAndRead(KDuzScene* from, const std::string& name, int format) {
        const std::string path = PathOf(name);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        if (format >= 0) exporter->SetFileFormat(format);
        EXPECT_TRUE(exporter->Initialize(path.c_str()) && exporter->Export(from)) << exporter->GetLastErrorString();
        exporter->Destroy();
        KDuzScene* back = KDuzScene::Create(manager, name.c_str());
        EXPECT_TRUE(exporttest::ReadWithRegistry(manager, path, back)) << name;
        return back;
    }
};

TEST_F(Reader3dsPlayPeerTest, TracksPlayAsLib3dsPlaysThemAtWholeAndHalfFrames) {
    const std::string original = WritePlayFile(PathOf("play.3ds"));
    const PlayPeerFile peer(lib3ds_file_load(original.c_str()), lib3ds_file_free);
    ASSERT_TRUE(peer);
    KDuzScene* read = ReadBack(original);
    ExpectPlaysAsPeer(read, peer.get(), 2.54);
    if (read != nullptr) read->Destroy(true);
}

TEST_F(Reader3dsPlayPeerTest, ThreeDsTripsKeepTheKeysAndThePlay) {
    ExpectTripsKeep([](const PlayNode& spec) { return spec.trips == Trips::kPlayAndKeys || spec.trips == Trips::kKeys; },
                    3);
}

TEST_F(Reader3dsPlayPeerTest, ThreeDsTripsKeepTheSidesOfHalfTurns) {
    ExpectTripsKeep([](const PlayNode& spec) { return spec.trips == Trips::kLater; }, 4);
}

TEST_F(Reader3dsPlayPeerTest, ColladaAndDuz6ExportsCarryThePlay) {
    const std::string original = WritePlayFile(PathOf("play.3ds"));
    const PlayPeerFile peer(lib3ds_file_load(original.c_str()), lib3ds_file_free);
    ASSERT_TRUE(peer);
    KDuzScene* read = ReadBack(original);
    ASSERT_NE(read, nullptr);
    {
        SCOPED_TRACE("Collada");
        KDuzScene* back = ExportedAndRead(read, "play.dae", -1);
        ExpectPlaysAsPeer(back, peer.get(), 2.54);
        back->Destroy(true);
    }
    {
        SCOPED_TRACE("DUZ 6");
        KDuzScene* back = ExportedAndRead(read, "play.duz", -1);
        ExpectPlaysAsPeer(back, peer.get(), 2.54);
        back->Destroy(true);
    }
    read->Destroy(true);
}

}  // namespace
