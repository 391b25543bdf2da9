#include <sys/stat.h>

#include <gtest/gtest.h>

#include "RVSAppAgent/core/RVSPrivateFolder.h"
#include "tests/support/TempDir.h"

using namespace rvs;

TEST(PrivateFolder, EndsAsAFolderOnlyItsOwnerMayUse) {
    qvtest::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    ::mkdir(dir.file("open").c_str(), 0777);
    ::chmod(dir.file("open").c_str(), 0775);
    ::mkdir(dir.file("sticky").c_str(), 0700);
    ::chmod(dir.file("sticky").c_str(), 01700);
    ::mkdir(dir.file("closed").c_str(), 0700);
    qvtest::writeFile(dir.file("file"), "x");
    const int fileMode = qvtest::fileMode(dir.file("file"));
    struct Case {
        const char* name;
        bool made;
        int mode;
    } cases[] = {
        {"new/deeper", true, 0700},  // missing, with a missing folder above it
        {"open", true, 0700},        // made open to others by an earlier version
        {"sticky", true, 0700},
        {"closed", true, 0700},
        {"file", false, fileMode},  // a file in the way stays as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RVSMakePrivateFolder(dir.file(c.name)), c.made);
        EXPECT_EQ(qvtest::fileMode(dir.file(c.name)), c.mode);
    }
    EXPECT_EQ(qvtest::fileMode(dir.file("new")), 0700);
}
