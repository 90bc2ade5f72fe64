// Characters, control-set plugs and every constraint kind written with the
// DUZ 6 writer and read back, in binary and ASCII files.
#include <gtest/gtest.h>

#include "KDuzWriterDuz6SceneCompare.h"
#include "KDuzWriterDuz6TestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/character/KDuzCharacter.h"
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/scene/KDuzTakeDescription.h"
#include "sdk/character/KDuzConstraintAim.h"
#include "sdk/character/KDuzConstraintParent.h"
#include "sdk/character/KDuzConstraintPosition.h"
#include "sdk/character/KDuzConstraintSingleChainIK.h"
#include "sdk/character/KDuzControlSetPlug.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

#include <string>
#include <utility>
#include <vector>

using namespace duzsdk;
using namespace duztest;

namespace {

// Scans the scene's sources of the class in index order and returns the first whose name matches
// exactly, or nullptr when none does. The tests look up read objects by name because a read scene
// holds different pointers from the written one.
KDuzObject* SourceNamed(KDuzScene* scene, const char* name, const KClassId& classId) {
    for (int i = 0; i < scene->GetSrcObjectCount(classId); ++i) {
        KDuzObject* object = scene->GetSrcObject(classId, i);
        if (std::string(object->GetName()) == name) return object;
    }
    return nullptr;
}

// A failed assertion here returns only from this helper, so Build goes on running; the tests check
// HasFatalFailure after Build to stop there.
void SetVector(KDuzObject* object, const char* name, double x, double y, double z) {
    const duzVectorTemplate3<double> value(x, y, z);
    ASSERT_TRUE(object->FindProperty(name).SetValue(&value, eValueKindDouble3)) << name;
}

duzVectorTemplate3<double> VectorValue(const KDuzObject* object, const char* name) {
    // Starts at (-1, -1, -1) so that a failed read differs from every row of the offset table
    // below: even the Aim row, (0, 0, -1), differs in x.
    duzVectorTemplate3<double> value(-1, -1, -1);
    EXPECT_TRUE(object->FindProperty(name).GetValue(&value, eValueKindDouble3)) << name;
    return value;
}

// Takes the index-th source of any class on the property. It gives "" rather than null when there
// is none, so EXPECT_STREQ reports a mismatch instead of reading a null name.
const char* SourceName(const KDuzObject* object, const char* property, int index = 0) {
    KDuzObject* source = object->FindProperty(property).GetSrcObject(KClassId(), index);
    return source != nullptr ? source->GetName() : "";
}

// Every property the written object holds comes back with the same value;
// object lists come back with sources of the same names.
void ExpectSameProperties(const KDuzObject* written, const KDuzObject* read) {
    // Driven by the written object's properties, so a property that only the read object has is
    // never checked.
    for (int i = 0; i < written->GetPropertyCount(); ++i) {
        const KDuzProperty property = written->GetPropertyAt(i);
        const KDuzProperty other = read->FindProperty(property.GetName());
        ASSERT_TRUE(other.IsValid()) << property.GetName();
        // Plain values are compared with ValueEquals. Reference properties are compared by source
        // count and then by source names in order, because their pointers differ between the two
        // scenes.
        if (property.GetValueKind() != eValueKindReference) {
            EXPECT_TRUE(property.ValueEquals(other)) << property.GetName();
            continue;
        }
        // The counts must match before the loop indexes the read side's sources with the written
        // side's count.
        ASSERT_EQ(other.GetSrcObjectCount(), property.GetSrcObjectCount()) << property.GetName();
        for (int j = 0; j < property.GetSrcObjectCount(); ++j)
            EXPECT_STREQ(other.GetSrcObject(KClassId(), j)->GetName(), property.GetSrcObject(KClassId(), j)->GetName())
                << property.GetName();
    }
}

// Parameterized by the file format. The members keep the written scene's objects from Build, so
// tests can compare against them and keep hold of them.
class Duz6CharacterRoundTrip : public WriterTestBase, public ::testing::WithParamInterface<int> {
protected:
    // Hips > Spine > LeftArm > LeftHand, a character linking them, one
    // template-only link and a rotation space; a control-set plug; each
    // constraint kind with its weight, offsets and participants.
    void Build() {
        // The chain is built root down, so each node is parented before its child is added under
        // it.
        KDuzNode* root = scene->GetRootNode();
        hips = AddNode(root, "Hips");
        spine = AddNode(hips, "Spine");
        arm = AddNode(spine, "LeftArm");
        hand = AddNode(arm, "LeftHand");

        // CreateCharacter returns an index that GetCharacter resolves. A failed cast stops Build
        // before anything uses character.
        character = dynamic_cast<KDuzCharacter*>(scene->GetCharacter(scene->CreateCharacter("Hero")));
        ASSERT_NE(character, nullptr);
        // Slot 0 gets a node with translation and scale offsets. The test reads back element 2 of
        // (1, 2, 3) as 3 and element 1 of (2, 2, 2) as 2.
        KDuzCharacterLink link;
        link.mNode = hips;
        link.mOffsetT = KgeTVector(1, 2, 3, 1);
        link.mOffsetS = KgeTVector(2, 2, 2, 1);
        character->SetCharacterLink(0, link, true);
        // The link is reset before each new slot, so fields set for the previous slot do not carry
        // over into it.
        link = KDuzCharacterLink();
        link.mNode = hand;
        // Slot 14 carries the rotation-space fields: a pre-rotation, rotation order 3, axis length
        // 2.5 and an active maximum on the third rotation axis at 90.
        link.mHasRotSpace = true;
        link.mPreRotation = KgeTVector(10, 20, 30, 1);
        link.mRotOrder = 3;
        link.mAxisLen = 2.5;
        link.mRLimits.maxActive[2] = true;
        link.mRLimits.max = KgeTVector(0, 0, 90, 1);
        character->SetCharacterLink(14, link, true);
        link = KDuzCharacterLink();
        // Slot 10 names only a template and has no node; the test expects it to read back with a
        // null mNode.
        link.mTemplateName = "TemplateSpine1";
        character->SetCharacterLink(10, link, true);
        const double pull = 25.0;
        // The test expects the 25 to come back both as this property and as the character's solver
        // parameter 0.
        character->FindProperty("PullIterationCount").SetValue(&pull, eValueKindDouble);

        plug = dynamic_cast<KDuzControlSetPlug*>(scene->GetControlSetPlug(scene->CreateControlSetPlug("Rig")));
        ASSERT_NE(plug, nullptr);
        plug->SetControlSetType(2);
        // LeftWristEffector gets two sources, hand then arm, and the test expects them back at
        // indices 0 and 1 in that order.
        plug->FindProperty("LeftHand").ConnectSrcObject(hand);
        plug->FindProperty("LeftWristEffector").ConnectSrcObject(hand);
        plug->FindProperty("LeftWristEffector").ConnectSrcObject(arm);

        // Each constraint is connected to the scene so that it is written as a scene source. Its
        // weight is 10 times its type, so Parent (type 4) gets 40; the test checks the same
        // formula.
        auto make = [&](int type, const char* name) {
            KDuzConstraint* made = dynamic_cast<KDuzConstraint*>(manager->CreateConstraint(name, type));
            EXPECT_NE(made, nullptr);
            scene->ConnectSrcObject(made);
            const double weight = 10.0 * type;
            made->FindProperty("Weight").SetValue(&weight, eValueKindDouble);
            return made;
        };
        KDuzConstraint* position = make(1, "Position");
        // The offsets set through SetOffset read back under different properties per kind:
        // "Translation" for Position, "Rotation" for Rotation and "Scaling" for Scale, as the rows
        // table below lists.
        position->SetOffset(KgeTVector(1, 2, 3, 0));
        position->FindProperty("Constrained Object").ConnectSrcObject(hand);
        position->FindProperty("Source").ConnectSrcObject(spine);
        make(2, "Rotation")->SetOffset(KgeTVector(4, 5, 6, 0));
        make(3, "Scale")->SetOffset(KgeTVector(7, 8, 9, 0));
        // The static_cast relies on type 4 making a parent constraint, and type 5 and type 6 below
        // likewise.
        auto* parent = static_cast<KDuzConstraintParent*>(make(4, "Parent"));
        parent->SourceParent.ConnectSrcObject(arm);
        parent->ConstrainedObject.ConnectSrcObject(hand);
        // The per-source offset properties, named after the source node, must exist as Vectors
        // before SetVector writes them; SetVector asserts when a property is missing.
        KDuzProperty::Create(parent, "LeftArm.Offset T", PropertyDataTypeFromName("Vector"));
        KDuzProperty::Create(parent, "LeftArm.Offset R", PropertyDataTypeFromName("Vector"));
        SetVector(parent, "LeftArm.Offset T", 0.5, 1.5, 2.5);
        // The rotation offset is set through the constraint's own call for the arm source; the
        // test reads its third element back as 45.
        parent->SetRotationOffset(arm, KgeTVector(15, 30, 45, 0));
        auto* ik = static_cast<KDuzConstraintSingleChainIK*>(make(5, "IK"));
        const int solver = 0;
        ik->SolverType.SetValue(&solver, eValueKindInt);
        SetVector(ik, "PoleVector", 0, 0, 1);
        ik->FirstJointObject.ConnectSrcObject(spine);
        ik->EndJointObject.ConnectSrcObject(hand);
        auto* aim = static_cast<KDuzConstraintAim*>(make(6, "Aim"));
        SetVector(aim, "AimVector", 0, 0, -1);
        const int worldUp = 3;
        aim->WorldUpType.SetValue(&worldUp, eValueKindInt);
        aim->AimAtObjects.ConnectSrcObject(hips);
    }

