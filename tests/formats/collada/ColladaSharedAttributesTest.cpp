// Nodes that share a camera, a light or a null, as a document whose nodes
// instance one library camera reads, keep their tree through DUZ 6 (binary
// and ASCII) and on to Collada: each node once, below its own parent, in a
// document the COLLADA 1.4.1 schema, the OpenCOLLADA validator and pycollada
// accept. A geometry two visual scenes share reaches the file too.
#include "ColladaReaderFixture.h"

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNull.h"
#include "support/NodeTree.h"

namespace colladatest {
namespace {

// The DUZ 6 formats of the registry.
struct SharedDuz6Form {
    const char* name;
    int format;
};
constexpr SharedDuz6Form kSharedDuz6Forms[] = {{"duz6 binary", 0}, {"duz6 ascii", 1}};

// The lines of pycollada's scene: its node tree, before the world frames.
std::vector<std::string> PeerSceneLines(const std::string& peer) {
    std::vector<std::string> scene;
    std::istringstream lines(peer);
    std::string line;
    bool inScene = false;
    while (std::getline(lines, line)) {
        if (line.rfind("world ", 0) == 0) break;
        if (line.rfind("scene ", 0) == 0) inScene = true;
        else if (inScene) scene.push_back(line);
    }
    return scene;
}

// The nodes of pycollada's scene by id, each with the ids of the nodes it
// is found below (one entry for each time it is found).
std::map<std::string, std::vector<std::string>> PeerParents(const std::string& peer) {
    std::map<std::string, std::vector<std::string>> parents;
    std::vector<std::string> path;  // the node ids above, by depth
    for (const std::string& line : PeerSceneLines(peer)) {
        const size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos || line.compare(text, 5, "node ") != 0) continue;
        const size_t depth = text / 2;
        const std::string id = line.substr(text + 5, line.find(' ', text + 5) - text - 5);
        path.resize(depth);
        path[depth - 1] = id;
        parents[id].push_back(depth > 1 ? path[depth - 2] : "(scene)");
    }
    return parents;
}

// How many instances of the kind ("camera", "light", "geometry") the
// peer's scene holds.
int PeerInstances(const std::string& peer, const std::string& kind) {
    int count = 0;
    for (const std::string& line : PeerSceneLines(peer)) {
        const size_t text = line.find_first_not_of(' ');
        if (text != std::string::npos && line.compare(text, kind.size() + 1, kind + " ") == 0) ++count;
    }
    return count;
}

// Our tree as the peer lists it: each node below its parent's name.
std::map<std::string, std::vector<std::string>> OurParents(KDuzScene& scene) {
    std::map<std::string, std::vector<std::string>> parents;
    for (int i = 0; i < scene.GetNodeCount(); ++i) {
        KDuzNode* node = scene.GetNode(i);
        if (node == scene.GetRootNode() || node == scene.GetCameraSwitcherNode()) continue;
        KDuzNode* parent = node->GetParent();
        parents[node->GetName()].push_back(parent == scene.GetRootNode() ? "(scene)" : parent->GetName());
    }
    return parents;
}

// The distinct attributes the named nodes carry.
std::set<KDuzObject*> AttributesOf(KDuzScene& scene, const std::vector<std::string>& names) {
    std::set<KDuzObject*> attributes;
    for (const std::string& name : names) {
        KDuzNode* node = scene.FindNode(name.c_str());
        attributes.insert(node != nullptr ? node->GetNodeAttribute() : nullptr);
    }
    return attributes;
}

class ColladaSharedAttributesTest : public ColladaReaderTest {
protected:
    // Exports the scene as DUZ 6 in the registry's format and imports it
    // into a new scene; null (and a failure) when either fails.
    KDuzScene* ThroughDuz6(KDuzScene* from, int format) {
        const std::string path = (folder / ("shared" + std::to_string(format) + ".duz")).string();
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(format);
        const bool exported = exporter->Export(from);
        EXPECT_TRUE(exported) << exporter->GetLastErrorString();
        exporter->Destroy();
        if (!exported) return nullptr;
        KDuzScene* read = KDuzScene::Create(manager, "");
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        const bool imported = importer->Initialize(path.c_str()) && importer->Import(read);
        EXPECT_TRUE(imported) << importer->GetLastErrorString();
        importer->Destroy();
        return imported ? read : nullptr;
    }

    // Our Collada write of the scene, checked by both validators and loaded
    // by pycollada (its text), and read back by our reader into `back`.
    std::string ThroughCollada(KDuzScene* from, const std::string& name, KDuzScene*& back) {
        const std::string path = (folder / name).string();
        KDuzScene* kept = scene;
        scene = from;
        EXPECT_TRUE(WriteScene(path));
        scene = kept;
        ExpectValidDocument(path);
        back = KDuzScene::Create(manager, "");
        KDuzReaderCollada again(manager);
        EXPECT_TRUE(ReadWith(again, back, path));
        return LoadWithPeer(path);
    }

