/*
 * Keeps the agent's settings as one immutable snapshot that is replaced whole. Changes go through
 * update, which copies the current snapshot under the write lock, edits and clamps the copy,
 * publishes it, and calls the enabled-change handler once the lock is released. saveConfig writes
 * the same block to two files: the constructor applies the first (device id, token, on switch),
 * and loadConfig2 applies the second with its limits, rules and filters. The versions and id of
 * the last handshake live in the user defaults instead.
 */
#include "RVSAppAgent/core/_priv_RVSConfig.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <utility>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/_priv_RVSProbe.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"

namespace rvs {
namespace {

using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

constexpr int32_t kUploadTickSeconds = 2;
constexpr int64_t kDefaultANRThresholdMs = 5000;
constexpr int64_t kMinANRThresholdMs = 100;
constexpr int32_t kMaxCrashTrail = 100;

// Takes the value as 64 bits, so it is compared before it is narrowed; the bounds given must fit
// T.
template <class T>
T clampTo(int64_t v, int64_t low, int64_t high) {
    return static_cast<T>(std::clamp(v, low, high));
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
int32_t toInt32(int64_t v) {
    return clampTo<int32_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

// Values that would stall or flood the agent are pulled into working ranges.
RVSConfigValues clamped(RVSConfigValues v) {
    // A block without an interval arrives here as 0 and leaves as 2.
    v.data_sent_interval = clampTo<int32_t>(v.data_sent_interval, kUploadTickSeconds, 86400);
    v.maxCountOfActionToSent = clampTo<int32_t>(v.maxCountOfActionToSent, 0, 10000);
    v.maxAgeOfData = clampTo<int32_t>(v.maxAgeOfData, 0, 30 * 86400);
    v.maxCountOffError = clampTo<int32_t>(v.maxCountOffError, 0, 10000);
    v.maxOfErrorBody = clampTo<int32_t>(v.maxOfErrorBody, 0, 1 << 20);
    v.maxOfStack = clampTo<int32_t>(v.maxOfStack, 0, 100);
    v.intervalOnIdle = clampTo<int32_t>(v.intervalOnIdle, 0, 86400);
    v.uiTraces = clampTo<int32_t>(v.uiTraces, 0, 10000);
    // Milliseconds, which the hang watchdog turns into the length of its waits. Zero and negatives
    // mean the default: 0 gives 5000, while 50 gives 100 and 700000 gives 600000.
    v.anrThreshold = v.anrThreshold <= 0 ? kDefaultANRThresholdMs : std::clamp<int64_t>(v.anrThreshold, kMinANRThresholdMs, 600000);
    v.anrActionsCount = std::clamp<int64_t>(v.anrActionsCount, 0, 1000);
    return v;
}

// A number (booleans count) or nothing: other types count as absent.
std::optional<int64_t> number(const PlistValue& v) {
    return v.isNumber() ? std::optional<int64_t>(v.toInteger()) : std::nullopt;
}

std::optional<std::string> text(const PlistValue& v) {
    return v.isString() ? std::optional<std::string>(*v.stringValue()) : std::nullopt;
}

// Cuts at commas and keeps empty pieces and spaces as they are: "404,500" gives two codes, "404,"
// gives "404" and an empty one, and an empty text gives one empty code.
std::vector<std::string> splitCodes(const std::string& codes) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t comma; (comma = codes.find(',', start)) != std::string::npos; start = comma + 1) {
        out.push_back(codes.substr(start, comma - start));
    }
    out.push_back(codes.substr(start));
    return out;
}

// Rules whose elements carry every key they need; others are skipped.
std::vector<RVSFilterRuleSpec> rulesFrom(const PlistArray& elements, bool withCodes) {
    std::vector<RVSFilterRuleSpec> rules;
    for (const auto& element : elements) {
        auto mode = number(element["matchMode"]);
        auto rule = text(element["rule"]);
        auto codes = text(element["errs"]);
        // A missing "errs" skips the rule only when codes are wanted, which is also what makes the
        // dereference of codes below valid.
        if (!mode || !rule || (withCodes && !codes)) continue;
        rules.push_back({*rule, withCodes ? splitCodes(*codes) : std::vector<std::string>{}, toInt32(*mode)});
    }
    return rules;
}

// Looks through nested arrays and dictionaries, so a null at any depth is found.
bool holdsNull(const PlistValue& v) {
    if (v.isNull()) return true;
    if (auto* a = v.arrayValue()) return std::any_of(a->begin(), a->end(), holdsNull);
    if (auto* d = v.dictionaryValue()) {
        return std::any_of(d->begin(), d->end(), [](const auto& member) { return holdsNull(member.second); });
    }
    return false;
}

// The saved block: nothing when the file is missing; an empty block (the file set
// aside) when it is unreadable, too large or not a dictionary.
std::optional<PlistDictionary> readBlock(const std::string& path) {
    // Callers tell the two results apart: nothing leaves the current settings alone, while an
    // empty block is applied like any other and resets what its missing keys stand for.
    if (!NSFileManager::defaultManager().fileExistsAtPath(path)) return std::nullopt;
    auto contents = platform::readWholeFile(path, kRVSConfigMaxFileBytes);
    if (contents.ok()) {
        auto json = platform::parseJson(contents.value());
        if (json.ok()) {
            auto value = platform::plistFromTypedJson(json.value());
            if (value.ok() && value.value().isDictionary()) return *value.value().dictionaryValue();
        }
    }
    // Each failed check above falls through to this point, whether the reading, the parsing or the
    // type was at fault.
    platform::setAsideCorruptFile(path);
    RVSDebugLog(3, "configuration file set aside: %s", path);
    return PlistDictionary{};
}

// The typed JSON form is the one readBlock turns back into a dictionary, so the two must change
// together.
std::string blockText(const PlistDictionary& block) { return platform::dumpJson(platform::typedJsonFromPlist(block)); }

// True when the file holds the block's text afterwards.
bool writeBlockText(const std::string& path, const std::string& contents) {
    // Each handshake brings the block again, mostly unchanged: a read is far cheaper than a synced write.
    auto stored = platform::readWholeFile(path, kRVSConfigMaxFileBytes);
    if (stored.ok() && stored.value() == contents) return true;
    // The block can carry the token and the device id, hence a file that only its owner may read
    // or write.
    auto written = platform::writeFileAtomically(path, contents, 0600);
    if (!written.ok()) RVSDebugLog(3, "configuration not saved: %s", path);
    return written.ok();
}

// publish calls this before it swaps the snapshot in, so a value is registered before a reader can
// get it from there. Unset values are skipped.
void registerSecrets(const RVSConfigValues& v) {
    for (const auto* secret : {&v.dataToken, &v.rvsID, &v.quvarel_id_secret}) {
        if (*secret) RVSRegisterSecretValue(**secret);
    }
}

// A key that was never stored reads as an empty string.
std::string storedString(const char* key) {
    return NSUserDefaults::standardUserDefaults()->stringForKey(key).value_or("");
}

// The pairs hold references, so the strings must live until the call returns. Values already
// stored are passed over, and synchronize runs at most once, after the last of them.
void storeStrings(std::initializer_list<std::pair<const char*, const std::string&>> values) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    bool changed = false;
    for (const auto& [key, value] : values) {
        if (defaults->objectForKey(key) == PlistValue(value)) continue;
        defaults->setObject(value, key);
        changed = true;
    }
    if (changed) defaults->synchronize();
}

void storeString(const char* key, const std::string& value) { storeStrings({{key, value}}); }

}  // namespace

