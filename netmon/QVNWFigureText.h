// The display text of a task figure, shared by the task lists and the search.
#pragma once

#include <string>
#include <string_view>

#include "netmon/QVNWTaskListModels.h"

namespace QVNWFigureText {

// "N/A" for a figure the reply did not send or sent as a flag (FigureText::figureOf);
// otherwise its text as sent with the unit directly after it (trailing zeros kept,
// "" gives the bare unit).
std::string withUnit(const QVNWFigure& figure, std::string_view unit);

// "N/A" when absent or a flag; otherwise the text's leading number (0 without one)
// to the nearest whole number, halves to even, with the unit after it ("37.6" and
// "个" give "38个", "abc" gives "0个").
std::string roundedWithUnit(const QVNWFigure& figure, std::string_view unit);

// The Ping lists' latency: roundedWithUnit in "ms" ("12.5" gives "12ms").
std::string roundedMilliseconds(const QVNWFigure& figure);

}  // namespace QVNWFigureText
