// The rows of the version drop-downs: "所有版本" first, then the versions that one
// application reported over a time range, in reply order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "appmon/AppVersionListModel.h"

class AppVersionListViewModel : public BaseViewModel {
    QV_OBJECT(AppVersionListViewModel)
public:
    static std::shared_ptr<AppVersionListViewModel> initWithMobileAppId(std::string mobileAppId);
    std::string mobileAppId;

    // Asks for the versions of the stored "mobileAppId", whatever the argument
    // says (nothing stored sends nothing and fails). Only the newest fetch's reply
    // replaces the rows (null entries left out); the completion always runs, with the transport error, a
    // cancellation for a reply a newer fetch replaced, or a failed-status error
    // for a reply whose "status" is not 200 (rows kept; -1 also refreshes the
    // token). A reply without "status" counts as a success.
    void getDataFromNetWithMobileAppId(const std::optional<std::string>& mobileAppId,
                                       const std::optional<std::string>& timePeriod, CompletionHandler done);

    // 0 before the first applied reply, then 1 + the number of versions.
    int64_t rowNumber() const;
    // Row 0 "所有版本", others the version's name; "" outside the rows.
    std::string nameForRow(int64_t row) const;
    // Row 0 "", others the version's agent name: nullopt when the reply had none,
    // "" when it had an empty one; rows outside nullopt.
    std::optional<std::string> agentNameForRow(int64_t row) const;
    // Row 0 and rows outside "", others the version's identifier in decimal.
    std::string versionIdForRow(int64_t row) const;
    // The version of a row; nullptr for row 0 (the "所有版本" row) and rows outside.
    std::shared_ptr<AppVersionListDataModel> appVersionListDataModelForRowInAppVersionList(int64_t row) const;

private:
    bool answered_ = false;
    std::vector<std::shared_ptr<AppVersionListDataModel>> versions_;
};