    // The scene's tree is whole and is `expected`'s.
    static void ExpectTree(KDuzScene& read, KDuzScene& expected, const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(duztest::NodeTreeFaults(read), "");
        EXPECT_EQ(duztest::NodeTree(read), duztest::NodeTree(expected));
        EXPECT_EQ(read.GetNodeCount(), expected.GetNodeCount());
    }
};

// Three nodes share each attribute; the second of each hangs below another
// node, the third below the first.
const std::vector<std::string> kCameraNodes = {"CamA", "CamB", "CamC"};
const std::vector<std::string> kLightNodes = {"LightA", "LightB", "LightC"};
const std::vector<std::string> kNullNodes = {"NullA", "NullB", "NullC"};

TEST_F(ColladaSharedAttributesTest, SharedCameraLightAndNullKeepTheTreeThroughDuz6AndCollada) {
    KDuzCamera* camera = KDuzCamera::Create(manager, "");
    camera->SetFieldOfView(33.0);
    KDuzLight* light = KDuzLight::Create(manager, "");
    light->SetLightType(KDuzLight::ePoint);
    KDuzNull* null = KDuzNull::Create(manager, "");
    KDuzNode* holder = KDuzNode::Create(manager, "Holder");
    scene->ConnectObject(holder);
    scene->GetRootNode()->AddChild(holder);
    int at = 0;
    for (const auto& [names, attribute] :
         {std::pair{kCameraNodes, static_cast<KDuzObject*>(camera)}, {kLightNodes, light}, {kNullNodes, null}}) {
        scene->ConnectObject(attribute);
        KDuzNode* first = nullptr;
        for (const std::string& name : names) {
            KDuzNode* node = KDuzNode::Create(manager, name.c_str());
            scene->ConnectObject(node);
            (first == nullptr ? scene->GetRootNode() : node->GetName() == names[1] ? holder : first)->AddChild(node);
            node->SetNodeAttribute(attribute);
            node->SetLclTranslation(duzVectorTemplate3<double>(++at, 0.0, 0.0));
            if (first == nullptr) first = node;
        }
    }
    ASSERT_EQ(duztest::NodeTreeFaults(*scene), "");

    for (const SharedDuz6Form& form : kSharedDuz6Forms) {
        SCOPED_TRACE(form.name);
        KDuzScene* read = ThroughDuz6(scene, form.format);
        ASSERT_NE(read, nullptr);
        ExpectTree(*read, *scene, "read from DUZ 6");
        for (const auto* names : {&kCameraNodes, &kLightNodes, &kNullNodes}) {
            const std::set<KDuzObject*> shared = AttributesOf(*read, *names);
            ASSERT_EQ(shared.size(), 1u) << names->front();
            ASSERT_NE(*shared.begin(), nullptr);
            EXPECT_EQ((*shared.begin())->GetDstObjectCount(KDuzNode::ClassId()), 3);
        }
        auto* readCamera = dynamic_cast<KDuzCamera*>(read->FindNode("CamB")->GetNodeAttribute());
        ASSERT_NE(readCamera, nullptr);
        EXPECT_NEAR(readCamera->GetFieldOfView(), 33.0, 1e-9);
        EXPECT_EQ(read->FindNode("CamB")->GetLclTranslation()[0], 2.0);

        KDuzScene* back = nullptr;
        const std::string peer = ThroughCollada(read, std::string("shared") + std::to_string(form.format) + ".dae", back);
        EXPECT_EQ(PeerParents(peer), OurParents(*read)) << peer;
        EXPECT_EQ(PeerInstances(peer, "camera"), 3) << peer;
        EXPECT_EQ(PeerInstances(peer, "light"), 3) << peer;
        ASSERT_NE(back, nullptr);
        ExpectTree(*back, *read, "read from Collada");
    }
}

// Nine nodes instancing one library camera: of each three, the third is a
// child of the second.
std::string NineCameraInstances() {
    auto node = [](int i, const std::string& inner) {
        const std::string id = "c" + std::to_string(i);
        return "<node id=\"" + id + "\" name=\"" + id + "\"><translate>" + std::to_string(i) +
               " 0 0</translate><instance_camera url=\"#cam\"/>" + inner + "</node>";
    };
    std::string nodes;
    for (int g = 0; g < 3; ++g) nodes += node(3 * g, "") + node(3 * g + 1, node(3 * g + 2, ""));
    return Doc("<library_cameras><camera id=\"cam\"><optics><technique_common><perspective><yfov>45</yfov>"
               "<aspect_ratio>1.5</aspect_ratio><znear>0.25</znear><zfar>400</zfar></perspective>"
               "</technique_common></optics></camera></library_cameras>" +
               Scene(nodes));
}

TEST_F(ColladaSharedAttributesTest, NodesInstancingOneLibraryCameraKeepTheirTreeThroughDuz6) {
    ASSERT_TRUE(ReadFile(Write("nine.dae", NineCameraInstances())));
    ASSERT_EQ(duztest::NodeTreeFaults(*scene), "");
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) names.push_back("c" + std::to_string(i));
    ASSERT_EQ(scene->FindNode("c2")->GetParent(), scene->FindNode("c1"));
    const size_t cameras = AttributesOf(*scene, names).size();
    for (const SharedDuz6Form& form : kSharedDuz6Forms) {
        SCOPED_TRACE(form.name);
        KDuzScene* read = ThroughDuz6(scene, form.format);
        ASSERT_NE(read, nullptr);
        ExpectTree(*read, *scene, "read from DUZ 6");
        EXPECT_EQ(AttributesOf(*read, names).size(), cameras);
        for (const std::string& name : names) {
            auto* camera = dynamic_cast<KDuzCamera*>(read->FindNode(name.c_str())->GetNodeAttribute());
            ASSERT_NE(camera, nullptr) << name;
            EXPECT_NEAR(camera->GetNearPlane(), 0.25, 1e-9) << name;
        }
        KDuzScene* back = nullptr;
        const std::string peer = ThroughCollada(read, std::string("nine") + std::to_string(form.format) + ".dae", back);
        EXPECT_EQ(PeerParents(peer), OurParents(*read)) << peer;
        EXPECT_EQ(PeerInstances(peer, "camera"), 9) << peer;
        ASSERT_NE(back, nullptr);
        ExpectTree(*back, *read, "read from Collada");
    }
}

