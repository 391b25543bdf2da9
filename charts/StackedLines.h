// The stacked-area arrays the area builders take, kept by name index so that two
// series of the same name stay apart.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "charts/QuvarelToolCharts.h"

struct QuvarelTool_Charts::StackedLines {
    // lineX[j]: the x texts of the series at name index j (empty when it has no points).
    std::vector<std::vector<std::string>> lineX;
    // lineY[j]: its stacked value text at each x. Its size is the number of series.
    std::vector<std::map<std::string, std::string>> lineY;
};
