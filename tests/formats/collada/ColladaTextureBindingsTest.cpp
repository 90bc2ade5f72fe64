// The textures a read gives the meshes, as the document binds them: what
// our writer then writes of them is what it read, so that a document
// written from a read one is the same again.
#include "ColladaReaderFixture.h"

#include <map>
#include <sstream>
#include <vector>

#include "formats/collada/ColladaTestSupport.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"

#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"

namespace colladatest {
namespace {

// A texture of image "img1" or "img2" in an effect parameter, under the
// texcoord "CH"; extra adds a MAYA technique.
std::string Textured(const std::string& parameter, const std::string& image = "img1", const std::string& extra = "") {
    return "<" + parameter + "><texture texture=\"" + image + "\" texcoord=\"CH\">" +
           (extra.empty() ? "" : "<extra><technique profile=\"MAYA\">" + extra + "</technique></extra>") +
           "</texture></" + parameter + ">";
}

// Images img1 and img2, and for each (id, parameters) an effect id + "-fx"
// and the material id.
std::string Materials(const std::vector<std::pair<std::string, std::string>>& materials) {
    std::string effects;
    std::string named;
    for (const auto& [id, parameters] : materials) {
        effects += "<effect id=\"" + id + "-fx\"><profile_COMMON><technique sid=\"t\"><phong>" + parameters +
                   "</phong></technique></profile_COMMON></effect>";
        named += "<material id=\"" + id + "\"><instance_effect url=\"#" + id + "-fx\"/></material>";
    }
    return "<library_images><image id=\"img1\"><init_from>./one.png</init_from></image>"
           "<image id=\"img2\"><init_from>./two.png</init_from></image></library_images>"
           "<library_effects>" + effects + "</library_effects><library_materials>" + named + "</library_materials>";
}

// A geometry of one triangle per group, each group of a material symbol,
// with texture coordinates in each of the sets.
std::string Geometry(const std::string& id, const std::vector<std::string>& symbols, const std::vector<int>& sets) {
    std::string inputs = "<input semantic=\"VERTEX\" source=\"#" + id + "-v\" offset=\"0\"/>";
    for (const int set : sets)
        inputs += "<input semantic=\"TEXCOORD\" source=\"#" + id + "-uv\" offset=\"1\" set=\"" + std::to_string(set) +
                  "\"/>";
    std::string groups;
    for (const std::string& symbol : symbols)
        groups += "<triangles material=\"" + symbol + "\" count=\"1\">" + inputs + "<p>0 0 1 1 2 2</p></triangles>";
    const std::string xyz = "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
                            "<param name=\"Z\" type=\"float\"/>";
    const std::string st = "<param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/>";
    return "<geometry id=\"" + id + "\"><mesh><source id=\"" + id + "-p\"><float_array id=\"" + id +
           "-pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#" + id +
           "-pa\" count=\"3\" stride=\"3\">" + xyz + "</accessor></technique_common></source>"
           "<source id=\"" + id + "-uv\"><float_array id=\"" + id + "-uva\" count=\"6\">0 0 1 0 0 1</float_array>"
           "<technique_common><accessor source=\"#" + id + "-uva\" count=\"3\" stride=\"2\">" + st + "</accessor>"
           "</technique_common></source><vertices id=\"" + id + "-v\">"
           "<input semantic=\"POSITION\" source=\"#" + id + "-p\"/></vertices>" + groups + "</mesh></geometry>";
}

// A node instancing the geometry, binding each symbol to a target, with
// the bind_vertex_input elements given.
struct Binding {
    std::string symbol, target, inputs;
};
std::string Instance(const std::string& node, const std::string& geometry, const std::vector<Binding>& bindings) {
    std::string bound;
    for (const Binding& binding : bindings)
        bound += "<instance_material symbol=\"" + binding.symbol + "\" target=\"#" + binding.target + "\">" +
                 binding.inputs + "</instance_material>";
    return "<node id=\"" + node + "\"><instance_geometry url=\"#" + geometry + "\"><bind_material><technique_common>" +
           bound + "</technique_common></bind_material></instance_geometry></node>";
}

std::string SetOf(int set) {
    return "<bind_vertex_input semantic=\"CH\" input_semantic=\"TEXCOORD\" input_set=\"" + std::to_string(set) + "\"/>";
}

class ColladaTextureBindingsTest : public ColladaReaderTest {
protected:
    KDuzMesh* MeshOf(const char* node) {
        KDuzNode* found = Node(node);
        return found != nullptr ? dynamic_cast<KDuzMesh*>(found->GetNodeAttribute()) : nullptr;
    }
    // The texture of the channel each polygon of the layer shows (null for none).
    static std::vector<KDuzTexture*> Shown(KDuzMesh* mesh, int layer, int channel) {
        std::vector<KDuzTexture*> shown;
        const KDuzLayer* at = mesh != nullptr ? mesh->GetLayer(layer) : nullptr;
        const KDuzLayerElementTexture* textures = at != nullptr ? at->GetTexturesOfType(channel) : nullptr;
        for (int p = 0; mesh != nullptr && p < mesh->GetPolygonCount(); ++p) {
            const int index = textures != nullptr ? textures->GetIndexArray().GetAt(p, -1) : -1;
            shown.push_back(index >= 0 && index < textures->GetDirectArray().Count() ? textures->GetDirectArray()[index]
                                                                                      : nullptr);
        }
        return shown;
    }
};

// The coordinate set of the diffuse texture each node binds, as pycollada
// binds the document's instances.
std::map<std::string, std::string> PeerSets(const std::string& path) {
    std::map<std::string, std::string> sets;
    std::istringstream lines(LoadWithPeer(path));
    std::string line, node;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, name;
        words >> word >> name;
        if (word == "node") node = name;
        const size_t at = line.find(" set ");
        if (word == "texture" && at != std::string::npos) sets[node] = line.substr(at + 5);
    }
    return sets;
}

constexpr int kDiffuse = eLayerElementDiffuseTextures;
constexpr int kAmbient = 12;

// Every reference to an image made a texture of its own, all of one name:
// a write renamed them apart, each an image of its own, and the document
// written from that read grew new images again.
TEST_F(ColladaTextureBindingsTest, ReferencesToOneImageAlikeAreOneTexture) {
    const std::string wrapped = "<wrapU>FALSE</wrapU><wrapV>TRUE</wrapV><blend_mode>NONE</blend_mode>";
    ASSERT_TRUE(Read(Doc(
        Materials({{"a", Textured("diffuse")}, {"b", Textured("ambient")}, {"c", Textured("ambient", "img1", wrapped)}}) +
        "<library_geometries>" + Geometry("g", {"a", "b"}, {0}) + Geometry("h", {"c"}, {0}) + "</library_geometries>" +
        Scene(Instance("n", "g", {{"a", "a", ""}, {"b", "b", ""}}) + Instance("o", "h", {{"c", "c", ""}})))))
        << AllSaid();
    const std::vector<KDuzTexture*> diffuse = Shown(MeshOf("n"), 0, kDiffuse);
    const std::vector<KDuzTexture*> ambient = Shown(MeshOf("n"), 0, kAmbient);
    const std::vector<KDuzTexture*> wrappedAmbient = Shown(MeshOf("o"), 0, kAmbient);
    ASSERT_EQ(diffuse.size(), 2u);
    ASSERT_EQ(ambient.size(), 2u);
    ASSERT_EQ(wrappedAmbient.size(), 1u);
    ASSERT_NE(diffuse[0], nullptr);
    EXPECT_EQ(ambient[1], diffuse[0]);
    // Other wrap modes are another texture of the image.
    ASSERT_NE(wrappedAmbient[0], nullptr);
    EXPECT_NE(wrappedAmbient[0], diffuse[0]);
    EXPECT_EQ(wrappedAmbient[0]->GetWrapModeU(), 1);
}

// Texture coordinates bound per instance: the first instance_material of a
// symbol in the whole document held for every geometry, so one geometry's
// texture moved to the set another geometry binds.
TEST_F(ColladaTextureBindingsTest, EachGeometryTakesTheSetsItsOwnInstancesBind) {
    // A morph of g4 (to g5), whose instance binds the set of g4.
    const std::string morph =
        "<library_controllers><controller id=\"mc\"><morph source=\"#g4\" method=\"RELATIVE\">"
        "<source id=\"mt\"><IDREF_array id=\"mta\" count=\"1\">g5</IDREF_array><technique_common>"
        "<accessor source=\"#mta\" count=\"1\" stride=\"1\"/></technique_common></source>"
        "<source id=\"mw\"><float_array id=\"mwa\" count=\"1\">0.5</float_array><technique_common>"
        "<accessor source=\"#mwa\" count=\"1\" stride=\"1\"/></technique_common></source>"
        "<targets><input semantic=\"MORPH_TARGET\" source=\"#mt\"/><input semantic=\"MORPH_WEIGHT\" "
        "source=\"#mw\"/></targets></morph></controller></library_controllers>";
    const std::string morphed = "<node id=\"n4\"><instance_controller url=\"#mc\"><bind_material><technique_common>"
                                "<instance_material symbol=\"m\" target=\"#m\">" + SetOf(1) +
                                "</instance_material></technique_common></bind_material></instance_controller></node>";
    ASSERT_TRUE(Read(Doc(
        Materials({{"m", Textured("diffuse")}}) + "<library_geometries>" + Geometry("g1", {"m"}, {0, 1}) +
        Geometry("g2", {"m"}, {0, 1}) + Geometry("g3", {"m"}, {1}) + Geometry("g4", {"m"}, {0, 1}) +
        Geometry("g5", {"m"}, {0, 1}) + "</library_geometries>" + morph +
        Scene(Instance("n1", "g1", {{"m", "m", SetOf(0)}}) + Instance("n2", "g2", {{"m", "m", SetOf(1)}}) +
              // Binds no set: the texture takes the geometry's first.
              Instance("n3", "g3", {{"m", "m", ""}}) + morphed))))
        << AllSaid();
    struct Expected {
        const char* node;
        int layer;
    };
    for (const Expected& expected : {Expected{"n1", 0}, Expected{"n2", 1}, Expected{"n3", 1}, Expected{"n4", 1}}) {
        SCOPED_TRACE(expected.node);
        KDuzMesh* mesh = MeshOf(expected.node);
        ASSERT_NE(mesh, nullptr);
        for (int layer = 0; layer < mesh->GetLayerCount(); ++layer) {
            const std::vector<KDuzTexture*> shown = Shown(mesh, layer, kDiffuse);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0] != nullptr, layer == expected.layer) << "layer " << layer;
        }
    }
}

