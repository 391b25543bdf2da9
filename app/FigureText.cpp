#include "app/FigureText.h"

namespace FigureText {

std::optional<std::string> figureOf(const std::optional<std::string>& text) {
    if (!text || *text == "true" || *text == "false") return std::nullopt;
    return text;
}

}  // namespace FigureText
