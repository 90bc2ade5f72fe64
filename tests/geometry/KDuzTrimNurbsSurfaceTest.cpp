/*
 * Tests the trimmed NURBS surface, which groups boundaries into regions and forwards control
 * points and shapes to an attached NURBS surface. The fixture gives each test a manager and one
 * trimmed surface. Its helpers make boundaries with a chosen outer flag and connect them as source
 * objects before RebuildRegions. GetRegionEnds lists the index of each region's last boundary, and
 * GetBoundary(index, region) stays within one region. Later tests cover clone and clear, the error
 * reported when no surface is set, and that shapes stay the surface's and are never duplicated by
 * copies.
 */
#include "sdk/geometry/KDuzTrimNurbsSurface.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzBoundary.h"
#include "sdk/geometry/KDuzNurbsCurve.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace duzsdk {
namespace {

class TrimNurbsSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        trim = KDuzTrimNurbsSurface::Create(manager, "trim");
        ASSERT_NE(trim, nullptr);
    }
    void TearDown() override { manager->Destroy(); }

    KDuzBoundary* MakeBoundary(const char* name, bool outer) {
        KDuzBoundary* boundary = KDuzBoundary::Create(manager, name);
        // The flag is only a starting value; AddBoundary and RebuildRegions may overwrite it, as
        // the tests below show.
        boundary->OuterBoundary().Set(outer);
        return boundary;
    }
    static bool IsOuter(KDuzBoundary* boundary) { return boundary->OuterBoundary().Get(); }

    // Connects boundaries directly, as the file reader does, then rebuilds.
    std::vector<KDuzBoundary*> ConnectAndRebuild(const std::vector<bool>& outer) {
        std::vector<KDuzBoundary*> boundaries;
        for (size_t i = 0; i < outer.size(); ++i) {
            std::string name = "b";
            name += std::to_string(i);
            boundaries.push_back(MakeBoundary(name.c_str(), outer[i]));
            // Connecting as a source object bypasses AddBoundary, so regions exist only after
            // RebuildRegions.
            EXPECT_TRUE(trim->ConnectSrcObject(boundaries.back()));
        }
        trim->RebuildRegions();
        return boundaries;
    }

    KDuzSdkManager* manager = nullptr;
    KDuzTrimNurbsSurface* trim = nullptr;
};

TEST_F(TrimNurbsSurfaceTest, RebuildGroupsBoundariesIntoRegionsByTheirOuterFlag) {
    struct Case {
        std::vector<bool> outer;
        std::vector<int> ends;
    };
    // Each outer boundary starts a region, and ends lists each region's last index. {true, false,
    // true} gives regions 0..1 and 2, so {1, 2}; no boundaries gives no regions.
    const Case cases[] = {
        {{true, false, false}, {2}},
        {{true, false, true}, {1, 2}},
        {{false, false}, {1}},   // the first boundary is made outer
        {{true, true, true}, {0, 1, 2}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outer.size());
        // Clearing first keeps each case's boundaries apart from the previous case's.
        trim->ClearBoundaries();
        std::vector<KDuzBoundary*> b = ConnectAndRebuild(c.outer);
        EXPECT_EQ(trim->GetRegionEnds(), c.ends);
        if (!b.empty()) {
            // The first boundary always ends up outer, even when created as a hole, as the {false,
            // false} case shows.
            EXPECT_TRUE(IsOuter(b[0]));
        }
    }
}

TEST_F(TrimNurbsSurfaceTest, BoundaryLookupStaysInsideItsRegion) {
    std::vector<KDuzBoundary*> b = ConnectAndRebuild({true, false, true});   // O1 H1 | O2
    // Counts are per region: 2 in region 0 and 1 in region 1, while any region index out of range
    // gives -1.
    EXPECT_EQ(trim->GetBoundaryCount(0), 2);
    EXPECT_EQ(trim->GetBoundaryCount(1), 1);
    EXPECT_EQ(trim->GetBoundaryCount(2), -1);
    EXPECT_EQ(trim->GetBoundaryCount(-1), -1);
    // The first argument is the index inside the region and the second the region, so (0, 1) is
    // b[2], the outer loop of region 1.
    EXPECT_EQ(trim->GetBoundary(0, 0), b[0]);
    EXPECT_EQ(trim->GetBoundary(1, 0), b[1]);
    EXPECT_EQ(trim->GetBoundary(0, 1), b[2]);
    // Past the region's own boundaries: not the next region's outer loop.
    EXPECT_EQ(trim->GetBoundary(2, 0), nullptr);
    EXPECT_EQ(trim->GetBoundary(1, 1), nullptr);
    EXPECT_EQ(trim->GetBoundary(-1, 0), nullptr);
    EXPECT_EQ(trim->GetBoundary(0, 2), nullptr);
}

