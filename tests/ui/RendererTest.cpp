// The renderer read back pixel by pixel on small views: backgrounds, borders,
// corners, clipping, hidden views, recorded strokes, gradients, images and text
// in the CJK font; and the driver's snapshots written as PNG files.
#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/ui/CGContext.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/TempDir.h"

namespace renderertest {

struct Pixel {
    int a, r, g, b;
};

// The pixel at (x, y) in pixels, premultiplied as stored.
Pixel pixel(const UIImage& image, int x, int y) {
    uint32_t w = image.bitmap()->at(x, y);
    return {static_cast<int>(w >> 24), static_cast<int>((w >> 16) & 0xff), static_cast<int>((w >> 8) & 0xff),
            static_cast<int>(w & 0xff)};
}

bool isColor(Pixel p, int r, int g, int b) { return p.a == 255 && p.r == r && p.g == g && p.b == b; }

std::string show(Pixel p) {
    std::ostringstream out;
    out << "argb(" << p.a << "," << p.r << "," << p.g << "," << p.b << ")";
    return out.str();
}

// Dark enough to be ink on a white ground.
bool isInk(Pixel p) { return p.a > 128 && p.r + p.g + p.b < 3 * 160; }

std::shared_ptr<UIImage> render(UIView& view, double scale = 1) {
    auto image = platform::renderView(view, scale);
    EXPECT_NE(image, nullptr);
    return image;
}

// A view whose drawRect: runs the given drawing.
class DrawingView : public UIView {
public:
    std::function<void(CGContextRef)> drawing;

protected:
    void drawRect(CGRect) override {
        if (drawing) drawing(UIGraphicsGetCurrentContext());
    }
};

std::shared_ptr<UIView> whiteBox(double w, double h) {
    auto box = UIView::make<UIView>(CGRectMake(0, 0, w, h));
    box->setBackgroundColor(UIColor::whiteColor());
    return box;
}

std::shared_ptr<UILabel> label(const std::string& text, double size, CGRect frame) {
    auto l = UIView::make<UILabel>(frame);
    l->setFont(UIFont::systemFontOfSize(size));
    l->setText(text);
    return l;
}

struct InkBox {
    int count = 0, minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

InkBox inkOf(const UIImage& image) {
    InkBox box;
    const auto& bitmap = *image.bitmap();
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            if (!isInk(pixel(image, x, y))) continue;
            ++box.count;
            box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
            box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
        }
    }
    return box;
}

}  // namespace renderertest

using namespace renderertest;

TEST(Renderer, ABorderedViewReadsItsBackgroundInsideAndItsBorderAtTheEdgeAtBothScales) {
    auto view = UIView::make<UIView>(CGRectMake(7, 9, 40, 20));
    view->setBackgroundColor(UIColor::redColor());
    view->layer()->borderWidth = 4;
    view->layer()->borderColor = UIColor::blueColor();
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        auto image = render(*view, scale);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->bitmap()->width, 40 * scale);
        EXPECT_EQ(image->bitmap()->height, 20 * scale);
        EXPECT_DOUBLE_EQ(image->bitmap()->scale, scale);
        for (auto [x, y] : {std::pair{0, 0}, {39, 19}, {3, 10}, {20, 0}, {36, 16}}) {
            Pixel p = pixel(*image, x * scale, y * scale);
            EXPECT_TRUE(isColor(p, 0, 0, 255)) << "border at " << x << "," << y << ": " << show(p);
        }
        for (auto [x, y] : {std::pair{4, 4}, {20, 10}, {35, 15}}) {
            Pixel p = pixel(*image, x * scale, y * scale);
            EXPECT_TRUE(isColor(p, 255, 0, 0)) << "inside at " << x << "," << y << ": " << show(p);
        }
    }
    auto empty = UIView::make<UIView>(CGRectMake(0, 0, 0, 20));
    EXPECT_EQ(platform::renderView(*empty, 2), nullptr);
}

