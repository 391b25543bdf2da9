// HTTPS with verification always on, and the hooks an in-app agent relies on:
// methods exchanged through the runtime on task creation and on resume run.
#include <gtest/gtest.h>

#include "platform/net/NSURLError.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/TLSSettings.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/TempDir.h"

#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include "tests/support/CrashChild.h"

using qvfake::Host;
using qvfake::Reply;
using qvtest::Outcome;

namespace {

// Fixture for the HTTPS tests. Authorities are set through process-level calls such as
// setExtraCAFile, not through the session, so each test sets the trust it needs before calling
// post and puts the setting back at its end.
class Tls : public qvtest::NetTest {
protected:
    // Sends one POST through a session of its own and runs the loop until the completion handler
    // has filled the outcome. Failures come back in the outcome's error, so the same helper serves
    // accepted and refused connections.
    Outcome post(const std::string& address) {
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(address));
        request->setHTTPMethod("POST");
        // The service closes the connection after its reply: the next attempt opens a new
        // one, which a change of authorities applies to.
        request->setValue("close", "Connection");
        auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
        Outcome out;
        session->dataTaskWithRequest(request, out.handler())->resume();
        // The handler writes into the local outcome, so the function must not return before it has
        // run; a wait that gives up is reported here as a test failure.
        EXPECT_TRUE(pumpUntil([&] { return out.called; }));
        session->finishTasksAndInvalidate();
        return out;
    }
};

// Links the authority file into the folder under its subject-hash name, as the system's
// rehash tool does. Every fake service's authority has the same name, so one folder holds
// one of them.
void linkByHash(const std::string& caFile, const std::string& folder) {
    FILE* f = std::fopen(caFile.c_str(), "r");
    ASSERT_TRUE(f);
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_TRUE(cert);
    char name[16];
    // The name is eight hex digits of the subject hash plus ".0", the index of the first
    // certificate with that hash. That makes ten characters and the terminator, which fits the 16
    // bytes.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    // Throws if the name is already taken, as it would be for a second authority with the same
    // subject in one folder. The link stores the path as given, so a relative caFile would be
    // resolved from the link's folder.
    std::filesystem::create_symlink(caFile, folder + "/" + name);
}

// The error codes are negative, so the less-or-equal check is the upper end of the range: codes
// from -1200 down to -1206 pass. A timeout (-1001) or an unreachable host (-1004) fails, so a
// service that is merely down does not count as a refusal.
void expectRefused(const Outcome& outcome) {
    ASSERT_TRUE(outcome.error);
    EXPECT_LE(outcome.error->code(), NSURLErrorSecureConnectionFailed);
    EXPECT_GE(outcome.error->code(), NSURLErrorClientCertificateRequired);
}

// Runs one address through three states: no added authority, the service's own authority, and none
// again. The last step is the one that would fail if an earlier success were remembered.
TEST_F(Tls, HttpsWorksWithTheConfiguredAuthorityAndIsRefusedWithoutIt) {
    service().setReply(Host::Auth, "POST", "/login", Reply::json({{"status", 200}}));
    const std::string url = service().url(Host::Auth, "/login");
    ASSERT_EQ(NSURL::URLWithString(url)->scheme(), "https");

    platform::setExtraCAFile("");
    Outcome refused = post(url);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain(), NSURLErrorDomain);
    EXPECT_LE(refused.error->code(), NSURLErrorSecureConnectionFailed);
    EXPECT_GE(refused.error->code(), NSURLErrorClientCertificateRequired);
    // The refusal has to come before any HTTP is sent: the service must not have recorded the
    // request, body or headers.
    EXPECT_TRUE(service().requestsTo(Host::Auth, "/login").empty());

    platform::setExtraCAFile(service().caFile());
    Outcome accepted = post(url);
    ASSERT_FALSE(accepted.error) << accepted.error->description();
    EXPECT_EQ(accepted.status(), 200);
    EXPECT_EQ(recorded(Host::Auth, "/login").at(0).scheme, "https");

    // The TLS session kept from the trusted connection does not carry the trust over.
    platform::setExtraCAFile("");
    expectRefused(post(url));
    // Still the single request of the accepted attempt, so the third one never reached the
    // service.
    EXPECT_EQ(service().requestsTo(Host::Auth, "/login").size(), 1u);
}

