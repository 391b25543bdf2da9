// What the figure texts of the cards and lists start from: the text a reply sent
// for a figure, when it stands for one. Shared by the application and key-URL
// cards and the network task lists, which then format it each in their own way.
#pragma once

#include <optional>
#include <string>

namespace FigureText {

// The text the screens show for a figure that has no value.
inline constexpr const char* notAvailable = "N/A";

// `text` when it may stand for a figure; nullopt when the reply sent none, or sent
// a flag in its place (the mapper writes a JSON boolean as "true" or "false"), so
// that the screens show notAvailable instead of "true%". Any other text, "" and
// text that is no number included, is left to the caller's own rule.
std::optional<std::string> figureOf(const std::optional<std::string>& text);

}  // namespace FigureText
