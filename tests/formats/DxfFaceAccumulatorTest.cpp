// The DXF reader's faces while they are read: points handed to a mesh's
// array come in order, with exactly the blocks the mesh would give them,
// welding finds the first equal point, and a point that cannot be kept
// marks the faces as incomplete instead of leaving a hole.
#include "sdk/formats/DxfFaceAccumulator.h"

#include <gtest/gtest.h>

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
