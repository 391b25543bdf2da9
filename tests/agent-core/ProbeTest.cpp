/*
 * Compares the device, app, network, memory, processor, keychain and storage figures from
 * _priv_RVSProbe and _priv_RVSDevice with planted values or with independent readings of the
 * system. Network, location, processor table and battery sources are set through static calls, so
 * making a new probe object does not reset them. Processor and memory readings are reused for 50
 * ms, so tests advance a manual clock or sleep before they expect a new one. useNetwork plants the
 * network state, and residentMB gives the memory figure to compare with.
 */
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/_priv_RVSDevice.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIScreen.h"
#include "tests/support/CrashChild.h"
#include "tests/support/SandboxHome.h"

using namespace rvs;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

// Sets the reachability and cellular providers from the same cell, so the network type and the
// carrier code describe one state. The lambdas capture by value because they are called after this
// function has returned. With no cell, the radio name is absent too.
void useNetwork(uint32_t flags, std::optional<RVSCellularInfo> cell) {
    RVSSetReachabilityProvider({[flags](const sockaddr_in&) { return std::optional<uint32_t>(flags); },
                                [cell] { return cell ? cell->radioAccessTechnology : std::nullopt; }});
    _priv_RVSDevice::setCellularProvider([cell] { return cell; });
}

// Resident pages from /proc/self/statm, read here independently, in MB.
uint64_t residentMB() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    // The first two fields of statm are the total and the resident size, both counted in pages.
    statm >> size >> resident;
    // The product is taken before the shift, and the shift drops any part of a megabyte: 5120
    // pages of 4096 bytes are 20971520 bytes, which gives 20.
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) >> 20;
}

}  // namespace

TEST(Probe, DeviceKindsCarrierCodesAndCoordinates) {
    // The kind is decided by how the name begins, whatever its letter case: "IPOD9,1" gives 2 and
    // "ipad" gives 3 without a model number. "myiphone" gives 0 because the match must be at the
    // start.
    const std::pair<const char*, int32_t> kinds[] = {{"iPhone10,3", 1}, {"IPOD9,1", 2}, {"iPad8,1", 3}, {"ipad", 3},
                                                     {"AppleTV5,3", 4}, {"x86_64", 0}, {"", 0}, {"myiphone", 0}};
    for (auto [name, kind] : kinds) EXPECT_EQ(_priv_RVSProbe::deviceKind(name), kind) << name;

    // Each half of the code falls back to zeros by itself. "46" is too short for a country code
    // and becomes "000" while "01" is kept, giving "00001"; "4600" and "1" both fail, giving
    // "00000". A three-digit network code is kept whole, as in "310260".
    struct Carrier {
        std::optional<std::string> mcc, mnc;
        const char* code;
    } carriers[] = {{"460", "01", "46001"}, {"46", "01", "00001"}, {"4600", "1", "00000"}, {std::nullopt, std::nullopt, "00000"},
                    {"310", "260", "310260"}};
    for (const auto& c : carriers) EXPECT_EQ(_priv_RVSProbe::carrierCode(c.mcc, c.mnc), c.code);

    // Digits after the third decimal are cut, not rounded: rounding would give 39.988 here. The
    // negative value below moves toward zero, to -116.309, where rounding down would give
    // -116.310.
    EXPECT_FLOAT_EQ(_priv_RVSProbe::truncatedCoordinate(39.98765), 39.987f);
    EXPECT_FLOAT_EQ(_priv_RVSProbe::truncatedCoordinate(-116.30999), -116.309f);
}