// The authorities are read when the file is named: the same file rewritten and named
// again trusts, for connections opened afterwards, what it holds now and no longer what
// it held.
TEST_F(Tls, AnAuthorityFileRewrittenAndNamedAgainTrustsOnlyItsNewAuthority) {
    qvfake::FakeService other;
    ASSERT_TRUE(other.start()) << other.error();
    for (auto* s : {&service(), &other}) s->setReply(Host::Auth, "POST", "/login", Reply::json({{"status", 200}}));
    qvtest::TempDir dir;
    const std::string file = dir.path() + "/ca.pem";
    // Without this option the second copy_file would fail, because the destination already exists.
    const auto copy = std::filesystem::copy_options::overwrite_existing;

    std::filesystem::copy_file(service().caFile(), file, copy);
    platform::setExtraCAFile(file);
    EXPECT_TRUE(post(other.url(Host::Auth, "/login")).error);

    std::filesystem::copy_file(other.caFile(), file, copy);
    // The path is the same string as before; naming it again is what makes the new content count,
    // so a shortcut that skips an unchanged path would break this test.
    platform::setExtraCAFile(file);
    const Outcome accepted = post(other.url(Host::Auth, "/login"));
    EXPECT_FALSE(accepted.error) << accepted.error->description();
    // One request, not two: the attempt made while the file held the first service's authority was
    // refused before it got through.
    EXPECT_EQ(other.requestsTo(Host::Auth, "/login").size(), 1u);
    EXPECT_TRUE(post(service().url(Host::Auth, "/login")).error);
    EXPECT_TRUE(service().requestsTo(Host::Auth, "/login").empty());
    platform::setExtraCAFile("");
}

// A service whose certificate names only "localhost" and another address, reached at
// 127.0.0.1: trusted authority, wrong name. The same service under "localhost" answers,
// so the refusal is the name's alone.
TEST_F(Tls, TheHostNameIsCheckedAgainstTheCertificate) {
    qvfake::FakeService::Options options;
    options.certificateAddresses = {"127.0.0.2"};
    qvfake::FakeService named(options);
    ASSERT_TRUE(named.start()) << named.error();
    named.setReply(Host::Auth, "POST", "/login", Reply::json({{"status", 200}}));
    platform::setExtraCAFile(named.caFile());
    // The addresses are built by hand because the host part must differ between the two attempts.
    // This is the path under which the service records Host::Auth "/login", as the checks below
    // rely on.
    const std::string path = "/auth/login";
    const std::string port = std::to_string(named.port());

    const Outcome refused = post("https://127.0.0.1:" + port + path);
    ASSERT_TRUE(refused.error);
    EXPECT_LE(refused.error->code(), NSURLErrorSecureConnectionFailed);
    EXPECT_GE(refused.error->code(), NSURLErrorClientCertificateRequired);
    EXPECT_FALSE(refused.response);
    EXPECT_TRUE(named.requestsTo(Host::Auth, "/login").empty());

    const Outcome accepted = post("https://localhost:" + port + path);
    EXPECT_FALSE(accepted.error) << accepted.error->description();
    EXPECT_EQ(accepted.status(), 200);
    platform::setExtraCAFile("");
}

// Each row sets up a folder and a bundle, installs them as the system authorities and tries the
// same service. With no added authority, trust can come only from these two places.
TEST_F(Tls, TheSystemAuthoritiesAreLookedUpInTheHashedFolderElseReadFromTheBundle) {
    qvfake::FakeService other;
    ASSERT_TRUE(other.start()) << other.error();
    service().setReply(Host::Auth, "POST", "/login", Reply::json({{"status", 200}}));
    enum class Folder { None, HashLink, PlainCopy, OthersHashLink };
    enum class Bundle { None, Missing, Authority };
    struct Case {
        const char* name;
        Folder folder;
        Bundle bundle;
        bool trusted;
    };
    // The third row fixes the precedence: the bundle holds the right authority, yet the connection
    // is refused, because the folder already offers a certificate under the issuer's name and its
    // key does not match.
    const Case cases[] = {
        {"a hash link, no bundle", Folder::HashLink, Bundle::Missing, true},
        {"a folder without hash links, the bundle", Folder::PlainCopy, Bundle::Authority, true},
        {"the folder's link to another authority wins over the bundle", Folder::OthersHashLink, Bundle::Authority,
         false},
        {"no folder, a bundle that cannot be read", Folder::None, Bundle::Missing, false},
        {"neither", Folder::None, Bundle::None, false},
    };
    platform::setExtraCAFile("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir dir;
        platform::SystemAuthorities system;
        // Folder::None leaves the field as a new SystemAuthorities has it; the other kinds name
        // the temporary folder, filled by the lines below.
        if (c.folder != Folder::None) system.folder = dir.path();
        if (c.folder == Folder::HashLink) linkByHash(service().caFile(), dir.path());
        if (c.folder == Folder::OthersHashLink) linkByHash(other.caFile(), dir.path());
        // A file called service.pem is not found by a lookup by hash, so this folder holds the
        // right certificate and still yields nothing; the row passes through the bundle.
        if (c.folder == Folder::PlainCopy) std::filesystem::copy_file(service().caFile(), dir.file("service.pem"));
        if (c.bundle == Bundle::Missing) system.bundle = dir.file("missing.pem");
        if (c.bundle == Bundle::Authority) system.bundle = service().caFile();
        platform::setSystemAuthorities(system);

        const Outcome outcome = post(service().url(Host::Auth, "/login"));
        if (c.trusted) {
            EXPECT_FALSE(outcome.error) << outcome.error->description();
            EXPECT_EQ(outcome.status(), 200);
        } else {
            expectRefused(outcome);
        }
    }
    // Two rows of the table expect trust, and each delivers one request; a higher count means a
    // refused row got through.
    EXPECT_EQ(service().requestsTo(Host::Auth, "/login").size(), 2u);
    platform::setSystemAuthorities(platform::defaultSystemAuthorities());
}

