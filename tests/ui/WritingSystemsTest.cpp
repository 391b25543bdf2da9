// Names a service sends in scripts the Chinese font lacks (Hebrew, Arabic, Thai,
// Devanagari) draw as their letters, not as the missing glyph's box: the box of a
// character is as wide as any other's, while a script's narrow and wide letters differ.
#include <gtest/gtest.h>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"

namespace writingsystemstest {

TEST(WritingSystems, EachScriptOfAServicesNamesDrawsItsOwnLettersNotBoxes) {
    const auto font = UIFont::systemFontOfSize(40);
    // A character no font has: what the box of one code point measures.
    const double box = platform::ui::textWidth("\xEE\x80\x80", *font);  // U+E000
    const struct {
        const char* script;
        const char* narrow;
        const char* wide;
    } rows[] = {
        {"Hebrew", "ו", "ש"},
        {"Arabic", "ا", "ش"},
        {"Thai", "เ", "ฒ"},
        {"Devanagari", "र", "ख"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        const double narrow = platform::ui::textWidth(row.narrow, *font);
        const double wide = platform::ui::textWidth(row.wide, *font);
        EXPECT_GT(narrow, 0);
        EXPECT_LT(narrow * 1.2, wide) << "narrow " << narrow << ", wide " << wide << ", a box " << box;
        EXPECT_NE(wide, box);
    }
}

}  // namespace writingsystemstest
