// Shaped geometries written by the DUZ writers and read back: the file names
// the weight channels after the shapes' file names, the scene after the shapes.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzBoundary.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurbsCurve.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzTrimNurbsSurface.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;
using namespace duztest;

namespace {

// Fixture for shaped geometries written and read back. Its helpers build into the base's `manager`
// and `scene`, and the tests read them back through `RoundTrip` (version 6) or `WriteAndRead`
// (version 5).
class ShapeChannelReadTest : public Duz5WriterTestBase {
protected:
    // A node of the given geometry with one shape whose weight is keyed in
    // the take "Walk" from 0.25 to 0.75.
    void AddShapedNode(const char* nodeName, KDuzGeometry* geometry, const char* shapeName) {
        KDuzNode* node = KDuzNode::Create(manager, nodeName);
        node->SetNodeAttribute(geometry);
        scene->GetRootNode()->AddChild(node);
        KDuzShape* shape = KDuzShape::Create(manager, "");
        // The shape starts as a copy of the geometry it is added to, so it has the same points and
        // point count.
        shape->CopyFrom(*geometry);
        // Index 0, since this is the geometry's first shape. The weight channel is fetched by that
        // same index two lines down; a failed assert returns only from this helper.
        ASSERT_EQ(geometry->AddShape(shape, shapeName), 0);
        // `GetShapeChannel` looks the channel up inside a take node, so the take must exist first.
        KDuzTakeNode* walk = node->CreateTakeNode("Walk");
        KFCurve* weight = geometry->GetShapeChannel(walk, 0);
        ASSERT_NE(weight, nullptr);
        // `KeyAdd` returns the new key's index, which `KeySetValue` then fills: 0.25 at time 0 and
        // 0.75 one second later.
        weight->KeySetValue(weight->KeyAdd(KTime(0)), 0.25f);
        weight->KeySetValue(weight->KeyAdd(KTime(KTime::kTicksPerSecond)), 0.75f);
    }

    // Adds one node for each geometry kind read back below: mesh "Face", patch "Sheet" and NURBS
    // surface "Hull". Each holds one shape keyed in "Walk".
    void BuildScene() {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        // `i % 2` alternates the y value, giving the points (0,0,0), (1,1,0) and (2,0,0), each
        // with w = 1.
        for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i, i % 2, 0, 1);
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
        mesh->EndPolygon();
        AddShapedNode("Face", mesh, "Smile");

        KDuzPatch* patch = KDuzPatch::Create(manager, "");
        // A 4 by 4 Bezier patch has 16 points, stored row by row at index v*4+u. Its z is u*v, so
        // the point at (3,3) lies at z 9.
        ASSERT_TRUE(patch->InitControlPoints(4, ePatchBezier, 4, ePatchBezier));
        for (int v = 0; v < 4; ++v)
            for (int u = 0; u < 4; ++u) patch->GetControlPoints()[v * 4 + u] = KgeTVector(u, v, u * v, 1);
        AddShapedNode("Sheet", patch, "Bulge");

        KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(manager, "");
        // Order 2 with 2 points in each direction needs 2+2 = 4 knots per direction, filled next
        // with {0,0,1,1}.
        surface->SetOrder(2, 2);
        surface->SetStep(1, 1);
        ASSERT_TRUE(surface->InitControlPoints(2, eNurbOpen, 2, eNurbOpen));
        const double knots[] = {0, 0, 1, 1};
        std::copy(knots, knots + 4, surface->GetUKnotVector());
        std::copy(knots, knots + 4, surface->GetVKnotVector());
        // The four corners (0,0), (1,0), (0,1) and (1,1) all lie at z 3.0, which the test checks
        // after reading to show the points survive.
        for (int i = 0; i < 4; ++i) surface->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 3.0, 1);
        AddShapedNode("Hull", surface, "Dent");
    }

    // The node's weight curve of its first shape in the take "Walk".
    static void ExpectKeyedWeight(KDuzScene* read, const char* nodeName) {
        SCOPED_TRACE(nodeName);
        KDuzNode* node = read->GetRootNode()->FindChild(nodeName);
        ASSERT_NE(node, nullptr);
        auto* geometry = dynamic_cast<KDuzGeometry*>(node->GetNodeAttribute());
        ASSERT_NE(geometry, nullptr);
        ASSERT_EQ(geometry->GetShapeCount(), 1);
        KDuzTakeNode* walk = nullptr;
        // Scans the takes by name; if two are named "Walk", the last one wins.
        for (int t = 0; t < node->GetTakeNodeCount(); ++t)
            if (std::string(node->GetTakeNodeAt(t)->GetName()) == "Walk") walk = node->GetTakeNodeAt(t);
        ASSERT_NE(walk, nullptr);
        KFCurve* weight = geometry->GetShapeChannel(walk, 0);
        // The shape name is streamed so a failure shows which name the read gave the shape.
        ASSERT_NE(weight, nullptr) << "shape " << geometry->GetShapeName(0);
        ASSERT_EQ(weight->KeyGetCount(), 2) << "shape " << geometry->GetShapeName(0);
        EXPECT_FLOAT_EQ(weight->KeyGetValue(0), 0.25f);
        EXPECT_FLOAT_EQ(weight->KeyGetValue(1), 0.75f);
    }
};

TEST_F(ShapeChannelReadTest, ShapedGeometriesComeBackWithTheirWeightCurves) {
    BuildScene();
    struct Case {
        const char* name;
        int version;
        int mode;
    };
    const Case cases[] = {
        {"version 6 binary", 6, kBinary},
        {"version 6 ascii", 6, kAscii},
        {"version 5 binary", 5, KDuzWriterDuz::eBinary},
        {"version 5 ascii", 5, KDuzWriterDuz::eAscii},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDuzScene* read = c.version == 6 ? RoundTrip(scene, c.mode) : WriteAndRead(scene, c.mode);
        ASSERT_NE(read, nullptr);
        ExpectKeyedWeight(read, "Face");
        ExpectKeyedWeight(read, "Sheet");
        // Version 5 has no NURBS surface record: the surface comes back as
        // the equivalent NURB, points and all.
        ExpectKeyedWeight(read, "Hull");
        KDuzNode* hull = read->GetRootNode()->FindChild("Hull");
        auto* geometry = hull != nullptr ? dynamic_cast<KDuzGeometry*>(hull->GetNodeAttribute()) : nullptr;
        ASSERT_NE(geometry, nullptr);
        // A NURBS surface read from version 5 has the NURB attribute type, while version 6 keeps
        // the NURBS surface type.
        EXPECT_EQ(KDuzNode::GetAttributeTypeOf(geometry),
                  c.version == 5 ? KDuzNodeAttribute::eNurb : KDuzNodeAttribute::eNurbsSurface);
        ASSERT_EQ(geometry->GetControlPointsCount(), 4);
        // Component 2 is z, set to 3.0 for every hull point in `BuildScene`.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(geometry->GetControlPoints()[i][2], 3.0) << i;
        // Each read scene is destroyed inside its own pass. The source `scene` is built once and
        // written unchanged in every case.
        read->Destroy();
    }
}

