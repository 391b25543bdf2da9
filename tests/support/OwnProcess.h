// Tests that change their process for good (a method added or exchanged, a class
// made, a hook or handler installed, a one-time set-up spent) run where nothing ran
// before and nothing runs after: alone in their process, as ctest runs every test,
// or else, in a run of many tests (a shuffled or repeated run of the whole
// executable), in a fresh process of this executable whose result the runner's
// test reports.
#pragma once

namespace qvtest {

// True where the test's body is to run: in a process that runs this test alone and
// once, or in the child made for it. Otherwise runs the test in a child, adds the
// child's failure (its output) to the current test and returns false.
bool inOwnProcess();

}  // namespace qvtest

// The first statement of such a test's body.
#define QVMO_RUN_ALONE_IN_PROCESS()                \
    do {                                           \
        if (!::qvtest::inOwnProcess()) return;     \
    } while (false)