TEST(Renderer, ACornerRadiusLeavesTheCornersTransparent) {
    auto view = UIView::make<UIView>(CGRectMake(0, 0, 40, 40));
    view->setBackgroundColor(UIColor::redColor());
    view->layer()->cornerRadius = 12;
    auto image = render(*view);
    for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}, {1, 2}})
        EXPECT_EQ(pixel(*image, x, y).a, 0) << x << "," << y;
    for (auto [x, y] : {std::pair{20, 20}, {20, 0}, {0, 20}, {8, 8}})
        EXPECT_TRUE(isColor(pixel(*image, x, y), 255, 0, 0)) << x << "," << y;
}

TEST(Renderer, MasksToBoundsClipsAChildThatReachesPastTheParent) {
    for (bool masks : {true, false}) {
        SCOPED_TRACE(masks ? "masking" : "not masking");
        auto root = UIView::make<UIView>(CGRectMake(0, 0, 60, 60));
        auto parent = UIView::make<UIView>(CGRectMake(10, 10, 20, 20));
        parent->layer()->masksToBounds = masks;
        auto child = UIView::make<UIView>(CGRectMake(5, 5, 40, 40));
        child->setBackgroundColor(UIColor::greenColor());
        parent->addSubview(child);
        root->addSubview(parent);
        auto image = render(*root);
        EXPECT_TRUE(isColor(pixel(*image, 20, 20), 0, 255, 0)) << "inside the parent";
        EXPECT_EQ(pixel(*image, 40, 40).a, masks ? 0 : 255) << "past the parent";
        EXPECT_EQ(pixel(*image, 12, 12).a, 0) << "inside the parent, before the child";
    }
}

