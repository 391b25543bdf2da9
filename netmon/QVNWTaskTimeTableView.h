// The network home's period picker: one row per period the account's network
// product may use (the stored "nwTimeList", at most eleven); a tap remembers the
// row for the detail pickers and hands the label to the owner.
#pragma once

#include <memory>

#include "appmon/TimeTableView.h"

// Declares the one required operation didSelectTimeIndex: (the picked label).
inline constexpr const char* kQVNWTaskTimeTableViewDelegate = "QVNWTaskTimeTableViewDelegate";

class QVNWTaskTimeTableView : public TimePickerTableView {
    QV_OBJECT(QVNWTaskTimeTableView)
public:
    static std::shared_ptr<QVNWTaskTimeTableView> initWithTimeList();

protected:
    // "ChangeTaskListIndexPath", stored before the owner hears of the pick.
    const char* rememberedRowKey() const override;
    const char* listKey() const override;
};
