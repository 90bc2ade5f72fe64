/*
 * Tests how a node builds its global transform from local translation, rotation and scaling plus
 * pivots, offsets, pre-rotation, rotation order, inherit type and limits. The TransformTest
 * fixture adds Trs, which builds a node with given TRS values, and Apply, which maps a point
 * through a matrix. Matrices use row vectors, so translation sits in row 3 and rows are the
 * transformed axes. The tests also check the global-transform cache: edits to a parent, a curve
 * default or the hierarchy must show up, and DropTransformCaches forces a fresh evaluation. A
 * node's default take is filled lazily, and read-only questions must give the same answers as on a
 * filled take without filling it.
 */
#include "KDuzNodeTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/base/KgeMath.h"
#include "sdk/scene/KDuzNodeLimits.h"

#include <cstdio>
#include <functional>
#include <string>

namespace duzsdk {
namespace {

using testing_node::ExpectNoNaN;
using testing_node::ExpectRow;
using testing_node::NodeTest;
using Vector3 = duzVectorTemplate3<double>;

// Curve defaults are single precision.
constexpr double kFloatTolerance = 1e-5;

// The fixture extends NodeTest with transform-building helpers, so nodes still come from the
// fixture's manager.
class TransformTest : public NodeTest {
protected:
    // Each of the three setters must succeed; a failure is reported but the node is still
    // returned.
    KDuzNode* Trs(const char* name, Vector3 t, Vector3 r, Vector3 s) {
        KDuzNode* node = Node(name);
        EXPECT_TRUE(node->SetLclTranslation(t));
        EXPECT_TRUE(node->SetLclRotation(r));
        EXPECT_TRUE(node->SetLclScaling(s));
        return node;
    }
    // The point array serves as both input and output of KgeMatrixTransformPoint, and the result
    // is returned with w set to 1.
    static KgeTVector Apply(const KgeMatrix& m, double x, double y, double z) {
        double p[3] = {x, y, z};
        KgeMatrixTransformPoint(p, m.Data(), p);
        return KgeTVector(p[0], p[1], p[2], 1.0);
    }
};

TEST_F(TransformTest, RootTranslationRotationScaling) {
    // A 90-degree rotation about z sends the x axis to +y and the y axis to -x; scaling by 2 gives
    // rows (0, 2, 0) and (-2, 0, 0), and row 3 holds the translation (1, 2, 3).
    KDuzNode* node = Trs("root", Vector3(1, 2, 3), Vector3(0, 0, 90), Vector3(2, 2, 2));
    const KgeMatrix& g = node->GetGlobalTransform();
    ExpectRow(g, 0, 0, 2, 0, 0, kFloatTolerance);
    ExpectRow(g, 1, -2, 0, 0, 0, kFloatTolerance);
    ExpectRow(g, 2, 0, 0, 2, 0, kFloatTolerance);
    ExpectRow(g, 3, 1, 2, 3, 1, kFloatTolerance);
}

TEST_F(TransformTest, ChildCombinesWithParentAndCachesIt) {
    KDuzNode* parent = Trs("parent", Vector3(10, 0, 0), Vector3(0, 0, 90), Vector3(1, 1, 1));
    KDuzNode* child = Trs("child", Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(1, 1, 1));
    ASSERT_TRUE(parent->AddChild(child));
    // Asked first, the child computes the parent's transform too.
    const KgeMatrix& g = child->GetGlobalTransform();
    // The child's (1, 0, 0) rotated 90 degrees about z becomes (0, 1, 0), and adding the parent's
    // (10, 0, 0) gives (10, 1, 0); row 0 shows the child's x axis turned by the parent's rotation.
    ExpectRow(g, 3, 10, 1, 0, 1, kFloatTolerance);
    ExpectRow(g, 0, 0, 1, 0, 0, kFloatTolerance);
    // The parent's matrix, filled while the child was evaluated, holds only its own translation
    // (10, 0, 0).
    const KgeMatrix* parentG = &parent->GetGlobalTransform();
    ExpectRow(*parentG, 3, 10, 0, 0, 1, kFloatTolerance);
}

TEST_F(TransformTest, EditsAreSeenWithoutChangingTake) {
    KDuzNode* parent = Trs("parent", Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 1, 1));
    KDuzNode* child = Trs("child", Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(1, 1, 1));
    ASSERT_TRUE(parent->AddChild(child));
    ExpectRow(child->GetGlobalTransform(), 3, 1, 0, 0, 1, kFloatTolerance);
    // Moving the parent invalidates the child's cached global, which becomes 5 + 1 = 6.
    ASSERT_TRUE(parent->SetLclTranslation(Vector3(5, 0, 0)));
    ExpectRow(child->GetGlobalTransform(), 3, 6, 0, 0, 1, kFloatTolerance);
    // A curve default edited directly reaches the property and the transform.
    child->GetDefaultTakeNode()->GetTranslationYCurve()->SetDefaultValue(2.0f);
    ExpectRow(child->GetGlobalTransform(), 3, 6, 2, 0, 1, kFloatTolerance);
    // Once detached, the child's global is its local translation alone: (1, 2, 0), keeping the
    // edited Y.
    parent->RemoveChild(child);
    ExpectRow(child->GetGlobalTransform(), 3, 1, 2, 0, 1, kFloatTolerance);
}

TEST_F(TransformTest, Set1RightAfterSet0ReturnsTheCachedMatrix) {
    KDuzNode* node = Trs("node", Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(1, 1, 1));
    // The rotation offset of 100 goes into set 1 only; set 0 has none.
    node->SetRotationOffset(1, KgeTVector(100, 0, 0, 1));
    const KgeMatrix& set0 = node->GetGlobalTransform(0);
    // Asking for set 1 right after set 0 returns the very same matrix object, so translation is
    // still 1 and the offset is not applied.
    const KgeMatrix& set1 = node->GetGlobalTransform(1);
    EXPECT_EQ(&set0, &set1);
    ExpectRow(set1, 3, 1, 0, 0, 1, kFloatTolerance);
    // With a fresh cache, set 1 is evaluated with its own offset, and set 0
    // is selected again afterwards.
    node->DropTransformCaches();
    // After the caches are dropped, set 1 is really evaluated: 1 + 100 = 101.
    ExpectRow(node->GetGlobalTransform(1), 3, 101, 0, 0, 1, kFloatTolerance);
    EXPECT_EQ(node->GetTransformEvaluationRecord().flags & kDuzEvalRotationOffset, 0);
}

TEST_F(TransformTest, RotationPivotStaysFixed) {
    KDuzNode* node = Trs("node", Vector3(0, 0, 0), Vector3(0, 0, 90), Vector3(1, 1, 1));
    // Under a 90-degree z rotation, the pivot point (3, 4, 5) maps onto itself.
    node->SetRotationPivot(0, KgeTVector(3, 4, 5, 1));
    const KgeTVector p = Apply(node->GetGlobalTransform(), 3, 4, 5);
    EXPECT_NEAR(p[0], 3, kFloatTolerance);
    EXPECT_NEAR(p[1], 4, kFloatTolerance);
    EXPECT_NEAR(p[2], 5, kFloatTolerance);
}

TEST_F(TransformTest, ScalingPivotAndOffsets) {
    KDuzNode* node = Trs("node", Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(2, 2, 2));
    // With scale 2 about the pivot (1, 1, 1), that point maps onto itself.
    node->SetScalingPivot(0, KgeTVector(1, 1, 1, 1));
    // The scaling pivot stays fixed under the scaling.
    KgeTVector p = Apply(node->GetGlobalTransform(), 1, 1, 1);
    EXPECT_NEAR(p[0], 1, kFloatTolerance);
    node->SetScalingPivot(0, KgeTVector(0, 0, 0, 1));
    // With the scaling pivot back at the origin, the rotation offset (0, 7, 0) and the scaling
    // offset (0, 0, 3) move the origin to (0, 7, 3).
    node->SetRotationOffset(0, KgeTVector(0, 7, 0, 1));
    node->SetScalingOffset(0, KgeTVector(0, 0, 3, 1));
    p = Apply(node->GetGlobalTransform(), 0, 0, 0);
    EXPECT_NEAR(p[1], 7, kFloatTolerance);
    EXPECT_NEAR(p[2], 3, kFloatTolerance);
}

TEST_F(TransformTest, PrePostRotationAndOrderOnlyWhileRotationIsActive) {
    KDuzNode* plain = Trs("plain", Vector3(0, 0, 0), Vector3(30, 40, 0), Vector3(1, 1, 1));
    KDuzNode* node = Trs("node", Vector3(0, 0, 0), Vector3(30, 40, 0), Vector3(1, 1, 1));
    // While rotation is inactive, the pre-rotation and the ZYX order are ignored, so the matrix
    // equals the plain node's.
    node->SetPreRotation(0, KgeTVector(0, 0, 90, 1));
    node->SetRotationOrder(0, eEulerZYX);
    const KgeMatrix expected = plain->GetGlobalTransform();
    EXPECT_EQ(KgeMatrixCompare(node->GetGlobalTransform().Data(), expected.Data(), 1e-9), 0);

    // Activating rotation makes both take effect, and the result moves away from the plain matrix.
    node->SetRotationActive(true);
    KgeMatrix active = node->GetGlobalTransform();
    EXPECT_NE(KgeMatrixCompare(active.Data(), expected.Data(), 1e-3), 0);
    // Rotation is R_order(angles), then the pre-rotation.
    KgeMatrix r;
    KgeRotationOrder(2 * eEulerZYX).EulerToMatrix(r, KgeTVector(30, 40, 0, 0));
    KgeMatrix pre = KgeMatrix::FromEulerXYZ(0, 0, 90);
    KgeMatrix product;
    KgeMatrixMultiply4x4(product.Data(), r.Data(), pre.Data());
    EXPECT_EQ(KgeMatrixCompare(active.Data(), product.Data(), kFloatTolerance), 0);
}

TEST_F(TransformTest, SphericOrderGoesThroughQuaternions) {
    KDuzNode* xyz = Trs("xyz", Vector3(0, 0, 0), Vector3(20, 30, 40), Vector3(1, 1, 1));
    KDuzNode* spheric = Trs("spheric", Vector3(0, 0, 0), Vector3(20, 30, 40), Vector3(1, 1, 1));
    // The spheric order applies only with rotation active, and the evaluation record then reports
    // order index 12.
    spheric->SetRotationOrder(0, eSphericXYZ);
    spheric->SetRotationActive(true);
    EXPECT_EQ(spheric->GetTransformEvaluationRecord().prePost.rotationOrder.GetOrderIndex(), 12);
    const KgeMatrix& g = spheric->GetGlobalTransform();
    // The matrix must contain no NaN, and every row of the 3x3 part must have unit length.
    ExpectNoNaN(g);
    // A rotation: orthonormal rows.
    for (int row = 0; row < 3; ++row) {
        const double length = std::sqrt(g.GetElement(row, 0) * g.GetElement(row, 0) +
                                        g.GetElement(row, 1) * g.GetElement(row, 1) +
                                        g.GetElement(row, 2) * g.GetElement(row, 2));
        EXPECT_NEAR(length, 1.0, kFloatTolerance);
    }
    (void)xyz;
}

TEST_F(TransformTest, InheritTypes) {
    // A parent rotated 45 degrees with non-uniform scaling gives its
    // global scaling off-diagonal terms only through type 1.
    struct Case {
        int inheritType;
        bool expectSheared;
    };
    // With the parent's rotation over the grandparent's non-uniform scale, inherit type 0 keeps
    // the child's rows perpendicular and type 1 shears them.
    const Case cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inheritType);
        KDuzNode* grandparent = Trs("gp", Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(2, 1, 1));
        KDuzNode* parent = Trs("p", Vector3(0, 0, 0), Vector3(0, 0, 45), Vector3(1, 1, 1));
        KDuzNode* child = Trs("c", Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 1, 1));
        ASSERT_TRUE(grandparent->AddChild(parent));
        ASSERT_TRUE(parent->AddChild(child));
        // The parent uses type 1 in both cases, so only the child's inherit type changes between
        // them.
        parent->SetTransformationInheritType(1);
        child->SetTransformationInheritType(c.inheritType);
        const KgeMatrix& g = child->GetGlobalTransform();
        ExpectNoNaN(g);
        // Type 0 keeps rows as scaled rotation rows: perpendicular rows.
        const double dot = g.GetElement(0, 0) * g.GetElement(1, 0) + g.GetElement(0, 1) * g.GetElement(1, 1);
        if (c.expectSheared)
            EXPECT_GT(std::fabs(dot), 1e-3);
        else
            EXPECT_NEAR(dot, 0.0, kFloatTolerance);
    }
}

