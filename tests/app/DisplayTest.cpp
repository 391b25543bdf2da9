// The console's view helpers: colour strings, the error display and loading
// overlay, the styled button, frame accessors, alarm row colours, the dashed
// line, the toast and the drawer's double-tap preview.
#include <gtest/gtest.h>

#include "app/Common.h"
#include "app/ProgressOverlayQV.h"
#include "app/QVButton.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/UIColorExtension.h"
#include "app/UIViewExtension.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/SideDrawerController.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ShownTexts.h"

namespace {

// The text has the form #rrggbbaa, and a null colour reads "nil", which the button tests use to
// tell an unset colour from a transparent one.
std::string hexOf(const std::shared_ptr<UIColor>& color) { return platform::ui::colorText(color); }

// Moves the clock first and then runs the main loop until it is idle, so that whatever has come
// due takes effect before the next check.
void advance(platform::ScopedManualClock& clock, double seconds) {
    clock->advanceSeconds(seconds);
    NSRunLoop::mainRunLoop()->runUntilIdle();
}

TEST(ColorFromHexCode, ReadsTheConsolesColourStrings) {
    // Every # is dropped, wherever it stands. Three characters are doubled and six get full alpha,
    // so "fff" becomes ffffffff. Other lengths are read as one number in rrggbbaa order: "ff" is
    // 000000ff, which is black with full alpha. Nine digits stop at ffffffff, and text without hex
    // digits gives a transparent colour. " 12" counts as three characters, hence 001122ff.
    const std::pair<const char*, const char*> table[] = {
        {"#1d2e42", "#1d2e42ff"},  {"1d2e42", "#1d2e42ff"},   {"1D2E42", "#1d2e42ff"},  {"##1d2e42", "#1d2e42ff"},
        {"1d#2e42#", "#1d2e42ff"}, {"fff", "#ffffffff"},      {"#fff", "#ffffffff"},    {"ff000080", "#ff000080"},
        {"1d2e42f", "#01d2e42f"},  {"1d2e42 ", "#001d2e42"},  {"ff", "#000000ff"},      {"ffff", "#0000ffff"},
        {"ec3a3a", "#ec3a3aff"},   {"0x1d2e42ff", "#1d2e42ff"}, {"fffffffff", "#ffffffff"}, {"", "#00000000"},
        {"zzz", "#00000000"},      {"#", "#00000000"},        {" 12", "#001122ff"},
    };
    for (const auto& [text, expected] : table) EXPECT_EQ(hexOf(UIColor_Extension::colorFromHexCode(text)), expected) << text;
    auto exact = UIColor_Extension::colorFromHexCode("ff000080");
    EXPECT_FLOAT_EQ(static_cast<float>(exact->alpha()), 128.0f / 255.0f);
    EXPECT_EQ(hexOf(UIColor_Extension::colorWithHex(0x0085c9, 1)), "#0085c9ff");
    // An alpha of 0.5 is 127.5 out of 255 and is shown rounded up to 128, which is 80 in hex.
    EXPECT_EQ(hexOf(UIColor_Extension::colorWith255Red(254, 123, 0, 0.5)), "#fe7b0080");
}

TEST(ErrorTexts, CodesAndMessagesMapToTheirTexts) {
    // Codes without a text of their own, here 0, -1004 and 200, share the general failure text.
    const std::pair<long, const char*> codes[] = {
        {-1009, "网络连接失败，请检查网络设置"}, {-1005, "网络连接中断"}, {-1001, "网络连接超时，请稍候再试"},
        {999, "没有更多数据了"}, {0, "网络连接失败"}, {-1004, "网络连接失败"}, {200, "网络连接失败"}};
    for (const auto& [code, text] : codes) EXPECT_EQ(Common::textForErrorCode(code), text) << code;
    // No text at all, rather than the general one. ErrorDisplay below relies on this code leaving
    // the screen untouched.
    EXPECT_EQ(Common::textForErrorCode(-999), std::nullopt);

    // Messages match exactly: "请求超时。" with its full stop has its own text, while the same words
    // without it fall through to the general one, as the empty message does. Two of the messages
    // map to themselves.
    const std::pair<const char*, const char*> messages[] = {
        {"请求超时。", "网络连接超时，请稍候再试"},
        {"似乎已断开与互联网的连接。", "网络连接失败，请检查网络设置"},
        {"网络开小差了 请尝试下拉刷新", "网络开小差了 请尝试下拉刷新"},
        {"没有更多数据了", "没有更多数据了"},
        {"请求失败", "网络连接超时"},
        {"The request timed out.", "网络连接超时"},
        {"请求超时", "网络连接超时"},
        {"", "网络连接超时"}};
    for (const auto& [message, text] : messages) EXPECT_EQ(Common::textForErrorMessage(message), text) << message;
}

// A window with a screen as the key window's root.
struct Stage {
    // Declared first, so the manual clock is in place before the window and screen are built and
    // is removed only after they are gone.
    platform::ScopedManualClock clock;
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    // With a root given, screen stays unattached, and tests that pass one have to use their own
    // controllers.
    explicit Stage(std::shared_ptr<UIViewController> root = nullptr) {
        window->setRootViewController(root ? root : screen);
        window->makeKeyAndVisible();
    }
    // Looks at direct subviews only and skips overlays that are still attached but no longer
    // showing.
    std::vector<std::shared_ptr<ProgressOverlay>> overlays(const std::shared_ptr<UIView>& view) const {
        std::vector<std::shared_ptr<ProgressOverlay>> out;
        for (const auto& v : view->subviews())
            if (auto hud = std::dynamic_pointer_cast<ProgressOverlay>(v); hud && hud->isShowing()) out.push_back(hud);
        return out;
    }
};

TEST(ErrorDisplay, ShowsOnTheVisibleScreenForOneSecondReplacingEarlierOverlays) {
    Stage stage;
    auto view = stage.screen->view();
    ProgressOverlay_QV::showMessage(ShownText::loading, view);
    Common::showErrorMsg(stage.screen.get(), ShownText::requestFailed);
    auto shown = stage.overlays(view);
    // An assertion, because the lines below read the first element.
    ASSERT_EQ(shown.size(), 1u) << "the loading overlay was hidden first";
    EXPECT_EQ(shown[0]->labelText, "网络连接超时");
    EXPECT_EQ(shown[0]->mode, ProgressOverlayModeText);
    advance(stage.clock, 0.99);
    EXPECT_EQ(stage.overlays(view).size(), 1u);
    // The remaining hundredth completes the second, and the hide animation has to run out as well
    // before the overlay counts as gone.
    advance(stage.clock, 0.01 + ProgressOverlay::kAnimationDuration);
    EXPECT_TRUE(stage.overlays(view).empty());

    Common::showErrorCode(stage.screen.get(), 0);
    EXPECT_EQ(stage.overlays(view).at(0)->labelText, "网络连接失败");
    Common::showErrorCode(stage.screen.get(), -999);
    EXPECT_EQ(stage.overlays(view).at(0)->labelText, "网络连接失败") << "-999 changes nothing";
    // The clock does not move between this call and the check, so hiding must take effect at once.
    Common::hideProgress(stage.screen.get());
    EXPECT_TRUE(stage.overlays(view).empty());
}

TEST(ErrorDisplay, CurrentViewIsTheSelectedTabsVisibleScreenElseTheKeyWindow) {
    auto inner = std::make_shared<UIViewController>();
    auto top = std::make_shared<UIViewController>();
    auto nav = UINavigationController::initWithRootViewController(inner);
    // Pushed without animation, so top is the visible screen straight away.
    nav->pushViewController(top, false);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({nav});
    Stage stage(tabs);
    // With no controller given, the search starts at the key window's root and goes through the
    // tab and navigation controllers down to the pushed screen, not to inner.
    EXPECT_EQ(Common::currentView(nullptr), top->view());
    stage.window->setRootViewController(nav);
    EXPECT_EQ(Common::currentView(nullptr), top->view());
    // Without a root controller there is no screen to find, so the window itself is the view to
    // draw on.
    stage.window->setRootViewController(nullptr);
    EXPECT_EQ(Common::currentView(nullptr), stage.window);
}

TEST(LoadingOverlay, OnePerViewUntilHiddenAndTheLastWindowWhenNoViewIsGiven) {
    Stage stage;
    auto view = stage.screen->view();
    auto first = ProgressOverlay_QV::showMessage(ShownText::loading, view);
    auto again = ProgressOverlay_QV::showMessage(ShownText::loading, view);
    EXPECT_EQ(first, again) << "a new load reuses the showing overlay";
    // Thirty seconds is far beyond the life of an error display or a toast, so a timed hide would
    // show up here.
    advance(stage.clock, 30);
    EXPECT_TRUE(first->isShowing()) << "stays until hidden";
    ProgressOverlay_QV::hideHUDForView(view);
    EXPECT_FALSE(first->isShowing());

    // Without a view the overlay goes on the window, and hideHUD, which takes no view either, has
    // to find it there.
    auto onWindow = ProgressOverlay_QV::showMessage("x");
    EXPECT_EQ(onWindow->superview(), stage.window);
    ProgressOverlay_QV::hideHUD();
    EXPECT_FALSE(onWindow->isShowing());
}

TEST(Toast, ShowsItsOwnOverlayOnTheViewAndHidesAfterTwoSeconds) {
    Stage stage;
    auto view = stage.screen->view();
    auto first = QuvarelTool::showAlert("登录失败", view);
    // A second toast on the same view gets its own overlay, unlike a loading message, which reuses
    // the one showing.
    auto second = QuvarelTool::showAlert("提交成功", view);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->mode, ProgressOverlayModeCustomView);
    EXPECT_EQ(first->labelText, "登录失败");
    EXPECT_EQ(hexOf(first->labelColor), "#eef2f6ff");
    // The size depends on the screen height: 13 points at a height of 667, otherwise 14.
    EXPECT_EQ(first->labelFont->pointSize(), UIScreen::mainScreen()->bounds().size.height == 667 ? 13 : 14);
    EXPECT_EQ(first->minSize, CGSizeMake(127, 80));
    auto image = std::dynamic_pointer_cast<UIImageView>(first->customView);
    ASSERT_TRUE(image && image->image());
    EXPECT_EQ(image->image()->name(), "login_wrong");
    EXPECT_EQ(image->frame().size, CGSizeMake(22, 22));
    advance(stage.clock, 1.99);
    EXPECT_TRUE(first->isShowing());
    advance(stage.clock, 0.01);
    // The fade is advanced separately, after the hide at two seconds has run. Both toasts must
    // then be detached from the view, not merely invisible.
    advance(stage.clock, ProgressOverlay::kAnimationDuration);
    EXPECT_FALSE(first->superview());
    EXPECT_FALSE(second->superview());
}

