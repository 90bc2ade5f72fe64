/*
 * Tests KDuzTakeNodeContainer: its take list, the curve nodes it builds for animatable properties,
 * and the links that let default-take curves drive those properties. TestNode is a container that
 * builds its own Transform/T/axis tree for its translation and leaves other animatable internal
 * properties to AddPropertyCurveNodes. Attached reports a TestNode as its container. The fixture
 * makes a manager for each test and destroys the made nodes in reverse order before the manager.
 * The last two tests check the manager's class registration and KDuzHandleList ordering.
 */
#include "sdk/animation/KDuzTakeNodeContainer.h"

#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPropertyTemplate.h"
#include "sdk/object/PropertyDataTypeMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

constexpr const char* kTakeErrors[] = {"take error"};

using Vector3 = duzVectorTemplate3<double>;

// A small node: its translation lives under "Transform"/"T" as a real
// node keeps it, and every other animatable internal property gets its
// channels from the container.
class TestNode : public KDuzTakeNodeContainer {
public:
    explicit TestNode(KDuzSdkManager* manager)
        : KDuzTakeNodeContainer(manager, "node", &error), error(kTakeErrors, 1) {}

    static TestNode* Make(KDuzSdkManager* manager, bool withDefaultTake) {
        auto* node = new TestNode(manager);
        // PostCreate runs before the translation is bound and flagged animatable, and before any
        // take exists.
        node->PostCreate();
        node->translation.InitOnOwner(node, "Lcl Translation", PropertyDataTypeFromName("Lcl Translation"));
        node->translation.ModifyFlag(kDuzPropertyAnimatable, true);
        // The default take is created last, so AddPropertiesToTakeNode finds the bound, animatable
        // translation.
        if (withDefaultTake) node->CreateDefaultTakeNode();
        return node;
    }

    KClassId GetClassId() const override { return KDuzClassIdOf(eDuzClassNode); }
    int GetNameKind() const override { return 1; }

    void AddPropertiesToTakeNode(KDuzTakeNode* take) override {
        KFCurveNode* transform = KFCurveNodeCreate("Transform");
        KFCurveNode* t = KFCurveNodeCreate("T");
        const Vector3 value = translation.Get();
        KProperty* bound = translation.GetBoundProperty();
        // Only a take named exactly "Default" gets linked curves; other takes hold unlinked copies
        // of the values.
        const bool isDefault = std::string(take->GetName()) == "Default";
        for (int c = 0; c < 3; ++c) {
            KFCurveNode* axis = KFCurveNodeCreate(KDuzChannelName(3, c));
            axis->SetCurve(KFCurveCreate());
            // Curves hold floats, so each double component is narrowed here.
            axis->GetCurve()->SetDefaultValue(static_cast<float>(value[c]));
            // Links the curve to component c of the bound property, which lets the tests see
            // writes flow between them.
            if (isDefault) LinkPropertyCurve(bound, c, axis->GetCurve());
            t->AddChild(axis);
        }
        transform->AddChild(t);
        take->GetCurveNode()->AddChild(transform);
        KDuzObject_internal* internal = GetInternalObject();
        for (int i = 0; i < internal->GetPropertyCount(); ++i) {
            KProperty* property = internal->GetProperty(i);
            // The bound translation is skipped because its curves were built by hand above;
            // without the check it would get a second set.
            if (property->TestInfoFlag2() && property != bound) AddPropertyCurveNodes(property, take);
        }
    }

    KFCurve* Translation(int take, int axis) {
        KFCurveNode* t = FindPropertyCurveNode(GetTakeNodeAt(take), "Lcl Translation");
        // Gives null when the take has no "Lcl Translation" curve node or lacks that axis child.
        return t != nullptr && t->GetChild(axis) != nullptr ? t->GetChild(axis)->GetCurve() : nullptr;
    }

    KErrorState error;
    KDuzTypedProperty<Vector3> translation;
};

