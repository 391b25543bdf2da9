// The agent's rebinding entry on real objects: libcurl's own import slots (immediate
// binding, read-only after start), an object loaded later with dlopen, two entries for
// one name, the originals and the uninstall.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "RVSAppAgent/net/RVSRebindSymbols.h"
#include "tests/support/HostsFile.h"
#include "tests/support/OneReplyServer.h"
#include "platform/image/Images.h"
#include "platform/image/Rebinding.h"
#include "tests/support/Sanitizers.h"


namespace rebindentrytest {
namespace {

// Atomic because libcurl can run the name lookup on a thread of its own while the test thread
// reads the counts.
std::atomic<int> connectCalls{0}, sendCalls{0}, lookupCalls{0};
// Filled by RVSRebindSymbols through the originals array. A replacement that ran while its pointer
// was still null would crash, so the pointers have to be set by the time a slot is switched over.
int (*realConnect)(int, const sockaddr*, socklen_t) = nullptr;
ssize_t (*realSend)(int, const void*, size_t, int) = nullptr;
int (*realGetaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**) = nullptr;

// Has exactly the signature of connect, since libcurl calls it through a slot meant for that
// function. Counting comes before the forwarded call, so the result and errno reach the caller as
// the real function left them.
int countingConnect(int fd, const sockaddr* address, socklen_t length) {
    ++connectCalls;
    return realConnect(fd, address, length);
}
ssize_t countingSend(int fd, const void* buffer, size_t length, int flags) {
    ++sendCalls;
    return realSend(fd, buffer, length, flags);
}
int countingGetaddrinfo(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    ++lookupCalls;
    return realGetaddrinfo(host, service, hints, result);
}

// Two replacements for the same name with separate counters, so a test can tell which one a call
// went through and whether one chained into the other.
std::atomic<int> olderGetpidCalls{0}, newerGetpidCalls{0};
pid_t (*olderRealGetpid)() = nullptr;
pid_t (*newerRealGetpid)() = nullptr;
pid_t olderGetpid() {
    ++olderGetpidCalls;
    return olderRealGetpid();
}
pid_t newerGetpid() {
    ++newerGetpidCalls;
    return newerRealGetpid();
}

// The permissions ("r--p") of the mapping that holds the address, "" when none does.
std::string permissionsAt(const void* address) {
    // Read afresh on each call, because a rebinding may change a page's protection between two
    // checks.
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        uintptr_t start = 0, end = 0;
        // Four permission characters and the terminating zero, matching the %4s below.
        char permissions[5] = {};
        // The end of a mapping is exclusive: for 1000-2000 (hex), address 1fff belongs to it and
        // 2000 to the next one.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) == 3 && at >= start && at < end) {
            return permissions;
        }
    }
    return "";
}

// A name the image doesn't import is left out of the result, so callers check the size first. If a
// name has several slots, the last one visited is kept. The pointers lead into the image itself
// and hold only while it stays loaded.
std::map<std::string, void**> slotsOf(const platform::LoadedImage& image, std::initializer_list<const char*> names) {
    std::map<std::string, void**> slots;
    platform::forEachImportSlot(image, [&](const char* symbol, void** slot) {
        for (const char* name : names) {
            if (std::strcmp(symbol, name) == 0) slots[name] = slot;
        }
    });
    return slots;
}

// The path of the loaded object that holds the function, or "" when dladdr finds none. Callers
// search it for part of a file name, as the directory differs between systems.
std::string libraryOf(const void* function) {
    Dl_info info{};
    return dladdr(function, &info) && info.dli_fname ? info.dli_fname : "";
}

// The counters are process-wide: each test counts its own calls.
class RebindSymbolsEntry : public testing::Test {
protected:
    // Only the counters start over. Rebindings and the saved real functions outlast a test, which
    // is why the tests that install entries undo them themselves.
    void SetUp() override {
        for (auto* counter : {&connectCalls, &sendCalls, &lookupCalls, &olderGetpidCalls, &newerGetpidCalls}) *counter = 0;
    }
};

}  // namespace