TEST(QVButton, AnySystemTypeMakesACustomButtonAndStylesSetTheirColours) {
    auto button = UIButton::buttonWithType<QVButton>(UIButtonTypeSystem);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->buttonType(), UIButtonTypeCustom);
    EXPECT_FALSE(button->topColor);
    EXPECT_EQ(button->buttonRadius, 0);

    // The expected colours are in the form hexOf gives, where "nil" means that the style leaves
    // the colour unset on a new button.
    struct Case {
        int32_t style;
        const char *top, *bottom, *border;
    } cases[] = {
        {0, "#465464ff", "#344355ff", "nil"}, {1, "#334255ff", "#334255ff", "nil"}, {2, "#2f435bff", "#2f435bff", "nil"},
        {3, "#334255ff", "nil", "nil"},       {4, "#868686ff", "#434243ff", "#1e1e1eff"},
        {5, "#ce8dedff", "#9a5ec8ff", "#5d2b8aff"}, {6, "nil", "nil", "nil"}, {-1, "nil", "nil", "nil"},
    };
    for (const auto& c : cases) {
        auto b = QVButton::button();
        // Set beforehand to show what a style resets: 0 to 5 clear the inner colour, while the
        // unknown styles 6 and -1 leave it red. The flat flag is cleared in every case.
        b->inneColor = UIColor::redColor();
        b->isFlat = true;
        b->setStyleType(c.style);
        SCOPED_TRACE(c.style);
        EXPECT_EQ(hexOf(b->topColor), c.top);
        EXPECT_EQ(hexOf(b->bottomColor), c.bottom);
        EXPECT_EQ(hexOf(b->borderColor), c.border);
        EXPECT_EQ(hexOf(b->inneColor), c.style >= 0 && c.style <= 5 ? "nil" : "#ff0000ff");
        EXPECT_FALSE(b->isFlat);
        // The radius, font and title colours from here on are the same for each style, including
        // the unknown ones.
        EXPECT_EQ(b->buttonRadius, 5);
        EXPECT_EQ(b->titleLabel()->font()->fontName(), "HelveticaNeue");
        EXPECT_EQ(hexOf(b->titleColorForState(UIControlStateHighlighted)), "#000000ff");
        EXPECT_EQ(hexOf(b->titleShadowColorForState(UIControlStateDisabled)), "#00000000");
    }
    auto kept = QVButton::button();
    kept->setStyleType(0);
    // In the table style 3 has no bottom colour because the button was new. Here the one from
    // style 0 survives, so the result depends on what was applied before.
    kept->setStyleType(3);
    EXPECT_EQ(hexOf(kept->topColor), "#334255ff");
    EXPECT_EQ(hexOf(kept->bottomColor), "#344355ff") << "style 3 keeps the bottom colour";
}

