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

}  // namespace emojidrawingtest
