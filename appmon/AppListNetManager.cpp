/*
 * Sends the POST requests for the application list, versions, filters and all-report figures, and
 * hands each reply on as a mapped model. An operation gathers its own parameters, lets
 * signedInParameters add the common ones and posts through postForModel. The list request posts
 * directly instead, because it needs the raw reply to refill the search copy before mapping it. A
 * request counter shared by all list requests decides whose reply may do that.
 */
#include "appmon/AppListNetManager.h"

#include <charconv>

#include "app/QuvarelTool.h"
#include "app/ReportHostJoin.h"
#include "app/RequestGeneration.h"
#include "app/SessionKeys.h"
#include "appmon/AppListRefill.h"
#include "platform/foundation/Log.h"
#include "platform/kits/JsonLenient.h"

QV_REGISTER_CLASS(AppListNetManager, BaseNetManager)

namespace {

using Arg = AppListNetManager::Arg;

// Tags the list requests so that only the newest one's reply touches the search
// copy: the copy and the list on screen then come from the same reply.
RequestGeneration& listRequests() {
    static RequestGeneration generation;  // never destroyed before replies stop: lives as long as the process
    return generation;
}

std::string textOrEmpty(const Arg& arg) { return arg.value_or(""); }

// The fallback period is already in minutes and is sent as it stands; only a period that is
// present gets converted from milliseconds.
platform::PlistDictionary signedInParameters(platform::PlistDictionary params, const Arg& timePeriod,
                                             const std::string& periodWhenAbsent) {
    params.emplace("_qv_auth_token", BaseNetManager::storedText(QVKey::token));
    params.emplace("endTime", QuvarelTool::nowTime());
    params.emplace("timePeriod", AppListNetManager::minutesText(timePeriod, periodWhenAbsent));
    return params;
}

// The host is looked up for each request rather than kept, so no operation here holds on to an
// earlier one.
template <class M>
BaseNetManager::DataTask postForModel(const std::string& path, const platform::PlistDictionary& params,
                                      BaseNetManager::ModelCompletion<M> completion) {
    return BaseNetManager::POSTReportModel<M>(path, ReportHostJoin::forStoredHost(), params, std::move(completion));
}

}  // namespace

std::string AppListNetManager::minutesText(const Arg& timePeriod, const std::string& whenAbsent) {
    if (!timePeriod) return whenAbsent;
    // Integer division drops the remainder: "90000" gives "1" and "59999" gives "0". A period that
    // is present but empty also comes through here and does not get the fallback.
    return std::to_string(platform::lenientInteger(*timePeriod) / 60000);
}

std::optional<std::string> AppListNetManager::decimalIdentifier(const Arg& mobileAppId) {
    if (!mobileAppId || mobileAppId->empty()) return std::nullopt;
    const char* first = mobileAppId->data();
    const char* last = first + mobileAppId->size();
    int64_t value = 0;
    // from_chars stops at the first character that does not fit, so "12a" leaves end before last
    // and is refused. It skips no spaces and takes no plus sign, so " 12" and "+12" fail too, as
    // does "9223372036854775808", one above the int64_t maximum.
    auto [end, err] = std::from_chars(first, last, value);
    if (err != std::errc() || end != last) return std::nullopt;
    // Writing the parsed value back means the result holds digits and at most a leading minus
    // sign, so it can be joined into a path without escaping.
    return std::to_string(value);
}

BaseNetManager::DataTask AppListNetManager::getAppListWithTimePeriod(const Arg& timePeriod,
                                                                     ModelCompletion<AppListModel> completionHandle) {
    // The tag is taken before sending, so the order of the calls decides which request is newest,
    // not the order of the replies. If A is sent before B and A's reply arrives last, A's tag is
    // already outdated and the copy keeps B's list.
    const auto tag = listRequests().next();
    return POSTReport("mobileApplication/mobileAppList", ReportHostJoin::forStoredHost(),
                      signedInParameters({}, timePeriod, ""),
                      [tag, done = std::move(completionHandle)](const platform::PlistValue& object,
                                                                const std::optional<NSError>& error) {
                          // This condition guards the refill alone. A failed or outdated request
                          // skips it and still reaches the completion below.
                          if (!error && listRequests().isCurrent(tag)) {
                              auto refilled = AppListRefill::applyListReply(object);
                              if (!refilled)
                                  platform::logWarning("application list copy kept as it was: " +
                                                       refilled.error().description());
                          }
                          // The completion gets the mapped reply even when the refill failed,
                          // which is just logged. An outdated reply is delivered as well, so a
                          // caller with several requests running must pick out the newest itself.
                          if (done) done(mapReply<AppListModel>(object), error);
                      });
}

