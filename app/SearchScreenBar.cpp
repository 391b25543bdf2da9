#include "app/SearchScreenBar.h"

#include "app/UIColorExtension.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIBarButtonItem.h"

using platform::ui::smallOrLarge;

namespace SearchScreenBar {

namespace {
std::shared_ptr<UIColor> hex(const char* code) { return UIColor_Extension::colorFromHexCode(code); }
}  // namespace

std::shared_ptr<UISearchBar> install(UIViewController& screen, const std::string& cancelTitle, SEL cancelAction,
                                     const std::string& placeholder, std::weak_ptr<NSObject> delegate) {
    auto cancel = UIBarButtonItem::initWithTitle(cancelTitle, UIBarButtonItemStylePlain, screen.self(), cancelAction);
    cancel->setTitleTextAttributes({UIFont::systemFontOfSize(smallOrLarge(15, 16)), hex("#0085c9")},
                                   UIControlStateNormal);
    screen.navigationItem()->setRightBarButtonItem(cancel);

    const double textSize = smallOrLarge(13, 14);
    auto searchBar = std::make_shared<UISearchBar>();
    searchBar->setPlaceholder(placeholder);
    searchBar->delegate = std::move(delegate);
    searchBar->barTintColor = hex("#1d2e42");
    auto field = searchBar->searchField();
    field->returnKeyType = UIReturnKeySearch;
    field->setBackgroundColor(hex("#4a5a6f"));
    auto icon = UIImageView::initWithImage(UIImage::imageNamed("search_icon"));
    icon->setFrame(CGRectMake(0, 0, 15, 15));
    field->leftView = icon;
    field->leftViewMode = UITextFieldViewModeAlways;
    field->textColor = hex("#eef2f6");
    field->font = UIFont::systemFontOfSize(textSize);
    field->attributedPlaceholder = NSAttributedString(placeholder, UIFont::systemFontOfSize(textSize), hex("#687a91"));
    screen.navigationItem()->setTitleView(searchBar);
    field->becomeFirstResponder();
    return searchBar;
}

}  // namespace SearchScreenBar
