// Names of nodes, materials and textures through a Collada write and read:
// ids are XML names, unique in the document, while the "name" attributes
// carry the names as the caller gave them; the reader takes those back, and
// a document whose elements have ids alone reads as ever.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "formats/collada/ColladaReaderFixture.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"

namespace colladatest {
namespace {

class ColladaElementNamesTest : public ColladaReaderTest {
protected:
    // A node showing a triangle in one material, with a texture when given.
    KDuzNode* AddShown(const char* nodeName, const char* materialName, const char* textureName = nullptr) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i == 1, i == 2, 0, 1);
        mesh->BeginPolygon();
        for (int corner = 0; corner < 3; ++corner) mesh->AddPolygon(corner);
        mesh->EndPolygon();
        mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
        KDuzSurfacePhong* material = KDuzSurfacePhong::Create(manager, materialName);
        mesh->AddMaterial(material);
        if (textureName != nullptr) {
            KDuzTexture* texture = KDuzTexture::Create(manager, textureName);
            texture->SetFileName((folder / "wood.png").string().c_str());
            KDuzLayerElementTexture* textures = KDuzCreateLayerElementTexture(manager, "");
            textures->SetMappingMode(KDuzLayerElement::eAllSame);
            textures->GetDirectArray().Add(texture);
            textures->GetIndexArray().Add(0);
            mesh->GetLayer(0)->SetTexturesOfType(eLayerElementDiffuseTextures, textures);
        }
        KDuzNode* node = KDuzNode::Create(manager, nodeName);
        node->SetNodeAttribute(mesh);
        scene->GetRootNode()->AddChild(node);
        return node;
    }

    static std::multiset<std::string> NodeNames(KDuzScene* of) {
        std::multiset<std::string> names;
        for (int i = 0; i < of->GetRootNode()->GetChildCount(); ++i) names.insert(of->GetRootNode()->GetChild(i)->GetName());
        return names;
    }
    static std::multiset<std::string> MaterialNames(KDuzScene* of) {
        std::multiset<std::string> names;
        for (int i = 0; i < of->GetMaterialCount(); ++i) names.insert(of->GetMaterial(i)->GetName());
        return names;
    }
    static std::multiset<std::string> TextureNames(KDuzScene* of) {
        std::multiset<std::string> names;
        for (int i = 0; i < of->GetTextureCount(); ++i) names.insert(of->GetTexture(i)->GetName());
        return names;
    }
    static std::string Text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The values of every attribute `attribute` in the text.
    static std::vector<std::string> AttributeValues(const std::string& text, const std::string& attribute) {
        std::vector<std::string> values;
        const std::string key = " " + attribute + "=\"";
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const std::size_t start = at + key.size();
            values.push_back(text.substr(start, text.find('"', start) - start));
        }
        return values;
    }
};

TEST_F(ColladaElementNamesTest, NamesThatAreNoIdsComeBackAsTheCallerGaveThem) {
    // Blanks, brackets, name spaces, a leading digit, letters beyond ASCII
    // and the controls a document holds; two nodes of one name beside a
    // caller's name of the form the second would be given, a material
    // named as a node.
    AddShown("Left Arm (2)", "Red Paint (glossy)", "Wood & Grain");
    AddShown("Ärm", "Färbe");
    AddShown("a:b", "m:1");
    AddShown("2nd", "2nd coat");
    AddShown("Box", "Box");
    AddShown("Box", "<\"quoted\">");
    AddShown("Box_ncl1_1", "line\nfeed\rreturn", "tab\ttexture");
    AddShown("tab\there", "del\x7f");
    const std::string path = (folder / "names.dae").string();
    ASSERT_TRUE(WriteScene(path));
    ExpectValidDocument(path);
    EXPECT_EQ(LoadWithPeer(path).find("FAILED"), std::string::npos);

    // Every id is unique in the document.
    const std::vector<std::string> ids = AttributeValues(Text(path), "id");
    std::multiset<std::string> repeated(ids.begin(), ids.end());
    for (const std::string& id : std::set<std::string>(ids.begin(), ids.end())) repeated.erase(repeated.find(id));
    EXPECT_TRUE(repeated.empty()) << "\"" << *repeated.begin() << "\"";

    // The caller's scene keeps its names; the read gives them back, the
    // second node of one name made apart from the first by a name no other
    // node holds.
    const std::multiset<std::string> nodes = NodeNames(scene);
    const std::multiset<std::string> materials = MaterialNames(scene);
    const std::multiset<std::string> textures = TextureNames(scene);
    scene = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(path));
    std::multiset<std::string> unique = nodes;
    unique.erase(unique.find("Box"));
    unique.insert("Box_ncl1_2");
    EXPECT_EQ(NodeNames(scene), unique);
    EXPECT_EQ(MaterialNames(scene), materials);
    EXPECT_EQ(TextureNames(scene), textures);
}

