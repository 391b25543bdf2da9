// Table rows: a content view holding the text and image views the style offers
// (made on first use), accessory, selection look and the reuse hooks. The
// background view and, while selected or highlighted, the selected background
// view lie under the content view.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

enum UITableViewCellStyle { UITableViewCellStyleDefault = 0, UITableViewCellStyleValue1 = 1,
                            UITableViewCellStyleValue2 = 2, UITableViewCellStyleSubtitle = 3 };
enum UITableViewCellSelectionStyle { UITableViewCellSelectionStyleNone = 0, UITableViewCellSelectionStyleBlue = 1,
                                     UITableViewCellSelectionStyleGray = 2, UITableViewCellSelectionStyleDefault = 3 };
enum UITableViewCellAccessoryType { UITableViewCellAccessoryNone = 0, UITableViewCellAccessoryDisclosureIndicator = 1,
                                    UITableViewCellAccessoryDetailDisclosureButton = 2,
                                    UITableViewCellAccessoryCheckmark = 3 };

class UITableViewCell : public UIView {
    QV_OBJECT(UITableViewCell)
public:
    UITableViewCell();
    // A cell of T set up through -initWithStyle:reuseIdentifier: (which T may override).
    template <class T = UITableViewCell>
    static std::shared_ptr<T> initWithStyle(UITableViewCellStyle style, const std::string& reuseIdentifier) {
        auto cell = std::make_shared<T>();
        msgSend(cell, QV_SEL("initWithStyle:reuseIdentifier:"), style, reuseIdentifier);
        return cell;
    }

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::shared_ptr<UILabel>& textLabel();
    // nullptr for the default style.
    std::shared_ptr<UILabel> detailTextLabel();
    const std::shared_ptr<UIImageView>& imageView();
    UITableViewCellAccessoryType accessoryType = UITableViewCellAccessoryNone;
    std::shared_ptr<UIView> accessoryView() const { return accessoryView_; }
    void setAccessoryView(const std::shared_ptr<UIView>& view);
    UITableViewCellSelectionStyle selectionStyle = UITableViewCellSelectionStyleDefault;
    std::shared_ptr<UIView> selectedBackgroundView;
    std::shared_ptr<UIView> backgroundView;
    UIEdgeInsets separatorInset{0, 15, 0, 0};

    bool isSelected() const { return selected_; }
    bool isHighlighted() const { return highlighted_; }
    void setSelected(bool selected, bool animated) { msgSend(this, QV_SEL("setSelected:animated:"), selected, animated); }
    void setHighlighted(bool highlighted, bool animated) {
        msgSend(this, QV_SEL("setHighlighted:animated:"), highlighted, animated);
    }
    void prepareForReuse() { msgSend(this, QV_SEL("prepareForReuse")); }

    std::string dumpDetails() override;
    std::vector<std::shared_ptr<UIView>> dumpSubviews() override;

protected:
    void layoutIfNeededCell();
    virtual std::shared_ptr<NSObject> initWithStyleImpl(int64_t style, std::string reuseIdentifier);
    virtual void setSelectedImpl(bool selected, bool animated);
    virtual void setHighlightedImpl(bool highlighted, bool animated);
    virtual void prepareForReuseImpl() {}
    void layoutSubviewsImpl() override;

private:
    UITableViewCellStyle style_ = UITableViewCellStyleDefault;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIView> accessoryView_;
    std::shared_ptr<UIView> shownBackground_, shownSelectedBackground_;
    void placeBackgroundViews();
    bool selected_ = false;
    bool highlighted_ = false;
};

// Section headers and footers made for titles.
class UITableViewHeaderFooterView : public UIView {
    QV_OBJECT(UITableViewHeaderFooterView)
public:
    UITableViewHeaderFooterView();
    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }

protected:
    void layoutSubviewsImpl() override;

private:
    std::shared_ptr<UILabel> textLabel_;
};
