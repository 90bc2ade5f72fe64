// 3DS files read and written three times: the second and third files are
// the same bytes. The files are the 3DS seeds the repository holds, and
// files made with lib3ds, an independent 3DS library, as modelling
// programs write them: a building of walls placed by quarter turns about
// pivots (zeros and sines of half turns in the matrices, whose signs a
// read could flip), and plants whose branches sway on keys of quarter and
// half turns.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/quat.h>
#include <lib3ds/tracks.h>
#include <lib3ds/vector.h>

#include "support/TestData.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

// Numbers alike on every platform.
struct FixedPointDice {
    uint32_t state;
    int Below(int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
    }
    float Between(float low, float high) { return low + (high - low) * static_cast<float>(Below(1001)) / 1000.0f; }
};

constexpr float kFixedPointQuarterTurn = 1.5707964f;
constexpr float kFixedPointHalfTurn = 3.1415927f;

// A wall of two triangles, stored through the mesh's matrix.
void FixedPointWall(Lib3dsFile* file, Lib3dsMesh* mesh) {
    lib3ds_mesh_new_point_list(mesh, 4);
    lib3ds_mesh_new_face_list(mesh, 2);
    float local[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 3}, {0, 0, 3}};
    for (int p = 0; p < 4; ++p) lib3ds_vector_transform(mesh->pointL[p].pos, mesh->matrix, local[p]);
    const Lib3dsWord faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k) mesh->faceL[f].points[k] = faces[f][k];
    lib3ds_file_insert_mesh(file, mesh);
}

// Walls turned by one to three quarter turns about the axes, each on a
// still node with a pivot.
void FixedPointBuilding(Lib3dsFile* file, uint32_t seed) {
    FixedPointDice dice{seed};
    for (int i = 0; i < 24; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Wall%d", i);
        Lib3dsQuat turn;
        lib3ds_quat_identity(turn);
        for (int t = 1 + dice.Below(3); t > 0; --t) {
            Lib3dsVector axis = {0, 0, 0};
            axis[dice.Below(3)] = 1;
            Lib3dsQuat quarter, product;
            lib3ds_quat_axis_angle(quarter, axis, static_cast<float>(1 + dice.Below(3)) * kFixedPointQuarterTurn);
            lib3ds_quat_mul(product, quarter, turn);
            lib3ds_quat_copy(turn, product);
        }
        const float length = std::sqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2]);
        float angle = 2 * std::atan2(length, turn[3]);
        float axis[3] = {0, 0, 1};
        if (length > 0)
            for (int k = 0; k < 3; ++k) axis[k] = turn[k] / length;
        if (dice.Below(2) != 0) {
            angle = -angle;
            for (float& a : axis) a = -a;
        }
        const float place[3] = {static_cast<float>(dice.Below(100) - 50), static_cast<float>(dice.Below(100) - 50),
                                static_cast<float>(dice.Below(10))};
        Lib3dsMesh* mesh = lib3ds_mesh_new(name);
        lib3ds_matrix_identity(mesh->matrix);
        lib3ds_matrix_translate_xyz(mesh->matrix, place[0], place[1], place[2]);
        Lib3dsQuat inverse;
        lib3ds_quat_copy(inverse, turn);
        lib3ds_quat_inv(inverse);
        lib3ds_matrix_rotate(mesh->matrix, inverse);
        FixedPointWall(file, mesh);
        Lib3dsNode* node = lib3dspeer::PeerNode(lib3ds_node_new_object(), name, static_cast<std::uint16_t>(i),
                                                LIB3DS_NO_PARENT);
        for (float& p : node->data.object.pivot) p = static_cast<float>(dice.Below(7) - 3);
        lib3dspeer::AddPosKey(&node->data.object.pos_track, 0, place[0], place[1], place[2]);
        lib3dspeer::AddRotKey(&node->data.object.rot_track, 0, angle, axis[0], axis[1], axis[2]);
        lib3dspeer::AddPosKey(&node->data.object.scl_track, 0, 1, 1, 1);
        lib3ds_file_insert_node(file, node);
    }
}