TEST_F(ColladaElementNamesTest, NodesTooDeepForTheExtraReadBackUnderTheirIds) {
    // Readers built on libxml2 take documents nested 257 elements deep: the
    // extra of the document's 251st nested node lies that deep, the next
    // node's would lie deeper.
    KDuzNode* parent = scene->GetRootNode();
    for (int i = 0; i < 252; ++i) {
        KDuzNode* node = KDuzNode::Create(manager, ((i < 250 ? "n" : "n ") + std::to_string(i)).c_str());
        parent->AddChild(node);
        parent = node;
    }
    const std::string path = (folder / "deep.dae").string();
    ASSERT_TRUE(WriteScene(path));
    EXPECT_EQ(ValidateAgainstSchema(path), "");
    EXPECT_EQ(LoadWithPeer(path).find("FAILED"), std::string::npos);
    scene = KDuzScene::Create(manager, "");
    ASSERT_TRUE(ReadFile(path)) << AllSaid();
    EXPECT_NE(scene->GetRootNode()->FindChild("n 250", true), nullptr);
    EXPECT_NE(scene->GetRootNode()->FindChild("n_251", true), nullptr);
}

// The extra our writer keeps a name in, for an element of the document.
std::string OwnName(const std::string& name, const std::string& profile = "DUZ") {
    return "<extra><technique profile=\"" + profile + "\"><object name=\"" + name + "\"/></technique></extra>";
}

TEST_F(ColladaElementNamesTest, TheReaderTakesTheNamesOurExtrasKeepAndNoOthers) {
    // Elements of ids alone, or with name attributes, read as ever: by
    // their ids, cleaned by the read's renaming.
    const std::string nodes =
        "<node id=\"a.b\"/><node id=\"n1\" name=\"Left_Arm\"/>"
        "<node id=\"n2\">" + OwnName("Left Arm (2)") + "</node>"
        "<node id=\"n3\">" + OwnName("tab&#9;here") + "</node>"
        "<node id=\"t1\">" + OwnName("Twin") + "</node><node id=\"t2\">" + OwnName("Twin") + "</node>"
        "<node id=\"n4\">" + OwnName("Not Ours", "OTHER") + "</node><node id=\"n5\">" + OwnName("") + "</node>"
        "<node id=\"p\"><node id=\"c\">" + OwnName("Child One") + "</node></node>";
    std::string document = Doc(
        "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><lambert/></technique>"
        "</profile_COMMON></effect></library_effects><library_materials>"
        "<material id=\"m1\"><instance_effect url=\"#fx\"/>" + OwnName("Red Paint") + "</material>"
        "<material id=\"m2\" name=\"Blue_Paint\"><instance_effect url=\"#fx\"/></material>"
        "<material id=\"m3\"><instance_effect url=\"#fx\"/>" + OwnName("Tab&#10;Paint") + "</material>"
        "</library_materials>" + ShowingMaterials({"m1", "m2", "m3"}));
    const std::string scene = "<visual_scene id=\"vs\">";
    document.insert(document.find(scene) + scene.size(), nodes);
    ASSERT_TRUE(Read(document)) << AllSaid();
    EXPECT_EQ(NodeNames(this->scene), (std::multiset<std::string>{"a_b", "n1", "Left Arm (2)", "tab\there", "Twin",
                                                                   "Twin_ncl1_1", "n4", "n5", "p", "shown"}));
    EXPECT_NE(this->scene->GetRootNode()->FindChild("Child One", true), nullptr);
    EXPECT_EQ(MaterialNames(this->scene), (std::multiset<std::string>{"Red Paint", "m2", "Tab\nPaint"}));
}

}  // namespace
}  // namespace colladatest
