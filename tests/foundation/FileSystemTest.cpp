/*
 * Checks the folders, file manager and atomic file helpers against a real file system, each test
 * in a temporary folder of its own. The first test follows the home folder from the environment to
 * the paths and modes on disk. The file manager test is one long story in which later steps use
 * the files made by earlier ones, so its order matters. The last three cover the helpers that
 * replace a file whole, create it when absent, or set a damaged one aside, and look at the folder
 * afterwards as well as at the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/ScopedFileSizeLimit.h"

using namespace platform;
using qvtest::fileMode;
using qvtest::readFile;
using qvtest::writeFile;


TEST(Sandbox, HomeFoldersArePrivateAndFollowTheEnvironment) {
    qvtest::SandboxHome home;
    EXPECT_EQ(NSHomeDirectory(), home.path());
    EXPECT_EQ(fileMode(home.path()), 0700);
    for (const char* sub : {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"})
        EXPECT_EQ(fileMode(home.file(sub)), 0700) << sub;
    EXPECT_EQ(NSTemporaryDirectory(), home.file("tmp/"));
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true),
              std::vector<std::string>{home.file("Documents")});
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true)[0],
              home.file("Library/Caches"));
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, false)[0], "~/Library");

    // Without QVMO_HOME: $XDG_DATA_HOME/qvmo, else ~/.local/share/qvmo; an
    // existing home that is too open is tightened.
    qvtest::TempDir other;
    std::filesystem::create_directories(other.file("xdg/qvmo"));
    // Starts at 0755 so that the 0700 expected below can come from nothing but the tightening of a
    // folder that was already there.
    std::filesystem::permissions(other.file("xdg/qvmo"), std::filesystem::perms(0755));
    {
        qvtest::ScopedEnv noHome("QVMO_HOME", "");
        qvtest::ScopedEnv xdg("XDG_DATA_HOME", other.file("xdg"));
        // Follows the change of environment and comes before the next question for the home
        // folder, so that the answer is worked out from the new variables.
        Sandbox::reset();
        EXPECT_EQ(NSHomeDirectory(), other.file("xdg/qvmo"));
        EXPECT_EQ(fileMode(other.file("xdg/qvmo")), 0700);
        // Declared in the same block as the two variables above, so these go first when the block
        // ends and the earlier settings are undone in reverse order.
        qvtest::ScopedEnv noXdg("XDG_DATA_HOME", "");
        qvtest::ScopedEnv userHome("HOME", other.file("user"));
        Sandbox::reset();
        EXPECT_EQ(NSHomeDirectory(), other.file("user/.local/share/qvmo"));
        EXPECT_EQ(fileMode(other.file("user/.local/share/qvmo/Documents")), 0700);
    }
    // The block's variables are gone by now; without this, a later lookup could still get the
    // folder under the second temporary directory.
    Sandbox::reset();
}

TEST(NSFileManager, CreatesListsMovesCopiesAndRemoves) {
    qvtest::TempDir dir;
    auto& fm = NSFileManager::defaultManager();
    std::string deep = dir.file("a/b/c");
    // Neither a nor a/b exists yet, so making c without its parents has to fail. The next call
    // makes all three.
    EXPECT_FALSE(fm.createDirectoryAtPath(deep, false).ok());
    ASSERT_TRUE(fm.createDirectoryAtPath(deep, true, {{NSFilePosixPermissions, 0700}}).ok());
    // With parents allowed, a folder that already exists counts as success. This call names no
    // mode, and the check after it shows that the 0700 set before is kept.
    EXPECT_TRUE(fm.createDirectoryAtPath(deep, true).ok());
    EXPECT_EQ(fileMode(deep), 0700);
    bool isDir = false;
    EXPECT_TRUE(fm.fileExistsAtPath(deep, &isDir));
    EXPECT_TRUE(isDir);

    std::string file = deep + "/f.bin";
    // The length is given because of the zero byte in the middle: built from the literal alone,
    // the string would end after x. The size of 3 below shows that no step cuts it short.
    std::string bytes("x\0y", 3);
    ASSERT_TRUE(fm.createFileAtPath(file, bytes, {{NSFilePosixPermissions, 0600}}));
    EXPECT_EQ(fm.contentsAtPath(file), bytes);
    EXPECT_TRUE(fm.fileExistsAtPath(file, &isDir));
    EXPECT_FALSE(isDir);
    auto attributes = fm.attributesOfItemAtPath(file);
    ASSERT_TRUE(attributes.ok());
    EXPECT_EQ((*attributes)[NSFileSize], PlistValue(3));
    EXPECT_EQ((*attributes)[NSFileType], PlistValue(NSFileTypeRegular));
    EXPECT_EQ((*attributes)[NSFilePosixPermissions], PlistValue(0600));
    // The date is in milliseconds: 1.6e12 is a moment in 2020, while a count of seconds would be
    // near 1.7e9 and fail here.
    EXPECT_GT((*attributes)[NSFileModificationDate].dateValue()->ms, 1'600'000'000'000);
    EXPECT_EQ(fm.attributesOfItemAtPath(deep)->at(NSFileType), PlistValue(NSFileTypeDirectory));

    writeFile(deep + "/g", "g");
    // The listing holds bare names, not paths, and is compared in order.
    EXPECT_EQ(*fm.contentsOfDirectoryAtPath(deep), (std::vector<std::string>{"f.bin", "g"}));

    // A move never replaces an existing target. The refused one must leave g where it was, since
    // the next line moves it.
    EXPECT_EQ(fm.moveItemAtPath(deep + "/g", file).error().code(), NSFileWriteFileExistsError);
    ASSERT_TRUE(fm.moveItemAtPath(deep + "/g", dir.file("moved")).ok());
    EXPECT_FALSE(fm.fileExistsAtPath(deep + "/g"));
    EXPECT_EQ(readFile(dir.file("moved")), "g");

    // A copy takes the whole tree: the file three levels down arrives with its bytes. Copying onto
    // the same target again is refused, not merged.
    ASSERT_TRUE(fm.copyItemAtPath(dir.file("a"), dir.file("copy")).ok());
    EXPECT_EQ(fm.contentsAtPath(dir.file("copy/b/c/f.bin")), bytes);
    EXPECT_EQ(fm.copyItemAtPath(dir.file("a"), dir.file("copy")).error().code(), NSFileWriteFileExistsError);

    ASSERT_TRUE(fm.removeItemAtPath(dir.file("a")).ok());
    EXPECT_FALSE(fm.fileExistsAtPath(dir.file("a")));
    // Removing what is already gone is an error, not a quiet success, and the error carries the
    // path so that a caller can report it.
    auto missing = fm.removeItemAtPath(dir.file("a"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain(), NSCocoaErrorDomain);
    EXPECT_EQ(missing.error().userInfo().at(NSFilePathErrorKey), PlistValue(dir.file("a")));
    EXPECT_FALSE(fm.contentsAtPath(dir.file("a")).has_value());
    EXPECT_EQ(fm.contentsOfDirectoryAtPath(dir.file("none")).error().code(), NSFileReadNoSuchFileError);

    auto disk = fm.attributesOfFileSystemForPath(dir.path());
    ASSERT_TRUE(disk.ok());
    EXPECT_GT((*disk)[NSFileSystemSize].toInteger(), 0);
    EXPECT_LE((*disk)[NSFileSystemFreeSize].toInteger(), (*disk)[NSFileSystemSize].toInteger());
}

TEST(AtomicFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    qvtest::TempDir dir;
    std::string path = dir.file("state.json");
    ASSERT_TRUE(writeFileAtomically(path, "old", 0600).ok());
    EXPECT_EQ(fileMode(path), 0600);
    {
        // Within this block a file can't grow past 16 bytes, so the 4096 bytes fail part way
        // through, as on a full disk. The 3 bytes of the old file lie below the limit.
        qvtest::ScopedFileSizeLimit full(16);
        auto written = writeFileAtomically(path, std::string(4096, 'n'), 0600);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code(), NSFileWriteOutOfSpaceError);
    }
    EXPECT_EQ(readFile(path), "old");
    // The listing would show a temporary file left behind by the failed write.
    EXPECT_EQ(*NSFileManager::defaultManager().contentsOfDirectoryAtPath(dir.path()),
              std::vector<std::string>{"state.json"});
    // The mode comes from this call and not from the file being replaced, which had 0600.
    ASSERT_TRUE(writeFileAtomically(path, "new", 0640).ok());
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(fileMode(path), 0640);
    EXPECT_EQ(writeFileAtomically(dir.file("no/such/folder"), "x").error().code(), NSFileNoSuchFileError);
    // The file holds the 3 bytes of "new", one more than the limit of 2: too long is an error, not
    // a shortened text.
    EXPECT_EQ(readWholeFile(path, 2).error().code(), NSFileReadTooLargeError);
}

TEST(AtomicFile, AFileCreatedIfAbsentNeverReplacesOneThatIsThere) {
    qvtest::TempDir dir;
    const std::string path = dir.file("guard");
    EXPECT_TRUE(createFileIfAbsent(path, "first", 0600));
    EXPECT_EQ(readFile(path), "first");
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_FALSE(createFileIfAbsent(path, "second", 0600));
    EXPECT_EQ(readFile(path), "first");
    // False also stands for a failure, here a missing parent folder, so it doesn't prove that the
    // file exists.
    EXPECT_FALSE(createFileIfAbsent(dir.file("no/such/folder"), "x", 0600));
}

// Damaged files set aside in one millisecond each get a name of their own, and a file
// damaged at every launch leaves only its newest few copies, whatever else the folder holds.
TEST(AtomicFile, CorruptFilesSetAsideKeepTheirNewestCopiesOnly) {
    qvtest::TempDir dir;
    // Time stands still at 1000 ms unless the loop moves it, which makes the numbers in the names
    // predictable.
    ScopedManualClock clock(1000);
    const std::string path = dir.file("state.json");
    // Two decoys: one belongs to another file, the other has a suffix that is no number. Neither
    // may be counted as a copy or removed.
    writeFile(dir.file("other.json.corrupt-5"), "unrelated");
    writeFile(dir.file("state.json.corrupt-old"), "not ours");
    std::vector<std::string> asides;
    for (int i = 0; i < 5; ++i) {
        writeFile(path, "bad " + std::to_string(i));
        asides.push_back(setAsideCorruptFile(path));
        ASSERT_FALSE(asides.back().empty());
        // Files 0 and 1 are set aside at 1000, 2 and 3 at 1001, and 4 at 1002. A number already
        // taken moves on to a later one, giving 1000 to 1004, of which the newest three stay.
        if (i % 2) clock->advanceMs(1);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    auto names = *NSFileManager::defaultManager().contentsOfDirectoryAtPath(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"other.json.corrupt-5", "state.json.corrupt-1002",
                                               "state.json.corrupt-1003", "state.json.corrupt-1004",
                                               "state.json.corrupt-old"}));
    EXPECT_EQ(readFile(asides.back()), "bad 4");
    EXPECT_EQ(readFile(asides[2]), "bad 2");
}