TEST(Probe, DescriptionsOfDeviceAppAndNetwork) {
    qvtest::SandboxHome home;
    platform::ui::DeviceProfile profile;
    profile.systemVersion = "12.4";
    platform::ui::ScopedDeviceProfile scoped(profile);
    NSUserDefaults::standardUserDefaults()->setObject("user-7", kRVSUserIdDefaultsKey);
    // The second argument is the sampling interval in seconds, here long enough that no timer
    // sample falls due during the test.
    auto probe = _priv_RVSProbe::probeWithLocationPermission(true, 10000);

    struct utsname u {};
    uname(&u);
    PlistArray device = probe->getDeviceInfo();
    // An assertion that ends the test, since the lines below index into the array.
    ASSERT_EQ(device.size(), 8u);
    EXPECT_EQ(device[0], PlistValue(0));
    EXPECT_EQ(device[2], PlistValue(std::string(u.machine)));
    EXPECT_EQ(device[4], PlistValue("12.4"));
    EXPECT_EQ(device[6], PlistValue("2.5.0"));
    EXPECT_EQ(device[7], PlistValue(PlistDictionary{{"size", "2"}, {"uid", "user-7"}}));

    RVSAgentState::setChannelId("store-2");
    PlistArray app = probe->getAppInfo();
    ASSERT_EQ(app.size(), 5u);
    EXPECT_EQ(app[0], PlistValue(NSBundle::mainBundle().bundleIdentifier()));
    EXPECT_EQ(app[3], PlistValue(RVSMainImageUUID().value()));
    EXPECT_EQ(app[4], PlistValue("store-2"));
    // The same image UUID sits at index 2 here and at index 3 in the app info.
    EXPECT_EQ(_priv_RVSProbe::getANRAppInfoOverride()[2], app[3]);

    // Reachable without the cellular flag is type 1. The carrier code and radio name then come out
    // empty even though a cell is planted.
    useNetwork(kRVSReachabilityReachable, RVSCellularInfo{"460", "01", "CTRadioAccessTechnologyLTE"});
    _priv_RVSProbe::setLastLocation(39.98765, 116.30999);
    // The coordinates pass through float before they are stored as double, and 39.987f widened to
    // double is not equal to the double 39.987. The expected values must take the same route to
    // compare equal.
    EXPECT_EQ(probe->getDynamicData(), (PlistArray{"", 1, "", static_cast<double>(39.987f), static_cast<double>(116.309f)}));
    useNetwork(kRVSReachabilityReachable | kRVSReachabilityIsWWAN, RVSCellularInfo{"460", "01", "CTRadioAccessTechnologyLTE"});
    EXPECT_EQ(_priv_RVSProbe::getANRDeviceData(), (PlistArray{"46001", 4, "LTE"}));
    // Both carrier parts have the wrong length, so the code is all zeros, yet the radio name still
    // decides type 2. The two are worked out independently.
    useNetwork(kRVSReachabilityReachable | kRVSReachabilityIsWWAN, RVSCellularInfo{"46", "1", "CTRadioAccessTechnologyEdge"});
    EXPECT_EQ(_priv_RVSProbe::getANRDeviceData(), (PlistArray{"00000", 2, "EDGE"}));
    useNetwork(kRVSReachabilityReachable | kRVSReachabilityIsWWAN, std::nullopt);  // no telephony
    EXPECT_EQ(_priv_RVSProbe::getANRDeviceData(), (PlistArray{"00000", 3, ""}));
}

TEST(Probe, MemoryMeanRestartsAtEveryRead) {
    qvtest::SandboxHome home;
    auto probe = _priv_RVSProbe::probeWithLocationPermission(false, 10000);
    // A reading serves 50 ms: an earlier test's no longer does.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Resident memory can grow or shrink between the two readings, so the probe's figure is
    // checked against the smaller and the larger of them, not against a fixed order.
    const uint64_t before = residentMB();
    const uint64_t mean = probe->getUsedMemAvg();  // no samples yet: one fresh sample
    const uint64_t after = residentMB();
    EXPECT_GE(mean, std::min(before, after));
    EXPECT_LE(mean, std::max(before, after));
    EXPECT_GT(mean, 0u);

    for (int i = 0; i < 3; ++i) probe->updateMemAvg();
    // This read also ends the current mean. The allowance of 2 MB covers memory that changes
    // between the samples and the independent reading.
    EXPECT_NEAR(static_cast<double>(probe->getUsedMemAvg()), static_cast<double>(residentMB()), 2.0);
    // Drops the collected samples, so the next read is again one with none to average.
    probe->clearMemCount();
    EXPECT_NEAR(static_cast<double>(probe->getUsedMemAvg()), static_cast<double>(residentMB()), 2.0);
}