TEST(Renderer, AHiddenViewOrAClearOneLeavesNoPixel) {
    struct Case {
        const char* name;
        std::function<void(UIView&)> hide;
    } cases[] = {
        {"hidden", [](UIView& v) { v.setHidden(true); }},
        {"alpha 0", [](UIView& v) { v.setAlpha(0); }},
        {"layer hidden", [](UIView& v) { v.layer()->hidden = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = UIView::make<UIView>(CGRectMake(0, 0, 20, 20));
        auto child = UIView::make<UIView>(CGRectMake(0, 0, 20, 20));
        child->setBackgroundColor(UIColor::redColor());
        auto grandchild = label("ab", 12, CGRectMake(0, 0, 20, 20));
        child->addSubview(grandchild);
        root->addSubview(child);
        c.hide(*child);
        auto image = render(*root);
        size_t drawn = 0;
        for (uint32_t p : image->bitmap()->pixels) drawn += p != 0;
        EXPECT_EQ(drawn, 0u);
    }
}

TEST(Renderer, AHalfOpaqueViewBlendsWithWhatLiesBelow) {
    auto root = whiteBox(20, 20);
    auto child = UIView::make<UIView>(CGRectMake(0, 0, 20, 20));
    child->setBackgroundColor(UIColor::blackColor());
    child->setAlpha(0.5);
    root->addSubview(child);
    Pixel p = pixel(*render(*root), 10, 10);
    EXPECT_EQ(p.a, 255);
    EXPECT_NEAR(p.r, 128, 2);
}

TEST(Renderer, SubviewsDrawInOrderUnlessAZPositionLiftsOne) {
    for (bool lifted : {false, true}) {
        SCOPED_TRACE(lifted ? "first lifted" : "in order");
        auto root = UIView::make<UIView>(CGRectMake(0, 0, 20, 20));
        auto first = UIView::make<UIView>(CGRectMake(0, 0, 20, 20));
        first->setBackgroundColor(UIColor::redColor());
        auto second = UIView::make<UIView>(CGRectMake(0, 0, 20, 20));
        second->setBackgroundColor(UIColor::blueColor());
        root->addSubview(first);
        root->addSubview(second);
        if (lifted) first->layer()->zPosition = 1;
        Pixel p = pixel(*render(*root), 10, 10);
        EXPECT_TRUE(lifted ? isColor(p, 255, 0, 0) : isColor(p, 0, 0, 255)) << show(p);
    }
}

TEST(Renderer, AShadowFallsBelowAnUnmaskedViewOnly) {
    for (bool masks : {false, true}) {
        SCOPED_TRACE(masks ? "masking" : "not masking");
        auto root = whiteBox(40, 40);
        auto card = UIView::make<UIView>(CGRectMake(10, 10, 20, 20));
        card->setBackgroundColor(UIColor::whiteColor());
        card->layer()->shadowColor = UIColor::blackColor();
        card->layer()->shadowOpacity = 1;
        card->layer()->shadowRadius = 0;
        card->layer()->shadowOffset = CGSizeMake(0, 6);
        card->layer()->masksToBounds = masks;
        root->addSubview(card);
        auto image = render(*root);
        Pixel below = pixel(*image, 20, 33);
        EXPECT_EQ(isInk(below), !masks) << show(below);
        EXPECT_TRUE(isColor(pixel(*image, 20, 20), 255, 255, 255)) << "the card itself stays on top";
    }
}

TEST(Renderer, ARecordedDashedStrokeHasGapsWhereASolidOneHasNone) {
    auto countGaps = [](std::vector<double> dash) {
        auto view = UIView::make<DrawingView>(CGRectMake(0, 0, 40, 10));
        view->drawing = [dash](CGContextRef c) {
            CGContextSetStrokeColorWithColor(c, UIColor::blackColor());
            CGContextSetLineWidth(c, 2);
            CGContextSetLineDash(c, 0, dash);
            CGContextMoveToPoint(c, 0, 5);
            CGContextAddLineToPoint(c, 40, 5);
            CGContextStrokePath(c);
        };
        auto image = platform::renderView(*view, 1);
        int gaps = 0;
        bool wasInk = true;
        for (int x = 0; x < 40; ++x) {
            bool ink = pixel(*image, x, 4).a > 200;
            if (!ink && wasInk) ++gaps;
            wasInk = ink;
        }
        return gaps;
    };
    EXPECT_EQ(countGaps({}), 0);
    EXPECT_EQ(countGaps({4, 4}), 5) << "on 4, off 4 over 40 points";
}

TEST(Renderer, RecordedFillsClipsAndSavedStatesReplayInOrder) {
    auto view = UIView::make<DrawingView>(CGRectMake(0, 0, 40, 20));
    view->drawing = [](CGContextRef c) {
        CGContextSaveGState(c);
        CGContextAddRect(c, CGRectMake(0, 0, 20, 20));
        CGContextClip(c);
        CGContextSetFillColorWithColor(c, UIColor::redColor());
        CGContextFillRect(c, CGRectMake(0, 0, 40, 20));  // clipped to the left half
        CGContextRestoreGState(c);
        CGContextSetFillColorWithColor(c, UIColor::blueColor());
        CGContextFillRect(c, CGRectMake(30, 0, 10, 10));  // the clip is gone again
    };
    auto image = render(*view);
    EXPECT_TRUE(isColor(pixel(*image, 5, 5), 255, 0, 0));
    EXPECT_EQ(pixel(*image, 25, 5).a, 0);
    EXPECT_TRUE(isColor(pixel(*image, 35, 5), 0, 0, 255));
}

TEST(Renderer, AGradientReadsItsTwoColoursAtItsTwoEnds) {
    auto red = UIColor::redColor(), blue = UIColor::blueColor();
    // A layer's gradient across the view, and a recorded one down it.
    auto view = UIView::make<UIView>(CGRectMake(0, 0, 100, 20));
    auto layer = CAGradientLayer::layer();
    layer->setFrame(CGRectMake(0, 0, 100, 20));
    layer->colors = {red, blue};
    layer->startPoint = {0, 0.5};
    layer->endPoint = {1, 0.5};
    view->layer()->addSublayer(layer);
    auto image = render(*view);
    Pixel left = pixel(*image, 0, 10), right = pixel(*image, 99, 10), middle = pixel(*image, 50, 10);
    EXPECT_GT(left.r, 245) << show(left);
    EXPECT_LT(left.b, 10) << show(left);
    EXPECT_GT(right.b, 245) << show(right);
    EXPECT_LT(right.r, 10) << show(right);
    EXPECT_NEAR(middle.r, 127, 6) << show(middle);

    auto drawn = UIView::make<DrawingView>(CGRectMake(0, 0, 20, 100));
    drawn->drawing = [&](CGContextRef c) {
        CGContextDrawLinearGradient(c, CGGradientCreateWithColors({red, blue}, {0, 1}), {0, 0}, {0, 100}, 0);
    };
    auto down = render(*drawn);
    EXPECT_GT(pixel(*down, 10, 0).r, 245);
    EXPECT_GT(pixel(*down, 10, 99).b, 245);
}

TEST(Renderer, AShapeLayerFillsAndStrokesItsPath) {
    auto view = UIView::make<UIView>(CGRectMake(0, 0, 40, 40));
    auto shape = CAShapeLayer::layer();
    shape->setFrame(CGRectMake(0, 0, 40, 40));
    shape->path = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(10, 10, 20, 20));
    shape->fillColor = UIColor::greenColor();
    shape->strokeColor = UIColor::blueColor();
    shape->lineWidth = 4;
    view->layer()->addSublayer(shape);
    auto image = render(*view);
    EXPECT_TRUE(isColor(pixel(*image, 20, 20), 0, 255, 0));
    EXPECT_TRUE(isColor(pixel(*image, 10, 20), 0, 0, 255)) << show(pixel(*image, 10, 20));
    EXPECT_EQ(pixel(*image, 2, 2).a, 0);
}

TEST(Renderer, ImagesDrawTheirPixelsStretchedByTheirCapsOrAPlaceholderOfTheirSize) {
    // Three pixels, red, green and blue, with one-point caps: the caps keep their colour
    // and only the green middle stretches.
    UIImageBitmap bitmap{3, 1, 1, {0xffff0000, 0xff00ff00, 0xff0000ff}};
    auto plain = UIImage::imageWithBitmap(bitmap);
    ASSERT_NE(plain, nullptr);
    auto capped = plain->resizableImageWithCapInsets(UIEdgeInsetsMake(0, 1, 0, 1));
    struct Case {
        const char* name;
        std::shared_ptr<UIImage> image;
        char at3;  // the strongest channel three points in
    } cases[] = {
        {"stretched whole", plain, 'r'},
        {"stretched between its caps", capped, 'g'},
    };
    auto strongest = [](Pixel p) { return p.r > p.g && p.r > p.b ? 'r' : p.g > p.b ? 'g' : 'b'; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = UIView::make<UIImageView>(CGRectMake(0, 0, 30, 4));
        view->setImage(c.image);
        auto image = render(*view);
        EXPECT_TRUE(isColor(pixel(*image, 0, 2), 255, 0, 0));
        EXPECT_EQ(strongest(pixel(*image, 15, 2)), 'g');
        EXPECT_TRUE(isColor(pixel(*image, 29, 2), 0, 0, 255));
        EXPECT_EQ(strongest(pixel(*image, 3, 2)), c.at3) << show(pixel(*image, 3, 2));
    }
    auto capped30 = UIView::make<UIImageView>(CGRectMake(0, 0, 30, 4));
    capped30->setImage(capped);
    EXPECT_TRUE(isColor(pixel(*render(*capped30), 15, 2), 0, 255, 0)) << "the middle alone, unblended";

    UIImage::registerImageSize("renderer-test-icon", CGSizeMake(10, 10));
    auto view = UIView::make<UIImageView>(CGRectMake(0, 0, 30, 30));
    view->setContentMode(UIViewContentModeCenter);
    view->setImage(UIImage::imageNamed("renderer-test-icon"));
    auto image = render(*view);
    Pixel box = pixel(*image, 15, 15);
    EXPECT_EQ(box.a, 255) << "a light box where the image is";
    EXPECT_GT(box.r, 200);
    EXPECT_EQ(pixel(*image, 5, 15).a, 0) << "nothing beside it";
}

TEST(Renderer, ALabelsTextPutsInkOnlyInsideItsFrame) {
    struct Case {
        const char* text;
        NSTextAlignment alignment;
    } cases[] = {
        {"Hi 你好", NSTextAlignmentLeft},
        {"Hi 你好", NSTextAlignmentCenter},
        {"a text far too long for the frame it is given", NSTextAlignmentRight},
    };
    const CGRect frame = CGRectMake(20, 10, 60, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto root = whiteBox(100, 40);
        auto l = label(c.text, 14, frame);
        l->setTextAlignment(c.alignment);
        root->addSubview(l);
        auto image = render(*root, 2);
        InkBox ink = inkOf(*image);
        ASSERT_GT(ink.count, 20);
        EXPECT_GE(ink.minX, 2 * 20);
        EXPECT_LT(ink.maxX, 2 * 80);
        EXPECT_GE(ink.minY, 2 * 10);
        EXPECT_LT(ink.maxY, 2 * 30);
        if (c.alignment == NSTextAlignmentCenter) {
            EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, 2 * 50, 6) << "centred in the frame";
        }
    }
}

