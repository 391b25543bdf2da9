// The local search copy of the application list: one row per application in
// "Library/Caches/AppList.db", wiped and refilled by the list reply and searched
// by name. AppListSearchModel is one row; its class operations reach the copy.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/BaseModel.h"
#include "platform/foundation/NSError.h"
#include "platform/kits/SQLiteDatabase.h"

class AppListSearchModel : public BaseModel {
public:
    QV_JSON_DECLARE(AppListSearchModel)
    using Text = std::optional<std::string>;  // a column's text; nullopt for NULL

    // The table's columns, in its order.
    Text mobileAppId;
    Text mobileAppName;
    Text score;
    Text status;
    Text crashPercent;
    Text httpErrorPercent;
    Text networkErrorPercent;
    Text responseTime;
    Text dataStatus;

    // The one handle of the process, made on first use over the file below the
    // sandbox home (folders 0700, file 0600), and opened, with the table made and
    // an older table given "dataStatus", whenever it is not open. A file that is
    // not a database is set aside and a new copy made. A handle that failed to
    // open is returned closed: every operation then fails with an error value.
    static std::shared_ptr<platform::SQLiteDatabase> defaultDatabase();
    // Closes and forgets the handle; the next use builds the path again (another home).
    static void resetDefaultDatabase();

    // Empties the copy.
    static platform::Result<void> removeAppLsit();
    // Stores one row; every value is bound, never written into the statement. Fails
    // (and stores nothing) for a NULL id or name and for an id already stored.
    static platform::Result<void> saveMobileAppId(const Text& mobileAppId, const Text& mobileAppName, const Text& score,
                                                  const Text& status, const Text& crashPercent,
                                                  const Text& httpErrorPercent, const Text& networkErrorPercent,
                                                  const Text& responseTime, const Text& dataStatus);
    // Whether a row holds the id; false also when the copy cannot be read.
    static bool isExistWithMobileAppId(const Text& mobileAppId);
    // One model per row, in the rows' order, each property from its column by name.
    // The rows' texts move into the models.
    static std::vector<std::shared_ptr<AppListSearchModel>> rsToAppList(platform::SQLRows rows);
    // The rows whose name holds the text trimmed of white space and line breaks
    // (Unicode ones included) as LIKE sees it: ASCII letters in either case, "%"
    // and "_" as wildcards, everything else exactly; blank text finds every row.
    // Rows come in the order stored. valueOr({}) is the empty search of a failure.
    static platform::Result<std::vector<std::shared_ptr<AppListSearchModel>>> appListWithSearchStr(std::string_view text);

    // Runs body in one transaction of the copy: when it fails, the copy is as before.
    static platform::Result<void> inTransaction(const std::function<platform::Result<void>()>& body);
};
