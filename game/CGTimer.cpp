/*
 * Provides the play clock, which is either the steady clock or a fixed clock that moves only by
 * its step when GameClockNextFrame is called. The three globals hold the fixed clock's state. The
 * frame timer and the frame-interval function both read the time through GameClockNow.
 */
#include "game/CGTimer.h"

namespace {
bool gFixedClock = false;
std::chrono::steady_clock::duration gFixedStep{};
std::chrono::steady_clock::time_point gFixedNow;
}  // namespace

std::chrono::steady_clock::time_point GameClockNow() {
    return gFixedClock ? gFixedNow : std::chrono::steady_clock::now();
}

void GameUseFixedClock(double stepSeconds) {
    // A step of zero or below turns the fixed clock off again.
    gFixedClock = stepSeconds > 0;
    gFixedStep = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(gFixedClock ? stepSeconds : 0.0));
    gFixedNow = std::chrono::steady_clock::now();
}

void GameClockNextFrame() {
    if (gFixedClock) gFixedNow += gFixedStep;
}

void CGTimer::Start() {
    mStart = GameClockNow();
    mPrevious = 0.0f;
    elapsed = delta = 0.0f;
}

void CGTimer::Tick() {
    elapsed = std::chrono::duration<float>(GameClockNow() - mStart).count();
    // The first Tick after Start gives a delta equal to the whole time since Start.
    delta = elapsed - mPrevious;
    mPrevious = elapsed;
}

double GameFrameSeconds() {
    static std::chrono::steady_clock::time_point last = GameClockNow();
    const auto now = GameClockNow();
    const double seconds = std::chrono::duration<double>(now - last).count();
    last = now;
    return seconds;
}