TEST(Renderer, TextTallerThanItsLabelOverflowsTheFrameUnlessTheLabelClipsToBounds) {
    // 12-point text in a label 8 points high: the line is 14.4 points, centred on the frame.
    const CGRect frame = CGRectMake(10, 16, 80, 8);
    for (bool clips : {false, true}) {
        SCOPED_TRACE(clips ? "clips to bounds" : "does not clip");
        auto root = whiteBox(100, 40);
        auto l = label("行业均值", 12, frame);
        l->setClipsToBounds(clips);
        root->addSubview(l);
        auto image = render(*root, 2);
        InkBox ink = inkOf(*image);
        ASSERT_GT(ink.count, 20);
        if (clips) {
            EXPECT_GE(ink.minY, 2 * 16);
            EXPECT_LT(ink.maxY, 2 * 24);
        } else {
            EXPECT_LT(ink.minY, 2 * 16) << "the glyph tops above the frame";
            EXPECT_GE(ink.maxY, 2 * 24) << "the glyph feet below it";
        }
    }
}

TEST(Renderer, AChineseLabelDrawsGlyphsNotTheMissingGlyphBox) {
    // "一" is one flat stroke; a character no font has is drawn as a tall box.
    auto inkOfText = [](const std::string& text) {
        auto root = whiteBox(120, 60);
        auto l = label(text, 40, CGRectMake(0, 0, 120, 60));
        l->setTextAlignment(NSTextAlignmentCenter);
        root->addSubview(l);
        return inkOf(*platform::renderView(*root, 1));
    };
    InkBox one = inkOfText("一"), missing = inkOfText("\uE000");
    ASSERT_GT(one.count, 0);
    ASSERT_GT(missing.count, 0);
    EXPECT_LT(one.maxY - one.minY, 10) << "one flat stroke";
    EXPECT_GT(missing.maxY - missing.minY, 20) << "the box of a missing glyph";
    InkBox word = inkOfText("警报");
    EXPECT_GT(word.count, one.count * 2) << "strokes of real glyphs";
}

