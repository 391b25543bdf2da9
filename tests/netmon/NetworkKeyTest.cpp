// The network key request's edges: the token it sends when none is stored, and
// a reply for an account without the network product that carries no record.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/QVNWAuthKeyNetManager.h"
#include "app/QVNWAuthKeyViewModel.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "tests/alarms/AlarmDataTest.h"

using qvfake::Host;
using qvfake::Reply;

namespace {

// Drives the network key request against the fake service and checks both ends of it: the query
// that goes out and the state left by a bare reply. Replies are registered before the request is
// sent, and its completion arrives later, so each test pumps until its call counter reaches one
// before it looks at results.
class NetworkKey : public alarmdata::AlarmDataTest {};

TEST_F(NetworkKey, WithoutAStoredTokenTheRequestSendsAnEmptyToken) {
    defaults()->removeObjectForKey(QVKey::token);
    service().setReply(Host::Netmon, "POST", "/netClient/login.do", Reply::json({{"status", 101}}));
    int calls = 0;
    QVNWAuthKeyNetManager::getAuthKeyCompletionHandle([&](auto&&...) { ++calls; });
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
    auto sent = service().requestsTo(Host::Netmon, "/netClient/login.do");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole map proves two things: the token parameter is present though empty, and
    // no other parameter travels with it.
    EXPECT_EQ(sent[0].query, (std::map<std::string, std::string>{{"_qv_auth_token", ""}}));
}

TEST_F(NetworkKey, AReplyWithoutTheProductAndWithoutDataLeavesTheRecordUnsetAndMarksTheAccount) {
    // A recognisable key is stored first, so that a wipe by the empty reply would show in the last
    // check.
    defaults()->setObject(std::string("nwkey1"), QVKey::authKey);
    service().setReply(Host::Netmon, "POST", "/netClient/login.do", Reply::json({{"status", 101}}));
    auto vm = std::make_shared<QVNWAuthKeyViewModel>();
    int calls = 0;
    vm->getDataFromNetCompleteHandle([&](const std::optional<NSError>& error) {
        ++calls;
        EXPECT_FALSE(error);
    });
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
    EXPECT_EQ(vm->status, 101);
    EXPECT_EQ(vm->authKey, "");
    EXPECT_EQ(vm->ID, 0);
    EXPECT_EQ(vm->timeList, "");
    EXPECT_FALSE(vm->hasRecord);
    // The outcome is stored by this separate call, so the account mark and the stored key are
    // checked after it.
    EXPECT_TRUE(vm->storeOutcome());
    EXPECT_TRUE(QuvarelTool::isNetWorkStatus());
    EXPECT_EQ(defaults()->stringForKey(QVKey::authKey), "nwkey1") << "the stored key is not wiped";
}

}  // namespace
