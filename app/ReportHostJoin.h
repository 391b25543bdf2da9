// How a report-host path joins the stored base URL: the service names the base
// with or without a trailing slash, and every request must reach one URL form.
#pragma once

#include "app/BaseNetManager.h"
#include "app/SessionKeys.h"

namespace ReportHostJoin {
// Direct after a base ending in "/", else with a slash between.
inline BaseNetManager::Join forStoredHost() {
    std::string host = BaseNetManager::storedText(QVKey::appHost);
    return !host.empty() && host.back() == '/' ? BaseNetManager::Join::Direct : BaseNetManager::Join::Slash;
}
}  // namespace ReportHostJoin
