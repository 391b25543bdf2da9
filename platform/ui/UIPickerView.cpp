#include "platform/ui/UIPickerView.h"

QV_REGISTER_CLASS(UIPickerView, UIView, QV_VIRTUAL_METHOD("setDelegate:", setDelegateImpl))

int64_t UIPickerView::numberOfComponents() {
    auto source = dataSource.lock();
    SEL sel = QV_SEL("numberOfComponentsInPickerView:");
    return source && source->respondsToSelector(sel) ? std::max<int64_t>(0, msgSend<int64_t>(source, sel, self())) : 0;
}

int64_t UIPickerView::numberOfRowsInComponent(int64_t component) {
    auto source = dataSource.lock();
    SEL sel = QV_SEL("pickerView:numberOfRowsInComponent:");
    if (!source || !source->respondsToSelector(sel)) return 0;
    return std::max<int64_t>(0, msgSend<int64_t>(source, sel, self(), component));
}

std::string UIPickerView::titleForRow(int64_t row, int64_t component) {
    auto d = delegate_.lock();
    SEL sel = QV_SEL("pickerView:titleForRow:forComponent:");
    if (!d || !d->respondsToSelector(sel)) return "";
    return msgSend<std::optional<std::string>>(d, sel, self(), row, component).value_or("");
}

void UIPickerView::selectRow(int64_t row, int64_t component, bool) {
    if (component < 0 || component >= numberOfComponents() || row < 0 || row >= numberOfRowsInComponent(component)) return;
    if (selected_.size() <= static_cast<size_t>(component)) selected_.resize(static_cast<size_t>(component) + 1, 0);
    selected_[static_cast<size_t>(component)] = row;
}

int64_t UIPickerView::selectedRowInComponent(int64_t component) const {
    if (component < 0) return -1;
    return static_cast<size_t>(component) < selected_.size() ? selected_[static_cast<size_t>(component)] : 0;
}

void UIPickerView::reloadAllComponents() { setNeedsDisplay(); }

void UIPickerView::userSelectRow(int64_t row, int64_t component) {
    selectRow(row, component, true);
    if (selectedRowInComponent(component) != row) return;
    auto d = delegate_.lock();
    SEL sel = QV_SEL("pickerView:didSelectRow:inComponent:");
    if (d && d->respondsToSelector(sel)) msgSend(d, sel, self(), row, component);
}

std::string UIPickerView::dumpDetails() {
    std::string out;
    for (int64_t c = 0; c < numberOfComponents(); ++c) {
        out += (c ? " " : "") + std::string("[") + std::to_string(c) + "]=\"" + titleForRow(selectedRowInComponent(c), c) + "\"";
    }
    return out;
}