// One service signed by an authority of the (hashed) system folder, one by the added
// authority, one by neither: all three authorities have the same name.
TEST_F(Tls, SystemAndAddedAuthoritiesAreTrustedTogetherAndAChangeOfTheAddedOnesAppliesToNewConnections) {
    qvfake::FakeService added, unknown;
    for (auto* s : {&added, &unknown}) ASSERT_TRUE(s->start()) << s->error();
    for (auto* s : {&service(), &added, &unknown}) s->setReply(Host::Auth, "POST", "/login", Reply::json({{"status", 200}}));
    qvtest::TempDir dir;
    linkByHash(service().caFile(), dir.path());
    // The folder is the only system source here, with an empty bundle, so the service's trust
    // rests on its hash link alone.
    platform::setSystemAuthorities({dir.path(), ""});
    platform::setExtraCAFile(added.caFile());

    for (auto* s : {&service(), &added}) {
        const Outcome accepted = post(s->url(Host::Auth, "/login"));
        EXPECT_FALSE(accepted.error) << accepted.error->description();
        EXPECT_EQ(accepted.status(), 200);
    }
    expectRefused(post(unknown.url(Host::Auth, "/login")));

    platform::setExtraCAFile("");
    // The same service was accepted a moment ago; only the added file has been cleared since. The
    // next line checks that the system folder still counts after that change.
    expectRefused(post(added.url(Host::Auth, "/login")));
    EXPECT_EQ(post(service().url(Host::Auth, "/login")).status(), 200);
    EXPECT_EQ(added.requestsTo(Host::Auth, "/login").size(), 1u);
    EXPECT_TRUE(unknown.requestsTo(Host::Auth, "/login").empty());
    platform::setSystemAuthorities(platform::defaultSystemAuthorities());
}

class Hooks : public qvtest::NetTest {};

// Shared by the replacement bodies and the test, in call order. Entries from the setup must be
// cleared before a sequence is compared.
std::vector<std::string> hookLog;

// Replacement bodies that log and then reach the original under the prefixed name.
struct HookHolder {
    static std::shared_ptr<NSURLSessionDataTask> dataTask(NSURLSession* self, const std::shared_ptr<NSURLRequest>& r,
                                                          const NSURLSessionDataTaskCompletionHandler& completion) {
        // A task may be created without a URL, as the probe in the test below is, so both the
        // request and its URL are checked before the path is read.
        hookLog.push_back("create " + (r && r->URL() ? r->URL()->path() : std::string("(no URL)")));
        // Wrap the app's handler, as a recorder would.
        NSURLSessionDataTaskCompletionHandler wrapped =
            completion ? NSURLSessionDataTaskCompletionHandler([completion](const std::string& d, const auto& resp,
                                                                             const auto& e) {
                hookLog.push_back("handler " + std::to_string(d.size()));
                completion(d, resp, e);
            })
                       : NSURLSessionDataTaskCompletionHandler();
        // After the exchange the prefixed selector leads to the original implementation. Sending
        // the plain selector here would enter this function again without end.
        return msgSend<std::shared_ptr<NSURLSessionDataTask>>(self, QV_SEL("hook_dataTaskWithRequest:completionHandler:"),
                                                              r, wrapped);
    }
    static void resume(NSURLSessionTask* self) {
        hookLog.push_back(std::string("resume ") + object_getClassName(self));
        msgSend(self, QV_SEL("hook_resume"));
    }
};


