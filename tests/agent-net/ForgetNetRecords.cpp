// The error rows and the configuration live for the whole process: every test of this
// executable starts and ends with no error held and the configuration a fresh process
// has (agent on, no rules), whatever ran before it.
#include <gtest/gtest.h>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "platform/foundation/Json.h"

namespace {

void forgetNetRecords() {
    static const auto freshBlock = *platform::plistFromJson(
        {{"enabled", 1},
         {"cfg",
          {{"interval", 60}, {"actions", 1000}, {"actionAge", 600}, {"errs", 100}, {"errRspSize", 2048},
           {"stackDepth", 10}, {"enableErrTrace", 1}, {"intervalOnIdle", 20}}}}).dictionaryValue();
    rvs::_priv_RVSConfig::sharedConfig().loadFromDictionary(freshBlock);
    auto& errors = rvs::_priv_RVSErrorManager::sharedErrorManager();
    errors.waitForQueuedRecordings();
    errors.getUploadErrors();
    errors.freeUploadErrorsBuf(true);
}

class ForgetNetRecordsAroundEachTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { forgetNetRecords(); }
    void OnTestEnd(const testing::TestInfo&) override { forgetNetRecords(); }
};

// The framework owns what is appended and deletes it at exit.
const bool gForgetNetRecordsListed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ForgetNetRecordsAroundEachTest);
    return true;
}();

}  // namespace
