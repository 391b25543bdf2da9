// Many children forked one after another from a process whose threads are busy: each child
// runs its checks and exits with its own code, and one that is still running long after its
// fork is stuck. The cap is tens of times what a child takes on a loaded machine: a verdict
// on the count of stuck children, never on time.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSThread.h"
#include "tests/support/RealWait.h"

namespace qvtest {

struct ForkedChildrenEnds {
    int forked = 0;
    int passed = 0;             // exited 0
    int stuck = 0;              // killed at the cap
    std::map<int, int> failed;  // exit code (or 1000 + signal) -> children
};

// Forks `children` children, at most `atOnce` running at a time; each runs `child`, which
// ends with _exit (0 when its checks held; a return is exit code 99). Between forks, and
// while it waits for a child's end, the parent runs `between`. A child still running
// `capSeconds` (stretched for a slower build) after its fork is killed and counted stuck.
// Once a child has failed or stuck no more are forked: the verdict is made, and a fault
// that holds every child would otherwise cost the cap many times over. The main queue and
// the threads' registry, which every child uses, are made before the first fork, as the app
// makes them at its start: a child forked while another thread makes one would find its
// static's guard taken for good (platform/foundation/ForkLocks.h).
inline ForkedChildrenEnds forkChildren(int children, const std::function<void()>& child,
                                       const std::function<void()>& between, double capSeconds = 60,
                                       size_t atOnce = 8) {
    dispatch_get_main_queue();
    NSThread::mainThread();
    struct Running {
        pid_t pid;
        std::chrono::steady_clock::time_point cap;
    };
    ForkedChildrenEnds ends;
    std::vector<Running> running;
    auto reap = [&](bool untilBelow) {
        for (;;) {
            for (auto it = running.begin(); it != running.end();) {
                int status = 0;
                pid_t ended = waitpid(it->pid, &status, WNOHANG);
                if (ended == 0 && std::chrono::steady_clock::now() >= it->cap) {
                    kill(it->pid, SIGKILL);
                    waitpid(it->pid, &status, 0);
                    ++ends.stuck;
                    it = running.erase(it);
                    continue;
                }
                if (ended == it->pid) {
                    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                        ++ends.passed;
                    else
                        ++ends.failed[WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status)];
                    it = running.erase(it);
                    continue;
                }
                ++it;
            }
            if (!untilBelow || running.size() < atOnce) return;
            between();
            usleep(1000);
        }
    };
    for (int i = 0; i < children; ++i) {
        reap(true);
        if (ends.stuck > 0 || !ends.failed.empty()) break;
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            child();
            _exit(99);
        }
        if (pid < 0) {
            ++ends.failed[-1];
            continue;
        }
        ++ends.forked;
        running.push_back({pid, realDeadline(capSeconds)});
        between();
    }
    while (!running.empty()) {
        reap(false);
        if (running.empty()) break;
        between();
        usleep(1000);
    }
    return ends;
}

}  // namespace qvtest
