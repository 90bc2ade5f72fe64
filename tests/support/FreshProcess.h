#pragma once
// For a test that must run in a process that has done nothing else: the
// first manager of a process, the first set-up of a library, the memory
// of a process measured or limited. Such a test starts with
//
//     DUZ_TEST_IN_FRESH_PROCESS();
//
// When it is the first test its process runs, it goes on there. Otherwise
// (the program run whole or shuffled) it runs again, alone, in a new
// process of the same program started in the folder this one started in,
// and the outcome there is this test's.
namespace duztest {

// True when the running test goes on in this process; false when it ran in
// a process of its own, its failure (if any) already added here.
bool RunsInFreshProcess();

}  // namespace duztest

#define DUZ_TEST_IN_FRESH_PROCESS()            \
    do {                                       \
        if (!duztest::RunsInFreshProcess()) return; \
    } while (false)