TEST_F(TransformTest, InheritType2WithAZeroParentScaleGivesNoNaN) {
    // The parent's x scale is zero, so dividing out its scaling involves a division by zero.
    KDuzNode* parent = Trs("p", Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(0, 2, 2));
    KDuzNode* child = Trs("c", Vector3(1, 1, 1), Vector3(0, 0, 0), Vector3(3, 3, 3));
    ASSERT_TRUE(parent->AddChild(child));
    // Type 2 divides the parent's scaling back out, and the zero x scale must not produce NaN.
    child->SetTransformationInheritType(2);
    const KgeMatrix& g = child->GetGlobalTransform();
    ExpectNoNaN(g);
    // The parent's own scaling is divided out: y keeps the child's 3.
    EXPECT_NEAR(g.GetElement(1, 1), 3.0, kFloatTolerance);
    // Along x the zero parent scale leaves element (0, 0) at 0 rather than a non-finite value.
    EXPECT_NEAR(g.GetElement(0, 0), 0.0, kFloatTolerance);
}

TEST_F(TransformTest, UnknownInheritTypeActsAsType0) {
    KDuzNode* node = Trs("n", Vector3(1, 2, 3), Vector3(0, 0, 90), Vector3(2, 2, 2));
    // Inherit type 7 is not a known type, and the rows match those of
    // RootTranslationRotationScaling.
    node->SetTransformationInheritType(7);
    const KgeMatrix& g = node->GetGlobalTransform();
    ExpectRow(g, 0, 0, 2, 0, 0, kFloatTolerance);
    ExpectRow(g, 3, 1, 2, 3, 1, kFloatTolerance);
}

