// The page-flow record: rows of [screen, seconds in front], background time excluded, a
// provisional row for the page in front at each trip to the background.
#include <gtest/gtest.h>

#include "RVSAppAgent/ui/_priv_RVSVexaPageInfoRecord.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIViewController.h"

namespace pageflowtest {

using namespace rvs;
using platform::PlistArray;

class PageScreenA : public UIViewController {
    QV_OBJECT(PageScreenA)
};
class PageScreenB : public UIViewController {
    QV_OBJECT(PageScreenB)
};

PlistArray row(const std::string& name, int64_t seconds) { return PlistArray{name, seconds}; }

class PageFlowTest : public testing::Test {
protected:
    void show(const std::shared_ptr<NSObject>& controller, uint64_t at) { record->pushToVCStack(controller, at); }
    std::vector<PlistArray> rows() {
        std::vector<PlistArray> out;
        for (const auto& value : record->renderData()) out.push_back(*value.arrayValue());
        return out;
    }

    std::shared_ptr<_priv_RVSVexaPageInfoRecord> record = std::make_shared<_priv_RVSVexaPageInfoRecord>();
    std::shared_ptr<NSObject> a = std::make_shared<PageScreenA>(), b = std::make_shared<PageScreenB>();
};

}  // namespace pageflowtest

using namespace pageflowtest;

QV_REGISTER_CLASS_AS(pageflowtest::PageScreenA, "PageScreenA", UIViewController)
QV_REGISTER_CLASS_AS(pageflowtest::PageScreenB, "PageScreenB", UIViewController)

TEST_F(PageFlowTest, ScreensCloseThePageInFrontAndTheSameScreenContinuesIt) {
    show(a, 100);
    EXPECT_TRUE(rows().empty()) << "the first screen only opens a page";
    show(a, 110);  // back in front after a presented screen went
    show(b, 130);
    EXPECT_EQ(rows(), (std::vector<PlistArray>{row("PageScreenA", 30)}));
    EXPECT_EQ(record->currentPageForTesting(), "PageScreenB");
    // Containers, non-controllers and nothing neither open nor close a page.
    show(UINavigationController::initWithRootViewController(std::make_shared<UIViewController>()), 140);
    show(std::make_shared<UITabBarController>(), 140);
    show(std::make_shared<NSObject>(), 140);
    show(nullptr, 140);
    EXPECT_EQ(record->currentPageForTesting(), "PageScreenB");
    show(a, 120);  // the clock went back: no row
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(PageFlowTest, AShortAbsenceCountsAsBackgroundTimeAndANewSessionStartsAfresh) {
    show(a, 100);
    record->dealWithDidEnterBackground(120);
    EXPECT_EQ(rows(), (std::vector<PlistArray>{row("PageScreenA", 20)}));
    record->dealWithDidEnterForeground(150, false);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(record->timeBackgroundForTesting(), 30);
    show(b, 160);
    EXPECT_EQ(rows(), (std::vector<PlistArray>{row("PageScreenA", 30)}));
    EXPECT_EQ(record->timeBackgroundForTesting(), -1);

    record->dealWithDidEnterBackground(170);
    record->dealWithDidEnterForeground(4000, true);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(record->currentPageForTesting(), "PageScreenB");
    show(a, 4010);
    EXPECT_EQ(rows(), (std::vector<PlistArray>{row("PageScreenB", 10)}));
}

// A return in the same session takes back only the row its trip to the background added.
TEST_F(PageFlowTest, AReturnWithoutAProvisionalRowKeepsTheClosedPages) {
    show(a, 100);
    show(b, 130);
    record->dealWithDidEnterBackground(125);  // clock set back: no provisional row
    record->dealWithDidEnterForeground(140, false);
    EXPECT_EQ(rows(), (std::vector<PlistArray>{row("PageScreenA", 30)}));
}

// Absences of a finished session are no part of the next one.
TEST_F(PageFlowTest, ANewSessionForgetsTheEarlierBackgroundTime) {
    show(a, 100);
    record->dealWithDidEnterBackground(110);
    record->dealWithDidEnterForeground(150, false);  // 40 s away
    record->dealWithDidEnterBackground(160);
    record->dealWithDidEnterForeground(5000, true);
    show(b, 5030);
    EXPECT_EQ(rows(), (std::vector<PlistArray>{row("PageScreenA", 30)}));
}

TEST_F(PageFlowTest, TheRowListKeepsTheNewest200) {
    for (uint64_t i = 0; i <= 201; ++i) show(i % 2 ? b : a, 1000 + i);
    const auto all = rows();
    ASSERT_EQ(all.size(), kRVSMaxPageFlowRows);
    EXPECT_EQ(all.front(), row("PageScreenB", 1)) << "the first row (A) went";
}
