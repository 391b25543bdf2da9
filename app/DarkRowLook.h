// The one look of the dark theme's table rows, shared by the menus.
#pragma once

class UITableViewCell;

// Clear backgrounds, a hairline border of "#29394c" and a selected background
// of "#172535".
void applyDarkRowLook(UITableViewCell& cell);
