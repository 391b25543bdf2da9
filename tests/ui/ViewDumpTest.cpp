#include "platform/ui/ViewDump.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/SimpleControls.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIBezierPath.h"

TEST(ViewDump, PrintsTheVisibleTreeWithTextsColoursStatesAndDecorationLayers) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 320, 200));
    root->setBackgroundColor(UIColor::colorWithRed(0x1d / 255.0, 0x2e / 255.0, 0x42 / 255.0, 1));
    auto title = UIView::make<UILabel>(CGRectMake(10, 10, 100, 20));
    title->setText("应用");
    title->setTextColor(UIColor::whiteColor());
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(10, 40, 80, 30));
    button->setTitle("设置", UIControlStateNormal);
    button->setSelected(true);
    button->layer()->cornerRadius = 5;
    button->layer()->masksToBounds = true;
    auto hidden = UIView::make<UILabel>(CGRectMake(0, 0, 10, 10));
    hidden->setHidden(true);
    auto ring = CAShapeLayer::layer();
    ring->setFrame(CGRectMake(0, 0, 40, 40));
    ring->fillColor = nullptr;
    ring->strokeColor = UIColor::redColor();
    ring->lineWidth = 1.5;
    ring->path = UIBezierPath::bezierPathWithArcCenter({20, 20}, 19.25, 0, 2 * M_PI, true);
    auto box = UIView::initWithFrame(CGRectMake(200, 10, 40, 40));
    box->layer()->addSublayer(ring);
    auto segments = UISegmentedControl::initWithItems({"A", "B"});
    segments->setFrame(CGRectMake(10, 100, 200, 30));
    segments->setSelectedSegmentIndex(1);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{title, button, hidden, box, segments}) root->addSubview(v);
    root->layoutIfNeeded();

    EXPECT_EQ(platform::ui::dumpViewTree(root),
              "UIView {{0, 0}, {320, 200}} bg=#1d2e42ff\n"
              "  UILabel {{10, 10}, {100, 20}} \"应用\" color=#ffffffff\n"
              "  UIButton {{10, 40}, {80, 30}} [radius=5 masks] title=\"设置\" color=#ffffffff selected\n"
              "  UIView {{200, 10}, {40, 40}}\n"
              "    ~ CAShapeLayer {{0, 0}, {40, 40}} shape fill=nil stroke=#ff0000ff width=1.5 "
              "path=A 20 20 r19.25 0..6.283 cw\n"
              "  UISegmentedControl {{10, 100}, {200, 30}} segments=[\"A\", \"B\"] selected=1\n");
    // The dump follows changes.
    button->setHidden(true);
    title->setText("告警");
    std::string again = platform::ui::dumpViewTree(root);
    EXPECT_EQ(again.find("UIButton"), std::string::npos);
    EXPECT_NE(again.find("\"告警\""), std::string::npos);
}