TEST_F(TransformTest, LimitsClampTheLocalValues) {
    KDuzNode* node = Trs("n", Vector3(-5, 50, 0), Vector3(0, 0, 120), Vector3(1, 1, 1));
    KDuzNodeLimits* limits = node->GetLimits();
    // Only x has an active minimum and only y an active maximum, so x moves from -5 to 0 and y
    // from 50 to 10; the rotation maximum brings z from 120 to 90.
    limits->GetTranslationLimits().SetMinActive(true, false, false);
    limits->GetTranslationLimits().SetMaxActive(false, true, false);
    limits->GetTranslationLimits().SetMin(KgeTVector(0, 0, 0, 1));
    limits->GetTranslationLimits().SetMax(KgeTVector(0, 10, 0, 1));
    limits->GetRotationLimits().SetMaxActive(false, false, true);
    limits->GetRotationLimits().SetMax(KgeTVector(0, 0, 90, 1));
    EXPECT_NEAR(node->GetDefaultT()[0], 0.0, kFloatTolerance);
    EXPECT_NEAR(node->GetDefaultT()[1], 10.0, kFloatTolerance);
    EXPECT_NEAR(node->GetDefaultR()[2], 90.0, kFloatTolerance);
    // After the caches are dropped, GetDefaultT(false) reads the unclamped -5.
    node->DropTransformCaches();
    EXPECT_NEAR(node->GetDefaultT(false)[0], -5.0, kFloatTolerance);
}

