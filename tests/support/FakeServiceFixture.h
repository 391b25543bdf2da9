// Starts the fake service for a test: a gtest fixture that serves a fixture set
// on loopback ports of its own, so tests running side by side never meet.
#pragma once

#include "tools/fake-service/FakeService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qvtest {

// The folder of a fixture set: $QVMO_FIXTURES/<name>, else the source tree's.
std::string fixtureSetDir(const std::string& name);

// Starts a FakeService before each test and stops it after.
class FakeServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The fixture set to serve; "" serves scripts only.
    virtual std::string fixtureSetName() const { return "demo"; }
    // How long the service keeps an idle connection open (its default unless overridden).
    virtual int keepAliveSeconds() const { return qvfake::FakeService::Options{}.keepAliveSeconds; }
    // The host names the service's certificate names.
    virtual std::vector<std::string> certificateNames() const { return qvfake::FakeService::Options{}.certificateNames; }
    qvfake::FakeService& service() { return *service_; }

private:
    std::unique_ptr<qvfake::FakeService> service_;
};

}  // namespace qvtest
