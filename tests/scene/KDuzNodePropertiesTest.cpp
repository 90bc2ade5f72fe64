#include <malloc.h>

#include <array>
#include <climits>

#include "KDuzNodeTestSupport.h"
#include "platform/ObjectPool.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNodeInternal.h"
#include "sdk/scene/KDuzNodeLimits.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "support/SceneDump.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>
#include <string>

namespace duzsdk {
namespace {

using testing_node::NodeTest;
using Vector3 = duzVectorTemplate3<double>;

TEST_F(NodeTest, PropertyListFollowsTheTable) {
    KDuzNode* node = Node();
    KDuzNode_internal* internal = node->GetNodeInternal();
    ASSERT_NE(internal, nullptr);
    ASSERT_GE(internal->GetPropertyCount(), eNodePropertyCount);
    for (int i = 0; i < eNodePropertyCount; ++i) {
        const KDuzNodePropertyRow& row = kDuzNodeProperties[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.id, i);
        ASSERT_NE(internal->GetProperty(i), nullptr);
        EXPECT_STREQ(internal->GetProperty(i)->GetName(), row.name);
        EXPECT_EQ(internal->Property(row.id), internal->GetProperty(i));
        // Every internal property has a public handle.
        EXPECT_TRUE(node->FindProperty(row.name).IsValid());
        switch (row.kind) {
            case EDuzNodePropertyKind::Bool:
                EXPECT_EQ(internal->GetBool(row.id), row.defaultValue[0] != 0.0);
                break;
            case EDuzNodePropertyKind::Double:
                EXPECT_DOUBLE_EQ(internal->GetDoubleValue(row.id), row.defaultValue[0]);
                break;
            case EDuzNodePropertyKind::Int:
            case EDuzNodePropertyKind::Enum:
                EXPECT_EQ(internal->GetIntValue(row.id), static_cast<int>(row.defaultValue[0]));
                break;
            case EDuzNodePropertyKind::Vector: {
                const KgeTVector v = internal->GetVector(row.id);
                for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(v[c], row.defaultValue[c]);
                break;
            }
            case EDuzNodePropertyKind::Channel: {
                double values[4] = {};
                ASSERT_TRUE(internal->GetProperty(i)->GetDoubles(values));
                const int count = row.id == eNodeVisibility ? 1 : 3;
                for (int c = 0; c < count; ++c) EXPECT_DOUBLE_EQ(values[c], row.defaultValue[c]);
                EXPECT_TRUE(internal->GetProperty(i)->TestInfoFlag2());
                EXPECT_TRUE(internal->GetProperty(i)->TestFlags(8));
                break;
            }
            case EDuzNodePropertyKind::ObjectList:
                break;
        }
    }
    EXPECT_STREQ(internal->GetProperty(0)->GetName(), "QuaternionInterpolate");
    EXPECT_STREQ(internal->GetProperty(eNodePropertyCount - 1)->GetName(), "DefaultAttributeIndex");
}

namespace {

int MadeCount(const KObject* internal) {
    int made = 0;
    for (int i = 0; i < internal->GetPropertyCount(); ++i) made += internal->PeekProperty(i) != nullptr;
    return made;
}

// What a program sees of a public property.
std::string Describe(const KDuzProperty& property) {
    std::string text = std::string(property.GetName()) + "|" + property.GetDataType().GetName() + "|" +
                       property.GetLabel().Buffer() + "|" + std::to_string(property.GetFlags()) + "|" +
                       std::to_string(property.GetMinLimit()) + "|" + std::to_string(property.GetMaxLimit()) +
                       "|" + std::to_string(property.GetEnumCount());
    double values[16] = {};
    if (property.GetValue(values, property.GetValueKind()) || property.GetValue(values, 4)) {
        for (int i = 0; i < 3; ++i) text += "|" + std::to_string(values[i]);
    }
    if (property.GetEnumCount() > 0) text += std::string("|") + property.GetEnumValue(property.GetEnumCount() - 1);
    return text;
}

}  // namespace

// A node makes none of its properties; each is made when asked for, and a
// property looks the same whichever side asks first.
TEST_F(NodeTest, PropertiesAreMadeWhenAskedForAndLookTheSame) {
    KDuzNode* publicFirst = Node();
    KDuzNode* internalFirst = Node();
    KDuzNode_internal* internal = internalFirst->GetNodeInternal();
    EXPECT_EQ(MadeCount(publicFirst->GetNodeInternal()), 0);
    EXPECT_EQ(publicFirst->GetPropertyCount(), internal->GetPropertyCount());

    // Reads of values need no property.
    EXPECT_DOUBLE_EQ(internal->GetDoubleValue(eNodeAxisLen), 10.0);
    EXPECT_TRUE(internal->GetBool(eNodeShow));
    EXPECT_EQ(internal->GetIntValue(eNodeDefaultAttributeIndex), -1);
    EXPECT_DOUBLE_EQ(internal->GetVector(eNodeGeometricScaling)[2], 1.0);
    EXPECT_EQ(MadeCount(internal), 0);

    // Stored values start as the shared defaults; a stored -0 is a value of its own.
    internal->StoreDouble(eNodeRotationStiffnessY, -0.0);
    EXPECT_TRUE(std::signbit(internal->GetDoubleValue(eNodeRotationStiffnessY)));
    EXPECT_DOUBLE_EQ(internal->GetDoubleValue(eNodeAxisLen), 10.0);
    EXPECT_FALSE(std::signbit(publicFirst->GetNodeInternal()->GetDoubleValue(eNodeRotationStiffnessY)));
    internal->StoreDouble(eNodeRotationStiffnessY, 0.0);

    // A write nobody can hear stores the value without making the property;
    // with a listener on the node it makes the one property.
    publicFirst->SetTransformationInheritType(1);
    EXPECT_EQ(MadeCount(publicFirst->GetNodeInternal()), 0);
    EXPECT_EQ(publicFirst->GetTransformationInheritType(), 1);
    {
        int heard = 0;
        auto hear = [](void* target, int, int, KPlug*, const void*, const void*, int) {
            ++*static_cast<int*>(target);
            return true;
        };
        KPlugListener* ear = publicFirst->GetNodeInternal()->AddListener(&heard, hear, hear, nullptr);
        publicFirst->SetTransformationInheritType(2);
        publicFirst->GetNodeInternal()->RemoveListener(ear);
        EXPECT_GT(heard, 0);
    }
    EXPECT_EQ(MadeCount(publicFirst->GetNodeInternal()), 1);
    EXPECT_EQ(publicFirst->FindProperty("InheritType").GetValueKind(), 8);

    // Making a property late sends no events: nothing could watch it begin.
    int events = 0;
    auto count = [](void* target, int, int, KPlug*, const void*, const void*, int) {
        ++*static_cast<int*>(target);
        return true;
    };
    KPlugListener* listener = internal->AddListener(&events, count, count, nullptr);
    for (int i = 0; i < internal->GetPropertyCount(); ++i) ASSERT_NE(internal->GetProperty(i), nullptr);
    EXPECT_EQ(events, 0);
    internal->RemoveListener(listener);
    internalFirst->SetTransformationInheritType(2);
    for (int i = 0; i < publicFirst->GetPropertyCount(); ++i) {
        EXPECT_EQ(Describe(publicFirst->GetPropertyAt(i)), Describe(internalFirst->GetPropertyAt(i))) << i;
        EXPECT_TRUE(publicFirst->GetPropertyAt(i).IsBoundTo(publicFirst->GetNodeInternal()->PeekProperty(i)));
    }
}

// A node's default take is built the first time anything asks for a take.
// Whatever happened before, the take must be the one a take built at once
// would have become: each case runs on a node whose take was asked for
// right away and on one whose take waited, and the scenes must dump alike.
// Changed values are kept apart from the shared defaults, in property
// order: values stored in a scrambled order, some twice, across the whole
// list read back as stored, and the others keep their defaults.
TEST_F(NodeTest, StoredValuesReadBackWhateverTheOrderOfStoring) {
    KDuzNode* node = Node();
    KDuzNode_internal* internal = node->GetNodeInternal();
    std::vector<EDuzNodeProperty> vectors;
    for (const KDuzNodePropertyRow& row : kDuzNodeProperties)
        if (row.kind == EDuzNodePropertyKind::Vector) vectors.push_back(row.id);
    const std::vector<EDuzNodeProperty> doubles = {eNodeMaxDampStrengthZ, eNodeAxisLen, eNodePreferedAngleX,
                                                   eNodeRotationStiffnessX};
    // Every third vector and a few scalars, last first, then the rest of
    // the vectors from the front.
    auto expected = [](int id) { return KgeTVector(id, -id, id * 0.5, 1.0); };
    auto scalar = [](int id) { return 100.0 + id; };
    for (size_t i = vectors.size(); i-- > 0;)
        if (i % 3 == 0) internal->StoreVector(vectors[i], expected(vectors[i]));
    for (EDuzNodeProperty id : doubles) internal->StoreDouble(id, scalar(id));
    internal->StoreInt(eNodeDefaultAttributeIndex, 3);
    internal->StoreBool(eNodeQuaternionInterpolate, true);
    for (size_t i = 0; i < vectors.size(); ++i)
        if (i % 3 != 0) internal->StoreVector(vectors[i], expected(vectors[i]));
    internal->StoreDouble(eNodeAxisLen, 7.0);

    for (EDuzNodeProperty id : vectors) {
        const KgeTVector v = internal->GetVector(id);
        const KgeTVector want = expected(id);
        EXPECT_TRUE(v[0] == want[0] && v[1] == want[1] && v[2] == want[2]) << kDuzNodeProperties[id].name;
    }
    EXPECT_DOUBLE_EQ(internal->GetDoubleValue(eNodeAxisLen), 7.0);
    EXPECT_DOUBLE_EQ(internal->GetDoubleValue(eNodeMaxDampStrengthZ), scalar(eNodeMaxDampStrengthZ));
    EXPECT_DOUBLE_EQ(internal->GetDoubleValue(eNodePreferedAngleX), scalar(eNodePreferedAngleX));
    EXPECT_EQ(internal->GetIntValue(eNodeDefaultAttributeIndex), 3);
    EXPECT_TRUE(internal->GetBool(eNodeQuaternionInterpolate));
    EXPECT_TRUE(internal->GetBool(eNodeShow));
    EXPECT_TRUE(internal->GetBool(eNodeNegativePercentShapeSupport));
    EXPECT_DOUBLE_EQ(internal->GetDoubleValue(eNodeMinDampRangeY), 0.0);
    EXPECT_EQ(internal->GetIntValue(eNodeInheritType), 0);
    // Another node still reads the defaults.
    EXPECT_DOUBLE_EQ(Node()->GetNodeInternal()->GetVector(eNodeGeometricScaling)[0], 1.0);
}

// A few properties have a second shared value (what a write copies from
// the limits, the index of a single attribute): each step to it, away from
// it, back to the class default or to a stored value reads back as set,
// with other values stored around it and another node untouched.
TEST_F(NodeTest, ValuesWithASecondSharedValueReadBackThroughEveryStep) {
    KDuzNode_internal* internal = Node()->GetNodeInternal();
    KDuzNode_internal* other = Node()->GetNodeInternal();
    const KgeTVector ones(1, 1, 1, 1), zeros(0, 0, 0, 1), twos(2, 2, 2, 1), mixed(1, 0, 1, 1);
    struct Step {
        EDuzNodeProperty id;
        KgeTVector value;
    };
    const Step steps[] = {
        {eNodeScalingMin, ones},  {eNodeScalingMax, ones},  {eNodeScalingMin, zeros}, {eNodeScalingMin, mixed},
        {eNodeScalingMin, ones},  {eNodeScalingMax, twos},  {eNodeScalingMax, ones},  {eNodeScalingMax, zeros},
        {eNodeScalingMax, ones},  {eNodeScalingMin, zeros},
    };
    internal->StoreVector(eNodeRotationMax, twos);
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        internal->StoreVector(steps[i].id, steps[i].value);
        if (i == 4) internal->StoreVector(eNodeGeometricRotation, mixed);
        const KgeTVector v = internal->GetVector(steps[i].id);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(v[c], steps[i].value[c]);
    }
    EXPECT_EQ(internal->GetVector(eNodeScalingMin)[0], 0.0);
    EXPECT_EQ(internal->GetVector(eNodeScalingMax)[1], 1.0);
    EXPECT_EQ(internal->GetVector(eNodeRotationMax)[2], 2.0);
    EXPECT_EQ(internal->GetVector(eNodeGeometricRotation)[1], 0.0);
    EXPECT_EQ(internal->GetVector(eNodeGeometricRotation)[2], 1.0);
    for (int index : {0, -1, 2, 0, -1}) {
        internal->SetIntValue(eNodeDefaultAttributeIndex, index);
        EXPECT_EQ(internal->GetIntValue(eNodeDefaultAttributeIndex), index);
    }
    EXPECT_EQ(other->GetVector(eNodeScalingMin)[0], 0.0);
    EXPECT_EQ(other->GetVector(eNodeScalingMax)[0], 0.0);
    EXPECT_EQ(other->GetIntValue(eNodeDefaultAttributeIndex), -1);
}

// A node's own property taken away through its handle is gone for the
// node too: reads and writes after it find nothing made and touch no freed
// property.
TEST_F(NodeTest, APropertyTakenAwayThroughAHandleIsGoneForTheNode) {
    struct Case {
        const char* name;
        std::function<void(KDuzNode*)> use;
    };
    const Case cases[] = {
        // Without its property a node reads as hidden.
        {"Visibility", [](KDuzNode* node) { EXPECT_FALSE(node->GetVisibility()); }},
        {"Lcl Translation", [](KDuzNode* node) { EXPECT_DOUBLE_EQ(node->GetLclTranslation()[0], 0.0); }},
        {"RotationActive",
         [](KDuzNode* node) {
             node->SetRotationActive(false);
             EXPECT_FALSE(node->GetRotationActive());
         }},
        {"InheritType",
         [](KDuzNode* node) {
             node->SetTransformationInheritType(2);
             node->GetTransformationInheritType();
             node->UpdatePivotsAndLimitsFromProperties();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzNode* node = Node();
        KDuzProperty property = node->FindProperty(c.name);
        ASSERT_TRUE(property.IsValid());
        // Made and holding a value of its own before it goes.
        if (std::string(c.name) == "Visibility") node->SetVisibility(false);
        if (std::string(c.name) == "Lcl Translation") node->SetLclTranslation(Vector3(5, 6, 7));
        if (std::string(c.name) == "RotationActive") node->SetRotationActive(true);
        property.DestroyProperty();
        EXPECT_FALSE(node->FindProperty(c.name).IsValid());
        c.use(node);
    }
}

TEST_F(NodeTest, AWaitingTakeMatchesATakeBuiltAtOnce) {
    using Step = std::function<void(KDuzNode*)>;
    auto userProperty = [](KDuzNode* node, bool animatable) {
        KDuzProperty property(node->GetSdkManager(), "Extra", PropertyDataTypeFromName("Number"));
        if (animatable) property.ModifyFlag(kDuzPropertyAnimatable, true);
        node->AddProperty(property);
        const double value = 4.5;
        property.SetValue(&value, 4);
    };
    const std::vector<std::pair<const char*, Step>> cases = {
        {"nothing", [](KDuzNode*) {}},
        {"transform and visibility",
         [](KDuzNode* node) {
             node->SetLclTranslation(Vector3(1, 2, 3));
             node->SetLclScaling(Vector3(2, 2, 2));
             node->SetVisibility(false);
         }},
        {"animatable property added", [&](KDuzNode* node) { userProperty(node, true); }},
        {"property turned animatable",
         [&](KDuzNode* node) {
             userProperty(node, false);
             node->FindProperty("Extra").ModifyFlag(kDuzPropertyAnimatable, true);
         }},
        {"property turned animatable, then changed and given a second take",
         [&](KDuzNode* node) {
             userProperty(node, false);
             KDuzProperty extra = node->FindProperty("Extra");
             extra.ModifyFlag(kDuzPropertyAnimatable, true);
             const double value = -1.5;
             extra.SetValue(&value, 4);
             node->CreateTakeNode("Other");
         }},
        {"property turned animatable, then added to the takes",
         [&](KDuzNode* node) {
             userProperty(node, false);
             KDuzProperty extra = node->FindProperty("Extra");
             extra.ModifyFlag(kDuzPropertyAnimatable, true);
             node->AddPropertyToTakeNodes(extra, nullptr);
         }},
        {"property turned animatable and back",
         [&](KDuzNode* node) {
             userProperty(node, false);
             node->FindProperty("Extra").ModifyFlag(kDuzPropertyAnimatable, true);
             node->FindProperty("Extra").ModifyFlag(kDuzPropertyAnimatable, false);
         }},
        {"animatable property turned back",
         [&](KDuzNode* node) {
             userProperty(node, true);
             node->FindProperty("Extra").ModifyFlag(kDuzPropertyAnimatable, false);
         }},
        {"animatable property removed",
         [&](KDuzNode* node) {
             userProperty(node, true);
             node->FindProperty("Extra").Destroy();
             node->FindProperty("Lcl Rotation").Destroy();
         }},
        {"attribute attached",
         [](KDuzNode* node) { node->SetNodeAttribute(KDuzNull::Create(node->GetSdkManager(), "null")); }},
        {"attribute attached, then an animatable property",
         [&](KDuzNode* node) {
             node->SetNodeAttribute(KDuzNull::Create(node->GetSdkManager(), "null"));
             userProperty(node, true);
         }},
        {"attribute attached and let go",
         [](KDuzNode* node) {
             node->SetNodeAttribute(KDuzNull::Create(node->GetSdkManager(), "null"));
             if (KDuzObject* previous = node->SetNodeAttribute(nullptr)) previous->Destroy();
         }},
        {"mesh attached",
         [](KDuzNode* node) { node->SetNodeAttribute(KDuzMesh::Create(node->GetSdkManager(), "mesh")); }},
        {"second take", [](KDuzNode* node) { node->CreateTakeNode("Other"); }},
        // A scene made current a take the node lacks (every reader's last step):
        // the take may keep waiting, and must still end as a filled one would.
        {"missing take made current, then moved",
         [](KDuzNode* node) {
             EXPECT_FALSE(node->SetCurrentTakeNodeByName("Take 001"));
             EXPECT_TRUE(node->SetCurrentTakeNode(0));
             EXPECT_TRUE(node->SetCurrentTakeNodeByName("Default"));
             node->SetLclTranslation(Vector3(4, 5, 6));
         }},
        // Straight on the internal properties: a take made at once is not
        // told, so a waiting one must not read the new values either.
        {"values set on the internal properties",
         [&](KDuzNode* node) {
             userProperty(node, true);
             node->GetNodeInternal()->Property(eNodeLclTranslation)->SetDoubles(std::array<double, 4>{1, 2, 3, 1}.data());
             node->FindProperty("Extra").GetBoundProperty()->SetDouble(-2.0);
         }},
        {"copied",
         [](KDuzNode* node) {
             KDuzNode* source = KDuzNode::Create(node->GetSdkManager(), "source");
             source->SetLclRotation(Vector3(0, 90, 0));
             node->Copy(*source);
             source->Destroy();
         }},
    };
    // 0: take asked for at once; 1: take waited; 2: take read while it
    // waited (as a writer does) before and after the step, waiting again
    // afterwards.
    for (const auto& [label, step] : cases) {
        SCOPED_TRACE(label);
        std::string dumps[3];
        int links[3] = {};
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(mode);
            KDuzScene* scene = KDuzScene::Create(manager, "scene");
            KDuzNode* node = Node("subject");
            scene->GetRootNode()->AddChild(node);
            if (mode == 0) {
                ASSERT_NE(node->GetDefaultTakeNode(), nullptr);
            }
            if (mode == 2) {
                node->SetLclTranslation(Vector3(7, 8, 9));
                double read = 0.0;
                node->ReadDefaultTake([&](KDuzTakeNode* take) {
                    KFCurveNode* t = KDuzTakeNodeContainer::FindPropertyCurveNode(take, "Lcl Translation");
                    if (t != nullptr && t->GetChild(2) != nullptr && t->GetChild(2)->GetCurve() != nullptr)
                        read = t->GetChild(2)->GetCurve()->GetDefaultValue();
                });
                EXPECT_EQ(read, 9.0);
                EXPECT_TRUE(node->IsTakeContentPending());
                node->SetLclTranslation(Vector3(0, 0, 0));
            }
            step(node);
            // Read again over what the step left waiting (attributes, properties).
            if (mode == 2) node->ReadDefaultTake([](KDuzTakeNode*) {});
            dumps[mode] = duztest::DumpScene(*scene);
            links[mode] = node->GetCurveLinkCount();
            scene->Destroy(true);
        }
        EXPECT_EQ(duztest::DiffDumps(dumps[0], dumps[1]), "");
        EXPECT_EQ(duztest::DiffDumps(dumps[0], dumps[2]), "");
        EXPECT_EQ(links[0], links[1]);
        EXPECT_EQ(links[0], links[2]);
    }
}

// A property turned animatable while the take waits (as a reader marks a
// user property) is left out of the take when it is filled, as a take made
// before would have left it out, so the take keeps waiting: filled, it cost
// a node some 10 KB.
TEST_F(NodeTest, APropertyTurnedAnimatableLeavesTheTakeWaiting) {
    KDuzNode* node = Node("subject");
    KDuzProperty extra(manager, "Extra", PropertyDataTypeFromName("Number"));
    extra.ModifyFlag(kDuzPropertyUser, true);
    node->AddProperty(extra);
    extra.ModifyFlag(kDuzPropertyAnimatable, true);
    EXPECT_TRUE(extra.GetFlag(kDuzPropertyAnimatable));
    EXPECT_TRUE(node->IsTakeContentPending());
    EXPECT_TRUE(node->LeavesOutOfWaitingTake(node->GetPropertyCount() - 1));
    KDuzTakeNode* take = node->GetDefaultTakeNode();
    ASSERT_NE(take, nullptr);
    EXPECT_NE(KDuzTakeNodeContainer::FindPropertyCurveNode(take, "Lcl Translation"), nullptr);
    EXPECT_EQ(KDuzTakeNodeContainer::FindPropertyCurveNode(take, "Extra"), nullptr);
}

// A reader that makes a take for a node that does not move lets the copy of
// the default take wait with it. Whatever happens next, the node must end
// as one whose copy was made at once: each case runs on both, and the
// scenes must dump alike.
TEST_F(NodeTest, AWaitingCopyOfTheDefaultTakeMatchesACopyMadeAtOnce) {
    using Step = std::function<void(KDuzNode*)>;
    const std::vector<std::pair<const char*, Step>> cases = {
        {"nothing", [](KDuzNode*) {}},
        {"moved while the copy is current", [](KDuzNode* node) { node->SetLclTranslation(Vector3(4, 5, 6)); }},
        {"moved after a switch to the default take",
         [](KDuzNode* node) {
             ASSERT_TRUE(node->SetCurrentTakeNode(0));
             node->SetLclTranslation(Vector3(4, 5, 6));
             ASSERT_TRUE(node->SetCurrentTakeNodeByName("Take 001"));
             node->SetLclRotation(Vector3(0, 30, 0));
         }},
        {"moved after a switch by name to the default take",
         [](KDuzNode* node) {
             ASSERT_TRUE(node->SetCurrentTakeNodeByName("Default"));
             node->SetLclScaling(Vector3(3, 3, 3));
         }},
        {"moved after a switch to a missing take",
         [](KDuzNode* node) {
             EXPECT_FALSE(node->SetCurrentTakeNodeByName("missing"));
             node->SetLclScaling(Vector3(3, 3, 3));
         }},
        {"copy read, then moved",
         [](KDuzNode* node) {
             ASSERT_NE(node->GetTakeNodeAt(1), nullptr);
             node->SetLclTranslation(Vector3(4, 5, 6));
         }},
        {"attribute attached", [](KDuzNode* node) { node->SetNodeAttribute(KDuzNull::Create(node->GetSdkManager(), "null")); }},
        {"animatable property added",
         [](KDuzNode* node) {
             KDuzProperty property(node->GetSdkManager(), "Extra", PropertyDataTypeFromName("Number"));
             property.ModifyFlag(kDuzPropertyAnimatable, true);
             node->AddProperty(property);
             const double value = 4.5;
             property.SetValue(&value, 4);
         }},
        {"another take", [](KDuzNode* node) { ASSERT_NE(node->CreateTakeNode("Other"), nullptr); }},
        {"copy removed", [](KDuzNode* node) { ASSERT_TRUE(node->RemoveTakeNode(1)); }},
        {"default take asked for", [](KDuzNode* node) { ASSERT_NE(node->CreateDefaultTakeNode(), nullptr); }},
        {"current take asked for", [](KDuzNode* node) { ASSERT_NE(node->GetCurrentTakeNode(), nullptr); }},
        {"current take read, then moved",
         [](KDuzNode* node) {
             node->ReadCurrentTake([](KDuzTakeNode* take) { ASSERT_NE(take, nullptr); });
             node->SetLclTranslation(Vector3(4, 5, 6));
         }},
        {"asked whether animated", [](KDuzNode* node) { EXPECT_FALSE(node->IsChannelAnimated("Lcl Translation", "X")); }},
        {"copied",
         [](KDuzNode* node) {
             KDuzNode* target = KDuzNode::Create(node->GetSdkManager(), "target");
             target->Copy(*node);
             node->Copy(*target);
             target->Destroy();
         }},
    };
    // 0: the copy made at once; 1: the copy waited.
    for (const auto& [label, step] : cases) {
        SCOPED_TRACE(label);
        std::string dumps[2];
        for (int mode = 0; mode < 2; ++mode) {
            SCOPED_TRACE(mode);
            KDuzScene* scene = KDuzScene::Create(manager, "scene");
            KDuzNode* node = Node("subject");
            scene->GetRootNode()->AddChild(node);
            node->SetNodeAttribute(KDuzMesh::Create(manager, "mesh"));
            node->SetLclTranslation(Vector3(1, 2, 3));
            if (mode == 0) {
                ASSERT_NE(node->CreateTakeNode("Take 001"), nullptr);
                ASSERT_TRUE(node->SetCurrentTakeNodeByName("Take 001"));
            } else {
                ASSERT_TRUE(node->CreateCurrentTakeNodeLater("Take 001"));
                EXPECT_TRUE(node->IsTakeContentPending());
            }
            EXPECT_EQ(node->GetTakeNodeCount(), 2);
            EXPECT_STREQ(node->GetTakeNodeName(1), "Take 001");
            step(node);
            dumps[mode] = duztest::DumpScene(*scene);
            scene->Destroy(true);
        }
        EXPECT_EQ(duztest::DiffDumps(dumps[0], dumps[1]), "");
    }

    // The copy cannot wait once the default take is filled, nor beside
    // another take, nor under the default take's own name: nothing is done.
    KDuzNode* filled = Node("filled");
    ASSERT_NE(filled->GetDefaultTakeNode(), nullptr);
    EXPECT_FALSE(filled->CreateCurrentTakeNodeLater("Take 001"));
    EXPECT_EQ(filled->GetTakeNodeCount(), 1);
    KDuzNode* named = Node("named");
    EXPECT_FALSE(named->CreateCurrentTakeNodeLater("Default"));
    EXPECT_EQ(named->GetTakeNodeCount(), 1);
    EXPECT_TRUE(named->IsTakeContentPending());
}

// Keys a reader hands a waiting copy (as a file's tracks): one position key
// at frame 0 and one at frame 10.
class TwoPositionKeys final : public KDuzTakeNodeFiller {
public:
    bool FillTakeNode(KDuzTakeNode* take, const char*) override {
        KFCurve* x = take->GetTranslationXCurve();
        if (x == nullptr) return false;
        x->KeySet(x->KeyAdd(KTime(0)), KTime(0), 1.0f);
        x->KeySet(x->KeyAdd(KTime(KTime::kTicksPerSecond)), KTime(KTime::kTicksPerSecond), 4.0f);
        return true;
    }
};

// A writer reads a node's waiting current take through ReadCurrentTake: it
// sees what the filled take would hold, and the node waits again afterwards
// as it waited before (no handle, property or link made, its keys kept),
// so that asked for later it fills as it would have.
TEST_F(NodeTest, ACurrentTakeReadWhileItWaitsWaitsAgain) {
    using Step = std::function<void(KDuzNode*)>;
    struct Case {
        const char* label;
        bool keys;
        bool lean;   // the read makes no handle on the node
        Step setup;
    };
    const Case cases[] = {
        {"still", false, true, [](KDuzNode*) {}},
        {"keys", true, true, [](KDuzNode* node) { node->SetLclScaling(Vector3(0.1, 2.0, 3.3)); }},
        {"keys over a mesh", true, true,
         [](KDuzNode* node) {
             node->SetNodeAttribute(KDuzMesh::Create(node->GetSdkManager(), "mesh"));
             node->SetVisibility(false);
         }},
        // A property beyond the transform: the take is filled for the read.
        {"keys and an animatable property", true, false,
         [](KDuzNode* node) {
             KDuzProperty property(node->GetSdkManager(), "Extra", PropertyDataTypeFromName("Number"));
             property.ModifyFlag(kDuzPropertyAnimatable, true);
             node->AddProperty(property);
             const double value = 4.5;
             property.SetValue(&value, 4);
         }},
    };
    auto madeHandles = [](const KDuzNode* node) {
        int made = 0;
        for (int i = 0; i < node->GetPropertyCount(); ++i) made += node->IsPropertyHandleMade(i) ? 1 : 0;
        return made;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KDuzScene* scenes[2] = {KDuzScene::Create(manager, "scene"), KDuzScene::Create(manager, "scene")};
        KDuzNode* nodes[2];
        for (int i = 0; i < 2; ++i) {
            nodes[i] = Node("subject");
            scenes[i]->GetRootNode()->AddChild(nodes[i]);
            nodes[i]->SetLclTranslation(Vector3(0.3, -1.7, 2.0));
            c.setup(nodes[i]);
            std::unique_ptr<KDuzTakeNodeFiller> keys;
            if (c.keys) keys = std::make_unique<TwoPositionKeys>();
            ASSERT_TRUE(c.keys ? nodes[i]->CreateCurrentTakeNodeLater("Take 001", keys)
                               : nodes[i]->CreateCurrentTakeNodeLater("Take 001"));
        }
        KDuzNode* filled = nodes[0];
        KDuzNode* waiting = nodes[1];
        ASSERT_NE(filled->GetCurrentTakeNode(), nullptr);
        const std::string expected = duztest::DumpScene(*scenes[0]);

        const int handles = madeHandles(waiting);
        int keyCount = -1;
        waiting->ReadCurrentTake([&](KDuzTakeNode* take) {
            ASSERT_NE(take, nullptr);
            EXPECT_STREQ(take->GetName(), "Take 001");
            EXPECT_NE(take, waiting->GetDefaultTakeNode());
            keyCount = take->GetTranslationXCurve()->KeyGetCount();
        });
        EXPECT_EQ(keyCount, c.keys ? 2 : 0);
        EXPECT_TRUE(waiting->IsTakeContentPending());
        if (c.lean) {
            EXPECT_EQ(madeHandles(waiting), handles);
        }
        // What the reader sees is the filled take, the scene dumped from inside the read.
        std::string seen;
        waiting->ReadCurrentTake([&](KDuzTakeNode*) { seen = duztest::DumpScene(*scenes[1]); });
        EXPECT_TRUE(waiting->IsTakeContentPending());
        EXPECT_EQ(duztest::DiffDumps(expected, seen), "");
        // Asked for after the reads, the take fills as it would have.
        EXPECT_EQ(duztest::DiffDumps(expected, duztest::DumpScene(*scenes[1])), "");
        EXPECT_FALSE(waiting->IsTakeContentPending());
        EXPECT_EQ(waiting->GetCurveLinkCount(), filled->GetCurveLinkCount());
        for (KDuzScene* scene : scenes) scene->Destroy(true);
    }
}

// A still node as a 3DS read leaves it (a position, then the file's take
// made current with no keys) holds no take object: its two takes are made
// the first time one is asked for, and a writer's read of the current take
// leaves it as bare as before. By the heap's count: the two take objects
// with their curve-node roots were about 0.8 KiB a node.
TEST_F(NodeTest, AStillNodesWaitingTakesHoldNoTakeObjects) {
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<int64_t>(info.uordblks + info.hblkhd) + duzplatform::ObjectPoolStatus().bytesInUse;
    };
    // Under the sanitizers the allocator keeps its own count.
    const bool counted = duzplatform::ObjectPoolActive();
    constexpr int kCount = 200;
    std::vector<KDuzNode*> nodes;
    for (int i = 0; i < kCount; ++i) {
        nodes.push_back(Node());
        nodes.back()->SetLclTranslation(Vector3(i, 1, 2));
    }
    const auto perNode = [&](int64_t before) { return static_cast<double>(inUse() - before) / kCount; };
    int64_t before = inUse();
    for (KDuzNode* node : nodes) ASSERT_TRUE(node->CreateCurrentTakeNodeLater("Take 001"));
    if (counted) {
        EXPECT_LT(perNode(before), 16.0);
    }
    // Names, count and current take are answered without making anything.
    for (KDuzNode* node : nodes) {
        EXPECT_EQ(node->GetTakeNodeCount(), 2);
        EXPECT_STREQ(node->GetTakeNodeName(0), "Default");
        EXPECT_STREQ(node->GetTakeNodeName(1), "Take 001");
        EXPECT_EQ(node->GetCurrentTakeNodeIndex(), 1);
        EXPECT_EQ(node->GetFilledCurrentTakeNode(), nullptr);
        KTime start, stop;
        EXPECT_FALSE(node->GetAnimationInterval(start, stop));
    }
    if (counted) {
        EXPECT_LT(perNode(before), 16.0);
    }
    // A writer's read sees the filled take, then the node is bare again.
    for (KDuzNode* node : nodes) {
        node->ReadCurrentTake([](KDuzTakeNode* take) {
            ASSERT_NE(take, nullptr);
            EXPECT_STREQ(take->GetName(), "Take 001");
            EXPECT_NE(KDuzTakeNodeContainer::FindPropertyCurveNode(take, "Lcl Translation"), nullptr);
        });
        EXPECT_TRUE(node->IsTakeContentPending());
    }
    if (counted) {
        EXPECT_LT(perNode(before), 16.0);
    }
    // Asked for, both takes are made, the copy current and at the node's values.
    before = inUse();
    for (int i = 0; i < kCount; ++i) {
        KDuzTakeNode* take = nodes[static_cast<size_t>(i)]->GetTakeNodeAt(1);
        ASSERT_NE(take, nullptr);
        EXPECT_STREQ(take->GetName(), "Take 001");
        EXPECT_EQ(nodes[static_cast<size_t>(i)]->GetCurrentTakeNode(), take);
        ASSERT_NE(take->GetTranslationXCurve(), nullptr);
        EXPECT_FLOAT_EQ(take->GetTranslationXCurve()->GetDefaultValue(), static_cast<float>(i));
        EXPECT_STREQ(nodes[static_cast<size_t>(i)]->GetDefaultTakeNode()->GetName(), "Default");
    }
    if (counted) {
        EXPECT_GT(perNode(before), 256.0);
    }
}

// Waiting copies keep their names in a small table for the process; names
// past what it holds still give a copy of that name (made at once), and the
// names kept before still wait.
TEST_F(NodeTest, WaitingCopiesKeepTheirNamesPastTheTableOfNames) {
    KDuzNode* first = Node();
    ASSERT_TRUE(first->CreateCurrentTakeNodeLater("Take 001"));
    for (int i = 0; i < 300; ++i) {
        const std::string name = "Take " + std::to_string(1000 + i);
        SCOPED_TRACE(name);
        KDuzNode* node = Node();
        ASSERT_TRUE(node->CreateCurrentTakeNodeLater(name.c_str()));
        EXPECT_EQ(node->GetTakeNodeCount(), 2);
        EXPECT_STREQ(node->GetTakeNodeName(1), name.c_str());
        EXPECT_EQ(node->GetCurrentTakeNodeIndex(), 1);
        ASSERT_NE(node->GetCurrentTakeNode(), nullptr);
        EXPECT_STREQ(node->GetCurrentTakeNode()->GetName(), name.c_str());
        node->Destroy();
    }
    KDuzNode* again = Node();
    ASSERT_TRUE(again->CreateCurrentTakeNodeLater("Take 001"));
    EXPECT_STREQ(again->GetTakeNodeName(1), "Take 001");
    EXPECT_STREQ(first->GetTakeNodeName(1), "Take 001");
    ASSERT_NE(first->GetTakeNodeAt(1), nullptr);
    EXPECT_STREQ(first->GetTakeNodeAt(1)->GetName(), "Take 001");
}

// An attribute that adds no channels of its own (a null, a mesh without
// shapes) leaves the node's take waiting; one that does (a camera) fills it.
TEST_F(NodeTest, AttachingAnAttributeWithoutChannelsLeavesTheTakeWaiting) {
    KDuzNode* null = Node("null");
    null->SetNodeAttribute(KDuzNull::Create(manager, "null"));
    null->SetVisibility(true);
    EXPECT_TRUE(null->GetVisibility());
    EXPECT_TRUE(null->IsTakeContentPending());
    KDuzNode* mesh = Node("mesh");
    mesh->SetNodeAttribute(KDuzMesh::Create(manager, "mesh"));
    EXPECT_TRUE(mesh->IsTakeContentPending());
    // Nor does a switch to the only take there is, or to a missing one.
    EXPECT_FALSE(null->SetCurrentTakeNodeByName("Take 001"));
    EXPECT_TRUE(null->SetCurrentTakeNode(0));
    EXPECT_TRUE(null->SetCurrentTakeNodeByName("Default"));
    EXPECT_TRUE(null->IsTakeContentPending());
    // Asked for, the take is there with the node's channels.
    ASSERT_NE(null->GetDefaultTakeNode(), nullptr);
    EXPECT_FALSE(null->IsTakeContentPending());
    EXPECT_NE(KDuzTakeNodeContainer::FindPropertyCurveNode(null->GetDefaultTakeNode(), "Lcl Translation"), nullptr);
}

TEST_F(NodeTest, EnumerationNamesOfRotationOrderAndInheritType) {
    const char* orders[] = {"Euler XYZ", "Euler XZY", "Euler YZX",  "Euler YXZ",
                            "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(ERotationOrderName(i), orders[i]);
    EXPECT_EQ(ERotationOrderName(7), nullptr);
    EXPECT_EQ(ERotationOrderName(-1), nullptr);
    EXPECT_STREQ(ETransformInheritTypeName(0), "RrSs");
    EXPECT_STREQ(ETransformInheritTypeName(1), "RrSs");
    EXPECT_STREQ(ETransformInheritTypeName(2), "Rrs");
    EXPECT_EQ(ETransformInheritTypeName(3), nullptr);

    KDuzNode* node = Node();
    KDuzProperty order = node->FindProperty("RotationOrder");
    EXPECT_STREQ(order.GetEnumValue(6), "Spheric XYZ");
}

TEST_F(NodeTest, LocalTransformPropertiesReachTheDefaultTake) {
    KDuzNode* node = Node();
    EXPECT_DOUBLE_EQ(node->GetLclScaling()[1], 1.0);
    ASSERT_TRUE(node->SetLclTranslation(Vector3(1, 2, 3)));
    ASSERT_TRUE(node->SetLclRotation(Vector3(10, 20, 30)));
    ASSERT_TRUE(node->SetLclScaling(Vector3(2, 2, 2)));
    EXPECT_DOUBLE_EQ(node->GetLclRotation()[2], 30.0);
    KDuzTakeNode* take = node->GetDefaultTakeNode();
    EXPECT_FLOAT_EQ(take->GetTranslationZCurve()->GetDefaultValue(), 3.0f);
    EXPECT_FLOAT_EQ(take->GetRotationYCurve()->GetDefaultValue(), 20.0f);
    EXPECT_FLOAT_EQ(take->GetScalingXCurve()->GetDefaultValue(), 2.0f);
}

// The local transform is read and written without handles while no take
// follows it: a value set makes only its channel, a default makes nothing,
// and listeners on the node still hear the change.
TEST_F(NodeTest, LocalTransformTakesNoHandles) {
    KDuzNode* node = Node();
    KDuzNode_internal* internal = node->GetNodeInternal();
    auto handles = [&] {
        int made = 0;
        for (int i = 0; i < node->GetPropertyCount(); ++i) made += node->IsPropertyHandleMade(i);
        return made;
    };
    const int before = handles();
    int heard = 0;
    auto hear = [](void* target, int, int, KPlug*, const void*, const void*, int) {
        ++*static_cast<int*>(target);
        return true;
    };
    KPlugListener* ear = internal->AddListener(&heard, hear, hear, nullptr);
    ASSERT_TRUE(node->SetLclTranslation(Vector3(1, 2, 3)));
    ASSERT_TRUE(node->SetLclScaling(Vector3(1, 1, 1)));
    ASSERT_TRUE(node->SetLclRotation(Vector3(0, 0, 0)));
    internal->RemoveListener(ear);
    EXPECT_GT(heard, 0);
    EXPECT_EQ(MadeCount(internal), 1);
    EXPECT_NE(internal->MadeProperty(eNodeLclTranslation), nullptr);
    EXPECT_EQ(node->GetLclTranslation(), Vector3(1, 2, 3));
    EXPECT_EQ(node->GetLclScaling(), Vector3(1, 1, 1));
    EXPECT_EQ(handles(), before);
    EXPECT_EQ(MadeCount(internal), 1);

    // A handle made later sees the value, and writes go through it.
    KDuzProperty translation = node->FindProperty("Lcl Translation");
    EXPECT_EQ(translation.GetDouble3(), Vector3(1, 2, 3));
    ASSERT_TRUE(node->SetLclTranslation(Vector3(4, 5, 6)));
    EXPECT_EQ(translation.GetDouble3(), Vector3(4, 5, 6));
    EXPECT_EQ(node->GetLclTranslation(), Vector3(4, 5, 6));
}

// A local transform set while nothing could hear it (no listener, not in a
// scene) is kept by the node without making its property. Every way of
// reading it must still find the value: the node's getters, a writer's read
// of the unmade slot, a handle or take made later, a peek that makes and
// lets go of the property. Each case runs on a node that made its
// properties first, and both scenes must dump alike.
TEST_F(NodeTest, LocalTransformKeptWithoutItsPropertyReadsAsIfMade) {
    struct Case {
        const char* label;
        bool keptUnmade;   // no property is made by the step itself
        std::function<void(KDuzNode*)> step;
    };
    const Case cases[] = {
        {"translation", true, [](KDuzNode* node) { node->SetLclTranslation(Vector3(1, -2, 3)); }},
        {"all three", true,
         [](KDuzNode* node) {
             node->SetLclTranslation(Vector3(1, 2, 3));
             node->SetLclRotation(Vector3(0, 45, 0));
             node->SetLclScaling(Vector3(2, 3, 4));
         }},
        {"set twice, scaling back to its default", true,
         [](KDuzNode* node) {
             node->SetLclScaling(Vector3(5, 5, 5));
             node->SetLclRotation(Vector3(1, 2, 3));
             node->SetLclScaling(Vector3(1, 1, 1));
             node->SetLclRotation(Vector3(-0.0, 7, 0));
         }},
        {"peeked at, then set again", true,
         [](KDuzNode* node) {
             node->SetLclTranslation(Vector3(4, 5, 6));
             node->PeekPropertyAt(eNodeLclTranslation, [](KDuzProperty&) {});
             node->SetLclRotation(Vector3(0, 0, 9));
         }},
        {"a handle made between two sets", false,
         [](KDuzNode* node) {
             node->SetLclTranslation(Vector3(4, 5, 6));
             EXPECT_EQ(node->FindProperty("Lcl Translation").GetDouble3(), Vector3(4, 5, 6));
             node->SetLclTranslation(Vector3(7, 8, 9));
         }},
        {"taken away after a set", false,
         [](KDuzNode* node) {
             node->SetLclRotation(Vector3(0, 30, 0));
             node->FindProperty("Lcl Rotation").DestroyProperty();
         }},
    };
    auto channel = [](KDuzNode* node, EDuzNodeProperty id) {
        return id == eNodeLclTranslation ? node->GetLclTranslation()
               : id == eNodeLclRotation  ? node->GetLclRotation()
                                         : node->GetLclScaling();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string dumps[2];
        Vector3 read[2][3];
        for (int madeFirst = 0; madeFirst < 2; ++madeFirst) {
            KDuzScene* scene = KDuzScene::Create(manager, "scene");
            KDuzNode* node = Node("subject");
            KDuzNode_internal* internal = node->GetNodeInternal();
            if (madeFirst == 1) {
                for (EDuzNodeProperty id : {eNodeLclTranslation, eNodeLclRotation, eNodeLclScaling})
                    ASSERT_NE(internal->Property(id), nullptr);
            }
            c.step(node);
            if (madeFirst == 0 && c.keptUnmade) {
                EXPECT_EQ(MadeCount(internal), 0);
                // What a writer reads from the unmade slots.
                for (EDuzNodeProperty id : {eNodeLclTranslation, eNodeLclRotation, eNodeLclScaling}) {
                    Vector3 unmade;
                    EXPECT_TRUE(node->ReadPropertyValue(id, &unmade, 5));
                    EXPECT_EQ(unmade, channel(node, id)) << kDuzNodeProperties[id].name;
                }
            }
            read[madeFirst][0] = node->GetLclTranslation();
            read[madeFirst][1] = node->GetLclRotation();
            read[madeFirst][2] = node->GetLclScaling();
            scene->GetRootNode()->AddChild(node);
            // Heard now: a set goes through the property, which took the kept value over.
            node->SetLclScaling(node->GetLclScaling());
            dumps[madeFirst] = duztest::DumpScene(*scene);
            scene->Destroy(true);
        }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(read[0][k], read[1][k]) << k;
        EXPECT_EQ(duztest::DiffDumps(dumps[1], dumps[0]), "");
    }
}

TEST_F(NodeTest, InheritTypeAndRotationActive) {
    KDuzNode* node = Node();
    node->SetTransformationInheritType(2);
    EXPECT_EQ(node->GetTransformationInheritType(), 2);
    EXPECT_EQ(node->GetTransformEvaluationRecord().inheritType, 2);
    node->SetRotationActive(true);
    EXPECT_TRUE(node->GetRotationActive());
    EXPECT_TRUE(node->GetLimits()->GetRotationActive());
    EXPECT_TRUE(node->GetTransformEvaluationRecord().RotationActive());
}

TEST_F(NodeTest, WritersSeeThePivotsAndLimits) {
    KDuzNode* node = Node();
    node->SetRotationPivot(0, KgeTVector(1, 2, 3, 1));
    node->SetGeometricScaling(0, KgeTVector(2, 2, 2, 1));
    node->SetRotationOrder(0, 4);
    node->GetLimits()->SetScalingActive(true);
    node->GetLimits()->GetScalingLimits().SetMaxActive(false, true, false);
    node->GetLimits()->GetScalingLimits().SetMax(KgeTVector(0, 5, 0, 1));
    node->UpdatePropertiesFromPivotsAndLimits();

    KDuzNode_internal* in = node->GetNodeInternal();
    EXPECT_DOUBLE_EQ(in->GetVector(eNodeRotationPivot)[2], 3.0);
    EXPECT_DOUBLE_EQ(in->GetVector(eNodeGeometricScaling)[0], 2.0);
    EXPECT_EQ(in->GetIntValue(eNodeRotationOrder), 4);
    EXPECT_TRUE(in->GetBool(eNodeScalingActive));
    EXPECT_TRUE(in->GetBool(eNodeScalingMaxY));
    EXPECT_FALSE(in->GetBool(eNodeScalingMaxX));
    EXPECT_DOUBLE_EQ(in->GetVector(eNodeScalingMax)[1], 5.0);
    // The scaling minimum starts at 1 in the limits.
    EXPECT_DOUBLE_EQ(in->GetVector(eNodeScalingMin)[0], 1.0);
}

TEST_F(NodeTest, ReadersLoadPivotsAndLimits) {
    KDuzNode* node = Node();
    KDuzNode_internal* in = node->GetNodeInternal();
    in->SetVector(eNodeRotationPivot, KgeTVector(0, 0, 5, 1));
    in->SetIntValue(eNodeRotationOrder, 2);
    in->SetBool(eNodeRotationActive, true);
    in->SetBool(eNodeRotationMinX, true);
    in->SetVector(eNodeRotationMin, KgeTVector(-10, 0, 0, 1));
    in->SetIntValue(eNodeInheritType, 1);
    in->SetBool(eNodeQuaternionInterpolate, true);
    node->SetRotationPivot(1, KgeTVector(9, 9, 9, 1));
    node->UpdatePivotsAndLimitsFromProperties();

    EXPECT_DOUBLE_EQ(node->GetRotationPivot(0)[2], 5.0);
    const KDuzNodeTransformEvaluation& e = node->GetTransformEvaluationRecord();
    EXPECT_EQ(e.flags & kDuzEvalRotationPivot, kDuzEvalRotationPivot);
    EXPECT_EQ(e.prePost.rotationOrder.GetOrderIndex(), 4);
    EXPECT_EQ(node->GetPivotState(0), 0);
    EXPECT_DOUBLE_EQ(node->GetRotationPivot(1)[0], 0.0);  // set 1 reset
    EXPECT_TRUE(node->GetLimits()->GetRotationActive());
    bool x, y, z;
    node->GetLimits()->GetRotationLimits().GetMinActive(x, y, z);
    EXPECT_TRUE(x);
    EXPECT_FALSE(y);
    EXPECT_DOUBLE_EQ(node->GetLimits()->GetRotationLimits().GetMin()[0], -10.0);
    // Scaling limits came from the properties too (they differed).
    EXPECT_DOUBLE_EQ(node->GetLimits()->GetScalingLimits().GetMin()[0], 0.0);
    EXPECT_EQ(e.inheritType, 1);
    KFCurveNode* r = node->GetDefaultTakeNode()->GetCurveNode()->FindByPath("R");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->GetQuaternionInterpolation());
}

TEST_F(NodeTest, ReadingDefaultsKeepsSet1AndTheState) {
    KDuzNode* node = Node();
    node->GetNodeInternal()->SetVector(eNodeRotationPivot, KgeTVector(0, 0, 5e-7, 1));
    node->SetRotationPivot(1, KgeTVector(9, 9, 9, 1));
    node->UpdatePivotsAndLimitsFromProperties();
    // Below the tolerance counts as unchanged: set 1 and the state stay.
    EXPECT_DOUBLE_EQ(node->GetRotationPivot(1)[0], 9.0);
    EXPECT_EQ(node->GetPivotState(0), 1);
}

// Properties all at their defaults say nothing about pivots: pivot set 0
// keeps what was set through the API, and a later update does not zero it.
TEST_F(NodeTest, DefaultPropertiesLeaveApiPivotsAlone) {
    KDuzNode* node = Node();
    node->SetRotationOffset(0, KgeTVector(4, 4, 4, 1));
    node->SetRotationOrder(0, eEulerZYX);
    node->UpdatePivotsAndLimitsFromProperties();
    EXPECT_DOUBLE_EQ(node->GetRotationOffset(0)[0], 4.0);
    int order = -1;
    node->GetRotationOrder(0, order);
    EXPECT_EQ(order, eEulerZYX);
    EXPECT_EQ(node->GetTransformEvaluationRecord().flags & kDuzEvalRotationOffset, kDuzEvalRotationOffset);
    EXPECT_EQ(node->GetPivotState(0), 1);
}

// A node whose pivot and limit properties all hold shared values is passed
// without reading them one by one; with any of them made the pass reads
// every value. Both ways must leave the node alike.
TEST_F(NodeTest, ThePivotAndLimitPassReadsSharedValuesAsMadeOnes) {
    const KgeTVector one(1, 1, 1, 1);
    const struct {
        const char* name;
        std::function<void(KDuzNode*)> set;
        bool quick;  // whether the shared node takes the short way
    } cases[] = {
        // A new node's scaling limit values differ from its record's.
        {"defaults", [](KDuzNode*) {}, false},
        // As a read leaves them: the second shared value of each.
        {"scaling limits at one",
         [&](KDuzNode* node) {
             node->GetNodeInternal()->SetVector(eNodeScalingMin, one);
             node->GetNodeInternal()->SetVector(eNodeScalingMax, one);
         },
         true},
        {"scaling limits at one and another inherit type",
         [&](KDuzNode* node) {
             node->GetNodeInternal()->SetVector(eNodeScalingMin, one);
             node->GetNodeInternal()->SetVector(eNodeScalingMax, one);
             node->GetNodeInternal()->SetIntValue(eNodeInheritType, 2);
         },
         true},
        // Pivots set through the API make the evaluation record.
        {"scaling limits at one and API pivots",
         [&](KDuzNode* node) {
             node->GetNodeInternal()->SetVector(eNodeScalingMin, one);
             node->GetNodeInternal()->SetVector(eNodeScalingMax, one);
             node->SetRotationOffset(0, KgeTVector(4, 4, 4, 1));
         },
         false},
        {"one limit at its own value",
         [&](KDuzNode* node) {
             node->GetNodeInternal()->SetVector(eNodeScalingMin, one);
             node->GetNodeInternal()->SetVector(eNodeScalingMax, one);
             node->GetNodeInternal()->SetBool(eNodeTranslationActive, true);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzNode* shared = Node();
        KDuzNode* made = Node();
        c.set(shared);
        c.set(made);
        // Made, and at the value it had.
        ASSERT_TRUE(made->FindProperty("RotationActive").IsValid());
        EXPECT_EQ(shared->GetNodeInternal()->SharedValuesChangeNothing(), c.quick);
        EXPECT_FALSE(made->GetNodeInternal()->SharedValuesChangeNothing());
        shared->UpdatePivotsAndLimitsFromProperties();
        made->UpdatePivotsAndLimitsFromProperties();
        // The limits and the inherit type are the record's.
        EXPECT_TRUE(KDuzSameEvaluation(shared->GetTransformEvaluationRecord(), made->GetTransformEvaluationRecord()));
        EXPECT_EQ(shared->GetPivotState(0), made->GetPivotState(0));
        EXPECT_DOUBLE_EQ(shared->GetRotationOffset(0)[0], made->GetRotationOffset(0)[0]);
    }
}

// A 3DS file gives every node an inherit type of its own and a position:
// those keep a few values, in the C heap's and the object pool's bytes, not
// an evaluation record per node (three quarters of a KiB each before). The
// node still evaluates as one whose record is made.
TEST_F(NodeTest, AnInheritTypeAndAPositionCostAFewValues) {
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<int64_t>(info.uordblks + info.hblkhd) + duzplatform::ObjectPoolStatus().bytesInUse;
    };
    constexpr int kCount = 200;
    std::vector<KDuzNode*> nodes;
    for (int i = 0; i < kCount; ++i) nodes.push_back(Node());
    const int64_t before = inUse();
    for (int i = 0; i < kCount; ++i) {
        nodes[static_cast<size_t>(i)]->SetTransformationInheritType(1);
        nodes[static_cast<size_t>(i)]->SetLclTranslation(Vector3(i, 1, 2));
    }
    // Under the sanitizers the allocator keeps its own count.
    if (duzplatform::ObjectPoolActive()) {
        EXPECT_LT(static_cast<double>(inUse() - before) / kCount, 128.0);
    }

    // Under a turned parent scaled unevenly the inherit type shows.
    KDuzNode* parent = Node("parent");
    parent->SetLclRotation(Vector3(0, 0, 30));
    parent->SetLclScaling(Vector3(1, 3, 1));
    KDuzNode* shared = nodes.front();
    KDuzNode* made = Node("made");
    made->GetTransformEvaluationRecord();
    made->SetTransformationInheritType(1);
    made->SetLclTranslation(Vector3(0, 1, 2));
    for (KDuzNode* node : {shared, made}) {
        node->SetLclRotation(Vector3(0, 0, 45));
        parent->AddChild(node);
    }
    EXPECT_EQ(shared->GetTransformationInheritType(), 1);
    EXPECT_EQ(shared->GetNodeInternal()->Evaluation().inheritType, 1);
    const KgeMatrix a = shared->GetGlobalTransform();
    const KgeMatrix b = made->GetGlobalTransform();
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(a.Data()[i], b.Data()[i]) << i;
    // Back to a new node's type, and on to one outside the known three.
    shared->SetTransformationInheritType(0);
    EXPECT_TRUE(KDuzSameEvaluation(shared->GetNodeInternal()->Evaluation(), KDuzNode_internal::DefaultEvaluation()));
    shared->SetTransformationInheritType(7);
    EXPECT_EQ(shared->GetNodeInternal()->Evaluation().inheritType, 7);
    EXPECT_EQ(shared->GetTransformationInheritType(), 7);
}

// Orders reach the node from files unchecked; one outside the known orders
// is taken as XYZ instead of overflowing the evaluation's order index.
TEST_F(NodeTest, RotationOrdersOutsideTheKnownOnesBecomeXYZ) {
    KDuzNode* node = Node();
    for (int order : {-1, 7, 1073741824, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(order);
        node->GetNodeInternal()->SetIntValue(eNodeRotationOrder, order);
        node->UpdatePivotsAndLimitsFromProperties();
        int stored = -1;
        node->GetRotationOrder(0, stored);
        EXPECT_EQ(stored, eEulerXYZ);
        EXPECT_EQ(node->GetTransformEvaluationRecord().prePost.rotationOrder.GetOrderIndex(), 0);
        node->SelectPivotSet(0);
        node->SetRotationOrder(1, order);
        node->GetRotationOrder(1, stored);
        EXPECT_EQ(stored, eEulerXYZ);
    }
    node->GetNodeInternal()->SetIntValue(eNodeRotationOrder, eSphericXYZ);
    node->UpdatePivotsAndLimitsFromProperties();
    EXPECT_EQ(node->GetTransformEvaluationRecord().prePost.rotationOrder.GetOrderIndex(), 12);
}

// The channels of a take, one line each: path, layer type, and the curve's
// default and colour.
void ChannelLines(const KFCurveNode& node, const std::string& path, std::string& out) {
    for (int i = 0; i < node.GetChildCount(); ++i) {
        const KFCurveNode* child = node.GetChild(i);
        if (child == nullptr) continue;
        const std::string at = path + "/" + child->GetName();
        out += at + " layer " + std::to_string(child->GetLayerType());
        if (const KFCurve* curve = child->GetCurve()) {
            out += " default " + std::to_string(curve->GetDefaultValue()) + " colour";
            for (int c = 0; c < 3; ++c) out += " " + std::to_string(curve->GetColor()[c]);
        }
        out += "\n";
        ChannelLines(*child, at, out);
    }
}

// A reader compares a file's channels with the take a node's waiting
// default take would be filled with, built beside it: with a camera or a
// light attached, their channels and values too, and the node still
// waits. A null adds none.
TEST_F(NodeTest, AWaitingTakeBuiltWithItsAttributeIsTheFilledTake) {
    const std::vector<std::pair<const char*, std::function<KDuzObject*()>>> attributes = {
        {"camera",
         [this] {
             auto* camera = KDuzCamera::Create(manager, "");
             camera->SetFieldOfView(43.3);
             camera->SetRoll(12.125);
             camera->SetOpticalCenterX(0.1);
             camera->SetBackgroundColor(KDuzRGBAColor(0.1, 0.2, 0.3, 1.0));
             return camera;
         }},
        {"light",
         [this] {
             auto* light = KDuzLight::Create(manager, "");
             light->SetColor(KDuzRGBAColor(0.3, 0.6, 1.7, 1.0));
             light->SetIntensity(77.7);
             light->SetConeAngle(33.3);
             light->SetFog(12.5);
             return light;
         }},
        {"null", [this] { return KDuzNull::Create(manager, ""); }},
    };
    for (const auto& [name, make] : attributes) {
        SCOPED_TRACE(name);
        KDuzNode* node = Node();
        node->SetLclTranslation(Vector3(1.5, 0.1, -3));
        KDuzObject* attribute = make();
        node->SetNodeAttribute(attribute);
        ASSERT_TRUE(node->IsTakeContentPending());
        KDuzTakeNode built("Built");
        ASSERT_TRUE(node->BuildWaitingDefaultTakeWithAttributes(&built));
        EXPECT_TRUE(node->IsTakeContentPending());
        // Only the node's own channels without the attribute's.
        KDuzTakeNode own("Own");
        EXPECT_EQ(node->BuildWaitingDefaultTake(&own), std::string(name) == "null");
        std::string expected;
        ChannelLines(*node->GetDefaultTakeNode()->GetCurveNode(), "", expected);
        std::string actual;
        ChannelLines(*built.GetCurveNode(), "", actual);
        EXPECT_EQ(actual, expected);
    }
}

}  // namespace
}  // namespace duzsdk
