// Fails one chosen allocation of the SDK's work, or every allocation from a
// chosen one on, on each route the SDK takes to memory: operator new (the
// containers, the objects, and the object pool in the sanitizer builds), the
// KMemAlloc hooks, the object pool's own regions and libxml2's allocator.
// Allocations are numbered from the start of a count; the routes are
// replaced for the whole test program and pass through while nothing is
// counted.
#pragma once

#include <cstdint>

namespace failalloc {

enum class Mode {
    eCount,       // number the allocations, fail none
    eFailOne,     // fail the allocation of the chosen number only
    eFailFromOn,  // fail it and every one after it: memory is gone
};

// Puts the hooks in place (once; later calls do nothing). Call it before
// the SDK's first allocation that a test counts.
void Install();

// Starts numbering from 1 in `mode` (the chosen number `at`).
void Start(Mode mode, int64_t at = 0);
// Stops numbering and failing until Resume: the test's own checks allocate.
void Pause();
void Resume();
// Numbered so far.
int64_t Numbered();
// Refused so far.
int64_t Refused();

// The blocks the hooked routes made while numbering and have not been
// given back (the object pool's included). A work that gives back all it
// made leaves it where it found it.
int64_t Held();

}  // namespace failalloc
