// Ids made from one name and a suffix ("-lib", "-fx", "-image", a source's
// "-Position"...) may be spelled as the id of another element: every id of
// a written document is still unique, every reference names the element it
// stands for, and pycollada, the validators and our reader see the scene
// as it was, under the caller's names.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/collada/ColladaReaderFixture.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"

namespace colladatest {
namespace {

class ColladaIdClashesTest : public ColladaReaderTest {
protected:
    KDuzNode* Add(const char* name, KDuzObject* attribute = nullptr) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        if (attribute != nullptr) node->SetNodeAttribute(attribute);
        scene->GetRootNode()->AddChild(node);
        return node;
    }
    // A triangle, in a material when named.
    KDuzMesh* Triangle(const char* material = nullptr) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i == 1, i == 2, 0, 1);
        mesh->BeginPolygon();
        for (int corner = 0; corner < 3; ++corner) mesh->AddPolygon(corner);
        mesh->EndPolygon();
        if (material != nullptr) {
            mesh->InitMaterialIndices(KDuzLayerElement::eAllSame);
            mesh->AddMaterial(KDuzSurfacePhong::Create(manager, material));
        }
        return mesh;
    }
    KDuzTexture* Texture(const char* name) {
        KDuzTexture* texture = KDuzTexture::Create(manager, name);
        texture->SetFileName((folder / (std::string(name) + ".png")).string().c_str());
        return texture;
    }
    // The texture on the whole mesh's diffuse channel.
    static void Show(KDuzMesh* mesh, KDuzTexture* texture) {
        KDuzLayerElementTexture* textures = KDuzCreateLayerElementTexture(texture->GetSdkManager(), "");
        textures->SetMappingMode(KDuzLayerElement::eAllSame);
        textures->GetDirectArray().Add(texture);
        textures->GetIndexArray().Add(0);
        mesh->GetLayer(0)->SetTexturesOfType(eLayerElementDiffuseTextures, textures);
    }
    // The mesh gets a shape of the name, its first corner raised; with
    // keys, the node animates its weight.
    void AddShape(KDuzNode* node, const char* name, bool keyed) {
        auto* mesh = static_cast<KDuzMesh*>(node->GetNodeAttribute());
        KDuzShape* shape = KDuzShape::Create(manager, "");
        shape->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) shape->GetControlPoints()[i] = mesh->GetControlPoints()[i];
        shape->GetControlPoints()[0][2] = 1.0;
        ASSERT_EQ(mesh->AddShape(shape, name), 0);
        if (!keyed) return;
        KDuzTakeNode* take = node->CreateTakeNode("Take 001");
        ASSERT_TRUE(mesh->AddShapeChannelToTake(take, 0));
        KFCurve* weight = mesh->GetShapeChannel(take, 0);
        ASSERT_NE(weight, nullptr);
        KTime time;
        for (int key = 0; key < 2; ++key) {
            time.SetSecondDouble(key);
            weight->KeySet(key, time, key * 60.0f, kFCurveInterpolationLinear);
        }
        ASSERT_TRUE(node->SetCurrentTakeNodeByName("Take 001"));
    }

    // What a read must give back of each node, by name: its attribute, the
    // mesh's points and shapes with their weight keys, and its materials
    // (a material bound to another element has another name).
    static std::map<std::string, std::string> Summary(KDuzScene* of) {
        std::map<std::string, std::string> nodes;
        std::vector<KDuzNode*> pending{of->GetRootNode()};
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
            if (node == of->GetRootNode()) continue;
            std::ostringstream out;
            KDuzObject* attribute = node->GetNodeAttribute();
            // A node without attribute reads back with a null one.
            out << "attribute "
                << (attribute != nullptr ? KDuzNode::GetAttributeTypeOf(attribute) : KDuzNodeAttribute::eNull);
            if (auto* mesh = dynamic_cast<KDuzMesh*>(attribute)) {
                out << " points " << mesh->GetControlPointsCount();
                for (int s = 0; s < mesh->GetShapeCount(); ++s) {
                    const KFCurve* keys = mesh->GetShapeChannel(node->GetCurrentTakeNode(), s);
                    out << " shape " << mesh->GetShapeName(s) << " keys " << (keys != nullptr ? keys->KeyGetCount() : 0);
                }
                const KDuzLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
                for (int m = 0; materials != nullptr && m < materials->GetDirectArray().Count(); ++m) {
                    const KDuzSurfaceMaterial* material = materials->GetDirectArray()[m];
                    out << " material " << material->GetName();
                }
            }
            nodes[node->GetName()] = out.str();
        }
        return nodes;
    }
};

