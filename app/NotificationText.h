// A text as a notification's object: the app-side pickers and containers announce
// ranges and versions as decimal text, which observers read from the object.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/NSObject.h"

class NSNotification;

class NotificationText : public NSObject {
    QV_OBJECT(NotificationText)
public:
    NotificationText() = default;
    static std::shared_ptr<NotificationText> withText(std::string text);
    const std::string& text() const { return text_; }
    // The notification's object as text; nullopt when it carries none or another kind.
    static std::optional<std::string> of(const NSNotification& notification);

private:
    std::string text_;
};
