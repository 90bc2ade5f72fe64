// Ids made from a name and a suffix may be spelled as the id of another
// element: every id of a written document is still unique, every reference
// names the element it stands for, and pycollada, the validators and our
// reader see the scene as it was, under the caller's names.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/collada/ColladaReaderFixture.h"
#include "formats/collada/ColladaTestSupport.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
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
    // A node of the name showing a triangle skinned to a bone below it.
    void AddSkinned(const char* name) {
        KDuzMesh* mesh = Triangle();
        KDuzNode* node = Add(name, mesh);
        KDuzNode* bone = KDuzNode::Create(manager, "Bone");
        node->AddChild(bone);
        KDuzSkin* skin = KDuzSkin::Create(manager, "");
        mesh->AddDeformer(skin);
        KDuzCluster* cluster = KDuzCluster::Create(manager, "");
        cluster->SetLink(bone);
        cluster->SetLinkMode(KDuzCluster::eTotalOne);
        cluster->SetTransformMatrix(node->GetGlobalTransform());
        cluster->SetTransformLinkMatrix(bone->GetGlobalTransform());
        for (int p = 0; p < 3; ++p) cluster->AddControlPointIndex(p, 1.0);
        skin->ConnectSrcObject(cluster);
    }
    void SetAmbient() { scene->GetGlobalLightSettings()->SetAmbientColor(KDuzRGBAColor(0.25, 0.5, 0.75, 1)); }

    // What a read must give back: the scene's ambient colour, and of each
    // node by name its attribute, its mesh's points and skins and the names
    // of its materials (a material bound to another element has another).
    static std::map<std::string, std::string> Summary(KDuzScene* of) {
        std::map<std::string, std::string> summary;
        summary["(ambient)"] = std::to_string(of->GetGlobalLightSettings()->GetAmbientColor().mBlue);
        std::vector<KDuzNode*> pending{of->GetRootNode()};
        while (!pending.empty()) {
            KDuzNode* node = pending.back();
            pending.pop_back();
            for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
            if (node == of->GetRootNode()) continue;
            std::ostringstream out;
            KDuzObject* attribute = node->GetNodeAttribute();
            // A node without attribute, a bone too, reads back with a null one.
            const int type = attribute != nullptr ? KDuzNode::GetAttributeTypeOf(attribute) : KDuzNodeAttribute::eNull;
            out << "attribute " << (type == KDuzNodeAttribute::eSkeleton ? KDuzNodeAttribute::eNull : type);
            if (auto* mesh = dynamic_cast<KDuzMesh*>(attribute)) {
                out << " points " << mesh->GetControlPointsCount() << " skins "
                    << mesh->GetDeformerCountOfType(KDuzDeformer::eSkin);
                const KDuzLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
                for (int m = 0; materials != nullptr && m < materials->GetDirectArray().Count(); ++m)
                    out << " material " << materials->GetDirectArray()[m]->GetName();
            }
            summary[node->GetName()] = out.str();
        }
        return summary;
    }
};

// The caller's names are made XML names without "-" (so no name is spelled
// as an id made with a suffix of one), but a skin's controller ("Controller"
// after its node's name) and the scene's ambient light ("SceneAmbient-lib")
// may be spelled as the id of another element.
TEST_F(ColladaIdClashesTest, IdsMadeFromNamesStayUniqueAndEveryReferenceFindsItsElement) {
    struct ClashCase {
        const char* what;
        std::function<void()> build;
    };
    const std::vector<ClashCase> cases = {
        {"a skin controller named as a node", [this] {
             AddSkinned("Body");
             Add("BodyController");
         }},
        {"a skin controller named as a material", [this] {
             AddSkinned("Body");
             Add("Box", Triangle("BodyController"));
         }},
        {"the ambient light named as a node's light", [this] {
             SetAmbient();
             Add("SceneAmbient", KDuzLight::Create(manager, ""));
         }},
        {"the ambient light named as a node's camera", [this] {
             SetAmbient();
             Add("SceneAmbient", KDuzCamera::Create(manager, ""));
         }},
        {"the ambient light named as a node's geometry", [this] {
             SetAmbient();
             Add("SceneAmbient", Triangle("Red"));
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
        EXPECT_EQ(Summary(scene), written);
    }
}

}  // namespace
}  // namespace colladatest