    // Creates the node and parents it under the given node in one step.
    KDuzNode* AddNode(KDuzNode* parent, const char* name) {
        KDuzNode* node = KDuzNode::Create(manager, name);
        parent->AddChild(node);
        return node;
    }

    // These stay null until Build runs; the tests that skip Build do not use them.
    KDuzNode* hips = nullptr;
    KDuzNode* spine = nullptr;
    KDuzNode* arm = nullptr;
    KDuzNode* hand = nullptr;
    KDuzCharacter* character = nullptr;
    KDuzControlSetPlug* plug = nullptr;
};

TEST_P(Duz6CharacterRoundTrip, CharactersPlugsAndConstraintsReadBackEqual) {
    Build();
    if (HasFatalFailure()) return;
    KDuzScene* read = RoundTrip(scene, GetParam());
    ASSERT_NE(read, nullptr);
    // The ASCII format is compared within 1e-14, since its numbers pass through text; the binary
    // format must match exactly.
    SceneCompare compare(GetParam() == kAscii ? 1e-14 : 0.0);
    // Each difference becomes its own failure, so one run lists every mismatch.
    for (const std::string& difference : compare.Compare(*scene, *read)) ADD_FAILURE() << difference;

    auto* hero = dynamic_cast<KDuzCharacter*>(SourceNamed(read, "Hero", KDuzCharacter::ClassId()));
    ASSERT_NE(hero, nullptr);
    KDuzCharacterLink link;
    ASSERT_TRUE(hero->GetCharacterLink(0, &link));
    ASSERT_NE(link.mNode, nullptr);
    EXPECT_STREQ(link.mNode->GetName(), "Hips");
    // The link must point at the read scene's Hips, not at the written node.
    EXPECT_NE(link.mNode, hips);
    EXPECT_DOUBLE_EQ(link.mOffsetT.GetElement(2), 3.0);
    EXPECT_DOUBLE_EQ(link.mOffsetS.GetElement(1), 2.0);
    ASSERT_TRUE(hero->GetCharacterLink(14, &link));
    EXPECT_STREQ(link.mNode->GetName(), "LeftHand");
    EXPECT_TRUE(link.mHasRotSpace);
    EXPECT_DOUBLE_EQ(link.mPreRotation.GetElement(1), 20.0);
    EXPECT_EQ(link.mRotOrder, 3);
    EXPECT_DOUBLE_EQ(link.mAxisLen, 2.5);
    EXPECT_TRUE(link.mRLimits.maxActive[2]);
    EXPECT_DOUBLE_EQ(link.mRLimits.max.GetElement(2), 90.0);
    ASSERT_TRUE(hero->GetCharacterLink(10, &link));
    EXPECT_STREQ(link.mTemplateName.Buffer(), "TemplateSpine1");
    EXPECT_EQ(link.mNode, nullptr);
    // Slot 1 was never set, so it reads back as having no link.
    EXPECT_FALSE(hero->GetCharacterLink(1));
    EXPECT_DOUBLE_EQ(hero->FindProperty("PullIterationCount").GetDouble(), 25.0);
    EXPECT_DOUBLE_EQ(hero->GetSolverParameters()->GetValue(0), 25.0);

    auto* rig = dynamic_cast<KDuzControlSetPlug*>(SourceNamed(read, "Rig", KDuzControlSetPlug::ClassId()));
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->GetControlSetType(), 2);
    EXPECT_STREQ(SourceName(rig, "LeftHand"), "LeftHand");
    EXPECT_STREQ(SourceName(rig, "LeftWristEffector", 0), "LeftHand");
    EXPECT_STREQ(SourceName(rig, "LeftWristEffector", 1), "LeftArm");