// An attribute-like object whose channels live in its node's take nodes.
class Attached : public KDuzObject {
public:
    Attached(KDuzSdkManager* manager, TestNode* node) : KDuzObject(manager, "attached"), mNode(node) {}
    // Attached has no takes of its own; its channels live in the node's container.
    KDuzTakeNodeContainer* GetTakeNodeContainer() override { return mNode; }

private:
    TestNode* mNode;
};

class KDuzTakeNodeContainerTest : public ::testing::Test {
protected:
    void SetUp() override { manager = KDuzSdkManager::Create(); }
    void TearDown() override {
        // Nodes are destroyed newest first, and the manager goes last.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) (*it)->Destroy();
        manager->Destroy();
    }
    TestNode* Make(bool withDefaultTake = true) {
        nodes.push_back(TestNode::Make(manager, withDefaultTake));
        return nodes.back();
    }
    static KDuzProperty Animated(KDuzObject* owner, const char* name, const char* type) {
        KDuzProperty property(owner->GetSdkManager(), name, PropertyDataTypeFromName(type));
        property.ModifyFlag(kDuzPropertyAnimatable, true);
        owner->AddProperty(property);
        return property;
    }

    KDuzSdkManager* manager = nullptr;
    std::vector<TestNode*> nodes;
};

TEST_F(KDuzTakeNodeContainerTest, ValuesReachTheCurvesBeforeAndAfterJoiningATake) {
    // Made without a default take, so values set now must be picked up when the take is created.
    TestNode* node = Make(false);
    node->translation.Set(Vector3(1, 2, 3));
    KDuzProperty intensity = Animated(node, "Intensity", "Number");
    double before = 0.5;
    intensity.SetValue(&before, 4);

    ASSERT_NE(node->CreateDefaultTakeNode(), nullptr);
    EXPECT_FLOAT_EQ(node->Translation(0, 0)->GetDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ(node->Translation(0, 2)->GetDefaultValue(), 3.0f);
    KFCurveNode* intensityNode = KDuzTakeNodeContainer::FindPropertyCurveNode(node->GetDefaultTakeNode(), "Intensity");
    ASSERT_NE(intensityNode, nullptr);
    EXPECT_FLOAT_EQ(intensityNode->GetCurve()->GetDefaultValue(), 0.5f);

    // After the take exists, "T" is found below "Transform", not as a root child.
    node->translation.Set(Vector3(4, 5, 6));
    EXPECT_FLOAT_EQ(node->Translation(0, 1)->GetDefaultValue(), 5.0f);
    // -1 means "T" is not a direct child of the take's root curve node.
    EXPECT_EQ(node->GetDefaultTakeNode()->GetCurveNode()->FindChildIndexByName("T"), -1);
    double after = 0.75;
    intensity.SetValue(&after, 4);
    // The curve node found earlier sees the new value, so writes made after the take exists travel
    // through the link.
    EXPECT_FLOAT_EQ(intensityNode->GetCurve()->GetDefaultValue(), 0.75f);
}

TEST_F(KDuzTakeNodeContainerTest, OnlyTheDefaultTakeDrivesProperties) {
    TestNode* node = Make();
    node->translation.Set(Vector3(1, 2, 3));
    ASSERT_NE(node->CreateTakeNode("Run"), nullptr);
    // Take 1 is "Run"; its curves start from the current values but are not linked.
    EXPECT_FLOAT_EQ(node->Translation(1, 2)->GetDefaultValue(), 3.0f);   // copied from the default take

    node->Translation(0, 0)->SetDefaultValue(7.0f);
    EXPECT_DOUBLE_EQ(node->translation.Get()[0], 7.0);
    node->Translation(1, 1)->SetDefaultValue(9.0f);
    // Writing the "Run" curve leaves the property's y at its old 2.
    EXPECT_DOUBLE_EQ(node->translation.Get()[1], 2.0);

    // The property's own writes do not echo back through the link.
    node->translation.Set(Vector3(-1, -2, -3));
    EXPECT_DOUBLE_EQ(node->translation.Get()[0], -1.0);
    EXPECT_FLOAT_EQ(node->Translation(0, 0)->GetDefaultValue(), -1.0f);
}

TEST_F(KDuzTakeNodeContainerTest, TakeListManagement) {
    TestNode* node = Make();
    EXPECT_EQ(node->CreateTakeNode("Default"), nullptr);
    EXPECT_STREQ(node->error.GetLastErrorString(), kTakeErrorAlreadyExists);
    ASSERT_NE(node->CreateTakeNode("A"), nullptr);
    ASSERT_NE(node->CreateTakeNode("B"), nullptr);
    EXPECT_EQ(node->GetTakeNodeCount(), 3);
    EXPECT_STREQ(node->GetTakeNodeName(2), "B");
    // Valid indices are 0 to 2 for three takes, so 3 gives null and sets the error.
    EXPECT_EQ(node->GetTakeNodeName(3), nullptr);
    EXPECT_STREQ(node->error.GetLastErrorString(), kTakeErrorNoSuchTake);

    // Removing below the current take keeps the same take current.
    EXPECT_TRUE(node->SetCurrentTakeNode(2));
    // Removing "A" at index 1 moves "B" from 2 to 1, and "B" stays current.
    EXPECT_TRUE(node->RemoveTakeNode(1));
    EXPECT_STREQ(node->GetCurrentTakeNode()->GetName(), "B");
    // Removing the current take makes the previous one current.
    EXPECT_TRUE(node->RemoveTakeNode(1));
    EXPECT_STREQ(node->GetCurrentTakeNode()->GetName(), "Default");
    // Index 0 holds the default take and is refused.
    EXPECT_FALSE(node->RemoveTakeNode(0));
    EXPECT_STREQ(node->error.GetLastErrorString(), kTakeErrorRemoveDefault);
    EXPECT_FALSE(node->RemoveTakeNode(5));
    EXPECT_STREQ(node->error.GetLastErrorString(), kTakeErrorIndexOutOfRange);

    node->CreateTakeNode("C");
    EXPECT_TRUE(node->SetCurrentTakeNodeByName("C"));
    EXPECT_FALSE(node->SetCurrentTakeNodeByName("default"));   // exact names only
    EXPECT_STREQ(node->error.GetLastErrorString(), kTakeErrorUnknownName);
    EXPECT_EQ(node->GetCurrentTakeNodeIndex(), 0);
    EXPECT_FALSE(node->SetCurrentTakeNode(-1));
    EXPECT_EQ(node->GetCurrentTakeNodeIndex(), 0);
}

TEST_F(KDuzTakeNodeContainerTest, ChannelShapesOfInternalProperties) {
    TestNode* node = Make(false);
    KObject* internal = node->GetInternalObject();
    auto* rgba = new KPropertyTemplate<KgeRGBAVector>(internal, "Tint");
    rgba->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
    auto* matrix = new KPropertyTemplate<KgeMatrix>(internal, "Frame");
    matrix->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
    KDuzTakeNode* take = node->CreateDefaultTakeNode();
    ASSERT_NE(take, nullptr);

    KFCurveNode* tint = take->GetCurveNode()->FindByPath("Tint");
    ASSERT_NE(tint, nullptr);
    ASSERT_EQ(tint->GetChildCount(), 4);
    // A four-component vector gets X, Y, Z and a fourth child named "toto".
    const char* names[] = {"X", "Y", "Z", "toto"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(tint->GetChild(i)->GetName(), names[i]);

    KFCurveNode* frame = take->GetCurveNode()->FindByPath("Frame");
    ASSERT_NE(frame, nullptr);
    // A matrix gets one child per element, 16 in all.
    ASSERT_EQ(frame->GetChildCount(), 16);
    EXPECT_STREQ(frame->GetChild(9)->GetName(), "9");
    EXPECT_STREQ(frame->GetChild(15)->GetName(), "F");
    // Identity matrix by default: element 5 is 1.
    EXPECT_FLOAT_EQ(frame->GetChild(5)->GetCurve()->GetDefaultValue(), 1.0f);

    // The linked "toto" curve drives the fourth component.
    tint->GetChild(3)->GetCurve()->SetDefaultValue(0.5f);
    // Sized for the matrix, the larger of the two reads.
    double values[16] = {};
    rgba->GetDoubles(values);
    EXPECT_DOUBLE_EQ(values[3], 0.5);
    frame->GetChild(12)->GetCurve()->SetDefaultValue(8.0f);
    matrix->GetDoubles(values);
    EXPECT_DOUBLE_EQ(values[12], 8.0);
}

TEST_F(KDuzTakeNodeContainerTest, LowerCaseDefaultTakeIsLinkedButNotSelectedByName) {
    TestNode* node = Make(false);
    auto* weight = new KPropertyTemplate<double>(node->GetInternalObject(), "Weight");
    weight->GetInfo().ModifyFlags(KPropertyInfo::kAnimatable, true);
    // Made through CreateTakeNode, yet the lower-case name still links its curves to the
    // properties.
    KDuzTakeNode* take = node->CreateTakeNode("default");
    ASSERT_NE(take, nullptr);
    KFCurveNode* weightNode = KDuzTakeNodeContainer::FindPropertyCurveNode(take, "Weight");
    ASSERT_NE(weightNode, nullptr);
    weightNode->GetCurve()->SetDefaultValue(4.0f);
    EXPECT_DOUBLE_EQ(weight->GetDouble(), 4.0);
    // Selection by name is exact, so "Default" does not match "default".
    EXPECT_FALSE(node->SetCurrentTakeNodeByName("Default"));
    EXPECT_TRUE(node->SetCurrentTakeNodeByName("default"));
}

TEST_F(KDuzTakeNodeContainerTest, AttachedObjectsKeepTheirChannelsInTheContainer) {
    TestNode* node = Make();
    auto* attached = new Attached(manager, node);
    attached->PostCreate();
    KDuzProperty intensity = Animated(attached, "Intensity", "Number");
    double value = 10.0;
    intensity.SetValue(&value, 4);
    // The attached object's curves are added to the node's default take explicitly.
    node->AddPropertyCurveNodes(intensity.GetBoundProperty(), node->GetDefaultTakeNode());
    KFCurveNode* curveNode = KDuzTakeNodeContainer::FindPropertyCurveNode(node->GetDefaultTakeNode(), "Intensity");
    ASSERT_NE(curveNode, nullptr);
    EXPECT_FLOAT_EQ(curveNode->GetCurve()->GetDefaultValue(), 10.0f);

    // A change on the attached object reaches its container's curves ...
    value = 20.0;
    intensity.SetValue(&value, 4);
    EXPECT_FLOAT_EQ(curveNode->GetCurve()->GetDefaultValue(), 20.0f);
    // ... and a new take is filled from its properties on request.
    KDuzTakeNode* run = node->CreateTakeNode("Run");
    value = 30.0;
    intensity.SetValue(&value, 4);
    KFCurveNode* runNode = KDuzTakeNodeContainer::FindPropertyCurveNode(run, "Intensity");
    ASSERT_NE(runNode, nullptr);
    // "Run" got 20 when it was created and is not linked, so the write of 30 did not reach it.
    EXPECT_FLOAT_EQ(runNode->GetCurve()->GetDefaultValue(), 20.0f);
    // Copies the current value, 30, into the given take, and is expected to return 1 here with the
    // single animated property.
    EXPECT_EQ(attached->SetTakeCurvesFromProperties(run), 1);
    EXPECT_FLOAT_EQ(runNode->GetCurve()->GetDefaultValue(), 30.0f);
    // The linked default-take curve drives the attached object's property.
    curveNode->GetCurve()->SetDefaultValue(5.0f);
    EXPECT_DOUBLE_EQ(intensity.GetDouble(), 5.0);
    attached->Destroy();
}

TEST_F(KDuzTakeNodeContainerTest, PropertiesWithoutAnimationGetNoCurves) {
    TestNode* node = Make();
    // Not flagged animatable, so no curve node is made.
    KDuzProperty still = KDuzProperty::Create(node, "Still", PropertyDataTypeFromName("Number"));
    EXPECT_EQ(KDuzTakeNodeContainer::FindPropertyCurveNode(node->GetDefaultTakeNode(), "Still"), nullptr);
    KDuzProperty color = Animated(node, "Color", "Color");
    KFCurveNode* colorNode = KDuzTakeNodeContainer::FindPropertyCurveNode(node->GetDefaultTakeNode(), "Color");
    ASSERT_NE(colorNode, nullptr);
    // A property of type "Color" gets three channels.
    EXPECT_EQ(colorNode->GetChildCount(), 3);
    EXPECT_TRUE(color.GetFlag(kDuzPropertyFlag8));
    // Removing the property takes its curve node away, in every take.
    node->RemoveProperty(color);
    EXPECT_EQ(KDuzTakeNodeContainer::FindPropertyCurveNode(node->GetDefaultTakeNode(), "Color"), nullptr);
    EXPECT_EQ(color.GetOwner(), nullptr);
    // Three links remain, one for each translation axis.
    EXPECT_EQ(node->GetCurveLinkCount(), 3);   // the translation's links stay
    // Once removed, the property has no owner, so the test frees it itself.
    color.Destroy();   // removal hands the record back to the caller
}

TEST_F(KDuzTakeNodeContainerTest, AnimationInterval) {
    TestNode* node = Make();
    KTime start(100), stop(200);
    // With no keys the call returns false and leaves start and stop as passed in.
    EXPECT_FALSE(node->GetAnimationInterval(start, stop));
    EXPECT_EQ(start.Get(), 100);
    EXPECT_EQ(stop.Get(), 200);
    EXPECT_FALSE(node->IsChannelAnimated("Transform", "T", "X"));

    node->CreateTakeNode("Walk");
    KFCurve* x = node->Translation(1, 0);
    x->KeyAdd(KTime(50));
    x->KeyAdd(KTime(150));
    node->SetCurrentTakeNodeByName("Walk");
    EXPECT_TRUE(node->GetAnimationInterval(start, stop));
    EXPECT_EQ(start.Get(), 50);
    // Start moves to the earliest key, 50, while stop stays at the passed 200 because the last
    // key, 150, is earlier.
    EXPECT_EQ(stop.Get(), 200);
    EXPECT_TRUE(node->IsChannelAnimated("Transform", "T", "X"));
    // Only X has keys, so Y reads as not animated.
    EXPECT_FALSE(node->IsChannelAnimated("Transform", "T", "Y"));
}

TEST_F(KDuzTakeNodeContainerTest, CopiedTakesAreLinkedAgain) {
    TestNode* source = Make();
    source->translation.Set(Vector3(1, 2, 3));
    source->CreateTakeNode("Jump");
    TestNode* target = Make();
    target->CopyTakeNodes(*source);
    // The target's own default take is replaced, not kept beside the copy, so there are two takes,
    // not three.
    EXPECT_EQ(target->GetTakeNodeCount(), 2);
    EXPECT_FLOAT_EQ(target->Translation(0, 1)->GetDefaultValue(), 2.0f);
    // The target's links follow its new default take, not the freed one.
    target->Translation(0, 0)->SetDefaultValue(11.0f);
    EXPECT_DOUBLE_EQ(target->translation.Get()[0], 11.0);
    // The source keeps its value, so the copied link drives only the target.
    EXPECT_DOUBLE_EQ(source->translation.Get()[0], 1.0);
}

TEST_F(KDuzTakeNodeContainerTest, DestroyThroughTheManagerClearsEverything) {
    {
        KClassId containerClass = KDuzClassIdOf(eDuzClassTakeNodeContainer);
        // The container's creator is swapped in for this one creation, then the saved one is
        // restored.
        KDuzClassCreator saved = containerClass.GetCreator();
        KDuzClassTreeSetCreator(eDuzClassTakeNodeContainer, &KDuzTakeNodeContainer::ClassCreator);
        KDuzObject* container = dynamic_cast<KDuzObject*>(manager->CreateObject(containerClass, "c"));
        KDuzClassTreeSetCreator(eDuzClassTakeNodeContainer, saved);
        ASSERT_NE(container, nullptr);
        KDuzTakeNodeContainer* typed = KDuzTakeNodeContainer::Of(container);
        ASSERT_EQ(typed, container);
        typed->CreateDefaultTakeNode();
        Animated(typed, "Weight", "Number");
        // One link for the single-channel Number property.
        EXPECT_EQ(typed->GetCurveLinkCount(), 1);
        EXPECT_EQ(manager->GetObjectCount(containerClass), 1);
        manager->DestroyObject(container);
        // Destroying the container through the manager leaves no objects at all.
        EXPECT_EQ(manager->GetObjectCount(), 0);
    }
}

}  // namespace
}  // namespace duzsdk

