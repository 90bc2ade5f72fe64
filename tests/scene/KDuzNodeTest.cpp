/*
 * Tests the scene node's hierarchy, attribute list, targets, display state, character links,
 * takes, error state and cloning. The hierarchy rules covered are one parent per child, re-adding
 * moving a child to the end, refusal of cycles and of nodes from another manager, recursive
 * counting and pre-order search. Nodes and attributes come from the NodeTest fixture's Node and
 * Attribute helpers, and the fixture's manager is the one whose object counts are read. After a
 * failing call, each test reads the outcome back through GetLastErrorIndex and GetLastErrorString
 * or through the KErrorState that GetError returns.
 */
#include "sdk/scene/KDuzNode.h"

#include "KDuzNodeTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"

#include <cstring>
#include <string>

namespace duzsdk {
namespace {

using testing_node::NodeTest;
using testing_node::TypedAttribute;

// ---- hierarchy ----------------------------------------------------------------------

TEST_F(NodeTest, ChildrenHaveOneParentAndMoveToTheEnd) {
    KDuzNode* a = Node("a");
    KDuzNode* b = Node("b");
    KDuzNode* c = Node("c");
    KDuzNode* other = Node("other");
    // A null child is refused with a false result, so the counts checked below start from two real
    // children.
    EXPECT_FALSE(a->AddChild(nullptr));
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(a->AddChild(c));
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(a->GetChildCount(), 2);
    // At the plug layer a node's children are its source connections, so source index 0 is the
    // first child added.
    EXPECT_EQ(KDuzPlugGetSrcNode(a, 0), b);

    // Adding an existing child again moves it to the end.
    ASSERT_TRUE(a->AddChild(b));
    // Re-adding b removes it from its slot and appends it, giving the order c, b with no duplicate
    // entry.
    EXPECT_EQ(a->GetChild(0), c);
    EXPECT_EQ(a->GetChild(1), b);
    EXPECT_EQ(a->GetChildCount(), 2);

    // A child of another node moves here.
    ASSERT_TRUE(other->AddChild(c));
    EXPECT_EQ(c->GetParent(), other);
    // Reparenting c to other takes it out of a's list, so a keeps only b and index 1 is now past
    // the end.
    EXPECT_EQ(a->GetChildCount(), 1);
    EXPECT_EQ(a->GetChild(1), nullptr);

    // RemoveChild returns the node it removed and clears that node's parent; a null argument comes
    // back as null without an error.
    EXPECT_EQ(a->RemoveChild(b), b);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(a->RemoveChild(nullptr), nullptr);
}

// Objects never pass between managers: a node of another manager is
// refused as a child (error 6), through AddChild or the plug layer, and
// stays where it was; its manager then destroys it without leaving this
// node pointing at it.
TEST_F(NodeTest, NodeOfAnotherManagerIsRefusedWithError6) {
    // A second manager owns both parent and stranger, so stranger already has a parent before the
    // cross-manager attempts.
    KDuzSdkManager* other = KDuzSdkManager::Create();
    KDuzNode* parent = KDuzNode::Create(other, "parent");
    KDuzNode* stranger = KDuzNode::Create(other, "stranger");
    ASSERT_TRUE(parent->AddChild(stranger));
    KDuzNode* node = Node("node");
    EXPECT_FALSE(node->AddChild(stranger));
    EXPECT_EQ(node->GetLastErrorIndex(), eDuzNodeErrorOtherManager);
    EXPECT_STREQ(node->GetLastErrorString(), "Target node belongs to another manager");
    // ConnectSrcObject goes through the plug layer rather than AddChild and is refused in the same
    // way.
    EXPECT_FALSE(node->ConnectSrcObject(stranger));
    // The refusal also holds in the other direction: a node of this manager cannot become a child
    // of the stranger.
    EXPECT_FALSE(stranger->AddChild(node));
    EXPECT_EQ(stranger->GetParent(), parent);
    EXPECT_EQ(node->GetChildCount(), 0);
    EXPECT_EQ(stranger->GetChildCount(), 0);
    // Destroying the other manager destroys stranger and parent; node's child list was never
    // changed, so it stays empty and still accepts a child of its own manager.
    other->Destroy();
    EXPECT_EQ(node->GetChild(0), nullptr);
    ASSERT_TRUE(node->AddChild(Node("child")));
}

TEST_F(NodeTest, CyclesAreRefusedWithError5) {
    KDuzNode* root = Node("root");
    KDuzNode* child = Node("child");
    KDuzNode* grandchild = Node("grandchild");
    ASSERT_TRUE(root->AddChild(child));
    ASSERT_TRUE(child->AddChild(grandchild));

    // The loop includes grandchild itself, so making a node its own child also counts as a cycle.
    for (KDuzNode* ancestor : {root, child, grandchild}) {
        SCOPED_TRACE(ancestor->GetName());
        EXPECT_FALSE(grandchild->AddChild(ancestor));
        EXPECT_EQ(grandchild->GetLastErrorIndex(), eDuzNodeErrorCyclicGraph);
        EXPECT_STREQ(grandchild->GetLastErrorString(),
                     "Operation with a target of the entity would generate a cyclic graph");
    }
    // The plug layer refuses too, and the tree is unchanged.
    EXPECT_FALSE(grandchild->ConnectSrcObject(root));
    EXPECT_EQ(root->GetParent(), nullptr);
    // The recursive count of root is child plus grandchild, which is 2, proving no failed call
    // above changed the tree.
    EXPECT_EQ(root->GetChildCount(true), 2);
    EXPECT_EQ(grandchild->FindChild("root"), nullptr);
}

TEST_F(NodeTest, RecursiveCountAndPreOrderSearch) {
    KDuzNode* root = Node("root");
    KDuzNode* first = Node("first");
    KDuzNode* second = Node("target");
    KDuzNode* deep = Node("target");
    ASSERT_TRUE(root->AddChild(first));
    ASSERT_TRUE(root->AddChild(second));
    ASSERT_TRUE(first->AddChild(deep));
    // Without recursion only first and second are counted; with recursion deep is added, giving 3.
    EXPECT_EQ(root->GetChildCount(false), 2);
    EXPECT_EQ(root->GetChildCount(true), 3);

    // The grandchild under the first child comes before the later child.
    EXPECT_EQ(root->FindChild("target", true), deep);
    // A non-recursive search looks only at direct children, so deep under first is never reached
    // and second is found.
    EXPECT_EQ(root->FindChild("target", false), second);
    EXPECT_EQ(root->FindChild("Target", true), nullptr);  // case-sensitive
    deep->SetName("renamed");
    // With the last argument false only current names are compared, so the renamed deep is skipped
    // and the later direct child second matches.
    EXPECT_EQ(root->FindChild("target", true, false), second);
    // A rename keeps the initial name.
    EXPECT_EQ(root->FindChild("target", true, true), deep);
}

TEST_F(NodeTest, ChildNamesAreCheckedByIndex) {
    KDuzNode* node = Node();
    // A null name is stored as an empty string and still takes a slot, so the count is 2.
    node->AddChildName("one");
    node->AddChildName(nullptr);
    EXPECT_EQ(node->GetChildNameCount(), 2);
    EXPECT_STREQ(node->GetChildName(0), "one");
    EXPECT_STREQ(node->GetChildName(1), "");
    // Indices past the end and below zero both return nullptr rather than a string.
    EXPECT_EQ(node->GetChildName(2), nullptr);
    EXPECT_EQ(node->GetChildName(-1), nullptr);
}

// ---- attributes --------------------------------------------------------------------------

TEST_F(NodeTest, DefaultAttributeIndexAndErrors) {
    KDuzNode* node = Node();
    // With no attributes the default index is -1, and the default getter returns null.
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), -1);
    EXPECT_EQ(node->GetNodeAttribute(), nullptr);
    EXPECT_FALSE(node->SetDefaultNodeAttributeIndex(0));
    EXPECT_EQ(node->GetLastErrorIndex(), eDuzNodeErrorIndexOutOfRange);
    EXPECT_STREQ(node->GetLastErrorString(), "Index out of range");

