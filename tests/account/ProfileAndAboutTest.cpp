// The personal data screen's rows from the stored profile, and the about screen's
// version and copyright year, including the year a token refresh leaves stored.
#include <gtest/gtest.h>

#include "account/AboutViewController.h"
#include "account/PersonalDataViewCell.h"
#include "account/PersonalDataViewController.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSBundle.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/NSIndexPath.h"
#include "tests/support/console/SignedInConsole.h"

using qvfake::Host;
using qvfake::Reply;

namespace accpages {

const char* const kTokenPath = "/api/auth/token.json";

class ProfileAndAbout : public qvtest::SignedInConsoleTest {
protected:
    // The drawer's header opens the personal data screen.
    std::shared_ptr<PersonalDataViewController> openPersonalData() {
        EXPECT_TRUE(driver().drawer().ok);
        EXPECT_TRUE(driver().tap("leftbar_user").ok);
        return std::dynamic_pointer_cast<PersonalDataViewController>(topScreen());
    }
    static std::vector<std::pair<std::string, std::string>> rows(PersonalDataViewController& page) {
        std::vector<std::pair<std::string, std::string>> out;
        page.view()->layoutIfNeeded();
        auto table = page.tableView();
        for (int64_t s = 0; s < table->numberOfSections(); ++s) {
            auto cell = std::dynamic_pointer_cast<PersonalDataViewCell>(
                table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, s)));
            if (!cell) return {{"row", std::to_string(s) + " not shown"}};
            out.emplace_back(cell->titleLabel()->text(), cell->dataLabel()->text());
        }
        return out;
    }
    std::shared_ptr<AboutViewController> openAbout() {
        auto about = std::make_shared<AboutViewController>();
        show(about);
        return about;
    }
};

using Rows = std::vector<std::pair<std::string, std::string>>;

TEST_F(ProfileAndAbout, ThePersonalDataRowsShowTheStoredProfileWithTheMobileForAMissingName) {
    auto d = defaults();
    d->removeObjectForKey(QVKey::name);
    d->setObject(std::string("13800000000"), QVKey::mobile);
    d->setObject(std::string("bo@example.com"), QVKey::email);
    d->setInteger(42, QVKey::userTrade);
    d->setObject(std::string("运维"), QVKey::userPosition);
    d->setObject(std::string("演示公司"), QVKey::company);
    d->removeObjectForKey(QVKey::companyAddress);
    auto page = openPersonalData();
    ASSERT_TRUE(page);
    EXPECT_EQ(rows(*page), (Rows{{"姓名", "13800000000"},
                                 {"邮箱", "bo@example.com"},
                                 {"电话", "13800000000"},
                                 {"行业", "42"},
                                 {"岗位", "运维"},
                                 {"公司名称", "演示公司"},
                                 {"详细地址", ""}}));
    EXPECT_EQ(page->title(), "个人资料");
    EXPECT_FALSE(page->tableView()->isUserInteractionEnabled()) << "the list takes no touches";
    auto drawer = std::dynamic_pointer_cast<SideDrawerController>(root());
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->openDrawerGestureModeMask, 30u);
}

TEST_F(ProfileAndAbout, AfterASignOutEveryPersonalDataRowIsEmpty) {
    defaults()->setObject(std::string("Ann"), QVKey::name);
    defaults()->setObject(std::string("13800000000"), QVKey::mobile);
    QuvarelTool::doLogout();
    auto page = std::make_shared<PersonalDataViewController>();
    show(page);
    for (const auto& [title, value] : rows(*page)) EXPECT_EQ(value, "") << title;
    EXPECT_EQ(rows(*page).size(), 7u);
}

TEST_F(ProfileAndAbout, TheAboutScreenShowsTheVersionAndTheStoredYearElse2017) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        const char* year;
    };
    const Case cases[] = {{"stored", "2031", "2031"}, {"none", std::nullopt, "2017"}, {"empty", "", "2017"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) defaults()->setObject(*c.stored, QVKey::year);
        else defaults()->removeObjectForKey(QVKey::year);
        auto about = openAbout();
        EXPECT_NE(about->companyLabel()->text().find(c.year), std::string::npos) << about->companyLabel()->text();
        const std::string version =
            NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").toString();
        ASSERT_FALSE(version.empty());
        EXPECT_EQ(about->versionLabel()->text(), "版本号： V" + version);
        EXPECT_EQ(about->titleLabel()->text(), "简 介");
        ASSERT_TRUE(about->detailLabel()->attributedText());
        EXPECT_EQ(about->detailLabel()->attributedText()->lineSpacing(), 7);
        EXPECT_FALSE(about->detailLabel()->attributedText()->string().empty());
        EXPECT_EQ(about->title(), "关于掌上Quvarel");
        driver().back();
    }
}

TEST_F(ProfileAndAbout, ATokenRefreshWithoutAYearKeepsTheStoredOne) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        const char* shown;
    };
    const Case cases[] = {{"stored", "2026", "2026"}, {"none", std::nullopt, "2017"}};
    service().setReply(Host::Auth, "POST", kTokenPath, Reply::json({{"status", 200}, {"data", {{"token", "tok-9"}}}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults()->setObject(std::string("tok-0"), QVKey::token);
        if (c.stored) defaults()->setObject(*c.stored, QVKey::year);
        else defaults()->removeObjectForKey(QVKey::year);
        QuvarelTool::getTokenFromNetCompleteHandle(nullptr);
        ASSERT_TRUE(waitForStoredToken("tok-9"));
        if (c.stored) {
            EXPECT_EQ(defaults()->stringForKey(QVKey::year), c.stored);
        } else {
            EXPECT_TRUE(defaults()->objectForKey(QVKey::year).isNull());
        }
        auto about = openAbout();
        EXPECT_NE(about->companyLabel()->text().find(c.shown), std::string::npos) << about->companyLabel()->text();
        driver().back();
    }
}

}  // namespace accpages
