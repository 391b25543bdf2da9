// What the time drop-downs of both products share: one row per range the account
// may use (the stored list the kind names, at most eleven); a tap remembers the
// row where the kind does and hands the row's label to the owner. The kinds live
// with their containers (appmon/TimeTableView.h, netmon/QVNWTaskTimeTableView.h).
#pragma once

#include <memory>
#include <string>

#include "app/SessionKeys.h"
#include "platform/ui/UITableView.h"

// What the pickers share; only its kinds are made.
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
