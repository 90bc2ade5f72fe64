#pragma once

#include <chrono>

// The clock the play runs on: the steady clock, or after GameUseFixedClock a
// clock that stands still within a frame and moves by the step between
// frames, so that a run of frames plays the same way every time.
std::chrono::steady_clock::time_point GameClockNow();
void GameUseFixedClock(double stepSeconds);
// The end of a frame: the fixed clock moves on by its step.
void GameClockNextFrame();

// The frame timer: seconds since Start and the delta of the last Tick.
class CGTimer {
public:
    void Start();
    void Tick();

    float elapsed = 0.0f;
    float delta = 0.0f;

private:
    std::chrono::steady_clock::time_point mStart = GameClockNow();
    float mPrevious = 0.0f;
};

// Seconds since the previous call (about 0 on the first).
double GameFrameSeconds();
