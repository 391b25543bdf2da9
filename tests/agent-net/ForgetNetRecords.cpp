// The error rows and the agent's switch live for the whole process: every test of this
// executable starts and ends with no error held and the agent on, whatever ran before it.
#include <gtest/gtest.h>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"

namespace {

void forgetNetRecords() {
    rvs::_priv_RVSConfig::sharedConfig().setSdk_enabled(true);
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
