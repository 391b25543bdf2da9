/*
 * Checks the parts of the crash description that follow from plain inputs: storage in MB, the
 * carrier code, and memory read from text in the form of /proc/meminfo. These helpers take their
 * input as arguments, so the expected numbers do not depend on the machine. The last test renders
 * a whole description instead, and there it checks mostly which keys are present.
 */
#include <gtest/gtest.h>

#include "RVSAppAgent/core/_priv_RVSVexaCrashDescr.h"
#include "tests/support/SandboxHome.h"

namespace {

using rvs::_priv_RVSVexaCrashDescr;

TEST(CrashDescription, StorageKeepsAReserve) {
    // The reserve is 215 MB and is taken off only above that amount: 216 gives 1 and 10000 gives
    // 9785, while 215 and 100 come back unchanged.
    const std::pair<int64_t, int32_t> cases[] = {{216, 1}, {215, 215}, {100, 100}, {0, 0}, {10000, 9785}};
    for (auto [freeMB, reported] : cases) EXPECT_EQ(reported, _priv_RVSVexaCrashDescr::availableSpace(freeMB)) << freeMB;
}

TEST(CrashDescription, CarrierCodeNeedsThreeAndTwoDigits) {
    EXPECT_EQ("46001", _priv_RVSVexaCrashDescr::carrierCode("460", "01"));
    EXPECT_EQ("", _priv_RVSVexaCrashDescr::carrierCode("460", "001"));
    EXPECT_EQ("", _priv_RVSVexaCrashDescr::carrierCode(std::nullopt, "01"));
}

TEST(CrashDescription, MemoryIsFreePlusInactive) {
    // 2048 kB free plus 1024 kB inactive make 3072 kB, which is 3 MB. The Active line must not be
    // taken for Inactive.
    EXPECT_EQ(3, _priv_RVSVexaCrashDescr::availableMemoryFromMeminfo("MemTotal: 9999 kB\nMemFree: 2048 kB\n"
                                                                     "Active: 5 kB\nInactive: 1024 kB\n"));
    EXPECT_EQ(-1, _priv_RVSVexaCrashDescr::availableMemoryFromMeminfo("MemFree: 2048 kB\n"));
    const struct {
        const char* table;
        int32_t mb;
    } cases[] = {
        {"  MemFree:\t 1024 kB\nInactive:   2048", 3},                         // blanks, no last newline
        {"MemFree: 1024 kB\nInactive: 1024 kB\nMemFree: 3072 kB\n", 4},       // the last line of a name wins
        {"MemFree: kB\nMemFree: 1024 kB\nInactive: x\nInactive: 1024 kB\n", 2},  // a line without a number is passed over
        {"MemFree: kB\nInactive: 1024 kB\n", -1},
        {"MemFreeX: 1024 kB\nmemfree: 1024 kB\nInactive: 1024 kB\n", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(_priv_RVSVexaCrashDescr::availableMemoryFromMeminfo(c.table), c.mb);
    }
}

TEST(CrashDescription, RenderCarriesCustomDataOnlyWhenSet) {
    qvtest::SandboxHome home;
    _priv_RVSVexaCrashDescr description;
    auto plain = description.render();
    EXPECT_EQ(0u, plain.count("cust"));
    EXPECT_EQ("", plain["pt"].toString());
    EXPECT_EQ(0, plain["pu"].toInteger());
    for (const char* key : {"arch", "mem", "sp", "pwr", "jb", "gps", "or", "orui", "ne", "img"}) {
        EXPECT_EQ(1u, plain.count(key)) << key;
    }
    // The same object renders again, so custom data set after a first render must still show up in
    // the next.
    description.setUserAdditonInfo(platform::PlistDictionary{{"k", "v"}});
    EXPECT_EQ(platform::PlistValue(platform::PlistDictionary{{"k", "v"}}), description.render()["cust"]);
}

}  // namespace
