// A picker: components of rows from a data source (numberOfComponentsInPickerView:,
// pickerView:numberOfRowsInComponent:) with titles from the delegate
// (pickerView:titleForRow:forComponent:); a user's pick tells the delegate
// pickerView:didSelectRow:inComponent:. -setDelegate: is a message of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIView.h"

class UIPickerView : public UIView {
    QV_OBJECT(UIPickerView)
public:
    std::weak_ptr<NSObject> dataSource;
    std::weak_ptr<NSObject> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<NSObject>& delegate) { msgSend(this, QV_SEL("setDelegate:"), delegate); }

    int64_t numberOfComponents();
    int64_t numberOfRowsInComponent(int64_t component);
    std::string titleForRow(int64_t row, int64_t component);
    // By code: no delegate call. Rows out of range are ignored.
    void selectRow(int64_t row, int64_t component, bool animated);
    int64_t selectedRowInComponent(int64_t component) const;
    void reloadAllComponents();
    // As a user's pick: selects, then tells the delegate.
    void userSelectRow(int64_t row, int64_t component);
    std::string dumpDetails() override;

protected:
    virtual void setDelegateImpl(std::shared_ptr<NSObject> delegate) { delegate_ = delegate; }

private:
    std::weak_ptr<NSObject> delegate_;
    std::vector<int64_t> selected_;
};