    // Each constraint kind is paired with the property its offset or main vector reads back under,
    // and with the values Build gave it.
    const KClassId constraints = KDuzConstraint::ClassId();
    const struct {
        const char* name;
        int type;
        const char* offset;
        double x, y, z;
    } rows[] = {
        {"Position", 1, "Translation", 1, 2, 3}, {"Rotation", 2, "Rotation", 4, 5, 6},
        {"Scale", 3, "Scaling", 7, 8, 9},        {"Parent", 4, "LeftArm.Offset T", 0.5, 1.5, 2.5},
        {"IK", 5, "PoleVector", 0, 0, 1},        {"Aim", 6, "AimVector", 0, 0, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* constraint = dynamic_cast<KDuzConstraint*>(SourceNamed(read, row.name, constraints));
        ASSERT_NE(constraint, nullptr);
        EXPECT_EQ(constraint->GetConstraintType(), row.type);
        EXPECT_DOUBLE_EQ(constraint->FindProperty("Weight").GetDouble(), 10.0 * row.type);
        const duzVectorTemplate3<double> offset = VectorValue(constraint, row.offset);
        EXPECT_DOUBLE_EQ(offset[0], row.x);
        EXPECT_DOUBLE_EQ(offset[1], row.y);
        EXPECT_DOUBLE_EQ(offset[2], row.z);
    }
    // Every written constraint is checked property by property against the read constraint of the
    // same name.
    for (int i = 0; i < scene->GetSrcObjectCount(constraints); ++i) {
        KDuzObject* written = scene->GetSrcObject(constraints, i);
        SCOPED_TRACE(written->GetName());
        KDuzObject* back = SourceNamed(read, written->GetName(), constraints);
        ASSERT_NE(back, nullptr);
        ExpectSameProperties(written, back);
    }
    ExpectSameProperties(plug, rig);
    auto* parent = dynamic_cast<KDuzConstraintParent*>(SourceNamed(read, "Parent", constraints));
    ASSERT_NE(parent, nullptr);
    // Source 0 of the parent constraint is the arm, the node connected to SourceParent.
    KDuzObject* parentSource = parent->GetConstraintSource(0);
    ASSERT_NE(parentSource, nullptr);
    EXPECT_STREQ(parentSource->GetName(), "LeftArm");
    // Rotation and translation offsets keep their places through the "Offset" field.
    EXPECT_DOUBLE_EQ(parent->GetRotationOffset(parentSource).GetElement(2), 45.0);
    EXPECT_DOUBLE_EQ(parent->GetTranslationOffset(parentSource).GetElement(0), 0.5);
    // The read constraint holds its constrained object under the property "Constrained object
    // (Child)".
    EXPECT_STREQ(SourceName(parent, "Constrained object (Child)"), "LeftHand");
    KDuzObject* ik = SourceNamed(read, "IK", constraints);
    // The integer properties are read back as doubles and cast.
    EXPECT_EQ(static_cast<int>(ik->FindProperty("SolverType").GetDouble()), 0);
    EXPECT_STREQ(SourceName(ik, "First Joint"), "Spine");
    EXPECT_STREQ(SourceName(ik, "End Joint"), "LeftHand");
    KDuzObject* aim = SourceNamed(read, "Aim", constraints);
    EXPECT_EQ(static_cast<int>(aim->FindProperty("WorldUpType").GetDouble()), 3);
    EXPECT_STREQ(SourceName(aim, "Aim At Object"), "Hips");
    EXPECT_STREQ(SourceName(SourceNamed(read, "Position", constraints), "Source"), "Spine");
}

TEST_P(Duz6CharacterRoundTrip, OptionsLeaveOutCharactersOrConstraints) {
    Build();
    if (HasFatalFailure()) return;
    // Leaving out characters also drops the plug, while all six constraints stay. Leaving out
    // constraints keeps one character and one plug.
    const struct {
        bool character;
        bool constraint;
        int characters;
        int plugs;
        int others;
    } rows[] = {{false, true, 0, 0, 6}, {true, false, 1, 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.character << row.constraint);
        KDuzStreamOptionsDuzWriter* options = WriteOptions();
        options->SetBoolOption("CHARACTER", row.character);
        options->SetBoolOption("CONSTRAINT", row.constraint);
        KDuzScene* read = RoundTrip(scene, GetParam(), options);
        // Each row gets fresh options, destroyed once the round trip is done.
        options->Destroy();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetCharacterCount(), row.characters);
        EXPECT_EQ(read->GetControlSetPlugCount(), row.plugs);
        // Characters are counted among the constraint-class sources, so their count is subtracted.
        // With constraints left out, the one remaining source is Hero, which leaves 0.
        EXPECT_EQ(read->GetSrcObjectCount(KDuzConstraint::ClassId()) - read->GetCharacterCount(), row.others);
        read->Destroy();
    }
}

