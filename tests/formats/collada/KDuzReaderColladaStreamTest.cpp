// Documents whose reading as they are parsed depends on what comes later:
// texture sets bound after the geometry, sets beyond our layers, and
// instances written with a namespace prefix. Each reads as pycollada reads
// it, and (as every reader test checks) the same as the document read whole.
#include "ColladaReaderFixture.h"
#include "ColladaTestSupport.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzTexture.h"

namespace colladatest {
namespace {

// One triangle with two texture coordinate sets (set0 and set1 as the
// document numbers them), its group bound to symbol "mat".
std::string TwoSetGeometry(int set0, int set1) {
    const std::string uv = "<float_array id=\"ID-a\" count=\"6\">0 0 1 0 0 1</float_array><technique_common>"
                           "<accessor source=\"#ID-a\" count=\"3\" stride=\"2\"><param name=\"S\" type=\"float\"/>"
                           "<param name=\"T\" type=\"float\"/></accessor></technique_common></source>";
    auto named = [](std::string text, const std::string& id) {
        for (size_t at = text.find("ID"); at != std::string::npos; at = text.find("ID", at + id.size()))
            text.replace(at, 2, id);
        return text;
    };
    return "<library_geometries><geometry id=\"g\"><mesh>"
           "<source id=\"p\"><float_array id=\"p-a\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common>"
           "<accessor source=\"#p-a\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
           "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>"
           "</source><source id=\"t0\">" +
           named(uv, "t0") + "<source id=\"t1\">" + named(uv, "t1") +
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
           "<triangles count=\"1\" material=\"mat\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
           "<input semantic=\"TEXCOORD\" source=\"#t0\" offset=\"0\" set=\"" +
           std::to_string(set0) + "\"/><input semantic=\"TEXCOORD\" source=\"#t1\" offset=\"0\" set=\"" +
           std::to_string(set1) + "\"/><p>0 1 2</p></triangles></mesh></geometry></library_geometries>";
}

// A material "mat" whose diffuse texture reads coordinates "UVB".
const char kTexturedMaterial[] =
    "<library_images><image id=\"img\"><init_from>./tex.png</init_from></image></library_images>"
    "<library_effects><effect id=\"fx\"><profile_COMMON>"
    "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
    "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
    "<technique sid=\"t\"><lambert><diffuse><texture texture=\"samp\" texcoord=\"UVB\"/></diffuse></lambert>"
    "</technique></profile_COMMON></effect></library_effects>"
    "<library_materials><material id=\"mat\"><instance_effect url=\"#fx\"/></material></library_materials>";

// A node instancing the geometry, binding "UVB" to the document's set.
std::string BoundScene(int set) {
    return Scene("<node id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common>"
                 "<instance_material symbol=\"mat\" target=\"#mat\"><bind_vertex_input semantic=\"UVB\" "
                 "input_semantic=\"TEXCOORD\" input_set=\"" +
                 std::to_string(set) + "\"/></instance_material></technique_common></bind_material>"
                 "</instance_geometry></node>");
}

// The layers of the node's mesh that hold a diffuse texture.
std::vector<int> DiffuseLayers(KDuzNode* node) {
    std::vector<int> layers;
    auto* mesh = node != nullptr ? dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()) : nullptr;
    if (mesh == nullptr) return {-1};
    for (int l = 0; l < mesh->GetLayerCount(); ++l)
        if (mesh->GetLayer(l)->GetTexturesOfType(3) != nullptr) layers.push_back(l);
    return layers;
}

// The texture lands on the layer of the set its instance binds, whether
// the geometry comes before the materials (as pycollada writes documents)
// or after, and for sets beyond our 64 layers (which take free ones).
TEST_F(ColladaReaderTest, TextureSetsBoundLaterLandOnTheirLayer) {
    struct Case {
        const char* what;
        bool geometryFirst;
        int set0, set1, bound;
        std::vector<int> layers;
    };
    const Case cases[] = {
        {"geometry first, set 1", true, 0, 1, 1, {1}},
        {"materials first, set 1", false, 0, 1, 1, {1}},
        {"geometry first, set 0", true, 0, 1, 0, {0}},
        {"geometry first, sets 0 and 70", true, 0, 70, 70, {1}},
        {"materials first, sets 0 and 70", false, 0, 70, 70, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene = KDuzScene::Create(manager, "");
        const std::string geometry = TwoSetGeometry(c.set0, c.set1);
        const std::string libraries =
            c.geometryFirst ? geometry + kTexturedMaterial : std::string(kTexturedMaterial) + geometry;
        const std::string path = Write("sets.dae", Doc(libraries + BoundScene(c.bound)));
        ASSERT_TRUE(ReadFile(path)) << AllSaid();
        EXPECT_EQ(DiffuseLayers(Node("n")), c.layers);
        // The peer binds the same set: the document is valid and read.
        const std::string peer = LoadWithPeer(path);
        EXPECT_NE(peer.find("texture mat image"), std::string::npos) << peer;
        EXPECT_NE(peer.find("set " + std::to_string(c.bound)), std::string::npos) << peer;
    }
}

// Instances written with a namespace prefix below the top level are what
// they are without it: the scan ahead finds them, so a node instanced
// before it is parsed is found (the document was refused, "Library not
// found", or lost the instanced node).
TEST_F(ColladaReaderTest, PrefixedInstancesAreFoundByTheirLocalNames) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
        "xmlns:c=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis>"
        "</asset><library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"p-a\" "
        "count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#p-a\" count=\"3\" "
        "stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
        "type=\"float\"/></accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
        "source=\"#p\"/></vertices><triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
        "<p>0 1 2</p></triangles></mesh></geometry></library_geometries>"
        "<library_visual_scenes><visual_scene id=\"vs\">"
        "<node id=\"a\"><c:instance_node url=\"#b\"/></node>"
        "<node id=\"b\"><c:instance_geometry url=\"#g\"/></node>"
        "</visual_scene></library_visual_scenes>"
        "<scene><instance_visual_scene url=\"#vs\"/></scene></COLLADA>";
    const std::string path = Write("prefixed.dae", text);
    ASSERT_TRUE(ReadFile(path)) << AllSaid();
    KDuzNode* a = Node("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetChildCount(), 1);
    EXPECT_NE(dynamic_cast<KDuzMesh*>(a->GetChild(0)->GetNodeAttribute()), nullptr);
    EXPECT_NE(dynamic_cast<KDuzMesh*>(Node("b")->GetNodeAttribute()), nullptr);
    const std::string peer = LoadWithPeer(path);
    EXPECT_EQ(peer.find("FAILED"), std::string::npos) << peer;
}

}  // namespace
}  // namespace colladatest
