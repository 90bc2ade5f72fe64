/*
 * Exercises KDuzScene through a fixture that caches the scene's root node and adds children below
 * it. The tests first check what a new scene holds and how ConnectObject refuses a second link,
 * including one asked for from inside a connection notice. Further tests cover the class-filtered
 * object lists, character objects, takes and take descriptions, and node-attribute lists in tree
 * or connection order. Clear is checked against nodes a file hung elsewhere, against parts made
 * ahead, and against objects destroyed behind the scene's back. The last tests check root
 * protection, skeleton inherit-type conversion, full destruction and the order of the scene's
 * lists under many shuffled destructions.
 */
#include "sdk/scene/KDuzScene.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzGenericNode.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzGlobalTimeSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzSkeleton.h"

#include <gtest/gtest.h>

#include "support/SceneTestFixture.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

class KDuzSceneTest : public SceneTestFixture {
protected:
    void SetUp() override {
        SceneTestFixture::SetUp();
        if (HasFatalFailure()) return;
        root = scene->GetRootNode();
        ASSERT_NE(root, nullptr);
    }

    // AddChild is what brings the new node into the scene, with no separate ConnectObject.
    KDuzNode* AddNode(KDuzNode* parent, const char* name) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        EXPECT_NE(node, nullptr);
        if (node != nullptr) {
            EXPECT_TRUE(parent->AddChild(node));
        }
        return node;
    }

    // Keeps array order, so comparisons check order as well as content.
    static std::vector<std::string> Names(const KPointerArray<KDuzNode>& nodes) {
        std::vector<std::string> names;
        for (KDuzNode* node : nodes) names.push_back(node->GetName());
        return names;
    }

    KDuzNode* root = nullptr;
};

TEST_F(KDuzSceneTest, NewSceneHoldsItsNodesAndSettings) {
    EXPECT_TRUE(scene->Is(KDuzClassIdOf(eDuzClassScene)));
    EXPECT_STREQ(scene->GetNamePrefix().Buffer(), "Scene::");
    EXPECT_STREQ(root->GetName(), "RootNode");
    EXPECT_EQ(root->GetScene(), scene);

    KDuzNode* switcherNode = scene->GetCameraSwitcherNode();
    ASSERT_NE(switcherNode, nullptr);
    EXPECT_STREQ(switcherNode->GetName(), "Camera Switcher");
    EXPECT_FALSE(switcherNode->GetVisibility());
    // The expected shading mode is kept exactly as a new scene sets it.
    EXPECT_EQ(switcherNode->GetShadingMode(), 1);
    EXPECT_NE(dynamic_cast<KDuzCameraSwitcher*>(switcherNode->GetNodeAttribute()), nullptr);

    // The producer nodes of the camera settings are not the scene's.
    EXPECT_EQ(scene->GetNodeCount(), 2);
    EXPECT_EQ(scene->GetNode(0), root);
    EXPECT_EQ(scene->GetNode(1), switcherNode);
    EXPECT_EQ(scene->GetNode(2), nullptr);
    EXPECT_EQ(scene->GetSrcObjectCount(KDuzClassIdOf(eDuzClassGlobalSettings)), 1);
    ASSERT_NE(scene->GetGlobalSettings(), nullptr);
    EXPECT_STREQ(scene->GetGlobalSettings()->GetName(), "GlobalSettings");
    EXPECT_NE(scene->GetGlobalLightSettings(), nullptr);
    EXPECT_NE(scene->GetGlobalCameraSettings(), nullptr);
    EXPECT_NE(scene->GetGlobalTimeSettings(), nullptr);
    EXPECT_STREQ(scene->GetCurrentTakeName(), "");
    EXPECT_EQ(scene->GetTakeDescriptionCount(), 0);
    EXPECT_EQ(scene->GetSceneInfo(), nullptr);
    EXPECT_EQ(scene->GetPoseCount(), 0);
    EXPECT_EQ(scene->GetMaterialCount(), 0);
    EXPECT_EQ(scene->GetMaterial(0), nullptr);
}

// Null is refused, the first link succeeds, and a second one is refused, so the pose is listed
// once.
TEST_F(KDuzSceneTest, ConnectionGuardRefusesASecondConnection) {
    KDuzPose* pose = KDuzPose::Create(manager, "pose");
    EXPECT_FALSE(scene->ConnectObject(nullptr));
    EXPECT_TRUE(scene->ConnectObject(pose));
    EXPECT_FALSE(scene->ConnectObject(pose));
    EXPECT_EQ(scene->GetPoseCount(), 1);
    EXPECT_EQ(scene->GetPose(0), pose);
}

