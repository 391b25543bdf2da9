#include "appmon/TimeTableView.h"

#include "app/SessionKeys.h"
#include "platform/runtime/Runtime.h"

namespace {
const bool kProtocolsDefined = [] {
    for (const char* name : {kTimeTableViewDelegate, kAppDetailTimeTableViewDelegate, kKeyUrlTimeTableViewDelegate})
        platform::rt::defineProtocol(name, {{"didSelectTimeIndex:", "v@:@", true}});
    return true;
}();
}  // namespace

QV_REGISTER_CLASS(TimeTableView, TimePickerTableView)
QV_REGISTER_CLASS(AppDetailTimeTableView, TimePickerTableView)
QV_REGISTER_CLASS(KeyUrlTimeTableView, TimePickerTableView)

std::shared_ptr<TimeTableView> TimeTableView::initWithTimeList() { return makePicker<TimeTableView>(); }
const char* TimeTableView::rememberedRowKey() const { return QVKey::ChangeAppListIndexPath; }

std::shared_ptr<AppDetailTimeTableView> AppDetailTimeTableView::initWithTimeList() {
    return makePicker<AppDetailTimeTableView>();
}

std::shared_ptr<KeyUrlTimeTableView> KeyUrlTimeTableView::initWithTimeList() {
    return makePicker<KeyUrlTimeTableView>();
}