TEST(Probe, AnUnreadableMemoryFigureIsNoSample) {
    qvtest::SandboxHome home;
    auto probe = _priv_RVSProbe::probeWithLocationPermission(false, 10000);
    // Only 100 and 300 count, so the mean is 400 / 2 = 200. Counting the -1 as well would give 399
    // / 3 = 133, and adding the largest int64_t to 100 would overflow a signed 64-bit sum.
    probe->addMemSample(100);
    probe->addMemSample(std::numeric_limits<int64_t>::max());
    probe->addMemSample(-1);
    probe->addMemSample(300);
    EXPECT_EQ(probe->getUsedMemAvg(), 200u);
}

TEST(Probe, MemorySamplesFollowTheTimer) {
    qvtest::SandboxHome home;
    // Put in place before the probe is made, so that the probe's timer is set by this clock.
    platform::ScopedManualClock clock;
    auto probe = _priv_RVSProbe::probeWithLocationPermission(false, 10);
    auto loop = NSRunLoop::currentRunLoop();
    // Ten seconds is one full interval. The loop runs after each step so that each due sample is
    // taken before the clock moves on.
    clock->advanceSeconds(10);
    loop->runUntilIdle();
    clock->advanceSeconds(10);
    loop->runUntilIdle();
    // Two timer samples: the read reports their mean and does not take a fresh one.
    EXPECT_NEAR(static_cast<double>(probe->getUsedMemAvg()), static_cast<double>(residentMB()), 2.0);
}

TEST(Probe, ProcessorTicksAreDifferencesAndReusedWithin50ms) {
    QVMO_RUN_ALONE_IN_PROCESS();  // its first sample must be the process's first
    qvtest::TempDir dir;
    platform::ScopedManualClock clock;
    const std::string stat = dir.file("stat");
    // Summed over cpu0 and cpu1: user 10 + 20 = 30, nice 1 + 2 = 3, system 5 + 15 = 20, idle 100 +
    // 300 = 400. RVSCPUTicks lists them as system, user, nice, idle.
    qvtest::writeFile(stat, "cpu  30 3 20 400 0\ncpu0 10 1 5 100 0 0\ncpu1 20 2 15 300 0 0\nintr 1\n");
    _priv_RVSDevice::setCPUStatPath(stat);
    RVSCPUTicks ticks;
    _priv_RVSDevice::getCPUInfo(&ticks);
    EXPECT_EQ(ticks, (RVSCPUTicks{20, 30, 3, 400}));  // first sample: since boot

    // The new sums are system 31, user 36, nice 5 and idle 460; less the first ones they leave 11,
    // 6, 2 and 60. There is no total line here, so the figures have to come from the processor
    // lines.
    qvtest::writeFile(stat, "cpu0 15 1 6 150\ncpu1 21 4 25 310\n");
    // At 49 ms the old result is still given although the table has changed; one more millisecond
    // makes it expire.
    clock->advanceMs(49);
    RVSCPUTicks again;
    _priv_RVSDevice::getCPUInfo(&again);
    EXPECT_EQ(again, ticks);
    clock->advanceMs(1);
    _priv_RVSDevice::getCPUInfo(&again);
    EXPECT_EQ(again, (RVSCPUTicks{11, 6, 2, 60}));

    // Counters beyond 32 bits wrap as the platform's do.
    qvtest::writeFile(stat, "cpu0 4294967316 1 6 150\ncpu1 21 4 25 310\n");
    clock->advanceMs(50);
    _priv_RVSDevice::getCPUInfo(&again);
    // The user sum is now 4294967337, which is 41 in 32 bits; 41 less the previous 36 is 5.
    EXPECT_EQ(again.user, 5u);  // 2^32 + 5 more ticks

    // A clock set back (the user changed the date) reads afresh at once.
    qvtest::writeFile(stat, "cpu0 4294967317 1 6 150\ncpu1 21 4 25 310\n");
    // One day back makes the elapsed time negative, which a plain "less than 50 ms" test would
    // take for a recent reading. The single added user tick shows that the table was read.
    clock->setNowMs(clock->nowMs() - 86'400'000);
    _priv_RVSDevice::getCPUInfo(&again);
    EXPECT_EQ(again, (RVSCPUTicks{0, 1, 0, 0}));

    // An unreadable table leaves the record alone.
    _priv_RVSDevice::setCPUStatPath(dir.file("missing"));
    clock->advanceMs(50);
    // Four different nonzero values, so that clearing the record or filling in the last result
    // would both show.
    RVSCPUTicks untouched{1, 2, 3, 4};
    _priv_RVSDevice::getCPUInfo(&untouched);
    EXPECT_EQ(untouched, (RVSCPUTicks{1, 2, 3, 4}));

    // The real table: the first processor line summed, as /proc/stat gives it.
    _priv_RVSDevice::setCPUStatPath("/proc/stat");
    clock->advanceMs(50);
    RVSCPUTicks real;
    _priv_RVSDevice::getCPUInfo(&real);
    EXPECT_GT(real.idle + real.user + real.system, 0u);
}