namespace duzsdk {
namespace {

// The manager builds a container, not a plain object, for the container's class.
TEST(KDuzTakeNodeContainerRegistration, ManagerCreatesTheRegisteredClass) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    // Uses the creator registered by default, without the swap from the test above.
    KDuzPlug* plug = manager->CreateObject(KDuzClassIdOf(eDuzClassTakeNodeContainer), "Take holder");
    ASSERT_NE(plug, nullptr);
    EXPECT_NE(dynamic_cast<KDuzTakeNodeContainer*>(plug), nullptr);
    manager->Destroy();
}

}  // namespace
}  // namespace duzsdk

namespace duzsdk {
namespace {

// The list keeps its first entry inline: removing from the front, the middle
// and the end, copying, and handing over must keep the order of adding.
TEST(KDuzHandleListTest, KeepsOrderThroughRemovalsCopiesAndHandOver) {
    KPlugHandle records[4];
    // Handle i gets serial i+1, so removing 0 from {0, 1, 2} leaves serials {2, 3}.
    auto handle = [&records](int i) { return HdlKObject(static_cast<std::uint64_t>(i + 1), &records[i]); };
    auto serials = [](std::vector<HdlKObject> handles) {
        std::vector<std::uint64_t> out;
        for (const HdlKObject& h : handles) out.push_back(h.serial);
        return out;
    };
    struct Case {
        std::vector<int> added;
        std::vector<int> removed;
        std::vector<std::uint64_t> left;
    };
    const Case cases[] = {
        {{}, {0}, {}},
        {{0}, {0}, {}},
        {{0}, {1}, {1}},
        {{0, 1, 2}, {0}, {2, 3}},
        {{0, 1, 2}, {1}, {1, 3}},
        {{0, 1, 2, 3}, {3, 0}, {2, 3}},
        {{0, 1}, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        KDuzHandleList list;
        for (int i : c.added) list.Add(handle(i));
        for (int i : c.removed) {
            const bool present = std::find(c.added.begin(), c.added.end(), i) != c.added.end();
            // Remove is expected to return true only for added handles, and false on an empty list
            // or for a missing one.
            EXPECT_EQ(list.Remove(handle(i)), present);
        }
        // The copy is taken before Take empties the list, and is later assigned over a non-empty
        // list.
        const KDuzHandleList copy = list;
        EXPECT_EQ(list.Empty(), c.left.empty());
        EXPECT_EQ(serials(list.Take()), c.left);
        EXPECT_TRUE(list.Empty());
        KDuzHandleList assigned;
        assigned.Add(handle(3));
        assigned = copy;
        EXPECT_EQ(serials(assigned.Take()), c.left);
        list.Add(handle(2));
        // After Take the list can be used again: adding handle 2 (serial 3) gives just {3}.
        EXPECT_EQ(serials(list.Take()), std::vector<std::uint64_t>{3});
    }
}

}  // namespace
}  // namespace duzsdk
