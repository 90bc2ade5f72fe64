// A library camera instanced by many nodes is one camera they all share (a
// copy each made a document of a few kilobytes take a camera's cost per node);
// a node with a look-at of its own, which changes its camera, gets its own.
// What every node sees of its camera stays the library's, as pycollada reads
// the document, and stays so through our Collada and DUZ 6 writes.
#include "ColladaReaderFixture.h"

#include <set>
#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzSceneInfo.h"

namespace colladatest {
namespace {

constexpr int kShared = 3;

std::string CameraDocument(bool animated) {
    std::string nodes;
    for (int i = 0; i < kShared; ++i)
        nodes += "<node id=\"c" + std::to_string(i) + "\" name=\"c" + std::to_string(i) + "\"><translate>" +
                 std::to_string(i) + " 0 0</translate><instance_camera url=\"#C\"/></node>\n";
    nodes += "<node id=\"look\" name=\"look\"><lookat>0 0 5 1 2 3 0 1 0</lookat><instance_camera url=\"#C\"/></node>\n";
    const std::string animation =
        animated ? "<library_animations><animation id=\"a\"><source id=\"t\"><float_array id=\"ta\" count=\"2\">0 1"
                   "</float_array><technique_common><accessor source=\"#ta\" count=\"2\"><param name=\"TIME\" "
                   "type=\"float\"/></accessor></technique_common></source><source id=\"v\"><float_array id=\"va\" "
                   "count=\"2\">0 1</float_array><technique_common><accessor source=\"#va\" count=\"2\"><param "
                   "name=\"X\" type=\"float\"/></accessor></technique_common></source><sampler id=\"s\"><input "
                   "semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" source=\"#v\"/></sampler><channel "
                   "source=\"#s\" target=\"c0/translate.X\"/></animation></library_animations>\n"
                 : "";
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\">\n<asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n" +
           animation +
           "<library_cameras><camera id=\"C\"><optics><technique_common><perspective><yfov>45</yfov>"
           "<aspect_ratio>1.5</aspect_ratio><znear>0.25</znear><zfar>400</zfar></perspective></technique_common>"
           "</optics></camera></library_cameras>\n<library_visual_scenes><visual_scene id=\"s\">\n" +
           nodes +
           "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#s\"/></scene>\n"
           "</COLLADA>\n";
}

KDuzCamera* CameraOf(KDuzScene* scene, const char* name) {
    KDuzNode* node = scene->GetRootNode()->FindChild(name, true);
    return node != nullptr ? dynamic_cast<KDuzCamera*>(node->GetNodeAttribute()) : nullptr;
}

struct Optics {
    double fieldOfView = 0.0, fieldOfViewY = 0.0, nearPlane = 0.0, farPlane = 0.0;
    int apertureMode = -1;
};

Optics OpticsOf(const KDuzCamera& camera) {
    return {camera.GetFieldOfView(), camera.GetFieldOfViewY(), camera.GetNearPlane(), camera.GetFarPlane(),
            static_cast<int>(camera.GetApertureMode())};
}

// Every camera node of the scene has the optics.
void ExpectOptics(KDuzScene* scene, const Optics& expected, const std::string& what) {
    SCOPED_TRACE(what);
    for (const char* name : {"c0", "c1", "c2", "look"}) {
        SCOPED_TRACE(name);
        KDuzCamera* camera = CameraOf(scene, name);
        ASSERT_NE(camera, nullptr);
        const Optics optics = OpticsOf(*camera);
        EXPECT_NEAR(optics.fieldOfView, expected.fieldOfView, 1e-4);
        EXPECT_NEAR(optics.fieldOfViewY, expected.fieldOfViewY, 1e-4);
        EXPECT_NEAR(optics.nearPlane, expected.nearPlane, 1e-6);
        EXPECT_NEAR(optics.farPlane, expected.farPlane, 1e-4);
        EXPECT_EQ(optics.apertureMode, expected.apertureMode);
    }
}

// The library's optics, as a node with a camera of its own has them.
Optics LibraryOptics(KDuzScene* scene) {
    KDuzCamera* own = CameraOf(scene, "look");
    return own != nullptr ? OpticsOf(*own) : Optics{};
}

class ColladaCameraInstancesTest : public ColladaReaderTest {};

TEST_F(ColladaCameraInstancesTest, NodesWithoutALookAtShareTheLibraryCamera) {
    ASSERT_TRUE(ReadFile(Write("cameras.dae", CameraDocument(false))));
    // All of them, the first node read included: an edit through any
    // reaches every one.
    std::set<KDuzCamera*> cameras;
    for (const char* name : {"c0", "c1", "c2"}) cameras.insert(CameraOf(scene, name));
    ASSERT_EQ(cameras.size(), 1u);
    KDuzCamera* shared = *cameras.begin();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetDstObjectCount(KDuzNode::ClassId()), kShared);
    // The look-at changes the node's camera: its own.
    KDuzCamera* own = CameraOf(scene, "look");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(cameras.count(own), 0u);
    EXPECT_EQ(own->GetDstObjectCount(KDuzNode::ClassId()), 1);
    const Optics library = LibraryOptics(scene);
    EXPECT_NEAR(library.fieldOfView, 45.0, 1e-4);
    EXPECT_NEAR(library.farPlane, 400.0, 1e-4);
    ExpectOptics(scene, library, "read");
    CameraOf(scene, "c0")->SetFarPlane(123.0);
    EXPECT_DOUBLE_EQ(CameraOf(scene, "c2")->GetFarPlane(), 123.0);
    EXPECT_NE(own->GetFarPlane(), 123.0);
}

// Channels could animate one node's camera apart from the others: in a
// document with animations each node keeps a camera of its own.
TEST_F(ColladaCameraInstancesTest, DocumentsWithAnimationsGiveEachNodeItsCamera) {
    ASSERT_TRUE(ReadFile(Write("animated.dae", CameraDocument(true))));
    std::set<KDuzCamera*> cameras;
    for (const char* name : {"c0", "c1", "c2", "look"}) cameras.insert(CameraOf(scene, name));
    EXPECT_EQ(cameras.size(), 4u);
    ExpectOptics(scene, LibraryOptics(scene), "read");
}

TEST_F(ColladaCameraInstancesTest, SharedCameraWrittenAgainKeepsEachNodesOptics) {
    ASSERT_TRUE(ReadFile(Write("cameras.dae", CameraDocument(false))));
    const Optics library = LibraryOptics(scene);
    // Our Collada write, as pycollada and our reader read it: the shared
    // camera once, the look-at node's own beside it.
    const std::string written = (folder / "written.dae").string();
    ASSERT_TRUE(WriteScene(written));
    const std::string peer = LoadWithPeer(written);
    int perspectives = 0;
    for (size_t at = peer.find("perspective xfov"); at != std::string::npos; at = peer.find("perspective xfov", at + 1)) {
        ++perspectives;
        const size_t line = peer.rfind('\n', at) + 1;
        const std::string text = peer.substr(line, peer.find('\n', at) - line);
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("yfov 45"), std::string::npos);
        EXPECT_NE(text.find("znear 0.25"), std::string::npos);
        EXPECT_NE(text.find("zfar 400"), std::string::npos);
    }
    EXPECT_EQ(perspectives, 2) << peer;
    KDuzScene* again = KDuzScene::Create(manager, "");
    KDuzReaderCollada second(manager);
    ASSERT_TRUE(ReadWith(second, again, written));
    ExpectOptics(again, library, "Collada written and read again");

