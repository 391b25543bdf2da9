// The bar charts' number rule.
#include "charts/BarChartParts.h"

#include <cctype>
#include <charconv>
#include <cmath>


namespace BarChartParts {

double readNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars would also take "inf" and "nan": only a digit or a point starts a number.
    if (i == text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) return 0;
    double value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

}  // namespace BarChartParts
