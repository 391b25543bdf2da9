// The application cards' layout and decoration, and the home screen as the
// device shows it at 375 x 667 compared with a stored dump.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppFrame.h"
#include "appmon/AppListNoDataCell.h"
#include "appmon/AppListViewCell.h"
#include "appmon/ApplicationViewController.h"
#include "platform/ui/UIScreen.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/console/SignedInConsole.h"

namespace homecards {

// A card laid out and drawn in a row of the screen's width.
template <class Card>
std::shared_ptr<Card> placedCard(double height = 140) {
    // Build this under a ScopedDeviceProfile when sizes matter: the width comes from the main
    // screen at the moment of the call. Layout runs before display, so that the drawing sees the
    // final frames, and a test gets a card that has already been drawn once.
    auto card = UITableViewCell::initWithStyle<Card>(UITableViewCellStyleDefault, Card::kReuseIdentifier);
    card->setFrame(CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, height));
    card->layoutIfNeeded();
    card->displayIfNeeded();
    return card;
}

// Counts direct sublayers; a layer nested inside one of them would not show up here.
size_t layerCount(const std::shared_ptr<UIView>& view) { return view->layer()->sublayers().size(); }

}  // namespace homecards

using homecards::layerCount;
using homecards::placedCard;

TEST(HomeCards, FourFigureColumnsSitSideBySideFromTheRuleAtEachScreenWidth) {
    struct Case {
        double height;
        double column;
    };
    // The sandbox home and the device profile live inside the loop body, so the first screen
    // height is gone before the second one is set.
    for (const Case& c : {Case{568, 73}, Case{667, 80.75}}) {
        SCOPED_TRACE(c.height);
        qvtest::SandboxHome home;
        platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(c.height));
        EXPECT_DOUBLE_EQ(AppListViewCell::columnWidth(), c.column);
        auto card = placedCard<AppListViewCell>();
        const double left = card->dashLineView()->frame().origin.x;
        // The expected left edge is summed up from the rule's own left edge. At a height of 667
        // the columns start 0, 80.75, 161.5 and 242.25 points after it, and the fourth ends at
        // 323.
        double x = left;
        for (auto& figure : {card->responseTimeLb(), card->crashPercentLb(), card->httpErrorPercentLb(),
                             card->networkErrorPercentLb()}) {
            // A small tolerance, since the expected position is a running sum of doubles and may
            // differ from the card's own arithmetic in the last bits.
            EXPECT_NEAR(figure->frame().origin.x, x, 1e-9);
            EXPECT_NEAR(figure->frame().size.width, c.column, 1e-9);
            x += c.column;
        }
        // The last column ends just inside the card's face.
        EXPECT_LE(x, card->cellView()->frame().size.width);
        // The ring keeps 15 points from the name.
        EXPECT_DOUBLE_EQ(card->appProgressView()->frame().origin.x - CGRectGetMaxX(card->appNameLabel()->frame()), 15);
    }
}

TEST(HomeCards, TheCardSizesItsRowFromTheRuleFiguresAndCaptions) {
    qvtest::SandboxHome home;
    platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(667));
    auto card = placedCard<AppListViewCell>();
    // The texts go in before the height is measured, because the fitting height follows from the
    // content of the labels.
    card->responseTimeLb()->setText("412.5ms");
    card->responseTime()->setText("响应时间");
    const double fitted = platform::fittingHeight(*card->contentView(), 375);
    // Measuring does not move anything: the card takes the fitted height as its frame and is laid
    // out again before its frames are read.
    card->setFrame(CGRectMake(0, 0, 375, fitted));
    card->layoutIfNeeded();
    // rule at 65 (+ the one-point frame), figure 15 below it, caption 10 below, 15 to the face's bottom, 1 of frame
    const auto caption = card->responseTime()->frame();
    EXPECT_DOUBLE_EQ(card->cellView()->frame().size.height - CGRectGetMaxY(caption), 15);
    EXPECT_DOUBLE_EQ(caption.origin.y - CGRectGetMaxY(card->responseTimeLb()->frame()), 10);
    // The edge view spans the whole fitted row, so the spacing checked above adds up to the row's
    // height with nothing left over.
    EXPECT_DOUBLE_EQ(card->cellEdgeView()->frame().size.height, fitted);
    EXPECT_GT(fitted, 100);
}