// An object that, told it is linked to a scene, asks for the same link
// again: the guard refuses it whichever way the first link came, also when
// the object joined the scene by itself (which skips asking the list).
TEST_F(KDuzSceneTest, ConnectionGuardRefusesTheSameLinkAskedFromItsNotice) {
    // When told it became a source of a scene, the object asks that scene to connect it again,
    // from inside the notice.
    class AsksAgain : public KDuzObject {
    public:
        using KDuzObject::KDuzObject;
        bool ConnectNotify(const KDuzConnectEvent& event) override {
            if (event.source == this && event.code == eDuzConnectedSource && !asking) {
                auto* target = dynamic_cast<KDuzScene*>(event.destination);
                // The flag limits this to one nested request, so a scene that took the link again
                // could not recurse without end.
                asking = true;   // once, also should the scene take the link again
                if (target != nullptr) asked.push_back(target->ConnectObject(this));
            }
            // Forwards to the base so its normal connection handling still runs.
            return KDuzObject::ConnectNotify(event);
        }
        std::vector<bool> asked;
        bool asking = false;
    };
    struct Case {
        const char* name;
        bool byJoining;   // ConnectToScene, else the scene's ConnectObject
    };
    for (const Case& c : {Case{"joining", true}, Case{"connected by the scene", false}}) {
        SCOPED_TRACE(c.name);
        // Made with new and registered by hand, with PostCreate run before RegisterObject.
        auto* object = new AsksAgain(manager, "again");
        object->PostCreate();
        ASSERT_TRUE(manager->RegisterObject(object));
        if (c.byJoining) {
            object->ConnectToScene(scene);
        } else {
            EXPECT_TRUE(scene->ConnectObject(object));
        }
        // Exactly one nested request was made, and it was refused.
        EXPECT_EQ(object->asked, std::vector<bool>{false});
        EXPECT_EQ(object->GetScene(), scene);
        const KPlug* plug = scene->GetInternalPlug();
        int links = 0;
        // Counts the scene plug's sources that are this object's plug; one link shows the refused
        // request added no second one.
        for (int i = 0; i < plug->GetSourceCount(); ++i) links += plug->GetSource(i) == object->GetInternalPlug();
        EXPECT_EQ(links, 1);
        // Asked again later, from outside any notice, it is refused too.
        EXPECT_FALSE(scene->ConnectObject(object));
        // Destroyed so that the next case starts with a new object.
        object->Destroy();
    }
}

TEST_F(KDuzSceneTest, NodesJoinTheSceneThroughTheTree) {
    KDuzNode* a = AddNode(root, "A");
    KDuzNode* b = AddNode(a, "B");
    EXPECT_EQ(b->GetScene(), scene);
    // Four means the root, the switcher node, A and B.
    EXPECT_EQ(scene->GetNodeCount(), 4);
    EXPECT_EQ(scene->FindNode("B"), b);
    EXPECT_EQ(scene->FindNode("b"), nullptr);   // case-sensitive
    EXPECT_EQ(scene->FindNode(nullptr), nullptr);
}

TEST_F(KDuzSceneTest, ObjectListsByClass) {
    KDuzGenericNode* generic = KDuzGenericNode::Create(manager, "generic");
    ASSERT_NE(generic, nullptr);
    ASSERT_TRUE(scene->ConnectObject(generic));
    EXPECT_EQ(scene->GetGenericNodeCount(), 1);
    EXPECT_EQ(scene->GetGenericNode(0), generic);
    EXPECT_EQ(scene->FindGenericNode("generic"), generic);
    EXPECT_EQ(scene->FindGenericNode("other"), nullptr);
    // Nodes and generic nodes are take-node containers.
    EXPECT_EQ(scene->GetTakeNodeContainerCount(), 3);
    EXPECT_EQ(scene->GetTakeNodeContainer(2), generic);
    EXPECT_EQ(scene->GetTakeNodeContainer(3), nullptr);
}

