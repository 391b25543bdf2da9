// The URIs of one host as the rows of the performance tree's drop-down, with
// the host itself appended as the last row once the reply names any URI.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "appmon/AppSelectFilterUriModel.h"

class AppSelectFilterUriViewModel : public BaseViewModel {
    QV_OBJECT(AppSelectFilterUriViewModel)
public:
    using Arg = std::optional<std::string>;
    static std::shared_ptr<AppSelectFilterUriViewModel> initWithMobileAppId(Arg mobileAppId);
    Arg mobileAppId;
    // The status of the newest reply that arrived without a transport error; 0 before any.
    int64_t status = 0;

    // A reply of status 200 replaces the rows with its URIs (null entries left
    // out) and, when there is at least one, `hostRow` after them. Any other
    // status keeps the rows and still completes without error; the completion
    // gets the transport error, or an error for a reply that is no object.
    void getDataFromNetWithBaseonId(const Arg& baseonId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId,
                                    const Arg& hostId, std::shared_ptr<AppSelectFilterUriDataModel> hostRow,
                                    const Arg& mobileAppId, CompletionHandler done);

    int64_t rowNumber() const { return static_cast<int64_t>(rows_.size()); }
    // The host's own row is the appended last one, whatever its name.
    bool isHostRow(int64_t row) const { return hasHostRow_ && row == rowNumber() - 1; }
    // nullptr outside the rows.
    std::shared_ptr<AppSelectFilterUriDataModel> appSelectFilterDataModelForRowInAppSelectFilter(int64_t row) const;
    // "" outside the rows.
    std::string nameForRow(int64_t row) const;
    std::string unitForRow(int64_t row) const;
    // The row's uri_id as decimal text ("0" for the host's own row).
    std::string uriIdForRow(int64_t row) const;
    // The value as display text (uriValueText).
    std::string valueForRow(int64_t row) const;

private:
    std::vector<std::shared_ptr<AppSelectFilterUriDataModel>> rows_;
    bool hasHostRow_ = false;
};

// A URI's value text as the drop-down shows it: "" for "0" or a negative
// number; a text with three or more decimals formatted to three, then to two
// when the third is 0 ("2.5000" -> "2.500" -> "2.50"); any other text as it is.
std::string uriValueText(const std::string& value);

// The bar of a drop-down row over a row of `room` points (the screen's width
// less 30): 0 when the first row's value text reads as 0; the host's own row
// scaled by `treeWidth` (the performance list's first value), every other row
// by the first row's value. Anything not finite is 0, and the bar stays within
// 0 and `room`.
double uriBarWidth(const std::string& firstValueText, const std::string& valueText, bool hostRow, double treeWidth,
                   double room);
