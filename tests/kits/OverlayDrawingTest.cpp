// What a progress overlay puts on the screen, read back from the renderer: the dark
// box over the view with its spinner, custom view and texts, the dimmed background
// only when asked, and which touches it holds.
#include <gtest/gtest.h>

#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ScreenPixels.h"

namespace {

using qvtest::Colour;
using qvtest::colourAt;
using qvtest::countPixels;

// Exact white, with no tolerance, so even slight dimming of the screen makes it false.
bool isWhite(Colour c) { return c.r == 255 && c.g == 255 && c.b == 255; }
// The limits below are written as three times a channel level; on that scale 600 means an average
// above 200 per channel. That picks out light text and spokes but not the dark box.
bool isBright(Colour c) { return c.a == 255 && c.brightness() > 600; }

// A white screen with its own bar at the top holding a back button, as the
// reset screens have.
struct Screen {
    // The window fills the screen and holds the view, so taps go through ordinary hit testing,
    // while overlays are added to the view and not to the window.
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    std::shared_ptr<UIView> view = UIView::initWithFrame(UIScreen::mainScreen()->bounds());
    std::shared_ptr<UIButton> back = UIButton::buttonWithType(UIButtonTypeCustom);
    Screen() {
        view->setBackgroundColor(UIColor::whiteColor());
        back->setFrame(CGRectMake(15, 30, 20, 20));
        view->addSubview(back);
        window->addSubview(view);
        window->makeKeyAndVisible();
    }
    // Renders the view, not the window, so an overlay shows up only if it sits inside this view.
    // At 1 the pixels line up with points, which lets the tests pass frame coordinates straight to
    // colourAt and countPixels.
    std::shared_ptr<UIImage> picture() { return platform::renderView(*view, 1); }
    CGPoint middle() const { return {CGRectGetMidX(view->bounds()), CGRectGetMidY(view->bounds())}; }
};

}  // namespace

TEST(OverlayDrawing, AToastIsADarkBoxWithItsTextInTheMiddleAndLetsTapsThrough) {
    Screen s;
    // The baseline proves the middle is white beforehand, so the dark pixels found later must come
    // from the toast.
    auto before = s.picture();
    ASSERT_TRUE(before);
    ASSERT_TRUE(isWhite(colourAt(*before, s.middle().x, s.middle().y)));

    auto toast = ProgressOverlay::showToast("发送成功", s.view, 2.0);
    auto after = s.picture();
    ASSERT_TRUE(after);
    CGRect box = toast->boxFrame();
    ASSERT_FALSE(CGRectIsEmpty(box));
    EXPECT_NEAR(CGRectGetMidX(box), s.middle().x, 1);
    EXPECT_NEAR(CGRectGetMidY(box), s.middle().y, 1);
    // Despite the name, this samples 12 points in from the box's top left corner, since the middle
    // could land on a light stroke of the text. The limit 3 * 80 = 240 is far below white's 765.
    Colour centre = colourAt(*after, box.origin.x + 12, box.origin.y + 12);
    EXPECT_LT(centre.brightness(), 3 * 80) << "the box is dark over the white screen: " << centre.text();
    EXPECT_GT(countPixels(*after, box.origin.x, box.origin.y, CGRectGetMaxX(box), CGRectGetMaxY(box), isBright), 20)
        << "the text is light on the box";
    EXPECT_TRUE(isWhite(colourAt(*after, 10, 600))) << "no dimming around a toast";

    // The tap may land on the button or on a view inside it, so both count as reaching the button.
    auto hit = platform::ui::tap(s.back);
    EXPECT_TRUE(hit && (hit == s.back || hit->isDescendantOfView(s.back))) << "the toast holds no touch";
}