    TypedAttribute* light = Attribute(eLight);
    TypedAttribute* mesh = Attribute(eMesh);
    // The first attribute added becomes the default at index 0 without a separate call.
    EXPECT_TRUE(node->AddNodeAttribute(light));
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);
    // Adding an attribute already in the list fails, and so does adding null; neither changes the
    // count.
    EXPECT_FALSE(node->AddNodeAttribute(light));
    EXPECT_FALSE(node->AddNodeAttribute(nullptr));
    EXPECT_TRUE(node->AddNodeAttribute(mesh));
    EXPECT_EQ(node->GetNodeAttributeCount(), 2);
    // Attaching records the owning node on the attribute itself.
    EXPECT_EQ(light->GetNode(), node);

    EXPECT_EQ(node->GetNodeAttributeIndex(mesh), 1);
    // Looking up null gives -1 and leaves the attribute-not-connected error on the node.
    EXPECT_EQ(node->GetNodeAttributeIndex(nullptr), -1);
    EXPECT_EQ(node->GetLastErrorIndex(), eDuzNodeErrorAttributeNotConnected);
    EXPECT_STREQ(node->GetLastErrorString(), "Attribute not connected");
    EXPECT_TRUE(node->SetDefaultNodeAttributeIndex(1));
    EXPECT_EQ(node->GetNodeAttribute(), mesh);
    // With two attributes, index 2 is out of range both for setting the default and for reading by
    // index.
    EXPECT_FALSE(node->SetDefaultNodeAttributeIndex(2));
    EXPECT_EQ(node->GetNodeAttributeByIndex(2), nullptr);
}

