// The network product's period pickers over the stored "nwTimeList": the network
// home's, whose row the detail pickers open on, and the task and transaction
// containers' QVNWTaskDetailTimeTableView and QVNWAffairDetailTimeTableView.
#pragma once

#include <memory>

#include "app/TimePickerTableView.h"

// Each declares the one required operation didSelectTimeIndex: (the picked label).
inline constexpr const char* kQVNWTaskTimeTableViewDelegate = "QVNWTaskTimeTableViewDelegate";
inline constexpr const char* kQVNWTaskDetailTimeTableViewDelegate = "QVNWTaskDetailTimeTableViewDelegate";
inline constexpr const char* kQVNWAffairDetailTimeTableViewDelegate = "QVNWAffairDetailTimeTableViewDelegate";

class QVNWTaskTimeTableView : public TimePickerTableView {
    QV_OBJECT(QVNWTaskTimeTableView)
public:
    static std::shared_ptr<QVNWTaskTimeTableView> initWithTimeList();

protected:
    // "ChangeTaskListIndexPath", stored before the owner hears of the pick.
    const char* rememberedRowKey() const override;
    const char* listKey() const override;
};

class QVNWTaskDetailTimeTableView : public TimePickerTableView {
    QV_OBJECT(QVNWTaskDetailTimeTableView)
public:
    static std::shared_ptr<QVNWTaskDetailTimeTableView> initWithTimeList();

protected:
    const char* listKey() const override;
};

class QVNWAffairDetailTimeTableView : public TimePickerTableView {
    QV_OBJECT(QVNWAffairDetailTimeTableView)
public:
    static std::shared_ptr<QVNWAffairDetailTimeTableView> initWithTimeList();

protected:
    const char* listKey() const override;
    // "ChangeAffairDetailListIndexPath", which the task container of one of the
    // transaction's pages opens its own picker on.
    const char* rememberedRowKey() const override;
};
