#include "tests/support/StoredScreen.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qvtest {

::testing::AssertionResult matchesStoredScreen(const std::string& dump, const std::string& name) {
    const char* fixtures = std::getenv("QVMO_FIXTURES");
    if (!fixtures) return ::testing::AssertionFailure() << "QVMO_FIXTURES is not set";
    const std::string file = std::string(fixtures) + "/screens/" + name;
    if (std::getenv("QVMO_UPDATE_DUMPS")) std::ofstream(file) << dump;
    std::ifstream in(file);
    if (!in) return ::testing::AssertionFailure() << "no stored screen " << file;
    std::stringstream stored;
    stored << in.rdbuf();
    if (stored.str() == dump) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " differs; shown:\n" << dump << "\nstored:\n" << stored.str();
}

}  // namespace qvtest