TEST_F(NodeTest, TypedGettersExactAndSearching) {
    KDuzNode* node = Node();
    TypedAttribute* camera = Attribute(eCamera);
    TypedAttribute* mesh = Attribute(eMesh);
    ASSERT_TRUE(node->AddNodeAttribute(camera));
    ASSERT_TRUE(node->AddNodeAttribute(mesh));
    // Default is the camera: the exact getters see it, the mesh is searched.
    EXPECT_EQ(node->GetCamera(), camera);
    EXPECT_EQ(node->GetLight(), nullptr);
    // GetGeometry stays null while the camera is the default, even though a mesh is attached.
    EXPECT_EQ(node->GetGeometry(), nullptr);
    EXPECT_EQ(node->GetMesh(), mesh);
    EXPECT_EQ(node->GetNurb(), nullptr);
    ASSERT_TRUE(node->SetDefaultNodeAttributeIndex(1));
    EXPECT_EQ(node->GetCamera(), nullptr);  // attached but not the default
    // Once the mesh is the default, the exact geometry getter returns it.
    EXPECT_EQ(node->GetGeometry(), mesh);
    EXPECT_STREQ(node->GetTypeName().Buffer(), "Typed");
}

TEST_F(NodeTest, TypeNameOfANodeWithoutAttributeIsNull) {
    KDuzNode* node = Node();
    // A node with no attributes reports the type name Null, and its flag list holds that single
    // entry.
    EXPECT_STREQ(node->GetTypeName().Buffer(), "Null");
    KStringList flags = node->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Null");
}