TEST_F(KDuzSceneTest, CreatedCharacterObjectsReportTheirIndex) {
    // Each Create returns the new object's index in its own list; characters and character poses
    // are numbered separately.
    EXPECT_EQ(scene->CreateCharacter("c0"), 0);
    EXPECT_EQ(scene->CreateCharacter("c1"), 1);
    EXPECT_EQ(scene->CreateControlSetPlug("plug"), 0);
    EXPECT_EQ(scene->CreateCharacterPose("p0"), 0);
    EXPECT_EQ(scene->CreateCharacterPose("p1"), 1);
    EXPECT_EQ(scene->GetCharacterCount(), 2);
    EXPECT_EQ(scene->GetControlSetPlugCount(), 1);
    ASSERT_EQ(scene->GetCharacterPoseCount(), 2);

    // Index 2 is past the end and -1 is negative; both are refused.
    EXPECT_FALSE(scene->DestroyCharacterPose(2));
    EXPECT_FALSE(scene->DestroyCharacterPose(-1));
    KDuzObject* second = scene->GetCharacterPose(1);
    // Destroying index 0 shifts the former index 1 down to 0.
    EXPECT_TRUE(scene->DestroyCharacterPose(0));
    EXPECT_EQ(scene->GetCharacterPoseCount(), 1);
    EXPECT_EQ(scene->GetCharacterPose(0), second);
}

TEST_F(KDuzSceneTest, SetCurrentTakeSwitchesEveryContainerThatHasTheTake) {
    KDuzNode* a = AddNode(root, "A");
    ASSERT_NE(a->CreateTakeNode("Walk"), nullptr);

    // Every container has Default; Walk exists only on A, so switching to it returns false with
    // the take error, yet the name is still recorded.
    EXPECT_TRUE(scene->SetCurrentTake("Default"));
    EXPECT_FALSE(scene->SetCurrentTake("Walk"));
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Walk");
    EXPECT_EQ(scene->GetError().GetLastErrorIndex(), KDuzScene::eTakeError);
    EXPECT_STREQ(scene->GetError().GetLastErrorString(), "Not all nodes have a take node called Walk");
    // The container that had the take switched; nothing was undone.
    EXPECT_STREQ(a->GetCurrentTakeNode()->GetName(), "Walk");
    EXPECT_STREQ(root->GetCurrentTakeNode()->GetName(), "Default");
}

TEST_F(KDuzSceneTest, SetCurrentTakeWithoutContainersSucceeds) {
    // With root and switcher node removed from the scene, no container is left to lack the take,
    // so any name succeeds.
    scene->DisconnectSrcObject(root);
    scene->DisconnectSrcObject(scene->GetCameraSwitcherNode());
    ASSERT_EQ(scene->GetTakeNodeContainerCount(), 0);
    EXPECT_TRUE(scene->SetCurrentTake("Anything"));
    EXPECT_STREQ(scene->GetCurrentTakeName(), "Anything");
}

TEST_F(KDuzSceneTest, TakeNameListHoldsEachNameOnceInOrderOfFirstAppearance) {
    KDuzNode* a = AddNode(root, "A");
    KDuzNode* b = AddNode(root, "B");
    a->CreateTakeNode("Run");
    a->CreateTakeNode("Walk");
    b->CreateTakeNode("Walk");
    b->CreateTakeNode("Jump");
    b->CreateTakeNode("run");   // names are compared with case

    KPointerArray<KString> names;
    // The fill deletes this entry, so the test must not free it again.
    names.Add(new KString("stale"));   // deleted by the fill
    scene->FillTakeNameList(names);
    std::vector<std::string> got;
    for (KString* name : names) got.push_back(name->Buffer());
    // Default comes first, then names as A and then B are scanned; "run" is kept apart from "Run".
    EXPECT_EQ(got, (std::vector<std::string>{"Default", "Run", "Walk", "Jump", "run"}));
    // The filled list holds heap KStrings that the caller deletes.
    for (KString* name : names) delete name;

    EXPECT_TRUE(scene->HasTakeName(KString("Jump")));
    EXPECT_FALSE(scene->HasTakeName(KString("jump")));
}

TEST_F(KDuzSceneTest, TakeDescriptionsOnlyForKnownTakesOneRecordPerName) {
    AddNode(root, "A")->CreateTakeNode("Walk");
    KDuzTakeDescription description;
    description.name = "Missing";
    // Refused because no container has a take called Missing.
    EXPECT_FALSE(scene->SetTakeDescription(description));
    EXPECT_EQ(scene->GetTakeDescriptionCount(), 0);

    description.name = "Walk";
    description.comments = "first";
    EXPECT_TRUE(scene->SetTakeDescription(description));
    description.comments = "second";
    // A second set for the same name replaces the comments rather than adding a record.
    EXPECT_TRUE(scene->SetTakeDescription(description));
    ASSERT_EQ(scene->GetTakeDescriptionCount(), 1);
    KDuzTakeDescription* stored = scene->GetTakeDescription(KString("Walk"));
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->comments.Buffer(), "second");
    // Lookup compares with case; index 1 is past the single record.
    EXPECT_EQ(scene->GetTakeDescription(KString("walk")), nullptr);
    EXPECT_EQ(scene->GetTakeDescriptionAt(1), nullptr);
}