// Instances of one geometry that bind its textured material's texcoord to
// different sets: the geometry took the first instance's set, and every
// node showed the texture there.
TEST_F(ColladaTextureBindingsTest, EachInstanceTakesTheSetItBinds) {
    ASSERT_TRUE(Read(Doc(Materials({{"m", Textured("diffuse")}}) + "<library_geometries>" +
                         Geometry("g", {"m"}, {0, 1}) + "</library_geometries>" +
                         Scene(Instance("n1", "g", {{"m", "m", SetOf(0)}}) +
                               Instance("n2", "g", {{"m", "m", SetOf(1)}}) +
                               Instance("n3", "g", {{"m", "m", SetOf(0)}})))))
        << AllSaid();
    const std::map<std::string, std::string> expected = {{"n1", "0"}, {"n2", "1"}, {"n3", "0"}};
    EXPECT_EQ(PeerSets((folder / "test.dae").string()), expected);
    const auto expectLayers = [&] {
        for (const auto& [node, set] : expected) {
            SCOPED_TRACE(node);
            KDuzMesh* mesh = MeshOf(node.c_str());
            ASSERT_NE(mesh, nullptr);
            ASSERT_GE(mesh->GetLayerCount(), 2);
            for (int layer = 0; layer < mesh->GetLayerCount(); ++layer) {
                const std::vector<KDuzTexture*> shown = Shown(mesh, layer, kDiffuse);
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0] != nullptr, std::to_string(layer) == set) << "layer " << layer;
            }
        }
    };
    expectLayers();
    // Nodes that bind alike still share their mesh.
    EXPECT_EQ(MeshOf("n1"), MeshOf("n3"));
    // Written, each node binds the set of its texture's layer, and a read
    // of that gives the same layers again.
    const std::string written = (folder / "written.dae").string();
    ASSERT_TRUE(WriteScene(written));
    EXPECT_EQ(PeerSets(written), expected);
    scene = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(written)) << AllSaid();
    expectLayers();
}