TEST_F(NodeTest, SetNodeAttributeKeepsOnlyThePreviousDefault) {
    KDuzNode* node = Node();
    TypedAttribute* first = Attribute(eNull, "first");
    TypedAttribute* second = Attribute(eNull, "second");
    TypedAttribute* third = Attribute(eNull, "third");
    ASSERT_TRUE(node->AddNodeAttribute(first));
    ASSERT_TRUE(node->AddNodeAttribute(second));
    ASSERT_TRUE(node->AddNodeAttribute(third));
    ASSERT_TRUE(node->SetDefaultNodeAttributeIndex(1));

    // An attached attribute only becomes the default.
    EXPECT_EQ(node->SetNodeAttribute(third), nullptr);
    // The attached third attribute is now the default at index 2, and nothing was removed.
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 2);
    EXPECT_EQ(node->GetNodeAttributeCount(), 3);

    ASSERT_TRUE(node->SetDefaultNodeAttributeIndex(1));
    // The count taken here includes first, second and third, which is the base for the arithmetic
    // below.
    const int before = manager->GetObjectCount(KDuzNodeAttribute::ClassId());
    TypedAttribute* fresh = Attribute(eMesh, "fresh");
    // Passing an attribute that is not attached replaces the whole list: the previous default is
    // handed back detached, and the other attributes are destroyed.
    KDuzObject* previous = node->SetNodeAttribute(fresh);
    EXPECT_EQ(previous, second);
    EXPECT_EQ(second->GetNode(), nullptr);                                     // detached, still alive
    EXPECT_EQ(node->GetLastErrorIndex(), eDuzNodeErrorAttributeNotConnected);  // left by the lookup
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
    EXPECT_EQ(node->GetNodeAttribute(), fresh);
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), 0);
    // first and third were destroyed; second and fresh remain.
    EXPECT_EQ(manager->GetObjectCount(KDuzNodeAttribute::ClassId()), before - 2 + 1);
    // The caller owns the returned previous default and must destroy it itself.
    previous->Destroy();

    // Clearing with null hands back the current default, empties the list and resets the default
    // index to -1.
    EXPECT_EQ(node->SetNodeAttribute(nullptr), fresh);
    EXPECT_EQ(node->GetNodeAttributeCount(), 0);
    EXPECT_EQ(node->GetDefaultNodeAttributeIndex(), -1);
    fresh->Destroy();
}

TEST_F(NodeTest, DisplayValuesFollowTheDefaultAttribute) {
    struct Case {
        int type;
        int multiTake;
    };
    // Light and camera defaults give multi take 0, while mesh and null defaults give 1.
    const Case cases[] = {{eLight, 0}, {eCamera, 0}, {eMesh, 1}, {eNull, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        KDuzNode* node = Node();
        // On an empty node there is no previous default, so nullptr comes back.
        KDuzObject* previous = node->SetNodeAttribute(Attribute(c.type));
        EXPECT_EQ(previous, nullptr);
        EXPECT_EQ(node->GetMultiTake(), c.multiTake);
        EXPECT_FALSE(node->GetMultiLayer());
    }
}

TEST_F(NodeTest, AttributeSharedByTwoNodesNamesTheLastOne) {
    KDuzNode* a = Node("a");
    KDuzNode* b = Node("b");
    TypedAttribute* shared = Attribute(eNull);
    EXPECT_EQ(a->SetNodeAttribute(shared), nullptr);
    EXPECT_EQ(b->SetNodeAttribute(shared), nullptr);
    EXPECT_EQ(a->GetNodeAttribute(), shared);
    EXPECT_EQ(b->GetNodeAttribute(), shared);
    // Both nodes carry the attribute, but its back-pointer names only b, the last node that set
    // it.
    EXPECT_EQ(shared->GetNode(), b);
}

// A default attribute another node still carries is not handed back as the
// caller's: destroying what comes back never strips the other node. The
// last node to let it go gets it.
TEST_F(NodeTest, SetNodeAttributeKeepsASharedDefaultWithTheOtherNode) {
    // The same sharing rules are checked for replacing a's default with a fresh attribute and for
    // clearing it with null.
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "cleared");
        KDuzNode* a = Node("a");
        KDuzNode* b = Node("b");
        TypedAttribute* shared = Attribute(eMesh, "shared");
        ASSERT_TRUE(a->AddNodeAttribute(shared));
        ASSERT_TRUE(b->AddNodeAttribute(shared));

        KDuzObject* previous = a->SetNodeAttribute(replace ? Attribute(eNull, "fresh") : nullptr);
        // Because b still carries shared, a gets nullptr back instead of shared, so the guarded
        // Destroy is not reached.
        EXPECT_EQ(previous, nullptr);
        if (previous != nullptr) previous->Destroy();   // as a caller may
        // Even though nothing was returned, shared is no longer in a's list.
        EXPECT_EQ(a->GetNodeAttributeIndex(shared), -1);
        ASSERT_EQ(b->GetNodeAttributeCount(), 1);
        EXPECT_EQ(b->GetNodeAttribute(), shared);

        // b is the last carrier, so clearing b returns shared for the caller to destroy.
        EXPECT_EQ(b->SetNodeAttribute(nullptr), shared);
        EXPECT_EQ(b->GetNodeAttributeCount(), 0);
        shared->Destroy();
    }
}

