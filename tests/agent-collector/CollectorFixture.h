// A sandbox home, a fake collector on loopback HTTPS and the agent's link pointed at
// it through the redirect lookup, for the collector tests.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"

namespace collectortest {

// A handshake block: token "tok-abcdef", enabled, 60 s interval, 1000 per batch, 600 s age.
nlohmann::ordered_json uploadBlock();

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

}  // namespace collectortest
