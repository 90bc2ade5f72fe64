// A 3DS mesh's matrix is its object's world matrix, and under a parent scaled
// unevenly and turned that matrix is sheared. lib3ds's users take the points
// into the object's space through the matrix's full inverse: the 3DS reader
// must put every point where lib3ds places it (with a keyframer node, and
// without one at the points the file stores), at every frame, and a 3DS
// file written from what was read must place them there again, trip after
// trip with the same bytes.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include "sdk/base/KgeMatrix.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using lib3dspeer::Point;

constexpr int64_t kShearTicksPerFrame = KTime::kTicksPerSecond / 30;

struct ShearCase {
    const char* what;
    float axes[4][3];   // the mesh matrix: x, y, z axes and translation
    bool keyframer;     // a keyframer node shows the mesh
    bool animated;      // its node moves and turns over frames 0 to 10
    float pivot[3];
};

const ShearCase kShearCases[] = {
    // The tester's triangle: lib3ds and other viewers draw the stored points.
    {"sheared, no keyframer", {{1, 0, 0}, {0.8f, 1, 0}, {0, 0, 2}, {3, 4, 0}}, false, false, {0, 0, 0}},
    {"sheared, turned and mirrored, no keyframer",
     {{0.6f, 0.8f, 0}, {-0.5f, 1.2f, 0.7f}, {0.1f, 0.3f, -1.5f}, {-2, 1, 5}},
     false,
     false,
     {0, 0, 0}},
    {"sheared under a still node", {{1, 0, 0}, {0.8f, 1, 0}, {0, 0.4f, 2}, {3, 4, 0}}, true, false, {0, 0, 0}},
    {"sheared under a moving node with a pivot",
     {{1.5f, 0.2f, 0}, {0.7f, 1, 0.3f}, {0, -0.5f, 2}, {1, -1, 2}},
     true,
     true,
     {0.25f, -0.5f, 0.1f}},
};

void PrintTo(const ShearCase& c, std::ostream* os) { *os << c.what; }

// A triangle and a point off its plane, stored at points in world space, as
// the file's matrix and its node put them.
Lib3dsFile* ShearPeerFile(const ShearCase& c) {
    Lib3dsFile* file = lib3ds_file_new();
    Lib3dsMesh* mesh = lib3ds_mesh_new("tri");
    lib3ds_mesh_new_point_list(mesh, 4);
    lib3ds_mesh_new_face_list(mesh, 2);
    const float points[4][3] = {{3, 4, 0}, {5, 4, 0}, {3.8f, 5, 0}, {4, 4.5f, 1}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) mesh->pointL[i].pos[k] = points[i][k];
    const int faces[2][3] = {{0, 1, 2}, {0, 3, 1}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k) mesh->faceL[f].points[k] = static_cast<Lib3dsWord>(faces[f][k]);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) mesh->matrix[r][k] = c.axes[r][k];
    mesh->matrix[3][3] = 1;
    lib3ds_file_insert_mesh(file, mesh);
    if (c.keyframer) {
        Lib3dsNode* node = lib3dspeer::PeerNode(lib3ds_node_new_object(), "tri", 0, LIB3DS_NO_PARENT);
        Lib3dsObjectData& d = node->data.object;
        lib3dspeer::AddPosKey(&d.pos_track, 0, 1, 2, 0.5f);
        lib3dspeer::AddRotKey(&d.rot_track, 0, 0.4f, 0, 0, 1);
        lib3dspeer::AddPosKey(&d.scl_track, 0, 1, 2, 1);
        if (c.animated) {
            lib3dspeer::AddPosKey(&d.pos_track, 10, 3, 2, -1);
            lib3dspeer::AddRotKey(&d.rot_track, 10, 0.8f, 0, 0, 1);
        }
        for (int k = 0; k < 3; ++k) d.pivot[k] = c.pivot[k];
        lib3ds_file_insert_node(file, node);
    }
    return file;
}

// Where lib3ds's users draw the mesh at a frame: through its node where it
// has one, else at the points it holds.
std::vector<Point> ShearPeerPoints(Lib3dsFile* file, int frame) {
    if (file->nodes == nullptr) {
        std::vector<Point> out;
        const Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(file, "tri");
        for (Lib3dsDword i = 0; mesh != nullptr && i < mesh->points; ++i)
            out.push_back({mesh->pointL[i].pos[0], mesh->pointL[i].pos[1], mesh->pointL[i].pos[2]});
        return out;
    }
    lib3ds_file_eval(file, static_cast<float>(frame));
    return lib3dspeer::DrawnPoints(file, "tri");
}