// A polygon's own texture index went to the first layer's diffuse
// textures: a group with a texture of another channel showed it as its
// diffuse texture, and the groups before the first diffuse texture took
// that texture (the indices grew with zeros).
TEST_F(ColladaTextureBindingsTest, OnlyGroupsWithADiffuseTextureShowOne) {
    struct Case {
        const char* first;   // the material of the group before the diffuse one
        bool ambient;        // whether it has an ambient texture
    };
    for (const Case& c : {Case{"plain", false}, Case{"ambient", true}}) {
        SCOPED_TRACE(c.first);
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(Doc(
            Materials({{"plain", ""}, {"ambient", Textured("ambient", "img2")}, {"diffuse", Textured("diffuse")}}) +
            "<library_geometries>" + Geometry("g", {c.first, "diffuse"}, {0}) + "</library_geometries>" +
            Scene(Instance("n", "g", {{c.first, c.first, ""}, {"diffuse", "diffuse", ""}})))))
            << AllSaid();
        KDuzMesh* mesh = MeshOf("n");
        const std::vector<KDuzTexture*> diffuse = Shown(mesh, 0, kDiffuse);
        ASSERT_EQ(diffuse.size(), 2u);
        EXPECT_EQ(diffuse[0], nullptr);
        ASSERT_NE(diffuse[1], nullptr);
        EXPECT_STREQ(diffuse[1]->GetName(), "img1");
        const std::vector<KDuzTexture*> ambient = Shown(mesh, 0, kAmbient);
        ASSERT_EQ(ambient.size(), 2u);
        EXPECT_EQ(ambient[0] != nullptr, c.ambient);
        EXPECT_EQ(ambient[1], nullptr);
    }
}