// The background operations of one draw, after the clip.
std::vector<DrawOperation> drawn(QVButton& button) {
    // Marks the button as dirty first, so that displayIfNeeded draws even when nothing has changed
    // since the last draw.
    button.setNeedsDisplay();
    button.displayIfNeeded();
    return button.lastDrawing().operations();
}

TEST(QVButton, DrawsAGradientTurnedOverWhilePressedAFlatFillAndBorders) {
    auto b = QVButton::button();
    b->setFrame(CGRectMake(0, 0, 200, 40));
    b->setStyleType(0);
    auto ops = drawn(*b);
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[0].kind, DrawOperation::Kind::Clip);
    // The clip has to come first, since it limits only what is drawn after it. Its radius of 5
    // comes from setStyleType.
    EXPECT_EQ(ops[0].path->pathText(), UIBezierPath::bezierPathWithRoundedRect(CGRectMake(0, 0, 200, 40), 5)->pathText());
    auto gradient = b->lastDrawing().operationsOfKind(DrawOperation::Kind::LinearGradient);
    ASSERT_EQ(gradient.size(), 1u);
    EXPECT_EQ(hexOf(gradient[0].gradient->colors.at(0)), "#465464ff");
    EXPECT_EQ(hexOf(gradient[0].gradient->colors.at(1)), "#344355ff");
    // Start and end share the same x, so the gradient runs straight down over the full height of
    // 40.
    EXPECT_EQ(gradient[0].start, CGPointMake(140, 0));
    EXPECT_EQ(gradient[0].end, CGPointMake(140, 40));
    EXPECT_EQ(gradient[0].options, 0);

    int before = b->drawCount();
    // This does not use drawn(), whose own setNeedsDisplay would hide whether the highlight alone
    // asks for a redraw.
    b->setHighlighted(true);
    EXPECT_TRUE(b->needsDisplay()) << "a highlight change redraws";
    b->displayIfNeeded();
    EXPECT_EQ(b->drawCount(), before + 1);
    gradient = b->lastDrawing().operationsOfKind(DrawOperation::Kind::LinearGradient);
    // The two colours have changed places while the points stay as they were, which makes the
    // button look pressed in.
    EXPECT_EQ(hexOf(gradient.at(0).gradient->colors.at(0)), "#344355ff");
    EXPECT_EQ(hexOf(gradient.at(0).gradient->colors.at(1)), "#465464ff");

    auto solid = QVButton::button();
    solid->setFrame(CGRectMake(0, 0, 100, 30));
    solid->setStyle(UIColor_Extension::colorFromHexCode("#334255"), nullptr);
    drawn(*solid);
    gradient = solid->lastDrawing().operationsOfKind(DrawOperation::Kind::LinearGradient);
    EXPECT_EQ(hexOf(gradient.at(0).gradient->colors.at(1)), "#334255ff") << "no bottom colour: one solid colour";

    auto flat = QVButton::button();
    flat->setFrame(CGRectMake(0, 0, 100, 30));
    // The first colour is for the pressed state and the second for rest: blue is filled now, and
    // red once the button is highlighted below.
    flat->setFlatStyle(UIColor::redColor(), UIColor::blueColor());
    flat->setBorderStyle(UIColor::greenColor(), UIColor::whiteColor());
    drawn(*flat);
    auto fills = flat->lastDrawing().operationsOfKind(DrawOperation::Kind::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(hexOf(fills[0].color), "#0000ffff") << "at rest: the bottom colour";
    auto strokes = flat->lastDrawing().operationsOfKind(DrawOperation::Kind::StrokePath);
    // The outer border is stroked first at width 2, then the inner one at width 1 on top of it.
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(hexOf(strokes[0].color), "#00ff00ff");
    EXPECT_EQ(strokes[0].lineWidth, 2);
    EXPECT_EQ(hexOf(strokes[1].color), "#ffffffff");
    EXPECT_EQ(strokes[1].lineWidth, 1);
    // The inner path starts 1.5 points in and is 2 points smaller each way: 100 by 30 becomes 98
    // by 28. The radius is 0 because no style type was set on this button.
    EXPECT_EQ(strokes[1].path->pathText(), UIBezierPath::bezierPathWithRoundedRect(CGRectMake(1.5, 1.5, 98, 28), 0)->pathText());
    flat->setHighlighted(true);
    drawn(*flat);
    EXPECT_EQ(hexOf(flat->lastDrawing().operationsOfKind(DrawOperation::Kind::FillRect).at(0).color), "#ff0000ff");

    // With no colours set there is neither a gradient nor a border to draw.
    auto bare = QVButton::button();
    bare->setFrame(CGRectMake(0, 0, 100, 30));
    auto bareOps = drawn(*bare);
    EXPECT_TRUE(bare->lastDrawing().operationsOfKind(DrawOperation::Kind::LinearGradient).empty());
    EXPECT_TRUE(bare->lastDrawing().operationsOfKind(DrawOperation::Kind::StrokePath).empty());
}