BaseNetManager::DataTask AppListNetManager::getVersionListWithMobileAppId(
    const Arg& mobileAppId, const Arg& timePeriod, ModelCompletion<AppVersionListModel> completionHandle) {
    auto id = decimalIdentifier(mobileAppId);
    // The identifier is checked before any request is built. The completion is wrapped because
    // failSoon passes on an error alone, while the caller expects a model as well; callers must
    // also accept a null task.
    if (!id) {
        failSoon([done = std::move(completionHandle)](const NSError& e) { if (done) done(nullptr, e); },
                 NSURLErrorBadURL);
        return nullptr;
    }
    // The identifier travels in the path alone, so the parameters start out empty and hold just
    // the common ones.
    return postForModel<AppVersionListModel>("mobileApplication/selectFilter/" + *id + "/versionList",
                                             signedInParameters({}, timePeriod, "30"), std::move(completionHandle));
}

BaseNetManager::DataTask AppListNetManager::getSelectFilterWithMobileAppId(
    const Arg& mobileAppId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId, const Arg& baseonId,
    ModelCompletion<AppSelectFilterModel> completionHandle) {
    // Here the identifier is a parameter, not part of the path, so it skips decimalIdentifier and
    // goes out as received: "0042" stays "0042". With a period of "1800000" and no basis, the
    // request carries timePeriod "30" and baseonId "1".
    platform::PlistDictionary params{{"mobileAppId", textOrEmpty(mobileAppId)},
                                     {"mobileAppVersionFilterId", textOrEmpty(mobileAppVersionFilterId)},
                                     {"baseonId", baseonId.value_or("1")}};
    return postForModel<AppSelectFilterModel>("mobileApplication/selectFilter/http/host.json",
                                              signedInParameters(std::move(params), timePeriod, "30"),
                                              std::move(completionHandle));
}

BaseNetManager::DataTask AppListNetManager::getSelectFilterUriWithMobileAppId(
    const Arg& mobileAppId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId, const Arg& baseonId,
    const Arg& hostId, ModelCompletion<AppSelectFilterUriModel> completionHandle) {
    // These are the host list's parameters plus hostId, so a change to the shared ones has to be
    // made in both operations.
    platform::PlistDictionary params{{"mobileAppId", textOrEmpty(mobileAppId)},
                                     {"mobileAppVersionFilterId", textOrEmpty(mobileAppVersionFilterId)},
                                     {"baseonId", baseonId.value_or("1")},
                                     {"hostId", textOrEmpty(hostId)}};
    return postForModel<AppSelectFilterUriModel>("mobileApplication/selectFilter/http/host/uri.json",
                                                 signedInParameters(std::move(params), timePeriod, "30"),
                                                 std::move(completionHandle));
}

BaseNetManager::DataTask AppListNetManager::getAllReportDataWithMobileAppId(
    const Arg& mobileAppId, const Arg& timePeriod, const Arg& mobileAppVersionFilterId,
    ModelCompletion<AppAllReportModel> completionHandle) {
    // Unlike the two filter requests, this one sends no baseonId.
    platform::PlistDictionary params{{"mobileAppId", textOrEmpty(mobileAppId)},
                                     {"mobileAppVersionFilterId", textOrEmpty(mobileAppVersionFilterId)}};
    return postForModel<AppAllReportModel>("mobileApplication/selectFilter/allReportData",
                                           signedInParameters(std::move(params), timePeriod, "30"),
                                           std::move(completionHandle));
}
