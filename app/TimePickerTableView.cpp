#include "app/TimePickerTableView.h"

#include <algorithm>

#include "app/QuvarelConst.h"
#include "app/SessionKeys.h"
#include "app/TimeViewCell.h"
#include "app/UIColorExtension.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/CALayer.h"

namespace {
const char* const kCellIdentifier = "TimeCell";
constexpr double kRowHeight = 50;
}  // namespace

QV_REGISTER_CLASS(TimePickerTableView, UITableView,
                  QV_METHOD("tableView:numberOfRowsInSection:", numberOfRows),
                  QV_METHOD("tableView:heightForRowAtIndexPath:", heightForRow),
                  QV_METHOD("tableView:heightForHeaderInSection:", heightForHeader),
                  QV_METHOD("tableView:viewForHeaderInSection:", viewForHeader),
                  QV_METHOD("tableView:cellForRowAtIndexPath:", cellForRow),
                  QV_METHOD("tableView:didSelectRowAtIndexPath:", didSelectRow))

void TimePickerTableView::setUpPicker() {
    layer()->shadowOpacity = 0.8;
    setClipsToBounds(false);
    setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    setDataSource(self());
    setDelegate(self());
    separatorStyle = UITableViewCellSeparatorStyleNone;
    showsVerticalScrollIndicator = false;
    setTableFooterView(UIView::initWithFrame(CGRectZero));
    registerClass(TimeViewCell::staticClass(), kCellIdentifier);
}

void TimePickerTableView::selectStoredRow(int64_t row) {
    if (row < 0 || row >= numberOfRowsInSection(0)) return;
    selectRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0), false, UITableViewScrollPositionNone);
}

int64_t TimePickerTableView::numberOfRows(std::shared_ptr<UITableView>, int64_t) {
    auto ranges = NSUserDefaults::standardUserDefaults()->arrayForKey(listKey());
    if (!ranges) return 0;
    return static_cast<int64_t>(std::min(ranges->size(), QuvarelConst::timeRanges().size()));
}

double TimePickerTableView::heightForRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath>) {
    return kRowHeight;
}

double TimePickerTableView::heightForHeader(std::shared_ptr<UITableView>, int64_t) { return 0; }

std::shared_ptr<UIView> TimePickerTableView::viewForHeader(std::shared_ptr<UITableView>, int64_t) {
    return UIView::initWithFrame(CGRectZero);
}

std::shared_ptr<UITableViewCell> TimePickerTableView::cellForRow(std::shared_ptr<UITableView> table,
                                                                 std::shared_ptr<NSIndexPath> path) {
    auto cell = std::dynamic_pointer_cast<TimeViewCell>(table->dequeueReusableCellWithIdentifier(kCellIdentifier, path));
    auto ranges = QuvarelConst::timeRanges();
    if (cell && path->row() >= 0 && static_cast<size_t>(path->row()) < ranges.size())
        cell->titleLabel()->setText(ranges[static_cast<size_t>(path->row())].label);
    return cell;
}

void TimePickerTableView::didSelectRow(std::shared_ptr<UITableView>, std::shared_ptr<NSIndexPath> path) {
    auto ranges = QuvarelConst::timeRanges();
    if (path->row() < 0 || static_cast<size_t>(path->row()) >= ranges.size()) return;
    if (const char* key = rememberedRowKey()) {
        auto store = NSUserDefaults::standardUserDefaults();
        store->setInteger(path->row(), key);
        store->synchronize();
    }
    auto owner = timeDelegate.lock();
    if (owner && owner->respondsToSelector(QV_SEL("didSelectTimeIndex:")))
        msgSend(owner.get(), QV_SEL("didSelectTimeIndex:"), std::string(ranges[static_cast<size_t>(path->row())].label));
}