// Accepts a number as it is, or a text that is a whole decimal integer: "12" and "-3" count, while
// "1.5", "+12", " 12" and "12a" give nothing.
std::optional<int64_t> RVSIntegerOrDecimalText(const PlistValue& value) {
    if (auto n = number(value)) return n;
    const std::string* text = value.stringValue();
    if (!text || text->empty()) return std::nullopt;
    const char* first = text->data();
    const char* last = first + text->size();
    int64_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    // from_chars stops at the first character it cannot use, so the end must be checked as well; a
    // number beyond 64 bits comes back as an error.
    if (error != std::errc() || end != last) return std::nullopt;
    return parsed;
}

_priv_RVSConfig& _priv_RVSConfig::makeShared() {
    // Lives to the end: read from agent threads at exit.
    static _priv_RVSConfig* shared = [] {
        auto* made = new _priv_RVSConfig;
        // The constructor has released this lock by now. Holding it again keeps a concurrent
        // publish from running between the change of shared_ and the hand-over of the switch.
        std::lock_guard guard(made->writeMutex_);
        // While this was false, publish left the agent's state alone, so the values passed through
        // during construction were not announced; the final switch is handed over once below.
        made->shared_ = true;
        RVSAgentState::setAgentEnabled(made->sdk_enabled());
        return made;
    }();
    // Later calls store the same pointer again, which changes nothing. The release order lets a
    // thread that acquires the pointer see the finished object.
    sharedInstance_.store(shared, std::memory_order_release);
    return *shared;
}