TEST_F(TransformTest, RotationLimitsInRotationSpace) {
    // 270 about z is -90 in the canonical Euler form: a z maximum of 0
    // clamps the angle as given, but not the rotation it stands for.
    KDuzNode* node = Trs("n", Vector3(0, 0, 0), Vector3(0, 0, 270), Vector3(1, 1, 1));
    KDuzLimits& rotation = node->GetLimits()->GetRotationLimits();
    rotation.SetMaxActive(false, false, true);
    rotation.SetMax(KgeTVector(0, 0, 0, 1));
    // Without the rotation-space option, the given angle 270 is simply clamped to the maximum of
    // 0.
    EXPECT_NEAR(node->GetDefaultR()[2], 0.0, kFloatTolerance);

    // With the option on for set 0, the angle is first put in canonical form as -90, which is
    // already under the maximum of 0 and so is kept.
    node->SetRotationSpaceForLimitOnly(0, true);
    node->DropTransformCaches();
    const KgeTVector limited = node->GetDefaultR();
    EXPECT_NEAR(limited[2], -90.0, kFloatTolerance);
    // The limited angles still describe the same rotation as 270 about z.
    KgeMatrix m = KgeMatrix::FromEulerXYZ(limited[0], limited[1], limited[2]);
    KgeMatrix expected = KgeMatrix::FromEulerXYZ(0, 0, 270);
    EXPECT_EQ(KgeMatrixCompare(m.Data(), expected.Data(), 1e-4), 0);
}

