#include "netmon/QVNWFigureText.h"

#include "platform/foundation/NumberText.h"
#include "platform/kits/JsonLenient.h"

namespace QVNWFigureText {

namespace {
constexpr std::string_view kNotAvailable = "N/A";
}

std::string withUnit(const QVNWFigure& figure, std::string_view unit) {
    if (!figure) return std::string(kNotAvailable);
    return *figure + std::string(unit);
}

std::string roundedWithUnit(const QVNWFigure& figure, std::string_view unit) {
    if (!figure) return std::string(kNotAvailable);
    return platform::formatFixed(platform::lenientDouble(*figure), 0) + std::string(unit);
}

std::string roundedMilliseconds(const QVNWFigure& figure) { return roundedWithUnit(figure, "ms"); }

}  // namespace QVNWFigureText
