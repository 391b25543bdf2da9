// The time drop-downs of the containers: the home screen's TimeTableView, the
// application container's AppDetailTimeTableView, the key-URL container's
// KeyUrlTimeTableView, and the network task and transaction containers'
// QVNWTaskDetailTimeTableView and QVNWAffairDetailTimeTableView. One row per
// range the account may use (the stored "timeList", for the network ones
// "nwTimeList", at most eleven); a tap hands the row's label to the owner.
#pragma once

#include <memory>
#include <string>

#include "app/SessionKeys.h"
#include "platform/ui/UITableView.h"

// Each declares the one required operation didSelectTimeIndex: (the chosen label).
inline constexpr const char* kTimeTableViewDelegate = "TimeTableViewDelegate";
inline constexpr const char* kAppDetailTimeTableViewDelegate = "AppDetailTimeTableViewDelegate";
inline constexpr const char* kKeyUrlTimeTableViewDelegate = "KeyUrlTimeTableViewDelegate";
inline constexpr const char* kQVNWTaskDetailTimeTableViewDelegate = "QVNWTaskDetailTimeTableViewDelegate";
inline constexpr const char* kQVNWAffairDetailTimeTableViewDelegate = "QVNWAffairDetailTimeTableViewDelegate";

// What the pickers share; only the kinds below are made.
class TimePickerTableView : public UITableView {
    QV_OBJECT(TimePickerTableView)
public:
    // The owner, held weakly: a picker that outlives its owner calls nobody.
    std::weak_ptr<NSObject> timeDelegate;

    // Selects the row without animation or scrolling, as the owner restores a
    // stored choice; a row the picker does not offer selects nothing.
    void selectStoredRow(int64_t row);

protected:
    // Styled, its own data source and delegate, rows not yet laid out.
    template <class T>
    static std::shared_ptr<T> makePicker() {
        auto table = UIView::make<T>();
        table->setUpPicker();
        return table;
    }
    void setUpPicker();
    // Where a choice is remembered; nullptr when it is not.
    virtual const char* rememberedRowKey() const { return nullptr; }
    // The stored list of ranges this account may use, which sets the row count.
    virtual const char* listKey() const { return QVKey::timeList; }

    int64_t numberOfRows(std::shared_ptr<UITableView> table, int64_t section);
    double heightForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    double heightForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UIView> viewForHeader(std::shared_ptr<UITableView> table, int64_t section);
    std::shared_ptr<UITableViewCell> cellForRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
    // Remembers the row where this kind does, then tells the owner; the row stays selected.
    void didSelectRow(std::shared_ptr<UITableView> table, std::shared_ptr<NSIndexPath> path);
};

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
