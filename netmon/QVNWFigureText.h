// The display text of a task figure, shared by the task lists and the search.
#pragma once

#include <string>
#include <string_view>

#include "netmon/QVNWTaskListModels.h"

namespace QVNWFigureText {

// "N/A" for a figure the reply did not send; otherwise its text as sent with the
// unit directly after it (trailing zeros kept, "" gives the bare unit).
std::string withUnit(const QVNWFigure& figure, std::string_view unit);

// The Ping lists' latency: the text's leading number (0 without one) to the
// nearest whole millisecond, halves to even ("12.5" gives "12ms"); "N/A" when absent.
std::string roundedMilliseconds(const QVNWFigure& figure);

}  // namespace QVNWFigureText