TEST_F(TransformTest, CurrentTakeAtATime) {
    KDuzNode* node = Trs("n", Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(1, 1, 1));
    KDuzTakeNode* take = node->CreateTakeNode("Walk");
    ASSERT_NE(take, nullptr);
    KFCurve* x = take->GetTranslationXCurve();
    ASSERT_NE(x, nullptr);
    // Keys at 0 and 1000 with values 0 and 10, and linear interpolation from key 0, give a
    // straight ramp.
    x->KeySetValue(x->KeyAdd(KTime(0)), 0.0f);
    x->KeySetValue(x->KeyAdd(KTime(1000)), 10.0f);
    x->KeySetInterpolation(0, kFCurveInterpolationLinear);
    ASSERT_TRUE(node->SetCurrentTakeNodeByName("Walk"));
    // Halfway along the ramp, at 500, x reads 5.
    ExpectRow(node->GetGlobalTransformAtTime(KTime(500)), 3, 5, 0, 0, 1, 1e-4);
    ExpectRow(node->GetGlobalTransformAtTime(KTime(1000)), 3, 10, 0, 0, 1, 1e-4);
    // The default transform keeps reading the default take.
    ExpectRow(node->GetGlobalTransform(), 3, 1, 0, 0, 1, kFloatTolerance);
}

