/*
 * Puts one application's texts into a card, either the full one with captions and score ring or
 * the one that has just a name and a fixed detail text. The figure texts must arrive ready for
 * display, as they are set unchanged, while the score is also read as a number for the ring.
 */
#include "appmon/AppListCardFill.h"

#include <cstdlib>
#include <iterator>

#include "app/UIColorExtension.h"
#include "appmon/AppListTexts.h"
#include "platform/foundation/NSBundle.h"

namespace AppListCardFill {

namespace {

// The ring's colour for each rating of the score.
const char* const kRatingColors[] = {"#76c0ab", "#dfcb56", "#eb694e"};

std::string caption(const char* key) { return NSBundle::mainBundle().localizedStringForKey(key, ""); }

}  // namespace

void fill(AppListViewCell& card, const Figures& figures) {
    card.appNameLabel()->setText(figures.name);
    card.responseTimeLb()->setText(figures.responseTime);
    card.crashPercentLb()->setText(figures.crashPercent);
    card.httpErrorPercentLb()->setText(figures.httpErrorPercent);
    card.networkErrorPercentLb()->setText(figures.networkErrorPercent);
    card.scoreLabel()->setText(figures.score.value_or(AppListText::notAvailable));
    card.responseTime()->setText(caption("responseTime"));
    card.crashPercent()->setText(caption("crashPercent"));
    card.httpErrorPercent()->setText(caption("httpErrorPercent"));
    card.networkErrorPercent()->setText(caption("networkErrorPercent"));
    auto ring = card.progressView();
    // The ring takes a fraction, so a score of "85" becomes 0.85. Text without a leading number
    // reads as 0 and still shows the ring, since hiding depends on the score being present.
    ring->setProgressValue(figures.score ? std::strtod(figures.score->c_str(), nullptr) / 100 : 0);
    // The bounds come from the table itself, so adding a colour widens the accepted range. The
    // cast keeps the comparison signed.
    if (figures.rating >= 0 && figures.rating < static_cast<int64_t>(std::size(kRatingColors))) {
        ring->setProgressColor(UIColor_Extension::colorFromHexCode(kRatingColors[figures.rating]));
    }
    // Set on every fill: a reused card whose ring was hidden shows it again.
    ring->setHidden(!figures.score);
}

void fill(AppListNoDataCell& card, const std::string& name) {
    card.appNameLabel()->setText(name);
    card.detailLabel()->setText(AppListText::noDataDetail);
}

}  // namespace AppListCardFill
