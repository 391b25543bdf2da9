#include "netmon/QVNWTaskTimeTableView.h"

#include "app/SessionKeys.h"

QV_REGISTER_CLASS(QVNWTaskTimeTableView, TimePickerTableView)
QV_REGISTER_CLASS(QVNWTaskDetailTimeTableView, TimePickerTableView)
QV_REGISTER_CLASS(QVNWAffairDetailTimeTableView, TimePickerTableView)

namespace task_time_table {
const bool kProtocolDefined = [] {
    for (const char* name : {kQVNWTaskTimeTableViewDelegate, kQVNWTaskDetailTimeTableViewDelegate,
                             kQVNWAffairDetailTimeTableViewDelegate})
        platform::rt::defineProtocol(name, {{"didSelectTimeIndex:", "v@:@", true}});
    return true;
}();
}  // namespace task_time_table

std::shared_ptr<QVNWTaskTimeTableView> QVNWTaskTimeTableView::initWithTimeList() {
    return makePicker<QVNWTaskTimeTableView>();
}

const char* QVNWTaskTimeTableView::rememberedRowKey() const { return QVKey::ChangeTaskListIndexPath; }
const char* QVNWTaskTimeTableView::listKey() const { return QVKey::nwTimeList; }

std::shared_ptr<QVNWTaskDetailTimeTableView> QVNWTaskDetailTimeTableView::initWithTimeList() {
    return makePicker<QVNWTaskDetailTimeTableView>();
}
const char* QVNWTaskDetailTimeTableView::listKey() const { return QVKey::nwTimeList; }

std::shared_ptr<QVNWAffairDetailTimeTableView> QVNWAffairDetailTimeTableView::initWithTimeList() {
    return makePicker<QVNWAffairDetailTimeTableView>();
}
const char* QVNWAffairDetailTimeTableView::listKey() const { return QVKey::nwTimeList; }
const char* QVNWAffairDetailTimeTableView::rememberedRowKey() const { return QVKey::ChangeAffairDetailListIndexPath; }
