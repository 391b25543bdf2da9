// Follows the screen in front, so that a crash record names the screen shown when the
// process died: each appearance of a screen updates the name and the crash context.
#pragma once

#include <string>

namespace rvs {

// The class name of the controller in front: from the key window's root through a
// navigation stack's visible, a tab bar's selected and any presented controller; ""
// when there is none. Main thread.
std::string RVSFrontControllerName();
// Hooks the appearance of every view controller; once per process.
void RVSInstallVisibleScreenTracking();

}  // namespace rvs
