// The error rows, web view pages, socket events, cached addresses and the configuration
// live for the whole process: every test of this executable starts and ends with none of
// them and with the configuration a fresh process has (agent on, no rules), whatever ran
// before it.
#include <gtest/gtest.h>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRawItems.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewDataManager.h"
#include "platform/foundation/Json.h"

namespace {

void forgetNetRecords() {
    static const auto freshBlock = *platform::plistFromJson(
        {{"enabled", 1},
         {"cfg",
          {{"interval", 60}, {"actions", 1000}, {"actionAge", 600}, {"errs", 100}, {"errRspSize", 2048},
           {"stackDepth", 10}, {"enableErrTrace", 1}, {"intervalOnIdle", 20}}}}).dictionaryValue();
    // A page payload is held until an upload is answered; switched off, the agent drops it.
    auto& config = rvs::_priv_RVSConfig::sharedConfig();
    auto& pages = rvs::_priv_RVSVexa_webViewDataManager::singletonObject();
    config.setSdk_enabled(false);
    pages.postToServer();
    pages.handleMemoryWarning();
    config.loadFromDictionary(freshBlock);
    rvs::_priv_RVSVexaSocketRawItems::sharedObject().clear();
    rvs::RVS_IP_DNSCaches().removeAllObjects();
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