TEST_F(TrimNurbsSurfaceTest, AddBoundaryOpensARegionOnlyWhenAsked) {
    // A null boundary is refused.
    EXPECT_FALSE(trim->AddBoundary(nullptr));
    KDuzBoundary* first = MakeBoundary("first", false);
    KDuzBoundary* hole = MakeBoundary("hole", true);
    // The first boundary is made outer, though created as a hole, and opens region 0. The next
    // one, created outer, joins that region and is turned into a hole.
    ASSERT_TRUE(trim->AddBoundary(first));
    EXPECT_EQ(trim->GetRegionEnds(), std::vector<int>{0});
    EXPECT_TRUE(IsOuter(first));
    ASSERT_TRUE(trim->AddBoundary(hole));
    EXPECT_EQ(trim->GetRegionEnds(), std::vector<int>{1});
    EXPECT_FALSE(IsOuter(hole));

    // Only BeginRegion makes the next added boundary outer and starts region 1 at index 2.
    trim->BeginRegion();
    KDuzBoundary* second = MakeBoundary("second", false);
    ASSERT_TRUE(trim->AddBoundary(second));
    EXPECT_EQ(trim->GetRegionEnds(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(IsOuter(second));
    EXPECT_EQ(trim->GetBoundary(0, 1), second);
}

TEST_F(TrimNurbsSurfaceTest, CloneKeepsEveryRegionAndClearRemovesEveryBoundary) {
    // Four boundaries O H O H give region ends {1, 3}; b[2] gets a curve so the clone's copy of it
    // can be checked.
    std::vector<KDuzBoundary*> b = ConnectAndRebuild({true, false, true, false});
    KDuzNurbsCurve* curve = KDuzNurbsCurve::Create(manager, "edge");
    ASSERT_TRUE(b[2]->ConnectSrcObject(curve));
    KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(manager, "surface");
    trim->SetNurbsSurface(surface);
    trim->SetFlipNormals(true);

    auto* copy = dynamic_cast<KDuzTrimNurbsSurface*>(trim->Clone(2));
    ASSERT_NE(copy, nullptr);
    // The clone shares the surface pointer but holds new boundaries with the same names and flags,
    // and new curves under them.
    EXPECT_EQ(copy->GetNurbsSurface(), surface);
    EXPECT_TRUE(copy->GetFlipNormals());
    EXPECT_EQ(copy->GetRegionEnds(), (std::vector<int>{1, 3}));
    ASSERT_EQ(copy->GetBoundaryCount(1), 2);
    KDuzBoundary* cloned = copy->GetBoundary(0, 1);
    ASSERT_NE(cloned, nullptr);
    EXPECT_NE(cloned, b[2]);
    EXPECT_STREQ(cloned->GetName(), "b2");
    EXPECT_TRUE(IsOuter(cloned));
    EXPECT_FALSE(IsOuter(copy->GetBoundary(1, 1)));
    ASSERT_EQ(cloned->GetCurveCount(), 1);
    EXPECT_NE(cloned->GetCurve(0), curve);

    // Clearing the clone removes its boundaries and regions, while the original keeps all four.
    copy->ClearBoundaries();
    EXPECT_EQ(copy->GetSrcObjectCount(KDuzBoundary::ClassId()), 0);
    EXPECT_EQ(copy->GetRegionCount(), 0);
    EXPECT_EQ(trim->GetSrcObjectCount(KDuzBoundary::ClassId()), 4);
}

TEST_F(TrimNurbsSurfaceTest, ForwardedOperationsWithoutSurfaceReportAndReturnNeutralValues) {
    const int noSurface = KDuzTrimNurbsSurface::eNoNurbsSurface;
    KDuzShape* shape = KDuzShape::Create(manager, "shape");
    KDuzTakeNode* take = nullptr;
    // These two calls return neutral values without recording an error, unlike every row below.
    EXPECT_EQ(trim->SetControlPointAt(KgeTVector(), KgeTVector(), 0), nullptr);
    EXPECT_EQ(trim->GetControlPointsCount(), 0);
    EXPECT_FALSE(trim->GetError().HasError());

    const struct {
        const char* name;
        std::function<bool()> neutral;
    } rows[] = {
        {"GetControlPoints", [&] { return trim->GetControlPoints() == nullptr; }},
        {"AddShape", [&] { return trim->AddShape(shape, "s") == -1; }},
        {"ClearShape", [&] { trim->ClearShape(); return true; }},
        {"GetShapeCount", [&] { return trim->GetShapeCount() == 0; }},
        {"GetShape", [&] { return trim->GetShape(0) == nullptr; }},
        {"GetShapeName", [&] { return trim->GetShapeName(0) == nullptr; }},
        {"GetShapeChannel", [&] { return trim->GetShapeChannel(take, 0) == nullptr; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The error is cleared before each row, so the index and message come from that row's call
        // alone.
        trim->GetError().ClearError();
        EXPECT_TRUE(row.neutral());
        EXPECT_EQ(trim->GetError().GetLastErrorIndex(), noSurface);
        EXPECT_STREQ(trim->GetLastErrorString(), "No NURBS surface.");
    }
}

TEST_F(TrimNurbsSurfaceTest, ControlPointsAndShapesAreTheSurfaces) {
    KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(manager, "surface");
    surface->SetOrder(2, 2);
    ASSERT_TRUE(surface->InitControlPoints(2, eNurbOpen, 3, eNurbOpen));
    // 2 by 3 points make 6, so index 5 is the last; the trimmed surface reads the surface's own
    // array.
    surface->GetControlPoints()[5] = KgeTVector(1, 2, 3, 1);
    trim->SetNurbsSurface(surface);
    EXPECT_EQ(trim->GetControlPointsCount(), 6);
    EXPECT_EQ(trim->GetControlPoints()[5][1], 2.0);

    KDuzNode* node = KDuzNode::Create(manager, "node");
    // The node supplies the default take used for the shape channel below.
    node->SetNodeAttribute(trim);
    KDuzShape* shape = KDuzShape::Create(manager, "shape");
    // Adding through the trim stores the shape on the surface at index 0, and the shape name also
    // appears as a property of the trim.
    EXPECT_EQ(trim->AddShape(shape, "smile"), 0);
    EXPECT_EQ(surface->GetShapeCount(), 1);
    EXPECT_EQ(trim->GetShape(0), shape);
    EXPECT_STREQ(trim->GetShapeName(0), "smile");
    KDuzTakeNode* take = node->GetDefaultTakeNode();
    ASSERT_NE(take, nullptr);
    EXPECT_NE(trim->GetShapeChannel(take, 0), nullptr);
    EXPECT_TRUE(trim->FindProperty("smile").IsValid());
}

TEST_F(TrimNurbsSurfaceTest, CopyAndCloneLeaveTheSharedSurfacesShapes) {
    KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(manager, "surface");
    trim->SetNurbsSurface(surface);
    KDuzShape* shape = KDuzShape::Create(manager, "shape");
    ASSERT_EQ(surface->AddShape(shape, "smile"), 0);
    KDuzTrimNurbsSurface* target = KDuzTrimNurbsSurface::Create(manager, "target");
    const struct {
        const char* name;
        std::function<KDuzTrimNurbsSurface*()> copy;
    } rows[] = {
        {"Clone", [&] { return dynamic_cast<KDuzTrimNurbsSurface*>(trim->Clone(2)); }},
        {"Copy", [&] { return target->Copy(*trim) ? target : nullptr; }},
        {"Copy again", [&] { return target->Copy(*trim) ? target : nullptr; }},
    };
    // Each copy must leave the surface with its one shape under the same name and create no new
    // shape object. Copy runs twice into the same target to show a repeat adds nothing.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        KDuzTrimNurbsSurface* copy = row.copy();
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(surface->GetShapeCount(), 1);
        EXPECT_EQ(surface->GetShape(0), shape);
        EXPECT_STREQ(surface->GetShapeName(0), "smile");
        EXPECT_EQ(copy->GetShape(0), shape);
        EXPECT_EQ(manager->GetObjectCount(KDuzShape::ClassId()), 1);
    }
}

// The shapes are the surface's: the passes that rename shape channels for a
// file, and the copy of another geometry's shapes, go over the trimmed
// surface's own (empty) name list and read nothing past it.
TEST_F(TrimNurbsSurfaceTest, ShapeChannelPassesAndShapeCopiesStayInsideTheirOwnLists) {
    KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(manager, "surface");
    trim->SetNurbsSurface(surface);
    KDuzNode* node = KDuzNode::Create(manager, "node");
    node->SetNodeAttribute(trim);
    ASSERT_EQ(trim->AddShape(KDuzShape::Create(manager, "shape"), "smile"), 0);
    KDuzTakeNode* take = node->GetDefaultTakeNode();
    ASSERT_NE(take, nullptr);

    // The three channel-name passes run in the order used around a write; afterwards the shape
    // name and its channel are as before.
    trim->PrepareShapeChannelsForWrite(take);
    trim->RestoreShapeChannelsAfterWrite(take);
    trim->ConvertShapeChannelNames(take);
    EXPECT_STREQ(trim->GetShapeName(0), "smile");
    EXPECT_NE(trim->GetShapeChannel(take, 0), nullptr);

    KDuzNurbsSurface* other = KDuzNurbsSurface::Create(manager, "other");
    EXPECT_TRUE(other->CopyShapes(*trim));
    EXPECT_EQ(other->GetShapeCount(), 0);
}

}  // namespace
}  // namespace duzsdk
