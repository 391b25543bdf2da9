// The local search copy on real SQLite files in a temporary home: where and how
// the file is made, an older file's upgrade, hostile names, a damaged file, a
// copy that cannot be opened, and the search as the search screen runs it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/appmon/AppmonTestSupport.h"
#include "tests/support/TempDir.h"

using namespace appmontest;

namespace {

// Saves one row through the model with fixed figures, so a test chooses only the identifier and
// the name. The arguments follow the column order, so the closing "2" lands in dataStatus, which
// the upgrade test reads back.
void saveName(const std::string& id, const Text& name) {
    auto saved = AppListSearchModel::saveMobileAppId(id, name, "90", "0", "N/A", "N/A", "N/A", "N/A", "2");
    EXPECT_TRUE(saved.ok()) << name.value_or("(NULL)");
}

// ASSERT_EQ returns from this helper only: a failed statement marks the test as failed, yet the
// calling test carries on with its next line.
void runRaw(sqlite3* db, const char* sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
}

}  // namespace

class SearchCopy : public CopyTest {};

TEST_F(SearchCopy, IsMadeEmptyAsAnOwnerOnlyFileInOwnerOnlyFolders) {
    // The reads come first because they are this test's only use of the copy; the modes below are
    // those of what that use leaves on disk.
    EXPECT_TRUE(copyRows().empty());
    EXPECT_FALSE(AppListSearchModel::isExistWithMobileAppId("1"));
    EXPECT_EQ(qvtest::fileMode(dbPath()), 0600);
    EXPECT_EQ(qvtest::fileMode(home.file("Library/Caches")), 0700);
    EXPECT_EQ(qvtest::fileMode(home.file("Library")), 0700);
}

TEST_F(SearchCopy, AnOlderFileGainsDataStatusAndKeepsItsRows) {
    // SQLite creates a missing file but not its missing folders, so they must exist before the raw
    // open.
    std::filesystem::create_directories(home.file("Library/Caches"));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &raw), SQLITE_OK);
    // Eight columns, without dataStatus: the layout that the model has to extend when it opens the
    // file.
    runRaw(raw,
           "CREATE TABLE app_List (mobileAppId text NOT NULL PRIMARY KEY, mobileAppName text NOT NULL, score text , "
           "status text , crashPercent text, httpErrorPercent text , networkErrorPercent text , responseTime text)");
    runRaw(raw, "INSERT INTO app_List VALUES ('7','old one','80','1','0.1%','1%','2%','12ms'), "
                "('8','old two',NULL,NULL,'N/A','N/A','N/A','N/A')");
    sqlite3_close(raw);

    // Both old rows end in nullopt because the added column is NULL for them. Row "8" also shows
    // that NULL in score and status stays NULL and does not become empty text.
    EXPECT_EQ(copyRows(), (std::vector<Row>{{"7", "old one", "80", "1", "0.1%", "1%", "2%", "12ms", std::nullopt},
                                            {"8", "old two", {}, {}, "N/A", "N/A", "N/A", "N/A", std::nullopt}}));
    auto has = AppListSearchModel::defaultDatabase()->columnExists("app_List", "dataStatus");
    ASSERT_TRUE(has.ok());
    EXPECT_TRUE(*has);
    saveName("9", "new one");
    // Relies on the new row being listed last; its last column holds the final argument of
    // saveName, so the added column can be written as well as read.
    EXPECT_EQ(copyRows().back().back(), Text("2"));
}

