/*
 * Checks how reachability flags and a radio name become a network type, and how the keychain
 * wrapper stores, updates and deletes items. The network tests install their own provider and then
 * ask through the shared or local reachability object, so the result depends on the provider in
 * place at that moment. The keychain tests write through the wrapper but read with direct keychain
 * queries, so a value held only in the wrapper cannot pass for a stored one.
 */
#include <gtest/gtest.h>

#include "RVSAppAgent/core/_priv_RVSKeychainItemWrapper.h"
#include "RVSAppAgent/core/_priv_RVSReachability.h"
#include "platform/runtime/NSException.h"
#include "tests/support/SandboxHome.h"

using namespace rvs;

// Without the cellular flag, a required connection means no network unless it can start on demand
// or on traffic with no intervention needed. With the cellular flag, a known radio name decides,
// whatever the other flags: LTE gives 4 even with a transient, required connection. Without a
// name, those two flags together give 2 and either alone gives 3. Unlisted and empty names also
// give 3.
TEST(Reachability, NetworkTypeForFlags) {
    const uint32_t R = kRVSReachabilityReachable, W = kRVSReachabilityIsWWAN, T = kRVSReachabilityTransientConnection,
                   C = kRVSReachabilityConnectionRequired, D = kRVSReachabilityConnectionOnDemand,
                   F = kRVSReachabilityConnectionOnTraffic, I = kRVSReachabilityInterventionRequired;
    struct Case {
        uint32_t flags;
        std::optional<std::string> radio;
        int32_t type;
    } cases[] = {
        {0, std::nullopt, 0},
        {W | T | C, "CTRadioAccessTechnologyLTE", 0},  // not reachable
        {R, std::nullopt, 1},
        {R | kRVSReachabilityIsDirect, std::nullopt, 1},
        {R | C, std::nullopt, 0},
        {R | C | D, std::nullopt, 1},
        {R | C | F, std::nullopt, 1},
        {R | C | D | I, std::nullopt, 0},
        {R | D | I, std::nullopt, 1},  // intervention needed but no connection required
        {R | W | T | C, std::nullopt, 2},
        {R | W | C, std::nullopt, 3},
        {R | W | T, std::nullopt, 3},
        {R | W, "CTRadioAccessTechnologyGPRS", 2},
        {R | W, "CTRadioAccessTechnologyEdge", 2},
        {R | W, "CTRadioAccessTechnologyCDMA1x", 2},
        {R | W, "CTRadioAccessTechnologyWCDMA", 3},
        {R | W, "CTRadioAccessTechnologyHSDPA", 3},
        {R | W, "CTRadioAccessTechnologyeHRPD", 3},
        {R | W | T | C, "CTRadioAccessTechnologyLTE", 4},
        {R | W, "CTRadioAccessTechnologyNRNSA", 3},
        {R | W, "", 3},
    };
    for (const auto& c : cases) {
        // Starts at zero for each case, so that a second question about the radio would fail as
        // surely as a missing one.
        int asked = 0;
        auto radio = [&] {
            ++asked;
            return c.radio;
        };
        EXPECT_EQ(RVSNetworkStatusForFlags(c.flags, radio), c.type) << std::hex << c.flags << " " << c.radio.value_or("-");
        // The radio is asked about only for reachable cellular paths.
        EXPECT_EQ(asked, (c.flags & R) && (c.flags & W) ? 1 : 0) << std::hex << c.flags;
    }
}

TEST(Reachability, SharedObjectFollowsTheProvider) {
    // The provider below captures these locals by reference, so changing them changes its next
    // answer without installing it again. It is replaced before the test ends, so no provider is
    // left referring to them.
    uint32_t flags = kRVSReachabilityReachable | kRVSReachabilityIsWWAN;
    std::optional<std::string> radio = "CTRadioAccessTechnologyLTE";
    std::optional<in_addr_t> askedFor;
    RVSSetReachabilityProvider({[&](const sockaddr_in& target) -> std::optional<uint32_t> {
                                    askedFor = target.sin_addr.s_addr;
                                    return flags;
                                },
                                [&] { return radio; }});
    auto shared = RVSSharedReachability();
    EXPECT_EQ(RVSSharedReachability(), shared);
    EXPECT_EQ(RVSCurrentNetworkType(), RVSNetworkLTE);
    EXPECT_EQ(askedFor, INADDR_ANY);  // the internet as a whole
    // The flags still say reachable and cellular, so losing the radio name turns LTE into the 3G
    // fallback, not into no network.
    radio.reset();
    EXPECT_EQ(RVSCurrentNetworkType(), RVSNetwork3G);

    // After a release the next request builds a new object, which must still ask the installed
    // provider.
    RVSReleaseSharedReachability();
    auto fresh = RVSSharedReachability();
    EXPECT_NE(fresh, nullptr);
    EXPECT_NE(fresh, shared);
    flags = kRVSReachabilityReachable;
    EXPECT_EQ(RVSCurrentNetworkType(), RVSNetworkWiFi);

    // The link-local watcher answers only for direct paths.
    auto local = _priv_RVSReachability::ReachabilityForLocalWiFi();
    EXPECT_EQ(local->currentNetworkType(), RVSNetworkNone);
    // The same object changes its answer from none to WiFi, so the flags are asked for again on
    // each call and not kept from its creation.
    flags |= kRVSReachabilityIsDirect;
    EXPECT_EQ(local->currentNetworkType(), RVSNetworkWiFi);

    // Unreadable flags and a provider that raises both count as no network.
    RVSSetReachabilityProvider({[](const sockaddr_in&) { return std::optional<uint32_t>(); }, {}});
    EXPECT_EQ(RVSCurrentNetworkType(), RVSNetworkNone);
    RVSSetReachabilityProvider(
        {[](const sockaddr_in&) -> std::optional<uint32_t> { NSException::raise(NSGenericException, "no handle"); }, {}});
    EXPECT_EQ(RVSCurrentNetworkType(), RVSNetworkNone);
}