TEST(Probe, TheKernelTableIsReadAfreshEveryTime) {
    // The manual clock only steps past the 50 ms reuse; the ticks themselves come from the running
    // kernel.
    platform::ScopedManualClock clock;
    _priv_RVSDevice::setCPUStatPath("/proc/stat");
    // The processors' user, nice, system and idle ticks summed over their "cpuN" lines (the
    // first line is summed in finer units and may move while none of them does).
    auto processorTicks = [] {
        std::ifstream in("/proc/stat");
        uint64_t sum = 0;
        for (std::string line; std::getline(in, line);) {
            // A digit after "cpu" picks the processor lines and skips the total. The length is
            // tested first so that line[3] exists, and the cast is needed because isdigit is
            // undefined for negative values.
            if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || !std::isdigit(static_cast<unsigned char>(line[3]))) {
                continue;
            }
            std::istringstream fields(line);
            std::string name;
            uint64_t user = 0, nice = 0, system = 0, idle = 0;
            fields >> name >> user >> nice >> system >> idle;
            sum += user + nice + system + idle;
        }
        return sum;
    };
    // Repeated because a table read once and then kept could pass the first round but would show
    // no movement in later ones.
    for (int reading = 0; reading < 3; ++reading) {
        SCOPED_TRACE(reading);
        clock->advanceMs(50);
        RVSCPUTicks discarded;
        // Sets the starting point: the later reading counts from here, so it includes the movement
        // waited for below.
        _priv_RVSDevice::getCPUInfo(&discarded);
        // Wait for the system's counts to move, then the next reading shows them moved.
        const uint64_t before = processorTicks();
        while (processorTicks() == before) {
        }
        clock->advanceMs(50);
        RVSCPUTicks moved;
        _priv_RVSDevice::getCPUInfo(&moved);
        // Widening the first term makes the whole sum 64-bit, so it cannot wrap to zero.
        EXPECT_GT(uint64_t{moved.user} + moved.nice + moved.system + moved.idle, 0u);
    }
}

