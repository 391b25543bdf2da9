// The settings, personal data, feedback and about screens as a 320 x 568 and a
// 375 x 667 screen show them, compared with the stored dumps
// (QVMO_UPDATE_DUMPS=1 writes them anew).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/SessionKeys.h"
#include "tests/support/console/SignedInConsole.h"

namespace accpages {

class AccountScreensDump : public qvtest::SignedInConsoleTest, public ::testing::WithParamInterface<int> {
protected:
    double screenHeight() const override { return GetParam(); }
    void SetUp() override {
        SignedInConsoleTest::SetUp();
        auto d = defaults();
        d->setObject(std::string("演示用户"), QVKey::name);
        d->setObject(std::string("demo@example.com"), QVKey::email);
        d->setObject(std::string("13800138000"), QVKey::mobile);
        d->setObject(std::string("互联网"), QVKey::userTrade);
        d->setObject(std::string("运维工程师"), QVKey::userPosition);
        d->setObject(std::string("演示科技有限公司"), QVKey::company);
        d->setObject(std::string("北京市海淀区演示路1号"), QVKey::companyAddress);
        d->setObject(std::string("2026"), QVKey::year);
    }
    void expectStored(const std::string& screen) {
        driver().settle();
        const std::string dump = driver().dumpScreen();
        const std::string file = std::string(std::getenv("QVMO_FIXTURES")) + "/screens/account-" + screen + "-" +
                                 std::to_string(GetParam()) + ".txt";
        if (std::getenv("QVMO_UPDATE_DUMPS")) std::ofstream(file) << dump;
        std::ifstream in(file);
        ASSERT_TRUE(in) << file;
        std::stringstream stored;
        stored << in.rdbuf();
        EXPECT_EQ(dump, stored.str()) << file;
    }
};

TEST_P(AccountScreensDump, TheFourAccountScreensMatchTheirStoredDumps) {
    ASSERT_TRUE(driver().drawer().ok);
    ASSERT_TRUE(driver().tap("leftbar_user").ok);
    expectStored("personal-data");
    ASSERT_TRUE(driver().drawer().ok);
    ASSERT_TRUE(driver().tap("设置").ok);
    expectStored("settings");
    ASSERT_TRUE(driver().tap("意见反馈").ok);
    expectStored("feedback");
    ASSERT_TRUE(driver().back().ok);
    ASSERT_TRUE(driver().tap("关于掌上Quvarel").ok);
    expectStored("about");
}

INSTANTIATE_TEST_SUITE_P(ScreenHeights, AccountScreensDump, ::testing::Values(568, 667),
                         [](const ::testing::TestParamInfo<int>& info) { return "Height" + std::to_string(info.param); });

}  // namespace accpages
