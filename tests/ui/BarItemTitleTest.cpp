// Bar button titles styled per control state: what the item answers, and what the
// navigation bar draws and dumps for it.
#include <gtest/gtest.h>

#include "platform/ui/CGContext.h"
#include "platform/ui/TapTextView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/ViewDump.h"

namespace baritemtitletest {

// Alpha is fixed at 1, the trailing ff in the colour strings. A component of 0.5 is 127.5 of 255
// and shows as 80 in hex.
std::shared_ptr<UIColor> rgb(double r, double g, double b) { return UIColor::colorWithRed(r, g, b, 1); }

// Looks only at the bar's direct subviews and answers the first exact match, or null. Titles on
// the bar must therefore differ for a lookup to be clear.
std::shared_ptr<platform::ui::TapTextView> titleView(const std::shared_ptr<UINavigationBar>& bar,
                                                     const std::string& text) {
    for (const auto& v : bar->subviews())
        if (auto t = std::dynamic_pointer_cast<platform::ui::TapTextView>(v); t && t->text() == text) return t;
    return nullptr;
}

// The fallback works field by field, not state by state: a state may bring its own colour and
// still borrow the normal font. The colours are kept in variables because the comparisons are of
// shared pointers, so the very same object must come back.
TEST(BarItemTitle, AStateWithoutItsOwnFontOrColourTakesTheNormalStates) {
    auto item = UIBarButtonItem::initWithTitle("取消", [](auto) {});
    auto blue = rgb(0, 0, 1), grey = rgb(0.5, 0.5, 0.5), red = rgb(1, 0, 0);
    item->tintColor = red;
    // A tint alone does not count as a title attribute, though it does colour the title shown.
    EXPECT_FALSE(item->hasTitleTextAttributes());
    EXPECT_EQ(item->shownTitleTextAttributes(UIControlStateNormal).foregroundColor, red);  // the tint
    EXPECT_FALSE(item->shownTitleTextAttributes(UIControlStateNormal).font);

    item->setTitleTextAttributes({UIFont::systemFontOfSize(16), blue}, UIControlStateNormal);
    // Gives the disabled state a colour but no font, the half-filled case that the table below
    // relies on.
    item->setTitleTextAttributes({nullptr, grey}, UIControlStateDisabled);
    // The getter answers only what its state was given.
    EXPECT_FALSE(item->titleTextAttributesForState(UIControlStateDisabled).font);
    EXPECT_FALSE(item->titleTextAttributesForState(UIControlStateHighlighted).foregroundColor);

    // Disabled keeps its own grey, highlighted was given nothing and takes blue, and all three get
    // the normal 16-point font. The red tint no longer shows, since the normal state now has a
    // colour of its own.
    const struct {
        uint64_t state;
        std::shared_ptr<UIColor> color;
    } cases[] = {{UIControlStateNormal, blue}, {UIControlStateDisabled, grey}, {UIControlStateHighlighted, blue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const NSTextAttributes shown = item->shownTitleTextAttributes(c.state);
        // Stops here when there is no font, as the next line reads through the pointer.
        ASSERT_TRUE(shown.font);
        EXPECT_EQ(shown.font->pointSize(), 16);
        EXPECT_EQ(shown.foregroundColor, c.color);
    }
}

// Follows one disabled item from its attributes to the drawn text and the dump, beside an item
// without attributes for contrast.
TEST(BarItemTitle, TheBarDrawsAndDumpsTheTitleInTheItemsStateLook) {
    auto window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    auto screen = std::make_shared<UIViewController>();
    auto stack = UINavigationController::initWithRootViewController(screen);
    window->setRootViewController(stack);
    window->makeKeyAndVisible();

    auto done = UIBarButtonItem::initWithTitle("完成", [](auto) {});
    done->setTitleTextAttributes({UIFont::systemFontOfSize(15), rgb(0, 0, 1)}, UIControlStateNormal);
    done->setTitleTextAttributes({nullptr, rgb(0.5, 0.5, 0.5)}, UIControlStateDisabled);
    // Makes the bar pick the disabled look: grey from that state, and the 15-point font from the
    // normal one.
    done->enabled = false;
    auto plain = UIBarButtonItem::initWithTitle("编辑", [](auto) {});
    screen->navigationItem()->setRightBarButtonItems({done, plain});
    // Lays the bar out before its title views are looked up.
    window->layoutIfNeeded();

    auto bar = stack->navigationBar();
    auto shown = titleView(bar, "完成");
    ASSERT_TRUE(shown);
    // Sized by its font: two full-width characters of 15 points, 1.2 lines high.
    EXPECT_EQ(shown->frame().size, CGSizeMake(30, 18));
    auto drawn = shown->lastDrawing().operationsOfKind(DrawOperation::Kind::Text);
    // One text operation means the title is drawn once, not once per state. The assertion also
    // guards the indexing below.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "完成");
    EXPECT_EQ(drawn[0].font->pointSize(), 15);
    EXPECT_EQ(drawn[0].color->hexString(), "#808080ff");

    // The second search text ends in a newline, which proves that no state, font or colour follows
    // "tappable" on the plain item's line.
    const std::string dump = platform::ui::dumpViewTree(bar);
    EXPECT_NE(dump.find("\"完成\" disabled font=15 color=#808080ff"), std::string::npos) << dump;
    // An item without attributes keeps the plain line.
    EXPECT_NE(dump.find("\"编辑\" tappable\n"), std::string::npos) << dump;
}

}  // namespace baritemtitletest
