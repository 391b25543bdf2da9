// For the tests of the drill-down screens: what a detail container posts to
// them (a period pick naming its tab, the show-loading signal), and a count of
// the loads each step of a sequence adds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/SessionKeys.h"
#include "platform/foundation/NSNotificationCenter.h"

namespace qvtest {

// The task's detail container, or the transaction's.
struct DetailPosts {
    bool transaction = false;

    void period(const char* label, int64_t tab) const {
        NSNotificationCenter::defaultCenter()->postNotificationName(
            transaction ? QVNotification::ChangeAffairDetailTimePeriod : QVNotification::ChangeTaskDetailTimePeriod,
            nullptr,
            {{transaction ? QVUserInfoKey::affairDetailTimePeriod : QVUserInfoKey::taskDetailTimePeriod, label},
             {transaction ? QVUserInfoKey::affairDetailIndex : QVUserInfoKey::taskDetailIndex, tab}});
    }
    void showLoading() const {
        NSNotificationCenter::defaultCenter()->postNotificationName(
            transaction ? QVNotification::ChangeAffairShowLoading : QVNotification::ChangeTaskDetailShowLoading);
    }
};

// Each step adds the loads it should have sent; `sent` reads how many the service has received.
class LoadSteps {
public:
    explicit LoadSteps(std::function<size_t()> sent) : sent_(std::move(sent)) {}
    void operator()(const char* what, size_t loads) {
        expected_ += loads;
        EXPECT_EQ(sent_(), expected_) << what;
    }

private:
    std::function<size_t()> sent_;
    size_t expected_ = 0;
};

}  // namespace qvtest
