// The loading overlay of the network and alarm screens: shown with a text over
// a view until hidden. One per view: a new load reuses the showing one.
#pragma once

#include <memory>
#include <string>

#include "platform/kits/ProgressOverlay.h"

namespace ProgressOverlay_QV {

// A loading overlay with the text over the view (nullptr: the application's
// last window), animated; an overlay of this kind already showing there is
// reused with the new text. nullptr when there is no view to show it on.
std::shared_ptr<ProgressOverlay> showMessage(const std::string& message, const std::shared_ptr<UIView>& view);
std::shared_ptr<ProgressOverlay> showMessage(const std::string& message);
// Hides the topmost overlay of the view (nullptr: the last window), animated.
// A screen calls it from the completion of its newest request only (see
// RequestGeneration), so an older reply never hides a newer load's overlay.
void hideHUDForView(const std::shared_ptr<UIView>& view);
void hideHUD();

}  // namespace ProgressOverlay_QV
