#include "netmon/QVNWTaskTimeTableView.h"

#include "app/SessionKeys.h"

QV_REGISTER_CLASS(QVNWTaskTimeTableView, TimePickerTableView)

namespace task_time_table {
const bool kProtocolDefined = [] {
    platform::rt::defineProtocol(kQVNWTaskTimeTableViewDelegate, {{"didSelectTimeIndex:", "v@:@", true}});
    return true;
}();
}  // namespace task_time_table

std::shared_ptr<QVNWTaskTimeTableView> QVNWTaskTimeTableView::initWithTimeList() {
    return makePicker<QVNWTaskTimeTableView>();
}

const char* QVNWTaskTimeTableView::rememberedRowKey() const { return QVKey::ChangeTaskListIndexPath; }
const char* QVNWTaskTimeTableView::listKey() const { return QVKey::nwTimeList; }