TEST_F(NodeTest, DestroyingANodeTakesItsAttributes) {
    KDuzNode* node = Node();
    // The attribute count is taken before attaching, so getting the same count after Destroy shows
    // the attached attribute was destroyed with the node.
    const int before = manager->GetObjectCount(KDuzNodeAttribute::ClassId());
    ASSERT_TRUE(node->AddNodeAttribute(Attribute(eNull)));
    node->Destroy();
    EXPECT_EQ(manager->GetObjectCount(KDuzNodeAttribute::ClassId()), before);
}

// ---- targets and display state --------------------------------------------------------------

TEST_F(NodeTest, LookAtAndUpVectorTargets) {
    KDuzNode* node = Node();
    KDuzNode* target = Node("target");
    KDuzNode* other = Node("other");
    EXPECT_EQ(node->GetLookAtTarget(), nullptr);
    // SetLookAtTarget returns true when the target is new, unchanged, replaced, or cleared with
    // null.
    EXPECT_TRUE(node->SetLookAtTarget(target));
    EXPECT_EQ(node->GetLookAtTarget(), target);
    EXPECT_TRUE(node->SetLookAtTarget(target));  // already there
    EXPECT_TRUE(node->SetLookAtTarget(other));
    EXPECT_EQ(node->GetLookAtTarget(), other);
    EXPECT_TRUE(node->SetLookAtTarget(nullptr));
    EXPECT_EQ(node->GetLookAtTarget(), nullptr);
    EXPECT_TRUE(node->SetUpVectorTarget(target));
    EXPECT_EQ(node->GetUpVectorTarget(), target);
    // The target is no child of the node.
    EXPECT_EQ(node->GetChildCount(), 0);
    EXPECT_EQ(target->GetParent(), nullptr);

    // The post-target rotation and the target up vector are stored as given and read back
    // component by component.
    node->SetPostTargetRotation(KgeTVector(1, 2, 3, 0));
    node->SetTargetUpVector(KgeTVector(0, 1, 0, 0));
    EXPECT_DOUBLE_EQ(node->GetPostTargetRotation()[2], 3.0);
    EXPECT_DOUBLE_EQ(node->GetTargetUpVector()[1], 1.0);
}