_priv_RVSConfig::_priv_RVSConfig() {
    RVSConfigValues defaults;
    defaults.rvsID = _priv_RVSProbe::getLocalUDID();
    // Must come before the saved block is loaded: update copies the current snapshot and would
    // otherwise dereference a null one.
    publish(std::make_shared<const RVSConfigValues>(std::move(defaults)));
    loadConfig1();
    // Announced only from here on: a handler reaches the configuration through
    // sharedConfig(), which cannot answer while it is still being made.
    constructed_ = true;
}

namespace {
// Held only to copy or replace the handler, not while it runs, so a handler may install another
// one.
std::mutex gEnabledHandlerMutex;  // guards gEnabledHandler
std::function<void(bool)> gEnabledHandler;
}  // namespace

// Takes effect for later changes. A copy that update has already taken can still run after this
// returns, so whatever the old handler captured must outlive that call.
void _priv_RVSConfig::setEnabledChangeHandler(std::function<void(bool)> handler) {
    std::lock_guard guard(gEnabledHandlerMutex);
    gEnabledHandler = std::move(handler);
}

// Outside the constructor the caller holds writeMutex_. Returns true only when an earlier snapshot
// had the other switch position, so the very first publish reports no change.
bool _priv_RVSConfig::publish(std::shared_ptr<const RVSConfigValues> next) {
    registerSecrets(*next);
    // Both flags are read now because next is moved away by the exchange.
    const bool enabled = next->sdk_enabled;
    const bool captures = next->urlParamsCapturer != nullptr;
    const auto previous = values_.exchange(std::move(next));
    // These flags follow the snapshot separately: for a moment a reader can see the new values
    // together with the old flags.
    enabled_.store(enabled, std::memory_order_release);
    capturesURLParams_.store(captures, std::memory_order_release);
    if (shared_) RVSAgentState::setAgentEnabled(enabled);
    return previous && previous->sdk_enabled != enabled;
}

// change runs with the write lock held and edits a private copy. It must not call a setter: even
// if the lock allowed it, the inner change would be lost when this copy is published.
template <class F>
void _priv_RVSConfig::update(F&& change) {
    bool enabledChanged = false;
    {
        std::lock_guard guard(writeMutex_);
        // Copied under the lock, so two writers at once cannot overwrite each other's fields.
        RVSConfigValues next = *values_.load();
        change(next);
        // Clamping the whole copy here covers setters and loaded blocks alike, so neither needs
        // checks of its own.
        enabledChanged = publish(std::make_shared<const RVSConfigValues>(clamped(std::move(next))));
    }
    // Outside the write lock: the handler takes its own locks and reads the configuration.
    if (!enabledChanged || !constructed_) return;
    std::function<void(bool)> handler;
    {
        // The handler is copied so that it can be called with this lock released too.
        std::lock_guard guard(gEnabledHandlerMutex);
        handler = gEnabledHandler;
    }
    // Passes the switch as it is now, not as this update left it: after a quick off and on by two
    // threads, both calls may report on.
    if (handler) handler(sdk_enabled());
}

// Each setter copies and publishes a full snapshot, and its value passes through the clamp:
// setData_sent_interval(1) stores 2. Capturing v by reference is fine because update runs the
// change before it returns.
#define RVS_CONFIG_SETTER(setter, type, name) \
    void _priv_RVSConfig::setter(type v) { update([&](RVSConfigValues& c) { c.name = v; }); }