TEST(Renderer, AFigureSizedByTheKitDrawsAllItsInkInsideItsFrameAndUncut) {
    // The kit sizes each label to its text; the pixels must show the whole text in
    // that frame: the same ink as in a frame far wider, reaching the measured end.
    struct Case {
        const char* text;
        std::shared_ptr<UIFont> font;
    } cases[] = {
        {"1.23‰", UIFont::systemFontOfSize(16)},
        {"2.184%", UIFont::systemFontOfSize(14)},
        {"1234.5679rpm", UIFont::systemFontOfSize(13)},
        {"演示商城 12.5%", UIFont::boldSystemFontOfSize(18)},
        {"0000000000000000000000000", UIFont::systemFontOfSize(13)},  // rounded glyph positions drift
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto drawIn = [&](double width) {
            auto root = whiteBox(300, 40);
            auto l = UIView::make<UILabel>(CGRectMake(10, 10, 0, 0));
            l->setFont(c.font);
            l->setText(c.text);
            l->sizeToFit();
            if (width > 0) l->setFrame(CGRectMake(10, 10, width, l->frame().size.height));
            root->addSubview(l);
            return std::make_pair(inkOf(*render(*root, 2)), l);
        };
        auto [fitted, label] = drawIn(0);
        auto [free, wide] = drawIn(280);
        const CGRect frame = label->frame();
        EXPECT_EQ(label->displayedText(), c.text) << "nothing cut";
        ASSERT_GT(fitted.count, 20);
        EXPECT_GE(fitted.minX, 2 * frame.origin.x);
        EXPECT_LE(fitted.maxX, 2 * CGRectGetMaxX(frame));
        EXPECT_GE(fitted.minY, 2 * frame.origin.y);
        EXPECT_LE(fitted.maxY, 2 * CGRectGetMaxY(frame));
        EXPECT_EQ(fitted.count, free.count) << "the same glyphs as with room to spare";
        EXPECT_EQ(fitted.maxX, free.maxX);
        const double measuredEnd = 2 * (frame.origin.x + platform::ui::textWidth(c.text, *c.font));
        EXPECT_GE(fitted.maxX, measuredEnd - 4) << "the ink reaches where the text was measured to end";
    }
}