    // DUZ 6 written and imported.
    const std::string duz = (folder / "written.duz").string();
    {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        auto* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
        options->Reset();
        ASSERT_TRUE(exporter->Initialize(duz.c_str()));
        EXPECT_TRUE(exporter->Export(scene, options));
        exporter->Destroy();
        options->Destroy();
    }
    KDuzScene* imported = KDuzScene::Create(manager, "");
    KDuzImporter* importer = KDuzImporter::Create(manager, "");
    auto* options = KDuzStreamOptionsDuzReader::Create(manager, "");
    options->Reset();
    ASSERT_TRUE(importer->Initialize(duz.c_str()));
    EXPECT_TRUE(importer->Import(imported, options));
    importer->Destroy();
    options->Destroy();
    ExpectOptics(imported, library, "DUZ 6 written and imported");
}

// The objects the scene uses: those linked to it, directly or through
// others, and its scene info.
std::set<KDuzObject*> UsedBy(KDuzScene* scene) {
    std::set<KDuzObject*> used{scene, static_cast<KDuzObject*>(scene->GetSceneInfo())};
    std::vector<KDuzObject*> pending{scene};
    const auto reach = [&](KDuzObject* object) {
        if (object != nullptr && used.insert(object).second) pending.push_back(object);
    };
    while (!pending.empty()) {
        KDuzObject* object = pending.back();
        pending.pop_back();
        for (int i = 0; i < object->GetSrcObjectCount(); ++i) reach(object->GetSrcObject(KClassId(), i));
        for (int i = 0; i < object->GetDstObjectCount(); ++i) reach(object->GetDstObject(KClassId(), i));
    }
    return used;
}