RVS_CONFIG_SETTER(setData_sent_interval, int32_t, data_sent_interval)
RVS_CONFIG_SETTER(setMaxCountOfActionToSent, int32_t, maxCountOfActionToSent)
RVS_CONFIG_SETTER(setMaxAgeOfData, int32_t, maxAgeOfData)
RVS_CONFIG_SETTER(setIsLogError, bool, isLogError)
RVS_CONFIG_SETTER(setMaxCountOffError, int32_t, maxCountOffError)
RVS_CONFIG_SETTER(setMaxOfErrorBody, int32_t, maxOfErrorBody)
RVS_CONFIG_SETTER(setMaxOfStack, int32_t, maxOfStack)
RVS_CONFIG_SETTER(setNeedStackTrace, bool, needStackTrace)
RVS_CONFIG_SETTER(setIsNeedDNSTime, bool, isNeedDNSTime)
RVS_CONFIG_SETTER(setIntervalOnIdle, int32_t, intervalOnIdle)
RVS_CONFIG_SETTER(setSdk_enabled, bool, sdk_enabled)
RVS_CONFIG_SETTER(setUiTraceThreshold, int32_t, uiTraceThreshold)
RVS_CONFIG_SETTER(setUiTraceSize, int32_t, uiTraceSize)
RVS_CONFIG_SETTER(setUiTraceRetries, int32_t, uiTraceRetries)
RVS_CONFIG_SETTER(setUiTraces, int32_t, uiTraces)
RVS_CONFIG_SETTER(setDisableTime, int32_t, disableTime)
RVS_CONFIG_SETTER(setSleepBefore, int64_t, sleepBefore)
RVS_CONFIG_SETTER(setFeatures, uint32_t, features)
RVS_CONFIG_SETTER(setCRASH_TRAIL_NODES_MAX_COUNT, int32_t, CRASH_TRAIL_NODES_MAX_COUNT)
RVS_CONFIG_SETTER(setBetaOn, int32_t, betaOn)
RVS_CONFIG_SETTER(setStutterValue, int32_t, stutterValue)
RVS_CONFIG_SETTER(setAfterLoadingThreshold, int32_t, afterLoadingThreshold)
#undef RVS_CONFIG_SETTER

std::string _priv_RVSConfig::appVersion() const { return storedString("rvs_appVersion"); }
void _priv_RVSConfig::setAppVersion(const std::string& v) { storeString("rvs_appVersion", v); }
std::string _priv_RVSConfig::iosSysVersion() const { return storedString("rvs_iosSysVersion"); }
void _priv_RVSConfig::setIosSysVersion(const std::string& v) { storeString("rvs_iosSysVersion", v); }
std::string _priv_RVSConfig::rvs_SDKVersion() const { return storedString("rvs_SDKVersion"); }
void _priv_RVSConfig::setRvs_SDKVersion(const std::string& v) { storeString("rvs_SDKVersion", v); }
std::string _priv_RVSConfig::quvarelID() const { return storedString("rvs_quvarelID"); }
void _priv_RVSConfig::setQuvarelID(const std::string& v) { storeString("rvs_quvarelID", v); }

// Stores the four values in one go, with one synchronize at most; the single setters would run one
// for each value that changed.
void _priv_RVSConfig::setHandshakeRecord(const std::string& appVersion, const std::string& iosSysVersion,
                                         const std::string& sdkVersion, const std::string& quvarelID) {
    storeStrings({{"rvs_appVersion", appVersion},
                  {"rvs_iosSysVersion", iosSysVersion},
                  {"rvs_SDKVersion", sdkVersion},
                  {"rvs_quvarelID", quvarelID}});
}

// Without a file the values in force stay. A file that was set aside yields an empty block, which
// unsets the token and leaves the agent enabled.
void _priv_RVSConfig::loadConfig1() {
    if (auto block = readBlock(filePath(kRVSConfigFile1))) loadConfig1From(*block);
}

void _priv_RVSConfig::loadConfig1From(const PlistDictionary& block) {
    const PlistValue b(block);
    // Carries a changed id out of the update, so that it is saved after the write lock is
    // released.
    std::optional<std::string> newDeviceId;
    update([&](RVSConfigValues& c) {
        auto did = text(b["did"]);
        // An absent, empty or unchanged id is passed over, so the id the constructor got from the
        // probe stands until a block brings a different one.
        if (did && !did->empty() && did != c.rvsID) {
            c.rvsID = did;
            newDeviceId = did;
        }
        // Replaced even when the key is absent, which unsets the token; the numeric keys below
        // keep their old value in that case.
        c.dataToken = text(b["token"]);
        // An empty optional compares unequal to 0, so a missing or unreadable value enables the
        // agent. Only a value of 0, as a number or as text such as "0", disables it.
        c.sdk_enabled = RVSIntegerOrDecimalText(b["enabled"]) != 0;
        if (auto v = number(b["sleepBefore"])) c.sleepBefore = *v;
        if (auto v = number(b["disabledTimeout"])) c.disableTime = toInt32(*v);
        const PlistValue& cfg = b["cfg"];
        // The cast keeps the low 32 bits where toInt32 would saturate: -1 becomes 4294967295.
        if (auto v = number(cfg["features"])) c.features = static_cast<uint32_t>(*v);
        if (auto v = number(cfg["betaOn"])) c.betaOn = toInt32(*v);
        if (auto v = number(cfg["betaFeatures"])) c.betaFeatures = static_cast<uint32_t>(*v);
    });
    if (newDeviceId) _priv_RVSProbe::saveLocalUDID(*newDeviceId);
}

