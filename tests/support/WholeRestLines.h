// For the text engine's tests: a paragraph's lines as the engine's stretches give them
// against the lines of the whole rest laid out again at each moved break (TextEngine.h).
#pragma once

#include <algorithm>
#include <string>

#include "platform/ui/TextEngine.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"

namespace qvtest {

// "" when `text` in `font`, `width` points wide, breaks into the same lines both ways;
// else the first lines that differ, "[the stretches'] for [the whole rest's]".
inline std::string linesAgainstWholeRests(const std::string& text, const UIFont& font, double width) {
    platform::ui::text::setWholeRestLayouts(true);
    const auto whole = platform::ui::layoutText(text, font, width).lines;
    platform::ui::text::setWholeRestLayouts(false);
    const auto lines = platform::ui::layoutText(text, font, width).lines;
    if (lines == whole) return "";
    const auto at = std::mismatch(lines.begin(), lines.end(), whole.begin(), whole.end());
    return "[" + (at.first != lines.end() ? *at.first : "") + "] for [" + (at.second != whole.end() ? *at.second : "") +
           "]";
}

}  // namespace qvtest