TEST_F(NodeTest, VisibilityShadingAndFlags) {
    KDuzNode* root = Node("root");
    KDuzNode* child = Node("child");
    ASSERT_TRUE(root->AddChild(child));
    // A node without attributes starts visible, with shading mode 3 and multi take 1.
    EXPECT_TRUE(root->GetVisibility());
    EXPECT_EQ(root->GetShadingMode(), 3);
    EXPECT_EQ(root->GetMultiTake(), 1);
    // SetVisibility(false) writes through to the Visibility property as 0.0 and to the Show
    // property as false.
    root->SetVisibility(false);
    EXPECT_FALSE(root->GetVisibility());
    EXPECT_DOUBLE_EQ(root->FindProperty("Visibility").GetDouble(), 0.0);
    bool show = true;
    // GetValue copies one bool from the Show property into show.
    root->FindProperty("Show").GetValue(&show, 1);
    EXPECT_FALSE(show);
    // The default take's visibility curve follows the property.
    KFCurveNode* visibility = root->GetDefaultTakeNode()->GetCurveNode()->FindByPath("Visibility");
    ASSERT_NE(visibility, nullptr);
    EXPECT_FLOAT_EQ(visibility->GetCurve()->GetDefaultValue(), 0.0f);

    // IsFlagged(true) also looks at descendants, so flagging only the child turns the recursive
    // answer true and leaves the node's own flag false.
    EXPECT_FALSE(root->IsFlagged(true));
    child->SetFlagged(true);
    EXPECT_FALSE(root->IsFlagged(false));
    EXPECT_TRUE(root->IsFlagged(true));
}

TEST_F(NodeTest, CharacterLinks) {
    KDuzNode* node = Node();
    int character = 0;
    // AddCharacterLink returns the index of the new link: 0 for the first, 1 for the second.
    EXPECT_EQ(node->AddCharacterLink(&character, 0, 3, 0), 0);
    EXPECT_EQ(node->AddCharacterLink(&character, 3, 1, 2), 1);
    EXPECT_EQ(node->FindCharacterLink(&character, 3, 1, 2), 1);
    // A lookup must match the character and all three numbers, so a different last value or a null
    // character gives -1.
    EXPECT_EQ(node->FindCharacterLink(&character, 3, 1, 1), -1);
    EXPECT_EQ(node->FindCharacterLink(nullptr, 0, 3, 0), -1);
    // Removing returns the index the link held; the second link shifts down to 0, so index 1 is
    // empty afterwards.
    EXPECT_EQ(node->RemoveCharacterLink(&character, 0, 3, 0), 0);
    EXPECT_EQ(node->GetCharacterLinkCount(), 1);
    EXPECT_EQ(node->RemoveCharacterLink(&character, 0, 3, 0), -1);
    EXPECT_EQ(node->GetCharacterLink(1), nullptr);
}

TEST_F(NodeTest, DestroyHandsEachCharacterLinkToTheClearer) {
    // The vector is static so the lambda can fill it without capturing anything.
    static std::vector<KDuzNodeCharacterLink> cleared;
    cleared.clear();
    KDuzSetCharacterLinkClearer(
        [](const KDuzNodeCharacterLink& link, KDuzNode*) { cleared.push_back(link); });
    KDuzNode* node = Node();
    int character = 0;
    node->AddCharacterLink(&character, 2, 7, 0);
    node->Destroy();
    // The clearer is reset before the assertions so that no later node destruction calls this
    // test's lambda.
    KDuzSetCharacterLinkClearer(nullptr);
    ASSERT_EQ(cleared.size(), 1u);
    // The clearer receives the link with its type 2 and index 7 as added.
    EXPECT_EQ(cleared[0].type, 2);
    EXPECT_EQ(cleared[0].index, 7);
}

// ---- takes ----------------------------------------------------------------------------------------

