// The places of a node's own materials over a mesh it shares with another
// node: one destroyed leaves its place empty (null), so that those after it
// keep theirs; places past the last one listed go; one of a node alone on a
// mesh never shared closes up as a disconnect does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;

namespace {

class KDuzNodeObjectPlacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        scene = KDuzScene::Create(manager, "");
        mesh = KDuzMesh::Create(manager, "mesh");
        twin = AddNode("twin");
        reference = AddNode("reference");
        // The mesh names the reference's one material itself.
        KDuzSurfaceMaterial* meshOwn = KDuzSurfaceMaterial::Create(manager, "meshOwn");
        reference->ConnectSrcObject(meshOwn);
        mesh->AddMaterial(meshOwn);
        for (const char* name : {"a", "b", "c", "d"}) {
            KDuzSurfaceMaterial* material = KDuzSurfaceMaterial::Create(manager, name);
            twin->ConnectSrcObject(material);
            own.push_back(material);
        }
    }
    void TearDown() override { manager->Destroy(); }

    KDuzNode* AddNode(const char* name) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
        return node;
    }

    // The node's materials in their places: names, "-" for an emptied one.
    static std::string Places(const KDuzNode* node) {
        std::vector<KDuzObject*> places;
        node->CollectSrcObjectsByPlace(KDuzSurfaceMaterial::ClassId(), places);
        std::string text;
        for (const KDuzObject* object : places) text += object != nullptr ? object->GetName() : "-";
        return text;
    }

    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    KDuzMesh* mesh = nullptr;
    KDuzNode* twin = nullptr;
    KDuzNode* reference = nullptr;
    std::vector<KDuzSurfaceMaterial*> own;   // a, b, c, d
};

TEST_F(KDuzNodeObjectPlacesTest, DestroyedOwnMaterialsLeaveTheirPlaces) {
    struct Case {
        const char* name;
        std::vector<int> destroyed;   // of a, b, c, d, in order
        const char* places;
    };
    const Case cases[] = {
        {"nothing", {}, "abcd"},
        {"the first", {0}, "-bcd"},
        {"a middle one", {2}, "ab-d"},
        // Each counted past the places emptied before it, in any order.
        {"the second, then the first", {1, 0}, "--cd"},
        {"the first, then the third", {0, 2}, "-b-d"},
        {"the third, then the second", {2, 1}, "a--d"},
        // Nothing comes after the last: its place goes, and those emptied
        // just before it.
        {"the last", {3}, "abc"},
        {"the third, then the last", {2, 3}, "ab"},
        {"all", {0, 1, 2, 3}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        own.clear();
        SetUp();
        for (int k : c.destroyed) own[static_cast<size_t>(k)]->Destroy();
        EXPECT_EQ(Places(twin), c.places);
        EXPECT_EQ(Places(reference), "meshOwn");
    }
}

// A disconnect is no destroy: the objects after it move up, and places
// emptied before that no longer come before any of them go.
TEST_F(KDuzNodeObjectPlacesTest, DisconnectsCloseUpAndDropTrailingPlaces) {
    own[1]->Destroy();
    twin->DisconnectSrcObject(own[2]);
    EXPECT_EQ(Places(twin), "a-d");
    twin->DisconnectSrcObject(own[3]);
    EXPECT_EQ(Places(twin), "a");
    // A material connected afterwards takes the next place.
    twin->ConnectSrcObject(own[3]);
    EXPECT_EQ(Places(twin), "ad");
}

// Places are kept on every node of a mesh that is or was shared: for the
// materials the mesh's layers name too (its entries keep theirs alike), and
// after the other nodes went; not on a node alone on a mesh never shared,
// whose list closes up as a disconnect does. Those of materials and of
// textures apart.
TEST_F(KDuzNodeObjectPlacesTest, PlacesAreKeptOnceTheMeshIsShared) {
    // The mesh names b itself.
    mesh->AddMaterial(own[1]);
    own[1]->Destroy();
    EXPECT_EQ(Places(twin), "a-cd");

    reference->Destroy();
    own[0]->Destroy();
    EXPECT_EQ(Places(twin), "--cd");

    // Materials and textures keep their places apart.
    KDuzTexture* first = KDuzTexture::Create(manager, "t1");
    KDuzTexture* second = KDuzTexture::Create(manager, "t2");
    twin->ConnectSrcObject(first);
    twin->ConnectSrcObject(second);
    first->Destroy();
    EXPECT_EQ(Places(twin), "--cd");
    own[2]->Destroy();
    EXPECT_EQ(Places(twin), "---d");
    std::vector<KDuzObject*> textures;
    twin->CollectSrcObjectsByPlace(KDuzTexture::ClassId(), textures);
    EXPECT_EQ(textures, (std::vector<KDuzObject*>{nullptr, second}));

    // A node alone on a mesh of its own.
    KDuzNode* alone = KDuzNode::Create(manager, "alone");
    scene->GetRootNode()->AddChild(alone);
    alone->SetNodeAttribute(KDuzMesh::Create(manager, "single"));
    std::vector<KDuzSurfaceMaterial*> listed;
    for (const char* name : {"x", "y", "z"}) {
        listed.push_back(KDuzSurfaceMaterial::Create(manager, name));
        alone->ConnectSrcObject(listed.back());
    }
    listed[1]->Destroy();
    EXPECT_EQ(Places(alone), "xz");
}

}  // namespace
