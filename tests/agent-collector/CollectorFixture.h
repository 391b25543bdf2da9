// A sandbox home, a fake collector on loopback HTTPS and the agent's link pointed at
// it through the redirect lookup, for the collector tests.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"

#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"

namespace collectortest {

// A handshake block: token "tok-abcdef", enabled, 60 s interval, 1000 per batch, 600 s age.
nlohmann::ordered_json uploadBlock();
// Leaves one hang record of that time in the hang manager's cache, as a launch that
// could not send it would.
void cacheHangRecord(int64_t epochSeconds);

class CollectorTest : public qvtest::FakeServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string fixtureSetName() const override { return ""; }

    // Scripts the lookup to answer this collector and the handshake to return block.
    void scriptCollector(const nlohmann::ordered_json& block);
    // A handshake against the scripted collector; true when the link is initialised.
    bool handshake(const nlohmann::ordered_json& block);
    std::string documents(const std::string& name) const { return home.file("Documents/" + name); }
    // Decompressed JSON bodies of the uploads to one path.
    std::vector<nlohmann::ordered_json> uploadsTo(const std::string& path);

    qvtest::SandboxHome home;
};

// The agent's start against the scripted collector under a manual clock; the upload
// thread is stopped at the end. The hang feature is off: its start runs the main run loop
// on the clock (AgentTest::startMovingClock covers it). A saved configuration's features
// replace the mask at start and so may turn it on again. The agent starts once a process:
// a test that starts it begins with QVMO_RUN_ALONE_IN_PROCESS() (tests/support/CrashChild.h).
class AgentTest : public CollectorTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Advances the clock by 500 ms steps (a short real pause each) until done, at most 400 steps.
    bool stepUntil(const std::function<bool()>& done);
    // stepUntil for an event that must come: what the clock set off (exchanges over
    // loopback) then has a while of real time to finish on a loaded machine.
    bool stepUntilItComes(const std::function<bool()>& done);
    // A start on this thread while another moves the clock, for starts that wait on it.
    void startMovingClock(const std::string& appKey);
    bool guardExists();
    size_t handshakes();

    platform::ScopedManualClock clock;
};

}  // namespace collectortest
