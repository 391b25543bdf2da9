// SQLiteDatabase: the database kind of the outside packages: one SQLite file,
// statements whose values are always bound parameters, rows read as text, and
// failures as NSError values in SQLiteErrorDomain (code: SQLite's extended result code).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/runtime/NSObject.h"

namespace platform {

inline constexpr const char* SQLiteErrorDomain = "SQLiteErrorDomain";

// SQLite's primary result codes that callers tell apart.
enum : long {
    kSQLiteCorrupt = 11,
    kSQLiteFull = 13,
    kSQLiteConstraint = 19,
    kSQLiteNotADatabase = 26,
};

// The primary result code of an error of SQLiteErrorDomain; -1 for other domains.
long sqlitePrimaryCode(const NSError& error);

// A bound parameter or a column value: text, or NULL (nullopt).
using SQLText = std::optional<std::string>;

// The rows of a query, every column read as text, kept row after row in one array.
struct SQLRows {
    std::vector<std::string> columns;
    std::vector<SQLText> cells;

    size_t rowCount() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
    // Row i's cells in column order; i < rowCount().
    std::span<const SQLText> row(size_t i) const { return {cells.data() + i * columns.size(), columns.size()}; }
    std::span<SQLText> row(size_t i) { return {cells.data() + i * columns.size(), columns.size()}; }
    // The index of a column by name; -1 when the result has none.
    int columnIndex(std::string_view name) const;
};

// The rows of a query as the query message answers them.
class SQLResultSet : public NSObject {
    QV_OBJECT(SQLResultSet)
public:
    Result<SQLRows> rows{SQLRows{}};
};

// A runtime class: its two statement calls are messages, so that a replacement really runs.
class SQLiteDatabase : public NSObject {
    QV_OBJECT(SQLiteDatabase)
public:
    struct Options {
        unsigned fileMode = 0600;  // given to a new file, and to an existing one when opened
        // A file that is not a database (or whose header is damaged) is moved aside as
        // "<path>.corrupt-<ms>", with its journal, and a new empty database is made:
        // for caches that the next reply refills.
        bool setAsideDamagedFile = false;
        // false: a commit does not wait for the disk (no fsync). A crash of the process
        // loses nothing committed; a crash of the machine may lose or damage the file:
        // for caches that the next reply refills.
        bool waitForDisk = true;
    };

    explicit SQLiteDatabase(std::string path);
    SQLiteDatabase(std::string path, Options options);
    ~SQLiteDatabase() override;
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    const std::string& path() const { return path_; }

    // Opens the file, creating it (never its folder) when absent; nothing when open.
    // The file is read once, so that a file that is not a database fails here.
    Result<void> open();
    // Drops the prepared statements and closes; an open transaction is rolled back.
    void close();
    bool isOpen() const;
    // The name the damaged file was moved to by the last open; "" when none was.
    const std::string& setAsideName() const { return setAsideName_; }

    // One statement with its "?" parameters bound in order (too few leave NULL).
    // Statements are prepared once and kept for the next call with the same text.
    Result<void> executeUpdate(std::string_view sql, std::span<const SQLText> arguments = {});
    Result<SQLRows> executeQuery(std::string_view sql, std::span<const SQLText> arguments = {});

    // Runs body between BEGIN IMMEDIATE and COMMIT. When body fails or the commit
    // does, everything it wrote is rolled back and that error comes back.
    // Not nestable: inside body a second call fails.
    Result<void> inTransaction(const std::function<Result<void>()>& body);

    // Whether the table has the column (false for a missing table).
    Result<bool> columnExists(std::string_view table, std::string_view column);

protected:
    bool updateImpl(std::string sql, NSError* error, const std::span<const SQLText>* arguments, void* dictionary,
                    void* vaList);
    std::shared_ptr<SQLResultSet> queryImpl(std::string sql, const std::span<const SQLText>* arguments,
                                            void* dictionary, void* vaList);

private:
    Result<void> runUpdate(std::string_view sql, std::span<const SQLText> arguments);
    Result<SQLRows> runQuery(std::string_view sql, std::span<const SQLText> arguments);

    struct Impl;
    std::string path_;
    Options options_;
    std::string setAsideName_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
