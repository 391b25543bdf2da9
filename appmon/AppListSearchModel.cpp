// The copy is a cache: a file that cannot be read as a database is set aside and
// replaced, every failure comes back as a value, and a refill's commit does not wait
// for the disk (the main thread makes it; the next reply refills what a machine
// crash loses). All calls come from the main
// thread; the handle's own lock only keeps a stray caller from breaking it.
#include "appmon/AppListSearchModel.h"

#include <array>
#include <mutex>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/TextUtil.h"

QV_JSON_DEFINE(AppListSearchModel, QV_FIELD(mobileAppId), QV_FIELD(mobileAppName), QV_FIELD(score), QV_FIELD(status),
               QV_FIELD(crashPercent), QV_FIELD(httpErrorPercent), QV_FIELD(networkErrorPercent),
               QV_FIELD(responseTime), QV_FIELD(dataStatus))

namespace {

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS app_List (mobileAppId text NOT NULL PRIMARY KEY, mobileAppName text NOT NULL, score "
    "text , status text , crashPercent text, httpErrorPercent text , networkErrorPercent text , responseTime text "
    ",dataStatus text)";
constexpr const char* kAddDataStatus = "alter table app_List add dataStatus text";
constexpr const char* kDelete = "DELETE FROM app_List";
constexpr const char* kInsert =
    "INSERT INTO app_List "
    "(mobileAppId,mobileAppName,score,status,crashPercent,httpErrorPercent,networkErrorPercent,responseTime,dataStatus) "
    "VALUES (?,?,?,?,?,?,?,?,?)";
constexpr const char* kExists = "SELECT * FROM app_List where mobileAppId = ?";
constexpr const char* kSearch = "select * from app_List where mobileAppName like ? ";

// Guards the handle pointer only, and is never held while the handle is used: a
// transaction's body, which holds the connection's lock, comes back here.
std::mutex handleMutex;
std::shared_ptr<platform::SQLiteDatabase> handle;
// Makes one caller open the file and make the table. Order: openMutex, then the
// connection's own lock; never taken while the connection's lock is held, since
// the connection is open then.
std::mutex openMutex;

platform::Result<void> makeTable(platform::SQLiteDatabase& db) {
    if (auto made = db.executeUpdate(kCreate); !made) return made;
    auto has = db.columnExists("app_List", "dataStatus");
    if (!has) return has.error();
    if (!*has) return db.executeUpdate(kAddDataStatus);
    return {};
}

template <class T>
T logged(T result, const char* what) {
    if (!result) platform::logDebug(std::string("AppList.db: ") + what + ": " + result.error().description());
    return result;
}

}  // namespace

std::shared_ptr<platform::SQLiteDatabase> AppListSearchModel::defaultDatabase() {
    std::shared_ptr<platform::SQLiteDatabase> db;
    {
        std::lock_guard lock(handleMutex);
        if (!handle)
            handle = std::make_shared<platform::SQLiteDatabase>(
                platform::Sandbox::path("Library/Caches") + "/AppList.db",
                platform::SQLiteDatabase::Options{.fileMode = 0600, .setAsideDamagedFile = true, .waitForDisk = false});
        db = handle;
    }
    if (db->isOpen()) return db;
    std::lock_guard lock(openMutex);
    if (db->isOpen()) return db;
    auto opened = logged(db->open(), "open");
    if (!db->setAsideName().empty()) platform::logInfo("AppList.db was damaged; set aside as " + db->setAsideName());
    if (opened && !logged(makeTable(*db), "create")) db->close();
    return db;
}

void AppListSearchModel::resetDefaultDatabase() {
    std::shared_ptr<platform::SQLiteDatabase> dropped;
    {
        std::lock_guard lock(handleMutex);
        dropped = std::move(handle);
    }
    // Closed (when this was the last holder) outside handleMutex: a transaction's body
    // takes handleMutex while it holds the database's own lock.
}

platform::Result<void> AppListSearchModel::removeAppLsit() {
    return logged(defaultDatabase()->executeUpdate(kDelete), "wipe");
}

platform::Result<void> AppListSearchModel::saveMobileAppId(const Text& mobileAppId, const Text& mobileAppName,
                                                           const Text& score, const Text& status,
                                                           const Text& crashPercent, const Text& httpErrorPercent,
                                                           const Text& networkErrorPercent, const Text& responseTime,
                                                           const Text& dataStatus) {
    const std::array<Text, 9> args{mobileAppId,      mobileAppName,       score,        status,    crashPercent,
                                   httpErrorPercent, networkErrorPercent, responseTime, dataStatus};
    return defaultDatabase()->executeUpdate(kInsert, args);
}

bool AppListSearchModel::isExistWithMobileAppId(const Text& mobileAppId) {
    const Text args[] = {mobileAppId};
    auto rows = logged(defaultDatabase()->executeQuery(kExists, args), "lookup");
    if (!rows || rows->rowCount() == 0) return false;
    int column = rows->columnIndex("mobileAppId");
    return column >= 0 && rows->row(rows->rowCount() - 1)[column].has_value();
}

std::vector<std::shared_ptr<AppListSearchModel>> AppListSearchModel::rsToAppList(platform::SQLRows rows) {
    using M = AppListSearchModel;
    static constexpr std::pair<const char*, Text M::*> kColumns[] = {
        {"mobileAppId", &M::mobileAppId},
        {"mobileAppName", &M::mobileAppName},
        {"score", &M::score},
        {"status", &M::status},
        {"crashPercent", &M::crashPercent},
        {"httpErrorPercent", &M::httpErrorPercent},
        {"networkErrorPercent", &M::networkErrorPercent},
        {"responseTime", &M::responseTime},
        {"dataStatus", &M::dataStatus},
    };
    int columns[std::size(kColumns)];
    for (size_t i = 0; i < std::size(kColumns); ++i) columns[i] = rows.columnIndex(kColumns[i].first);

    std::vector<std::shared_ptr<AppListSearchModel>> out;
    out.reserve(rows.rowCount());
    for (size_t r = 0; r < rows.rowCount(); ++r) {
        auto row = rows.row(r);
        auto model = std::make_shared<AppListSearchModel>();
        for (size_t i = 0; i < std::size(kColumns); ++i)
            if (columns[i] >= 0) (*model).*kColumns[i].second = std::move(row[columns[i]]);
        out.push_back(std::move(model));
    }
    return out;
}

platform::Result<std::vector<std::shared_ptr<AppListSearchModel>>> AppListSearchModel::appListWithSearchStr(
    std::string_view text) {
    // Bound as a parameter: "%" and "_" typed by the user stay wildcards, quotes stay text.
    const Text args[] = {"%" + platform::trimWhitespace(text) + "%"};
    auto rows = logged(defaultDatabase()->executeQuery(kSearch, args), "search");
    if (!rows) return rows.error();
    return rsToAppList(std::move(*rows));
}

platform::Result<void> AppListSearchModel::inTransaction(const std::function<platform::Result<void>()>& body) {
    return defaultDatabase()->inTransaction(body);
}
