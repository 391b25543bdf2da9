// Collector reply bodies as the link reads them after a post. The first byte
// picks either a refusal code (as a number or as its decimal text) put into an
// error reply whose other result members come from the rest, or the rest as the
// raw body. Each code does what the link promises and nothing else: 460
// disables the agent, 461/470 drop the token, 463/-1 drop the handshake record,
// any other code reaches the caller; a reply that reaches the caller changes
// nothing.
#include "fuzz/FuzzSupport.h"
#include "RVSAppAgent/core/RVSPostToCollector.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "platform/foundation/Json.h"

namespace {

constexpr const char* kToken = "tok-fuzz";
constexpr const char* kRecord = "9.9.9";
constexpr int64_t kCodes[] = {460, 461, 470, 463, -1, 999, 0, 462};
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

bool gHandlerRan = false;

struct LinkState {
    bool enabled, tokenKept, recordKept, initialized;
    bool operator==(const LinkState&) const = default;
};

LinkState current() {
    auto& config = rvs::_priv_RVSConfig::sharedConfig();
    return {config.sdk_enabled(), config.dataToken() == kToken, config.rvs_SDKVersion() == kRecord,
            !rvs::RVSCollectorNotInitialized()};
}

constexpr LinkState kIntact{true, true, true, true};

// Only what a reply changed is put back: the record lives in the defaults file.
void restore(const LinkState& was) {
    auto& config = rvs::_priv_RVSConfig::sharedConfig();
    if (!was.enabled) {
        rvs::RVSResetCollectorLink();  // 460 also stops every later post of the process
        config.setSdk_enabled(true);
    }
    if (!was.enabled || gHandlerRan) rvs::RVSSetCollectorDisableHandler([] { gHandlerRan = true; });
    gHandlerRan = false;
    if (!was.tokenKept) {
        // The token comes with the saved block, which a dropped token rewrote.
        config.saveConfig1({{"token", std::string(kToken)}, {"enabled", int64_t{1}}});
        config.loadConfig1();
    }
    if (!was.recordKept) config.setRvs_SDKVersion(kRecord);
    rvs::RVSSetCollectorInitialized(true);
}

std::string errorReply(int64_t code, bool asText, const std::string& rest) {
    auto parsed = platform::parseJson(rest);
    platform::Json result = parsed && parsed->is_object() ? *parsed : platform::Json::object();
    result["errorCode"] = asText ? platform::Json(std::to_string(code)) : platform::Json(code);
    return platform::dumpJson(platform::Json{{"status", "error"}, {"result", result}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        restore({false, false, false, false});
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const size_t pick = data[0] % (2 * kCodeCount + 1);
    const std::string rest = fuzz::text(data + 1, size - 1);
    const bool coded = pick < 2 * kCodeCount;
    const int64_t code = coded ? kCodes[pick % kCodeCount] : 0;
    const std::string body = coded ? errorReply(code, pick >= kCodeCount, rest) : rest;

    const auto reply = rvs::RVSReadCollectorReply(body);
    const LinkState after = current();
    FUZZ_CHECK(gHandlerRan == !after.enabled);
    if (reply) {
        FUZZ_CHECK(reply->count("status") == 1);
        FUZZ_CHECK(after == kIntact);
    } else {
        // One refusal at most, and a dropped token or record leaves the link to shake hands again.
        FUZZ_CHECK(!after.enabled + !after.tokenKept + !after.recordKept <= 1);
        if (!after.tokenKept || !after.recordKept) FUZZ_CHECK(!after.initialized);
        if (after.enabled && after.tokenKept && after.recordKept) FUZZ_CHECK(after.initialized);
    }
    if (coded) {
        LinkState expected = kIntact;
        if (code == 460) expected.enabled = false;
        if (code == 461 || code == 470) expected.tokenKept = expected.initialized = false;
        if (code == 463 || code == -1) expected.recordKept = expected.initialized = false;
        FUZZ_CHECK(after == expected);
        FUZZ_CHECK(reply.has_value() == (expected == kIntact));
    }
    if (!(after == kIntact) || gHandlerRan) restore(after);
    return 0;
}