// The reference node and the four floor contacts are single links; the
// floor contacts have no link property to connect their node to, and the
// file names it in the link's block: each comes back on its node, with its
// offsets, as the reference does.
TEST_P(Duz6CharacterRoundTrip, ReferenceAndFloorContactsKeepTheirNodes) {
    // Each slot goes to its own node; the node is named after its role.
    const struct {
        int id;
        const char* node;
    } links[] = {{kDuzCharacterReferenceId, "Ground"},   {kDuzCharacterLeftFootFloorId, "FloorLF"},
                 {kDuzCharacterRightFootFloorId, "FloorRF"}, {kDuzCharacterLeftHandFloorId, "FloorLH"},
                 {kDuzCharacterRightHandFloorId, "FloorRH"}};
    // Uses a fresh character rather than Build's, so only these five slots are set.
    auto* hero = dynamic_cast<KDuzCharacter*>(scene->GetCharacter(scene->CreateCharacter("Hero")));
    ASSERT_NE(hero, nullptr);
    for (const auto& row : links) {
        KDuzCharacterLink link;
        link.mNode = AddNode(scene->GetRootNode(), row.node);
        // The x offset is set to the slot id, so each read offset shows which slot it came from.
        link.mOffsetT = KgeTVector(row.id, 0.5, -1, 1);
        hero->SetCharacterLink(row.id, link, true);
    }
    KDuzScene* read = RoundTrip(scene, GetParam());
    ASSERT_NE(read, nullptr);
    auto* back = dynamic_cast<KDuzCharacter*>(SourceNamed(read, "Hero", KDuzCharacter::ClassId()));
    ASSERT_NE(back, nullptr);
    for (const auto& row : links) {
        SCOPED_TRACE(row.node);
        KDuzCharacterLink link;
        ASSERT_TRUE(back->GetCharacterLink(row.id, &link));
        ASSERT_NE(link.mNode, nullptr);
        // The read link must be the very node of that name in the read scene.
        EXPECT_EQ(link.mNode, read->FindNode(row.node));
        EXPECT_DOUBLE_EQ(link.mOffsetT.GetElement(0), row.id);
    }
}

