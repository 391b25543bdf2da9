// The signed-in console around alarm routing: the shared harness, plus the
// count notifications that the application's delegate posts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "tests/support/console/SignedInConsole.h"

namespace alarmtest {

class RoutingTest : public qvtest::SignedInConsoleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the signed-in drawer back as the root and forgets requests and posts so far.
    void freshDrawer();

    // Names of the count notifications the application's delegate posted.
    std::vector<std::string> posted;

private:
    std::vector<std::shared_ptr<platform::NotificationToken>> observers_;
};

// The stored values of the signed-in account the tests use.
inline constexpr const char* kAccountCode = qvtest::kSignedInAccount;
inline constexpr int64_t kUserId = qvtest::kSignedInUserId;

}  // namespace alarmtest