TEST(FrameAccessors, EachSetterReplacesOnePartOfTheFrame) {
    auto view = UIView::make<UIView>(CGRectMake(1, 2, 3, 4));
    using namespace UIView_Extension;
    // Single parts and whole pairs are mixed on purpose: setY after setOrigin turns (5, 6) into
    // (5, 9), and setWidth after setSize turns 7 by 8 into 11 by 8, so each setter must keep the
    // other parts.
    setX(*view, 10);
    setHeight(*view, 40);
    EXPECT_EQ(view->frame(), CGRectMake(10, 2, 3, 40));
    setOrigin(*view, CGPointMake(5, 6));
    setSize(*view, CGSizeMake(7, 8));
    setY(*view, 9);
    setWidth(*view, 11);
    EXPECT_EQ(view->frame(), CGRectMake(5, 9, 11, 8));
    EXPECT_EQ(x(*view) + y(*view) + width(*view) + height(*view), 33);
    EXPECT_EQ(origin(*view), CGPointMake(5, 9));
    EXPECT_EQ(size(*view), CGSizeMake(11, 8));
}

TEST(AlarmRowColours, ColourTheRowHideTheMarkerForNotifiesAndLeaveOthersAlone) {
    struct Case {
        const char* incident;
        int64_t level;
        const char *background, *marker;
        bool hidden;
    } cases[] = {
        {"rv.message.event.incident.open", 2, "#283143ff", "#eb694eff", false},
        {"rv.message.event.incident.alarm.open", 1, "#273643ff", "#dfcb56ff", false},
        {"rv.message.event.incident.open", 0, "#123456ff", "#654321ff", false},
        {"rv.message.event.incident.closed", 0, "#223547ff", "#76c0abff", false},
        {"rv.message.event.incident.notify.open", 2, "#29394cff", "#654321ff", true},
        {"rv.message.event.incident.notify.close", 1, "#29394cff", "#654321ff", true},
        {"other", 2, "#123456ff", "#654321ff", false},
    };
    for (const auto& c : cases) {
        auto content = UIView::make<UIView>();
        auto marker = UIView::make<UIView>();
        // No rule uses these two starting colours, so finding them afterwards proves that the view
        // was left alone.
        content->setBackgroundColor(UIColor_Extension::colorFromHexCode("123456"));
        marker->setBackgroundColor(UIColor_Extension::colorFromHexCode("654321"));
        QuvarelConst::cellContentViewBkColor(content, marker, c.incident, c.level);
        SCOPED_TRACE(std::string(c.incident) + " " + std::to_string(c.level));
        EXPECT_EQ(hexOf(content->backgroundColor()), c.background);
        EXPECT_EQ(hexOf(marker->backgroundColor()), c.marker);
        EXPECT_EQ(marker->isHidden(), c.hidden);
    }
    // The closed rule colours the marker but does not touch its hidden flag. Code that reuses a
    // row's views must therefore show the marker itself after a notify row.
    auto reused = UIView::make<UIView>();
    reused->setHidden(true);
    QuvarelConst::cellContentViewBkColor(UIView::make<UIView>(), reused, "rv.message.event.incident.closed", 0);
    EXPECT_TRUE(reused->isHidden()) << "nothing shows a hidden marker again";
    // A missing view is skipped; the other is still coloured.
    auto lone = UIView::make<UIView>();
    // The same view serves first as the marker and then as the content, so it takes the marker
    // colour here and the background colour in the next call.
    QuvarelConst::cellContentViewBkColor(nullptr, lone, "rv.message.event.incident.open", 2);
    EXPECT_EQ(hexOf(lone->backgroundColor()), "#eb694eff");
    QuvarelConst::cellContentViewBkColor(lone, nullptr, "rv.message.event.incident.closed", 0);
    EXPECT_EQ(hexOf(lone->backgroundColor()), "#223547ff");
}