// A character pose's scene (its nodes and its character's links) comes back
// from a version 6 file, and the file written from the read is the same:
// the pose scene's default cameras add nothing on the way.
TEST_P(Duz6CharacterRoundTrip, CharacterPosesKeepTheirScene) {
    auto* stance = dynamic_cast<KDuzCharacterPose*>(scene->GetCharacterPose(scene->CreateCharacterPose("Stance")));
    ASSERT_NE(stance, nullptr);
    // The pose holds its own scene, separate from the main scene.
    KDuzScene* poseScene = stance->GetScene();
    ASSERT_NE(poseScene, nullptr);
    KDuzNode* poseHips = KDuzNode::Create(manager, "PoseHips");
    poseScene->GetRootNode()->AddChild(poseHips);
    poseHips->SetLclTranslation(duzVectorTemplate3<double>(1.5, 2.5, 3.5));
    poseHips->AddChild(KDuzNode::Create(manager, "PoseSpine"));
    KDuzCharacter* poseCharacter = stance->GetCharacter();
    ASSERT_NE(poseCharacter, nullptr);
    KDuzCharacterLink link;
    link.mNode = poseHips;
    link.mOffsetT = KgeTVector(4, 5, 6, 1);
    poseCharacter->SetCharacterLink(0, link, true);

    const std::string first = PathOf("pose_first.duz");
    const std::string second = PathOf("pose_second.duz");
    // Written with no options, so the writer's defaults apply.
    ASSERT_TRUE(Export(scene, first, GetParam(), nullptr)) << lastExportError;
    KDuzScene* read = Import(first);
    ASSERT_NE(read, nullptr) << lastImportError;
    ASSERT_EQ(read->GetCharacterPoseCount(), 1);
    auto* readStance = dynamic_cast<KDuzCharacterPose*>(read->GetCharacterPose(0));
    ASSERT_NE(readStance, nullptr);
    EXPECT_STREQ(readStance->GetName(), "Stance");
    KDuzScene* readPoseScene = readStance->GetScene();
    ASSERT_NE(readPoseScene, nullptr);
    KDuzNode* readHips = readPoseScene->FindNode("PoseHips");
    ASSERT_NE(readHips, nullptr);
    EXPECT_NE(readPoseScene->FindNode("PoseSpine"), nullptr);
    EXPECT_DOUBLE_EQ(readHips->GetLclTranslation()[1], 2.5);
    // The pose's nodes must stay in the pose scene and not appear in the main scene.
    EXPECT_EQ(read->FindNode("PoseHips"), nullptr);
    EXPECT_EQ(readPoseScene->GetCharacterCount(), 1);
    ASSERT_NE(readStance->GetCharacter(), nullptr);
    KDuzCharacterLink readLink;
    ASSERT_TRUE(readStance->GetCharacter()->GetCharacterLink(0, &readLink));
    EXPECT_EQ(readLink.mNode, readHips);
    EXPECT_DOUBLE_EQ(readLink.mOffsetT.GetElement(2), 6.0);

    // The second write starts from the read scene, so anything a read adds, such as default
    // cameras, would show in the counts below.
    ASSERT_TRUE(Export(read, second, GetParam(), nullptr)) << lastExportError;
    KDuzScene* again = Import(second);
    ASSERT_NE(again, nullptr) << lastImportError;
    ASSERT_EQ(again->GetCharacterPoseCount(), 1);
    KDuzScene* againPoseScene = dynamic_cast<KDuzCharacterPose*>(again->GetCharacterPose(0))->GetScene();
    EXPECT_EQ(againPoseScene->GetNodeCount(), readPoseScene->GetNodeCount());
    EXPECT_EQ(againPoseScene->GetSrcObjectCount(KDuzNodeAttribute::ClassId()),
              readPoseScene->GetSrcObjectCount(KDuzNodeAttribute::ClassId()));
    again->Destroy();
    read->Destroy();
}

