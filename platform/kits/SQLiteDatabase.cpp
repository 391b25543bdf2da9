// Over SQLiteCpp: its exceptions stop here and leave as NSError values. The
// connection keeps each statement it has prepared, keyed by its text, so that a
// refill of many rows prepares its two statements once.
#include "platform/kits/SQLiteDatabase.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/AtomicFile.h"

namespace platform {

namespace {

NSError sqliteError(long code, const std::string& message) {
    return NSError::withDescription(SQLiteErrorDomain, code, message);
}

NSError errorFrom(const SQLite::Exception& e) {
    int code = e.getExtendedErrorCode();
    return sqliteError(code >= 0 ? code : SQLITE_ERROR, e.what());
}

bool isDamage(const NSError& error) {
    long code = sqlitePrimaryCode(error);
    return code == kSQLiteNotADatabase || code == kSQLiteCorrupt;
}

// Makes the file with the mode when absent, and narrows the mode of one that exists,
// before SQLite opens it with its own wider default.
Result<void> prepareFile(const std::string& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return posixError(errno, "open", path);
    int changed = ::fchmod(fd, mode);
    int err = errno;
    ::close(fd);
    if (changed != 0) return posixError(err, "fchmod", path);
    return {};
}

// Moves the damaged file and whatever journal it left; a journal must never be
// played back into the new file that takes the old one's name.
std::string setAsideWithJournals(const std::string& path) {
    std::string aside = setAsideCorruptFile(path);
    if (aside.empty()) return aside;
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        std::rename((path + suffix).c_str(), (aside + suffix).c_str());
    return aside;
}

}  // namespace

long sqlitePrimaryCode(const NSError& error) {
    return error.domain() == SQLiteErrorDomain ? (error.code() & 0xff) : -1;
}

int SQLRows::columnIndex(std::string_view name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return static_cast<int>(i);
    return -1;
}

struct SQLiteDatabase::Impl {
    // Guards everything below; held for a whole statement or transaction. Recursive
    // because a transaction's body runs statements on the same thread.
    std::recursive_mutex mutex;
    std::unique_ptr<SQLite::Database> db;
    // Dropped before db: SQLite closes no connection that has live statements.
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements;
    bool inTransaction = false;

    Result<void> openFile(const std::string& path, unsigned mode, bool waitForDisk) {
        if (auto made = prepareFile(path, mode); !made) return made;
        try {
            // The connection is guarded by our own lock, so SQLite need not lock on every call.
            db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
            // Reads the header and the schema: garbage fails here, not in a later statement.
            int rc = db->tryExec("PRAGMA schema_version");
            if (rc != SQLITE_OK) {
                NSError error = sqliteError(db->getExtendedErrorCode(), db->getErrorMsg());
                closeLocked();
                return error;
            }
            // Not through the statement message: an agent tracing statements sees only the caller's.
            if (!waitForDisk) db->tryExec("PRAGMA synchronous=OFF");
        } catch (const SQLite::Exception& e) {
            closeLocked();
            return errorFrom(e);
        }
        return {};
    }

    void closeLocked() {
        statements.clear();
        if (db && inTransaction) db->tryExec("ROLLBACK");
        inTransaction = false;
        db.reset();
    }

    SQLite::Statement& statement(std::string_view sql) {
        auto it = statements.find(std::string(sql));
        if (it == statements.end())
            it = statements.emplace(std::string(sql), std::make_unique<SQLite::Statement>(*db, std::string(sql))).first;
        return *it->second;
    }

    static void unbind(SQLite::Statement& st) noexcept {
        st.tryReset();
        try {
            st.clearBindings();
        } catch (const SQLite::Exception&) {
            // Cannot fail on a reset statement; the next use binds every parameter anyway.
        }
    }

    // Runs `use` on the prepared statement with the arguments bound. The arguments
    // are bound without copies and unbound again before this returns.
    template <class Use>
    auto withStatement(std::string_view sql, std::span<const SQLText> arguments, Use use)
        -> decltype(use(std::declval<SQLite::Statement&>())) {
        if (!db) return sqliteError(SQLITE_MISUSE, "database is not open");
        SQLite::Statement* st = nullptr;
        try {
            st = &statement(sql);
            for (size_t i = 0; i < arguments.size(); ++i) {
                int index = static_cast<int>(i) + 1;
                if (arguments[i]) st->bindNoCopy(index, *arguments[i]);
                else st->bind(index);
            }
            auto result = use(*st);
            unbind(*st);
            return result;
        } catch (const SQLite::Exception& e) {
            if (st) unbind(*st);
            return errorFrom(e);
        }
    }
};

}  // namespace platform

QV_REGISTER_CLASS_AS(platform::SQLResultSet, "SQLResultSet", NSObject)
QV_REGISTER_CLASS_AS(platform::SQLiteDatabase, "SQLiteDatabase", NSObject,
                     QV_METHOD("executeUpdate:error:withArgumentsInArray:orDictionary:orVAList:", updateImpl),
                     QV_METHOD("executeQuery:withArgumentsInArray:orDictionary:orVAList:", queryImpl))