struct ClashCase {
    const char* what;
    std::function<void()> build;
};

TEST_F(ColladaIdClashesTest, IdsMadeFromNamesStayUniqueAndEveryReferenceFindsItsElement) {
    const std::vector<ClashCase> cases = {
        {"a node named as another's geometry", [this] {
             Add("X", Triangle("Red"));
             Add("X-lib");
         }},
        {"a node named as another's mesh sources and arrays", [this] {
             Add("A", Triangle());
             for (const char* name : {"A-lib-Position", "A-lib-Vertex", "A-lib-Position-array"}) Add(name);
         }},
        {"a material named as another's effect", [this] {
             Add("A", Triangle("M"));
             Add("B", Triangle("M-fx"));
         }},
        {"a camera and a light whose ids are nodes'", [this] {
             Add("Eye", KDuzCamera::Create(manager, ""));
             Add("Eye-lib");
             Add("Lamp", KDuzLight::Create(manager, ""));
             Add("Lamp-lib");
         }},
        {"a camera whose id is a morph target's", [this] {
             AddShape(Add("Face", Triangle()), "smile", false);
             Add("Face-smile", KDuzCamera::Create(manager, ""));
         }},
        {"an image named as a material", [this] {
             KDuzMesh* mesh = Triangle("Wood-image");
             Show(mesh, Texture("Wood"));
             Add("Box", mesh);
         }},
        {"a morph target named as another node's geometry", [this] {
             AddShape(Add("A", Triangle()), "B", false);
             Add("A-B", Triangle("Blue"));
         }},
        {"animated morph weights named as a node", [this] {
             AddShape(Add("Face", Triangle()), "smile", true);
             Add("Face-lib-morph-weights");
             Add("Face-lib-morph");
         }},
        {"a texture's own material named as a caller's material", [this] {
             KDuzMesh* textured = Triangle();
             KDuzTexture* stain = Texture("Stain");
             stain->SetMaterialMode(1);
             Show(textured, stain);
             Add("A", textured);
             Add("B", Triangle("Stain-diffuse-Material"));
         }},
    };
    for (const ClashCase& c : cases) {
        SCOPED_TRACE(c.what);
        scene = KDuzScene::Create(manager, "");
        c.build();
        const std::map<std::string, std::string> written = Summary(scene);
        const std::string path = (folder / "clash.dae").string();
        ASSERT_TRUE(WriteScene(path));
        const std::string peer = CheckIdsWithPeer(path);
        for (const char* fault : {"duplicate", "unresolved", "wrong"})
            EXPECT_EQ(peer.find(fault), std::string::npos) << peer;
        ExpectValidDocument(path);
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(ReadFile(path)) << AllSaid();
        std::map<std::string, std::string> read = Summary(scene);
        // The material made for a texture comes back as a material of the
        // node, another than the caller's of its name.
        if (written.count("A") != 0 && read.count("A") != 0 && written.at("A") != read.at("A")) {
            const std::string& a = read.at("A");
            EXPECT_NE(a.find(" material Stain"), std::string::npos) << a;
            read["A"] = a.substr(0, a.find(" material"));
        }
        EXPECT_EQ(read, written);
    }
}

// A scene whose names make no clash keeps the ids it was written with:
// stored documents and the peers' tests name them.
TEST_F(ColladaIdClashesTest, IdsOfScenesWithoutClashesAreTheNamesWithTheirSuffixes) {
    KDuzMesh* mesh = Triangle("Red");
    Show(mesh, Texture("Wood"));
    AddShape(Add("Box", mesh), "dent", true);
    Add("Eye", KDuzCamera::Create(manager, ""));
    const std::string path = (folder / "plain.dae").string();
    ASSERT_TRUE(WriteScene(path));
    const std::string peer = CheckIdsWithPeer(path);
    for (const char* line : {"node Box controller Box-lib-morph", "node Eye camera Eye-lib"})
        EXPECT_NE(peer.find(line), std::string::npos) << peer;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* id : {"Box-lib", "Box-lib-Position", "Box-lib-Position-array", "Box-lib-Vertex", "Box-dent-lib",
                           "Red", "Red-fx", "Wood-image", "Box-anim", "Box-lib-morph-weights"})
        EXPECT_NE(text.find(std::string(" id=\"") + id + "\""), std::string::npos) << id;
    EXPECT_NE(text.find("target=\"Box-lib-morph-weights(0)\""), std::string::npos);
}

}  // namespace
}  // namespace colladatest
