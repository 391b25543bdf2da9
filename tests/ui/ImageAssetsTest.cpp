// The app's image set: every name the screens ask for has artwork of its size at scale 2,
// the list below stays the code's list, a missing name is logged and drawn as a box of
// its size, template images take their view's tint, and a button's image gets a frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "platform/foundation/Log.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SimpleControls.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImage.h"
#include "qvmo_version.h"
#include "tests/support/CrashChild.h"
#include "tests/support/TempDir.h"

namespace imageassetstest {

namespace fs = std::filesystem;

// Every image the screens name, with its size in points: the Parts' where they give one,
// else the icon size of the view that shows it (20 x 20), the version drop-down's panel
// (half of a 320, 375 or 414 point screen by 200) and the bars' and segments' heights.
const std::map<std::string, CGSize> kNamedImages = {
    {"about_logo", {90, 60}},      {"congratulation", {75, 75}}, {"leftbar_user", {63, 63}},
    {"login_wrong", {22, 22}},     {"lefticon1", {25, 25}},      {"search_icon", {15, 15}},
    {"nav_back", {20, 20}},        {"nav_menu", {20, 20}},       {"nav_time", {20, 20}},
    {"search4", {20, 20}},         {"leftbar_alarm", {20, 20}},  {"leftbar_app", {20, 20}},
    {"leftbar_network", {20, 20}}, {"login_user", {20, 20}},     {"czmm_lock", {20, 20}},
    {"czmm_safe", {20, 20}},       {"chart_sq", {20, 20}},       {"chart_zk", {20, 20}},
    {"setup_go", {20, 20}},        {"qbjb_jiantou", {20, 20}},   {"jingbao_cxz", {20, 20}},
    {"jingbao_jc", {20, 20}},      {"nav_xljt_up", {12, 12}},    {"nav_xljt_down", {12, 12}},
    {"Version4", {160, 200}},      {"Version6", {187.5, 200}},   {"Version6p", {207, 200}},
    {"segmented", {8, 27}},        {"nav_bg", {8, 64}},          {"bg.png", {8, 32}},
};

uint32_t alphaOf(uint32_t pixel) { return pixel >> 24; }

TEST(ImageAssets, EveryNamedImageHasArtworkOfItsSizeDrawnAtScaleTwo) {
    for (const auto& [name, size] : kNamedImages) {
        SCOPED_TRACE(name);
        auto image = UIImage::imageNamed(name);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), size);
        ASSERT_NE(image->bitmap(), nullptr) << "no artwork";
        const auto& bitmap = *image->bitmap();
        EXPECT_EQ(bitmap.scale, 2);
        EXPECT_EQ(bitmap.width, static_cast<int>(std::ceil(size.width * 2)));
        EXPECT_EQ(bitmap.height, static_cast<int>(std::ceil(size.height * 2)));
        size_t inked = 0;
        for (uint32_t p : bitmap.pixels) inked += alphaOf(p) > 128;
        EXPECT_GT(inked, bitmap.pixels.size() / 50) << "hardly anything drawn";
    }
}

// String literals of the console's sources that name images: those on a line that asks
// for an image (imageNamed, an image or icon being set, a picture button, a background
// image) and those with artwork of their name.
std::set<std::string> imageNamesInSources() {
    const std::regex context(
        R"(imageNamed|[Ii]mage\w*\s*[=(]|[Ii]con\w*\s*[=(]|pictureButton|makeFieldBox|BackgroundImage)");
    const std::regex literal(R"re("([A-Za-z][A-Za-z0-9_]*(\.png)?)")re");
    const std::string root = QVMO_SOURCE_DIR;
    const std::string images = root + "/resources/images/";
    std::set<std::string> names;
    for (const char* area : {"app", "account", "alarms", "appmon", "netmon", "charts", "platform/kits"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root + "/" + area)) {
            auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                // Most lines hold no literal: the expressions, slow as the library runs them,
                // are spared them (on a loaded machine this test took its whole time-out).
                if (line.find('"') == std::string::npos) continue;
                const bool asksForImage = std::regex_search(line, context);
                for (std::sregex_iterator m(line.begin(), line.end(), literal), end; m != end; ++m) {
                    std::string name = (*m)[1];
                    std::string base = (*m)[2].matched ? name.substr(0, name.size() - 4) : name;
                    if (asksForImage || fs::exists(images + base + ".svg")) names.insert(name);
                }
            }
        }
    }
    return names;
}

TEST(ImageAssets, TheListOfNamesIsTheCodesAndEveryArtworkFileIsOnIt) {
    std::set<std::string> listed;
    for (const auto& [name, size] : kNamedImages) listed.insert(name);
    EXPECT_EQ(imageNamesInSources(), listed) << "a name the code asks for is missing here, or one here is unused";

    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(std::string(QVMO_SOURCE_DIR) + "/resources/images"))
        files.insert(entry.path().stem().string() == "bg" ? "bg.png" : entry.path().stem().string());
    EXPECT_EQ(files, listed) << "artwork that no screen names";
}

