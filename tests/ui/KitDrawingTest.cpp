// What the kit draws for the platform's own furniture, read back from the renderer:
// a sheet and an alert over the dimmed screen, the selected row's background, the
// grouped table's room above its first section, and the status bar of the snapshots.
#include <gtest/gtest.h>

#include "platform/ui/Renderer.h"
#include "platform/ui/StatusBarDrawing.h"
#include "platform/ui/TapTextView.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ScreenPixels.h"

namespace kitdrawingtest {

using qvtest::Colour;
using qvtest::colourAt;
using qvtest::countPixels;

bool isWhite(Colour c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// A white screen presenting the alert (or sheet) over itself.
struct Presenter {
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::string tapped;
    std::shared_ptr<UIAlertController> alert;

    explicit Presenter(UIAlertControllerStyle style) {
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        screen->view()->setBackgroundColor(UIColor::whiteColor());
        alert = UIAlertController::alertControllerWithTitle("", "", style);
        auto note = [this](std::shared_ptr<UIAlertAction> a) { tapped = a->title(); };
        alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel, note));
        alert->addAction(UIAlertAction::actionWithTitle("退出", UIAlertActionStyleDestructive, note));
        screen->presentViewController(alert, false);
    }
    std::shared_ptr<UIImage> picture() { return platform::renderView(*window, 1); }
    // The action row titled `title`, as drawn.
    std::shared_ptr<platform::ui::TapTextView> row(const std::string& title) {
        std::shared_ptr<platform::ui::TapTextView> found;
        std::function<void(const std::shared_ptr<UIView>&)> walk = [&](const std::shared_ptr<UIView>& v) {
            if (auto t = std::dynamic_pointer_cast<platform::ui::TapTextView>(v); t && t->text() == title) found = t;
            for (auto& sub : v->subviews()) walk(sub);
        };
        walk(alert->view());
        return found;
    }
};

bool isRedInk(Colour c) { return c.r > 200 && c.g < 120 && c.b < 120; }

TEST(KitDrawing, ASheetDimsTheScreenAndShowsItsRowsAtTheBottomWithTheCancelRowApart) {
    Presenter p(UIAlertControllerStyleActionSheet);
    auto picture = p.picture();
    ASSERT_TRUE(picture);
    const CGRect screen = UIScreen::mainScreen()->bounds();
    Colour top = colourAt(*picture, 100, 100);
    EXPECT_FALSE(isWhite(top)) << "the screen behind is dimmed";
    EXPECT_LT(top.brightness(), 3 * 200) << top.text();
    EXPECT_GT(top.brightness(), 3 * 80) << top.text();

    auto quit = p.row("退出"), cancel = p.row("取消");
    ASSERT_TRUE(quit && cancel);
    CGRect quitFrame = quit->convertRect(quit->bounds(), nullptr);
    CGRect cancelFrame = cancel->convertRect(cancel->bounds(), nullptr);
    EXPECT_GT(cancelFrame.origin.y, CGRectGetMaxY(quitFrame) + 1) << "the cancel row stands apart, below";
    EXPECT_GT(CGRectGetMaxY(cancelFrame), screen.size.height - 20) << "at the bottom";
    Colour rowGround = colourAt(*picture, quitFrame.origin.x + 10, quitFrame.origin.y + 10);
    EXPECT_GT(rowGround.brightness(), 3 * 230) << "rows are light over the dimmed screen: " << rowGround.text();
    EXPECT_GT(countPixels(*picture, quitFrame.origin.x, quitFrame.origin.y, CGRectGetMaxX(quitFrame),
                          CGRectGetMaxY(quitFrame), isRedInk),
              20)
        << "the destructive action is red";
    EXPECT_EQ(countPixels(*picture, cancelFrame.origin.x, cancelFrame.origin.y, CGRectGetMaxX(cancelFrame),
                          CGRectGetMaxY(cancelFrame), isRedInk),
              0);

    platform::ui::tapAt(p.window, CGPointMake(CGRectGetMidX(cancelFrame), CGRectGetMidY(cancelFrame)));
    EXPECT_EQ(p.tapped, "取消") << "a tap where the row is drawn is the row's";
}

TEST(KitDrawing, AnAlertIsALightBoxInTheMiddleWithItsTwoActionsSideBySide) {
    Presenter p(UIAlertControllerStyleAlert);
    auto picture = p.picture();
    ASSERT_TRUE(picture);
    const CGRect screen = UIScreen::mainScreen()->bounds();
    auto quit = p.row("退出"), cancel = p.row("取消");
    ASSERT_TRUE(quit && cancel);
    CGRect quitFrame = quit->convertRect(quit->bounds(), nullptr);
    CGRect cancelFrame = cancel->convertRect(cancel->bounds(), nullptr);
    EXPECT_EQ(quitFrame.origin.y, cancelFrame.origin.y);
    EXPECT_LT(CGRectGetMaxX(cancelFrame), CGRectGetMidX(quitFrame)) << "cancel on the left";
    EXPECT_NEAR(CGRectGetMaxX(cancelFrame), CGRectGetMidX(screen), 1);
    EXPECT_NEAR(CGRectGetMidY(quitFrame), CGRectGetMidY(screen), 40);
    EXPECT_GT(colourAt(*picture, CGRectGetMidX(screen), quitFrame.origin.y - 5).brightness(), 3 * 230);
    EXPECT_LT(colourAt(*picture, 10, 10).brightness(), 3 * 200) << "dimmed around the box";
}

