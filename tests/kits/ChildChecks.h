// Checks made in a forked child (its memory peak and its time are its own, and a hang ends
// with it): the child exits 1 when one did not hold, and the calling test fails unless it
// exited 0.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "tests/support/CrashChild.h"

namespace qvtest {

using ChildCheck = std::function<void(bool holds, const char* what)>;

// capSeconds: how long the child may run before it is taken for hung (runForkedChild).
inline void expectChildChecksHold(const std::function<void(const ChildCheck& check)>& body,
                                  double capSeconds = kChildCapSeconds) {
    const ChildEnd end = runForkedChild([&body] {
        int failures = 0;
        body([&failures](bool holds, const char* what) {
            if (holds) return;
            std::fprintf(stderr, "child: not so: %s\n", what);
            ++failures;
        });
        std::fflush(stderr);
        if (failures) _exit(1);
    }, capSeconds);
    EXPECT_FALSE(end.signaled) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 0);
}

}  // namespace qvtest