namespace homecards {

// A card with `name`, sized by its content as the table sizes its row, at the screen's width.
template <class Card>
std::shared_ptr<Card> namedCard(const std::string& name) {
    // The first layout, at the default 140 points, is a starting point; the name set next can
    // change the height that the card needs.
    auto card = placedCard<Card>();
    card->appNameLabel()->setText(name);
    const double width = UIScreen::mainScreen()->bounds().size.width;
    // The width is held at the screen's and the height alone is fitted, which is why a name that
    // wraps can make the card taller.
    card->setFrame(CGRectMake(0, 0, width, platform::fittingHeight(*card->contentView(), width)));
    card->layoutIfNeeded();
    return card;
}

// What a card shows of its name: the lines, and where the name ends against the rule's top.
struct NameShown {
    // The text of the lines as displayed, so an ellipsis put in by the cut is part of the last
    // one.
    std::vector<std::string> lines;
    bool cut;
    double roomBelow;  // from the name's bottom down to the rule
};

template <class Card>
NameShown nameShown(const std::string& name) {
    auto card = namedCard<Card>(name);
    auto label = card->appNameLabel();
    // Read after namedCard's second layout, since both the line breaks and the cut depend on the
    // label's final frame.
    const auto shown = label->displayed();
    // The difference turns negative once the name's bottom passes the rule's top, so a caller can
    // test for an overlap with a plain comparison to zero.
    return {shown.lines, shown.cut, card->dashLineView()->frame().origin.y - CGRectGetMaxY(label->frame())};
}

}  // namespace homecards

TEST(HomeCards, ANameThatWouldReachTheRuleShowsTheLinesAboveItTheLastCutWithAnEllipsis) {
    // A name of 300 characters without a break: many lines at the card's name width, which
    // would run over the rule, the figures and their captions (or the no-data card's text).
    std::string longName;
    for (int i = 0; i < 30; ++i) longName += "MonitorApp";
    for (double height : {568.0, 667.0}) {
        SCOPED_TRACE(height);
        qvtest::SandboxHome home;
        platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(height));
        // Both card classes go through the same checks, as each has to stop a long name at its own
        // rule.
        for (const auto& shown : {homecards::nameShown<AppListViewCell>(longName),
                                  homecards::nameShown<AppListNoDataCell>(longName)}) {
            EXPECT_GE(shown.roomBelow, 0);
            // An ASSERT, because the checks below take the first and last line and need them to
            // exist.
            ASSERT_EQ(shown.lines.size(), 2u);
            EXPECT_TRUE(shown.cut);
            const std::string ellipsis = "\u2026";
            // Compares the tail by bytes: the ellipsis is one character but three bytes in UTF-8,
            // so its length is taken from the string itself.
            EXPECT_EQ(shown.lines.back().substr(shown.lines.back().size() - ellipsis.size()), ellipsis);
            // A reverse search limited to position 0 is a prefix test: the first line must be the
            // untouched beginning of the name.
            EXPECT_EQ(longName.rfind(shown.lines.front(), 0), 0u) << shown.lines.front();
        }
        // A name of a line stays whole where it was.
        for (const auto& shown : {homecards::nameShown<AppListViewCell>("演示商城"),
                                  homecards::nameShown<AppListNoDataCell>("演示商城")}) {
            EXPECT_EQ(shown.lines, std::vector<std::string>{"演示商城"});
            EXPECT_FALSE(shown.cut);
            // Strictly greater than zero, unlike the long name, which may reach down to the rule
            // exactly.
            EXPECT_GT(shown.roomBelow, 0);
        }
    }
}

TEST(HomeCards, RedrawsReshapeTheDecorationWithoutAddingLayers) {
    qvtest::SandboxHome home;
    platform::ui::ScopedDeviceProfile profile(platform::ui::DeviceProfile::forScreenHeight(667));
    auto card = placedCard<AppListViewCell>();
    auto noData = placedCard<AppListNoDataCell>();
    // The baselines are taken after placedCard has drawn both cards once, so they include the
    // decoration that a first draw adds.
    const size_t edge = layerCount(card->cellEdgeView()), face = layerCount(card->cellView()),
                 rule = layerCount(card->dashLineView()), noDataRule = layerCount(noData->dashLineView());
    EXPECT_EQ(edge, 1u);
    EXPECT_EQ(rule, 1u);
    EXPECT_EQ(noDataRule, 1u);
    // Heights run from 140 to 149. The first pass repeats the size the cards already have, the
    // later ones change it, so both kinds of redraw are covered.
    for (int i = 0; i < 10; ++i) {
        for (UITableViewCell* cell :
             {static_cast<UITableViewCell*>(card.get()), static_cast<UITableViewCell*>(noData.get())}) {
            cell->setFrame(CGRectMake(0, 0, 375, 140 + i));
            cell->layoutIfNeeded();
            // displayIfNeeded draws a view that is marked, so the mark is set on every pass to
            // force a real redraw.
            cell->setNeedsDisplay();
            cell->displayIfNeeded();
        }
    }
    EXPECT_EQ(layerCount(card->cellEdgeView()), edge);
    EXPECT_EQ(layerCount(card->cellView()), face);
    EXPECT_EQ(layerCount(card->dashLineView()), rule);
    EXPECT_EQ(layerCount(noData->dashLineView()), noDataRule);
    // The gradients follow the card's last size.
    auto gradient = card->cellEdgeView()->layer()->sublayers().front();
    EXPECT_EQ(gradient->frame(), card->cellEdgeView()->bounds());
    // 149 is the last height of the loop, 140 + 9; a gradient still shaped for the first draw
    // would be 140 high.
    EXPECT_EQ(card->cellEdgeView()->bounds().size.height, 149);
}

