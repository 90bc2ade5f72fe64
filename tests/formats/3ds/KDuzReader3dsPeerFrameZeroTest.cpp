// A 3DS node whose tracks move stands, in the scene's static transform,
// where lib3ds (an independent 3DS library) puts it at frame 0: writers that
// bake the static transform (OBJ, DXF) or write it beside the curves
// (Collada's static elements, which a viewer that does not play the
// animation shows) place it there. Read back by tinyobjloader, ezdxf and
// pycollada without playing anything.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <tiny_obj_loader.h>

#include <memory>
#include <string>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/node.h>

#include "formats/WorldPoints.h"
#include "sdk/io/KDuzExporter.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using FrameZeroPeerFile = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)>;

// The reader's unit: 2.54 to the file's (its master scale is 1).
constexpr double kFrameZeroUnit = 2.54;

// The corners of every face tinyobjloader finds in an OBJ file, under "*".
worldpoints::Points FrameZeroObjPoints(const std::string& path) {
    worldpoints::Points out;
    tinyobj::ObjReader peer;
    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    if (!peer.ParseFromFile(path, config)) {
        ADD_FAILURE() << peer.Error();
        return out;
    }
    const std::vector<tinyobj::real_t>& v = peer.GetAttrib().vertices;
    for (const tinyobj::shape_t& shape : peer.GetShapes())
        for (const tinyobj::index_t& i : shape.mesh.indices)
            out["*"].push_back({v[3 * size_t(i.vertex_index)], v[3 * size_t(i.vertex_index) + 1],
                                v[3 * size_t(i.vertex_index) + 2]});
    return out;
}

class Reader3dsFrameZeroPeerTest : public W3dsTest {
protected:
    // The node keyed at frames `first` and `second`, read and written to
    // OBJ, DXF and Collada: each peer finds it where lib3ds has it at 0.
    void ExpectFrameZeroInEveryWriter(int first, int second);
};

TEST_F(Reader3dsFrameZeroPeerTest, MovingNodeStandsWhereLib3dsPutsItAtFrameZeroInEveryWriter) {
    // Keyed at (5, 0, 0), turned 0.7 rad about z and stretched along y at
    // the first key; moved, turned and scaled otherwise at the second.
    // Every track moves, so none of them is a static value of its own.
    // Keyed from frame 0, or from before it: frame 0 then lies between the
    // keys, or after the last.
    struct Keys {
        int first, second;
    };
    for (const Keys keys : {Keys{0, 20}, Keys{-10, 20}, Keys{-30, -10}}) {
        SCOPED_TRACE(std::to_string(keys.first) + " to " + std::to_string(keys.second));
        ExpectFrameZeroInEveryWriter(keys.first, keys.second);
    }
}

void Reader3dsFrameZeroPeerTest::ExpectFrameZeroInEveryWriter(int first, int second) {
    const FrameZeroPeerFile source(lib3ds_file_new(), lib3ds_file_free);
    lib3ds_file_insert_mesh(source.get(), lib3dspeer::AxisTriangle("Box"));
    Lib3dsNode* node = lib3dspeer::PeerNode(lib3ds_node_new_object(), "Box", 0, LIB3DS_NO_PARENT);
    Lib3dsObjectData& d = node->data.object;
    lib3dspeer::AddPosKey(&d.pos_track, first, 5, 0, 0);
    lib3dspeer::AddPosKey(&d.pos_track, second, 1, 4, 2);
    lib3dspeer::AddRotKey(&d.rot_track, first, 0.7f, 0, 0, 1);
    lib3dspeer::AddRotKey(&d.rot_track, second, 0.5f, 1, 0, 0);
    lib3dspeer::AddPosKey(&d.scl_track, first, 1, 2, 1);
    lib3dspeer::AddPosKey(&d.scl_track, second, 1, 1, 1);
    lib3ds_file_insert_node(source.get(), node);
    const std::string path = PathOf("box.3ds");
    ASSERT_TRUE(lib3ds_file_save(source.get(), path.c_str()));

    // Where lib3ds puts the corners at frame 0, in the scene's axes and unit.
    const FrameZeroPeerFile peer(lib3ds_file_load(path.c_str()), lib3ds_file_free);
    ASSERT_TRUE(peer);
    lib3ds_file_eval(peer.get(), 0.0f);
    worldpoints::Points expected;
    for (const lib3dspeer::Point& p : lib3dspeer::DrawnPoints(peer.get(), "Box"))
        expected["*"].push_back({p[0] * kFrameZeroUnit, p[2] * kFrameZeroUnit, -p[1] * kFrameZeroUnit});
    ASSERT_EQ(expected["*"].size(), 3u);

    KDuzScene* read = ReadBack(path);
    ASSERT_NE(read, nullptr);
    struct Row {
        const char* extension;
        const char* script;   // a peer script, or none for tinyobjloader
        const char* command;
        worldpoints::Points (*parse)(const std::string&);
        double tolerance;     // what the format's numbers hold (ezdxf prints 4 decimals)
    };
    const Row rows[] = {
        {".obj", nullptr, nullptr, nullptr, 1e-4},
        {".dxf", "dxf/dxf_peer.py", "placed ", worldpoints::DxfPoints, 2e-4},
        {".dae", "collada/collada_world_peer.py", "",
         [](const std::string& text) { return worldpoints::Unnamed(worldpoints::FromLines(text)); }, 1e-4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extension);
        const std::string out = PathOf(std::string("box") + row.extension);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        ASSERT_TRUE(exporter->Initialize(out.c_str()));
        ASSERT_TRUE(exporter->Export(read)) << exporter->GetMessageText().Buffer();
        exporter->Destroy();
        worldpoints::Points written;
        if (row.script == nullptr) {
            written = FrameZeroObjPoints(out);
        } else {
            bool skipped = false;
            std::string failure;
            const std::string text =
                worldpoints::RunPeerScript(row.script, std::string(row.command) + "'" + out + "'", out + ".peer", skipped, &failure);
            EXPECT_EQ(failure, "");
            if (skipped) continue;
            written = row.parse(text);
        }
        EXPECT_EQ(worldpoints::Apart(expected, written, row.tolerance), "");
    }
    read->Destroy(true);
}

}  // namespace
