// Section headers that size themselves: a header view without a height of its
// own is as high as its layout needs at the table's width, whether the delegate
// gives no height or asks for the automatic one; the estimate stands only for a
// header whose layout gives nothing.
#include "platform/ui/UITableView.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/Layout.h"
#include "platform/ui/UILabel.h"

namespace tableheadersizing {

// One empty section whose header is a wrapping label pinned 10 points inside a plain view.
class HeaderSource : public NSObject {
    QV_OBJECT(HeaderSource)
public:
    bool answersAutomatic = false;  // "tableView:heightForHeaderInSection:" answers the automatic height
    bool laidOut = true;            // the header's label is pinned to it; else the header is empty
    std::string text = "A header text long enough to wrap onto a second line at a narrow width";

    int64_t sectionCount(std::shared_ptr<UITableView>) { return 1; }
    int64_t rowCount(std::shared_ptr<UITableView>, int64_t) { return 0; }
    std::shared_ptr<UIView> header(std::shared_ptr<UITableView>, int64_t) {
        auto view = std::make_shared<UIView>();
        if (!laidOut) return view;
        auto label = std::make_shared<UILabel>();
        label->setNumberOfLines(0);
        label->setFont(UIFont::systemFontOfSize(14));
        label->setText(text);
        view->addSubview(label);
        platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
            make.edges().equalTo(view).insets(UIEdgeInsetsMake(10, 10, 10, 10));
        });
        return view;
    }
    double automatic(std::shared_ptr<UITableView>, int64_t) { return UITableViewAutomaticDimension; }
    double estimate(std::shared_ptr<UITableView>, int64_t) { return 126; }
    bool respondsToSelectorImpl(SEL sel) {
        if (!answersAutomatic && sel == QV_SEL("tableView:heightForHeaderInSection:")) return false;
        return NSObject::respondsToSelectorImpl(sel);
    }
};

double headerHeight(HeaderSource& source, double width) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, width, 600));
    auto table = UITableView::initWithFrame(CGRectMake(0, 0, width, 600), UITableViewStyleGrouped);
    root->addSubview(table);
    table->setDataSource(source.self());
    table->setDelegate(source.self());
    root->layoutIfNeeded();
    return table->rectForHeaderInSection(0).size.height;
}

// What the label needs at the width, with its insets.
double needed(const std::string& text, double width) {
    UILabel label;
    label.setNumberOfLines(0);
    label.setFont(UIFont::systemFontOfSize(14));
    label.setText(text);
    return label.layoutSizeForWidth(width - 20).height + 20;
}

}  // namespace tableheadersizing

QV_REGISTER_CLASS(tableheadersizing::HeaderSource, NSObject,
                  QV_METHOD("numberOfSectionsInTableView:", sectionCount),
                  QV_METHOD("tableView:numberOfRowsInSection:", rowCount),
                  QV_METHOD("tableView:viewForHeaderInSection:", header),
                  QV_METHOD("tableView:heightForHeaderInSection:", automatic),
                  QV_METHOD("tableView:estimatedHeightForHeaderInSection:", estimate),
                  QV_METHOD("respondsToSelector:", respondsToSelectorImpl))

using tableheadersizing::HeaderSource;

TEST(TableHeaderSizing, AHeaderWithoutAHeightOfItsOwnTakesWhatItsLayoutNeedsAtTheTablesWidth) {
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic height asked" : "no height given");
        auto source = std::make_shared<HeaderSource>();
        source->answersAutomatic = automatic;
        const double wide = headerHeight(*source, 375), narrow = headerHeight(*source, 200);
        EXPECT_DOUBLE_EQ(wide, tableheadersizing::needed(source->text, 375));
        EXPECT_DOUBLE_EQ(narrow, tableheadersizing::needed(source->text, 200));
        EXPECT_GT(narrow, wide) << "the text wraps at the narrow width";
    }
}

TEST(TableHeaderSizing, AHeaderWhoseLayoutGivesNothingTakesTheEstimate) {
    auto source = std::make_shared<HeaderSource>();
    source->laidOut = false;
    EXPECT_DOUBLE_EQ(headerHeight(*source, 320), 126);
}