// Two visual scenes whose nodes instance one geometry with a material, two
// of them (one below the other) in the second: the scene instances the
// second alone, or both. The mesh each node shows, and the material, are
// written with it, not lost, and the nodes share it as they did.
TEST_F(ColladaSharedAttributesTest, GeometryTwoVisualScenesShareReachesDuz6) {
    const std::string instance =
        "<instance_geometry url=\"#g\"><bind_material><technique_common><instance_material symbol=\"s\" "
        "target=\"#m\"/></technique_common></bind_material></instance_geometry>";
    const std::string libraries =
        "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><lambert><diffuse><color>1 0 0 1"
        "</color></diffuse></lambert></technique></profile_COMMON></effect></library_effects><library_materials>"
        "<material id=\"m\" name=\"m\"><instance_effect url=\"#fx\"/></material></library_materials>"
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"g-p\"><float_array id=\"g-pa\" count=\"12\">"
        "0 0 0 1 0 0 0 1 0 0 0 1</float_array><technique_common><accessor source=\"#g-pa\" count=\"4\" "
        "stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
        "type=\"float\"/></accessor></technique_common></source><vertices id=\"g-v\"><input semantic=\"POSITION\" "
        "source=\"#g-p\"/></vertices><triangles count=\"4\" material=\"s\"><input semantic=\"VERTEX\" "
        "source=\"#g-v\" offset=\"0\"/><p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles></mesh></geometry>"
        "</library_geometries><library_visual_scenes><visual_scene id=\"a\"><node id=\"n1\" name=\"n1\">" +
        instance + "</node></visual_scene><visual_scene id=\"b\"><node id=\"n2\" name=\"n2\">" + instance +
        "<node id=\"n3\" name=\"n3\"><translate>0 2 0</translate>" + instance +
        "</node></node></visual_scene></library_visual_scenes>";
    const struct {
        const char* instances;
        std::vector<std::string> shown;
    } cases[] = {
        {"<instance_visual_scene url=\"#b\"/>", {"n2", "n3"}},
        {"<instance_visual_scene url=\"#b\"/><instance_visual_scene url=\"#a\"/>", {"n2", "n3", "n1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instances);
        KDuzScene* source = KDuzScene::Create(manager, "");
        KDuzReaderCollada with(manager);
        ASSERT_TRUE(ReadWith(with, source, Write("two.dae", Doc(libraries + "<scene>" + c.instances + "</scene>"))));
        const size_t meshes = AttributesOf(*source, c.shown).size();
        ASSERT_FALSE(AttributesOf(*source, c.shown).count(nullptr));
        for (const SharedDuz6Form& form : kSharedDuz6Forms) {
            SCOPED_TRACE(form.name);
            KDuzScene* read = ThroughDuz6(source, form.format);
            ASSERT_NE(read, nullptr);
            ExpectTree(*read, *source, "read from DUZ 6");
            EXPECT_EQ(AttributesOf(*read, c.shown).size(), meshes);
            for (const std::string& name : c.shown) {
                SCOPED_TRACE(name);
                auto* mesh = dynamic_cast<KDuzMesh*>(read->FindNode(name.c_str())->GetNodeAttribute());
                ASSERT_NE(mesh, nullptr);
                EXPECT_EQ(mesh->GetControlPointsCount(), 4);
                EXPECT_EQ(mesh->GetPolygonCount(), 4);
                ASSERT_NE(mesh->GetLayer(0), nullptr);
                const KDuzLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
                ASSERT_NE(materials, nullptr);
                ASSERT_EQ(materials->GetDirectArray().Count(), 1);
                EXPECT_STREQ(materials->GetDirectArray()[0]->GetName(), "m");
            }
        }
    }
}

}  // namespace
}  // namespace colladatest
