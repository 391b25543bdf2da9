/*
 * Turns hex colour strings into colours and styles menu rows with them, keeping no state between
 * calls.
 */
#include "app/ShellColor.h"

#include <cctype>

#include "platform/ui/UIScreen.h"
#include "platform/ui/UITableViewCell.h"

namespace ShellColor {

// For "#29394c" the pairs 29, 39 and 4c give 41, 57 and 76; alpha keeps its preset 255, so six
// digits are opaque.
std::shared_ptr<UIColor> hex(const std::string& code) {
    std::string digits = !code.empty() && code[0] == '#' ? code.substr(1) : code;
    // Only these lengths keep the pair loop inside both the string and the four slots of value.
    if (digits.size() != 6 && digits.size() != 8) return UIColor::clearColor();
    unsigned value[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned byte = 0;
        for (size_t j = i; j < i + 2; ++j) {
            // The cast matters: tolower is undefined for a negative char.
            int c = std::tolower(static_cast<unsigned char>(digits[j]));
            if (!std::isxdigit(c)) return UIColor::clearColor();
            byte = byte * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : c - 'a' + 10);
        }
        value[i / 2] = byte;
    }
    return UIColor::colorWithRed(value[0] / 255.0, value[1] / 255.0, value[2] / 255.0, value[3] / 255.0);
}

double screenHeight() { return UIScreen::mainScreen()->bounds().size.height; }

void applyDarkRowLook(UITableViewCell& cell) {
    cell.setBackgroundColor(UIColor::clearColor());
    cell.contentView()->setBackgroundColor(UIColor::clearColor());
    cell.layer()->borderWidth = 0.5;
    cell.layer()->borderColor = hex("#29394c");
    // Each call installs a new view, replacing the previous one.
    cell.selectedBackgroundView = UIView::initWithFrame(CGRectZero);
    cell.selectedBackgroundView->setBackgroundColor(hex("#172535"));
}

}  // namespace ShellColor