TEST(Renderer, ALineAFewPercentWiderThanItsBoxIsNarrowedWholeIntoIt) {
    // Ten vertical strokes: narrowed, all ten show inside the label; drawn at full
    // width, the last would fall past the clip.
    auto font = UIFont::systemFontOfSize(20);
    const double natural = platform::ui::textWidth("llllllllll", *font);
    auto root = whiteBox(100, 40);
    auto l = label("llllllllll", 20, CGRectMake(10, 5, natural / 1.1, 30));
    l->lineBreakMode = NSLineBreakByClipping;
    root->addSubview(l);
    auto image = render(*root, 2);
    InkBox ink = inkOf(*image);
    ASSERT_GT(ink.count, 0);
    const int row = (ink.minY + ink.maxY) / 2;
    int strokes = 0;
    bool inStroke = false;
    for (int x = 0; x < image->bitmap()->width; ++x) {
        const bool dark = isInk(pixel(*image, x, row));
        if (dark && !inStroke) ++strokes;
        inStroke = dark;
    }
    EXPECT_EQ(strokes, 10);
    EXPECT_LE(ink.maxX, 2 * (10 + natural / 1.1));
}

TEST(Renderer, ASecureFieldShowsDotsAndAnEmptyFieldItsPlaceholder) {
    auto inkOfField = [](const std::string& text, bool secure) {
        auto root = whiteBox(120, 30);
        auto field = UIView::make<UITextField>(CGRectMake(0, 0, 120, 30));
        field->font = UIFont::systemFontOfSize(14);
        field->setPlaceholder("密码");
        field->secureTextEntry = secure;
        field->setText(text);
        root->addSubview(field);
        return inkOf(*platform::renderView(*root, 2));
    };
    InkBox plain = inkOfField("WWWW", false), secure = inkOfField("WWWW", true);
    EXPECT_GT(plain.count, 0);
    EXPECT_GT(secure.count, 0);
    EXPECT_LT(secure.maxY - secure.minY, (plain.maxY - plain.minY) / 2) << "dots are lower than letters";
    EXPECT_EQ(inkOfField("", false).count, 0) << "the placeholder is light, not ink";
}

TEST(Renderer, AFieldBeingEditedShowsTheEndOfAnOverlongTextAndAFieldAtRestItsStartCut) {
    // Dots, then four heavy letters: where the end of the text shows, the field's right
    // edge carries about the ink of "WWWW" alone; where its start shows cut with "…",
    // only dots and the "…".
    auto font = UIFont::systemFontOfSize(14);
    const double endWidth = platform::ui::textWidth("WWWW", *font);
    const std::string text = std::string(40, '.') + "WWWW";
    auto inkAtRightEdge = [&](const std::string& shown, bool editing) {
        auto root = whiteBox(120, 30);
        auto field = UIView::make<UITextField>(CGRectMake(0, 0, 120, 30));
        field->font = font;
        field->setText(shown);
        field->textAlignment = editing ? NSTextAlignmentLeft : NSTextAlignmentRight;
        root->addSubview(field);
        if (editing) {
            EXPECT_TRUE(field->becomeFirstResponder());
        }
        auto image = render(*root, 2);
        if (editing) field->resignFirstResponder();
        int ink = 0;
        for (int y = 0; y < image->bitmap()->height; ++y) {
            for (int x = static_cast<int>(2 * (120 - endWidth)); x < image->bitmap()->width; ++x) {
                ink += isInk(pixel(*image, x, y));
            }
        }
        return ink;
    };
    const int alone = inkAtRightEdge("WWWW", false);
    ASSERT_GT(alone, 100);
    const int editing = inkAtRightEdge(text, true);
    const int atRest = inkAtRightEdge(text, false);
    EXPECT_GT(editing, alone * 8 / 10) << "the end of the text, where the insertion point is";
    EXPECT_LT(atRest, alone / 2) << "the start of the text cut at its tail";
    // A text that fits reads from the field's left edge, editing or not.
    auto root = whiteBox(120, 30);
    auto field = UIView::make<UITextField>(CGRectMake(0, 0, 120, 30));
    field->font = font;
    field->setText("WW");
    root->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    InkBox fits = inkOf(*render(*root, 2));
    field->resignFirstResponder();
    EXPECT_LT(fits.minX, 4);
    EXPECT_LT(fits.maxX, 2 * (platform::ui::textWidth("WW", *font) + 1));
}