TEST(OverlayDrawing, ASpinnerOverlayDimsOnlyWhenAskedAndHoldsTouchesBelowTheBars) {
    for (bool dim : {false, true}) {
        SCOPED_TRACE(dim ? "dimmed" : "plain");
        Screen s;
        auto hud = ProgressOverlay::showHUDAddedTo(s.view, false);
        // Set after the overlay is already showing, so the flag has to take effect at the next
        // picture.
        hud->dimBackground = dim;
        auto picture = s.picture();
        ASSERT_TRUE(picture);
        CGRect box = hud->boxFrame();
        ASSERT_FALSE(CGRectIsEmpty(box));
        EXPECT_GT(countPixels(*picture, box.origin.x, box.origin.y, CGRectGetMaxX(box), CGRectGetMaxY(box), isBright),
                  10)
            << "the spinner's spokes";
        Colour around = colourAt(*picture, 10, 600);
        if (dim) {
            // The two bounds keep dimming moderate: the sum must fall between 180 and 600, darker
            // than white's 765 but well short of black.
            EXPECT_LT(around.brightness(), 3 * 200) << around.text();
            EXPECT_GT(around.brightness(), 3 * 60) << around.text();
        } else {
            EXPECT_TRUE(isWhite(around)) << around.text();
        }
        // The overlay itself is returned as the hit view, so a tap on the plain screen area stops
        // there, even when the background is not dimmed.
        EXPECT_EQ(platform::ui::tapAt(s.window, CGPointMake(100, 400)), hud) << "the screen under it waits";
        // The back button spans y 30 to 50, near the top, and still gets its tap although the
        // overlay was added to the same view after it.
        auto hit = platform::ui::tap(s.back);
        EXPECT_TRUE(hit && (hit == s.back || hit->isDescendantOfView(s.back))) << "the bar stays usable";
    }
}

// A toast only tells, whether it is text alone or a picture over its text: a tap under
// its box reaches the screen. An overlay that shows work going on holds it.
TEST(OverlayDrawing, AToastOfTextOrOfACustomViewLetsATapUnderItsBoxThroughAndALoadingOverlayHoldsIt) {
    // Each row names a mode and whether the overlay is expected to keep the tap; holds picks the
    // expected hit view at the end of the loop.
    struct Case {
        const char* name;
        ProgressOverlayMode mode;
        bool holds;
    } cases[] = {
        {"text toast", ProgressOverlayModeText, false},
        {"custom-view toast", ProgressOverlayModeCustomView, false},
        {"spinner", ProgressOverlayModeIndeterminate, true},
        {"progress disc", ProgressOverlayModeDeterminate, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        auto under = UIButton::buttonWithType(UIButtonTypeCustom);
        // A 120 by 60 button centred on the view's middle, where the overlay puts its box, so a
        // tap on the button is also a tap on the box.
        under->setFrame(CGRectMake(s.middle().x - 60, s.middle().y - 30, 120, 60));
        s.view->addSubview(under);
        auto overlay = ProgressOverlay::showHUDAddedTo(s.view, false);
        overlay->mode = c.mode;
        overlay->labelText = "用户名或密码错误";
        // Set for every mode, not just the custom view one, so the mode is the only thing that
        // differs between rows.
        overlay->customView = UIView::initWithFrame(CGRectMake(0, 0, 22, 22));
        // Rendering comes before boxFrame() is read, so the box has its size for the current mode
        // and label.
        ASSERT_TRUE(s.picture());
        ASSERT_TRUE(CGRectContainsPoint(overlay->boxFrame(), s.middle())) << "the box covers the button";

        auto hit = platform::ui::tap(under);
        EXPECT_EQ(hit, c.holds ? std::shared_ptr<UIView>(overlay) : std::shared_ptr<UIView>(under));
    }
}

TEST(OverlayDrawing, TextsSetAfterShowingAndACustomViewAppearAtTheNextPicture) {
    Screen s;
    auto hud = ProgressOverlay::showHUDAddedTo(s.view, false);
    ASSERT_TRUE(s.picture());
    // The width is copied out here because the same overlay is laid out again once the label is
    // set.
    const double spinnerOnly = hud->boxFrame().size.width;
    hud->labelText = "努力加载中...";
    ASSERT_TRUE(s.picture());
    EXPECT_GT(hud->boxFrame().size.width, spinnerOnly) << "the label widens the box";

    auto mark = UIView::initWithFrame(CGRectMake(0, 0, 22, 22));
    mark->setBackgroundColor(UIColor::redColor());
    hud->mode = ProgressOverlayModeCustomView;
    hud->customView = mark;
    hud->labelText = "用户名或密码错误";
    auto picture = s.picture();
    ASSERT_TRUE(picture);
    CGRect box = hud->boxFrame();
    // Needs strong red with little green and blue, so white text, which is also high in red, does
    // not count.
    auto red = [](Colour c) { return c.r > 200 && c.g < 60 && c.b < 60; };
    // Counts only the upper half of the box, down to its middle line. The mark has 22 * 22 = 484
    // red pixels, so more than 100 of them there shows that it sits above the label.
    EXPECT_GT(countPixels(*picture, box.origin.x, box.origin.y, CGRectGetMaxX(box), CGRectGetMidY(box), red), 100)
        << "the custom view above the label";
}