// A node's default take is filled only when something may change it: a
// question that only reads answers from the properties as the filled take
// would (its curves keep the values as floats), and leaves it waiting.
TEST_F(TransformTest, ReadOnlyQuestionsLeaveAWaitingTakeWaiting) {
    // Printing with %.17g makes two doubles compare equal only when they round-trip to the same
    // value, so the checks below are exact.
    auto text = [](std::initializer_list<double> values) {
        std::string out;
        char number[32];
        for (double v : values) {
            std::snprintf(number, sizeof number, "%.17g ", v);
            out += number;
        }
        return out;
    };
    auto vector = [&](const KgeTVector& v) { return text({v[0], v[1], v[2], v[3]}); };
    auto matrix = [&](const KgeMatrix& m) {
        std::string out;
        for (int i = 0; i < 16; ++i) out += text({m.Data()[i]});
        return out;
    };
    struct Question {
        const char* name;
        std::function<std::string(KDuzNode*)> ask;
    };
    const KTime at(KTime::kTicksPerSecond / 3);
    const Question questions[] = {
        {"subtree interval",
         [&](KDuzNode* n) {
             KTime start(5), stop(7);
             const bool found = n->GetAnimationInterval(start, stop);
             return text({double(found), double(start.Get()), double(stop.Get())});
         }},
        {"own interval",
         [&](KDuzNode* n) {
             KTime start(5), stop(7);
             // The container's own interval looks at this node's takes only, unlike the node's
             // override, which covers the subtree.
             const bool found = n->KDuzTakeNodeContainer::GetAnimationInterval(start, stop);
             return text({double(found), double(start.Get()), double(stop.Get())});
         }},
        {"local at a time",
         [&](KDuzNode* n) {
             return vector(n->GetLocalTFromCurrentTake(at)) + vector(n->GetLocalRFromCurrentTake(at)) +
                    vector(n->GetLocalSFromCurrentTake(at));
         }},
        {"defaults", [&](KDuzNode* n) { return vector(n->GetDefaultT()) + vector(n->GetDefaultR()) + vector(n->GetDefaultS()); }},
        {"global at a time", [&](KDuzNode* n) { return matrix(n->GetChild(0)->GetGlobalTransformAtTime(at)); }},
        {"global", [&](KDuzNode* n) { return matrix(n->GetChild(0)->GetGlobalTransform()); }},
    };
    for (const Question& question : questions) {
        SCOPED_TRACE(question.name);
        // Values a float cannot hold, so a take's curves would show it.
        KDuzNode* waiting = Trs("waiting", Vector3(0.1, -2.3, 1e-7), Vector3(10.01, 0.0, 33.3), Vector3(1.5, 1.0, 0.3));
        KDuzNode* filled = Trs("filled", Vector3(0.1, -2.3, 1e-7), Vector3(10.01, 0.0, 33.3), Vector3(1.5, 1.0, 0.3));
        // Both parents get an identical child, so the global questions, which are asked of the
        // child, also go through the parent.
        for (KDuzNode* parent : {waiting, filled}) {
            KDuzNode* child = Trs("child", Vector3(1.0, 2.0, 3.0), Vector3(0.0, 0.7, 0.0), Vector3(1.0, 1.0, 1.0));
            ASSERT_TRUE(parent->AddChild(child));
        }
        // Asking for the default take fills it, on the parent and on the child; the waiting node
        // is never asked.
        ASSERT_NE(filled->GetDefaultTakeNode(), nullptr);
        ASSERT_NE(filled->GetChild(0)->GetDefaultTakeNode(), nullptr);
        ASSERT_TRUE(waiting->IsTakeContentPending());
        ASSERT_FALSE(filled->IsTakeContentPending());

        // The waiting node must give exactly the answers the filled one gives, and afterwards both
        // it and its child must still be pending, with no filled current take.
        EXPECT_EQ(question.ask(waiting), question.ask(filled));
        EXPECT_TRUE(waiting->IsTakeContentPending());
        EXPECT_TRUE(waiting->GetChild(0)->IsTakeContentPending());
        EXPECT_EQ(waiting->GetFilledCurrentTakeNode(), nullptr);
        EXPECT_NE(filled->GetFilledCurrentTakeNode(), nullptr);
    }
}

TEST_F(TransformTest, DecomposedTransformIsStored) {
    KDuzNode* node = Node();
    KgeMatrix m = KgeMatrix::FromEulerXYZ(0, 0, 90);
    const double scale[3] = {2, 3, 4};
    KgeMatrixScaleRows(m.Data(), m.Data(), scale);
    m.SetElement(3, 0, 7);
    node->SetDecomposedTransform(m);
    const KDuzDecomposedTransform& record = node->GetDecomposedTransform(1);
    EXPECT_DOUBLE_EQ(record.vector[0], 7.0);
    EXPECT_NEAR(record.scale.GetElement(2, 2), 4.0, 1e-12);
    EXPECT_NEAR(record.rotation.GetElement(0, 1), 1.0, 1e-12);
    EXPECT_EQ(node->GetDecomposedTransform(0).index, -1);
}