TEST_F(KDuzSceneTest, NodeAttributeListFindsEachMatchingNodeOnce) {
    KDuzNode* a = AddNode(root, "A");
    KDuzNode* a1 = AddNode(a, "A1");
    KDuzNode* b = AddNode(root, "B");
    // B joins the scene before A1's subtree grows: connection order differs
    // from tree order.
    KDuzNode* a2 = AddNode(a, "A2");
    ASSERT_TRUE(b->AddNodeAttribute(KDuzNull::Create(manager, "n1")));
    ASSERT_TRUE(b->AddNodeAttribute(KDuzNull::Create(manager, "n2")));
    ASSERT_TRUE(a2->AddNodeAttribute(KDuzNull::Create(manager, "n3")));
    ASSERT_TRUE(a1->AddNodeAttribute(KDuzSkeleton::Create(manager, "s")));
    // Gives A1 a null attribute that is not its default one, so the eNull search must still find
    // A1.
    ASSERT_TRUE(a1->AddNodeAttribute(KDuzNull::Create(manager, "n4")));   // not the default

    KPointerArray<KDuzNode> nodes;
    // The root put in beforehand is removed before filling.
    nodes.Add(root);   // emptied first
    scene->FillNodeAttributeList(nodes, eNull, true);
    // With true, the order follows the tree (A1 and A2 under A, then B); B appears once although
    // it holds two nulls.
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"A1", "A2", "B"}));
    scene->FillNodeAttributeList(nodes, eNull, false);
    // With false, the order follows connection to the scene: A1, B, A2.
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"A1", "B", "A2"}));
    scene->FillNodeAttributeList(nodes, eCameraSwitcher, true);
    EXPECT_TRUE(nodes.IsEmpty());   // the switcher node is not in the tree
    scene->FillNodeAttributeList(nodes, eCameraSwitcher, false);
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"Camera Switcher"}));
}

TEST_F(KDuzSceneTest, ClearReturnsToANewSceneKeepingItsNodesAndSettings) {
    KDuzNode* switcherNode = scene->GetCameraSwitcherNode();
    KDuzObject* switcher = switcherNode->GetNodeAttribute();
    KDuzGlobalSettings* settings = scene->GetGlobalSettings();
    settings->SetAxisSystem(KDuzGetPredefinedAxisSystem(eDuzAxisSystemZUp));
    settings->SetSystemUnit(KDuzSystemUnit(100.0));
    KDuzProperty::Create(settings, "Added", PropertyDataTypeFromName("Integer"), "");
    // The property count of a freshly made settings object is the baseline that Clear must
    // restore.
    const int settingsProperties = KDuzGlobalSettings::Create(manager, "")->GetPropertyCount();
    KDuzNode* a = AddNode(root, "A");
    AddNode(a, "A1");
    root->CreateTakeNode("Walk");
    root->CreateTakeNode("Run");
    switcherNode->CreateTakeNode("Walk");
    switcherNode->SetName("Renamed");
    switcherNode->SetVisibility(true);
    KDuzTakeDescription description;
    description.name = "Walk";
    ASSERT_TRUE(scene->SetTakeDescription(description));
    scene->SetCurrentTake("Walk");
    KDuzSceneInfo* info = KDuzSceneInfo::Create(manager, "info");
    scene->SetSceneInfo(info);
    // The info is both the scene info and a connected source, so Clear meets it through both.
    ASSERT_TRUE(scene->ConnectObject(info));   // as a reader may do
    // Time mode 3 differs from the 6 that Clear restores.
    scene->GetGlobalTimeSettings()->SetTimeMode(3);
    // Counted after everything is made, so the difference below counts only what Clear destroyed.
    const int objectsBefore = manager->GetObjectCount();

    scene->Clear();

    EXPECT_EQ(scene->GetRootNode(), root);
    EXPECT_EQ(scene->GetCameraSwitcherNode(), switcherNode);
    EXPECT_EQ(switcherNode->GetNodeAttribute(), switcher);
    EXPECT_EQ(scene->GetNodeCount(), 2);
    EXPECT_EQ(root->GetChildCount(), 0);
    // Root and switcher node each keep one take node; the Walk and Run take nodes are gone.
    EXPECT_EQ(root->GetTakeNodeCount(), 1);
    EXPECT_EQ(switcherNode->GetTakeNodeCount(), 1);
    // The switcher node's name and visibility are reset to a new scene's.
    EXPECT_STREQ(switcherNode->GetName(), "Camera Switcher");
    EXPECT_FALSE(switcherNode->GetVisibility());
    EXPECT_TRUE(scene->IsConnectedSrcObject(switcher));
    EXPECT_EQ(scene->GetSceneInfo(), nullptr);
    EXPECT_EQ(scene->GetTakeDescriptionCount(), 0);
    EXPECT_STREQ(scene->GetCurrentTakeName(), "");
    EXPECT_EQ(scene->GetGlobalTimeSettings()->GetTimeMode(), 6);
    // The settings object stays (a caller may hold it), with a new scene's
    // values and none of the properties added to it.
    ASSERT_EQ(scene->GetSrcObjectCount(KDuzClassIdOf(eDuzClassGlobalSettings)), 1);
    EXPECT_EQ(scene->GetGlobalSettings(), settings);
    EXPECT_TRUE(settings->GetAxisSystem() == KDuzGetPredefinedAxisSystem(eDuzAxisSystemYUp));
    EXPECT_DOUBLE_EQ(settings->GetSystemUnit().GetScaleFactor(), 1.0);
    EXPECT_FALSE(settings->FindProperty("Added").IsValid());
    EXPECT_EQ(settings->GetPropertyCount(), settingsProperties);
    // A, A1 and the info went.
    EXPECT_EQ(manager->GetObjectCount(), objectsBefore - 3);
}

