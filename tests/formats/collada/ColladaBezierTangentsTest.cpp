// Bezier keys whose tangent points lie off the thirds of their spans: the
// curve read passes where the document's Bezier does (the points' shares of
// the span become the keys' weights), and the weighted tangents of our own
// curves read back as they were.
#include "ColladaReaderFixture.h"

#include <cmath>
#include <string>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveKey.h"

namespace colladatest {
namespace {

// Weights are kept in steps of 1/9999 of the span: the curve's times may lie
// half a step off the document's, its values that times the slope there (40
// at the steepest below), and values are floats.
constexpr double kTolerance = 2e-3;

struct Point {
    double t, v;
};

// The document's Bezier through p0 and p3 with control points p1 and p2 at
// time t: the parameter at which its time is t (the times rise along it),
// then its value there.
double DocumentBezier(double t, Point p0, Point p1, Point p2, Point p3) {
    const auto at = [](double s, double a, double b, double c, double d) {
        const double r = 1.0 - s;
        return r * r * r * a + 3.0 * r * r * s * b + 3.0 * r * s * s * c + s * s * s * d;
    };
    double low = 0.0;
    double high = 1.0;
    for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2.0;
        (at(middle, p0.t, p1.t, p2.t, p3.t) < t ? low : high) = middle;
    }
    return at((low + high) / 2.0, p0.v, p1.v, p2.v, p3.v);
}

std::string Numbers(const std::vector<double>& values) {
    std::string text;
    for (const double value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
}

std::string Source(const std::string& id, const std::string& array, const std::string& values, int count,
                   int stride = 1) {
    return "<source id=\"" + id + "\"><" + array + ">" + values + "</" + array + "><technique_common><accessor count=\"" +
           std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\"/></technique_common></source>";
}

class ColladaBezierTangentsTest : public ColladaReaderTest {};

// Three Bezier keys on a node's X: the curve read at every twentieth of a
// second against the document's own Bezier. Read as plain slopes at the
// thirds, the first case went 1.0 or more off the document's curve.
TEST_F(ColladaBezierTangentsTest, KeysPassWhereTheDocumentsBezierDoes) {
    const std::vector<double> times = {0.0, 1.0, 2.5};
    const std::vector<double> values = {0.0, 5.0, 2.0};
    struct Case {
        const char* name;
        // Each key's in and out tangent points as shares of the span before
        // and after it, and their values.
        double inShare[3], inValue[3], outShare[3], outValue[3];
        bool weighted;
    };
    const Case cases[] = {
        // Points close to the keys, the middle key broken.
        {"near", {0, 0.1, 0.15}, {0, 5.0, 3.0}, {0.1, 0.2, 0}, {4.0, 4.5, 0}, true},
        // Points far into the span.
        {"far", {0, 0.7, 0.5}, {0, 6.0, 1.0}, {0.6, 0.55, 0}, {-1.0, 5.5, 0}, true},
        // At the thirds: plain slopes, no weights.
        {"thirds", {0, 1.0 / 3.0, 1.0 / 3.0}, {0, 6.0, 3.0}, {1.0 / 3.0, 1.0 / 3.0, 0}, {1.0, 4.0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point> in(3), out(3);
        std::vector<double> inPoints, outPoints;
        for (int k = 0; k < 3; ++k) {
            const double before = k > 0 ? times[k] - times[k - 1] : 1.0;
            const double after = k < 2 ? times[k + 1] - times[k] : 1.0;
            in[k] = {times[k] - c.inShare[k] * before, c.inValue[k]};
            out[k] = {times[k] + c.outShare[k] * after, c.outValue[k]};
            inPoints.insert(inPoints.end(), {in[k].t, in[k].v});
            outPoints.insert(outPoints.end(), {out[k].t, out[k].v});
        }
        const std::string animation =
            "<library_animations><animation id=\"a\">" + Source("in", "float_array", Numbers(times), 3) +
            Source("out", "float_array", Numbers(values), 3) + Source("it", "float_array", Numbers(inPoints), 3, 2) +
            Source("ot", "float_array", Numbers(outPoints), 3, 2) +
            Source("ip", "Name_array", "BEZIER BEZIER BEZIER", 3) +
            "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#in\"/><input semantic=\"OUTPUT\" source=\"#out\"/>"
            "<input semantic=\"IN_TANGENT\" source=\"#it\"/><input semantic=\"OUT_TANGENT\" source=\"#ot\"/>"
            "<input semantic=\"INTERPOLATION\" source=\"#ip\"/></sampler>"
            "<channel source=\"#s\" target=\"n/t.X\"/></animation></library_animations>";
        scene->Destroy(true);
        scene = KDuzScene::Create(manager, "");
        ASSERT_TRUE(Read(Doc(animation + Scene("<node id=\"n\"><translate sid=\"t\">0 0 0</translate></node>"))))
            << AllSaid();
        KDuzTakeNode* take = Node("n")->GetCurrentTakeNode();
        ASSERT_NE(take, nullptr);
        const KFCurve* curve = take->GetTranslationXCurve();
        ASSERT_EQ(curve->KeyGetCount(), 3);
        EXPECT_EQ(curve->KeyIsRightWeighted(0), c.weighted);
        EXPECT_EQ(curve->KeyIsLeftWeighted(2), c.weighted);
        for (int step = 1; step < 50; ++step) {
            const double t = step * 0.05;
            const int k = t < times[1] ? 0 : 1;
            const double expected = DocumentBezier(t, {times[k], values[k]}, out[k], in[k + 1],
                                                   {times[k + 1], values[k + 1]});
            KTime time;
            time.SetSecondDouble(t);
            EXPECT_NEAR(curve->Evaluate(time), expected, kTolerance) << "at " << t;
        }
    }
}

// A curve of ours with weighted tangents, written and read: the same curve,
// its weights within a step. Read back unweighted, it went up to 2.5 off.
TEST_F(ColladaBezierTangentsTest, WeightedTangentsOfOurCurvesReadBackTheSame) {
    KDuzNode* node = KDuzNode::Create(manager, "n");
    scene->GetRootNode()->AddChild(node);
    KDuzTakeNode* take = node->CreateTakeNode("Take 001");
    ASSERT_NE(take, nullptr);
    KFCurve* curve = take->GetTranslationXCurve();
    const double times[] = {0.0, 1.0, 2.5};
    const float values[] = {0.0f, 5.0f, 2.0f};
    for (int k = 0; k < 3; ++k) {
        KTime time;
        time.SetSecondDouble(times[k]);
        curve->KeySet(k, time, values[k], kFCurveInterpolationCubic, kFCurveTangentUser);
    }
    curve->KeySetRightDerivative(0, 30.0f);
    curve->KeySetRightWeight(0, 0.12f);
    curve->KeySetLeftDerivative(1, -4.0f);
    curve->KeySetLeftWeight(1, 0.7f);
    curve->KeySetRightDerivative(1, 2.0f);
    curve->KeySetRightWeight(1, 0.55f);
    curve->KeySetBreak(1, true);
    curve->KeySetLeftDerivative(2, 1.0f);
    curve->KeySetLeftWeight(2, 0.2f);
    ASSERT_TRUE(node->SetCurrentTakeNodeByName("Take 001"));

    const std::string path = (folder / "weighted.dae").string();
    ASSERT_TRUE(WriteScene(path));
    KDuzScene* read = KDuzScene::Create(manager, "");
    KDuzReaderCollada reader(manager);
    ASSERT_TRUE(ReadWith(reader, read, path));
    KDuzTakeNode* backTake = read->GetRootNode()->FindChild("n")->GetCurrentTakeNode();
    ASSERT_NE(backTake, nullptr);
    const KFCurve* back = backTake->GetTranslationXCurve();
    ASSERT_EQ(back->KeyGetCount(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        if (k < 2) {
            EXPECT_NEAR(back->KeyGetRightWeight(k), curve->KeyGetRightWeight(k), 1e-4);
        }
        if (k > 0) {
            EXPECT_NEAR(back->KeyGetLeftWeight(k), curve->KeyGetLeftWeight(k), 1e-4);
        }
    }
    for (int step = 1; step < 50; ++step) {
        KTime time;
        time.SetSecondDouble(step * 0.05);
        EXPECT_NEAR(back->Evaluate(time), curve->Evaluate(time), kTolerance) << "at " << step * 0.05;
    }
}

}  // namespace
}  // namespace colladatest
