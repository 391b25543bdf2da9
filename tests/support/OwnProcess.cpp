/*
 * Re-runs the current test in a child process unless this process already serves it alone; the
 * variable set for the child makes its own call return true, so no child starts another.
 */
#include "tests/support/CrashChild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/CrashChild.h"
#include "tests/support/TempDir.h"

namespace qvtest {
namespace {
constexpr const char* kChildVariable = "QVMO_TEST_OWN_PROCESS";
}  // namespace

bool inOwnProcess() {
    if (std::getenv(kChildVariable)) return true;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    // One selected test is not enough: with repeat at 2, the second round would meet what the
    // first changed.
    if (unit.test_to_run_count() == 1 && GTEST_FLAG_GET(repeat) == 1) return true;
    // Null outside a running test, so call this only from a test's body.
    const testing::TestInfo& test = *unit.current_test_info();
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    TempDir dir("qvmo-own-process");
    const std::string output = dir.file("output.txt");
    const ChildEnd end = runChildTest(name, {{kChildVariable, "1"}}, output);
    if (end.signaled || end.exitCode != 0) {
        ADD_FAILURE() << name << " in a process of its own "
                      << (end.signaled ? "died of signal " + std::to_string(end.signal)
                                       : "exited with " + std::to_string(end.exitCode))
                      << ":\n"
                      << readFile(output);
    }
    // Also after a child that passed: the body has already run there.
    return false;
}

}  // namespace qvtest