// A NURBS curve's record and a trimmed surface's node both hold shapes in
// version 6 files: the curve's shape and the trimmed surface's weight
// channels, default take included, come back.
TEST_F(ShapeChannelReadTest, Version6CurvesAndTrimmedSurfacesKeepTheirShapes) {
    KDuzNurbsCurve* wire = KDuzNurbsCurve::Create(manager, "");
    wire->SetOrder(2);
    ASSERT_TRUE(wire->InitControlPoints(3, eNurbsCurveOpen));
    for (int i = 0; i < 3; ++i) wire->GetControlPoints()[i] = KgeTVector(i, i * i, 0, 1);
    // Knots are set to their indices 0, 1, 2, … over however many the curve reports for order 2
    // and 3 points.
    for (int i = 0; i < wire->GetKnotArrayCount(); ++i) wire->GetKnotVector()[i] = i;
    AddShapedNode("Wire", wire, "Bend");

    // The base surface is no node's attribute. It is joined to the scene directly and reaches a
    // node only through the trimmed surface.
    KDuzNurbsSurface* untrimmed = KDuzNurbsSurface::Create(manager, "untrimmed");
    untrimmed->SetOrder(2, 2);
    ASSERT_TRUE(untrimmed->InitControlPoints(2, eNurbOpen, 2, eNurbOpen));
    const double knots[] = {0, 0, 1, 1};
    std::copy(knots, knots + 4, untrimmed->GetUKnotVector());
    std::copy(knots, knots + 4, untrimmed->GetVKnotVector());
    for (int i = 0; i < 4; ++i) untrimmed->GetControlPoints()[i] = KgeTVector(i % 2, i / 2, 0, 1);
    ASSERT_TRUE(scene->ConnectSrcObject(untrimmed));
    KDuzTrimNurbsSurface* trimmed = KDuzTrimNurbsSurface::Create(manager, "");
    trimmed->SetNurbsSurface(untrimmed);
    KDuzBoundary* boundary = KDuzBoundary::Create(manager, "outer");
    KDuzNurbsCurve* edge = KDuzNurbsCurve::Create(manager, "edge");
    edge->SetOrder(2);
    ASSERT_TRUE(edge->InitControlPoints(3, eNurbsCurveOpen));
    for (int i = 0; i < edge->GetKnotArrayCount(); ++i) edge->GetKnotVector()[i] = i;
    // The edge curve is joined both to its boundary and to the scene, and so is the boundary,
    // before the trimmed surface takes the boundary.
    ASSERT_TRUE(boundary->ConnectSrcObject(edge));
    ASSERT_TRUE(scene->ConnectSrcObject(edge));
    ASSERT_TRUE(scene->ConnectSrcObject(boundary));
    ASSERT_TRUE(trimmed->AddBoundary(boundary));
    KDuzNode* skin = KDuzNode::Create(manager, "Skin");
    skin->SetNodeAttribute(trimmed);
    scene->GetRootNode()->AddChild(skin);
    // The shape copies the untrimmed surface, yet it is added to the trimmed one.
    KDuzShape* fold = KDuzShape::Create(manager, "");
    fold->CopyFrom(*untrimmed);
    ASSERT_EQ(trimmed->AddShape(fold, "Fold"), 0);
    // Here the weight curve is reached by path: the shape's name under the new take's curve node.
    KFCurve* weight = skin->CreateTakeNode("Walk")->GetCurveNode()->FindByPath("Fold")->GetCurve();
    ASSERT_NE(weight, nullptr);
    weight->KeySetValue(weight->KeyAdd(KTime(0)), 0.25f);
    weight->KeySetValue(weight->KeyAdd(KTime(KTime::kTicksPerSecond)), 0.75f);

    // Only version 6 modes: trimmed surfaces and curve shapes are checked in version 6 files
    // alone.
    for (int mode : {kBinary, kAscii}) {
        SCOPED_TRACE(mode);
        KDuzScene* read = RoundTrip(scene, mode);
        ASSERT_NE(read, nullptr);
        ExpectKeyedWeight(read, "Wire");
        KDuzNode* skinBack = read->GetRootNode()->FindChild("Skin");
        ASSERT_NE(skinBack, nullptr);
        auto* trimmedBack = dynamic_cast<KDuzTrimNurbsSurface*>(skinBack->GetNodeAttribute());
        ASSERT_NE(trimmedBack, nullptr);
        ASSERT_EQ(trimmedBack->GetShapeCount(), 1);
        // On the trimmed surface, the shape's weight is also a property named after the shape.
        EXPECT_TRUE(trimmedBack->FindProperty("Fold").IsValid());
        // Every take, the default one included, must hold a "Fold" channel with a curve; only
        // "Walk" is checked for its two keys.
        for (int t = 0; t < skinBack->GetTakeNodeCount(); ++t) {
            KDuzTakeNode* take = skinBack->GetTakeNodeAt(t);
            SCOPED_TRACE(take->GetName());
            KFCurveNode* channel = take->GetCurveNode()->FindByPath("Fold");
            ASSERT_NE(channel, nullptr);
            ASSERT_NE(channel->GetCurve(), nullptr);
            if (std::string(take->GetName()) == "Walk") {
                EXPECT_EQ(channel->GetCurve()->KeyGetCount(), 2);
            }
        }
        read->Destroy();
    }
}

