// Turns the search screen's text into the applications found in the local
// search copy.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BaseViewModel.h"
#include "appmon/AppListSearchModel.h"

class AppListSearchViewModel : public BaseViewModel {
    QV_OBJECT(AppListSearchViewModel)
public:
    std::optional<std::string> searchStr;

    // nullopt for no text; otherwise the rows whose name holds it, queried anew at
    // each call (an unreadable copy finds nothing).
    std::optional<std::vector<std::shared_ptr<AppListSearchModel>>> seachAppList() const;
};
