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
    EXPECT_FALSE(write.Succeeded());
}

// Asked for after the last step, the stop still comes before the end: the
// work is not whole, and the bar ends where it stopped.
TEST(KDuzWriteProgressTest, AStopAfterTheLastStepIsNoSuccess) {
    Heard heard;
    Global()->SetCallback(&Heard::Hear, &heard);
    {
        KDuzWriteProgress write("Writing");
        write.SetTotal(4);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(write.Advance(1));
        Global()->RequestCancel();
        EXPECT_FALSE(write.Succeeded());
        EXPECT_TRUE(write.Canceled());
    }
    Global()->SetCallback(nullptr, nullptr);
    EXPECT_FLOAT_EQ(heard.finishedAt, 99.0f);
}

// Work learned part way (the nodes a read's instances make, once its text
// is read) shares what is left of the bar, which never goes back.
TEST(KDuzWriteProgressTest, WorkLearnedPartWaySharesWhatIsLeft) {
    KDuzReadProgress read("Reading");
    read.SetTotal(200);
    EXPECT_TRUE(read.Advance(100));
    EXPECT_NEAR(Global()->GetPercentage(), 50.0, 0.01);
    read.SetWorkLeft(1000);
    EXPECT_NEAR(Global()->GetPercentage(), 50.0, 0.01);
    EXPECT_TRUE(read.Advance(500));
    EXPECT_NEAR(Global()->GetPercentage(), 75.0, 0.01);
    // Less left than was done: the bar stays, then goes on.
    read.SetWorkLeft(10);
    EXPECT_NEAR(Global()->GetPercentage(), 75.0, 0.01);
    EXPECT_TRUE(read.Advance(5));
    EXPECT_NEAR(Global()->GetPercentage(), 87.5, 0.01);
    EXPECT_TRUE(read.Succeeded());
}

}  // namespace