TEST(Renderer, TheScreenShowsEachVisibleWindowAtItsPositionOverBlack) {
    CGRect screen = UIScreen::mainScreen()->bounds();
    auto main = UIWindow::initWithFrame(screen);
    main->setBackgroundColor(UIColor::whiteColor());
    main->makeKeyAndVisible();
    auto small = UIWindow::initWithFrame(CGRectMake(10, 20, 30, 40));
    small->setBackgroundColor(UIColor::redColor());
    small->windowLevel = 1;
    small->makeKeyAndVisible();
    auto hidden = UIWindow::initWithFrame(CGRectMake(100, 100, 30, 30));
    hidden->setBackgroundColor(UIColor::blueColor());
    auto image = platform::renderScreen(2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bitmap()->width, static_cast<int>(screen.size.width * 2));
    EXPECT_EQ(image->bitmap()->height, static_cast<int>(screen.size.height * 2));
    EXPECT_TRUE(isColor(pixel(*image, 2 * 25, 2 * 40), 255, 0, 0));
    EXPECT_TRUE(isColor(pixel(*image, 2 * 5, 2 * 40), 255, 255, 255));
    EXPECT_TRUE(isColor(pixel(*image, 2 * 110, 2 * 110), 255, 255, 255)) << "a window never shown is not drawn";
}

TEST(DriverSnapshot, SnapshotWritesTheScreenAsAPNGAndAnUnwritablePathIsAClearFailure) {
    qvtest::TempDir dir;
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->setBackgroundColor(UIColor::whiteColor());
    window->addSubview(label("登录", 17, CGRectMake(20, 100, 100, 30)));
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);

    ASSERT_TRUE(driver.run("snapshot \"" + dir.file("screen.png") + "\"").ok);
    cairo_surface_t* png = cairo_image_surface_create_from_png(dir.file("screen.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), UIScreen::mainScreen()->bounds().size.width * 2);
    cairo_surface_destroy(png);

    auto bad = driver.run("snapshot " + dir.file("no-such-folder/screen.png"));
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.message.find("cannot write " + dir.file("no-such-folder/screen.png")), std::string::npos)
        << bad.message;
    EXPECT_FALSE(driver.run("snapshot").ok);
}

TEST(DriverSnapshot, AScriptWithASnapshotFolderLeavesANumberedPictureOfEveryCommand) {
    qvtest::TempDir dir;
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    platform::ui::Driver driver(window);
    driver.setSnapshotDirectory(dir.path());
    std::istringstream script("wait 0\n# a comment takes no picture\ndump\nquit\n");
    std::ostringstream out;
    EXPECT_EQ(platform::ui::runScript(driver, script, out), 0) << out.str();
    EXPECT_TRUE(std::ifstream(dir.file("001-wait.png")).good());
    EXPECT_TRUE(std::ifstream(dir.file("002-dump.png")).good());
    EXPECT_FALSE(std::ifstream(dir.file("003-quit.png")).good());

    platform::ui::Driver unwritable(window);
    unwritable.setSnapshotDirectory(dir.file("missing"));
    std::istringstream one("dump\n");
    std::ostringstream said;
    EXPECT_EQ(platform::ui::runScript(unwritable, one, said), 1);
    EXPECT_NE(said.str().find("! snapshot: cannot write " + dir.file("missing") + "/001-dump.png"), std::string::npos)
        << said.str();
}