TEST(ImageAssets, ANameWithoutArtworkIsLoggedAndDrawnAsABoxOfItsSize) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::TempDir dir;
    ASSERT_TRUE(platform::setLogFile(dir.path() + "/log.txt"));
    auto missing = UIImage::imageNamed("no_such_artwork");
    platform::setLogFile("");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->size(), UIImage::kMissingImageSize);
    EXPECT_EQ(missing->bitmap(), nullptr);
    EXPECT_NE(qvtest::readFile(dir.path() + "/log.txt").find("\"no_such_artwork\" has no artwork"), std::string::npos);

    auto view = UIImageView::initWithImage(missing);
    EXPECT_EQ(view->frame().size, UIImage::kMissingImageSize);
    auto picture = platform::renderView(*view, 2);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(alphaOf(picture->bitmap()->at(20, 20)), 255u) << "a visible placeholder";

    for (const char* outside : {"../CMakeLists", "images/nav_back", ""}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(platform::ui::imageAsset(outside), nullptr);
    }
}

TEST(ImageAssets, ArtworkThatCannotBeDrawnIsLoggedWithItsName) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::TempDir dir;
    // Measured, then found not to draw (librsvg refuses a document it read before only
    // past its limits, which take seconds: a document gone bad stands in for it).
    platform::ui::ImageAsset broken("broken_artwork", CGSizeMake(20, 20), "<svg");
    ASSERT_TRUE(platform::setLogFile(dir.path() + "/log.txt"));
    EXPECT_EQ(broken.bitmap(), nullptr);
    platform::setLogFile("");
    const std::string log = qvtest::readFile(dir.path() + "/log.txt");
    EXPECT_NE(log.find("image \"broken_artwork\" cannot be drawn: "), std::string::npos) << log;
}

TEST(ImageAssets, ATemplateImageTakesItsViewsTintAndAnOriginalOneKeepsItsColours) {
    auto root = UIView::make<UIView>(CGRectMake(0, 0, 20, 20));
    root->setTintColor(UIColor::colorWithRed(1, 0, 0, 1));
    auto arrow = UIView::make<UIImageView>(CGRectMake(0, 0, 20, 20));
    root->addSubview(arrow);
    // The strongest pixel of the arrow's stroke.
    auto ink = [&](UIImageRenderingMode mode) {
        arrow->setImage(UIImage::imageNamed("chart_sq")->imageWithRenderingMode(mode));
        auto picture = platform::renderView(*root, 2);
        uint32_t best = 0;
        for (uint32_t p : picture->bitmap()->pixels) best = alphaOf(p) > alphaOf(best) ? p : best;
        return best;
    };
    EXPECT_EQ(ink(UIImageRenderingModeAlwaysTemplate), 0xffff0000u);
    EXPECT_EQ(ink(UIImageRenderingModeAlwaysOriginal), 0xff7c8fa7u);
    EXPECT_EQ(ink(UIImageRenderingModeAutomatic), 0xff7c8fa7u);
}

TEST(ImageAssets, AButtonsImageGetsAFrameOfItsSizeShrunkIntoASmallerButton) {
    struct Case {
        const char* name;
        CGRect button;
        CGRect image;
    } cases[] = {
        {"nav_back", CGRectMake(0, 0, 25, 25), CGRectMake(2.5, 2.5, 20, 20)},
        {"about_logo", CGRectMake(0, 0, 45, 45), CGRectMake(0, 7.5, 45, 30)},
        {"no_such_button_art", CGRectMake(0, 0, 30, 30), CGRectMake(5, 5, 20, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(c.button);
        button->setImage(UIImage::imageNamed(c.name), UIControlStateNormal);
        button->layoutIfNeeded();
        EXPECT_EQ(button->imageView()->frame(), c.image);
    }
}

TEST(ImageAssets, ASegmentedControlDrawsItsBackgroundImageUnderEachSegmentAndTintedDividers) {
    auto control = UISegmentedControl::initWithItems({"", ""});
    control->setFrame(CGRectMake(0, 0, 40, 27));
    control->setTintColor(UIColor::colorWithRed(1, 0, 0, 1));
    control->setBackgroundImage(UIImage::imageNamed("segmented"), UIControlStateNormal, 0);
    control->setSelectedSegmentIndex(0);
    control->layoutIfNeeded();
    auto picture = platform::renderView(*control, 2);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->bitmap()->at(10, 27), 0xff1d2e42u) << "the first segment's background";
    EXPECT_EQ(picture->bitmap()->at(60, 27), 0xff1d2e42u) << "the second's";
    EXPECT_EQ(picture->bitmap()->at(40, 27), 0xffff0000u) << "the divider between them";
}

}  // namespace imageassetstest
