// The DXF reader's faces while they are read: points handed to a mesh's
// array come in order, with exactly the blocks the mesh would give them,
// welding finds the first equal point, and a point that cannot be kept
// marks the faces as incomplete instead of leaving a hole.
#include "sdk/formats/dxf/DxfFaceAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "base/KMemTestHooks.h"

namespace duzsdk {
namespace {

TEST(DxfFaceAccumulator, PointsMoveIntoAMeshArrayInOrderWithItsBlocks) {
    // Counts around the block size and the point where growth doubles.
    for (int count : {0, 1, 8, 9, 63, 64, 65, 1000, 100000}) {
        SCOPED_TRACE(count);
        DxfFaceAccumulator faces;
        for (int i = 0; i < count; ++i) ASSERT_EQ(faces.Append({i * 0.5, -i * 1.0, 2.0}), i);
        ASSERT_EQ(faces.PointCount(), static_cast<size_t>(count));
        if (count > 0) {
            EXPECT_EQ(faces.PointAt(static_cast<size_t>(count - 1)).y, -(count - 1) * 1.0);
        }
        KTypedArray<KgeTVector> mesh(8);
        ASSERT_TRUE(faces.MovePointsInto(mesh));
        EXPECT_EQ(faces.PointCount(), 0u);
        ASSERT_EQ(mesh.Count(), count);
        EXPECT_EQ(mesh.BlockSize(), 8);
        EXPECT_EQ(mesh.CapacityInBlocks(), count == 0 ? 1 : (count + 7) / 8);
        for (int i = 0; i < count; ++i) {
            const double* v = mesh[i].Data();
            ASSERT_EQ(v[0], i * 0.5);
            ASSERT_EQ(v[1], -i * 1.0);
            ASSERT_EQ(v[2], 2.0);
            ASSERT_EQ(v[3], 1.0);
        }
        // Only into an empty array.
        DxfFaceAccumulator more;
        more.Append({1.0, 1.0, 1.0});
        EXPECT_EQ(more.MovePointsInto(mesh), count == 0);
    }
}

TEST(DxfFaceAccumulator, WeldingFindsTheFirstEqualPointAcrossGrowth) {
    DxfFaceAccumulator faces(true);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(faces.AddWelded({i * 1.0, 0.0, 0.0}), i);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(faces.AddWelded({i * 1.0 + 4e-7, 0.0, -4e-7}), i);
    EXPECT_EQ(faces.Append({3.0, 0.0, 0.0}), 500);
    EXPECT_EQ(faces.AddWelded({3.0, 0.0, 0.0}), 3);
    EXPECT_EQ(faces.AddWelded({3.0, 0.0, 3e-6}), 501);
    EXPECT_EQ(faces.PointCount(), 502u);
}

// The corners of a grid of quads, each asked for by up to four faces a row
// apart, some moved within and some beyond the tolerance, with points added
// unwelded among them: each answer is the first point within the tolerance,
// as a look through the points near that corner finds it.
TEST(DxfFaceAccumulator, CornersAskedAgainWeldAsTheFirstTime) {
    using Point = DxfFaceAccumulator::Point;
    constexpr int kQuads = 60;
    const double kMoves[] = {0.0, 4e-7, -9e-7, 3e-6, 0.0, 0.0};
    DxfFaceAccumulator faces(true);
    // The indices of the points placed near each corner, in order.
    std::vector<std::vector<std::pair<int, Point>>> nearCorner((kQuads + 1) * (kQuads + 1));
    int count = 0;
    auto expect = [&](int corner, const Point& q) {
        for (const auto& [index, point] : nearCorner[corner]) {
            if (std::abs(point.x - q.x) <= 1e-6 && std::abs(point.y - q.y) <= 1e-6 && std::abs(point.z - q.z) <= 1e-6)
                return index;
        }
        nearCorner[corner].push_back({count, q});
        return count++;
    };
    for (int y = 0; y < kQuads; ++y) {
        for (int x = 0; x < kQuads; ++x) {
            const int cx[4] = {x, x + 1, x + 1, x};
            const int cy[4] = {y, y, y + 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                const int corner = cy[k] * (kQuads + 1) + cx[k];
                const Point q{cx[k] * 0.25 + kMoves[(x * 7 + y * 3 + k) % 6], cy[k] * 0.25, 1.0};
                const int expected = expect(corner, q);
                ASSERT_EQ(faces.AddWelded(q), expected) << x << " " << y << " " << k;
            }
            if ((x + y) % 17 == 0) {
                const int corner = y * (kQuads + 1) + x;
                const Point q{x * 0.25 + 2e-7, y * 0.25, 1.0};
                nearCorner[corner].push_back({count, q});
                ASSERT_EQ(faces.Append(q), count++);
            }
        }
    }
    EXPECT_EQ(faces.PointCount(), static_cast<size_t>(count));
}

// A crowd of points within the tolerance of each other, added unwelded:
// welding links only the first sixteen of a cell, so a point near the rest
// only is added anew each time it is asked for, as it always was.
TEST(DxfFaceAccumulator, APointNearOnlyUnlinkedOnesIsAddedEachTime) {
    DxfFaceAccumulator faces(true);
    for (int i = 0; i < 100; ++i) faces.Append({i * 10.0, 5.0, 5.0});
    for (int k = 0; k < 20; ++k) faces.Append({1.0 + k * 1e-8, 0.0, 0.0});
    const DxfFaceAccumulator::Point nearLinked{1.0 + 19e-8 + 0.855e-6, 0.0, 0.0};
    EXPECT_EQ(faces.AddWelded(nearLinked), 105);
    EXPECT_EQ(faces.AddWelded(nearLinked), 105);
    const DxfFaceAccumulator::Point nearUnlinked{1.0 + 19e-8 + 0.97e-6, 0.0, 0.0};
    EXPECT_EQ(faces.AddWelded(nearUnlinked), 120);
    EXPECT_EQ(faces.AddWelded(nearUnlinked), 121);
    EXPECT_EQ(faces.AddWelded({50.0, 5.0, 5.0}), 5);
    EXPECT_EQ(faces.AddWelded({50.0, 5.0, 5.0}), 5);
}

TEST(DxfFaceAccumulator, APointThatCannotBeKeptFailsTheFaces) {
    test::ScopedCountingHooks hooks;
    DxfFaceAccumulator faces;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(faces.Append({1.0, 2.0, 3.0}), i);
    hooks.traffic().failAfter = 0;
    EXPECT_EQ(faces.Append({1.0, 2.0, 3.0}), -1);
    hooks.traffic().failAfter = -1;
    EXPECT_TRUE(faces.Failed());
    KTypedArray<KgeTVector> mesh(8);
    EXPECT_FALSE(faces.MovePointsInto(mesh));
    EXPECT_EQ(mesh.Count(), 0);
}

}  // namespace
}  // namespace duzsdk
