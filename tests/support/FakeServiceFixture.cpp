/*
 * Finds the fixture folder and ties a fake service's life to one test, taking its options from the
 * virtual methods a subclass may override.
 */
#include "tests/support/FakeServiceFixture.h"

#include "qvmo_version.h"

#include <cstdlib>

namespace qvtest {

std::string fixtureSetDir(const std::string& name) {
    const char* root = std::getenv("QVMO_FIXTURES");
    // A variable that is set but empty counts as unset.
    std::string base = root && *root ? root : std::string(QVMO_SOURCE_DIR) + "/tests/fixtures";
    return base + "/" + name;
}

void FakeServiceTest::SetUp() {
    qvfake::FakeService::Options options;
    if (std::string set = fixtureSetName(); !set.empty()) options.fixturesDir = fixtureSetDir(set);
    options.keepAliveSeconds = keepAliveSeconds();
    options.certificateNames = certificateNames();
    service_ = std::make_unique<qvfake::FakeService>(options);
    ASSERT_TRUE(service_->start()) << service_->error();
}

void FakeServiceTest::TearDown() {
    // Null if SetUp failed before creating the service.
    if (service_) service_->stop();
}

}  // namespace qvtest
