#include "app/TitleTableView.h"

#include "app/QVTexts.h"
#include "app/UIColorExtension.h"
#include "platform/runtime/Runtime.h"

namespace {
const bool kProtocolDefined = [] {
    platform::rt::defineProtocol(kTitleTableViewDelegate, {{"didSelectTitleIndex:", "v@:@", true}});
    return true;
}();
}  // namespace

QV_REGISTER_CLASS(TitleTableViewCell, MarkedRowCell)
QV_REGISTER_CLASS(TitleTableView, UITableView,
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:heightForRowAtIndexPath:", heightForRow),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

std::shared_ptr<NSObject> TitleTableViewCell::initWithStyleImpl(int64_t style, std::string reuseIdentifier) {
    auto me = MarkedRowCell::initWithStyleImpl(style, std::move(reuseIdentifier));
    addHairlineBorder();
    titleLabel()->setFont(UIFont::systemFontOfSize(15));
    titleLabel()->setTextAlignment(NSTextAlignmentCenter);
    return me;
}

std::shared_ptr<TitleTableView> TitleTableView::init() {
    auto table = UIView::make<TitleTableView>();
    table->setUpDropDown();
    return table;
}

void TitleTableView::setUpDropDown() {
    auto me = std::static_pointer_cast<TitleTableView>(self());
    setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    setDataSource(me);
    setDelegate(me);
    separatorStyle = UITableViewCellSeparatorStyleNone;
    registerClass(TitleTableViewCell::staticClass(), "cell");
    showsVerticalScrollIndicator = false;
    setTableFooterView(UIView::initWithFrame(CGRectZero));
    selectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0), false, UITableViewScrollPositionNone);
}

const std::vector<std::string>& TitleTableView::titleArray() {
    if (!titlesMade_) {
        titles_ = {QVText::baseResponseTime, QVText::baseThroughput, QVText::baseResponseTimeSpent,
                   QVText::baseAverageTransferred};
        titlesMade_ = true;
    }
    return titles_;
}

void TitleTableView::setTitleArray(std::vector<std::string> titles) {
    titles_ = std::move(titles);
    titlesMade_ = true;
}

int64_t TitleTableView::numberOfRows(std::shared_ptr<UITableView>, int64_t) {
    return static_cast<int64_t>(titleArray().size());
}

double TitleTableView::heightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) { return 44; }

std::shared_ptr<UITableViewCell> TitleTableView::cellForRow(std::shared_ptr<UITableView> table,
                                                            std::shared_ptr<NSIndexPath> path) {
    auto cell = std::static_pointer_cast<TitleTableViewCell>(table->dequeueReusableCellWithIdentifier("cell", path));
    // The titles may have shrunk before the table reloads: a row past them shows no title.
    const auto& titles = titleArray();
    const int64_t row = path->row();
    cell->titleLabel()->setText(row >= 0 && row < static_cast<int64_t>(titles.size()) ? titles[static_cast<size_t>(row)]
                                                                                        : std::string());
    return cell;
}

void TitleTableView::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto delegate = titleDelegate.lock();
    const auto& titles = titleArray();
    if (!delegate || path->row() < 0 || path->row() >= static_cast<int64_t>(titles.size())) return;
    if (delegate->respondsToSelector(QV_SEL("didSelectTitleIndex:"))) {
        msgSend(delegate.get(), QV_SEL("didSelectTitleIndex:"), titles[static_cast<size_t>(path->row())]);
    }
}