TEST(Probe, KeychainDeviceIdentifierAndDocumentsTexts) {
    qvtest::SandboxHome home;
    EXPECT_EQ(_priv_RVSProbe::getLocalUDID(), "");
    _priv_RVSProbe::saveLocalUDID("DID-42");
    EXPECT_EQ(_priv_RVSProbe::getLocalUDID(), "DID-42");
    _priv_RVSProbe::deleteOldKey(kRVSLocalUDIDKeychainName);  // the current form survives
    EXPECT_EQ(_priv_RVSProbe::getLocalUDID(), "DID-42");
    _priv_RVSProbe::clearLocalUDID();
    EXPECT_EQ(_priv_RVSProbe::getLocalUDID(), "");

    EXPECT_EQ(_priv_RVSProbe::getDocumentsPath(), home.file("Documents"));
    EXPECT_FALSE(_priv_RVSProbe::getUDIDValueFromDocumentsWithFileName("rvs_startRate.dat"));
    _priv_RVSProbe::saveUDIDToDocumentWithFileName("rvs_startRate.dat", "0.25");
    EXPECT_EQ(_priv_RVSProbe::getUDIDValueFromDocumentsWithFileName("rvs_startRate.dat"), "0.25");
    // Placed directly above Documents, where "../outside.txt" would lead if the name were simply
    // appended to the path.
    qvtest::writeFile(home.file("outside.txt"), "secret");
    // Names that climb out, name a folder, are empty or contain a separator: reading gives no
    // value for them, and saving must leave the outer text as it was.
    for (const char* name : {"../outside.txt", "..", ".", "", "a/b"}) {
        EXPECT_FALSE(_priv_RVSProbe::getUDIDValueFromDocumentsWithFileName(name)) << name;
        _priv_RVSProbe::saveUDIDToDocumentWithFileName(name, "x");
    }
    EXPECT_EQ(qvtest::readFile(home.file("outside.txt")), "secret");
}

TEST(Probe, SizesSpaceAndBattery) {
    qvtest::SandboxHome home;
    qvtest::TempDir dir;
    // 1048576 bytes and the 524288 below make 1.5 MB. fileSizeAtPath counts in bytes,
    // folderSizeAtPath in megabytes.
    qvtest::writeFile(dir.file("a"), std::string(1048576, 'a'));
    mkdir(dir.file("sub").c_str(), 0700);
    qvtest::writeFile(dir.file("sub/b"), std::string(524288, 'b'));
    symlink("/usr", dir.file("sub/link").c_str());
    EXPECT_EQ(_priv_RVSProbe::fileSizeAtPath(dir.file("a")), 1048576);
    EXPECT_EQ(_priv_RVSProbe::fileSizeAtPath(dir.file("none")), 0);
    EXPECT_NEAR(_priv_RVSProbe::folderSizeAtPath(dir.path()), 1.5, 0.01);  // the link is not followed
    EXPECT_EQ(_priv_RVSProbe::folderSizeAtPath(dir.file("none")), 0.0f);

    struct statvfs volume {};
    ASSERT_EQ(statvfs(home.file("Documents").c_str(), &volume), 0);
    // Blocks open to ordinary users times the fragment size, turned into megabytes. The tolerance
    // of 64 leaves room for other processes writing to the same volume meanwhile.
    const double expected = static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize) / 1048576.0;
    EXPECT_NEAR(static_cast<double>(_priv_RVSProbe::freeDiskSpaceInBytes()), expected, 64.0);
    EXPECT_EQ(_priv_RVSProbe::isJailBreak(), 0);

    _priv_RVSDevice::setPowerSupplyFolder(dir.file("power"));
    // The folder does not exist yet, and without a battery to read the level is 100.
    EXPECT_EQ(_priv_RVSDevice::batteryLevelPercent(), 100);
    mkdir(dir.file("power").c_str(), 0700);
    // The mains supply has no capacity file; the battery is the entry whose type says so.
    mkdir(dir.file("power/AC").c_str(), 0700);
    qvtest::writeFile(dir.file("power/AC/type"), "Mains\n");
    mkdir(dir.file("power/BAT0").c_str(), 0700);
    qvtest::writeFile(dir.file("power/BAT0/type"), "Battery\n");
    qvtest::writeFile(dir.file("power/BAT0/capacity"), "63\n");
    EXPECT_EQ(_priv_RVSDevice::batteryLevelPercent(), 63);

    EXPECT_EQ(_priv_RVSProbe::visibleViewController(), "");
    _priv_RVSProbe::setVisibleViewControllerName("AlarmListViewController");
    EXPECT_EQ(_priv_RVSProbe::visibleViewController(), "AlarmListViewController");
    _priv_RVSProbe::setVisibleViewControllerName("");  // none, for the tests after
}
