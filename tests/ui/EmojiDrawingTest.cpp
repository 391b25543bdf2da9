// Emoji in a label's text draw in colour, one picture per emoji sequence (a skin
// tone or a joined family is one glyph, not a box per code point), inside the
// width the kit measured for the text.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Renderer.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"

namespace emojidrawingtest {

// Opaque and far from grey: no black text, grey box or white ground is.
bool colourful(uint32_t p) {
    const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
              b = static_cast<int>(p & 0xff);
    return (p >> 24) > 200 && std::max({r, g, b}) - std::min({r, g, b}) > 60;
}

struct ColourBox {
    int count = 0, minX = 1 << 30, maxX = -1;
};

ColourBox colourOf(const UIImage& picture) {
    ColourBox box;
    const auto& bitmap = *picture.bitmap();
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            if (!colourful(bitmap.at(x, y))) continue;
            ++box.count;
            box.minX = std::min(box.minX, x);
            box.maxX = std::max(box.maxX, x);
        }
    }
    return box;
}

TEST(EmojiDrawing, AnEmojiInALabelDrawsInColourAsOnePictureInsideTheMeasuredWidth) {
    constexpr double kSize = 40;
    const struct {
        const char* name;
        const char* before;  // text ahead of the emoji
        const char* emoji;
    } rows[] = {
        {"after a shop's name", "演示商城", "🛒"},
        {"a thumb with a skin tone", "", "👍🏽"},
        {"a flag of two letters", "", "🇨🇳"},
        {"a flag joined by a zero-width joiner", "", "🏳️‍🌈"},
        {"a heart asked for as emoji, in a reason", "告警", "❤️"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = std::string(row.before) + row.emoji;
        auto label = UIView::make<UILabel>();
        label->setFont(UIFont::systemFontOfSize(kSize));
        label->setTextColor(UIColor::blackColor());
        label->setText(text);
        label->sizeToFit();
        const double width = label->frame().size.width;
        auto root = UIView::make<UIView>(CGRectMake(0, 0, width + 2 * kSize, 2 * kSize));
        root->setBackgroundColor(UIColor::whiteColor());
        label->setFrame(CGRectMake(kSize, kSize / 2, width, label->frame().size.height));
        root->addSubview(label);

        auto picture = platform::renderView(*root, 1);
        ASSERT_NE(picture, nullptr);
        const ColourBox colour = colourOf(*picture);
        EXPECT_GT(colour.count, kSize) << "coloured pixels, where a missing glyph draws a black box";
        if (colour.count == 0) continue;
        // One picture an em or so wide, right after the text before it, and within the label.
        const double start = kSize + platform::ui::textWidth(row.before, *label->font());
        EXPECT_GE(colour.minX, start - 1);
        EXPECT_LE(colour.maxX - colour.minX, 1.3 * kSize) << "one glyph for the whole sequence";
        EXPECT_LE(colour.maxX, kSize + width + 1) << "inside the width measured for the text";
    }
}

// A label of `text` in `colour` at `size`, drawn at 1x on white.
std::shared_ptr<UIImage> drawnIn(const std::string& text, double size, std::shared_ptr<UIColor> colour) {
    auto label = UIView::make<UILabel>();
    label->setFont(UIFont::systemFontOfSize(size));
    label->setTextColor(std::move(colour));
    label->setText(text);
    label->sizeToFit();
    auto root = UIView::make<UIView>(CGRectMake(0, 0, label->frame().size.width + 2 * size, 2 * size));
    root->setBackgroundColor(UIColor::whiteColor());
    label->setFrame(CGRectMake(size, size / 2, label->frame().size.width, label->frame().size.height));
    root->addSubview(label);
    return platform::renderView(*root, 1);
}

bool samePixels(const UIImage& a, const UIImage& b) {
    const auto &x = *a.bitmap(), &y = *b.bitmap();
    if (x.width != y.width || x.height != y.height) return false;
    for (int row = 0; row < x.height; ++row) {
        for (int column = 0; column < x.width; ++column) {
            if (x.at(column, row) != y.at(column, row)) return false;
        }
    }
    return true;
}

TEST(EmojiDrawing, ACharacterAskedForAsEmojiDrawsFromTheEmojiFontAsOnePicture) {
    // The Chinese font has these characters as text: asked for as emoji (U+FE0F), they
    // draw as the emoji font's picture, which the text colour does not change; without
    // the selector they stay text, in the text colour.
    constexpr double kSize = 40;
    const struct {
        const char* text;
        bool emoji;
    } rows[] = {
        {"1️⃣", true}, {"#️⃣", true}, {"*️⃣", true}, {"▶️", true}, {"©️", true}, {"®️", true},
        {"™️", true}, {"☎️", true},  {"✔️", true},  {"‼️", true}, {"↩️", true}, {"♥️", true},
        {"1", false}, {"©", false},  {"▶", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto black = drawnIn(row.text, kSize, UIColor::blackColor());
        auto red = drawnIn(row.text, kSize, UIColor::redColor());
        ASSERT_TRUE(black && red);
        EXPECT_EQ(samePixels(*black, *red), row.emoji) << "pixels the text colour leaves alone are the emoji font's";
        if (!row.emoji) continue;
        EXPECT_LE(platform::ui::textWidth(row.text, *UIFont::systemFontOfSize(kSize)), 1.3 * kSize)
            << "one picture for the whole sequence";
    }
    // A keycap in colour, its digit inside it.
    const ColourBox keycap = colourOf(*drawnIn("告警1️⃣", kSize, UIColor::blackColor()));
    EXPECT_GT(keycap.count, kSize);
    EXPECT_LE(keycap.maxX - keycap.minX, 1.3 * kSize);
}

}  // namespace emojidrawingtest
