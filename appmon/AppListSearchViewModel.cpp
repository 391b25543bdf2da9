#include "appmon/AppListSearchViewModel.h"

#include "platform/foundation/Log.h"

QV_REGISTER_CLASS(AppListSearchViewModel, BaseViewModel)

std::optional<std::vector<std::shared_ptr<AppListSearchModel>>> AppListSearchViewModel::seachAppList() const {
    if (!searchStr || searchStr->empty()) return std::nullopt;
    auto found = AppListSearchModel::appListWithSearchStr(*searchStr);
    if (!found) {
        platform::logWarning("application search found nothing: " + found.error().description());
        return std::vector<std::shared_ptr<AppListSearchModel>>{};
    }
    return std::move(*found);
}
