// The error display: any object (usually a screen) turns a failed request into
// a short Chinese text on the current view, as a text overlay for one second.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/NSObject.h"

class UIView;

namespace Common {

// What showErrorCode shows for a code; nullopt for a cancelled request (-999).
std::optional<std::string> textForErrorCode(long code);
// What showErrorMsg shows for a message (compared exactly).
std::string textForErrorMessage(std::string_view message);

// Nothing for -999; else hides every overlay on the current view and shows
// the code's text for 1 s.
void showErrorCode(NSObject* self, long code);
// Hides every overlay on the current view and shows the message's text for 1 s.
void showErrorMsg(NSObject* self, std::string_view message);
// Shows the text as it is, for 1 s.
void showSuccessMsg(NSObject* self, std::string_view message);
// A loading overlay without text for 1 s.
void showProgress(NSObject* self);
// Hides every overlay on the current view.
void hideProgress(NSObject* self);
// The key window's root controller (its selected tab, then a navigation
// stack's visible screen): that controller's view, else the key window itself.
std::shared_ptr<UIView> currentView(NSObject* self);

}  // namespace Common
