// What the UI hook tests share: the UI agent started once on the manual clock with the
// UI, session and crash bits, the process log in a file, controllers driven through
// load and appearance, and the windows the hooks hand to the buffer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSUIAgent.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIViewController.h"
#include "tests/agent-ui/TraceTestSupport.h"
#include "tests/support/RealWait.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace hookstest {

inline platform::ManualClock* gHookClock = nullptr;

// Moves the test clock: the fixture controllers' bodies take time this way.
inline void advance(int64_t ms) {
    if (gHookClock) gHookClock->advanceMs(ms);
}

// Every item of every tree of a list, depth first.
inline std::vector<std::shared_ptr<rvs::_priv_RVSTraceItem>> itemsOf(
    const std::shared_ptr<rvs::_priv_RVSTraceTreeList>& list) {
    std::vector<std::shared_ptr<rvs::_priv_RVSTraceItem>> out;
    std::function<void(const std::shared_ptr<rvs::_priv_RVSTraceItem>&)> walk = [&](const auto& item) {
        for (const auto& child : item->subList()) {
            out.push_back(child);
            walk(child);
        }
    };
    if (list) {
        for (const auto& [thread, tree] : list->treeList()) walk(tree->root);
    }
    return out;
}

// Admission runs on a global queue.
inline bool waitForWindows(size_t count) {
    const auto deadline = qvtest::realDeadline(20);
    while (rvs::_priv_RVSVEXA_VCSBuffer::sharedObj().buff().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Loads the controller's view and brings it on screen.
inline void show(const std::shared_ptr<UIViewController>& controller) {
    controller->view();
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
}

class HooksTest : public testing::Test {
protected:
    void SetUp() override {
        gHookClock = &*clock;
        ASSERT_TRUE(platform::setLogFile(logFile));
        rvs::RVSAgentState::setFeatureMask(rvs::RVSOption_UI | rvs::RVSOption_Session | rvs::RVSOption_Crash);
        rvs::RVSAgentState::setInBackground(false);
        rvs::RVSAgentState::setUITracing(true);
        rvs::_priv_RVSUIAgent::setExemptClassSuffixes("_Proxy", "");
        rvs::_priv_RVSUIAgent::start();
        uitrace::forgetUIRecords();
    }
    void TearDown() override {
        uitrace::forgetUIRecords();
        platform::setLogFile("");
        gHookClock = nullptr;
    }
    std::string logged() const { return qvtest::readFile(logFile); }

    platform::ScopedManualClock clock;
    qvtest::SandboxHome home;
    qvtest::TempDir dir;
    std::string logFile = dir.file("process.log");
};

}  // namespace hookstest