// A file may connect the root or the switcher node below one of its own
// nodes; clearing destroys that node, and must neither take the kept nodes
// along nor touch them afterwards.
TEST_F(KDuzSceneTest, ClearKeepsTheTwoNodesAFileHungBelowItsOwn) {
    KDuzNode* switcherNode = scene->GetCameraSwitcherNode();
    // Runs once with the root and once with the switcher node hung below a node of the scene.
    for (KDuzNode* kept : {root, switcherNode}) {
        SCOPED_TRACE(kept->GetName());
        KDuzNode* outer = KDuzNode::Create(manager, "Outer");
        ASSERT_TRUE(scene->ConnectObject(outer));
        ASSERT_TRUE(outer->AddChild(kept));
        ASSERT_EQ(kept->GetParent(), outer);
        // The handle is taken before Clear because the pointer dangles afterwards; IsLive checks
        // destruction without dereferencing it.
        const HdlKObject outerHandle = HdlKObject::FromPlug(outer->GetInternalPlug());

        scene->Clear();

        EXPECT_FALSE(outerHandle.IsLive());
        EXPECT_EQ(scene->GetRootNode(), root);
        EXPECT_EQ(scene->GetCameraSwitcherNode(), switcherNode);
        // The kept node is detached from the destroyed outer node and stays connected to the
        // scene.
        EXPECT_EQ(kept->GetParent(), nullptr);
        EXPECT_TRUE(scene->IsConnectedSrcObject(kept));
        EXPECT_EQ(scene->GetNodeCount(), 2);
    }
}

