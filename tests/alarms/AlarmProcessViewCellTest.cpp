// The history row: where its labels sit by screen height, and how a long
// description sizes the row.
#include <gtest/gtest.h>

#include "alarms/AlarmProcessViewCell.h"
#include "platform/ui/Layout.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIColor.h"

using platform::ui::colorText;
using platform::ui::DeviceProfile;
using platform::ui::ScopedDeviceProfile;

namespace {

std::shared_ptr<AlarmProcessViewCell> laidOutCell(double width, const std::string& title) {
    auto cell = UITableViewCell::initWithStyle<AlarmProcessViewCell>(UITableViewCellStyleDefault, "history");
    cell->timeLabel()->setText("07-14  10:40");
    cell->titleLabel()->setText(title);
    const double height = platform::fittingHeight(*cell->contentView(), width);
    cell->setFrame(CGRectMake(0, 0, width, height));
    cell->layoutIfNeeded();
    return cell;
}

}  // namespace

TEST(AlarmProcessViewCell, LabelsSitByScreenHeight) {
    struct Screen {
        double height, font, timeLeft, titleGap, titleRight;
    };
    for (const Screen& s : {Screen{568, 11, 7, 10, 7}, Screen{480, 11, 7, 10, 7}, Screen{667, 12, 15, 15, 15},
                            Screen{736, 12, 15, 15, 15}}) {
        SCOPED_TRACE(s.height);
        ScopedDeviceProfile profile(DeviceProfile::forScreenHeight(s.height));
        const double w = UIScreen::mainScreen()->bounds().size.width;
        auto cell = laidOutCell(w, "响应时间 3000 ms");
        EXPECT_EQ(cell->selectionStyle, UITableViewCellSelectionStyleNone);
        auto time = cell->timeLabel(), title = cell->titleLabel(), strip = cell->vittaLabel();
        const auto h = cell->contentView()->bounds().size.height;

        EXPECT_EQ(time->frame().origin, CGPointMake(s.timeLeft, 15));
        EXPECT_EQ(time->frame().size.width, 68);
        EXPECT_EQ(time->font()->pointSize(), s.font);
        EXPECT_EQ(colorText(time->textColor()), "#7c8fa7ff");

        EXPECT_EQ(title->frame().origin, CGPointMake(s.timeLeft + 68 + s.titleGap, 15));
        EXPECT_EQ(CGRectGetMaxX(title->frame()), w - s.titleRight);
        EXPECT_EQ(CGRectGetMaxY(title->frame()), h - 15);
        EXPECT_EQ(title->font()->pointSize(), s.font);
        EXPECT_EQ(title->numberOfLines(), 0);
        EXPECT_EQ(colorText(title->textColor()), "#eef2f6ff");

        EXPECT_EQ(strip->frame(), CGRectMake(0, 0, 2, h));
        EXPECT_TRUE(strip->text().empty());
    }
}

TEST(AlarmProcessViewCell, ALongDescriptionWrapsAndTheRowGrowsWithIt) {
    ScopedDeviceProfile profile(DeviceProfile::forScreenHeight(568));
    const double w = UIScreen::mainScreen()->bounds().size.width;
    auto shortCell = laidOutCell(w, "告警开启");
    const std::string description =
        "响应时间超过阈值 3000 ms，当前值 4521.37 ms，持续 15 分钟，影响全部版本与全部地区的用户，请尽快处理";
    auto longCell = laidOutCell(w, description);
    EXPECT_GT(longCell->titleLabel()->displayedLines().size(), 1u);
    for (const auto& cell : {shortCell, longCell}) {
        const auto title = cell->titleLabel()->frame();
        EXPECT_EQ(cell->contentView()->bounds().size.height, title.size.height + 30)
            << "15 above and 15 below the description";
    }
    EXPECT_GT(longCell->contentView()->bounds().size.height, shortCell->contentView()->bounds().size.height);
}
