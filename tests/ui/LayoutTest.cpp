#include "platform/ui/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIView.h"

using platform::LayoutAttribute;
using platform::ConstraintMaker;

namespace {

// A screen of the kind the console builds: a header pinned to the top, a label
// centred below it with insets that depend on the width, a sibling chained to the label.
struct Page {
    std::shared_ptr<UIView> root;
    std::shared_ptr<UIView> header = std::make_shared<UIView>();
    std::shared_ptr<UILabel> label = std::make_shared<UILabel>();
    std::shared_ptr<UIView> badge = std::make_shared<UIView>();
    std::shared_ptr<UIView> half = std::make_shared<UIView>();

    explicit Page(double width) : root(UIView::initWithFrame(CGRectMake(0, 0, width, 600))) {
        for (const auto& v : {header, std::static_pointer_cast<UIView>(label), badge, half}) root->addSubview(v);
        double inset = width == 320 ? 60 : 80;
        platform::makeConstraints(header, [&](ConstraintMaker& make) {
            make.left().right().top().equalTo(root);
            make.height().equalTo(44);
        });
        label->setNumberOfLines(0);
        label->setFont(UIFont::systemFontOfSize(20));
        label->setText("一二三四五六七八九十一二三四五六七八九十");  // 20 full-width characters, 400 points
        platform::makeConstraints(label, [&](ConstraintMaker& make) {
            make.top().equalTo(header, LayoutAttribute::Bottom).offset(100);
            make.left().equalTo(root).offset(inset);
            make.right().equalTo(root).offset(-inset);
        });
        platform::makeConstraints(badge, [&](ConstraintMaker& make) {
            make.left().equalTo(label, LayoutAttribute::Right).offset(5);
            make.centerY().equalTo(label);
            make.size().equalTo(CGSizeMake(6, 6));
        });
        platform::makeConstraints(half, [&](ConstraintMaker& make) {
            make.width().equalTo(root).multipliedBy(0.5);
            make.bottom().equalTo(root).inset(10);
            make.centerX().equalTo(root);
            make.height().equalTo(-20);  // folded by an animation: negative sizes stay
        });
        root->layoutIfNeeded();
    }
};

}  // namespace

TEST(Layout, ConstraintsResolveForEachScreenWidth) {
    struct Case {
        double width;
        CGRect label;
        CGRect badge;
        CGRect half;
    } cases[] = {
        // 200 points of width: 10 characters a line, 2 lines of 24 points.
        {320, CGRectMake(60, 144, 200, 48), CGRectMake(265, 165, 6, 6), CGRectMake(80, 610, 160, -20)},
        // 215 points: still 10 a line.
        {375, CGRectMake(80, 144, 215, 48), CGRectMake(300, 165, 6, 6), CGRectMake(93.75, 610, 187.5, -20)},
        // 254 points: 12 a line, so 2 lines as well.
        {414, CGRectMake(80, 144, 254, 48), CGRectMake(339, 165, 6, 6), CGRectMake(103.5, 610, 207, -20)},
    };
    for (const auto& c : cases) {
        Page page(c.width);
        EXPECT_EQ(page.header->frame(), CGRectMake(0, 0, c.width, 44)) << c.width;
        EXPECT_EQ(page.label->frame(), c.label) << c.width;
        EXPECT_EQ(page.badge->frame(), c.badge) << c.width;
        EXPECT_EQ(page.half->frame(), c.half) << c.width;
    }
}

TEST(Layout, UpdateChangesConstantsRemakeReplacesAndMarginsCount) {
    Page page(320);
    platform::updateConstraints(page.header, [](ConstraintMaker& make) { make.height().equalTo(64); });
    page.root->layoutIfNeeded();
    EXPECT_EQ(page.header->frame(), CGRectMake(0, 0, 320, 64));
    EXPECT_EQ(page.label->frame().origin.y, 164);  // follows the header
    EXPECT_EQ(page.header->constraints().size(), 4u);

    platform::remakeConstraints(page.header, [&](ConstraintMaker& make) {
        make.edges().equalTo(page.root).insets(UIEdgeInsetsMake(1, 2, 3, 4));
    });
    platform::makeConstraints(page.badge, [&](ConstraintMaker& make) { make.left().equalTo(page.root, LayoutAttribute::LeftMargin); });
    page.root->layoutIfNeeded();
    EXPECT_EQ(page.header->frame(), CGRectMake(2, 1, 314, 596));
    EXPECT_EQ(page.badge->frame().origin.x, 8);  // the later constraint on the same edge wins
}

TEST(Layout, ScrollViewContentSizeFollowsItsLastItem) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 320, 100));
    auto scroll = std::make_shared<UIScrollView>();
    root->addSubview(scroll);
    platform::makeConstraints(scroll, [&](ConstraintMaker& make) { make.edges().equalTo(root); });
    std::shared_ptr<UIView> previous;
    for (int i = 0; i < 4; ++i) {
        auto item = std::make_shared<UILabel>();
        item->setText("item");
        scroll->addSubview(item);
        platform::makeConstraints(item, [&](ConstraintMaker& make) {
            make.left().equalTo(previous ? previous : scroll, previous ? LayoutAttribute::Right : LayoutAttribute::Left).offset(10);
            make.top().equalTo(scroll);
            if (i == 3) make.right().equalTo(scroll).offset(-10);
        });
        previous = item;
    }
    root->layoutIfNeeded();
    EXPECT_EQ(scroll->frame(), CGRectMake(0, 0, 320, 100));
    // Each item as wide as its text, rounded up to whole points.
    const double w = std::ceil(platform::ui::textWidth("item", *UIFont::systemFontOfSize(17)));
    EXPECT_EQ(previous->frame(), CGRectMake(40 + 3 * w, 0, w, 21));
    EXPECT_EQ(scroll->contentSize(), CGSizeMake(50 + 4 * w, 100));
}