// Where the scene puts the mesh's points at a frame, Z-up as the file is.
std::vector<Point> ShearOurPoints(KDuzScene* scene, int frame) {
    std::vector<Point> out;
    KDuzNode* root = scene->GetRootNode();
    KDuzNode* node = root->GetChildCount() == 1 ? root->GetChild(0) : nullptr;
    auto* mesh = node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) : nullptr;
    if (mesh == nullptr) return out;
    const KgeMatrix global = node->GetGlobalTransformAtTime(KTime(frame * kShearTicksPerFrame));
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KgeTVector p = global.TransformPoint(mesh->GetControlPoints()[i]);
        out.push_back({p[0], -p[2], p[1]});
    }
    return out;
}

class Reader3dsShearedMatrixTest : public W3dsTest, public ::testing::WithParamInterface<ShearCase> {
protected:
    // The file read in the file's own units (no rescaling).
    KDuzScene* ReadUnscaled(const std::string& path) {
        KDuzScene* read = KDuzScene::Create(manager, "");
        KDuzReader3DS reader(manager);
        EXPECT_TRUE(reader.FileOpen(path.c_str()));
        KDuzStreamOptions* options = reader.GetReadOptions(false);
        options->SetBoolOption("RESCALING", false);
        EXPECT_TRUE(reader.Read(read, options));
        options->Destroy();
        reader.FileClose();
        return read;
    }
};

TEST_P(Reader3dsShearedMatrixTest, PointsStandWhereLib3dsPlacesThemReadAndWritten) {
    const ShearCase& c = GetParam();
    const std::string source = PathOf("source.3ds");
    {
        Lib3dsFile* made = ShearPeerFile(c);
        ASSERT_TRUE(lib3ds_file_save(made, source.c_str()));
        lib3ds_file_free(made);
    }
    // Evaluated as lib3ds reads the file (reading sets its tracks up).
    Lib3dsFile* peer = lib3ds_file_load(source.c_str());
    ASSERT_NE(peer, nullptr);
    scene = ReadUnscaled(source);
    const std::string written = PathOf("written.3ds");
    ASSERT_TRUE(Write(written, [](KDuzStreamOptions* options) { SetBool(options, "RESCALING", false); }));
    Lib3dsFile* ours = lib3ds_file_load(written.c_str());
    ASSERT_NE(ours, nullptr);
    KDuzScene* back = ReadUnscaled(written);
    for (const int frame : c.animated ? std::vector<int>{0, 4, 10} : std::vector<int>{0}) {
        SCOPED_TRACE(frame);
        const std::vector<Point> expected = ShearPeerPoints(peer, frame);
        {
            SCOPED_TRACE("read");
            lib3dspeer::ExpectSamePoints(ShearOurPoints(scene, frame), expected, 1e-4);
        }
        {
            SCOPED_TRACE("written, as lib3ds reads it");
            lib3dspeer::ExpectSamePoints(ShearPeerPoints(ours, frame), expected, 1e-4);
        }
        {
            SCOPED_TRACE("written and read");
            lib3dspeer::ExpectSamePoints(ShearOurPoints(back, frame), expected, 1e-4);
        }
    }
    lib3ds_file_free(ours);
    lib3ds_file_free(peer);
    // Trips from there on keep the file's bytes.
    std::string files[2];
    for (int trip = 0; trip < 2; ++trip) {
        scene = back;
        const std::string again = PathOf("again" + std::to_string(trip) + ".3ds");
        ASSERT_TRUE(Write(again, [](KDuzStreamOptions* options) { SetBool(options, "RESCALING", false); }));
        files[trip] = exporttest::ReadText(again);
        back = ReadUnscaled(again);
    }
    EXPECT_FALSE(files[0].empty());
    EXPECT_TRUE(files[0] == files[1]) << "a trip changed the file";
}

INSTANTIATE_TEST_SUITE_P(Cases, Reader3dsShearedMatrixTest, ::testing::ValuesIn(kShearCases),
                         [](const ::testing::TestParamInfo<ShearCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

}  // namespace
