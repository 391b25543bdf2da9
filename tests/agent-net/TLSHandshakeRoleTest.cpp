#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdint>

#include "RVSAppAgent/net/RVSTLSHooks.h"
#include "RVSAppAgent/net/_priv_RVSVexaSocketRecords.h"

using rvs::_priv_RVSVexaSocketSSLItems;

namespace {

int64_t itemKeyOf(const SSL* ssl) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(ssl)); }

}  // namespace

// A connection this process accepts could never be tied to a socket it connected, so its
// handshake makes no item and its reads find none without the lock; a connecting one
// gets its item, also when SSL_connect is what sets its role.
TEST(TLSHandshakeRole, OnlyTheConnectingSideGetsAnItem) {
    auto& originals = rvs::RVSTLSOriginalFunctions();
    // No peer: each handshake fails at once, after the hooks did their part.
    originals.SSL_do_handshake = [](SSL*) { return -1; };
    originals.SSL_connect = [](SSL*) { return -1; };
    originals.SSL_read = [](SSL*, void*, int) { return -1; };
    originals.SSL_free = &SSL_free;
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    ASSERT_NE(context, nullptr);
    SSL* accepting = SSL_new(context);
    SSL_set_accept_state(accepting);
    SSL* connecting = SSL_new(context);
    SSL_set_connect_state(connecting);
    SSL* roleless = SSL_new(context);  // a generic method's object counts as a server until set

    EXPECT_EQ(rvs::RVSSSLDoHandshakeHook(accepting), -1);
    EXPECT_EQ(rvs::RVSSSLDoHandshakeHook(connecting), -1);
    EXPECT_EQ(rvs::RVSSSLConnectHook(roleless), -1);
    char byte = 0;
    EXPECT_EQ(rvs::RVSSSLReadHook(accepting, &byte, 1), -1);

    auto& items = _priv_RVSVexaSocketSSLItems::sharedObject();
    EXPECT_EQ(items.findItem(itemKeyOf(accepting)), nullptr);
    EXPECT_NE(items.findItem(itemKeyOf(connecting)), nullptr);
    EXPECT_NE(items.findItem(itemKeyOf(roleless)), nullptr);

    const int64_t connectingKey = itemKeyOf(connecting);
    for (SSL* ssl : {accepting, connecting, roleless}) rvs::RVSSSLFreeHook(ssl);
    EXPECT_EQ(items.findItem(connectingKey), nullptr);
    SSL_CTX_free(context);
}