// One section of rows whose cells carry the "#172535" selected background.
class KitDrawingRows : public NSObject {
    QV_OBJECT(KitDrawingRows)
public:
    int64_t rowCount(std::shared_ptr<UITableView>, int64_t) { return 4; }
    std::shared_ptr<UITableViewCell> cell(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
        auto c = UITableViewCell::initWithStyle(UITableViewCellStyleDefault, "row");
        c->selectedBackgroundView = UIView::initWithFrame(CGRectZero);
        c->selectedBackgroundView->setBackgroundColor(
            UIColor::colorWithRed(0x17 / 255.0, 0x25 / 255.0, 0x35 / 255.0, 1));
        if (path->row() == 2) c->selectionStyle = UITableViewCellSelectionStyleNone;
        if (path->row() == 3) {
            c->backgroundView = UIView::initWithFrame(CGRectZero);
            c->backgroundView->setBackgroundColor(UIColor::greenColor());
        }
        c->textLabel()->setText("row");
        return c;
    }
};

TEST(KitDrawing, TheSelectedRowShowsItsSelectedBackgroundUnderItsContent) {
    auto table = UITableView::initWithFrame(CGRectMake(0, 0, 320, 176), UITableViewStylePlain);
    auto rows = std::make_shared<KitDrawingRows>();
    table->setDataSource(rows);
    auto rowColour = [&](int64_t row) {
        auto picture = platform::renderView(*table, 2);
        return picture ? colourAt(*picture, 300, 44 * static_cast<double>(row) + 22) : Colour{};
    };
    EXPECT_TRUE(isWhite(rowColour(1)));
    table->selectRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0), false, UITableViewScrollPositionNone);
    EXPECT_EQ(rowColour(1), (Colour{0x17, 0x25, 0x35, 255})) << rowColour(1).text();
    EXPECT_TRUE(isWhite(rowColour(0)));
    auto picture = platform::renderView(*table, 2);
    EXPECT_GT(countPixels(*picture, 0, 44, 120, 88, [](Colour c) { return c.brightness() < 3 * 20; }), 10)
        << "the text stays over the mark";

    table->selectRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0), false, UITableViewScrollPositionNone);
    EXPECT_TRUE(isWhite(rowColour(2))) << "no mark with the selection style none";
    EXPECT_TRUE(isWhite(rowColour(1))) << "the old row lost its mark";
    EXPECT_EQ(rowColour(3), (Colour{0, 255, 0, 255})) << "the background view of a row not selected";
}

TEST(KitDrawing, AGroupedTableLeavesRoomAboveItsFirstSectionUnlessItHasAHeaderView) {
    auto rows = std::make_shared<KitDrawingRows>();
    for (auto [style, header, top] : {std::tuple{UITableViewStyleGrouped, 0.0, 35.0},
                                      std::tuple{UITableViewStyleGrouped, 10.0, 10.0},
                                      std::tuple{UITableViewStylePlain, 0.0, 0.0}}) {
        SCOPED_TRACE(std::to_string(style) + " header " + std::to_string(header));
        auto table = UITableView::initWithFrame(CGRectMake(0, 0, 320, 400), style);
        if (header > 0) table->setTableHeaderView(UIView::initWithFrame(CGRectMake(0, 0, 320, header)));
        table->setDataSource(rows);
        EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).origin.y, top);
        EXPECT_EQ(table->contentSize().height, top + 4 * 44);
    }
}

TEST(KitDrawing, SnapshotsCarryTheStatusBarInTheApplicationsStyleAndScreenshotsDoNot) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto app = UIApplication::sharedApplication();
    const auto style = app->statusBarStyle();
    const double bar = UIScreen::mainScreen()->statusBarHeight();
    const double width = UIScreen::mainScreen()->bounds().size.width;
    for (auto [look, ground] : {std::pair{UIStatusBarStyleLightContent, UIColor::blackColor()},
                                std::pair{UIStatusBarStyleDefault, UIColor::whiteColor()}}) {
        SCOPED_TRACE(look);
        app->setStatusBarStyle(look);
        window->setBackgroundColor(ground);
        auto screenshot = platform::renderView(*window, 2);
        ASSERT_TRUE(screenshot);
        auto snapshot = platform::screenWithStatusBar(*screenshot);
        ASSERT_TRUE(snapshot);
        const Colour groundColour = colourAt(*screenshot, 1, 1);
        auto glyph = [&](Colour c) { return std::abs(c.brightness() - groundColour.brightness()) > 3 * 128; };
        EXPECT_EQ(countPixels(*screenshot, 0, 0, width, bar, glyph), 0) << "the application's screenshot has none";
        EXPECT_GT(countPixels(*snapshot, 0, 0, 60, bar, glyph), 20) << "signal on the left";
        EXPECT_GT(countPixels(*snapshot, width / 2 - 25, 0, width / 2 + 25, bar, glyph), 20) << "the time";
        EXPECT_GT(countPixels(*snapshot, width - 40, 0, width, bar, glyph), 40) << "the battery";
        EXPECT_EQ(countPixels(*snapshot, 0, bar, width, bar + 40, glyph), 0) << "nothing below the bar";
    }
    app->setStatusBarStyle(style);
}

}  // namespace kitdrawingtest

QV_REGISTER_CLASS_AS(kitdrawingtest::KitDrawingRows, "KitDrawingRows", NSObject,
                     QV_METHOD("tableView:numberOfRowsInSection:", rowCount),
                     QV_METHOD("tableView:cellForRowAtIndexPath:", cell))
