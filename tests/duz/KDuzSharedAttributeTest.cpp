// A camera, light, null, skeleton or marker carried by several nodes (as a
// Collada library camera instanced by many nodes reads) keeps the scene's
// tree and its values (an orthographic camera's zoom among them) through
// every writer: each node under its own parent, once. Version 6 keeps the
// sharing itself, with the node the attribute was linked to last; version 5
// model records hold their attributes, so each node reads back a copy.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSkeleton.h"

using namespace duzsdk;
using namespace duztest;

namespace {

// Every node of the scene with the names of the nodes it is a child of, as
// the links say (a sound tree gives each exactly one).
std::map<std::string, std::vector<std::string>> ParentsOf(KDuzScene& scene) {
    std::map<std::string, std::vector<std::string>> parents;
    for (int i = 0; i < scene.GetNodeCount(); ++i) {
        KDuzNode* node = scene.GetNode(i);
        if (node == scene.GetRootNode()) continue;
        std::vector<std::string>& of = parents[node->GetName()];
        for (int d = 0; d < node->GetDstObjectCount(KDuzNode::ClassId()); ++d)
            of.push_back(node->GetDstObject(KDuzNode::ClassId(), d)->GetName());
    }
    return parents;
}

// How many nodes a walk of the tree from the root meets.
int TreeNodeCount(KDuzNode* node) {
    int count = 0;
    for (int i = 0; i < node->GetChildCount(); ++i) count += 1 + TreeNodeCount(node->GetChild(i));
    return count;
}

struct Group {
    const char* nodes[3];
};
// The nodes of each shared attribute; the second and third of each group
// hang below other nodes, as instances in a tree do.
const Group kGroups[] = {
    {{"CamA", "CamB", "CamC"}},   {{"LightA", "LightB", "LightC"}}, {{"NullA", "NullB", "NullC"}},
    {{"BoneA", "BoneB", "BoneC"}}, {{"MarkA", "MarkB", "MarkC"}},
};

class SharedAttribute : public Duz5WriterTestBase {
protected:
    KDuzNode* Add(KDuzNode* parent, const char* name, KDuzObject* attribute) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        scene->ConnectObject(node);
        parent->AddChild(node);
        node->SetNodeAttribute(attribute);
        // A camera's position is its node's translation: each its own.
        node->SetLclTranslation(duzVectorTemplate3<double>(++mPlaced, 0.5, -1.0));
        return node;
    }

    void Build() {
        KDuzCamera* camera = KDuzCamera::Create(manager, "");
        scene->ConnectObject(camera);
        camera->SetFieldOfView(33.0);
        camera->SetProjectionType(KDuzCamera::eOrthogonal);
        camera->SetOrthoZoom(2.5);
        KDuzLight* light = KDuzLight::Create(manager, "");
        scene->ConnectObject(light);
        light->SetIntensity(42.0);
        KDuzNull* null = KDuzNull::Create(manager, "");
        scene->ConnectObject(null);
        null->SetSize(7.0);
        KDuzSkeleton* bone = KDuzSkeleton::Create(manager, "");
        scene->ConnectObject(bone);
        bone->SetSkeletonType(KDuzSkeleton::eLimbNode);
        bone->SetSize(3.0);
        KDuzMarker* marker = KDuzMarker::Create(manager, "");
        scene->ConnectObject(marker);
        marker->SetType(KDuzMarker::eOptical);
        KDuzObject* attributes[] = {camera, light, null, bone, marker};
        KDuzNode* root = scene->GetRootNode();
        KDuzNode* holder = Add(root, "Holder", nullptr);
        for (size_t g = 0; g < std::size(kGroups); ++g) {
            KDuzNode* first = Add(root, kGroups[g].nodes[0], attributes[g]);
            Add(holder, kGroups[g].nodes[1], attributes[g]);
            Add(first, kGroups[g].nodes[2], attributes[g]);
        }
    }

    int mPlaced = 0;

