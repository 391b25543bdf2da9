// The application list's search copy: refilling it from a reply of 2000
// applications and then running 100 searches (one per keystroke), through the
// copy's operations, against the same statements as raw sqlite3 calls in one
// transaction with the statements prepared once. Prints the ratio (target <= 1.3).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appmon/AppListRefill.h"
#include "appmon/AppListSearchModel.h"
#include "appmon/MetricText.h"
#include "appmon/ReplyLeaves.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/TextUtil.h"

namespace {

// Both benchmarks do the same round of work: refill the table from the shared reply(), then run
// the 100 texts of keystrokes() and add up the rows found. CopyOperations goes through
// AppListRefill and AppListSearchModel, RawSqlite through RawCopy, which holds one connection and
// four prepared statements. main creates a temporary folder before the runs, because RawSqlite
// opens its database there on its first call, and divides the two times afterwards.
constexpr int kApplications = 2000;

// Converted to a property list once and kept, so both sides read the same value. The ids run from
// 10000 to 11999 without duplicates.
const platform::PlistValue& reply() {
    static const platform::PlistValue value = [] {
        auto metric = [](double v, const char* unit) { return platform::Json{{"status", 0}, {"value", v}, {"unit", unit}}; };
        platform::Json entries = platform::Json::array();
        for (int i = 0; i < kApplications; ++i)
            entries.push_back({{"mobileAppId", 10000 + i},
                               {"mobileAppName", "application " + std::to_string(i) + (i % 2 ? " 演示" : " Shop")},
                               {"dataStatus", 2},
                               {"appStatus", 1},
                               {"data",
                                {{"score", std::to_string(50 + i % 50)},
                                 {"status", i % 3},
                                 {"crashPercent", metric(0.1234 + i, "%")},
                                 {"httpErrorPercent", metric(1.5, "%")},
                                 {"networkErrorPercent", metric(i % 7, "%")},
                                 {"responseTime", metric(12.345 * i, "ms")}}}});
        return platform::plistFromJson({{"status", 200}, {"data", std::move(entries)}});
    }();
    return value;
}

// What a user types into the search field, one text per keystroke.
const std::vector<std::string>& keystrokes() {
    // The word has 17 characters, so its prefixes fill five rounds (85 texts) and 15 texts of a
    // sixth. The inner size test stops at 100; without it the sixth round would end at 102. The
    // first 12 prefixes occur in all 2000 names, "application 1" in 1111, "application 19" in 111
    // and "application 1999" in one, so large and small results are both measured.
    static const std::vector<std::string> texts = [] {
        const std::string word = "application 1999 ";
        std::vector<std::string> out;
        while (out.size() < 100)
            for (size_t n = 1; n <= word.size() && out.size() < 100; ++n) out.push_back(word.substr(0, n));
        return out;
    }();
    return texts;
}

void CopyOperations(benchmark::State& state) {
    for (auto _ : state) {
        if (!AppListRefill::applyListReply(reply()).ok()) state.SkipWithError("refill failed");
        size_t found = 0;
        for (const auto& text : keystrokes()) {
            auto rows = AppListSearchModel::appListWithSearchStr(text);
            // A search that fails adds nothing to the sum.
            found += rows.ok() ? rows->size() : 0;
        }
        benchmark::DoNotOptimize(found);
    }
}

// The same statements, prepared once on a connection of their own.
struct RawCopy {
    sqlite3* db = nullptr;
    sqlite3_stmt* wipe = nullptr;
    sqlite3_stmt* exists = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* search = nullptr;