// Parts made ahead take the places of what emptying makes anew, for a
// scene that lost its own (the switcher node, the settings); what is not
// taken stays the caller's to destroy. The settings get back the values
// they had when the parts were made, as a failed read gives them back.
TEST_F(KDuzSceneTest, ClearTakesPartsMadeAheadInsteadOfMakingThem) {
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "switcher node and settings lost" : "switcher node and settings kept");
        KDuzNode* kept = scene->GetCameraSwitcherNode();
        KDuzGlobalSettings* keptSettings = scene->GetGlobalSettings();
        // The unit 2.54 is set before the parts are made; in the lost case the settings are then
        // destroyed and the switcher node unset.
        keptSettings->SetSystemUnit(KDuzSystemUnit(2.54));
        if (lost) {
            scene->SetCameraSwitcherNode(nullptr);
            keptSettings->Destroy();
        }
        // The parts are made outside the scene: the switcher node has no scene yet.
        KDuzScene::ClearParts parts = scene->MakeClearParts();
        KDuzGlobalSettings* settings = parts.settings;
        KDuzNode* switcherNode = parts.cameraSwitcherNode;
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(switcherNode, nullptr);
        EXPECT_EQ(switcherNode->GetScene(), nullptr);
        // Changing the unit after the parts exist shows that Clear brings back 2.54, the value the
        // parts were made from.
        if (!lost) keptSettings->SetSystemUnit(KDuzSystemUnit(100.0));   // as a read sets it

        scene->Clear(parts);

        // Parts that Clear took are nulled in the struct; untaken ones stay in it for
        // DestroyClearParts.
        EXPECT_EQ(parts.settings, lost ? nullptr : settings);
        EXPECT_EQ(scene->GetGlobalSettings(), lost ? settings : keptSettings);
        EXPECT_DOUBLE_EQ(scene->GetGlobalSettings()->GetSystemUnit().GetScaleFactor(), lost ? 1.0 : 2.54);
        EXPECT_EQ(scene->GetSrcObjectCount(KDuzClassIdOf(eDuzClassGlobalSettings)), 1);
        EXPECT_EQ(scene->GetCameraSwitcherNode(), lost ? switcherNode : kept);
        EXPECT_EQ(parts.cameraSwitcherNode, lost ? nullptr : switcherNode);
        KDuzNode* now = scene->GetCameraSwitcherNode();
        EXPECT_TRUE(scene->IsConnectedSrcObject(now));
        EXPECT_TRUE(scene->IsConnectedSrcObject(now->GetNodeAttribute()));
        EXPECT_NE(dynamic_cast<KDuzCameraSwitcher*>(now->GetNodeAttribute()), nullptr);
        EXPECT_FALSE(now->GetVisibility());
        EXPECT_EQ(scene->GetNodeCount(), 2);
        const int objects = manager->GetObjectCount();
        KDuzScene::DestroyClearParts(parts);
        // In the kept case, destroying the untaken parts removes three objects; in the lost case
        // everything was taken, so nothing goes.
        EXPECT_EQ(manager->GetObjectCount(), objects - (lost ? 0 : 3));
    }
}

TEST_F(KDuzSceneTest, SceneInfoDestroyedElsewhereReadsAsNull) {
    KDuzSceneInfo* info = KDuzSceneInfo::Create(manager, "info");
    EXPECT_EQ(scene->SetSceneInfo(info), info);
    EXPECT_EQ(scene->GetSceneInfo(), info);
    // Destroyed directly; the scene then reads null, and Clear finds nothing to destroy twice.
    info->Destroy();
    EXPECT_EQ(scene->GetSceneInfo(), nullptr);
    scene->Clear();   // nothing left to destroy twice
}

// The camera switcher's node destroyed as any node is (a loop that
// destroys every node but the root), or its switcher alone: the scene
// forgets it, and emptying the scene gives it a new one.
TEST_F(KDuzSceneTest, CameraSwitcherDestroyedElsewhereIsForgottenAndMadeAgain) {
    for (const bool nodeGoes : {true, false}) {
        SCOPED_TRACE(nodeGoes ? "the node" : "its switcher");
        KDuzNode* switcherNode = scene->GetCameraSwitcherNode();
        ASSERT_NE(switcherNode, nullptr);
        // The handle is taken before destruction, since the node pointer may dangle afterwards.
        const HdlKObject nodeHandle = HdlKObject::FromPlug(switcherNode->GetInternalPlug());
        if (nodeGoes)
            switcherNode->Destroy();
        else
            switcherNode->GetCameraSwitcher()->Destroy();
        // Destroying only the switcher leaves its node still set as the scene's switcher node.
        EXPECT_EQ(scene->GetCameraSwitcherNode(), nodeGoes ? nullptr : switcherNode);

        scene->Clear();

        // In both cases the old node is gone after Clear, and a new node with a new switcher
        // replaces it.
        EXPECT_FALSE(nodeHandle.IsLive());
        KDuzNode* made = scene->GetCameraSwitcherNode();
        ASSERT_NE(made, nullptr);
        EXPECT_NE(dynamic_cast<KDuzCameraSwitcher*>(made->GetCameraSwitcher()), nullptr);
        EXPECT_STREQ(made->GetName(), "Camera Switcher");
        EXPECT_EQ(scene->GetNodeCount(), 2);
    }
}