namespace platform {

SQLiteDatabase::SQLiteDatabase(std::string path) : SQLiteDatabase(std::move(path), Options{}) {}

SQLiteDatabase::SQLiteDatabase(std::string path, Options options)
    : path_(std::move(path)), options_(options), impl_(std::make_unique<Impl>()) {}

SQLiteDatabase::~SQLiteDatabase() { close(); }

Result<void> SQLiteDatabase::open() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->db) return {};
    setAsideName_.clear();
    auto opened = impl_->openFile(path_, options_.fileMode, options_.waitForDisk);
    if (opened || !options_.setAsideDamagedFile || !isDamage(opened.error())) return opened;
    setAsideName_ = setAsideWithJournals(path_);
    if (setAsideName_.empty()) return opened;
    return impl_->openFile(path_, options_.fileMode, options_.waitForDisk);
}

void SQLiteDatabase::close() {
    std::lock_guard lock(impl_->mutex);
    impl_->closeLocked();
}

bool SQLiteDatabase::isOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->db != nullptr;
}

Result<void> SQLiteDatabase::executeUpdate(std::string_view sql, std::span<const SQLText> arguments) {
    NSError error;
    if (msgSend<bool>(this, QV_SEL("executeUpdate:error:withArgumentsInArray:orDictionary:orVAList:"),
                      std::string(sql), &error, &arguments, nullptr, nullptr)) {
        return {};
    }
    return error;
}

Result<SQLRows> SQLiteDatabase::executeQuery(std::string_view sql, std::span<const SQLText> arguments) {
    auto set = msgSend<std::shared_ptr<SQLResultSet>>(
        this, QV_SEL("executeQuery:withArgumentsInArray:orDictionary:orVAList:"), std::string(sql), &arguments,
        nullptr, nullptr);
    if (!set) return sqliteError(SQLITE_MISUSE, "the query gave no result");
    return std::move(set->rows);
}

bool SQLiteDatabase::updateImpl(std::string sql, NSError* error, const std::span<const SQLText>* arguments, void*,
                                void*) {
    auto done = runUpdate(sql, arguments ? *arguments : std::span<const SQLText>{});
    if (!done && error) *error = done.error();
    return done.ok();
}

std::shared_ptr<SQLResultSet> SQLiteDatabase::queryImpl(std::string sql, const std::span<const SQLText>* arguments,
                                                        void*, void*) {
    auto set = std::make_shared<SQLResultSet>();
    set->rows = runQuery(sql, arguments ? *arguments : std::span<const SQLText>{});
    return set;
}

Result<void> SQLiteDatabase::runUpdate(std::string_view sql, std::span<const SQLText> arguments) {
    std::lock_guard lock(impl_->mutex);
    return impl_->withStatement(sql, arguments, [](SQLite::Statement& st) -> Result<void> {
        while (st.executeStep()) {
        }
        return {};
    });
}

Result<SQLRows> SQLiteDatabase::runQuery(std::string_view sql, std::span<const SQLText> arguments) {
    std::lock_guard lock(impl_->mutex);
    return impl_->withStatement(sql, arguments, [](SQLite::Statement& st) -> Result<SQLRows> {
        SQLRows out;
        const int count = st.getColumnCount();
        out.columns.reserve(count);
        for (int i = 0; i < count; ++i) out.columns.emplace_back(st.getColumnName(i));
        while (st.executeStep()) {
            for (int i = 0; i < count; ++i) {
                SQLite::Column column = st.getColumn(i);
                // No text for NULL: one call tells both.
                if (const char* text = column.getText(nullptr)) out.cells.emplace_back(std::in_place, text, column.getBytes());
                else out.cells.emplace_back(std::nullopt);
            }
        }
        return out;
    });
}

Result<void> SQLiteDatabase::inTransaction(const std::function<Result<void>()>& body) {
    std::lock_guard lock(impl_->mutex);
    auto& db = impl_->db;
    if (!db) return sqliteError(SQLITE_MISUSE, "database is not open");
    if (impl_->inTransaction) return sqliteError(SQLITE_MISUSE, "a transaction is already open");
    if (db->tryExec("BEGIN IMMEDIATE") != SQLITE_OK) return sqliteError(db->getExtendedErrorCode(), db->getErrorMsg());
    impl_->inTransaction = true;
    Result<void> result;
    try {
        result = body();
    } catch (const std::exception& e) {
        result = sqliteError(SQLITE_ABORT, e.what());
    }
    if (result && db->tryExec("COMMIT") != SQLITE_OK)
        result = sqliteError(db->getExtendedErrorCode(), db->getErrorMsg());
    // A failed COMMIT may already have rolled back; otherwise undo here.
    if (!result && !sqlite3_get_autocommit(db->getHandle())) db->tryExec("ROLLBACK");
    impl_->inTransaction = false;
    return result;
}

Result<bool> SQLiteDatabase::columnExists(std::string_view table, std::string_view column) {
    const SQLText args[] = {std::string(table)};
    auto rows = executeQuery("SELECT name FROM pragma_table_info(?)", args);
    if (!rows) return rows.error();
    for (size_t i = 0; i < rows->rowCount(); ++i)
        if (rows->row(i)[0] == column) return true;
    return false;
}

}  // namespace platform
