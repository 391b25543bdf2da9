#include "appmon/KeyUrlListViewModel.h"

#include <cstdlib>

#include "app/FigureText.h"
#include "app/ViewModelFetch.h"
#include "appmon/AppListTexts.h"
#include "appmon/KeyUrlListNetManager.h"
#include "platform/foundation/NumberText.h"

QV_REGISTER_CLASS(KeyUrlListViewModel, BaseViewModel)

namespace KeyUrlFigure {

std::string figureText(const std::optional<std::string>& sent, int decimals, const char* unit) {
    const auto figure = FigureText::figureOf(sent);
    if (!figure) return FigureText::notAvailable;
    std::string text = *figure;
    const auto dot = text.rfind('.');
    if (dot != std::string::npos && text.size() - dot - 1 >= 2) {
        text = platform::formatFixed(static_cast<float>(std::strtod(figure->c_str(), nullptr)), decimals);
    }
    return text + unit;
}

}  // namespace KeyUrlFigure

void KeyUrlListViewModel::getDataFromNetCompleteHandle(CompletionHandler handler) {
    ViewModelFetch::run<KeyUrlListModel>(
        *this, [](auto completion) { return KeyUrlListNetManager::getKeyUrlListCompletionHandle(completion); },
        [](KeyUrlListViewModel& vm, const KeyUrlListModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            if (reply.status == 200) {
                vm.keyUrls_.clear();
                for (const auto& keyUrl : reply.data) {
                    if (keyUrl) vm.keyUrls_.push_back(keyUrl);
                }
            }
            return std::nullopt;
        },
        std::move(handler));
}

void KeyUrlListViewModel::refreshDataCompletionHandle(CompletionHandler handler) {
    getDataFromNetCompleteHandle(std::move(handler));
}

std::shared_ptr<KeyUrlListDataModel> KeyUrlListViewModel::keyUrlListDataModelForRowInAppList(int64_t row) const {
    if (row < 0 || row >= rowNumber()) return nullptr;
    return keyUrls_[static_cast<size_t>(row)];
}

std::shared_ptr<KeyUrlListDataMobileAppKeyUrlStatModel>
KeyUrlListViewModel::keyUrlListDataMobileAppKeyUrlStatModelForRowInKeyUrlListData(int64_t row) const {
    auto keyUrl = keyUrlListDataModelForRowInAppList(row);
    return keyUrl ? keyUrl->mobileAppKeyUrlStat : nullptr;
}

std::string KeyUrlListViewModel::appNameForRow(int64_t row) const {
    auto keyUrl = keyUrlListDataModelForRowInAppList(row);
    return keyUrl ? keyUrl->appName : "";
}

std::string KeyUrlListViewModel::keyUrlNameForRow(int64_t row) const {
    auto keyUrl = keyUrlListDataModelForRowInAppList(row);
    return keyUrl ? keyUrl->name : "";
}

std::string KeyUrlListViewModel::keyUrlForRow(int64_t row) const {
    auto keyUrl = keyUrlListDataModelForRowInAppList(row);
    if (!keyUrl) return "";
    if (keyUrl->url.empty()) return "NA";
    std::string line;
    const std::string& url = keyUrl->url;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '\r' || url[i] == '\n') {
            if (url[i] == '\r' && i + 1 < url.size() && url[i + 1] == '\n') ++i;  // CR LF is one break
            line += "  ";
        } else {
            line += url[i];
        }
    }
    return line;
}

int64_t KeyUrlListViewModel::targetIdForRow(int64_t row) const {
    auto keyUrl = keyUrlListDataModelForRowInAppList(row);
    return keyUrl ? keyUrl->ID : 0;
}

int64_t KeyUrlListViewModel::mobileAppIdForRow(int64_t row) const {
    auto keyUrl = keyUrlListDataModelForRowInAppList(row);
    return keyUrl ? keyUrl->mobile_app_id : 0;
}

std::string KeyUrlListViewModel::figureForRow(
    int64_t row, std::optional<std::string> KeyUrlListDataMobileAppKeyUrlStatModel::*figure, int decimals,
    const char* unit) const {
    auto stat = keyUrlListDataMobileAppKeyUrlStatModelForRowInKeyUrlListData(row);
    return KeyUrlFigure::figureText(stat ? (*stat).*figure : std::optional<std::string>(), decimals, unit);
}

std::string KeyUrlListViewModel::responseTimeForRow(int64_t row) const {
    return figureForRow(row, &KeyUrlListDataMobileAppKeyUrlStatModel::responseTime, 3, "s");
}
std::string KeyUrlListViewModel::throughputForRow(int64_t row) const {
    return figureForRow(row, &KeyUrlListDataMobileAppKeyUrlStatModel::throughput, 2, "rpm");
}
std::string KeyUrlListViewModel::httpErrorRateForRow(int64_t row) const {
    return figureForRow(row, &KeyUrlListDataMobileAppKeyUrlStatModel::httpErrorRate, 1, "%");
}
std::string KeyUrlListViewModel::networkErrorRateForRow(int64_t row) const {
    return figureForRow(row, &KeyUrlListDataMobileAppKeyUrlStatModel::networkErrorRate, 1, "%");
}
