// The three password-reset screens as the driver prints them, on a small and a
// common screen, compared with the stored dumps in tests/fixtures/screens/
// (QVMO_UPDATE_DUMPS=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/account/ResetFixture.h"

namespace resetdumps {

class ResetScreenDump : public qvtest::ResetTest, public ::testing::WithParamInterface<double> {
protected:
    double screenHeight() const override { return GetParam(); }

    void compareWithStored(const std::string& name) {
        driver().settle();
        const std::string dump = driver().dumpScreen();
        const std::string file = std::string(std::getenv("QVMO_FIXTURES")) + "/screens/" + name + "-" +
                                 std::to_string(static_cast<int>(GetParam())) + ".txt";
        if (std::getenv("QVMO_UPDATE_DUMPS")) std::ofstream(file) << dump;
        std::ifstream in(file);
        ASSERT_TRUE(in) << file;
        std::stringstream stored;
        stored << in.rdbuf();
        EXPECT_EQ(dump, stored.str()) << file;
    }
};

TEST_P(ResetScreenDump, EachStepLooksAsStored) {
    auto step1 = openStep1();
    ASSERT_TRUE(step1);
    compareWithStored("password-reset-step1");
    stack()->pushViewController(std::make_shared<ForgotPassWdViewController>(), false);
    compareWithStored("password-reset-step2");
    stack()->pushViewController(std::make_shared<ResetSuccessViewController>(), false);
    compareWithStored("password-reset-step3");
}

INSTANTIATE_TEST_SUITE_P(Screens, ResetScreenDump, ::testing::Values(568.0, 667.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

}  // namespace resetdumps
