/*
 * Checks how the agent's configuration takes in a collector block, saves it and finds it again at
 * the next start. saveConfig writes a block to two files, which loadConfig1 and loadConfig2 read
 * back, while loadConfig1From and loadFromDictionary apply a block already in memory. Creating a
 * second _priv_RVSConfig stands for the next launch: it runs loadConfig1 by itself, but the "cfg"
 * part needs an explicit loadConfig2. Getters and the values() snapshot then show what was
 * applied, including defaults, clamped numbers and dropped rules. Each test has its own sandbox
 * home, so saved files do not carry over between tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/SandboxHome.h"

using namespace rvs;
using platform::PlistArray;
using platform::PlistDictionary;

namespace {

class ConfigTest : public testing::Test {
protected:
    std::string documents(const char* name) const { return home.file(std::string("Documents/") + name); }
    bool exists(const char* name) const { return NSFileManager::defaultManager().fileExistsAtPath(documents(name)); }
    // Counts the set-aside copies of both configuration files together, by the marker in their
    // names. The listing must succeed, because its value is taken unchecked.
    size_t setAsideCount() const {
        auto names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(home.file("Documents"));
        size_t n = 0;
        for (const auto& name : names.value()) n += name.find(".corrupt-") != std::string::npos;
        return n;
    }
    qvtest::SandboxHome home;
};

// A block whose values mostly differ from the defaults, so a field that was not loaded shows up.
// Its gaps are deliberate and tests depend on them: there is no "afterLoadingThreshold", and one
// URL rule has no "matchMode".
PlistDictionary fullBlock() {
    return {{"did", "DID-0001"},
            {"token", "TOKEN-0001"},
            {"enabled", 1},
            {"disabledTimeout", 30},
            {"sleepBefore", 1700000000},
            {"qvId", "QV-0001"},
            {"cfg", PlistDictionary{{"interval", 30},
                                    {"actions", 500},
                                    {"actionAge", 300},
                                    {"errs", 50},
                                    {"errRspSize", 1024},
                                    {"stackDepth", 8},
                                    {"enableErrTrace", false},
                                    {"dnsconn", true},
                                    {"urlFilterMode", 1},
                                    {"features", 0x47},
                                    {"crashTrails", 30},
                                    {"betaOn", 0},
                                    {"anrThreshold", 3000},
                                    {"anrActions", 5},
                                    {"uiTraceThreshold", 500},
                                    {"uiTraces", 7},
                                    {"urlRules", PlistArray{PlistDictionary{{"matchMode", 2}, {"rule", "a.example"}},
                                                            PlistDictionary{{"rule", "no-mode"}}}},
                                    {"ignoredErrRules", PlistArray{PlistDictionary{{"matchMode", 1}, {"rule", "b.example"}, {"errs", "404,500"}}}},
                                    {"urlParams", PlistArray{PlistDictionary{{"name", "q"}}}}}}};
}

}  // namespace

TEST_F(ConfigTest, FreshInstallRunsOnDefaults) {
    _priv_RVSConfig config;
    EXPECT_TRUE(config.sdk_enabled());
    EXPECT_EQ(config.data_sent_interval(), 60);
    EXPECT_EQ(config.uiTraceThreshold(), 300);
    EXPECT_EQ(config.afterLoadingThreshold(), 300);
    EXPECT_EQ(config.CRASH_TRAIL_NODES_MAX_COUNT(), 20);
    EXPECT_EQ(config.anrThreshold(), 5000);
    // 65535 is the low 16 bits all set, so features start switched on until a block narrows them.
    EXPECT_EQ(config.features(), 65535u);
    EXPECT_EQ(config.betaFeatures(), 65535u);
    // Absent, which differs from the empty string that clearDataToken leaves behind.
    EXPECT_FALSE(config.dataToken());
    EXPECT_EQ(config.rvsID(), "");  // the keychain holds no device identifier yet
    EXPECT_EQ(config.appVersion(), "");
}

TEST_F(ConfigTest, SavedBlockRoundTripsIntoTheNextLaunch) {
    {
        // The inner scope destroys the first object before the next is made, so whatever the
        // second one knows has come through the sandbox.
        _priv_RVSConfig first;
        first.saveConfig(fullBlock());
        first.setAppVersion("3.1");
    }
    _priv_RVSConfig next;  // loadConfig1 runs at creation
    next.loadConfig1();
    next.loadConfig2();
    EXPECT_EQ(next.rvsID(), "DID-0001");
    EXPECT_EQ(_priv_RVSProbe::getLocalUDID(), "DID-0001");  // kept in the keychain
    EXPECT_EQ(next.dataToken(), "TOKEN-0001");
    EXPECT_EQ(next.quvarel_id_secret(), "QV-0001");
    EXPECT_EQ(next.sleepBefore(), 1700000000);
    EXPECT_EQ(next.disableTime(), 30);
    EXPECT_EQ(next.data_sent_interval(), 30);
    EXPECT_EQ(next.maxCountOfActionToSent(), 500);
    EXPECT_FALSE(next.isLogError());
    EXPECT_TRUE(next.isNeedDNSTime());
    EXPECT_EQ(next.intervalOnIdle(), 0);  // group 1: missing gives 0
    EXPECT_EQ(next.actionURLMatchMode(), 1);
    EXPECT_EQ(next.features(), 0x47u);
    EXPECT_EQ(next.betaOn(), 0);
    EXPECT_EQ(next.stutterValue(), 4000);  // group 2: missing keeps the value
    EXPECT_EQ(next.CRASH_TRAIL_NODES_MAX_COUNT(), 30);
    EXPECT_EQ(next.anrThreshold(), 3000);
    EXPECT_EQ(next.uiTraceThreshold(), 500);
    // The block gives no value of its own for this, so it follows uiTraceThreshold: 500, not the
    // default 300.
    EXPECT_EQ(next.afterLoadingThreshold(), 500);
    EXPECT_EQ(next.uiTraces(), 7);
    auto v = next.values();
    // The block lists two URL rules; the one without a "matchMode" is dropped rather than given a
    // default mode.
    EXPECT_EQ(v->actionRules, (std::vector<RVSFilterRuleSpec>{{"a.example", {}, 2}}));
    // The comma-separated text "404,500" becomes two separate codes.
    EXPECT_EQ(v->errorRules, (std::vector<RVSFilterRuleSpec>{{"b.example", {"404", "500"}, 1}}));
    ASSERT_TRUE(v->urlParamRules);
    EXPECT_EQ(v->urlParamRules->size(), 1u);
    EXPECT_EQ(next.appVersion(), "3.1");
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("rvs_appVersion"), "3.1");
}

// A handshake applies the block it has just saved without reading it back: what it applies
// must be what the files give.
TEST_F(ConfigTest, ABlockAppliedInHandIsWhatItsSavedFilesGiveBack) {
    _priv_RVSConfig fromFiles;
    EXPECT_TRUE(fromFiles.saveConfig(fullBlock()));
    // Saving an identical block must still report success, so a caller cannot take "already saved"
    // for a failure.
    EXPECT_TRUE(fromFiles.saveConfig(fullBlock()));  // the files already hold it
    PlistDictionary withNull = fullBlock();
    withNull["token"] = nullptr;
    // A null value makes the save fail and leaves the files with the full block, which is what the
    // two loads below must find.
    EXPECT_FALSE(fromFiles.saveConfig(withNull));
    fromFiles.loadConfig1();
    fromFiles.loadConfig2();

    // Applied first so that the full block has to replace an identifier and a token already set;
    // values left over from this one would show in the comparison.
    PlistDictionary differing = fullBlock();
    differing["did"] = "DID-0002";
    differing["token"] = "TOKEN-0002";
    _priv_RVSConfig inHand;
    inHand.loadConfig1From(differing);
    inHand.loadFromDictionary(differing);
    EXPECT_EQ(inHand.rvsID(), "DID-0002");
    // Applying a block in memory also updates the stored device identifier, just as loading it
    // from the files does.
    EXPECT_EQ(_priv_RVSProbe::getLocalUDID(), "DID-0002");
    EXPECT_EQ(inHand.dataToken(), "TOKEN-0002");
    inHand.loadConfig1From(fullBlock());
    inHand.loadFromDictionary(fullBlock());

    const auto a = fromFiles.values();
    const auto b = inHand.values();
    EXPECT_EQ(b->rvsID, a->rvsID);
    EXPECT_EQ(b->dataToken, a->dataToken);
    EXPECT_EQ(b->quvarel_id_secret, a->quvarel_id_secret);
    EXPECT_EQ(b->sdk_enabled, a->sdk_enabled);
    EXPECT_EQ(b->sleepBefore, a->sleepBefore);
    EXPECT_EQ(b->disableTime, a->disableTime);
    EXPECT_EQ(b->data_sent_interval, a->data_sent_interval);
    EXPECT_EQ(b->maxCountOfActionToSent, a->maxCountOfActionToSent);
    EXPECT_EQ(b->maxAgeOfData, a->maxAgeOfData);
    EXPECT_EQ(b->isNeedDNSTime, a->isNeedDNSTime);
    EXPECT_EQ(b->actionURLMatchMode, a->actionURLMatchMode);
    EXPECT_EQ(b->features, a->features);
    EXPECT_EQ(b->CRASH_TRAIL_NODES_MAX_COUNT, a->CRASH_TRAIL_NODES_MAX_COUNT);
    EXPECT_EQ(b->anrThreshold, a->anrThreshold);
    EXPECT_EQ(b->uiTraceThreshold, a->uiTraceThreshold);
    EXPECT_EQ(b->uiTraces, a->uiTraces);
    EXPECT_EQ(b->actionRules, a->actionRules);
    EXPECT_EQ(b->errorRules, a->errorRules);
    // Stops here if either is missing, because both are dereferenced next.
    ASSERT_TRUE(a->urlParamRules && b->urlParamRules);
    EXPECT_EQ(platform::dumpJson(platform::jsonFromPlist(*b->urlParamRules)),
              platform::dumpJson(platform::jsonFromPlist(*a->urlParamRules)));
}

TEST_F(ConfigTest, BlockRulesForTrailsThresholdsAndFilters) {
    _priv_RVSConfig config;
    config.loadFromDictionary(fullBlock());
    // The rows run in order on one object, so a row's expected trail can depend on the row before.
    // A trail of 0 or 250 becomes 100, while negative lengths stay as sent. The UI thresholds do
    // not carry over: a block without them, or with 0, brings both back to 300.
    struct Case {
        PlistDictionary cfg;
        int32_t trail, uiThreshold, afterLoading;
    } cases[] = {
        {{{"crashTrails", 0}}, 100, 300, 300},
        {{{"crashTrails", 250}}, 100, 300, 300},
        {{{"crashTrails", -1}}, -1, 300, 300},
        {{{"crashTrails", -40}}, -40, 300, 300},    // kept: any negative length asks for the whole trail
        {{{"uiTraceThreshold", 0}}, -40, 300, 300},  // trail stays as the last block left it
        {{{"uiTraceThreshold", 500}}, -40, 500, 500},
        {{{"uiTraceThreshold", 500}, {"afterLoadingThreshold", 80}}, -40, 500, 80},
    };
    // The first row shows both rules at once: after the full block the trail goes from 30 to 100,
    // and the threshold falls from 500 to 300 because the row does not mention it.
    for (const auto& c : cases) {
        config.loadFromDictionary({{"cfg", c.cfg}});
        EXPECT_EQ(config.CRASH_TRAIL_NODES_MAX_COUNT(), c.trail);
        EXPECT_EQ(config.uiTraceThreshold(), c.uiThreshold);
        EXPECT_EQ(config.afterLoadingThreshold(), c.afterLoading);
    }
    // A block without "cfg": filters dropped, UI values reset, other fields kept.
    config.loadFromDictionary(fullBlock());
    // Against the full block just applied, uiTraces goes from 7 to 0, the threshold from 500 to
    // 300 and the match mode from 1 to 0, while the interval keeps its 30.
    config.loadFromDictionary({{"enabled", 0}});
    EXPECT_FALSE(config.sdk_enabled());
    EXPECT_FALSE(config.values()->actionRules);
    EXPECT_FALSE(config.values()->errorRules);
    EXPECT_EQ(config.uiTraces(), 0);
    EXPECT_EQ(config.uiTraceThreshold(), 300);
    EXPECT_EQ(config.data_sent_interval(), 30);
    EXPECT_EQ(config.actionURLMatchMode(), 0);
    // Filters given as something other than arrays are absent.
    config.loadFromDictionary({{"cfg", PlistDictionary{{"urlRules", "x"}, {"ignoredErrRules", 3}, {"urlParams", PlistDictionary{}}}}});
    // A wrong type counts as no filter at all; the rest of the block is still applied without an
    // error.
    EXPECT_FALSE(config.values()->actionRules);
    EXPECT_FALSE(config.values()->errorRules);
    EXPECT_FALSE(config.values()->urlParamRules);
}

TEST_F(ConfigTest, CollectorValuesAreClampedToWorkingRanges) {
    _priv_RVSConfig config;
    // Each row sends one key and reads it back through its own getter, widened to 64 bits so that
    // one comparison fits all. An interval is held between 2 and 86400. An anrThreshold of 0 or
    // less means the default 5000, but a small positive one is raised to the minimum: 20 gives
    // 100.
    struct Case {
        const char* key;
        // The sent values go beyond 32 bits on purpose. 1e30 fits no integer type, so it has to be
        // limited before it is converted, and the low 32 bits of 1LL << 40 are all zero, so
        // cutting it down first would give 0 instead of 1 << 20.
        platform::PlistValue sent;
        int64_t expected;
        std::function<int64_t()> read;
    } cases[] = {
        {"interval", 0, 2, [&] { return config.data_sent_interval(); }},
        {"interval", 1, 2, [&] { return config.data_sent_interval(); }},
        {"interval", -60, 2, [&] { return config.data_sent_interval(); }},
        {"interval", 90, 90, [&] { return config.data_sent_interval(); }},
        {"interval", 1e30, 86400, [&] { return config.data_sent_interval(); }},
        {"anrThreshold", 0, 5000, [&] { return config.anrThreshold(); }},
        {"anrThreshold", -5, 5000, [&] { return config.anrThreshold(); }},
        {"anrThreshold", 20, 100, [&] { return config.anrThreshold(); }},
        {"anrThreshold", 2500, 2500, [&] { return config.anrThreshold(); }},
        {"actions", 5000000, 10000, [&] { return config.maxCountOfActionToSent(); }},
        {"actions", -3, 0, [&] { return config.maxCountOfActionToSent(); }},
        {"anrActions", 1 << 30, 1000, [&] { return config.anrActionsCount(); }},
        {"stackDepth", 100000, 100, [&] { return config.maxOfStack(); }},
        {"stackDepth", -1, 0, [&] { return config.maxOfStack(); }},
        {"errRspSize", 1LL << 40, 1 << 20, [&] { return config.maxOfErrorBody(); }},
        {"uiTraces", -9, 0, [&] { return config.uiTraces(); }},
        {"interval", "fast", 2, [&] { return config.data_sent_interval(); }},  // not a number: missing
    };
    for (const auto& c : cases) {
        config.loadFromDictionary({{"cfg", PlistDictionary{{c.key, c.sent}}}});
        EXPECT_EQ(c.read(), c.expected) << c.key;
    }
    // The setter keeps the same lower limit as a block, so an interval of 0 cannot get in that way
    // either.
    config.setData_sent_interval(0);
    EXPECT_EQ(config.data_sent_interval(), 2);
}

TEST_F(ConfigTest, EnabledCountsAsANumberOrItsDecimalText) {
    // Just a value that reads as the number zero disables: 0, "0", "-0" and false. Text that is
    // not wholly a number, such as "0x" or "no", leaves the agent enabled, and so do empty text
    // and null.
    const struct {
        platform::PlistValue enabled;
        bool expected;
    } cases[] = {{0, false}, {"0", false}, {"-0", false}, {false, false}, {1, true},
                 {"1", true}, {"", true},  {"no", true},  {"0x", true},  {nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::dumpJson(platform::jsonFromPlist(c.enabled)));
        // Creation reads what the row before saved. The row with the number 1, for instance,
        // starts out disabled by the saved false, so the block has to turn the agent on again.
        _priv_RVSConfig config;
        config.loadFromDictionary({{"enabled", c.enabled}});
        EXPECT_EQ(config.sdk_enabled(), c.expected);
        config.saveConfig1({{"enabled", c.enabled}});
        _priv_RVSConfig next;  // the saved block at the next start
        EXPECT_EQ(next.sdk_enabled(), c.expected);
    }
}

TEST_F(ConfigTest, DisableAllClearTokenAndTheNullBlock) {
    _priv_RVSConfig config;
    config.saveConfig(fullBlock());
    config.loadConfig1();
    config.disableAll();
    EXPECT_FALSE(exists(kRVSConfigFile2));
    // Reloading shows that the disabled state was written to the first file and not just set in
    // memory; the second file is gone by now.
    config.loadConfig1();
    EXPECT_FALSE(config.sdk_enabled());
    EXPECT_FALSE(config.dataToken());
    EXPECT_EQ(config.rvsID(), "DID-0001");  // kept

    // Saving a full block undoes disableAll, which gives the next step a token to clear.
    config.saveConfig(fullBlock());
    config.loadConfig1();
    config.clearDataToken();
    // Cleared means present but empty, whereas after disableAll there is no token at all.
    EXPECT_EQ(config.dataToken(), "");
    // A new object sees the empty token too, so clearing it changes the saved file while the
    // identifier stays.
    _priv_RVSConfig reread;
    EXPECT_EQ(reread.dataToken(), "");
    EXPECT_EQ(reread.rvsID(), "DID-0001");

    // A block holding a null value is applied but leaves both files as they were.
    const std::string before = qvtest::readFile(documents(kRVSConfigFile1));
    // The file holds the cleared token at this point, so a save that went through would change its
    // text and fail the comparison.
    PlistDictionary withNull = fullBlock();
    withNull["token"] = nullptr;
    config.saveConfig(withNull);
    EXPECT_EQ(qvtest::readFile(documents(kRVSConfigFile1)), before);
}

TEST_F(ConfigTest, CorruptSavedFilesAreSetAsideAndReadAsEmpty) {
    platform::ScopedManualClock clock;  // set-aside names carry the time
    // One byte over the size limit. It is tried beside broken JSON, an object that parses but is
    // still refused, and a top-level array.
    const std::string tooLarge(kRVSConfigMaxFileBytes + 1, ' ');
    for (const std::string& contents : {std::string("{not json"), std::string(R"({"array":[]})"), std::string("[1,2]"), tooLarge}) {
        qvtest::writeFile(documents(kRVSConfigFile1), contents);
        qvtest::writeFile(documents(kRVSConfigFile2), contents);
        _priv_RVSConfig config;
        // Creation has already read the first file, so the flag is turned off here; finding it on
        // again proves that the explicit load applied an empty block.
        config.setSdk_enabled(false);
        config.loadConfig1();
        config.loadConfig2();
        EXPECT_TRUE(config.sdk_enabled()) << contents.substr(0, 20);  // an empty block enables
        EXPECT_FALSE(exists(kRVSConfigFile1));
        EXPECT_FALSE(exists(kRVSConfigFile2));
        // Moves the time in the set-aside names on, so the next round's copies get names of their
        // own instead of clashing with these.
        clock->advanceMs(1);
    }
    // Four damaged copies of each file; the newest few of each stay.
    EXPECT_EQ(setAsideCount(), 2 * platform::kCorruptFilesKept);
}

TEST_F(ConfigTest, LoadGuard) {
    EXPECT_FALSE(_priv_RVSConfig::loadGuardExists());
    _priv_RVSConfig::writeLoadGuardIfAbsent();
    // Compared byte for byte, odd comma included, so a change to the guard's wording has to be
    // made here as well.
    EXPECT_EQ(qvtest::readFile(documents(kRVSConfigLoadGuardFile)), "crashed while loading ,last configuration");
    // A guard already there (the crash handler's) is left as it is.
    qvtest::writeFile(documents(kRVSConfigLoadGuardFile), "earlier");
    _priv_RVSConfig::writeLoadGuardIfAbsent();
    EXPECT_EQ(qvtest::readFile(documents(kRVSConfigLoadGuardFile)), "earlier");
    // Removal does not look at the contents: it also takes away a guard that something else wrote.
    _priv_RVSConfig::removeLoadGuard();
    EXPECT_FALSE(_priv_RVSConfig::loadGuardExists());
}

TEST_F(ConfigTest, ReadersNeverSeeAHalfAppliedBlock) {
    _priv_RVSConfig config;
    // Two blocks whose fields all differ: every snapshot must be one or the other.
    auto block = [](int n) {
        // Every number follows from n, so a reader can work out the whole block from one field:
        // block(2) is interval 20, actions 200, stackDepth 2 and threshold 1002. The values stay
        // inside the allowed ranges; a clamped one would look torn.
        return PlistDictionary{{"token", "TOKEN-" + std::to_string(n)},
                               {"cfg", PlistDictionary{{"interval", 10 * n}, {"actions", 100 * n}, {"stackDepth", n},
                                                       {"uiTraceThreshold", 1000 + n}}}};
    };
    // Applied before the readers start, since the defaults do not fit the pattern and would be
    // counted as torn.
    config.loadFromDictionary(block(1));
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                // One snapshot per round. Separate getter calls could fall on either side of a new
                // block and differ without any fault.
                auto v = config.values();
                const int n = v->maxOfStack;
                // Neither block sends a quvarel_id_secret, so a snapshot that has one is wrong as
                // well.
                if (v->data_sent_interval != 10 * n || v->maxCountOfActionToSent != 100 * n || v->uiTraceThreshold != 1000 + n ||
                    v->quvarel_id_secret) {
                    ++torn;
                }
                ++reads;
            }
        });
    }
    // On a busy machine the readers may start late: keep applying blocks until
    // they have read plenty while the writes go on.
    long applied = 0;
    while (applied < 2000 || reads.load() < 2000) config.loadFromDictionary(block(1 + applied++ % 2));
    // Set before joining, because the readers loop until they see it. The count is read after the
    // join, when no reader can still add to it.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}