// A scene is never without its root: destroying it alone is refused, with
// the scene's error; it goes with the scene, or once it left it.
TEST_F(KDuzSceneTest, RootNodeGoesOnlyWithItsScene) {
    AddNode(root, "Child");
    // Destroying the root while it is the scene's root is refused: the child stays and the scene
    // records the error.
    root->Destroy(true);
    EXPECT_EQ(scene->GetRootNode(), root);
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(scene->GetError().GetLastErrorIndex(), KDuzScene::eRootNodeKept);
    EXPECT_STREQ(scene->GetError().GetLastErrorString(), "The root node of a scene is destroyed only with the scene.");

    const HdlKObject rootHandle = HdlKObject::FromPlug(root->GetInternalPlug());
    // Once disconnected from the scene, the root can be destroyed; the scene then reads null until
    // Clear makes and connects a new root.
    ASSERT_TRUE(scene->DisconnectSrcObject(root));
    root->Destroy();
    EXPECT_FALSE(rootHandle.IsLive());
    EXPECT_EQ(scene->GetRootNode(), nullptr);
    scene->Clear();
    ASSERT_NE(scene->GetRootNode(), nullptr);
    EXPECT_TRUE(scene->IsConnectedSrcObject(scene->GetRootNode()));
}

TEST_F(KDuzSceneTest, SetCameraSwitcherNodeReplacesOnlyAnotherNode) {
    KDuzNode* current = scene->GetCameraSwitcherNode();
    // Setting the current node again keeps it alive and in place.
    scene->SetCameraSwitcherNode(current);
    EXPECT_EQ(scene->GetCameraSwitcherNode(), current);
    EXPECT_STREQ(current->GetName(), "Camera Switcher");   // still alive

    KDuzNode* replacement = KDuzNode::Create(manager, "Camera Switcher");
    // Counted after the replacement exists, so the drop by one is the old switcher node being
    // destroyed.
    const int nodes = manager->GetObjectCount(KDuzClassIdOf(eDuzClassNode));
    scene->SetCameraSwitcherNode(replacement);
    EXPECT_EQ(scene->GetCameraSwitcherNode(), replacement);
    EXPECT_EQ(manager->GetObjectCount(KDuzClassIdOf(eDuzClassNode)), nodes - 1);
}

TEST_F(KDuzSceneTest, LegacySkeletonsBelowOtherNodesInheritFully) {
    struct Row {
        const char* name;
        const char* parent;
        bool skeleton;
        bool legacy;
        int inheritType;
        int expected;
    };
    // Inherit type 2 becomes 1 only for a legacy skeleton whose parent is no skeleton; a parent
    // skeleton, a non-legacy node or type 0 leave the value unchanged.
    constexpr Row kRows[] = {
        {"plain", nullptr, false, true, 2, 2},      // not a skeleton
        {"top", nullptr, true, true, 2, 1},         // below the root, which is no skeleton
        {"below", "top", true, true, 2, 2},         // parent is a skeleton
        {"new", "plain", true, false, 2, 2},        // not from an old file
        {"deep", "plain", true, true, 2, 1},        // found by the recursion
        {"type0", "plain", true, true, 0, 0},
    };
    // Rows are added in order, so each parent named in a row already exists.
    for (const Row& row : kRows) {
        KDuzNode* parent = row.parent != nullptr ? root->FindChild(row.parent, true) : root;
        ASSERT_NE(parent, nullptr);
        KDuzNode* node = AddNode(parent, row.name);
        if (row.skeleton) {
            // The node had no attribute before, and the call returns null here.
            ASSERT_EQ(node->SetNodeAttribute(KDuzSkeleton::Create(manager, "")), nullptr);
        }
        node->SetLegacyModel(row.legacy);
        node->SetTransformationInheritType(row.inheritType);
    }
    scene->ConvertSkeletonInheritTypes(root);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(root->FindChild(row.name, true)->GetTransformationInheritType(), row.expected);
    }
    // With a null root the call must return without crashing.
    scene->ConvertSkeletonInheritTypes(nullptr);
}

TEST_F(KDuzSceneTest, DestroyingTheSceneDestroysEverythingItHolds) {
    KDuzNode* a = AddNode(root, "A");
    AddNode(a, "A1");
    ASSERT_TRUE(a->SetNodeAttribute(KDuzNull::Create(manager, "")) == nullptr);
    KDuzPose* pose = KDuzPose::Create(manager, "pose");
    scene->ConnectObject(pose);
    pose->Add(a, KgeMatrix());
    KDuzTakeDescription description;
    description.name = "Default";
    scene->SetTakeDescription(description);
    scene->SetSceneInfo(KDuzSceneInfo::Create(manager, "info"));

    scene->Destroy(true);
    // Zero objects: the scene takes nodes, attributes, pose, scene info, settings, switcher and
    // itself.
    EXPECT_EQ(manager->GetObjectCount(), 0);
}

