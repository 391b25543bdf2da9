/*
 * Checks how instants become local text and how text becomes instants again. A zone looked up by
 * name gives the offset in force at a UTC second; a formatter joins such a zone with a pattern and
 * works in milliseconds since 1970. Most checks are tables run through the two helpers below.
 * Where a result depends on the device's zone or on the present year, a scoped manual clock
 * supplies both, so that the machine's own settings don't matter.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"

#include <gtest/gtest.h>

#include <optional>

using platform::Date;
using platform::TimeZone;

namespace {

constexpr int64_t k20170714 = 1'500'000'000'000;  // 2017-07-14 02:40:00 UTC

// An unknown name is recorded as a failure but still returns null, because gtest's `ASSERT_`
// macros can't be used in a function that returns a value. A caller that dereferences the result
// has to test it first.
std::shared_ptr<const TimeZone> zone(const char* name) {
    auto z = TimeZone::named(name);
    EXPECT_TRUE(z) << name;
    return z;
}

// Sets the zone explicitly, so a table's results don't hang on the device zone, which a formatter
// without a zone of its own would use.
NSDateFormatter formatter(const char* pattern, const char* zoneName) {
    NSDateFormatter f;
    f.setDateFormat(pattern);
    f.setTimeZone(zone(zoneName));
    return f;
}

}  // namespace

TEST(TimeZone, OffsetsAndAbbreviationsFollowDaylightSavingEvenBeyondTheListedChanges) {
    struct Case {
        const char* zone;
        // Seconds, not the milliseconds used by the formatter tests, hence the divisions by 1000
        // in the table. The New York rows 1489301999 and 1489302000 are neighbours on either side
        // of the spring change: the offset goes from -18000 to -14400.
        int64_t utcSeconds;
        int32_t offset;
        bool dst;
        const char* abbreviation;
    } cases[] = {
        {"Asia/Shanghai", k20170714 / 1000, 8 * 3600, false, "CST"},
        {"America/New_York", 1489301999, -5 * 3600, false, "EST"},  // 2017-03-12 01:59:59 local
        {"America/New_York", 1489302000, -4 * 3600, true, "EDT"},   // one second later: 03:00:00
        {"America/New_York", 2224756800, -4 * 3600, true, "EDT"},   // 2040-07-01, from the rule text
        {"Australia/Sydney", 2210198400, 11 * 3600, true, "AEDT"},  // 2040-01-15, southern summer
        {"Asia/Kolkata", 0, 19800, false, "IST"},
        {"UTC", k20170714 / 1000, 0, false, "UTC"},
        {"GMT+8", 0, 8 * 3600, false, "GMT+8"},
        {"GMT-05:30", 0, -(5 * 3600 + 1800), false, "GMT-5:30"},
        {"UTC+0800", 0, 8 * 3600, false, "GMT+8"},
    };
    for (const auto& c : cases) {
        auto z = zone(c.zone);
        // `zone()` has already recorded the failure, so the row is skipped and the rest of the
        // table still runs.
        if (!z) continue;
        auto p = z->periodAt(c.utcSeconds);
        EXPECT_EQ(p.offsetSeconds, c.offset) << c.zone << " @" << c.utcSeconds;
        EXPECT_EQ(p.isDaylightSaving, c.dst) << c.zone << " @" << c.utcSeconds;
        EXPECT_EQ(p.abbreviation, c.abbreviation) << c.zone << " @" << c.utcSeconds;
    }
    // Compares the pointers, not the zones' contents: the second lookup must hand back the same
    // object.
    EXPECT_EQ(TimeZone::named("Asia/Shanghai"), TimeZone::named("Asia/Shanghai"));  // cached
    // The name of a fixed zone has four digits, while the abbreviation checked above for the same
    // offset is the short `GMT+8`.
    EXPECT_EQ(TimeZone::fixed(8 * 3600)->name(), "GMT+0800");
}

TEST(TimeZone, RefusesNamesThatAreNotPlainZoneNames) {
    // The names fail for different reasons: absolute or relative paths, empty path parts,
    // characters outside the accepted set, an offset of 25 hours, or a well-formed name with no
    // zone behind it. The result is null in each case, not a fallback zone.
    for (const char* bad : {"", "/etc/passwd", "../../etc/passwd", "Asia/../../../etc/passwd", "Asia//Shanghai",
                            "Asia/Shanghai/", "Asia/Shang hai", "Asia/Shanghai;rm", "./UTC", "Mars/Olympus_Mons",
                            "Asia",          // a folder
                            "leapseconds",   // a file that is not zone data
                            "GMT+25", "-UTC"}) {
        EXPECT_EQ(TimeZone::named(bad), nullptr) << bad;
    }
}

TEST(TimeZone, DeviceZoneFollowsTheInstalledClock) {
    platform::ScopedManualClock clock(k20170714, "America/New_York");
    EXPECT_EQ(TimeZone::device()->name(), "America/New_York");
    // The clock accepts a name that the lookup refuses; `device()` then falls back to GMT instead
    // of returning null. The change also shows up without a new clock, so the zone is read again
    // on each call.
    clock->setTimeZoneName("../etc/passwd");
    EXPECT_EQ(TimeZone::device()->name(), "GMT");
}

TEST(NSDateFormatter, FormatsPatternsInZones) {
    struct Case {
        const char* zone;
        int64_t ms;
        // Quoted text is copied as it stands and a doubled quote gives one quote. In `h:mm
        // a|K|k|D` the instant is 10:40 plus 4 hours less 35 minutes, 14:05: `h` and `K` give 2,
        // `k` gives 14, and July 14 is day 181 + 14 = 195.
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"Asia/Shanghai", k20170714, "yyyy-MM-dd HH:mm:ss", "2017-07-14 10:40:00"},
        {"Asia/Shanghai", k20170714, "yyyy-MM-dd  HH:mm", "2017-07-14  10:40"},
        {"Asia/Shanghai", k20170714, "MM-dd  HH:mm", "07-14  10:40"},
        {"Asia/Shanghai", k20170714 + 123, "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ", "2017-07-14T10:40:00.123+08:00"},
        {"Asia/Shanghai", k20170714, "y/M/d H:m:s", "2017/7/14 10:40:0"},
        {"Asia/Shanghai", k20170714, "EEEE, MMMM d, yy 'at' h:mm a z", "Friday, July 14, 17 at 10:40 AM GMT+8"},
        {"Asia/Shanghai", k20170714 + 4 * 3600000 - 35 * 60000, "h:mm a|K|k|D", "2:05 PM|2|14|195"},
        {"Asia/Shanghai", k20170714, "'It''s' ''yy'' Z", "It's '17' +0800"},
        {"Asia/Shanghai", k20170714, "yyyy-MM-dd#HH%mm!", "2017-07-14#10%40!"},
        {"Asia/Kolkata", k20170714, "HH:mm z ZZZZ xxx", "08:10 GMT+5:30 GMT+05:30 +05:30"},
        {"GMT", k20170714, platform::kHttpDateRfc1123, "Fri, 14 Jul 2017 02:40:00 GMT"},
        {"GMT", k20170714, platform::kHttpDateRfc850, "Friday, 14-Jul-17 02:40:00 GMT"},
        {"GMT", 784111777000, platform::kHttpDateAsctime, "Sun Nov 6  08:49:37 1994"},
        {"GMT", -1, "yyyy-MM-dd HH:mm:ss.SSS ZZZZZ", "1969-12-31 23:59:59.999 Z"},
        {"GMT", 0, "hh a", "12 AM"},
        {"America/New_York", 1489301999000, "HH:mm:ss z", "01:59:59 EST"},
        {"America/New_York", 1489302000000, "HH:mm:ss z Z", "03:00:00 EDT -0400"},
        {"America/New_York", 2224756800000, "yyyy-MM-dd HH:mm zzzz", "2040-07-01 08:00 GMT-04:00"},
    };
    for (const auto& c : cases) {
        // The row at -1 ms guards the rounding before 1970: it has to go down to 23:59:59.999 of
        // the day before, not towards zero. The row at 0 shows that midnight is hour 12 for `hh`.
        EXPECT_EQ(formatter(c.pattern, c.zone).stringFromMs(c.ms), c.expected) << c.zone << " " << c.pattern;
    }
}

TEST(NSDateFormatter, ParsesStrictlyAndResolvesWallTimesInTheZone) {
    struct Case {
        const char* zone;
        const char* pattern;
        const char* text;
        // Empty means that the text must be refused. Fields missing from a pattern come from
        // 1970-01-01, so `2:05 PM` in GMT is 14 × 3600 + 5 × 60 = 50700 seconds. An offset in the
        // text wins over the formatter's zone: 03:40 at +01:00 is 02:40 UTC, even with Shanghai
        // set.
        std::optional<int64_t> expected;
    } cases[] = {
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "2017-07-14 10:40:00", k20170714},
        {"Asia/Shanghai", "yyyy-MM-dd  HH:mm", "2017-07-14  10:40", k20170714},
        {"Asia/Shanghai", "yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ", "2017-07-14T03:40:00.123+01:00", k20170714 + 123},
        {"Asia/Shanghai", "yyyyMMddHHmmss", "20170714104000", k20170714},
        {"Asia/Shanghai", "yyyy-M-d H:m:s", "2017-7-14 10:40:0", k20170714},
        {"Asia/Shanghai", "MMM d, yyyy h:mm a", "jul 14, 2017 10:40 am", k20170714},
        {"GMT", "h:mm a", "2:05 PM", 50700000},
        {"GMT", "yyyy-MM-dd", "2016-02-29", 1456704000000},
        // HTTP dates, with the asctime form's padded day
        {"GMT", platform::kHttpDateRfc1123, "Sun, 06 Nov 1994 08:49:37 GMT", 784111777000},
        {"GMT", platform::kHttpDateRfc850, "Sunday, 06-Nov-94 08:49:37 GMT", 784111777000},
        {"GMT", platform::kHttpDateAsctime, "Sun Nov  6 08:49:37 1994", 784111777000},
        // New York: a skipped wall time reads with the old offset; a repeated one gives the first instant
        {"America/New_York", "yyyy-MM-dd HH:mm", "2017-03-12 02:30", 1489303800000},
        {"America/New_York", "yyyy-MM-dd HH:mm", "2017-11-05 01:30", 1509859800000},
        // mismatches
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "2017-07-14 10:40", std::nullopt},
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "2017-07-14 10:40:00 ", std::nullopt},
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "2017-07-14T10:40:00", std::nullopt},
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "2017-13-01 00:00:00", std::nullopt},
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "2017-02-29 00:00:00", std::nullopt},
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "2017-07-14 24:00:00", std::nullopt},
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "2017-07-14 10:60:00", std::nullopt},
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "", std::nullopt},
        {"Asia/Shanghai", "yyyy-MM-dd HH:mm:ss", "２０１７-07-14 10:40:00", std::nullopt},
        {"Asia/Shanghai", "yyyyMMdd", "2017714", std::nullopt},
        {"GMT", "yyyy-MM-dd HH:mm:ss", "0000-01-01 00:00:00", std::nullopt},
        {"GMT", "y-MM-dd", "999999999-01-01", std::nullopt},
        {"GMT", platform::kHttpDateRfc1123, "Sun, 06 Nov 1994 08:49:37 XYZ", std::nullopt},
        {"GMT", platform::kHttpDateRfc1123, "Sun, 06 Nox 1994 08:49:37 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = formatter(c.pattern, c.zone).dateFromString(c.text);
        if (c.expected) {
            // Ends the test on a failed parse, since the next line reads through the result.
            ASSERT_TRUE(parsed) << c.pattern << " <- " << c.text;
            EXPECT_EQ(parsed->ms, *c.expected) << c.pattern << " <- " << c.text;
        } else {
            // The message reads `parsed->ms` although an empty result is expected; gtest evaluates
            // it only when the check fails, and then there is a value.
            EXPECT_FALSE(parsed) << c.pattern << " <- " << c.text << " gave " << parsed->ms;
        }
    }
}

TEST(NSDateFormatter, RoundTripsEveryHourAcrossBothChangesOfAYear) {
    auto f = formatter("yyyy-MM-dd HH:mm:ss.SSS ZZZZZ", "America/New_York");
    // Steps of 3600007 ms move the millisecond part by 7 each time, so in the year's 8760 steps it
    // takes every value from 0 to 999. The offset in the pattern is what keeps the repeated hour
    // in November unambiguous: its two passes differ only in -04:00 and -05:00.
    for (int64_t ms = 1483228800000; ms < 1514764800000; ms += 3600000 + 7) {  // 2017, drifting milliseconds
        auto text = f.stringFromMs(ms);
        auto back = f.dateFromString(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->ms, ms) << text;
    }
}

TEST(NSDateFormatter, WithoutAZoneUsesTheDeviceZoneAtTheMomentOfUse) {
    platform::ScopedManualClock clock(k20170714, "Asia/Shanghai");
    NSDateFormatter f;
    f.setDateFormat("HH:mm");
    EXPECT_EQ(f.stringFromMs(k20170714), "10:40");
    // The formatter has already been used once, so a zone remembered from that use would still
    // give 10:40 below.
    clock->setTimeZoneName("America/New_York");
    EXPECT_EQ(f.stringFromMs(k20170714), "22:40");
    // The July instant was written with the summer offset of 4 hours, but a bare time is read on a
    // January day, when New York is 5 hours behind.
    EXPECT_EQ(f.dateFromString("22:40")->ms, (22 + 5) * 3600000 + 40 * 60000);  // 1970-01-01, EST
}

TEST(NSDateFormatter, TwoDigitYearsReadWithinEightyYearsBeforeNow) {
    // The century chosen for a two-digit year depends on now, so now is fixed at 2017-07-14. The
    // year 2036 is less than 20 years ahead and stays; 2037-12-31 would be further than that, so
    // 37 becomes 1937.
    platform::ScopedManualClock clock(k20170714, "GMT");
    auto f = formatter("yy-MM-dd", "GMT");
    EXPECT_EQ(platform::formatDate(f.dateFromString("36-01-01")->ms, "yyyy", TimeZone::gmt()), "2036");
    EXPECT_EQ(platform::formatDate(f.dateFromString("37-12-31")->ms, "yyyy", TimeZone::gmt()), "1937");
}
