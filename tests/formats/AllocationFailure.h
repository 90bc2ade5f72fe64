// Fails one chosen allocation of the SDK's work, or every allocation from a
// chosen one on, on each route the SDK takes to memory: operator new (the
// containers, the objects, and the object pool in the sanitizer builds), the
// KMemAlloc hooks, the object pool's own regions, libxml2's allocator and,
// outside the sanitizers (whose runtime owns them), the C library's malloc,
// calloc and realloc themselves, so that the blocks the C library takes for
// its own work (a stream's buffer, a folder listing, a resolved path) fail
// too. Allocations are numbered from the start of a count; the routes are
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
// Stops failing allocations; numbering goes on (the same work done again
// after a case, which must then be whole).
void StopFailing();
// Whether a refused operator new is told to the thread's memory account as
// the SDK's own route tells it (the default). A program that replaces
// operator new itself tells it nothing: the SDK then learns of the refusal
// only from the std::bad_alloc (or the null a creator makes of it) where it
// happens. The object pool's regions are the SDK's own: always told.
void TellAccount(bool tell);
// Whether the C library's own allocations are numbered and failed here.
bool FailsTheCLibrary();
// With `only` set, only the C library's own allocations (those that no
// route of the SDK made: a stream, a folder listing) are numbered and
// failed; the rest pass through unnumbered. Off by default.
void OnlyTheCLibrary(bool only);
// With `only` set, only the libraries' own allocations are numbered and
// failed: the C library's (and with it libgcrypt's, which takes its memory
// there) and libxml2's. Off by default.
void OnlyTheLibraries(bool only);
// With `spare` set, the C library's own allocations pass through
// unnumbered: a sweep of the SDK's blocks through work whose library does
// not survive its own running out. Off by default.
void SpareTheCLibrary(bool spare);
// Numbered so far.
int64_t Numbered();
// Refused so far.
int64_t Refused();

// The blocks the hooked routes made while numbering and have not been
// given back (the object pool's included). A work that gives back all it
// made leaves it where it found it.
int64_t Held();
// The numbers of the allocations that made up to `most` of those blocks
// (in no order); DUZ_ALLOCATION_FAILURE_SHOW=<n> prints the stack of
// allocation n, given as it asks.
int KeptNumbers(int64_t* numbers, int most);

}  // namespace failalloc
