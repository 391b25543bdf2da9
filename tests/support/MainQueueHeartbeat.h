// A main-queue block every 50 ms that notes the longest gap between two of them: how long
// the main thread was held at once while the test ran its loop. A gap counts what the main
// thread waited for or did, not what it waited for a processor (HeldTime): a loaded machine
// does not stretch it.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "tests/support/HeldTime.h"

namespace qvtest {

class MainQueueHeartbeat {
public:
    // The first gap runs from here.
    MainQueueHeartbeat() : state_(std::make_shared<State>()) {
        beat(state_);
    }
    ~MainQueueHeartbeat() { state_->stopped = true; }
    MainQueueHeartbeat(const MainQueueHeartbeat&) = delete;
    MainQueueHeartbeat& operator=(const MainQueueHeartbeat&) = delete;

    // Runs the main loop until one more beat has come, so that the gap still open counts;
    // then the longest gap in seconds.
    double longestGapAfterNextBeat() {
        const int seen = state_->beats;
        NSRunLoop::mainRunLoop()->runUntil([&] { return state_->beats > seen; }, 60);
        return state_->longest;
    }

private:
    struct State {
        bool stopped = false;
        int beats = 0;
        HeldTime gap;  // made on the main thread, where it is read
        double longest = 0;
    };
    static void beat(const std::shared_ptr<State>& state) {
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 50'000'000), dispatch_get_main_queue(), [state] {
            if (state->stopped) return;
            state->longest = std::max(state->longest, state->gap.seconds());
            state->gap = HeldTime();
            ++state->beats;
            beat(state);
        });
    }
    std::shared_ptr<State> state_;
};

}  // namespace qvtest
