// Top-level screens made by class name through the runtime, so that the shell
// does not depend on the screens' own code.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIViewController.h"

namespace ShellScreens {
// A new screen of the named class, or nullptr when no such screen class exists.
std::shared_ptr<UIViewController> make(const std::string& className);
}  // namespace ShellScreens