// A value stored by index after a copy reaches the copy's take as the same
// value given through the node's setter does: its defaults, its values at a
// time and its global transform, whichever channel and however it was copied.
TEST_F(TransformTest, ValueStoredByIndexAfterACopyReachesTheTake) {
    // Each copier turns the source into a node for one round of the check.
    struct Copier {
        const char* name;
        std::function<KDuzNode*(KDuzNode* source)> copy;
    };
    const Copier copiers[] = {
        {"clone", [](KDuzNode* source) { return dynamic_cast<KDuzNode*>(source->Clone(2)); }},
        {"copy",
         [&](KDuzNode* source) {
             KDuzNode* target = Node("target");
             // Copy fills a node that already exists, so the target is made first.
             target->Copy(*source);
             return target;
         }},
        {"take nodes",
         [&](KDuzNode* source) {
             KDuzNode* target = Node("target");
             // Only the take nodes are copied here, not the rest of the node.
             target->CopyTakeNodes(*source);
             return target;
         }},
        // Not copies: the same store on a node whose take waits, and on one
        // whose take was filled.
        {"waiting", [&](KDuzNode*) { return Trs("waiting", Vector3(1, 2, 3), Vector3(0, 45, 0), Vector3(1, 1, 1)); }},
        {"filled",
         [&](KDuzNode*) {
             KDuzNode* node = Trs("filled", Vector3(1, 2, 3), Vector3(0, 45, 0), Vector3(1, 1, 1));
             // Asking for the default take fills it before the store.
             EXPECT_NE(node->GetDefaultTakeNode(), nullptr);
             return node;
         }},
    };
    struct Channel {
        const char* property;
        Vector3 value;
        std::function<bool(KDuzNode*, const Vector3&)> set;
        std::function<KgeTVector(KDuzNode*)> byDefault;
        std::function<KgeTVector(KDuzNode*, KTime)> atTime;
    };
    // Each channel pairs a property name and a value with its setter and its readers for defaults
    // and for a time.
    const Channel channels[] = {
        {"Lcl Translation", Vector3(4, -5, 6), [](KDuzNode* n, const Vector3& v) { return n->SetLclTranslation(v); },
         [](KDuzNode* n) { return n->GetDefaultT(); },
         [](KDuzNode* n, KTime t) { return n->GetLocalTFromCurrentTake(t); }},
        {"Lcl Rotation", Vector3(10, 20, 30), [](KDuzNode* n, const Vector3& v) { return n->SetLclRotation(v); },
         [](KDuzNode* n) { return n->GetDefaultR(); },
         [](KDuzNode* n, KTime t) { return n->GetLocalRFromCurrentTake(t); }},
        {"Lcl Scaling", Vector3(2, 3, 0.5), [](KDuzNode* n, const Vector3& v) { return n->SetLclScaling(v); },
         [](KDuzNode* n) { return n->GetDefaultS(); },
         [](KDuzNode* n, KTime t) { return n->GetLocalSFromCurrentTake(t); }},
    };
    const KTime at(KTime::kTicksPerSecond / 2);
    for (const Copier& copier : copiers) {
        for (const Channel& channel : channels) {
            SCOPED_TRACE(std::string(copier.name) + " / " + channel.property);
            // The source's take is filled before copying, so every copy starts from a filled take.
            KDuzNode* source = Trs("source", Vector3(1, 2, 3), Vector3(0, 45, 0), Vector3(1, 1, 1));
            ASSERT_NE(source->GetDefaultTakeNode(), nullptr);
            // Each copier makes two nodes: one receives the value by property index, the other
            // through the setter, which gives the reference result.
            KDuzNode* stored = copier.copy(source);
            KDuzNode* set = copier.copy(source);
            ASSERT_NE(stored, nullptr);
            ASSERT_NE(set, nullptr);
            // Asked once before the store, so nothing is left to work out afresh.
            stored->GetGlobalTransform();
            set->GetGlobalTransform();

            // The property index is looked up by name, and a missing property gives a negative
            // index.
            const int index = stored->FindPropertyIndex(channel.property);
            ASSERT_GE(index, 0);
            const double value[3] = {channel.value[0], channel.value[1], channel.value[2]};
            // Three doubles are written raw at the index with kind double3, bypassing the
            // channel's setter.
            ASSERT_TRUE(stored->StorePropertyValue(index, value, eValueKindDouble3));
            ASSERT_TRUE(channel.set(set, channel.value));

            // The stored value must reach both the default reading and the current take at the
            // given time.
            const KgeTVector byDefault = channel.byDefault(stored);
            const KgeTVector atTime = channel.atTime(stored, at);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(byDefault[c], channel.value[c], kFloatTolerance) << c;
                EXPECT_NEAR(atTime[c], channel.value[c], kFloatTolerance) << c;
            }
            // The setter-built node gives the reference global matrix, and the index-stored node
            // must match it element by element.
            const KgeMatrix& expected = set->GetGlobalTransform();
            const KgeMatrix& global = stored->GetGlobalTransform();
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(global.Data()[i], expected.Data()[i], kFloatTolerance) << i;
        }
    }
}

}  // namespace
}  // namespace duzsdk
