// A check that must not end the process (text that once ended it in a library): run in a
// forked child, however long a loaded machine makes it take; the parent reads how it ended.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace qvtest {

// Runs `body` in a forked child and fails the calling test unless the child returned from
// it with `failures` 0: a signal or a check that did not hold fails it.
inline void expectChildEndsWell(const std::function<void(int& failures)>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failures = 0;
        body(failures);
        std::fflush(nullptr);
        _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_FALSE(WIFSIGNALED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a check in the child did not hold";
}

}  // namespace qvtest
