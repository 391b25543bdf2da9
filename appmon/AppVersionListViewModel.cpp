#include "appmon/AppVersionListViewModel.h"

#include "app/QVTexts.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/ViewModelFetch.h"
#include "appmon/AppListNetManager.h"
#include "platform/foundation/NSUserDefaults.h"

QV_REGISTER_CLASS(AppVersionListViewModel, BaseViewModel)

namespace {
constexpr int64_t kTokenExpired = -1;

std::optional<std::string> storedMobileAppId() {
    if (NSUserDefaults::standardUserDefaults()->objectForKey(QVKey::mobileAppId).isNull()) return std::nullopt;
    return BaseNetManager::storedText(QVKey::mobileAppId);
}
}  // namespace

std::shared_ptr<AppVersionListViewModel> AppVersionListViewModel::initWithMobileAppId(std::string mobileAppId) {
    auto vm = std::make_shared<AppVersionListViewModel>();
    vm->mobileAppId = std::move(mobileAppId);
    return vm;
}

void AppVersionListViewModel::getDataFromNetWithMobileAppId(const std::optional<std::string>&,
                                                            const std::optional<std::string>& timePeriod,
                                                            CompletionHandler done) {
    auto id = storedMobileAppId();
    ViewModelFetch::run<AppVersionListModel>(
        *this,
        [&](auto completion) { return AppListNetManager::getVersionListWithMobileAppId(id, timePeriod, completion); },
        [](AppVersionListViewModel& vm, const AppVersionListModel& reply) -> std::optional<NSError> {
            if (reply.status && *reply.status != 200) {
                if (*reply.status == kTokenExpired) QuvarelTool::getTokenFromNetCompleteHandle({});
                return ViewModelFetch::failedStatus(*reply.status);
            }
            vm.answered_ = true;
            vm.versions_.clear();
            for (const auto& version : reply.data)
                if (version) vm.versions_.push_back(version);
            return std::nullopt;
        },
        std::move(done));
}

int64_t AppVersionListViewModel::rowNumber() const {
    return answered_ ? 1 + static_cast<int64_t>(versions_.size()) : 0;
}

std::shared_ptr<AppVersionListDataModel> AppVersionListViewModel::appVersionListDataModelForRowInAppVersionList(
    int64_t row) const {
    if (row < 1 || row >= rowNumber()) return nullptr;
    return versions_[static_cast<size_t>(row - 1)];
}

std::string AppVersionListViewModel::nameForRow(int64_t row) const {
    if (row == 0 && answered_) return QVText::allVersions;
    auto version = appVersionListDataModelForRowInAppVersionList(row);
    return version ? version->name : std::string();
}

std::optional<std::string> AppVersionListViewModel::agentNameForRow(int64_t row) const {
    if (row == 0) return std::string();
    auto version = appVersionListDataModelForRowInAppVersionList(row);
    return version ? version->agentName : std::nullopt;
}

std::string AppVersionListViewModel::versionIdForRow(int64_t row) const {
    auto version = appVersionListDataModelForRowInAppVersionList(row);
    return version ? std::to_string(version->ID) : std::string();
}