// Branches in a tree, each turning on one to five keys of a half turn
// either way, a quarter turn or a few degrees, about an axis of the file
// or any other.
void FixedPointPlant(Lib3dsFile* file, uint32_t seed) {
    FixedPointDice dice{seed};
    for (int i = 0; i < 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Branch%d", i);
        Lib3dsMesh* mesh = lib3ds_mesh_new(name);
        lib3ds_matrix_identity(mesh->matrix);
        lib3ds_matrix_translate_xyz(mesh->matrix, dice.Between(-5, 5), dice.Between(-5, 5), dice.Between(-5, 5));
        Lib3dsVector tilt = {dice.Between(-1, 1), dice.Between(-1, 1), 1};
        lib3ds_matrix_rotate_axis(mesh->matrix, tilt, dice.Between(-3, 3));
        FixedPointWall(file, mesh);
        Lib3dsNode* node = lib3dspeer::PeerNode(lib3ds_node_new_object(), name, static_cast<std::uint16_t>(i),
                                                i == 0 ? LIB3DS_NO_PARENT : static_cast<std::uint16_t>(dice.Below(i)));
        Lib3dsObjectData& d = node->data.object;
        for (float& p : d.pivot) p = dice.Between(-1, 1);
        lib3dspeer::AddPosKey(&d.pos_track, 0, dice.Between(-3, 3), dice.Between(-3, 3), dice.Between(-3, 3));
        int frame = 0;
        for (int k = 1 + dice.Below(5); k > 0; --k) {
            const float angles[4] = {kFixedPointHalfTurn, kFixedPointQuarterTurn, -kFixedPointHalfTurn, dice.Between(-0.3f, 0.3f)};
            const float angle = angles[dice.Below(4)];
            float axis[3] = {dice.Between(-1, 1), dice.Between(-1, 1), dice.Between(-1, 1)};
            if (dice.Below(2) != 0) {
                const int along = dice.Below(2) != 0 ? 1 : 2;
                axis[0] = axis[1] = axis[2] = 0;
                axis[along] = 1;
            }
            lib3dspeer::AddRotKey(&d.rot_track, frame, angle, axis[0], axis[1], axis[2]);
            frame += 5 + dice.Below(20);
        }
        lib3dspeer::AddPosKey(&d.scl_track, 0, 1, 1, 1);
        lib3ds_file_insert_node(file, node);
    }
}

class W3dsFixedPointPeerTest : public W3dsTest {
protected:
    // Reads `from` and writes it to `to`, in a manager of its own.
    static bool Trip(const std::string& from, const std::string& to) {
        KDuzSdkManager* tripManager = KDuzSdkManager::Create();
        KDuzScene* read = KDuzScene::Create(tripManager, "");
        KDuzReader3DS reader(tripManager);
        bool done = reader.FileOpen(from.c_str());
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        done = done && reader.Read(read, options);
        options->Destroy();
        reader.FileClose();
        if (done) {
            KDuzWriter3DS writer(tripManager);
            KDuzStreamOptions* writeOptions = writer.GetWriteOptions();
            done = writer.FileCreate(to.c_str()) && writer.Write(read, writeOptions);
            writeOptions->Destroy();
        }
        tripManager->Destroy();
        FtkReset();
        return done;
    }

    // Three trips from `original`: whether the second and third files are
    // the same bytes (and how many differ). False for a file that does not
    // read.
    bool ExpectSecondAndThirdAlike(const std::string& original, const std::string& stem) {
        std::string from = original;
        std::vector<std::string> files;
        for (int trip = 1; trip <= 3; ++trip) {
            const std::string to = PathOf(stem + std::to_string(trip) + ".3ds");
            if (!Trip(from, to)) {
                EXPECT_EQ(trip, 1) << "a file written does not read";
                return false;
            }
            files.push_back(exporttest::ReadText(to));
            from = to;
        }
        size_t apart = files[1].size() == files[2].size() ? 0 : 1;
        for (size_t i = 0; i < std::min(files[1].size(), files[2].size()); ++i) apart += files[1][i] != files[2][i];
        EXPECT_EQ(apart, 0u) << "bytes of the third file that differ from the second";
        return true;
    }
};

TEST_F(W3dsFixedPointPeerTest, SecondAndThirdTripsWriteTheSameBytes) {
    struct Case {
        const char* what;
        void (*make)(Lib3dsFile*, uint32_t);
        uint32_t seed;
    };
    const Case cases[] = {{"building", FixedPointBuilding, 8}, {"building", FixedPointBuilding, 9},
                          {"plant", FixedPointPlant, 1},       {"plant", FixedPointPlant, 3},
                          {"plant", FixedPointPlant, 4},       {"plant", FixedPointPlant, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.seed));
        Lib3dsFile* file = lib3ds_file_new();
        c.make(file, c.seed);
        const std::string original = PathOf(std::string(c.what) + ".3ds");
        ASSERT_TRUE(lib3ds_file_save(file, original.c_str()));
        lib3ds_file_free(file);
        EXPECT_TRUE(ExpectSecondAndThirdAlike(original, c.what));
    }
    // The 3DS files the repository holds (its fuzzing seeds) that read.
    const std::filesystem::path seeds = duztest::RepositoryFolder() / "fuzz" / "seeds";
    int held = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(seeds)) {
        if (entry.path().extension() != ".3ds") continue;
        SCOPED_TRACE(entry.path().string());
        held += ExpectSecondAndThirdAlike(entry.path().string(), "seed") ? 1 : 0;
    }
    EXPECT_GT(held, 0);
}

}  // namespace
