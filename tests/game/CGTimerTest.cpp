#include "game/CGTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The fixed clock of repeatable runs stands still within a frame and moves
// by its step between frames, for the frame timer and the frame seconds alike.
TEST(GameFixedClock, MovesByItsStepOncePerFrame) {
    GameUseFixedClock(0.25);
    CGTimer timer;
    timer.Start();
    GameFrameSeconds();
    timer.Tick();
    EXPECT_EQ(timer.elapsed, 0.0f);
    EXPECT_EQ(GameFrameSeconds(), 0.0);

    GameClockNextFrame();
    GameClockNextFrame();
    timer.Tick();
    EXPECT_FLOAT_EQ(timer.elapsed, 0.5f);
    EXPECT_FLOAT_EQ(timer.delta, 0.5f);
    EXPECT_DOUBLE_EQ(GameFrameSeconds(), 0.5);
    timer.Tick();
    EXPECT_EQ(timer.delta, 0.0f);

    // A step of 0 or less is the steady clock again: it moves by itself.
    GameUseFixedClock(0);
    const auto before = GameClockNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(GameClockNow(), before);
}

}  // namespace
