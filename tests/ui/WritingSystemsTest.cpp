// Names a service sends in scripts the Chinese font lacks (Hebrew, Arabic, Thai,
// Devanagari) draw as their letters, not as the missing glyph's box: the box of a
// character is as wide as any other's, while a script's narrow and wide letters differ.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "tests/support/ChildEndsWell.h"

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

TEST(WritingSystems, AWaveDashDrawsAsATildeNotAsABox) {
    // None of the packaged fonts has "〜" (U+301C), which a Chinese or Japanese name may hold:
    // it is drawn as the fullwidth tilde the Chinese font has, a full em wide, not as the
    // missing glyph's box.
    const auto font = UIFont::systemFontOfSize(40);
    const double box = platform::ui::textWidth("\xEE\x80\x80", *font);  // U+E000, which no font has
    const double waveDash = platform::ui::textWidth("\u301C", *font);
    EXPECT_NE(waveDash, box);
    EXPECT_EQ(waveDash, platform::ui::textWidth("\uFF5E", *font));
}

TEST(WritingSystems, FontconfigReadsOnlyTheFontFilesTheAppDrawsWith) {
    // The system's fontconfig configuration names every font the machine has, which a first
    // launch reads whole (seconds); the app draws with its own few. In a child fresh to
    // fontconfig: once a text is measured, its configuration holds no font but the app's
    // files and was read from no file.
    qvtest::expectChildEndsWell([](int& failures) {
        const auto check = [&failures](bool holds, const std::string& what) {
            if (holds) return;
            std::fprintf(stderr, "child: not so: %s\n", what.c_str());
            ++failures;
        };
        check(platform::ui::textWidth("告警 alarm שלום", *UIFont::systemFontOfSize(14)) > 0, "the text is measured");
        FcConfig* current = FcConfigGetCurrent();
        const FcFontSet* system = FcConfigGetFonts(current, FcSetSystem);
        check(!system || system->nfont == 0, "no system font is read");
        const FcFontSet* app = FcConfigGetFonts(current, FcSetApplication);
        check(app && app->nfont > 0, "the app's fonts are read");
        for (int i = 0; app && i < app->nfont; ++i) {
            FcChar8* file = nullptr;
            FcPatternGetString(app->fonts[i], FC_FILE, 0, &file);
            const std::string path = file ? reinterpret_cast<const char*>(file) : "";
            check(path.starts_with("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc") ||
                      path.starts_with("/usr/share/fonts/truetype/noto/Noto"),
                  "only the app's font files: " + path);
        }
        FcStrList* files = FcConfigGetConfigFiles(current);
        FcChar8* read = FcStrListNext(files);
        check(read == nullptr, std::string("no configuration file is read: ") + (read ? reinterpret_cast<const char*>(read) : ""));
        FcStrListDone(files);
    });
}

}  // namespace writingsystemstest