    explicit RawCopy(const std::string& path) {
        // NOMUTEX leaves out SQLite's lock on the connection, so only one thread at a time may use
        // it.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // The table has to exist before the statements below are prepared, since SQLite resolves
        // table and column names at that point. find() relies on this column order, because its
        // statement selects *.
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS app_List (mobileAppId text NOT NULL PRIMARY KEY, mobileAppName text "
                     "NOT NULL, score text , status text , crashPercent text, httpErrorPercent text , "
                     "networkErrorPercent text , responseTime text ,dataStatus text)",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "DELETE FROM app_List", -1, &wipe, nullptr);
        sqlite3_prepare_v2(db, "SELECT * FROM app_List where mobileAppId = ?", -1, &exists, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO app_List (mobileAppId,mobileAppName,score,status,crashPercent,"
                           "httpErrorPercent,networkErrorPercent,responseTime,dataStatus) VALUES (?,?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr);
        // The pattern starts with %, so no index can narrow the search and each one scans the
        // table. LIKE ignores case for ASCII letters by default.
        sqlite3_prepare_v2(db, "select * from app_List where mobileAppName like ? ", -1, &search, nullptr);
    }

    static void bindText(sqlite3_stmt* st, int index, const std::optional<std::string>& text) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying the bytes, so the text must
        // stay alive and unchanged until the statement has been stepped. Parameter indexes start
        // at 1.
        if (text) sqlite3_bind_text(st, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
        else sqlite3_bind_null(st, index);
    }

    bool has(const std::optional<std::string>& id) {
        // A missing id is bound as NULL, and "= NULL" matches no row in SQL, so the answer is then
        // false.
        bindText(exists, 1, id);
        bool found = false;
        while (sqlite3_step(exists) == SQLITE_ROW) found = sqlite3_column_type(exists, 0) != SQLITE_NULL;
        // A statement must be reset before it can be bound again; the reset also ends its read.
        sqlite3_reset(exists);
        return found;
    }

    void refill(const platform::PlistValue& r) {
        // One transaction covers the wipe and the inserts. Without it each insert would commit on
        // its own, 2000 times a refill. IMMEDIATE takes the write lock here, not at the first
        // write.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Without the wipe, the second refill would find the ids of the first and skip them.
        sqlite3_step(wipe);
        sqlite3_reset(wipe);
        for (const auto& entry : *r["data"].arrayValue()) {
            auto id = ReplyLeaves::textOf(entry["mobileAppId"]);
            // Of entries with the same id the first one wins.
            if (has(id)) continue;
            const auto& f = entry["data"];
            // In the order of the INSERT's columns: values[0] goes to parameter 1, values[8] to
            // parameter 9. The array outlives the step below, as the uncopied bindings require.
            const std::array<std::optional<std::string>, 9> values{
                id,
                ReplyLeaves::textOf(entry["mobileAppName"]),
                ReplyLeaves::textOf(f["score"]),
                ReplyLeaves::textOf(f["status"]),
                MetricText::metricText(f["crashPercent"]),
                MetricText::metricText(f["httpErrorPercent"]),
                MetricText::metricText(f["networkErrorPercent"]),
                MetricText::metricText(f["responseTime"]),
                ReplyLeaves::textOf(entry["dataStatus"])};
            for (int i = 0; i < 9; ++i) bindText(insert, i + 1, values[i]);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }

    std::vector<std::shared_ptr<AppListSearchModel>> find(const std::string& text) {
        // "application " is trimmed and becomes "%application%", the same search as the keystroke
        // before it. The pattern is a local that lasts until the rows have been read.
        std::string pattern = "%" + platform::trimWhitespace(text) + "%";
        sqlite3_bind_text(search, 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
        std::vector<std::shared_ptr<AppListSearchModel>> out;
        auto column = [this](int i) -> std::optional<std::string> {
            // The text is asked for before its byte count, so that the count refers to the UTF-8
            // form. SQLite's pointer is good only until the next step or reset, hence the copy
            // into a string; a NULL column gives nullopt.
            auto* t = reinterpret_cast<const char*>(sqlite3_column_text(search, i));
            if (!t) return std::nullopt;
            return std::string(t, sqlite3_column_bytes(search, i));
        };
        while (sqlite3_step(search) == SQLITE_ROW) {
            auto m = std::make_shared<AppListSearchModel>();
            // Column indexes start at 0, unlike the parameter indexes.
            m->mobileAppId = column(0);
            m->mobileAppName = column(1);
            m->score = column(2);
            m->status = column(3);
            m->crashPercent = column(4);
            m->httpErrorPercent = column(5);
            m->networkErrorPercent = column(6);
            m->responseTime = column(7);
            m->dataStatus = column(8);
            out.push_back(std::move(m));
        }
        sqlite3_reset(search);
        return out;
    }
};

std::string benchHome;

void RawSqlite(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count. The connection and its statements are set up once, before the timed loop.
    static RawCopy raw(benchHome + "/raw.db");
    for (auto _ : state) {
        raw.refill(reply());
        size_t found = 0;
        for (const auto& text : keystrokes()) found += raw.find(text).size();
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(RawSqlite)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(CopyOperations)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char folder[] = "/tmp/qvmo-bench-copy-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    benchHome = folder;
    setenv("QVMO_HOME", folder, 1);
    // Names carry their settings ("RawSqlite/min_time:2.000").
    double raw = 0, copy = 0;
    // A benchmark that was filtered out leaves its time at 0, and no ratio is printed.
    for (const auto& [name, seconds] : qvbench::runKeepingTimes(&argc, argv)) {
        if (name.starts_with("RawSqlite")) raw = seconds;
        if (name.starts_with("CopyOperations")) copy = seconds;
    }
    if (raw > 0 && copy > 0) std::printf("CopyOperations / RawSqlite = %.2f target_ratio=1.3 (at most)\n", copy / raw);
    std::filesystem::remove_all(folder);
    return 0;
}