TEST(DashLine, OneLayerPerViewReshapedOnEachCall) {
    auto view = UIView::make<UIView>(CGRectMake(0, 0, 300, 1));
    // A foreign layer sits in the view first. The dash line must neither take it for its own nor
    // remove it, so the expected total is two.
    view->layer()->addSublayer(CALayer::layer());
    QuvarelTool::drawDashLine(view, 3, 2, UIColor::grayColor());
    QuvarelTool::drawDashLine(view, 3, 2, UIColor::grayColor());
    ASSERT_EQ(view->layer()->sublayers().size(), 2u) << "added once, on top";
    auto dash = std::dynamic_pointer_cast<CAShapeLayer>(view->layer()->sublayers().back());
    ASSERT_TRUE(dash);
    EXPECT_EQ(dash->bounds(), CGRectMake(0, 0, 300, 1));
    // The layer is centred on half the width, 300 / 2 = 150, while y is the full height of 1. The
    // line width follows the height too.
    EXPECT_EQ(dash->position(), CGPointMake(150, 1));
    EXPECT_EQ(dash->lineWidth, 1);
    EXPECT_EQ(dash->lineDashPattern, (std::vector<double>{3, 2}));
    EXPECT_EQ(dash->lineJoin, kCALineJoinRound);
    EXPECT_EQ(hexOf(dash->fillColor), "#00000000");
    EXPECT_EQ(dash->path->pathText(), "M 0 0 L 300 0");

    view->setFrame(CGRectMake(0, 0, 120, 2));
    // Reshapes the existing layer to the new frame without being given a pattern or colour: the
    // centre moves to 120 / 2 = 60, and the line becomes 2 thick.
    QuvarelTool::layoutDashLine(view);
    EXPECT_EQ(dash->bounds(), CGRectMake(0, 0, 120, 2));
    EXPECT_EQ(dash->position(), CGPointMake(60, 2));
    EXPECT_EQ(dash->lineWidth, 2);
    EXPECT_EQ(dash->path->pathText(), "M 0 0 L 120 0");
    QuvarelTool::drawDashLine(view, 4, 4, UIColor::redColor());
    EXPECT_EQ(view->layer()->sublayers().size(), 2u);
    // Read through the pointer taken before this call, so the new colour went to the same layer
    // and not to a replacement.
    EXPECT_EQ(hexOf(dash->strokeColor), "#ff0000ff");
}

