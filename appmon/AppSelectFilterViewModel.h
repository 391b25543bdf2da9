// The hosts an application called over a time range, ranked by one metric, as
// the rows of the performance list: name, unit, value text and host identifier.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "appmon/AppSelectFilterModel.h"

class AppSelectFilterViewModel : public BaseViewModel {
    QV_OBJECT(AppSelectFilterViewModel)
public:
    using Arg = std::optional<std::string>;
    static std::shared_ptr<AppSelectFilterViewModel> initWithMobileAppId(std::string mobileAppId);
    std::string mobileAppId;
    // The status of the newest reply that arrived without a transport error; 0 before any.
    int64_t status = 0;

    void refreshDataFromNetWithBaseonId(const Arg& baseonId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId,
                                        const Arg& mobileAppId, CompletionHandler done);
    // Asks for the hosts of the stored "mobileAppId", whatever the argument says.
    // Only the newest request's reply is applied: its status is kept and, when it
    // is 200, its hosts replace the rows (null entries left out). The completion
    // always runs, with the transport error or a cancellation for a reply a newer
    // request replaced; the caller reads `status` for the rest.
    void getDataFromNetWithBaseonId(const Arg& baseonId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId,
                                    const Arg& mobileAppId, CompletionHandler done);

    int64_t rowNumber() const { return static_cast<int64_t>(hosts_.size()); }
    // nullptr outside the rows.
    std::shared_ptr<AppSelectFilterDataModel> appSelectFilterDataModelForRowInAppSelectFilter(int64_t row) const;
    // "" outside the rows.
    std::string nameForRow(int64_t row) const;
    std::string unitForRow(int64_t row) const;
    std::string hostIdForRow(int64_t row) const;
    // The value as display text (performanceValueText); "" outside the rows.
    std::string valueForRow(int64_t row) const;

private:
    std::vector<std::shared_ptr<AppSelectFilterDataModel>> hosts_;
};

// A host's value as the list shows it: the plain number text, "" for 0 or a
// negative value, and a text with four or more decimals cut to three, then to
// two when the third is 0 ("1.10049" -> "1.100" -> "1.10").
std::string performanceValueText(double value);

// The bar of a host: its value text over the first host's, both read in single
// precision, times the screen's width less 30. A first value of 0, and anything
// not finite, gives 0; a bar never reaches past `room`.
double performanceBarWidth(const std::string& firstValueText, const std::string& valueText, double screenWidth,
                           double room);
