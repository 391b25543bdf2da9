#include "netmon/QVNWFigureText.h"

#include "app/FigureText.h"
#include "platform/foundation/NumberText.h"
#include "platform/kits/JsonLenient.h"

namespace QVNWFigureText {

std::string withUnit(const QVNWFigure& sent, std::string_view unit) {
    const auto figure = FigureText::figureOf(sent);
    if (!figure) return FigureText::notAvailable;
    return *figure + std::string(unit);
}

std::string roundedWithUnit(const QVNWFigure& sent, std::string_view unit) {
    const auto figure = FigureText::figureOf(sent);
    if (!figure) return FigureText::notAvailable;
    return platform::formatFixed(platform::lenientDouble(*figure), 0) + std::string(unit);
}

std::string roundedMilliseconds(const QVNWFigure& figure) { return roundedWithUnit(figure, "ms"); }

}  // namespace QVNWFigureText