// Keys of one channel of a property in the named take; empty without it.
std::vector<std::pair<long long, float>> KeysOf(KDuzTakeNodeContainer* object, const char* take, const char* property) {
    // Collects the keys of every take node with the given name. A missing curve node or curve adds
    // nothing, so an absent channel gives an empty list.
    std::vector<std::pair<long long, float>> keys;
    for (int t = 0; t < object->GetTakeNodeCount(); ++t) {
        if (std::string(object->GetTakeNodeName(t)) != take) continue;
        KFCurveNode* node = KDuzTakeNodeContainer::FindPropertyCurveNode(object->GetTakeNodeAt(t), property);
        KFCurve* curve = node != nullptr ? node->GetCurve() : nullptr;
        for (int k = 0; curve != nullptr && k < curve->KeyGetCount(); ++k)
            keys.emplace_back(curve->KeyGetTime(k).Get(), curve->KeyGetValue(k));
    }
    return keys;
}

TEST_P(Duz6CharacterRoundTrip, AnimatedConstraintAndCharacterValuesReadBack) {
    Build();
    if (HasFatalFailure()) return;
    // Creates the Walk take node and keys the property at 0 with 10 and at one second with 90,
    // both linear. A failed assertion returns only from this lambda, hence the check after both
    // calls.
    auto key = [&](KDuzTakeNodeContainer* object, const char* property) {
        KDuzTakeNode* take = object->CreateTakeNode("Walk");
        ASSERT_NE(take, nullptr);
        KFCurveNode* node = KDuzTakeNodeContainer::FindPropertyCurveNode(take, property);
        ASSERT_NE(node, nullptr) << property;
        ASSERT_NE(node->GetCurve(), nullptr) << property;
        node->GetCurve()->KeySet(0, KTime(0), 10.0f, kFCurveInterpolationLinear);
        node->GetCurve()->KeySet(1, KTime(KTime::kTicksPerSecond), 90.0f, kFCurveInterpolationLinear);
    };
    auto* aim = static_cast<KDuzTakeNodeContainer*>(SourceNamed(scene, "Aim", KDuzConstraint::ClassId()));
    key(aim, "Weight");
    key(character, "ScaleCompensation");
    if (HasFatalFailure()) return;
    // The scene gets a take description named Walk whose local and reference ranges both span the
    // keys, from 0 to one second.
    KDuzTakeDescription walk;
    walk.name = "Walk";
    walk.localStart = walk.referenceStart = KTime(0);
    walk.localStop = walk.referenceStop = KTime(KTime::kTicksPerSecond);
    scene->SetTakeDescription(walk);

    KDuzScene* read = RoundTrip(scene, GetParam());
    ASSERT_NE(read, nullptr);
    // Times are compared in ticks: 0 and kTicksPerSecond.
    const std::vector<std::pair<long long, float>> expected = {{0, 10.0f}, {KTime::kTicksPerSecond, 90.0f}};
    auto* readAim = dynamic_cast<KDuzTakeNodeContainer*>(SourceNamed(read, "Aim", KDuzConstraint::ClassId()));
    ASSERT_NE(readAim, nullptr);
    EXPECT_EQ(KeysOf(readAim, "Walk", "Weight"), expected);
    auto* hero = dynamic_cast<KDuzTakeNodeContainer*>(SourceNamed(read, "Hero", KDuzCharacter::ClassId()));
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(KeysOf(hero, "Walk", "ScaleCompensation"), expected);
}

// This suite runs in the binary and ASCII formats only.
INSTANTIATE_TEST_SUITE_P(Formats, Duz6CharacterRoundTrip, ::testing::Values(kBinary, kAscii),
                         [](const auto& info) { return std::string(FormatName(info.param)); });

}  // namespace
