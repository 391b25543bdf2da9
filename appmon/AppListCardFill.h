// How the applications screen and the search put one application into the two
// cards: the same texts, captions and score ring wherever the texts come from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "appmon/AppListNoDataCell.h"
#include "appmon/AppListViewCell.h"

namespace AppListCardFill {

struct Figures {
    std::string name;
    std::string responseTime, crashPercent, httpErrorPercent, networkErrorPercent;
    std::optional<std::string> score;  // none: "N/A" and no ring
    int64_t rating = 0;                // the ring's colour: 0, 1 or 2; others leave it
};

// Every element is set on each fill, so a reused card shows nothing of its last row.
void fill(AppListViewCell& card, const Figures& figures);
void fill(AppListNoDataCell& card, const std::string& name);

}  // namespace AppListCardFill