// A node that binds a textured material in another symbol's place gets a
// mesh of its own; there a symbol it binds to another material kept the
// textures of the material the symbol names, which then went into that
// other material's effect when written.
TEST_F(ColladaTextureBindingsTest, AMeshOfItsOwnShowsOnlyTheTexturesOfTheMaterialsBound) {
    ASSERT_TRUE(Read(Doc(
        Materials({{"a", Textured("diffuse")}, {"b", ""}, {"c", Textured("diffuse", "img2")}}) +
        "<library_geometries>" + Geometry("g", {"a", "b"}, {0}) + "</library_geometries>" +
        Scene(Instance("same", "g", {{"a", "a", ""}, {"b", "b", ""}}) +
              Instance("other", "g", {{"a", "b", ""}, {"b", "c", ""}})))))
        << AllSaid();
    KDuzMesh* same = MeshOf("same");
    KDuzMesh* other = MeshOf("other");
    ASSERT_NE(same, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(same, other);
    const std::vector<KDuzTexture*> sameShown = Shown(same, 0, kDiffuse);
    ASSERT_EQ(sameShown.size(), 2u);
    ASSERT_NE(sameShown[0], nullptr);
    EXPECT_STREQ(sameShown[0]->GetName(), "img1");
    EXPECT_EQ(sameShown[1], nullptr);
    const std::vector<KDuzTexture*> otherShown = Shown(other, 0, kDiffuse);
    ASSERT_EQ(otherShown.size(), 2u);
    EXPECT_EQ(otherShown[0], nullptr);   // b, which has no texture
    ASSERT_NE(otherShown[1], nullptr);
    EXPECT_STREQ(otherShown[1]->GetName(), "img2");
    const KDuzLayerElementMaterial* materials = other->GetLayer(0)->GetMaterials();
    EXPECT_STREQ(materials->GetDirectArray()[materials->GetIndexArray()[0]]->GetName(), "b");
}

}  // namespace
}  // namespace colladatest