TEST(DrawerPreview, DoubleTapsWithOneOrTwoFingersBounceTheDrawerThatHoldsTheScreen) {
    auto screen = std::make_shared<UIViewController>();
    // The drawer holds a navigation controller, which in turn holds the screen, so the drawer has
    // to be found through more than one parent.
    auto drawer = SideDrawerController::initWithCenterViewController(UINavigationController::initWithRootViewController(screen),
                                                                     std::make_shared<UIViewController>());
    Stage stage(drawer);
    QuvarelTool::addTapGestureRecognizeToVC(screen);
    // One recogniser for each finger count.
    ASSERT_EQ(screen->view()->gestureRecognizers().size(), 2u);
    platform::ui::tap(screen->view(), 1, 1);
    EXPECT_EQ(drawer->bounceCount(), 0) << "a single tap does nothing";
    // The arguments are the number of taps and then the number of fingers, so these are a
    // one-finger and a two-finger double tap, each worth one bounce.
    platform::ui::tap(screen->view(), 2, 1);
    platform::ui::tap(screen->view(), 2, 2);
    EXPECT_EQ(drawer->bounceCount(), 2);

    // A screen outside any drawer bounces none, not even the drawer on show.
    auto loose = std::make_shared<UIViewController>();
    QuvarelTool::addTapGestureRecognizeToVC(loose);
    loose->view()->setFrame(CGRectMake(0, 0, 100, 100));
    // The stage still shows the drawer, so a search from the key window instead of from the tapped
    // screen would raise the count above 2.
    platform::ui::tap(loose->view(), 2, 1);
    platform::ui::tap(loose->view(), 2, 2);
    EXPECT_EQ(drawer->bounceCount(), 2);
}

}  // namespace
