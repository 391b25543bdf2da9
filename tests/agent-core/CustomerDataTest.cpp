// The customer data store under load: the host app sets values on several threads
// while hang records and crash-context refreshes copy the store on others.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RVSAppAgent/RVSAppAgent.h"
#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "platform/foundation/Json.h"
#include "tests/support/SandboxHome.h"

using namespace rvs;

namespace {

std::string valueFor(const std::string& key) { return "value-of-" + key; }

// A copy that could only come from a whole store: at most ten entries, each as written.
bool wholeCopy(const nlohmann::ordered_json& cust) {
    if (!cust.is_object() || cust.size() > 10) return false;
    for (const auto& [key, value] : cust.items()) {
        if (!value.is_string() || value.get<std::string>() != valueFor(key)) return false;
    }
    return true;
}

TEST(CustomerDataTest, WritersAndBothReadersShareTheStoreSafely) {
    qvtest::SandboxHome home;
    RVSInstallCrashHandlers();  // from here each write also refreshes the crash context
    RVSAppAgent::setCustomerData(valueFor("k0"), "k0");

    constexpr int kWrites = 3000;
    std::atomic<int> writes{0}, readersRunning{0}, tornCopies{0};
    auto writing = [&] { return writes < kWrites; };
    std::vector<std::thread> threads;
    // Readers: hang records, crash-context refreshes and the bare copy both of them make.
    threads.emplace_back([&] {
        ++readersRunning;
        while (writing()) {
            auto entity = RVSVexa_iOSANREntity::init();
            entity->setupAdditionalinfo();
            auto info = platform::parseJson(entity->additional_info);
            if (!info.ok() || !wholeCopy(info.value()["cust"])) ++tornCopies;
        }
    });
    threads.emplace_back([&] {
        ++readersRunning;
        while (writing()) RVSRefreshCrashContext();
    });
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            ++readersRunning;
            while (writing()) {
                auto copy = RVSAgentState::customerDataSnapshot(true);
                if (!copy || copy->size() > 10) ++tornCopies;
            }
        });
    }
    while (readersRunning < 4) std::this_thread::yield();
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            // Fifteen keys in turn: past ten, each new key drops the oldest one.
            for (int i = 0; writes++ < kWrites; ++i) {
                const std::string key = "k" + std::to_string((i + w * 5) % 15);
                RVSAppAgent::setCustomerData(valueFor(key), key);
            }
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(tornCopies.load(), 0);
    const auto last = RVSAgentState::customerDataSnapshot(false);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), 10u);
    RVSUninstallCrashHandlers();
}

}  // namespace
