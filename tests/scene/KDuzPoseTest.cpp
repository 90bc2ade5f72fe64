/*
 * Exercises KDuzPose through a fixture that places two nodes, N and M, under the scene's root.
 * MakePose creates a pose, sets its bind flag and connects it to the scene. The tests then add
 * node and matrix entries and check the index each call returns. They also check how a bind pose
 * refuses a second matrix for a node that any bind pose of the same manager still holds. The
 * remaining tests follow entry indices through removals, node destruction, cloning and the
 * scene-wide and manager-wide lookups of poses that contain a node.
 */
#include "sdk/scene/KDuzPose.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <gtest/gtest.h>

#include "support/SceneTestFixture.h"

#include <string>
#include <vector>

namespace duzsdk {
namespace {

// Starts from a default KgeMatrix, the neutral value the tests compare against, and sets row 3,
// columns 0 to 2. GetElement(3, n) then reads those same slots back as the x, y and z offsets.
KgeMatrix Translation(double x, double y, double z) {
    KgeMatrix m;
    m.SetElement(3, 0, x);
    m.SetElement(3, 1, y);
    m.SetElement(3, 2, z);
    return m;
}

class KDuzPoseTest : public SceneTestFixture {
protected:
    // The base SetUp supplies manager and scene; returning on its fatal failure keeps node
    // creation from running without them.
    void SetUp() override {
        SceneTestFixture::SetUp();
        if (HasFatalFailure()) return;
        node = KDuzNode::Create(manager, "N");
        other = KDuzNode::Create(manager, "M");
        ASSERT_NE(node, nullptr);
        ASSERT_NE(other, nullptr);
        // Both nodes join the scene through the root, so the scene's pose lookups can see the
        // poses that hold them.
        scene->GetRootNode()->AddChild(node);
        scene->GetRootNode()->AddChild(other);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning
    // void; a null result makes the caller's next use fail the test.
    KDuzPose* MakePose(const char* name, bool bind) {
        KDuzPose* pose = KDuzPose::Create(manager, name);
        EXPECT_NE(pose, nullptr);
        if (pose == nullptr) return nullptr;
        pose->SetIsBindPose(bind);
        // Connecting the pose to the scene is what puts it in the per-scene lookups of
        // KDuzPoseGetPosesContaining.
        EXPECT_TRUE(scene->ConnectObject(pose));
        return pose;
    }

    KDuzNode* node = nullptr;
    KDuzNode* other = nullptr;
};

// The pose here is never connected, yet every default can be read: a rest pose whose type name
// follows the bind flag.
TEST_F(KDuzPoseTest, NewPoseIsAnEmptyRestPose) {
    KDuzPose* pose = KDuzPose::Create(manager, "pose");
    ASSERT_NE(pose, nullptr);
    EXPECT_TRUE(pose->Is(KDuzClassIdOf(eDuzClassPose)));
    EXPECT_TRUE(pose->IsRestPose());
    EXPECT_FALSE(pose->IsBindPose());
    EXPECT_STREQ(pose->GetTypeName().Buffer(), "RestPose");
    EXPECT_EQ(pose->GetCount(), 0);
    EXPECT_EQ(pose->Find(node), -1);
    EXPECT_STREQ(pose->GetNamePrefix().Buffer(), "Pose::");
    // The error text table is indexed by the pose's error enum.
    EXPECT_STREQ(pose->GetError().GetErrorTexts()[KDuzPose::eRelativeMatricesDiffer],
                 "The relative matrices do not match.");

    pose->SetIsBindPose(true);
    EXPECT_TRUE(pose->IsBindPose());
    EXPECT_STREQ(pose->GetTypeName().Buffer(), "BindPose");
}

TEST_F(KDuzPoseTest, AddKeepsOneEntryPerNodeWithItsFirstMatrix) {
    KDuzPose* pose = MakePose("pose", false);
    const KgeMatrix a = Translation(1, 2, 3);
    // A null node is refused before anything is stored, so the first real entry still gets index
    // 0.
    EXPECT_EQ(pose->Add(nullptr, a, false), -1);
    EXPECT_EQ(pose->Add(node, a, true), 0);
    EXPECT_EQ(pose->Add(other, a, false), 1);
    // Adding again with the same matrix (within 1e-6) gives the same index
    // and leaves the stored matrix and flag alone; another matrix is refused.
    EXPECT_EQ(pose->Add(node, Translation(1, 2, 3 + 1e-7), false), 0);
    // Refused because (9, 9, 9) is far from the stored (1, 2, 3); the true flag passed here is not
    // applied either.
    EXPECT_EQ(pose->Add(node, Translation(9, 9, 9), true), -1);
    ASSERT_EQ(pose->GetCount(), 2);
    // Element (3, 2) reads exactly 3.0, not 3 + 1e-7, showing the first matrix was kept.
    EXPECT_EQ(pose->GetMatrix(0).GetElement(3, 2), 3.0);
    EXPECT_TRUE(pose->IsLocalMatrix(0));
    EXPECT_FALSE(pose->IsLocalMatrix(1));
    EXPECT_EQ(pose->GetNode(0), node);
    EXPECT_EQ(pose->Find(other), 1);
}

// Covers a negative index, one just past the single entry, and a far one.
TEST_F(KDuzPoseTest, LookupsOutOfRangeGiveNeutralValues) {
    KDuzPose* pose = MakePose("pose", false);
    pose->Add(node, Translation(5, 0, 0));
    for (int index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(pose->GetMatrix(index).IsEqual(KgeMatrix()));
        EXPECT_EQ(pose->GetNode(index), nullptr);
        EXPECT_FALSE(pose->IsLocalMatrix(index));
        EXPECT_STREQ(pose->GetNodeName(index).GetCurrentName(), "");
        // Remove on a bad index changes nothing, so the count stays 1 on every pass.
        pose->Remove(index);
        EXPECT_EQ(pose->GetCount(), 1);
    }
}

// The initial name is the one given at Create in the fixture ("N"); SetName only changes the
// current name.
TEST_F(KDuzPoseTest, NodeNameCarriesAllThreeNames) {
    KDuzPose* pose = MakePose("pose", false);
    node->SetName("Current");
    node->SetNameExtra(KString("ns"));
    pose->Add(node, KgeMatrix());
    const KDuzObjectName name = pose->GetNodeName(0);
    EXPECT_STREQ(name.GetInitialName(), "N");
    EXPECT_STREQ(name.GetCurrentName(), "Current");
    EXPECT_STREQ(name.GetExtraName(), "ns");
}

// Only when both poses are bind poses is the second, different matrix for N refused; with a rest
// pose on either side, each pose keeps its own matrix.
TEST_F(KDuzPoseTest, BindPosesOfAManagerAgreeOnEachNodesMatrix) {
    struct Case {
        bool firstBind;
        bool secondBind;
        bool secondAddSucceeds;
    };
    constexpr Case kCases[] = {{true, true, false}, {false, false, true}, {true, false, true},
                               {false, true, true}};
    for (const Case& c : kCases) {
        // The trace reads e.g. "10" for a bind first pose and a rest second pose.
        SCOPED_TRACE(std::to_string(c.firstBind) + std::to_string(c.secondBind));
        KDuzPose* first = MakePose("first", c.firstBind);
        KDuzPose* second = MakePose("second", c.secondBind);
        ASSERT_EQ(first->Add(node, Translation(1, 0, 0)), 0);
        EXPECT_EQ(second->Add(node, Translation(2, 0, 0)) == 0, c.secondAddSucceeds);
        // The same matrix (within 1e-6) is always accepted.
        const int index = second->Add(other, Translation(0, 0, 0));
        EXPECT_GE(index, 0);
        EXPECT_EQ(index, second->Find(other));
        // Destroying both poses at the end of each case keeps one case's bind entries from
        // constraining the next.
        first->Destroy();
        second->Destroy();
    }
}

// The second bind pose lives in another scene of the same manager, yet its matrices are still
// checked against the first pose.
TEST_F(KDuzPoseTest, BindMatricesAreComparedAcrossScenes) {
    KDuzScene* secondScene = KDuzScene::Create(manager, "second");
    ASSERT_NE(secondScene, nullptr);
    KDuzPose* first = MakePose("first", true);
    KDuzPose* second = KDuzPose::Create(manager, "second");
    second->SetIsBindPose(true);
    ASSERT_TRUE(secondScene->ConnectObject(second));
    ASSERT_EQ(first->Add(node, Translation(1, 0, 0)), 0);
    // An offset of 1e-7 is within the 1e-6 tolerance, so the entry is accepted.
    EXPECT_EQ(second->Add(node, Translation(1, 0, 1e-7)), 0);
    EXPECT_EQ(second->Add(other, Translation(0, 0, 0)), 1);
    // Removing its own entry for N does not free the second pose, since the first pose still holds
    // x = 1; an offset of 1e-3 is outside the tolerance and is refused.
    second->Remove(0);
    EXPECT_EQ(second->Add(node, Translation(1, 0, 1e-3)), -1);
}

TEST_F(KDuzPoseTest, CloneKeepsNameAndKindButNoEntries) {
    KDuzPose* pose = MakePose("bind", true);
    pose->Add(node, Translation(1, 2, 3));
    // With argument 0 Clone gives null; with 2 it gives a separate pose that keeps name and bind
    // flag but no entries.
    EXPECT_EQ(pose->Clone(0), nullptr);
    auto* copy = dynamic_cast<KDuzPose*>(pose->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, pose);
    EXPECT_STREQ(copy->GetName(), "bind");
    EXPECT_TRUE(copy->IsBindPose());
    EXPECT_EQ(copy->GetCount(), 0);
}

// restWithout holds only M, so at most two poses contain N: type 0 finds both, types 1 and 2 one
// each, type 3 none; the call returns true only when it found some.
TEST_F(KDuzPoseTest, PosesContainingANodeByType) {
    KDuzPose* bind = MakePose("bind", true);
    KDuzPose* rest = MakePose("rest", false);
    KDuzPose* restWithout = MakePose("restWithout", false);
    bind->Add(other, KgeMatrix());
    bind->Add(node, KgeMatrix());
    rest->Add(node, KgeMatrix());
    restWithout->Add(other, KgeMatrix());

    struct Case {
        int type;
        int poses;
    };
    for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{2, 1}, Case{3, 0}}) {
        SCOPED_TRACE(c.type);
        KPointerArray<KDuzPose> poses;
        KTypedArray<int> indices;
        EXPECT_EQ(KDuzPoseGetPosesContaining(c.type, scene, node, poses, indices), c.poses > 0);
        EXPECT_EQ(poses.Count(), c.poses);
        EXPECT_EQ(indices.Count(), c.poses);
    }
    KPointerArray<KDuzPose> poses;
    KTypedArray<int> indices;
    // A null scene or a null node gives false.
    EXPECT_FALSE(KDuzPoseGetPosesContaining(0, nullptr, node, poses, indices));
    EXPECT_FALSE(KDuzPoseGetPosesContaining(0, scene, nullptr, poses, indices));
    // The manager-wide lookup returns the pose made first (bind) first; each index is N's position
    // in that pose, 1 in bind because M was added before it.
    ASSERT_TRUE(KDuzPoseGetPosesContainingInManager(manager, node, poses, indices));
    ASSERT_EQ(poses.Count(), 2);
    EXPECT_EQ(poses[0], bind);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(poses[1], rest);
    EXPECT_EQ(indices[1], 0);
}

// The loose pose is in no scene, yet destroying N still removes its entry there; in inScene, M
// shifts down to index 0.
TEST_F(KDuzPoseTest, DestroyedNodeLeavesEveryPoseEvenOutsideAScene) {
    KDuzPose* inScene = MakePose("inScene", false);
    KDuzPose* loose = KDuzPose::Create(manager, "loose");   // in no scene
    ASSERT_NE(loose, nullptr);
    inScene->Add(node, KgeMatrix());
    inScene->Add(other, KgeMatrix());
    loose->Add(node, KgeMatrix());
    node->Destroy();
    EXPECT_EQ(inScene->GetCount(), 1);
    EXPECT_EQ(inScene->GetNode(0), other);
    EXPECT_EQ(loose->GetCount(), 0);
    // Once the only entry is gone, index 0 is out of range and gives the empty name.
    EXPECT_STREQ(loose->GetNodeName(0).GetCurrentName(), "");
}

// Every index a pose hands out must follow its entries through removals: a
// removed node may come back with a new matrix at the end, the others shift
// down, and another bind pose judges the node only by what it still holds.
TEST_F(KDuzPoseTest, IndicesFollowEntriesThroughRemovalsAndReAdds) {
    KDuzPose* pose = MakePose("bind", true);
    // The peer holds P2 with the same matrix as pose, so pose's own P2 entry agrees with it.
    KDuzPose* peer = MakePose("peer", true);
    std::vector<KDuzNode*> nodes;
    for (int i = 0; i < 6; ++i) {
        nodes.push_back(KDuzNode::Create(manager, ("P" + std::to_string(i)).c_str()));
        // Each new node is appended, so P i lands at index i.
        ASSERT_EQ(pose->Add(nodes.back(), Translation(i, 0, 0)), i);
    }
    ASSERT_EQ(peer->Add(nodes[2], Translation(2, 0, 0)), 0);

    // Removing P1 by index shifts P2 to P5 down to indices 1 to 4.
    pose->Remove(1);
    // RemoveNode returns how many entries went: 1 for P4, then 0 once it is gone.
    EXPECT_EQ(pose->RemoveNode(nodes[4]), 1);
    EXPECT_EQ(pose->RemoveNode(nodes[4]), 0);
    // Left: P0 P2 P3 P5, in that order.
    const int expected[] = {0, -1, 1, 2, -1, 3};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pose->Find(nodes[i]), expected[i]);
        if (expected[i] >= 0) {
            EXPECT_EQ(pose->GetNode(expected[i]), nodes[i]);
            // The x offset still equals the node's original i, so entries kept their matrices
            // while moving down.
            EXPECT_EQ(pose->GetMatrix(expected[i]).GetElement(3, 0), i);
        }
    }
    // A removed node is a new entry with its new matrix; one still held keeps
    // its first matrix and refuses another.
    EXPECT_EQ(pose->Add(nodes[1], Translation(7, 0, 0)), 4);
    EXPECT_EQ(pose->GetMatrix(4).GetElement(3, 0), 7.0);
    // Re-adding P3 with its stored matrix returns its existing index 2.
    EXPECT_EQ(pose->Add(nodes[3], Translation(3, 0, 0)), 2);
    EXPECT_EQ(pose->Add(nodes[3], Translation(8, 0, 0)), -1);
    EXPECT_EQ(pose->GetCount(), 5);

    // The peer's matrix for P2 binds this pose until the peer drops it.
    pose->Remove(pose->Find(nodes[2]));
    EXPECT_EQ(pose->Add(nodes[2], Translation(9, 0, 0)), -1);
    peer->Remove(0);
    EXPECT_EQ(peer->Find(nodes[2]), -1);
    // With the peer's entry gone, nothing binds P2, and it is appended at 4.
    EXPECT_EQ(pose->Add(nodes[2], Translation(9, 0, 0)), 4);
    EXPECT_EQ(pose->Find(nodes[1]), 3);

    // P5 at index 2 is destroyed, so P1 moves to 2 and P2 to 3.
    nodes[5]->Destroy();
    EXPECT_EQ(pose->GetCount(), 4);
    EXPECT_EQ(pose->Find(nodes[2]), 3);
    // After DestroyContents the pose can be filled again from index 0.
    pose->DestroyContents(false, false);
    EXPECT_EQ(pose->GetCount(), 0);
    EXPECT_EQ(pose->Find(nodes[0]), -1);
    EXPECT_EQ(pose->Add(nodes[0], Translation(1, 1, 1)), 0);
}

}  // namespace
}  // namespace duzsdk
