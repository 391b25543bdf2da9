#include "appmon/AppListRefill.h"

#include "app/FigureText.h"
#include "appmon/AppListSearchModel.h"
#include "appmon/MetricText.h"
#include "appmon/ReplyLeaves.h"

namespace AppListRefill {

namespace {

using platform::PlistValue;
using platform::Result;

Result<void> storeEntry(const PlistValue& entry) {
    auto id = ReplyLeaves::textOf(entry["mobileAppId"]);
    if (AppListSearchModel::isExistWithMobileAppId(id)) return {};
    const bool hasFigures = ReplyLeaves::integerOf(entry["dataStatus"]).value_or(0) == 2 &&
                            ReplyLeaves::integerOf(entry["appStatus"]).value_or(0) >= 1;
    const PlistValue& figures = hasFigures ? entry["data"] : PlistValue::null();
    auto saved = AppListSearchModel::saveMobileAppId(
        id, ReplyLeaves::textOf(entry["mobileAppName"]), FigureText::figureOf(ReplyLeaves::textOf(figures["score"])),
        ReplyLeaves::textOf(figures["status"]), MetricText::metricText(figures["crashPercent"]),
        MetricText::metricText(figures["httpErrorPercent"]), MetricText::metricText(figures["networkErrorPercent"]),
        MetricText::metricText(figures["responseTime"]), ReplyLeaves::textOf(entry["dataStatus"]));
    // A refused row (no id, no name) is only skipped; anything else ends the refill.
    if (!saved && platform::sqlitePrimaryCode(saved.error()) == platform::kSQLiteConstraint) return {};
    return saved;
}

Result<void> wipeAndRefill(const PlistValue& reply) {
    if (auto wiped = AppListSearchModel::removeAppLsit(); !wiped) return wiped;
    if (ReplyLeaves::textOf(reply["status"]) != "200") return {};
    const auto* entries = reply["data"].arrayValue();
    if (!entries) return {};
    for (const auto& entry : *entries) {
        if (!entry.isDictionary()) continue;
        if (auto stored = storeEntry(entry); !stored) return stored;
    }
    return {};
}

}  // namespace

Result<void> applyListReply(const PlistValue& reply) {
    return AppListSearchModel::inTransaction([&reply] { return wipeAndRefill(reply); });
}

}  // namespace AppListRefill
