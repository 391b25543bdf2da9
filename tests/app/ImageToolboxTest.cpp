// Images with pixels from the toolbox: a captured sign-in screen, a screenshot of
// two windows, a named image in a ring, and the stretchable copy of an image.
#include <gtest/gtest.h>

#include "app/CornerViews.h"
#include "app/ImageToolbox.h"
#include "app/LoginView.h"
#include "app/LoginViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/SandboxHome.h"

namespace {

// The pixel under a point of the image.
uint32_t pixelAt(const UIImage& image, CGPoint point) {
    double scale = image.bitmap()->scale;
    return image.bitmap()->at(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale));
}

TEST(ImageToolbox, ACapturedSignInScreenHasItsSizeAndTheButtonsColour) {
    qvtest::SandboxHome home;
    auto screen = std::make_shared<LoginViewController>();
    auto view = screen->view();
    view->setFrame(UIScreen::mainScreen()->bounds());
    view->layoutIfNeeded();

    auto image = UIImage_Extension::imageWithCaptureView(view);
    ASSERT_TRUE(image && image->bitmap());
    EXPECT_EQ(image->size(), view->bounds().size);
    EXPECT_EQ(image->bitmap()->width, view->bounds().size.width * UIScreen::mainScreen()->scale());
    auto button = screen->loginView()->loginButton();
    CGRect frame = button->convertRect(button->bounds(), view);
    ASSERT_FALSE(CGRectIsEmpty(frame));
    // Inside the button, clear of its rounded corners and of its centred title.
    EXPECT_EQ(pixelAt(*image, CGPointMake(CGRectGetMinX(frame) + 8, CGRectGetMidY(frame))), 0xff066fa5u)
        << "the disabled sign-in button's colour, #066fa5";
    EXPECT_FALSE(UIImage_Extension::imageWithCaptureView(nullptr));
}

TEST(ImageToolbox, AScreenshotPlacesEachWindowAtItsPosition) {
    CGRect screen = UIScreen::mainScreen()->bounds();
    auto back = UIWindow::initWithFrame(screen);
    back->setBackgroundColor(UIColor::redColor());
    back->makeKeyAndVisible();
    auto front = UIWindow::initWithFrame(CGRectMake(40, 100, 80, 60));
    front->setBackgroundColor(UIColor::blueColor());
    front->makeKeyAndVisible();

    auto image = UIImage_Extension::screenshot();
    ASSERT_TRUE(image && image->bitmap());
    EXPECT_EQ(image->size(), screen.size);
    struct Case {
        CGPoint point;
        uint32_t pixel;
    } cases[] = {
        {{20, 20}, 0xffff0000}, {{45, 105}, 0xff0000ff}, {{115, 155}, 0xff0000ff}, {{125, 165}, 0xffff0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(pixelAt(*image, c.point), c.pixel);
    }
}

TEST(ImageToolbox, ANamedImageInARingLeavesTheCornersTransparent) {
    UIImage::registerImageSize("ring_test_avatar", CGSizeMake(40, 40));
    auto image = UIImage_Extension::imageWithName("ring_test_avatar", 4, UIColor::redColor());
    ASSERT_TRUE(image && image->bitmap());
    EXPECT_EQ(image->size(), CGSizeMake(48, 48));
    EXPECT_EQ(pixelAt(*image, CGPointMake(0.5, 0.5)) >> 24, 0u) << "a corner";
    EXPECT_EQ(pixelAt(*image, CGPointMake(5, 5)) >> 24, 0u) << "outside the ring, inside the image's square";
    for (CGPoint ring : {CGPointMake(24, 2), CGPointMake(2, 24), CGPointMake(46, 24), CGPointMake(24, 46)}) {
        SCOPED_TRACE(testing::Message() << ring.x << "," << ring.y);
        EXPECT_EQ(pixelAt(*image, ring), 0xffff0000u);
    }
    uint32_t inside = pixelAt(*image, CGPointMake(24, 24));
    EXPECT_EQ(inside >> 24, 0xffu) << "the image (its placeholder box) fills the circle";
    EXPECT_NE(inside, 0xffff0000u);

    EXPECT_FALSE(UIImage_Extension::imageWithName("", 4, UIColor::redColor()));
    auto noRing = UIImage_Extension::imageWithName("ring_test_avatar", -3, UIColor::redColor());
    ASSERT_TRUE(noRing);
    EXPECT_EQ(noRing->size(), CGSizeMake(40, 40)) << "a negative border counts as none";
}

TEST(ImageToolbox, AStretchableImageTakesItsInsetsFromTheReceiversSize) {
    UIImage::registerImageSize("resize_receiver", CGSizeMake(100, 40));
    UIImage::registerImageSize("resize_image", CGSizeMake(30, 30));
    auto receiver = UIImage::imageNamed("resize_receiver");
    auto image = UIImage::imageNamed("resize_image");
    auto stretched = UIImage_resizeImage::resizeImage(*receiver, *image, 0.25, 0.1, 0.5, 0.2);
    ASSERT_TRUE(stretched);
    EXPECT_TRUE(stretched->isResizable());
    EXPECT_EQ(stretched->name(), "resize_image");
    UIEdgeInsets insets = stretched->capInsets();
    EXPECT_EQ(insets.top, 10);
    EXPECT_EQ(insets.left, 10);
    EXPECT_EQ(insets.bottom, 20);
    EXPECT_EQ(insets.right, 20);
    EXPECT_FALSE(image->isResizable()) << "the given image is left as it was";
}

}  // namespace