void _priv_RVSConfig::loadConfig2() {
    if (auto block = readBlock(filePath(kRVSConfigFile2))) loadFromDictionary(*block);
}

// Applies a whole block in one update, so readers see either the old settings or all the new ones.
// Without a cfg dictionary the limits stay as they were, while the rules, filters and trace values
// are still reset.
void _priv_RVSConfig::loadFromDictionary(const PlistDictionary& block) {
    const PlistValue b(block);
    const PlistValue& cfg = b["cfg"];
    update([&](RVSConfigValues& c) {
        // Reset ahead of the check, so that a block without cfg does not keep the match mode of an
        // earlier one.
        c.actionURLMatchMode = 0;
        if (cfg.isDictionary()) {
            // A key missing from cfg counts as 0 and does not keep its old value; the clamp in
            // update then lifts it where 0 is out of range.
            auto group1 = [&](const char* key) { return number(cfg[key]).value_or(0); };
            c.data_sent_interval = toInt32(group1("interval"));
            c.maxCountOfActionToSent = toInt32(group1("actions"));
            c.maxAgeOfData = toInt32(group1("actionAge"));
            c.maxCountOffError = toInt32(group1("errs"));
            c.maxOfErrorBody = toInt32(group1("errRspSize"));
            c.maxOfStack = toInt32(group1("stackDepth"));
            c.isLogError = group1("enableErrTrace") != 0;
            c.isNeedDNSTime = group1("dnsconn") != 0;
            c.intervalOnIdle = toInt32(group1("intervalOnIdle"));
            c.actionURLMatchMode = toInt32(group1("urlFilterMode"));
            if (auto v = number(cfg["features"])) c.features = static_cast<uint32_t>(*v);
            if (auto v = number(cfg["crashTrails"])) {
                // 0 and anything above the limit give the limit; negatives stay (-1 turns the
                // trail off, any other asks for the whole trail).
                c.CRASH_TRAIL_NODES_MAX_COUNT = (*v == 0 || *v > kMaxCrashTrail) ? kMaxCrashTrail : toInt32(*v);
            }
            if (auto v = number(cfg["betaOn"])) c.betaOn = toInt32(*v);
            if (auto v = number(cfg["slowInteractionThreshold"])) c.stutterValue = toInt32(*v);
            if (auto v = number(cfg["betaFeatures"])) c.betaFeatures = static_cast<uint32_t>(*v);
            if (auto v = number(cfg["anrThreshold"])) c.anrThreshold = *v;
            if (auto v = number(cfg["anrActions"])) c.anrActionsCount = *v;
        }
        // Same reading as in loadConfig1From: anything but a value of 0 enables the agent.
        c.sdk_enabled = RVSIntegerOrDecimalText(b["enabled"]) != 0;
        if (auto v = number(b["sleepBefore"])) c.sleepBefore = *v;
        if (auto v = number(b["disabledTimeout"])) c.disableTime = toInt32(*v);
        c.quvarel_id_secret = text(b["qvId"]);
        // Tells a missing list from an empty one: without an array there are no rules and so no
        // filter, while an empty array still gets a filter made from zero rules.
        auto rules = [&](const char* key, bool withCodes) -> std::optional<std::vector<RVSFilterRuleSpec>> {
            const PlistValue& v = cfg[key];
            return v.isArray() ? std::optional(rulesFrom(*v.arrayValue(), withCodes)) : std::nullopt;
        };
        c.actionRules = rules("urlRules", false);
        c.errorRules = rules("ignoredErrRules", true);
        c.urlParamRules = cfg["urlParams"].isArray() ? std::optional(*cfg["urlParams"].arrayValue()) : std::nullopt;
        // Filters are built from the rules set just above and published with them, so the two
        // match within one snapshot. A block without rules clears the filter of the block before.
        c.ActionFilter = c.actionRules ? _priv_RVSFilter::withRules(*c.actionRules) : nullptr;
        c.ErrorFilter = c.errorRules ? _priv_RVSFilter::withRules(*c.errorRules) : nullptr;
        c.urlParamsCapturer =
            c.urlParamRules ? _priv_RVSVEXA_URLParamsFilter::captureWithParamRules(*c.urlParamRules) : nullptr;
        const int32_t threshold = toInt32(number(cfg["uiTraceThreshold"]).value_or(0));
        c.uiTraceThreshold = threshold == 0 ? 300 : threshold;
        // Falls back on the threshold settled one line earlier, so the order matters: with neither
        // key both become 300, and with uiTraceThreshold 500 alone both become 500. An explicit 0
        // stays 0 here.
        c.afterLoadingThreshold = toInt32(number(cfg["afterLoadingThreshold"]).value_or(c.uiTraceThreshold));
        c.uiTraceSize = toInt32(number(cfg["uiTraceSize"]).value_or(0));
        c.uiTraceRetries = toInt32(number(cfg["uiTraceRetries"]).value_or(0));
        c.uiTraces = toInt32(number(cfg["uiTraces"]).value_or(0));
    });
}