TEST_F(SearchCopy, NamesHoldingQuotesAndStatementsAreStoredAndFoundAsText) {
    // Pasted into a statement unescaped, this name would close the text literal and drop the
    // table.
    const std::string hostile = "x'); DROP TABLE app_List;--";
    const std::string quoted = "O'Brien \"quoted\" app";
    saveName("1", hostile);
    saveName("2", quoted);

    EXPECT_EQ(namesFound("DROP TABLE"), std::vector<std::string>{hostile});
    // A lone quote is an ordinary character to search for: both names hold one, and they come back
    // in the order saved.
    EXPECT_EQ(namesFound("'"), (std::vector<std::string>{hostile, quoted}));
    EXPECT_EQ(namesFound("\"quoted\""), std::vector<std::string>{quoted});
    // Neither name contains this text, so nothing matches; if it were read as part of the
    // condition, every row would.
    EXPECT_TRUE(namesFound("' OR '1'='1").empty());
    EXPECT_TRUE(AppListSearchModel::isExistWithMobileAppId("1"));
    EXPECT_FALSE(AppListSearchModel::isExistWithMobileAppId("1' OR '1'='1"));
    EXPECT_EQ(copyRows().size(), 2u);
}

TEST_F(SearchCopy, AFileOfGarbageIsSetAsideAndAWorkingCopyMade) {
    std::filesystem::create_directories(home.file("Library/Caches"));
    // These bytes lack the header that every SQLite database file starts with, so SQLite cannot
    // read them as a database.
    const std::string garbage(5000, 'g');
    qvtest::writeFile(dbPath(), garbage);

    // The save is the first use of the copy, so setting the bad file aside and making a new one
    // must both happen before it returns.
    saveName("1", "after");
    EXPECT_EQ(namesFound(""), std::vector<std::string>{"after"});

    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(home.file("Library/Caches")))
        if (entry.path().filename().string().starts_with("AppList.db.corrupt-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(qvtest::readFile(aside[0]), garbage);
    EXPECT_EQ(qvtest::fileMode(dbPath()), 0600);
}

TEST_F(SearchCopy, ACopyThatCannotBeOpenedGivesErrorsAndAnEmptySearch) {
    // A folder where the file belongs: no database can be opened there.
    std::filesystem::create_directories(dbPath());

    EXPECT_FALSE(AppListSearchModel::removeAppLsit().ok());
    EXPECT_FALSE(AppListSearchModel::saveMobileAppId("1", "a", {}, {}, {}, {}, {}, {}, {}).ok());
    // The lookup returns a plain bool, so a copy that cannot be opened reads the same as an
    // application that is not stored.
    EXPECT_FALSE(AppListSearchModel::isExistWithMobileAppId("1"));
    auto found = AppListSearchModel::appListWithSearchStr("a");
    ASSERT_FALSE(found.ok());
    EXPECT_TRUE(found.valueOr({}).empty());
    // Unlike the garbage file above, the folder is left where it is.
    EXPECT_TRUE(std::filesystem::is_directory(dbPath()));
}

TEST_F(SearchCopy, SearchMatchesNamesAsLikeDoesAndKeepsTheStoredOrder) {
    const std::vector<std::string> names = {"zeta AB app", "演示商城", "演示钱包", "ABC", "A_C", "alpha"};
    // Identifiers count down from 100 to 95 while the names are saved, so sorting by identifier,
    // as number or as text, would not give the expected lists; only the order of saving does.
    for (size_t i = 0; i < names.size(); ++i) saveName(std::to_string(100 - i), names[i]);

    // LIKE ignores case for ASCII letters, and its underscore stands for any one character, so
    // "A_C" finds "ABC" too. White space around the typed text is dropped, the ideographic space
    // included, and text with nothing else in it lists every name.
    const struct {
        const char* typed;
        std::vector<std::string> found;
    } cases[] = {
        {"ab", {"zeta AB app", "ABC"}},
        {"AB", {"zeta AB app", "ABC"}},
        {"商城", {"演示商城"}},
        {"演示", {"演示商城", "演示钱包"}},
        {"演商", {}},
        {"A_C", {"ABC", "A_C"}},
        {"a", {"zeta AB app", "ABC", "A_C", "alpha"}},
        {" \t\n商城\r\n", {"演示商城"}},
        {"\u3000ab\u3000", {"zeta AB app", "ABC"}},
        {"   ", names},
        {"\n", names},
        {"", names},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(namesFound(c.typed), c.found) << "typed: \"" << c.typed << "\"";
}
