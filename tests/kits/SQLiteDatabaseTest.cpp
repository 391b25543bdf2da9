// The database kind on real files: values always bound, NULL told apart, errors
// as values, transactions that leave nothing of a failed body, file modes, and a
// damaged file set aside only when the owner asks for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/kits/SQLiteDatabase.h"
#include "tests/support/TempDir.h"

using platform::SQLiteDatabase;
using platform::SQLText;

namespace {

class SQLiteKit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.open().ok());
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (k text NOT NULL PRIMARY KEY, v text)").ok());
    }
    bool insert(const SQLText& k, const SQLText& v) {
        const SQLText args[] = {k, v};
        return db.executeUpdate("INSERT INTO t (k, v) VALUES (?, ?)", args).ok();
    }
    std::vector<std::vector<SQLText>> all() {
        auto rows = db.executeQuery("SELECT k, v FROM t ORDER BY rowid");
        EXPECT_TRUE(rows.ok());
        std::vector<std::vector<SQLText>> out;
        for (size_t i = 0; rows.ok() && i < rows->rowCount(); ++i) out.emplace_back(rows->row(i).begin(), rows->row(i).end());
        return out;
    }
    qvtest::TempDir dir;
    SQLiteDatabase db{dir.file("kit.db")};
};

}  // namespace

TEST_F(SQLiteKit, BoundValuesStayTextAndNullStaysNull) {
    const std::string hostile = "x'); DROP TABLE t;--";
    ASSERT_TRUE(insert(hostile, std::nullopt));
    ASSERT_TRUE(insert("2", "it's \"quoted\""));
    EXPECT_EQ(all(), (std::vector<std::vector<SQLText>>{{hostile, std::nullopt}, {"2", "it's \"quoted\""}}));

    const SQLText key[] = {hostile};
    auto found = db.executeQuery("SELECT * FROM t WHERE k = ?", key);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->columns, (std::vector<std::string>{"k", "v"}));
    EXPECT_EQ(found->columnIndex("v"), 1);
    EXPECT_EQ(found->columnIndex("w"), -1);
    ASSERT_EQ(found->rowCount(), 1u);
}

TEST_F(SQLiteKit, FailuresComeBackAsErrorValues) {
    ASSERT_TRUE(insert("1", "a"));
    const struct {
        const char* what;
        platform::Result<void> result;
        long primaryCode;
    } cases[] = {
        {"duplicate key", [&] { const SQLText a[] = {"1", "b"}; return db.executeUpdate("INSERT INTO t VALUES (?, ?)", a); }(),
         platform::kSQLiteConstraint},
        {"NULL key", [&] { const SQLText a[] = {std::nullopt, "b"}; return db.executeUpdate("INSERT INTO t VALUES (?, ?)", a); }(),
         platform::kSQLiteConstraint},
        {"syntax", db.executeUpdate("INSERT INTO nowhere VALUES (1)"), 1},
        {"more values than parameters",
         [&] { const SQLText a[] = {"1", "2", "3"}; return db.executeUpdate("INSERT INTO t VALUES (?, ?)", a); }(), 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.result.ok());
        EXPECT_EQ(c.result.error().domain(), platform::SQLiteErrorDomain);
        EXPECT_EQ(platform::sqlitePrimaryCode(c.result.error()), c.primaryCode) << c.result.error().description();
    }
    // The statements stay usable after their failures.
    EXPECT_TRUE(insert("3", "c"));
    EXPECT_EQ(all().size(), 2u);

    db.close();
    EXPECT_FALSE(db.executeQuery("SELECT * FROM t").ok());
    EXPECT_FALSE(db.inTransaction([] { return platform::Result<void>(); }).ok());
}

TEST_F(SQLiteKit, ATransactionKeepsAllOrNothing) {
    ASSERT_TRUE(insert("1", "before"));
    auto failed = db.inTransaction([&]() -> platform::Result<void> {
        EXPECT_TRUE(db.executeUpdate("DELETE FROM t").ok());
        EXPECT_TRUE(insert("2", "inside"));
        EXPECT_FALSE(db.inTransaction([] { return platform::Result<void>(); }).ok()) << "nested";
        return NSError("test", 7);
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), 7);
    EXPECT_EQ(all(), (std::vector<std::vector<SQLText>>{{"1", "before"}}));

    ASSERT_TRUE(db.inTransaction([&]() -> platform::Result<void> {
                      EXPECT_FALSE(insert("1", "duplicate"));  // a refused statement leaves the transaction open
                      EXPECT_TRUE(insert("2", "after"));
                      return {};
                  }).ok());
    EXPECT_EQ(all(), (std::vector<std::vector<SQLText>>{{"1", "before"}, {"2", "after"}}));
    auto has = db.columnExists("t", "v");
    ASSERT_TRUE(has.ok());
    EXPECT_TRUE(*has);
    EXPECT_FALSE(*db.columnExists("t", "w"));
    EXPECT_FALSE(*db.columnExists("missing", "v"));
}

TEST(SQLiteKitFiles, FilesAreOwnerOnlyAndADamagedOneIsSetAsideOnlyWhenAsked) {
    qvtest::TempDir dir;
    const std::string path = dir.file("cache.db");
    qvtest::writeFile(path, std::string(3000, 'z'));
    chmod(path.c_str(), 0644);

    SQLiteDatabase strict(path);
    auto refused = strict.open();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(platform::sqlitePrimaryCode(refused.error()), platform::kSQLiteNotADatabase);
    EXPECT_EQ(qvtest::readFile(path), std::string(3000, 'z'));
    EXPECT_TRUE(strict.setAsideName().empty());

    SQLiteDatabase cache(path, {.fileMode = 0600, .setAsideDamagedFile = true});
    ASSERT_TRUE(cache.open().ok());
    ASSERT_FALSE(cache.setAsideName().empty());
    EXPECT_EQ(qvtest::readFile(cache.setAsideName()), std::string(3000, 'z'));
    EXPECT_TRUE(cache.executeUpdate("CREATE TABLE x (a text)").ok());
    EXPECT_EQ(qvtest::fileMode(path), 0600);

    SQLiteDatabase fresh(dir.file("new.db"));
    ASSERT_TRUE(fresh.open().ok());
    EXPECT_EQ(qvtest::fileMode(dir.file("new.db")), 0600);
    EXPECT_FALSE(SQLiteDatabase(dir.file("no/such/folder.db")).open().ok());
}

TEST(SQLiteKitFiles, ACacheCommitsWithoutWaitingForTheDiskAndOthersWait) {
    qvtest::TempDir dir;
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waits for the disk" : "a cache");
        SQLiteDatabase db(dir.file(wait ? "kept.db" : "cache.db"), SQLiteDatabase::Options{.waitForDisk = wait});
        ASSERT_TRUE(db.open());
        auto mode = db.executeQuery("PRAGMA synchronous");
        ASSERT_TRUE(mode);
        ASSERT_EQ(mode->rowCount(), 1u);
        // 2: FULL, every commit synced; 0: OFF, none.
        EXPECT_EQ(mode->row(0)[0], wait ? "2" : "0");
        ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (v text)"));
        const SQLText row[] = {"kept"};
        ASSERT_TRUE(db.inTransaction([&] { return db.executeUpdate("INSERT INTO t VALUES (?)", row); }));
        db.close();
        ASSERT_TRUE(db.open());
        auto rows = db.executeQuery("SELECT v FROM t");
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->rowCount(), 1u);
    }
}