TEST_F(NodeTest, TakeChannelsOfANode) {
    KDuzNode* node = Node();
    // The translation is set before Walk is created, so the new take starts from (1, 2, 3) just as
    // the default take does.
    ASSERT_TRUE(node->SetLclTranslation(duzVectorTemplate3<double>(1, 2, 3)));
    KDuzTakeNode* take = node->CreateTakeNode("Walk");
    ASSERT_NE(take, nullptr);
    // The default take and the created take must have the same channel layout and default values.
    for (KDuzTakeNode* t : {node->GetDefaultTakeNode(), take}) {
        SCOPED_TRACE(t->GetName());
        KFCurveNode* transform = t->GetCurveNode()->FindByPath("Transform");
        ASSERT_NE(transform, nullptr);
        // The Transform group holds exactly the T, R and S groups, in that order.
        ASSERT_EQ(transform->GetChildCount(), 3);
        const char* groups[] = {"T", "R", "S"};
        for (int g = 0; g < 3; ++g) EXPECT_STREQ(transform->GetChild(g)->GetName(), groups[g]);
        // Curve defaults are floats taken from the properties: translation Y is 2 from (1, 2, 3),
        // and an unset scaling Z is 1.
        EXPECT_FLOAT_EQ(t->GetTranslationYCurve()->GetDefaultValue(), 2.0f);
        EXPECT_FLOAT_EQ(t->GetScalingZCurve()->GetDefaultValue(), 1.0f);
        // The translation X curve's color has red 1 and green 0.
        const float* rgb = t->GetTranslationXCurve()->GetColor();
        EXPECT_FLOAT_EQ(rgb[0], 1.0f);
        EXPECT_FLOAT_EQ(rgb[1], 0.0f);
        ASSERT_NE(t->GetCurveNode()->FindByPath("Visibility"), nullptr);
    }
    // Only the default take drives the property.
    node->GetDefaultTakeNode()->GetTranslationXCurve()->SetDefaultValue(5.0f);
    // Editing the default take's X curve changes the property to 5; editing Walk's curve to 9
    // leaves it at 5.
    EXPECT_DOUBLE_EQ(node->GetLclTranslation()[0], 5.0);
    take->GetTranslationXCurve()->SetDefaultValue(9.0f);
    EXPECT_DOUBLE_EQ(node->GetLclTranslation()[0], 5.0);
}

// A node keeps only its last error's index until its error state is asked
// for: the index and text carry over into the state, and take errors and
// later node errors reach the same state.
TEST_F(NodeTest, AnErrorBeforeTheStateIsMadeCarriesOverIntoIt) {
    KDuzNode* node = Node();
    // A fresh node reports index -1 and an empty string.
    EXPECT_EQ(node->GetLastErrorIndex(), -1);
    EXPECT_STREQ(node->GetLastErrorString(), "");
    EXPECT_FALSE(node->SetDefaultNodeAttributeIndex(0));
    // GetError builds the error state on first request and carries the index and text of the error
    // made before it.
    KErrorState& error = node->GetError();
    EXPECT_EQ(error.GetLastErrorIndex(), eDuzNodeErrorIndexOutOfRange);
    EXPECT_STREQ(error.GetLastErrorString(), "Index out of range");
    // The default take at index 0 cannot be removed; the failure sets error index 0 with its own
    // message.
    EXPECT_FALSE(node->RemoveTakeNode(0));
    EXPECT_EQ(node->GetLastErrorIndex(), 0);
    EXPECT_STREQ(node->GetLastErrorString(), "Cannot remove default take node");
    // A node error made after the state exists lands in the same KErrorState object.
    EXPECT_EQ(node->GetNodeAttributeIndex(nullptr), -1);
    EXPECT_EQ(error.GetLastErrorIndex(), eDuzNodeErrorAttributeNotConnected);
    // Clearing through the state also resets what the node reports.
    error.ClearError();
    EXPECT_EQ(node->GetLastErrorIndex(), -1);
    EXPECT_STREQ(node->GetLastErrorString(), "");
}

TEST_F(NodeTest, CurrentTakeByIndexOutOfRange) {
    KDuzNode* node = Node();
    ASSERT_NE(node->CreateTakeNode("Walk"), nullptr);
    // After Walk is created there are two takes, 0 and 1, so index 1 is valid.
    EXPECT_TRUE(node->SetCurrentTakeNodeByIndex(1));
    EXPECT_EQ(node->GetCurrentTakeNodeIndex(), 1);
    // An out-of-range index fails, sets the range error, and leaves the current take at index 0.
    EXPECT_FALSE(node->SetCurrentTakeNodeByIndex(2));
    EXPECT_EQ(node->GetCurrentTakeNodeIndex(), 0);
    EXPECT_STREQ(node->GetLastErrorString(), "Index out of range");
}

