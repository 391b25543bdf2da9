// Colour strings of the console's dark theme ("#1d2e42" or "1d2e42", optional
// alpha as "#rrggbbaa"), read here until the shared colour category lands.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIColor.h"

class UITableViewCell;

namespace ShellColor {
// Malformed strings give the clear colour rather than failing.
std::shared_ptr<UIColor> hex(const std::string& code);
// The main screen's height in points (layouts differ for 480 and 568).
double screenHeight();
// The dark bordered row of the menus: clear backgrounds, a hairline border and
// a darker selected background.
void applyDarkRowLook(UITableViewCell& cell);
}  // namespace ShellColor