bool _priv_RVSConfig::saveConfig(const PlistDictionary& block) {
    // Checked before the first write, so a refused block leaves both files untouched.
    if (holdsNull(PlistValue(block))) {
        RVSDebugLog(3, "configuration block holds a null value: not saved");
        return false;
    }
    // Both files hold the same text: the block is rendered once.
    const std::string contents = blockText(block);
    const bool first = writeBlockText(filePath(kRVSConfigFile1), contents);
    // The write stands before "&& first" so that it is tried even when the first file failed.
    // After a false result the two files may hold different blocks.
    return writeBlockText(filePath(kRVSConfigFile2), contents) && first;
}

bool _priv_RVSConfig::saveConfig1(const PlistDictionary& block) {
    return writeBlockText(filePath(kRVSConfigFile1), blockText(block));
}
bool _priv_RVSConfig::saveCondig2(const PlistDictionary& block) {
    return writeBlockText(filePath(kRVSConfigFile2), blockText(block));
}

// The result is ignored: a file that is already absent is the wanted state.
void _priv_RVSConfig::removeConfig2() { ::unlink(filePath(kRVSConfigFile2).c_str()); }

// Works on the files only; the settings in memory stay as they are. The next launch reads enabled
// = 0 with no token, and no second file is left whose block could switch the agent on again.
void _priv_RVSConfig::disableAll() {
    saveConfig1({{"enabled", 0}});
    removeConfig2();
}

// Clears the value in memory first, then rewrites the first file with its other keys kept. The
// second file is left alone because loadFromDictionary reads no token.
void _priv_RVSConfig::clearDataToken() {
    update([](RVSConfigValues& c) { c.dataToken = ""; });
    if (auto block = readBlock(filePath(kRVSConfigFile1))) {
        (*block)["token"] = "";
        saveConfig1(*block);
    }
}

// The id is empty in memory from here on. At the next launch loadConfig1From passes over the empty
// "did", so the id from the probe is used.
void _priv_RVSConfig::clearUDIDFromLastConfig() {
    update([](RVSConfigValues& c) { c.rvsID = ""; });
    if (auto block = readBlock(filePath(kRVSConfigFile1))) {
        (*block)["did"] = "";
        saveConfig1(*block);
    }
}

std::string _priv_RVSConfig::filePath(const char* name) { return platform::Sandbox::path("Documents") + "/" + name; }

bool _priv_RVSConfig::loadGuardExists() {
    return NSFileManager::defaultManager().fileExistsAtPath(filePath(kRVSConfigLoadGuardFile));
}

void _priv_RVSConfig::writeLoadGuardIfAbsent() {
    // Written at every launch and only its presence counts, which a crashed process's
    // write keeps: one exclusive create, as the crash handler makes it, with no temporary
    // file, rename or fsync on the main thread.
    (void)platform::createFileIfAbsent(filePath(kRVSConfigLoadGuardFile), kRVSConfigLoadGuardText, 0600);
}

// A guard that is not there is no error, so the result is not looked at.
void _priv_RVSConfig::removeLoadGuard() { ::unlink(filePath(kRVSConfigLoadGuardFile).c_str()); }

}  // namespace rvs