// A mesh shared by two nodes: the node attached last ("Second") is the
// mesh's own, and the first node's take "Walk" keys the shape. Neither a
// write nor a read may move the mesh to the other node or leave a channel of
// the scene under its file name.
class SharedShapeChannelTest : public ShapeChannelReadTest {
protected:
    // `ownerFirstInTree` decides whether "Second" goes under the root before "First" or after it.
    // This lets both tree orders be tried while "Second" stays the node attached to the mesh last.
    void Check(bool ownerFirstInTree) {
        KDuzMesh* mesh = KDuzMesh::Create(manager, "");
        mesh->InitControlPoints(3);
        for (int i = 0; i < 3; ++i) mesh->GetControlPoints()[i] = KgeTVector(i, i % 2, 0, 1);
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i) mesh->AddPolygon(i);
        mesh->EndPolygon();
        KDuzNode* owner = KDuzNode::Create(manager, "Second");
        if (ownerFirstInTree) scene->GetRootNode()->AddChild(owner);
        AddShapedNode("First", mesh, "Smile");
        // Attached after the shape, the node's default take gets its channel.
        owner->SetNodeAttribute(mesh);
        if (!ownerFirstInTree) scene->GetRootNode()->AddChild(owner);
        KDuzNode* first = scene->GetRootNode()->FindChild("First");
        // The mesh's own node is the one it was attached to last, not the one holding the keyed
        // take.
        ASSERT_EQ(mesh->GetNode(), owner);
        ASSERT_NE(owner->GetDefaultTakeNode()->GetCurveNode()->FindByPath("Smile"), nullptr);

        for (int mode : {kBinary, kAscii}) {
            SCOPED_TRACE(mode);
            KDuzScene* read = RoundTrip(scene, mode);
            ASSERT_NE(read, nullptr);
            // These are the source scene's nodes, checked after the write: writing must leave no
            // channel renamed to the file name "Smile (Shape)" on them.
            for (KDuzNode* node : {first, owner})
                for (int t = 0; t < node->GetTakeNodeCount(); ++t)
                    EXPECT_EQ(node->GetTakeNodeAt(t)->GetCurveNode()->FindByPath("Smile (Shape)"), nullptr)
                        << node->GetName() << " " << node->GetTakeNodeAt(t)->GetName();
            // The source "First" must still have its two "Walk" keys after being written.
            ExpectKeyedWeight(scene, "First");

            KDuzNode* firstBack = read->GetRootNode()->FindChild("First");
            KDuzNode* ownerBack = read->GetRootNode()->FindChild("Second");
            ASSERT_NE(firstBack, nullptr);
            ASSERT_NE(ownerBack, nullptr);
            // Both read nodes share one attribute, so the read did not split the mesh in two.
            EXPECT_EQ(firstBack->GetNodeAttribute(), ownerBack->GetNodeAttribute());
            auto* attribute = dynamic_cast<KDuzNodeAttribute*>(ownerBack->GetNodeAttribute());
            ASSERT_NE(attribute, nullptr);
            // The shared attribute's own node is still "Second" after the read.
            EXPECT_EQ(attribute->GetNode(), ownerBack);
            ExpectKeyedWeight(read, "First");
            read->Destroy();
        }
    }
};

TEST_F(SharedShapeChannelTest, Version6OwnNodeLastInTheTree) { Check(false); }

TEST_F(SharedShapeChannelTest, Version6OwnNodeFirstInTheTree) { Check(true); }

}  // namespace
