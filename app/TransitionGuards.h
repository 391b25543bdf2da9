// App-wide guards installed at load: a navigation stack refuses pushes and pops
// while an animated transition of its own runs, and a plain button refuses
// actions of later events for half a second after one was delivered.
#pragma once

#include "platform/ui/UIControl.h"
#include "platform/ui/UINavigationController.h"

// Runs once (also at load); the shell's navigation stack calls it so that the
// guards are linked in wherever the shell is.
bool installTransitionGuards();

namespace SafeTransition {
// Set by an animated push or pop; it reads as clear once the stack has finished
// (or cancelled) the transition, or one second after it was set.
bool viewTransitionInProgress(UINavigationController* nav);
void setViewTransitionInProgress(UINavigationController* nav, bool inProgress);
inline constexpr double kBackstopSeconds = 1.0;
}  // namespace SafeTransition

namespace ButtonRepeatGuard {
// Seconds a plain button refuses actions of later events (0.5 unless set).
double timeInterval(UIControl* control);
void setTimeInterval(UIControl* control, double seconds);
bool isIgnoreEvent(UIControl* control);
void resetState(UIControl* control);
inline constexpr double kDefaultInterval = 0.5;
}  // namespace ButtonRepeatGuard
