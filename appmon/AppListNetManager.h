// AppListNetManager: the requests of the report host behind the application list
// and the per-application analysis pages: the list, an application's versions,
// its host and URI filter lists and its all-report figures.
#pragma once

#include <optional>
#include <string>

#include "app/BaseNetManager.h"
#include "appmon/AppAllReportModel.h"
#include "appmon/AppListModel.h"
#include "appmon/AppSelectFilterModel.h"
#include "appmon/AppSelectFilterUriModel.h"
#include "appmon/AppVersionListModel.h"

class AppListNetManager : public BaseNetManager {
    QV_OBJECT(AppListNetManager)
public:
    // An identifier, filter, basis or period as its text; nullopt when absent.
    // Periods are milliseconds and travel as whole minutes ("timePeriod").
    using Arg = std::optional<std::string>;

    // Each operation POSTs to the stored "appHost" joined with one "/", with
    // "_qv_auth_token" (the stored "token", "" when none) and "endTime" (now), and
    // returns the running task; the completion runs once on the main thread with
    // the mapped reply, whatever its status, or with no model and the transport
    // error. No usable host sends nothing and fails with NSURLErrorUnsupportedURL.
    // An absent period is sent as "30", an absent identifier or filter as "",
    // an absent "baseonId" as "1".

    // "mobileApplication/mobileAppList"; an absent period is sent as "". The reply
    // of the newest list request (and only that one) refills the search copy
    // before the completion runs; a transport error leaves the copy as it was.
    static DataTask getAppListWithTimePeriod(const Arg& timePeriod, ModelCompletion<AppListModel> completionHandle);
    // "mobileApplication/selectFilter/<id>/versionList". The id goes into the path
    // only as a decimal integer; anything else sends nothing and fails with
    // NSURLErrorBadURL.
    static DataTask getVersionListWithMobileAppId(const Arg& mobileAppId, const Arg& timePeriod,
                                                  ModelCompletion<AppVersionListModel> completionHandle);
    // "mobileApplication/selectFilter/http/host.json".
    static DataTask getSelectFilterWithMobileAppId(const Arg& mobileAppId, const Arg& timePeriod,
                                                   const Arg& mobileAppVersionFilterId, const Arg& baseonId,
                                                   ModelCompletion<AppSelectFilterModel> completionHandle);
    // "mobileApplication/selectFilter/http/host/uri.json".
    static DataTask getSelectFilterUriWithMobileAppId(const Arg& mobileAppId, const Arg& timePeriod,
                                                      const Arg& mobileAppVersionFilterId, const Arg& baseonId,
                                                      const Arg& hostId,
                                                      ModelCompletion<AppSelectFilterUriModel> completionHandle);
    // "mobileApplication/selectFilter/allReportData".
    static DataTask getAllReportDataWithMobileAppId(const Arg& mobileAppId, const Arg& timePeriod,
                                                    const Arg& mobileAppVersionFilterId,
                                                    ModelCompletion<AppAllReportModel> completionHandle);

    // Milliseconds as whole minutes, truncated toward zero ("7776000000" -> "129600";
    // text read by its leading number); `whenAbsent` for an absent period.
    static std::string minutesText(const Arg& timePeriod, const std::string& whenAbsent);
    // The canonical decimal text of an identifier that is a decimal integer
    // ("0042" -> "42", "-7" -> "-7"); nullopt for anything else ("12a", "1.0", "", "../x").
    static std::optional<std::string> decimalIdentifier(const Arg& mobileAppId);
};