TEST(Reachability, DefaultProviderReadsTheInterfaces) {
    // An empty provider brings back the default one, which also keeps the raising provider of the
    // test above from staying in force.
    RVSSetReachabilityProvider({});
    auto type = RVSCurrentNetworkType();
    EXPECT_TRUE(type == RVSNetworkNone || type == RVSNetworkWiFi) << type;  // never cellular here
    EXPECT_FALSE(_priv_RVSReachability::ReachabilityForInternetConnection()->getNetworkType());
}

namespace {

// Looks the item up by its generic attribute without going through a wrapper. Asking for both
// attributes and data gives one dictionary with the text and the service name. The status is not
// checked: with no match, the value stays empty.
platform::PlistValue storedItem(const std::string& identifier) {
    platform::PlistValue found;
    SecItemCopyMatching({{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, identifier}, {kSecReturnAttributes, true},
                         {kSecReturnData, true}},
                        &found);
    return found;
}

std::string storedText(const std::string& identifier) {
    const platform::PlistValue item = storedItem(identifier);
    const auto* bytes = item[kSecValueData].dataValue();
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
}

}  // namespace

TEST(KeychainItemWrapper, RoundTripAndDistinctIdentifiersStayDistinct) {
    qvtest::SandboxHome home;
    auto first = _priv_RVSKeychainItemWrapper::initWithIdentifier("rvs_udid", std::nullopt);
    // With nothing stored yet, the data reads as empty text and not as a null value.
    EXPECT_EQ(first->objectForKey(kSecValueData), platform::PlistValue(""));
    first->setObject("DEVICE-1", kSecValueData);
    // The generic attribute is not part of what makes a generic password unique in the keychain;
    // service and account are. Two items differing only in that attribute would collide, which is
    // why the service is checked below to carry the identifier.
    auto second = _priv_RVSKeychainItemWrapper::initWithIdentifier("rvs_other", std::nullopt);
    second->setObject("OTHER-2", kSecValueData);

    EXPECT_EQ(storedText("rvs_udid"), "DEVICE-1");
    EXPECT_EQ(storedText("rvs_other"), "OTHER-2");
    EXPECT_EQ(storedItem("rvs_udid")[kSecAttrService], platform::PlistValue("rvs_udid"));
    // A new wrapper reads the item back; a change updates it in place.
    auto again = _priv_RVSKeychainItemWrapper::initWithIdentifier("rvs_udid", std::nullopt);
    EXPECT_EQ(again->objectForKey(kSecValueData), platform::PlistValue("DEVICE-1"));
    // Made through a wrapper that loaded an existing item, so this takes the update path; the
    // other identifier must keep its value.
    again->setObject("DEVICE-3", kSecValueData);
    EXPECT_EQ(storedText("rvs_udid"), "DEVICE-3");
    EXPECT_EQ(storedText("rvs_other"), "OTHER-2");
}

TEST(KeychainItemWrapper, SameValueIsNotWrittenAgain) {
    qvtest::SandboxHome home;
    auto wrapper = _priv_RVSKeychainItemWrapper::initWithIdentifier("rvs_udid", std::nullopt);
    wrapper->setObject("DEVICE-1", kSecValueData);
    // Removes the item behind the wrapper's back. Any write by the next two calls would bring it
    // back and so become visible.
    ASSERT_EQ(SecItemDelete({{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, "rvs_udid"}}), errSecSuccess);
    wrapper->setObject("DEVICE-1", kSecValueData);  // unchanged: no write, so the item stays gone
    // A null value writes nothing either.
    wrapper->setObject(nullptr, kSecValueData);
    EXPECT_EQ(storedText("rvs_udid"), "<none>");
    // A different value is written even though the item this wrapper stored is gone, so saving has
    // to create it again.
    wrapper->setObject("DEVICE-2", kSecValueData);
    EXPECT_EQ(storedText("rvs_udid"), "DEVICE-2");
}

TEST(KeychainItemWrapper, DeleteOldValuesRemovesOnlyTheOlderForm) {
    qvtest::SandboxHome home;
    _priv_RVSKeychainItemWrapper::initWithIdentifier("rvs_udid", std::nullopt)->setObject("KEEP", kSecValueData);
    // The older form carries the identifier as its generic attribute but has no service, unlike
    // items the wrapper writes.
    ASSERT_EQ(SecItemAdd({{kSecClass, kSecClassGenericPassword}, {kSecAttrGeneric, "rvs_rate_id"}, {kSecAttrAccount, "old"},
                          {kSecValueData, platform::Bytes{'x'}}}),
              errSecSuccess);

    // Called for both identifiers: the first has only a current item, which must stay, and the
    // second only an older one, which must go.
    _priv_RVSKeychainItemWrapper::initWithIdentifier("rvs_udid", std::nullopt)->deleteOldValues();
    _priv_RVSKeychainItemWrapper::initWithIdentifier("rvs_rate_id", std::nullopt)->deleteOldValues();
    EXPECT_EQ(storedText("rvs_udid"), "KEEP");
    EXPECT_EQ(storedText("rvs_rate_id"), "<none>");
}
