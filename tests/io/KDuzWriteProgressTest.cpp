// The progress of a write on the global progress object: any total of work
// maps onto its percentage, and a stop asked for ends the write for good.
#include <gtest/gtest.h>

#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzWriteProgress.h"

using namespace duzsdk;

namespace {

KProgress* Global() { return static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId)); }

TEST(KDuzWriteProgressTest, TotalsBeyondIntMapOntoThePercentage) {
    KDuzWriteProgress* held = nullptr;   // a writer's member, say
    {
        KDuzWriteProgress write("Writing", &held);
        EXPECT_EQ(held, &write);
        EXPECT_EQ(Global()->GetDepth(), 1);
        EXPECT_STREQ(Global()->GetStatusText(), "Writing");
        write.SetTotal(30'000'000'000);
        EXPECT_TRUE(write.Advance(10'000'000'000));
        EXPECT_NEAR(Global()->GetPercentage(), 100.0 / 3.0, 0.01);
        EXPECT_TRUE(write.Advance(20'000'000'000));
        EXPECT_FLOAT_EQ(Global()->GetPercentage(), 100.0f);
        // Work beyond the total said stays at the end.
        EXPECT_TRUE(write.Advance(5));
        EXPECT_FLOAT_EQ(Global()->GetPercentage(), 100.0f);
    }
    EXPECT_EQ(Global()->GetDepth(), 0);
    EXPECT_EQ(held, nullptr);
}

TEST(KDuzWriteProgressTest, AStopAskedForEndsTheWrite) {
    KDuzWriteProgress write("Writing");
    write.SetTotal(100);
    EXPECT_TRUE(write.Advance(10));
    Global()->RequestCancel();
    EXPECT_FALSE(write.Advance(10));
    EXPECT_TRUE(write.Canceled());
    EXPECT_TRUE(Global()->IsCancelAcknowledged());
    // Seen once, the stop holds for the rest of the write.
    EXPECT_FALSE(write.Advance(10));
}

}  // namespace