TEST_F(KDuzSceneTest, DestroyingNodesInShuffledOrderKeepsEveryListInStep) {
    // Nodes made in one order, put below the root in another and destroyed
    // in a third, with more added halfway: the root's children, the scene's
    // nodes and the manager's objects must read in order after each step.
    const KClassId nodeClass = KDuzClassIdOf(eDuzClassNode);
    // Snapshots the starting nodes (root and switcher node) in scene order and in manager order.
    std::vector<KDuzObject*> sceneNodes;
    for (int i = 0; i < scene->GetNodeCount(); ++i) sceneNodes.push_back(scene->GetNode(i));
    std::vector<KDuzObject*> managerNodes;
    for (int i = 0; i < manager->GetObjectCount(nodeClass); ++i) managerNodes.push_back(manager->GetObject(nodeClass, i));
    std::vector<KDuzObject*> children;

    // Names come from the running total, so each is unique; the manager list follows creation
    // order, and shuffling before attaching makes the children and scene lists follow attach
    // order.
    auto make = [&](int count, unsigned seed) {
        std::vector<KDuzNode*> made;
        for (int i = 0; i < count; ++i) {
            made.push_back(KDuzNode::Create(manager, ("n" + std::to_string(managerNodes.size())).c_str()));
            managerNodes.push_back(made.back());
        }
        std::shuffle(made.begin(), made.end(), std::mt19937(seed));
        for (KDuzNode* node : made) {
            ASSERT_TRUE(root->AddChild(node));
            children.push_back(node);
            sceneNodes.push_back(node);
        }
    };
    // Compares all three lists element by element against their models.
    auto expectInStep = [&] {
        ASSERT_EQ(root->GetChildCount(), static_cast<int>(children.size()));
        for (int i = 0; i < root->GetChildCount(); ++i) ASSERT_EQ(root->GetChild(i), children[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(scene->GetNodeCount(), static_cast<int>(sceneNodes.size()));
        for (int i = 0; i < scene->GetNodeCount(); ++i) ASSERT_EQ(scene->GetNode(i), sceneNodes[static_cast<size_t>(i)]) << i;
        ASSERT_EQ(manager->GetObjectCount(nodeClass), static_cast<int>(managerNodes.size()));
        for (int i = 0; i < manager->GetObjectCount(nodeClass); ++i)
            ASSERT_EQ(manager->GetObject(nodeClass, i), managerNodes[static_cast<size_t>(i)]) << i;
    };
    // Picks count random children and erases each from every model before destroying it, so the
    // models keep the survivors in their relative order.
    auto destroy = [&](std::size_t count, unsigned seed) {
        std::vector<KDuzObject*> doomed(children);
        std::shuffle(doomed.begin(), doomed.end(), std::mt19937(seed));
        doomed.resize(count);
        for (std::size_t k = 0; k < doomed.size(); ++k) {
            for (auto* list : {&children, &sceneNodes, &managerNodes})
                list->erase(std::find(list->begin(), list->end(), doomed[k]));
            doomed[k]->Destroy();
            // The full check runs on every 23rd destruction, from the first, to limit cost;
            // returning on a fatal failure is needed because an ASSERT inside a lambda leaves only
            // the lambda.
            if (k % 23 == 0) {
                expectInStep();
                if (HasFatalFailure()) return;
            }
        }
        expectInStep();
    };

    // ASSERT_NO_FATAL_FAILURE ends the test when an ASSERT failed inside a lambda.
    ASSERT_NO_FATAL_FAILURE(make(400, 1));
    ASSERT_NO_FATAL_FAILURE(expectInStep());
    ASSERT_NO_FATAL_FAILURE(destroy(250, 2));
    ASSERT_NO_FATAL_FAILURE(make(100, 3));
    // Destroys every remaining child: 400 - 250 + 100 = 250.
    ASSERT_NO_FATAL_FAILURE(destroy(children.size(), 4));
    EXPECT_EQ(root->GetChildCount(), 0);
}

}  // namespace
}  // namespace duzsdk
