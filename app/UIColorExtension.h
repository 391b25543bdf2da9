// Colour strings of the console's theme ("#1d2e42", "fff", "ff000080") read into
// colours, and two component constructors.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/ui/UIColor.h"

namespace UIColor_Extension {

// Every "#" removed; three digits doubled; six digits get "ff" appended; the
// rest read as a 32-bit hexadecimal number RRGGBBAA (leading blanks skipped,
// "0x" accepted, stops at the first non-digit, too large reads as FFFFFFFF).
// Text without a leading digit reads as 0: clear black.
std::shared_ptr<UIColor> colorFromHexCode(std::string_view hex);
// Components 0-255 divided by 255.
std::shared_ptr<UIColor> colorWith255Red(unsigned red, unsigned green, unsigned blue, double alpha);
// 0xRRGGBB with an alpha.
std::shared_ptr<UIColor> colorWithHex(int64_t hex, double alpha);

}  // namespace UIColor_Extension
