// The alarm data layer against the fake service: a fresh sandbox, every host
// of the settings on the service, replies scripted by each test.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AppSettings.h"
#include "app/BaseViewModel.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"

namespace alarmdata {

// What a completion received; `calls` counts them. Copies share one record, so
// a completion that comes late never writes into a copy that is gone.
struct Outcome {
    struct Record {
        int calls = 0;
        std::optional<NSError> error;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();
    int calls() const { return record->calls; }
    const std::optional<NSError>& error() const { return record->error; }
    BaseViewModel::CompletionHandler handler() const {
        return [record = record](const std::optional<NSError>& e) {
            ++record->calls;
            record->error = e;
        };
    }
};

class AlarmDataTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void SetUp() override {
        qvtest::FakeServiceTest::SetUp();
        AppSettings::useService(service().baseUrl(qvfake::Host::Collector, qvfake::Scheme::Http));
    }
    static std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }
    // Runs the main loop until `done` holds (10 s of real time at most).
    static bool pumpUntil(const std::function<bool()>& done) { return NSRunLoop::mainRunLoop()->runUntil(done, 10); }
    // Starts a fetch and waits for its completion.
    static Outcome fetch(const std::function<void(BaseViewModel::CompletionHandler)>& start) {
        Outcome out;
        start(out.handler());
        EXPECT_TRUE(pumpUntil([&] { return out.calls() == 1; }));
        return out;
    }

    qvtest::SandboxHome home;
};

}  // namespace alarmdata
