// The key-URL list behind its screen: fetches the account's key URLs and
// answers, per row (a key URL's position in the list), the texts and values its
// cell and its tap need.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "appmon/KeyUrlListModel.h"

namespace KeyUrlFigure {
// "N/A" for an absent figure or a flag sent in its place. A figure whose part after its last "." has two or
// more characters is redone in single precision with `decimals`; the unit
// follows with no blank: 0.1234 "s" 3 -> "0.123s", 1.5 -> "1.5s", 2 -> "2s".
std::string figureText(const std::optional<std::string>& figure, int decimals, const char* unit);
}  // namespace KeyUrlFigure

class KeyUrlListViewModel : public BaseViewModel {
    QV_OBJECT(KeyUrlListViewModel)
public:
    // Earlier requests run on, but only the newest request's reply is applied:
    // it sets `status`, and status 200 replaces the key URLs. The handler gets the
    // transport error, a cancellation for a reply that a newer fetch replaced, or
    // nothing.
    void getDataFromNetCompleteHandle(CompletionHandler handler);
    void refreshDataCompletionHandle(CompletionHandler handler);

    int64_t rowNumber() const { return static_cast<int64_t>(keyUrls_.size()); }
    // nullptr outside the rows, and for a key URL without statistics.
    std::shared_ptr<KeyUrlListDataModel> keyUrlListDataModelForRowInAppList(int64_t row) const;
    std::shared_ptr<KeyUrlListDataMobileAppKeyUrlStatModel> keyUrlListDataMobileAppKeyUrlStatModelForRowInKeyUrlListData(
        int64_t row) const;

    // Outside the rows: "", id 0 and "N/A" figures.
    std::string appNameForRow(int64_t row) const;
    std::string keyUrlNameForRow(int64_t row) const;
    // "NA" for an empty URL; each line break shows as two blanks.
    std::string keyUrlForRow(int64_t row) const;
    int64_t targetIdForRow(int64_t row) const;
    int64_t mobileAppIdForRow(int64_t row) const;
    std::string responseTimeForRow(int64_t row) const;
    std::string throughputForRow(int64_t row) const;
    std::string httpErrorRateForRow(int64_t row) const;
    std::string networkErrorRateForRow(int64_t row) const;

    int64_t status = 0;  // of the newest reply applied; 0 before any

private:
    std::string figureForRow(int64_t row, std::optional<std::string> KeyUrlListDataMobileAppKeyUrlStatModel::*figure,
                             int decimals, const char* unit) const;

    std::vector<std::shared_ptr<KeyUrlListDataModel>> keyUrls_;
};
