// The app product's time drop-downs: the home screen's TimeTableView, the
// application container's AppDetailTimeTableView and the key-URL container's
// KeyUrlTimeTableView, over the stored "timeList".
#pragma once

#include <memory>

#include "app/TimePickerTableView.h"

// Each declares the one required operation didSelectTimeIndex: (the chosen label).
inline constexpr const char* kTimeTableViewDelegate = "TimeTableViewDelegate";
inline constexpr const char* kAppDetailTimeTableViewDelegate = "AppDetailTimeTableViewDelegate";
inline constexpr const char* kKeyUrlTimeTableViewDelegate = "KeyUrlTimeTableViewDelegate";

class TimeTableView : public TimePickerTableView {
    QV_OBJECT(TimeTableView)
public:
    static std::shared_ptr<TimeTableView> initWithTimeList();

protected:
    // "ChangeAppListIndexPath", stored before the owner hears of the choice.
    const char* rememberedRowKey() const override;
};

class AppDetailTimeTableView : public TimePickerTableView {
    QV_OBJECT(AppDetailTimeTableView)
public:
    static std::shared_ptr<AppDetailTimeTableView> initWithTimeList();
};

class KeyUrlTimeTableView : public TimePickerTableView {
    QV_OBJECT(KeyUrlTimeTableView)
public:
    static std::shared_ptr<KeyUrlTimeTableView> initWithTimeList();
};
