// The alarm rows of every alarm list: where the mark, texts, arrow and separator
// sit on small and large screens, how a wrapping title pushes the rest down, and
// the empty-section row.
#include <gtest/gtest.h>

#include <cmath>

#include "alarms/AlarmListCells.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"

using platform::ui::DeviceProfile;
using platform::ui::ScopedDeviceProfile;

namespace alarmlistcellstest {

// A filled row laid out at the screen's width and its fitting height.
std::shared_ptr<QVAppAlarmTableViewCell> filledRow(const std::string& title, double lineSpacing = 0) {
    auto cell = UITableViewCell::initWithStyle<QVAppAlarmTableViewCell>(UITableViewCellStyleDefault, "alarmCell");
    NSAttributedString text(title);
    text.setLineSpacing(lineSpacing);
    cell->titleLabel()->setAttributedText(text);
    cell->detailLabel()->setText("崩溃率上升严重");
    cell->timeLabel()->setText("2026-12-12  10:40");
    cell->lineView();
    const double width = UIScreen::mainScreen()->bounds().size.width;
    cell->setFrame(CGRectMake(0, 0, width, platform::fittingHeight(*cell->contentView(), width)));
    cell->layoutIfNeeded();
    return cell;
}

}  // namespace alarmlistcellstest

using alarmlistcellstest::filledRow;

TEST(AlarmListCells, MarkTitleAndInsetsFollowTheScreenHeight) {
    struct Screen {
        double height, dotLeft, titleGap, rightInset, lineInset, titleFont;
    };
    for (const Screen& s : {Screen{568, 4, 4, 40, 14, 13}, Screen{480, 4, 4, 40, 14, 13}, Screen{667, 7, 6, 60, 20, 14},
                            Screen{736, 7, 6, 60, 20, 14}}) {
        SCOPED_TRACE(s.height);
        ScopedDeviceProfile profile(DeviceProfile::forScreenHeight(s.height));
        auto cell = filledRow("应用：商城");
        const double width = cell->contentView()->bounds().size.width;
        EXPECT_EQ(platform::ui::colorText(cell->contentView()->backgroundColor()), "#344355ff");
        EXPECT_EQ(cell->selectionStyle, UITableViewCellSelectionStyleNone);

        CGRect dot = cell->identifyingLabel()->frame();
        EXPECT_EQ(dot, CGRectMake(s.dotLeft, 30, 7, 7));
        EXPECT_EQ(cell->identifyingLabel()->layer()->cornerRadius, 3.5);
        EXPECT_EQ(platform::ui::colorText(cell->identifyingLabel()->backgroundColor()), "#ec3a3aff");

        CGRect title = cell->titleLabel()->frame(), detail = cell->detailLabel()->frame();
        CGRect time = cell->timeLabel()->frame(), line = cell->lineView()->frame();
        EXPECT_EQ(title.origin.x, s.dotLeft + 7 + s.titleGap);
        EXPECT_EQ(title.origin.y, 25);
        EXPECT_EQ(title.origin.x + title.size.width, width - s.rightInset);
        EXPECT_EQ(cell->titleLabel()->font()->pointSize(), s.titleFont);
        EXPECT_EQ(detail.origin.x, title.origin.x);
        EXPECT_EQ(detail.origin.y, title.origin.y + title.size.height + 15);
        EXPECT_EQ(detail.origin.x + detail.size.width, width - s.rightInset);
        EXPECT_EQ(time.origin.x, title.origin.x);
        EXPECT_EQ(time.origin.y, detail.origin.y + detail.size.height + 15);
        EXPECT_EQ(time.size.height, std::ceil(cell->timeLabel()->font()->lineHeight()));
        // 25 above the content view's bottom margin (8).
        EXPECT_EQ(cell->contentView()->bounds().size.height, time.origin.y + time.size.height + 25 + 8);
        EXPECT_EQ(line, CGRectMake(s.lineInset, cell->contentView()->bounds().size.height - 0.5,
                                   width - 2 * s.lineInset, 0.5));
    }
}

TEST(AlarmListCells, ALongOrSpacedTitleWrapsAndPushesTheDetailAndTimeDown) {
    ScopedDeviceProfile profile(DeviceProfile::forScreenHeight(667));
    auto shortRow = filledRow("应用：商城");
    const std::string longName = "应用：一个名字很长很长很长很长很长很长很长很长很长很长很长的应用";
    auto longRow = filledRow(longName);
    auto spacedRow = filledRow(longName, 7);
    ASSERT_GT(longRow->titleLabel()->displayedLines().size(), 1u);
    EXPECT_GT(longRow->titleLabel()->frame().size.height, shortRow->titleLabel()->frame().size.height);
    EXPECT_GT(longRow->timeLabel()->frame().origin.y, shortRow->timeLabel()->frame().origin.y);
    // Line spacing 7 between the wrapped lines makes the same title taller, and the row with it.
    const double gaps = static_cast<double>(longRow->titleLabel()->displayedLines().size() - 1);
    EXPECT_EQ(spacedRow->titleLabel()->frame().size.height, longRow->titleLabel()->frame().size.height + 7 * gaps);
    EXPECT_EQ(spacedRow->frame().size.height, longRow->frame().size.height + 7 * gaps);
    // A single line has no gap to add.
    EXPECT_EQ(filledRow("应用：商城", 7)->frame().size.height, shortRow->frame().size.height);
}

TEST(AlarmListCells, TheArrowShowsOnlyOnceReadAndTheEmptyRowStartsBySize) {
    ScopedDeviceProfile large(DeviceProfile::forScreenHeight(667));
    auto cell = filledRow("应用：商城");
    auto hasImageView = [&] {
        for (auto& sub : cell->contentView()->subviews()) {
            if (std::dynamic_pointer_cast<UIImageView>(sub)) return true;
        }
        return false;
    };
    EXPECT_FALSE(hasImageView());
    cell->detailImageView()->setImage(UIImage::imageNamed("qbjb_jiantou"));
    cell->layoutIfNeeded();
    EXPECT_TRUE(hasImageView());
    CGRect arrow = cell->detailImageView()->frame();
    EXPECT_EQ(arrow.origin.x + arrow.size.width, cell->contentView()->bounds().size.width - 20);

    for (auto [height, left, font] : {std::tuple{568.0, 20.0, 14.0}, std::tuple{667.0, 14.0, 15.0}}) {
        SCOPED_TRACE(height);
        ScopedDeviceProfile profile(DeviceProfile::forScreenHeight(height));
        auto empty = UITableViewCell::initWithStyle<QVAppAlarmNoDataCell>(UITableViewCellStyleDefault, "alarmNoDataCell");
        empty->titleLabel()->setText("您的应用暂无已解除警报");
        const double width = UIScreen::mainScreen()->bounds().size.width;
        empty->setFrame(CGRectMake(0, 0, width, platform::fittingHeight(*empty->contentView(), width)));
        empty->layoutIfNeeded();
        CGRect title = empty->titleLabel()->frame();
        EXPECT_EQ(title.origin.x, left);
        EXPECT_EQ(title.origin.y, 23);
        EXPECT_EQ(empty->contentView()->bounds().size.height, title.size.height + 46);
        EXPECT_EQ(empty->titleLabel()->font()->pointSize(), font);
        EXPECT_EQ(platform::ui::colorText(empty->titleLabel()->textColor()), "#7c8fa7ff");
    }
}