TEST_F(NodeTest, AnimationIntervalCoversTheSubtree) {
    KDuzNode* root = Node("root");
    KDuzNode* child = Node("child");
    ASSERT_TRUE(root->AddChild(child));
    KTime start(100), stop(200);
    // With no keys in the subtree the call returns false and leaves start at its preset 100.
    EXPECT_FALSE(root->GetAnimationInterval(start, stop));
    EXPECT_EQ(start.Get(), 100);

    KFCurve* curve = child->GetDefaultTakeNode()->GetTranslationXCurve();
    ASSERT_NE(curve, nullptr);
    // Keys at 50 and 500 exist only on the child, yet the root's interval spans them, so the
    // search covers descendants.
    curve->KeySetValue(curve->KeyAdd(KTime(50)), 1.0f);
    curve->KeySetValue(curve->KeyAdd(KTime(500)), 2.0f);
    EXPECT_TRUE(root->GetAnimationInterval(start, stop));
    EXPECT_EQ(start.Get(), 50);
    EXPECT_EQ(stop.Get(), 500);
}

// ---- copy -------------------------------------------------------------------------------------------

TEST_F(NodeTest, CopyClonesAttributesAndPivotsButNotChildren) {
    KDuzNode* source = Node("source");
    KDuzNode* child = Node("child");
    KDuzNode* target = Node("target");
    ASSERT_TRUE(source->AddChild(child));
    ASSERT_TRUE(source->AddNodeAttribute(Attribute(eNull, "n")));
    ASSERT_TRUE(source->AddNodeAttribute(Attribute(eMesh, "m")));
    ASSERT_TRUE(source->SetDefaultNodeAttributeIndex(1));
    ASSERT_TRUE(source->SetLookAtTarget(target));
    source->SetRotationPivot(0, KgeTVector(1, 2, 3, 1));
    source->SetRotationPivot(1, KgeTVector(4, 5, 6, 1));
    source->SetScalingOffset(0, KgeTVector(7, 7, 7, 1));
    source->SetShadingMode(5);
    source->SetVisibility(false);
    ASSERT_TRUE(source->SetLclTranslation(duzVectorTemplate3<double>(1, 1, 1)));

    // Clone(2) produces a node copy, while Clone(1) returns nullptr.
    auto* copy = dynamic_cast<KDuzNode*>(source->Clone(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(source->Clone(1), nullptr);
    EXPECT_STREQ(copy->GetName(), "source");
    // Children are not cloned, but the look-at target is the same node as the source's.
    EXPECT_EQ(copy->GetChildCount(), 0);
    EXPECT_EQ(copy->GetLookAtTarget(), target);
    ASSERT_EQ(copy->GetNodeAttributeCount(), 2);
    // The first clone is the default whatever the source's default was.
    EXPECT_EQ(copy->GetDefaultNodeAttributeIndex(), 0);
    // The copy's default is a new eNull attribute, not the source's object.
    EXPECT_EQ(KDuzNode::GetAttributeTypeOf(copy->GetNodeAttribute()), eNull);
    EXPECT_NE(copy->GetNodeAttribute(), source->GetNodeAttributeByIndex(0));
    EXPECT_DOUBLE_EQ(copy->GetRotationPivot(0)[1], 2.0);
    EXPECT_DOUBLE_EQ(copy->GetRotationPivot(1)[2], 6.0);
    EXPECT_DOUBLE_EQ(copy->GetScalingOffset(0)[0], 0.0);  // not copied
    EXPECT_EQ(copy->GetShadingMode(), 5);
    EXPECT_FALSE(copy->GetVisibility());
    // The cloned default take carries the translation default of 1.
    EXPECT_FLOAT_EQ(copy->GetDefaultTakeNode()->GetTranslationXCurve()->GetDefaultValue(), 1.0f);
}

}  // namespace
}  // namespace duzsdk