TEST(HomeCards, ANewCardStartsWithTheRingHalfFullInItsFirstColour) {
    qvtest::SandboxHome home;
    auto card = placedCard<AppListViewCell>();
    auto ring = card->progressView();
    EXPECT_FALSE(ring->isHidden());
    // The ring is checked before any application has filled the card, so these are the values that
    // a cell starts from.
    EXPECT_DOUBLE_EQ(ring->progressValue(), 0.5);
    EXPECT_DOUBLE_EQ(ring->progressStrokeWidth(), 1.5);
    EXPECT_EQ(ring->progressColor()->hexString(), "#eb694eff");
    EXPECT_EQ(ring->progressTrackColor()->hexString(), "#566271ff");
    EXPECT_EQ(card->selectionStyle, UITableViewCellSelectionStyleNone);
}

namespace homecards {

// Leaves screenHeight as the base fixture has it, so the stored dump is tied to that default size.
class HomeDump : public qvtest::SignedInConsoleTest {};

TEST_F(HomeDump, ScreenDumpAt375x667) {
    // One application for each look of a card: with figures, without data ("dataStatus" 0), and
    // with data whose "appStatus" is 0, so that its figures do not count.
    auto apps = nlohmann::ordered_json::parse(R"([
        {"mobileAppId": 2001, "mobileAppName": "演示商城", "dataStatus": 2, "appStatus": 1,
         "data": {"score": "92", "status": 0,
                  "crashPercent": {"value": 0.12, "unit": "%"}, "httpErrorPercent": {"value": 1.5, "unit": "%"},
                  "networkErrorPercent": {"value": 0.8, "unit": "%"}, "responseTime": {"value": 412.5, "unit": "ms"}}},
        {"mobileAppId": 2003, "mobileAppName": "新接入应用", "dataStatus": 0, "appStatus": 0},
        {"mobileAppId": 2005, "mobileAppName": "演示资讯", "dataStatus": 2, "appStatus": 0}])");
    // Scripted before the root is replaced, because the new home screen asks for its list as soon
    // as it loads.
    service().setReply(qvfake::Host::Report, "POST", "/mobileApplication/mobileAppList",
                       qvfake::Reply::json({{"status", 200}, {"data", apps}}));
    AppFrame::shared().replaceRoot(AppFrame::shared().drawerController(), RootTransition::None);
    driver().settle();
    auto home = std::dynamic_pointer_cast<ApplicationViewController>(topScreen());
    ASSERT_TRUE(home);
    // Waits on the model, which has the three rows before the table has necessarily shown them;
    // the drain and the second settle let the screen catch up before the dump.
    ASSERT_TRUE(pumpUntil([&] { return home->appListVM()->rowNumber() == 3; }));
    drain(0.3);
    driver().settle();
    std::string dump = driver().dumpScreen();
    std::string source = __FILE__;
    // The expected dump lies beside this source file, found through the path the compiler was
    // given.
    std::string path = source.substr(0, source.rfind('/')) + "/home_screen_375x667.txt";
    std::ifstream in(path);
    std::stringstream expected;
    expected << in.rdbuf();
    // A missing dump fails the test even though a candidate is written next to it. The candidate
    // has its own suffix, so nothing is compared with it until someone renames it; an existing
    // dump is left as it is.
    if (!in) {
        std::ofstream(path + ".new") << dump;
        FAIL() << "no expected dump at " << path << "; wrote " << path << ".new";
    }
    EXPECT_EQ(dump, expected.str());
}

}  // namespace homecards