// The library cameras and lights, those copied for each node and the nodes
// replaced by copies are not left in the manager, however the document is
// read.
TEST_F(ColladaCameraInstancesTest, AReadLeavesOnlyWhatItsSceneUses) {
    const std::string lights =
        "<library_lights><light id=\"L\"><technique_common><spot><color>1 1 1</color></spot></technique_common>"
        "</light><light id=\"P\"><technique_common><point><color>1 1 1</color></point></technique_common>"
        "</light></library_lights>";
    const std::string more =
        "<node id=\"l0\"><instance_light url=\"#L\"/></node><node id=\"l1\"><instance_light url=\"#L\"/></node>"
        "<node id=\"p0\"><instance_light url=\"#P\"/></node>"
        "<node id=\"g0\"><instance_geometry url=\"#tet\"/><instance_light url=\"#L\"/>"
        "<instance_camera url=\"#C\"/></node>";
    std::string document = CameraDocument(false);
    document.insert(document.find("<library_cameras>"), kTetrahedron + lights);
    document.insert(document.find("</visual_scene>"), more);
    // Library nodes are read as a whole tree, then taken into the scene.
    std::string withLibraryNodes = document;
    withLibraryNodes.insert(withLibraryNodes.find("<library_visual_scenes>"),
                            "<library_nodes><node id=\"held\"><instance_light url=\"#L\"/></node></library_nodes>");
    withLibraryNodes.insert(withLibraryNodes.find("</visual_scene>"), "<node id=\"i\"><instance_node url=\"#held\"/></node>");
    for (const std::string& text : {document, withLibraryNodes}) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(whole ? "read whole " : "read as parsed ") + text);
            KDuzSdkManager* own = KDuzSdkManager::Create();
            KDuzScene* read = KDuzScene::Create(own, "");
            std::set<KDuzObject*> before;
            for (int i = 0; i < own->GetObjectCount(); ++i) before.insert(own->GetObject(KClassId(), i));
            KDuzReaderCollada with(own);
            with.SetReadWhole(whole);
            ASSERT_TRUE(ReadWith(with, read, Write("objects.dae", text)));
            const std::set<KDuzObject*> used = UsedBy(read);
            std::string left;
            for (int i = 0; i < own->GetObjectCount(); ++i) {
                KDuzObject* object = own->GetObject(KClassId(), i);
                if (before.count(object) == 0 && used.count(object) == 0)
                    left += std::string(object->GetRuntimeClassId().GetName()) + " " + object->GetName() + " ";
            }
            EXPECT_EQ(left, "");
            own->Destroy();
        }
    }
}

}  // namespace
}  // namespace colladatest
