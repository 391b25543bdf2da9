// A search bar: a text field inside a bar whose delegate hears, through the
// runtime, searchBarShouldBeginEditing:, searchBarTextDidBeginEditing:,
// searchBar:textDidChange:, searchBarSearchButtonClicked:, searchBarTextDidEndEditing:
// and searchBarCancelButtonClicked:.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"

class UISearchBar : public UIView {
    QV_OBJECT(UISearchBar)
public:
    UISearchBar();
    const std::shared_ptr<UITextField>& searchField();
    std::string text() const { return field_->text(); }
    void setText(const std::string& text) { field_->setText(text); }
    std::string placeholder() const { return field_->placeholder(); }
    void setPlaceholder(const std::string& text) { field_->setPlaceholder(text); }
    std::weak_ptr<NSObject> delegate;
    bool showsCancelButton() const { return cancel_ && !cancel_->isHidden(); }
    void setShowsCancelButton(bool shows, bool animated = false);
    const std::shared_ptr<UIButton>& cancelButton();
    std::shared_ptr<UIColor> barTintColor;

protected:
    void layoutSubviewsImpl() override;

private:
    void tell(const char* selector);
    void hook();

    std::shared_ptr<UITextField> field_;
    std::shared_ptr<UIButton> cancel_;
    bool hooked_ = false;
};
