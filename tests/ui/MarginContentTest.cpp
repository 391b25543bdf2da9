#include <gtest/gtest.h>

#include "platform/ui/Layout.h"
#include "platform/ui/UILabel.h"

// A view pinned to its parent's bottom margin leaves that margin below it when
// the parent is sized to its content, and keeps its own height in the layout.
TEST(MarginContent, ABottomPinnedToTheMarginSizesTheParentWithTheMargin) {
    auto parent = UIView::initWithFrame(CGRectMake(0, 0, 200, 44));
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(10));  // 12 high
    label->setText("one line");
    parent->addSubview(label);
    platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
        make.top().left().equalTo(parent).offset(10);
        make.bottom().equalTo(parent, platform::LayoutAttribute::BottomMargin).offset(-5);
    });
    EXPECT_EQ(platform::fittingHeight(*parent, 200), 10 + 12 + 5 + 8);
    parent->setNeedsLayout();
    parent->layoutIfNeeded();
    EXPECT_EQ(label->frame().size.height, 12);

    // Pinned to the edge itself, no margin is added.
    platform::remakeConstraints(label, [&](platform::ConstraintMaker& make) {
        make.top().left().equalTo(parent).offset(10);
        make.bottom().equalTo(parent).offset(-5);
    });
    EXPECT_EQ(platform::fittingHeight(*parent, 200), 10 + 12 + 5);
}
