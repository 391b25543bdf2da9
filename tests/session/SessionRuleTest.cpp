// The sign-out rule's moments taken one at a time: what latestOf gives for an ended session,
// when what waits for token refreshes on their way runs, and when each host's device requests go.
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

// How a request on its way ends.
enum class End { Answered, DroppedUnanswered, TimeOutPassed };

void PrintTo(End end, std::ostream* out) {
    const char* const names[] = {"Answered", "DroppedUnanswered", "PastItsTimeOut"};
    *out << names[static_cast<int>(end)];
}

class SessionRuleWait : public SessionRule, public ::testing::WithParamInterface<End> {
protected:
    // Ends `last` as the case says, expecting what waits for it to run then and not before.
    void endAndExpectTheWaiterRunsThen(SG::Pending& last, const int& runs, platform::ManualClock& clock) {
        switch (GetParam()) {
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
                clock.advanceSeconds(BaseNetManager::kPostTimeout - 1);
                runMainQueue();
                EXPECT_EQ(runs, 0);
                clock.advanceSeconds(2);
                runMainQueue();
                EXPECT_EQ(runs, 1);
                break;
        }
    }
};

TEST_P(SessionRuleWait, WhatWaitsForTokenRefreshesRunsOnceTheLastEndsOrARequestsTimeOutPasses) {
    platform::ScopedManualClock clock;
    int runs = 0;
    SG::Pending first = SG::tokenRefreshOnItsWay();
    SG::Pending last = SG::tokenRefreshOnItsWay();
    SG::afterTokenRefreshes([&] { ++runs; });
    SG::finishOnItsWay(first);
    runMainQueue();
    EXPECT_EQ(runs, 0) << "one is still on its way";

    endAndExpectTheWaiterRunsThen(last, runs, *clock);
    SG::finishOnItsWay(last);
    clock->advanceSeconds(2 * BaseNetManager::kPostTimeout);
    runMainQueue();
    EXPECT_EQ(runs, 1) << "once";
}

TEST_P(SessionRuleWait, AHostsNextDeviceRequestGoesOnceThePreviousEndsOrARequestsTimeOutPasses) {
    platform::ScopedManualClock clock;
    SG::Pending first, second;
    int runs = 0;
    bool thirdRan = false, otherHostRan = false;
    SG::removalInTurn(SG::DeviceHost::Report, [&](SG::Pending turn) { first = std::move(turn); });
    ASSERT_TRUE(first) << "the first goes at once";
    SG::registrationInTurn(SG::DeviceHost::Report, [&](SG::Pending turn) {
        ++runs;
        second = std::move(turn);
    });
    SG::removalInTurn(SG::DeviceHost::Report, [&](SG::Pending) { thirdRan = true; });
    SG::registrationInTurn(SG::DeviceHost::Network, [&](SG::Pending) { otherHostRan = true; });
    EXPECT_TRUE(otherHostRan) << "another host's line does not wait";
    runMainQueue();
    EXPECT_EQ(runs, 0) << "the first is still on its way";

    endAndExpectTheWaiterRunsThen(first, runs, *clock);
    SG::finishOnItsWay(first);
    runMainQueue();
    EXPECT_FALSE(thirdRan) << "the first's late end ended the second's turn";
    SG::finishOnItsWay(second);
    EXPECT_TRUE(thirdRan);
    clock->advanceSeconds(2 * BaseNetManager::kPostTimeout);
    runMainQueue();
    EXPECT_EQ(runs, 1) << "once";
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionRuleWait,
                         ::testing::Values(End::Answered, End::DroppedUnanswered, End::TimeOutPassed),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST_F(SessionRule, AtItsTurnARegistrationGoesOnlyWhileItsSessionLastsAndARemovalAlwaysGoes) {
    struct Case {
        const char* name;
        bool sessionEnds;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"its session lasts", false, {"registration", "removal"}},
        {"its session ends before its turn", true, {"removal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SG::Pending ahead;
        SG::removalInTurn(SG::DeviceHost::Network, [&](SG::Pending turn) { ahead = std::move(turn); });
        std::vector<std::string> sent;
        SG::registrationInTurn(SG::DeviceHost::Network, [&](SG::Pending) { sent.push_back("registration"); });
        if (c.sessionEnds) QuvarelTool::doLogout();
        SG::removalInTurn(SG::DeviceHost::Network, [&](SG::Pending) { sent.push_back("removal"); });
        SG::finishOnItsWay(ahead);
        runMainQueue();
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(SessionRule, ASignOutsRemovalGoesAtOnceAndOneMoreFollowsARegistrationOfItsSessionOnceItHasEndedIt) {
    struct Case {
        const char* name;
        bool registrationOnItsWay;
        bool signOutFails;
        std::vector<std::string> sent;
        std::vector<std::string> owed;
    };
    const Case cases[] = {
        {"nothing on its way", false, false, {"removal tok-a", "next registration tok-b"}, {}},
        {"a registration on its way", true, false,
         {"registration", "removal tok-a", "removal again tok-a", "next registration tok-b"}, {"tok-a"}},
        // The session lasts: what was decided while the sign-out waited goes, and nothing removes it.
        {"a registration on its way, and the sign-out fails", true, true,
         {"registration", "removal tok-a", "late registration", "next registration tok-a"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeSecrets("tok-a", "key-a");
        std::vector<std::string> sent, owed;
        SG::Pending registration, removal;
        if (c.registrationOnItsWay) {
            SG::registrationInTurn(SG::DeviceHost::Report, [&](SG::Pending turn) {
                sent.push_back("registration");
                registration = std::move(turn);
            });
        }
        SG::removalNow(
            SG::DeviceHost::Report, SG::currentSession(),
            [&](SG::Pending turn, const SG::Session& s) {
                sent.push_back("removal " + s.token);
                removal = std::move(turn);
            },
            {[&](const SG::Session& s) { owed.push_back(s.token); },
             [&](SG::Pending, const SG::Session& s) { sent.push_back("removal again " + s.token); }});
        EXPECT_TRUE(removal) << "at once";
        // Decided while the sign-out waits, before its session ends on the device.
        SG::registrationInTurn(SG::DeviceHost::Report, [&](SG::Pending) { sent.push_back("late registration"); });
        EXPECT_EQ(owed, std::vector<std::string>{}) << "owed before the sign-out has ended the session";
        if (c.signOutFails) {
            SG::signOutFailed();
        } else {
            QuvarelTool::doLogout();
            storeSecrets("tok-b", "key-b");
            SG::signInCompleted();
        }
        SG::registrationInTurn(SG::DeviceHost::Report, [&](SG::Pending) {
            sent.push_back("next registration " + BaseNetManager::storedText(QVKey::token));
        });
        runMainQueue();
        EXPECT_EQ(sent.size(), c.registrationOnItsWay ? 2u : 1u) << "the next registration waits for the removal";

        SG::finishOnItsWay(removal);
        runMainQueue();
        if (c.registrationOnItsWay) {
            EXPECT_EQ(sent.size(), 2u) << "what follows waits for the registration on its way";
            SG::finishOnItsWay(registration);
            runMainQueue();
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(owed, c.owed);
    }
}

}  // namespace sessionrule
