#include "app/NotificationText.h"

#include "platform/foundation/NSNotificationCenter.h"

QV_REGISTER_CLASS(NotificationText, NSObject)

std::shared_ptr<NotificationText> NotificationText::withText(std::string text) {
    auto object = std::make_shared<NotificationText>();
    object->text_ = std::move(text);
    return object;
}

std::optional<std::string> NotificationText::of(const NSNotification& notification) {
    auto text = std::dynamic_pointer_cast<NotificationText>(notification.object());
    if (!text) return std::nullopt;
    return text->text();
}
