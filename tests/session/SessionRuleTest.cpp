// The sign-out rule's moments taken one at a time: what latestOf gives for an ended session,
// and when what waits for device removals or token refreshes on their way runs.
#include <gtest/gtest.h>

#include "app/BaseNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionGeneration.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "tests/session/SessionFixture.h"

using platform::PlistValue;

namespace sessionrule {
namespace {

namespace SG = SessionGeneration;
using Secrets = std::vector<std::string>;

class SessionRule : public qvtest::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        seedSignedIn();
    }
    static void storeSecrets(const std::string& token, const std::string& key) {
        store()->setObject(PlistValue(token), QVKey::token);
        store()->setObject(PlistValue(key), QVKey::authKey);
    }
    static Secrets latestSecretsOf(SG::Tag tag) {
        const auto session = SG::latestOf(tag);
        return session ? Secrets{session->token, session->authKey} : Secrets{};
    }
    static void runMainQueue() { NSRunLoop::mainRunLoop()->runUntilIdle(); }
};

}  // namespace

TEST_F(SessionRule, AnEndedSessionsSecretsStayOnlyWhileAHoldKeepsThemAndNoNewerSessionIsSignedIn) {
    struct Case {
        const char* name;
        bool held;
        bool releasedAfter;
        bool newerSignInAfter;
        Secrets latest;
    };
    const Case cases[] = {
        {"no sign-out on its way", false, false, false, {}},
        {"a sign-out on its way", true, false, false, {"tok-a", "key-a"}},
        {"its removals sent", true, true, false, {}},
        {"a newer sign-in completed", true, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeSecrets("tok-a", "key-a");
        const SG::Tag ended = SG::current();
        SG::Hold hold = c.held ? SG::holdSecretsPastEnd() : nullptr;
        QuvarelTool::doLogout();
        // A sign-in that stores its token and goes no further is no newer session.
        storeSecrets("tok-b", "key-b");
        if (c.releasedAfter) hold.reset();
        if (c.newerSignInAfter) SG::signInCompleted();
        runMainQueue();
        EXPECT_EQ(latestSecretsOf(ended), c.latest);
        EXPECT_EQ(latestSecretsOf(SG::current()), (Secrets{"tok-b", "key-b"}));
        hold.reset();
        runMainQueue();
        EXPECT_EQ(latestSecretsOf(ended), Secrets{}) << "once released";
    }
}

// How the last request on its way ends, for each kind of wait.
enum class End { Answered, DroppedUnanswered, TimeOutPassed };
enum class Kind { Removal, TokenRefresh };

struct WaitCase {
    const char* name;
    Kind kind;
    End end;
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class SessionRuleWait : public SessionRule, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SessionRuleWait, WhatWaitsRunsOnceTheLastRequestOnItsWayEndsOrARequestsTimeOutPasses) {
    const auto& c = GetParam();
    platform::ScopedManualClock clock;
    auto onItsWay = [&] {
        return c.kind == Kind::Removal ? SG::removalOnItsWay(SG::currentSession()) : SG::tokenRefreshOnItsWay();
    };
    int runs = 0;
    auto waiter = [&] { ++runs; };
    SG::Pending first = onItsWay();
    SG::Pending last = onItsWay();
    // Removals of an ended session: what a new session registers waits for them.
    if (c.kind == Kind::Removal) QuvarelTool::doLogout();
    if (c.kind == Kind::Removal) {
        SG::afterRemovals(waiter);
    } else {
        SG::afterTokenRefreshes(waiter);
    }
    SG::finishOnItsWay(first);
    runMainQueue();
    EXPECT_EQ(runs, 0) << "one is still on its way";

    switch (c.end) {
        case End::Answered:
            SG::finishOnItsWay(last);
            EXPECT_EQ(runs, 1) << "right after the reply's handler";
            break;
        case End::DroppedUnanswered:
            last.reset();
            runMainQueue();
            EXPECT_EQ(runs, 1);
            break;
        case End::TimeOutPassed:
            clock->advanceSeconds(BaseNetManager::kPostTimeout - 1);
            runMainQueue();
            EXPECT_EQ(runs, 0);
            clock->advanceSeconds(2);
            runMainQueue();
            EXPECT_EQ(runs, 1);
            SG::finishOnItsWay(last);
            break;
    }
    clock->advanceSeconds(2 * BaseNetManager::kPostTimeout);
    runMainQueue();
    EXPECT_EQ(runs, 1) << "once";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SessionRuleWait,
    ::testing::Values(WaitCase{"RemovalAnswered", Kind::Removal, End::Answered},
                      WaitCase{"RemovalDroppedUnanswered", Kind::Removal, End::DroppedUnanswered},
                      WaitCase{"RemovalPastItsTimeOut", Kind::Removal, End::TimeOutPassed},
                      WaitCase{"RefreshAnswered", Kind::TokenRefresh, End::Answered},
                      WaitCase{"RefreshDroppedUnanswered", Kind::TokenRefresh, End::DroppedUnanswered},
                      WaitCase{"RefreshPastItsTimeOut", Kind::TokenRefresh, End::TimeOutPassed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionRule, AWaitingRegistrationIsDroppedWhenItsSessionEndsOrItsOwnRemovalsGo) {
    struct Case {
        const char* name;
        bool sessionEnds;
        bool ownRemovalGoes;
        bool registers;
    };
    const Case cases[] = {
        {"nothing meanwhile", false, false, true},
        {"its session ends", true, false, false},
        {"the service ends its session and its removal goes", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SG::Pending ended = SG::removalOnItsWay(SG::currentSession());
        QuvarelTool::doLogout();
        bool registered = false;
        SG::afterRemovals([&] { registered = true; });
        SG::Pending own;
        if (c.ownRemovalGoes) own = SG::removalOnItsWay(SG::currentSession());
        if (c.sessionEnds) QuvarelTool::doLogout();
        SG::finishOnItsWay(ended);
        SG::finishOnItsWay(own);
        runMainQueue();
        EXPECT_EQ(registered, c.registers);
    }
}

}  // namespace sessionrule
