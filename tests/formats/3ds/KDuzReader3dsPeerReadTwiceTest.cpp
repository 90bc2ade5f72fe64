// A 3DS file read into a scene that holds the nodes of an earlier read of
// it: each keyframer node finds its parent, mesh, camera and target among
// the objects this read makes, so the scene holds two copies, each placed
// at every frame as a single read places it.
#include "Lib3dsPeerSupport.h"
#include "W3dsTestSupport.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/node.h>

#include "sdk/base/KgeMatrix.h"

using namespace duzsdk;
using namespace w3dstest;

namespace {

using ReadTwicePeerFile = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile*)>;

// Each node's global matrices at frames 0, 7 and 20, with what it shows
// and looks at, by name; a name read twice lists both.
using Placements = std::map<std::string, std::vector<std::string>>;

void Collect(KDuzNode* node, Placements& out) {
    std::string text;
    for (const int frame : {0, 7, 20}) {
        const KgeMatrix m = node->GetGlobalTransformAtTime(KTime(frame * (KTime::kTicksPerSecond / 30)));
        for (int i = 0; i < 16; ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "%.5f ", m.Data()[i]);
            text += number;
        }
    }
    KDuzObject* attribute = node->GetNodeAttribute();
    text += attribute != nullptr ? std::to_string(KDuzNode::GetAttributeTypeOf(attribute)) : "none";
    if (auto* mesh = dynamic_cast<KDuzMesh*>(attribute)) text += " points " + std::to_string(mesh->GetControlPointsCount());
    if (KDuzNode* target = node->GetLookAtTarget()) text += std::string(" looks at ") + target->GetName();
    if (KDuzNode* parent = node->GetParent())
        text += std::string(" under ") + (parent->GetParent() != nullptr ? parent->GetName() : "the root");
    out[node->GetName()].push_back(text);
    for (int i = 0; i < node->GetChildCount(); ++i) Collect(node->GetChild(i), out);
}

class Reader3dsReadTwicePeerTest : public W3dsTest {
protected:
    bool ReadInto(KDuzScene* into, const std::string& path) {
        KDuzReader3DS reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
        const bool read = options != nullptr && reader.Read(into, options);
        if (options != nullptr) options->Destroy();
        reader.FileClose();
        return read;
    }
};

TEST_F(Reader3dsReadTwicePeerTest, AnAnimatedSceneReadTwiceIsTwoCopiesOfASingleRead) {
    // A moving dummy with a turning mesh below it, a mesh no node shows, and
    // a moving camera with its target below the dummy.
    const ReadTwicePeerFile source(lib3ds_file_new(), lib3ds_file_free);
    lib3ds_file_insert_mesh(source.get(), lib3dspeer::AxisTriangle("Arm"));
    lib3ds_file_insert_mesh(source.get(), lib3dspeer::AxisTriangle("Loose"));
    Lib3dsNode* rig = lib3dspeer::PeerNode(lib3ds_node_new_object(), "$$$DUMMY", 0, LIB3DS_NO_PARENT);
    std::strcpy(rig->data.object.instance, "Rig");
    lib3dspeer::AddPosKey(&rig->data.object.pos_track, 0, 1, 2, 3);
    lib3dspeer::AddPosKey(&rig->data.object.pos_track, 20, 11, 2, 3);
    lib3ds_file_insert_node(source.get(), rig);
    Lib3dsNode* arm = lib3dspeer::PeerNode(lib3ds_node_new_object(), "Arm", 1, 0);
    arm->data.object.pivot[0] = 0.5f;
    lib3dspeer::AddPosKey(&arm->data.object.pos_track, 0, 0, 0, 1);
    lib3dspeer::AddRotKey(&arm->data.object.rot_track, 0, 0.0f, 0, 0, 1);
    lib3dspeer::AddRotKey(&arm->data.object.rot_track, 20, 1.2f, 0, 0, 1);
    lib3ds_file_insert_node(source.get(), arm);
    lib3ds_file_insert_camera(source.get(), lib3ds_camera_new("Eye"));
    Lib3dsNode* eye = lib3dspeer::PeerNode(lib3ds_node_new_camera(), "Eye", 2, 0);
    lib3dspeer::AddPosKey(&eye->data.camera.pos_track, 0, 0, -10, 0);
    lib3dspeer::AddPosKey(&eye->data.camera.pos_track, 20, 0, -10, 5);
    lib3ds_file_insert_node(source.get(), eye);
    Lib3dsNode* aim = lib3dspeer::PeerNode(lib3ds_node_new_target(), "Eye", 3, 0);
    lib3dspeer::AddPosKey(&aim->data.target.pos_track, 0, 0, 0, 0);
    lib3dspeer::AddPosKey(&aim->data.target.pos_track, 20, 3, 0, 0);
    lib3ds_file_insert_node(source.get(), aim);
    const std::string path = PathOf("rig.3ds");
    ASSERT_TRUE(lib3ds_file_save(source.get(), path.c_str()));

    ASSERT_TRUE(ReadInto(scene, path));
    Placements once;
    Collect(scene->GetRootNode(), once);
    KDuzScene* twice = KDuzScene::Create(manager, "twice");
    ASSERT_TRUE(ReadInto(twice, path));
    ASSERT_TRUE(ReadInto(twice, path));
    Placements both;
    Collect(twice->GetRootNode(), both);
    // Names apart: the roots, each read's node of a name once more.
    once.erase(scene->GetRootNode()->GetName());
    both.erase(twice->GetRootNode()->GetName());
    ASSERT_EQ(both.size(), once.size());
    for (const auto& [name, single] : once) {
        SCOPED_TRACE(name);
        ASSERT_EQ(single.size(), 1u);
        const auto found = both.find(name);
        ASSERT_NE(found, both.end());
        EXPECT_EQ(found->second, std::vector<std::string>(2, single[0]));
    }
}

}  // namespace