TEST_F(RebindSymbolsEntry, LibcurlsOwnSlotsGetTheReplacementsTheirPagesStayReadOnlyAndUninstallGivesThemBack) {
    // Asking the dynamic linker gives the address inside libcurl; taking &curl_easy_init here
    // could give a stub in this program instead.
    const auto curl = platform::imageContaining(dlsym(RTLD_DEFAULT, "curl_easy_init"));
    ASSERT_TRUE(curl.has_value());
    const auto slots = slotsOf(*curl, {"connect", "send", "getaddrinfo"});
    ASSERT_EQ(slots.size(), 3u) << "libcurl imports connect, send and getaddrinfo";
    // The slot contents before rebinding, compared again after the uninstall.
    std::map<std::string, void*> before;
    for (const auto& [name, slot] : slots) {
        before[name] = *slot;
        EXPECT_EQ(permissionsAt(slot), "r--p") << name << ": bound at start, then read-only";
    }

    const rvs::RVSRebinding entries[] = {{"connect", reinterpret_cast<void*>(&countingConnect)},
                                         {"send", reinterpret_cast<void*>(&countingSend)},
                                         {"getaddrinfo", reinterpret_cast<void*>(&countingGetaddrinfo)}};
    // Matched to the entries by position: the first pointer receives the original of connect, the
    // second that of send.
    void** const originals[] = {reinterpret_cast<void**>(&realConnect), reinterpret_cast<void**>(&realSend),
                                reinterpret_cast<void**>(&realGetaddrinfo)};
    ASSERT_EQ(rvs::RVSRebindSymbols(entries, 3, originals), 0);

    EXPECT_EQ(*slots.at("connect"), reinterpret_cast<void*>(&countingConnect));
    EXPECT_EQ(*slots.at("send"), reinterpret_cast<void*>(&countingSend));
    EXPECT_EQ(*slots.at("getaddrinfo"), reinterpret_cast<void*>(&countingGetaddrinfo));
    for (const auto& [name, slot] : slots) EXPECT_EQ(permissionsAt(slot), "r--p") << name << " after the store";
    for (void* original : {reinterpret_cast<void*>(realConnect), reinterpret_cast<void*>(realSend),
                           reinterpret_cast<void*>(realGetaddrinfo)}) {
        // A sanitizer's runtime comes first in the lookup order: its interceptors of send and
        // getaddrinfo are what the slots held, and they call libc's.
        const std::string library = libraryOf(original);
        EXPECT_TRUE(library.find("libc.so") != std::string::npos ||
                    (QVMO_SANITIZED_ALLOCATOR && (library.find("asan") != std::string::npos ||
                                                  library.find("tsan") != std::string::npos)))
            << library;
    }

    // A real transfer: libcurl's own calls pass the replacements and reach libc through them.
    qvtest::OneReplyServer server;
    CURL* easy = curl_easy_init();
    // A name from the hosts file makes libcurl call getaddrinfo without needing a DNS server.
    // Without one, the numeric address still exercises connect and send.
    const auto name = qvtest::hostsFileLoopbackName();
    const std::string url = "http://" + name.value_or("127.0.0.1") + ":" + std::to_string(server.port()) + "/";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    // Keeps a proxy set in the environment from taking the request away from the local server.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    EXPECT_EQ(curl_easy_perform(easy), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 200);
    curl_easy_cleanup(easy);
    if (name) {
        EXPECT_GE(lookupCalls.load(), 1);  // a numeric address needs no lookup
    }
    // Lower bounds only, since libcurl may connect or send more than once for a single transfer.
    EXPECT_GE(connectCalls.load(), 1);
    EXPECT_GE(sendCalls.load(), 1);

    rvs::RVSUndoRebindings();
    for (const auto& [name, slot] : slots) {
        EXPECT_EQ(*slot, before.at(name)) << name;
        EXPECT_EQ(permissionsAt(slot), "r--p") << name << " after the uninstall";
    }
}

TEST_F(RebindSymbolsEntry, AnObjectLoadedLaterIsReboundWithTheNewerOfTwoEntriesForOneName) {
    const rvs::RVSRebinding older[] = {{"getpid", reinterpret_cast<void*>(&olderGetpid)}};
    void** const olderOriginal[] = {reinterpret_cast<void**>(&olderRealGetpid)};
    ASSERT_EQ(rvs::RVSRebindSymbols(older, 1, olderOriginal), 0);
    const rvs::RVSRebinding newer[] = {{"getpid", reinterpret_cast<void*>(&newerGetpid)}};
    void** const newerOriginal[] = {reinterpret_cast<void**>(&newerRealGetpid)};
    ASSERT_EQ(rvs::RVSRebindSymbols(newer, 1, newerOriginal), 0);
    // The newer entry's original has to be libc's function and not olderGetpid; otherwise each
    // call would pass through both and raise both counters.
    EXPECT_NE(libraryOf(reinterpret_cast<void*>(newerRealGetpid)).find("libc.so"), std::string::npos);

    // Opened after both registrations, so its slots didn't exist when the entries were installed.
    // RTLD_NOW binds them before dlopen returns.
    void* fixture = dlopen(QVMO_IMAGE_FIXTURE_NOW, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fixture, nullptr) << dlerror();
    auto callGetpid = reinterpret_cast<int (*)()>(dlsym(fixture, "qvfix_call_getpid"));
    ASSERT_NE(callGetpid, nullptr);
    // The raw system call goes through no getpid slot, so it gives the expected value without
    // touching the counters.
    const pid_t pid = static_cast<pid_t>(syscall(SYS_getpid));
    EXPECT_EQ(callGetpid(), pid);
    EXPECT_EQ(newerGetpidCalls.load(), 1);
    EXPECT_EQ(olderGetpidCalls.load(), 0);

    // One call takes back both registrations, also in the object loaded after them. The count
    // staying at 1 below shows that the fixture's call no longer reaches a replacement. The
    // fixture must still be loaded here, as callGetpid points into it.
    rvs::RVSUndoRebindings();
    EXPECT_EQ(callGetpid(), pid);
    EXPECT_EQ(newerGetpidCalls.load(), 1);
    EXPECT_EQ(olderGetpidCalls.load(), 0);
    dlclose(fixture);
}

TEST_F(RebindSymbolsEntry, EmptyOrIncompleteEntriesAreRefusedAndChangeNothing) {
    const rvs::RVSRebinding noReplacement[] = {{"getpid", nullptr}};
    EXPECT_EQ(rvs::RVSRebindSymbols(noReplacement, 1), -1);
    EXPECT_EQ(rvs::RVSRebindSymbols(noReplacement, 0), -1);
    // The replacement is valid here, so the unknown name alone is the reason for the refusal.
    const rvs::RVSRebinding unknown[] = {{"qvmo_no_such_function", reinterpret_cast<void*>(&newerGetpid)}};
    void* original = nullptr;
    void** const originals[] = {&original};
    EXPECT_EQ(rvs::RVSRebindSymbols(unknown, 1, originals), -1);
    EXPECT_EQ(getpid(), static_cast<pid_t>(syscall(SYS_getpid)));
    EXPECT_EQ(newerGetpidCalls.load(), 0);
}

}  // namespace rebindentrytest