TEST_F(Hooks, ExchangedCreationAndResumeRunAtEveryLevelOfTheTaskChain) {
    // The exchange and the replaced resume methods are not undone, so in a shared process they
    // would stay in force for the tests that follow.
    QVMO_RUN_ALONE_IN_PROCESS();
    service().setReply(Host::Portal, "GET", "/hooked", Reply::text("12345"));
    // Creation: add the replacement under the prefixed name and exchange.
    Class sessionClass = NSURLSession::staticClass();
    SEL create = QV_SEL("dataTaskWithRequest:completionHandler:");
    SEL hookCreate = QV_SEL("hook_dataTaskWithRequest:completionHandler:");
    // Adding fails if the class already has a method of this name, hence the assertion. The type
    // encoding is copied from the original because both implementations must be callable through
    // either selector.
    ASSERT_TRUE(class_addMethod(sessionClass, hookCreate, imp_implementationWithBlock(
                                    [](NSURLSession* self, const std::shared_ptr<NSURLRequest>& r,
                                       const NSURLSessionDataTaskCompletionHandler& c) { return HookHolder::dataTask(self, r, c); }),
                                method_getTypeEncoding(class_getInstanceMethod(sessionClass, create))));
    // Swaps the two implementations, so existing callers of the plain selector reach the hook.
    // Running it a second time would swap them back.
    method_exchangeImplementations(class_getInstanceMethod(sessionClass, create),
                                   class_getInstanceMethod(sessionClass, hookCreate));

    // Resume: find the concrete class from a probe task and wrap every class that declares resume.
    auto probeSession = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration());
    auto probe = probeSession->dataTaskWithURL(nullptr);
    ASSERT_TRUE(probe);
    int wrapped = 0;
    // The lookup also finds inherited methods, so the walk goes up from the concrete class and
    // stops at the first ancestor that neither declares nor inherits resume.
    for (Class cls = object_getClass(probe.get()); cls && class_getInstanceMethod(cls, QV_SEL("resume"));
         cls = class_getSuperclass(cls)) {
        unsigned count = 0;
        Method* methods = class_copyMethodList(cls, &count);
        bool declares = false;
        // The copied list holds only the class's own methods. Without this check, a class that
        // merely inherits resume would lead to its ancestor's method, which would then be wrapped
        // twice and log twice.
        for (unsigned i = 0; i < count; ++i) declares = declares || method_getName(methods[i]) == QV_SEL("resume");
        free(methods);
        if (!declares) continue;
        Method original = class_getInstanceMethod(cls, QV_SEL("resume"));
        // Must be read before the replacement is set; read afterwards, it would be the replacement
        // itself, calling itself forever.
        IMP kept = method_getImplementation(original);
        method_setImplementation(original, imp_implementationWithBlock([kept, cls](NSURLSessionTask* self) {
            hookLog.push_back(std::string("resume at ") + class_getName(cls));
            callImp(kept, self, QV_SEL("resume"));
        }));
        ++wrapped;
    }
    probe->cancel();
    probeSession->finishTasksAndInvalidate();
    // At least the concrete class and one ancestor declare resume, which is what makes wrapping
    // every level matter.
    EXPECT_GE(wrapped, 2);
    // Drops whatever creating the probe logged, so the comparison below starts from an empty log.
    hookLog.clear();

    Outcome out;
    auto task = NSURLSession::sharedSession()->dataTaskWithURL(NSURL::URLWithString(http(Host::Portal, "/hooked")),
                                                               out.handler());
    task->resume();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    EXPECT_EQ(out.data, "12345");
    std::string concrete = object_getClassName(task.get());
    // One resume call logs twice because the concrete class's implementation goes on to its
    // ancestor's. The "5" is the length of the body "12345", logged by the wrapped handler before
    // it calls the test's own.
    EXPECT_EQ(hookLog, (std::vector<std::string>{"create /portal/hooked", "resume at " + concrete,
                                                 "resume at NSURLSessionTask", "handler 5"}));
    // The handler-less variant goes through the same creation message.
    hookLog.clear();
    // The task is never resumed, so the creation entry stands alone, with no resume or handler
    // entry after it.
    NSURLSession::sharedSession()->dataTaskWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(http(Host::Portal, "/hooked"))));
    EXPECT_EQ(hookLog, (std::vector<std::string>{"create /portal/hooked"}));
}

}  // namespace