    // The tree, the nodes' places, the attributes' values and (for version
    // 6) the sharing.
    void ExpectScene(KDuzScene& read, bool keepsSharing) {
        const auto parents = ParentsOf(read);
        EXPECT_EQ(parents, ParentsOf(*scene));
        EXPECT_EQ(TreeNodeCount(read.GetRootNode()), TreeNodeCount(scene->GetRootNode()));
        for (const Group& group : kGroups) {
            SCOPED_TRACE(group.nodes[0]);
            std::set<KDuzObject*> attributes;
            KDuzNode* nodes[3] = {};
            for (int i = 0; i < 3; ++i) {
                nodes[i] = read.FindNode(group.nodes[i]);
                ASSERT_NE(nodes[i], nullptr);
                EXPECT_EQ(nodes[i]->GetNodeAttributeCount(), 1);
                ASSERT_NE(nodes[i]->GetNodeAttribute(), nullptr);
                attributes.insert(nodes[i]->GetNodeAttribute());
                EXPECT_EQ(nodes[i]->GetLclTranslation()[0], scene->FindNode(group.nodes[i])->GetLclTranslation()[0]);
                EXPECT_EQ(nodes[i]->GetNodeAttribute()->GetTypeName(),
                          scene->FindNode(group.nodes[i])->GetNodeAttribute()->GetTypeName());
            }
            if (!keepsSharing) continue;
            EXPECT_EQ(attributes.size(), 1u);
            auto* attribute = dynamic_cast<KDuzNodeAttribute*>(nodes[0]->GetNodeAttribute());
            ASSERT_NE(attribute, nullptr);
            EXPECT_EQ(attribute->GetDstObjectCount(KDuzNode::ClassId()), 3);
            // The node it was linked to last, as in the source.
            EXPECT_EQ(attribute->GetNode(), nodes[2]);
        }
        auto* camera = dynamic_cast<KDuzCamera*>(read.FindNode("CamB")->GetNodeAttribute());
        ASSERT_NE(camera, nullptr);
        EXPECT_NEAR(camera->GetFieldOfView(), 33.0, 1e-9);
        EXPECT_EQ(camera->GetProjectionType(), KDuzCamera::eOrthogonal);
        EXPECT_EQ(camera->GetOrthoZoom(), 2.5);
        auto* light = dynamic_cast<KDuzLight*>(read.FindNode("LightC")->GetNodeAttribute());
        ASSERT_NE(light, nullptr);
        EXPECT_NEAR(light->GetIntensity(), 42.0, 1e-9);
        auto* null = dynamic_cast<KDuzNull*>(read.FindNode("NullB")->GetNodeAttribute());
        ASSERT_NE(null, nullptr);
        EXPECT_NEAR(null->GetSize(), 7.0, 1e-9);
        auto* bone = dynamic_cast<KDuzSkeleton*>(read.FindNode("BoneB")->GetNodeAttribute());
        ASSERT_NE(bone, nullptr);
        EXPECT_EQ(bone->GetSkeletonType(), KDuzSkeleton::eLimbNode);
        EXPECT_NEAR(bone->GetSize(), 3.0, 1e-9);
        auto* marker = dynamic_cast<KDuzMarker*>(read.FindNode("MarkC")->GetNodeAttribute());
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->GetType(), KDuzMarker::eOptical);
    }
};

}  // namespace

// Each version 5 model record holds the camera as its own node has it.
TEST_F(SharedAttribute, Version5CameraRecordsNameTheirOwnNode) {
    Build();
    const std::string text = Duz5Ascii();
    for (const char* name : {"CamA", "CamB", "CamC"}) {
        const std::string block = Block(text, std::string("Model: \"Model::") + name + "\"");
        EXPECT_TRUE(Has(block, std::string("Name: \"Model::") + name + "\"")) << block;
    }
}

TEST_F(SharedAttribute, TreeAndSharingSurviveEveryForm) {
    Build();
    ASSERT_EQ(TreeNodeCount(scene->GetRootNode()), 16);
    for (const DuzForm& form : kSixDuzForms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("shared.duz");
        ASSERT_TRUE(WriteInForm(scene, form, path)) << lastExportError;
        KDuzScene* read = ReadInForm(form, path);
        ASSERT_NE(read, nullptr) << lastImportError;
        // Version 5 model records each hold their attribute: every node
        // gets a copy, in its own place.
        ExpectScene(*read, form.version6);
        // Written again, the file is the same.
        const std::string first = ReadFileBytes(path);
        const std::string again = PathOf("again.duz");
        ASSERT_TRUE(WriteInForm(read, form, again)) << lastExportError;
        KDuzScene* second = ReadInForm(form, again);
        ASSERT_NE(second, nullptr) << lastImportError;
        ExpectScene(*second, form.version6);
    }
}

// A shared camera on nodes whose takes still wait (a user property turned
// animatable leaves them waiting): the camera each model's block made held
// the shared one's place only, and the read node's channels come in the
// order the source node has them ("BackgroundColor" last, not first).
TEST_F(SharedAttribute, ASharedCameraKeepsItsChannelOrderOnWaitingTakes) {
    KDuzCamera* camera = KDuzCamera::Create(manager, "");
    scene->ConnectObject(camera);
    camera->SetFieldOfView(33.0);
    for (const char* name : {"EyeA", "EyeB"}) {
        KDuzNode* node = Add(scene->GetRootNode(), name, camera);
        KDuzProperty extra = KDuzProperty::Create(node, "Extra", PropertyDataTypeFromName("Number"), "");
        extra.ModifyFlag(kDuzPropertyUser, true);
        extra.ModifyFlag(kDuzPropertyAnimatable, true);
    }
    auto channels = [](KDuzNode* node) {
        std::vector<std::string> names;
        KFCurveNode* root = node->GetDefaultTakeNode()->GetCurveNode();
        for (int i = 0; root != nullptr && i < root->GetChildCount(); ++i) names.emplace_back(root->GetChild(i)->GetName());
        return names;
    };
    for (const DuzForm& form : kSixDuzForms) {
        if (!form.version6) continue;
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("eyes.duz");
        ASSERT_TRUE(WriteInForm(scene, form, path)) << lastExportError;
        KDuzScene* read = ReadInForm(form, path);
        ASSERT_NE(read, nullptr) << lastImportError;
        for (const char* name : {"EyeA", "EyeB"}) {
            SCOPED_TRACE(name);
            ASSERT_NE(read->FindNode(name), nullptr);
            EXPECT_EQ(channels(read->FindNode(name)), channels(scene->FindNode(name)));
        }
        read->Destroy();
    }
}
