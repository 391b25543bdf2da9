/*
 * Attaches to each button a table from state to URL, so the button class needs no field for it.
 * Setting stores the URL and shows the placeholder; the getter reads the same table back, and
 * nothing here loads the URL.
 */
#include "platform/kits/ButtonImageLoader.h"

#include <map>

#include "platform/runtime/Runtime.h"
#include "platform/ui/UIImage.h"

namespace ButtonImageLoader {
namespace {
// The association key: the URLs of a button live and die with it.
const char kURLsKey = 0;

class URLTable : public NSObject {
    QV_OBJECT(URLTable)
public:
    std::map<uint64_t, std::string> urls;
};
}  // namespace
}  // namespace ButtonImageLoader

QV_REGISTER_CLASS_AS(ButtonImageLoader::URLTable, "QVButtonImageURLTable", NSObject)

namespace ButtonImageLoader {

void setImageWithURL(const std::shared_ptr<UIButton>& button, const std::string& url, uint64_t state,
                     const std::string& placeholderImageName) {
    if (!button) return;
    // The key is the address of kURLsKey, not its value. The cast gives null when no table is
    // attached yet.
    auto table = std::dynamic_pointer_cast<URLTable>(objc_getAssociatedObject(button.get(), &kURLsKey).object());
    if (!table) {
        table = std::make_shared<URLTable>();
        objc_setAssociatedObject(button.get(), &kURLsKey, table, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }
    table->urls[state] = url;
    // An empty placeholder name sets a null image for the state instead of looking one up.
    button->setImage(placeholderImageName.empty() ? nullptr : UIImage::imageNamed(placeholderImageName), state);
}

std::optional<std::string> imageURL(const std::shared_ptr<UIButton>& button, uint64_t state) {
    if (!button) return std::nullopt;
    auto table = std::dynamic_pointer_cast<URLTable>(objc_getAssociatedObject(button.get(), &kURLsKey).object());
    if (!table) return std::nullopt;
    // find, unlike operator[], adds no empty entry for a state that was never set.
    auto it = table->urls.find(state);
    if (it == table->urls.end()) return std::nullopt;
    return it->second;
}

}  // namespace ButtonImageLoader
