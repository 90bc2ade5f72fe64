// The progress of a write on the global progress object: any total of work
// maps onto its percentage, and a stop asked for ends the write for good.
#include <gtest/gtest.h>

#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzWriteProgress.h"

#include <vector>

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
        // All the work done, the file not yet closed: not 100% yet.
        EXPECT_TRUE(write.Advance(20'000'000'000));
        EXPECT_FLOAT_EQ(Global()->GetPercentage(), 99.0f);
        // Work beyond the total said stays at the end.
        EXPECT_TRUE(write.Advance(5));
        EXPECT_FLOAT_EQ(Global()->GetPercentage(), 99.0f);
        write.Succeeded();
    }
    EXPECT_EQ(Global()->GetDepth(), 0);
    EXPECT_FLOAT_EQ(Global()->GetPercentage(), 100.0f);
    EXPECT_EQ(held, nullptr);
}

// What a listener hears of an export: the writer's steps inside the
// exporter's own task, whose end alone tells 100%, and only when whole.
struct Heard {
    std::vector<float> running;
    float finishedAt = -1.0f;
    static bool Hear(const KProgressReport& report, void* data) {
        auto* self = static_cast<Heard*>(data);
        if (report.finished)
            self->finishedAt = report.percentage;
        else
            self->running.push_back(report.percentage);
        return true;
    }
};

TEST(KDuzWriteProgressTest, AnOuterTaskWithoutATotalHoldsTheEnd) {
    for (const bool placed : {true, false}) {
        SCOPED_TRACE(placed ? "placed" : "not placed");
        Heard heard;
        Global()->SetCallback(&Heard::Hear, &heard);
        IProgress* exporter = KProgressGetGlobal();
        exporter->Begin();
        {
            KDuzWriteProgress write("Writing");
            write.SetTotal(10);
            for (int i = 0; i < 10; ++i) EXPECT_TRUE(write.Advance(1));
            write.Succeeded();
        }
        // The writer's steps moved the bar, which waits below 100 for the
        // file to take its place.
        EXPECT_GE(heard.running.size(), 10u);
        EXPECT_FLOAT_EQ(heard.running.back(), 99.0f);
        EXPECT_FLOAT_EQ(heard.finishedAt, -1.0f);
        if (placed)
            exporter->End();
        else
            exporter->EndFailed();
        Global()->SetCallback(nullptr, nullptr);
        EXPECT_FLOAT_EQ(heard.finishedAt, placed ? 100.0f : 99.0f);
    }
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
