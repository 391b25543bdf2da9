// The request base against the fake service on loopback: a request builder in
// the console's pattern, its view model, the shared serializer state, the
// report host check, the error display of failed requests and the settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/AppSettings.h"
#include "app/BaseModel.h"
#include "app/BaseNetManager.h"
#include "app/BaseViewModel.h"
#include "app/Common.h"
#include "app/ServiceURL.h"
#include "app/SessionKeys.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/net/NSURLError.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/ShownTexts.h"
#include "tests/support/TempDir.h"
#include "tests/support/console/ScopedNoLanguageHeader.h"

using qvfake::Host;
using qvfake::Reply;

namespace {

// Reply models of a demo endpoint, named along the JSON path.
class DemoDataModel : public BaseModel {
public:
    QV_JSON_DECLARE(DemoDataModel)
    int64_t ID = 0;
    std::string name;
};

class DemoModel : public BaseModel {
public:
    QV_JSON_DECLARE(DemoModel)
    int64_t status = 0;
    std::vector<std::shared_ptr<DemoDataModel>> data;
};

// The account host answers its status as text.
class AccountCheckModel : public BaseModel {
public:
    QV_JSON_DECLARE(AccountCheckModel)
    std::string status;
};

QV_JSON_DEFINE(DemoDataModel, QV_FIELD_KEY(ID, "id"), QV_FIELD(name))
QV_JSON_DEFINE(DemoModel, QV_FIELD(status), QV_FIELD(data))
QV_JSON_DEFINE(AccountCheckModel, QV_FIELD(status))

// A request builder written the way every builder of the console is.
class DemoNetManager : public BaseNetManager {
public:
    static DataTask getDemoListCompletionHandle(const std::string& url, ModelCompletion<DemoModel> handler) {
        platform::PlistDictionary params{{"_qv_auth_token", storedText(QVKey::token)},
                                         {"authkey", storedText(QVKey::authKey)},
                                         {"timePeriod", storedText(QVKey::timePeriod)}};
        return POSTModel<DemoModel>(url, params, std::move(handler));
    }
};

// A view model in the console's pattern: keeps the newest reply, calls back always.
class DemoViewModel : public BaseViewModel {
public:
    std::shared_ptr<DemoModel> model;
    int completions = 0;
    void getDataFromNetCompleteHandle(const std::string& url, CompletionHandler done) {
        auto tag = requestGeneration.next();
        std::weak_ptr<DemoViewModel> weak = std::static_pointer_cast<DemoViewModel>(self());
        setDataTask(DemoNetManager::getDemoListCompletionHandle(
            url, [weak, tag, done](const std::shared_ptr<DemoModel>& reply, const std::optional<NSError>& error) {
                auto vm = weak.lock();
                if (!vm) return;
                ++vm->completions;
                if (!error && vm->requestGeneration.isCurrent(tag)) {
                    vm->model = reply;
                    vm->dataArr()->assign(reply->data.begin(), reply->data.end());
                }
                done(error);
            }));
    }
};

struct Outcome {
    bool called = false;
    std::optional<NSError> error;
    bool onMain = false;
    BaseViewModel::CompletionHandler handler() {
        return [this](const std::optional<NSError>& e) {
            called = true;
            error = e;
            onMain = NSThread::isMainThread();
        };
    }
};

bool pumpUntil(const std::function<bool()>& done) { return NSRunLoop::mainRunLoop()->runUntil(done, 10); }

class RequestBase : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void SetUp() override {
        qvtest::FakeServiceTest::SetUp();
        AppSettings::useService(service().baseUrl(Host::Collector, qvfake::Scheme::Http));
    }
    static std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }
    Outcome fetch(const std::shared_ptr<DemoViewModel>& vm, const std::string& url) {
        Outcome out;
        vm->getDataFromNetCompleteHandle(url, out.handler());
        EXPECT_TRUE(pumpUntil([&] { return out.called; }));
        return out;
    }
    qvtest::SandboxHome home;
};

TEST_F(RequestBase, BuilderPostsItsParametersInTheQueryAndMapsTheReplyIntoItsModel) {
    defaults()->setObject(platform::PlistValue("tok 1"), QVKey::token);
    defaults()->setObject(platform::PlistValue(int64_t(3600000)), QVKey::timePeriod);
    service().setReply(Host::Portal, "POST", "/api/list.json",
                       Reply::text(R"({"status":200,"data":[{"id":7,"name":"首页"},{"id":"8"}]})",
                                   "text/html; charset=utf-8"));
    auto vm = std::make_shared<DemoViewModel>();
    auto out = fetch(vm, AppSettings::current().portalHost + "/api/list.json");

    ASSERT_FALSE(out.error) << out.error->description();
    EXPECT_TRUE(out.onMain);
    ASSERT_TRUE(vm->model);
    EXPECT_EQ(vm->model->status, 200);
    ASSERT_EQ(vm->model->data.size(), 2u);
    EXPECT_EQ(vm->model->data[0]->ID, 7);
    EXPECT_EQ(vm->model->data[0]->name, "首页");
    EXPECT_EQ(vm->model->data[1]->ID, 8);
    EXPECT_EQ(vm->model->data[1]->name, "") << "a key the reply lacks leaves the member empty";
    EXPECT_EQ(vm->dataArr()->size(), 2u);

    auto sent = service().requestsTo(Host::Portal, "/api/list.json");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].query.at("_qv_auth_token"), "tok 1");
    EXPECT_EQ(sent[0].query.at("authkey"), "") << "nothing stored: sent as the empty string";
    EXPECT_EQ(sent[0].query.at("timePeriod"), "3600000");
    EXPECT_TRUE(sent[0].body.empty());
    EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded;charset=utf8");
    ASSERT_TRUE(vm->dataTask());
    EXPECT_EQ(vm->dataTask()->originalRequest()->timeoutInterval(), BaseNetManager::kPostTimeout);
}

TEST_F(RequestBase, TimeOutIsSharedStateSetBeforeEachPostAndGetAndAHeaderStays) {
    qvtest::ScopedNoLanguageHeader noHeaderBefore;
    service().setReply(Host::Auth, "POST", "/api/auth/token.json", Reply::json({{"status", 200}}));
    service().setReply(Host::Report, "GET", "/chart", Reply::json({{"status", 200}}));
    std::string auth = AppSettings::current().authHost + "/api/auth/token.json";
    int done = 0;
    auto count = [&done](const platform::PlistValue&, const std::optional<NSError>&) { ++done; };

    auto before = BaseNetManager::POST(auth, std::nullopt, count);
    ASSERT_TRUE(pumpUntil([&] { return done == 1; }));
    BaseNetManager::setValue("zh-cn", "X-Accept-Language");
    auto get = BaseNetManager::GET(service().url(Host::Report, "/chart", qvfake::Scheme::Http), std::nullopt, count);
    auto post = BaseNetManager::POST(auth, platform::PlistDictionary{{"a", "1"}}, count);
    ASSERT_TRUE(pumpUntil([&] { return done == 3; }));

    EXPECT_EQ(get->originalRequest()->timeoutInterval(), BaseNetManager::kGetTimeout);
    EXPECT_EQ(post->originalRequest()->timeoutInterval(), BaseNetManager::kPostTimeout);
    auto tokens = service().requestsTo(Host::Auth, "/api/auth/token.json");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_FALSE(tokens[0].hasHeader("X-Accept-Language"));
    EXPECT_EQ(tokens[1].header("X-Accept-Language"), "zh-cn") << "a header set once goes with every later request";
    EXPECT_EQ(service().requestsTo(Host::Report, "/chart").at(0).header("X-Accept-Language"), "zh-cn");
    EXPECT_EQ(BaseNetManager::sharedHTTPManager(), BaseNetManager::sharedHTTPManager());
    EXPECT_NE(before, post);
}

TEST_F(RequestBase, StatusesOfEveryKindOfHostReachTheViewModelAsTheyCame) {
    struct Case {
        Host host;
        std::string path;
        int64_t status;
    } cases[] = {{Host::Auth, "/api/auth/token.json", -1},
                 {Host::Report, "/mobileApplication/list", -1},
                 {Host::AlarmReport, "/alarm/list", 0},
                 {Host::Netmon, "/netClient/login.do", -2},
                 {Host::Netmon, "/netClient/chart.do", 300},
                 {Host::Netmon, "/netClient/login.do", 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.status));
        service().setReply(c.host, "POST", c.path, Reply::json({{"status", c.status}}));
        auto vm = std::make_shared<DemoViewModel>();
        auto out = fetch(vm, service().url(c.host, c.path, qvfake::Scheme::Http));
        EXPECT_FALSE(out.error);
        ASSERT_TRUE(vm->model);
        EXPECT_EQ(vm->model->status, c.status);
        EXPECT_TRUE(vm->dataArr()->empty());
    }

    for (const char* status : {"success", "fail", "over"}) {
        service().setReply(Host::Account, "POST", "/check", Reply::json({{"status", status}}));
        std::shared_ptr<AccountCheckModel> model;
        bool called = false;
        BaseNetManager::POSTModel<AccountCheckModel>(
            AppSettings::current().accountHost + "/check", std::nullopt,
            [&](const std::shared_ptr<AccountCheckModel>& m, const std::optional<NSError>&) {
                model = m;
                called = true;
            });
        ASSERT_TRUE(pumpUntil([&] { return called; }));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->status, status);
    }
}

TEST_F(RequestBase, OnlyTheNewestReplyIsAppliedWhileEveryCompletionRuns) {
    std::string url = service().url(Host::Portal, "/list", qvfake::Scheme::Http);
    service().setReplies(Host::Portal, "POST", "/list",
                         {Reply::json({{"status", 200}, {"data", {{{"name", "old"}}}}}).withDelay(std::chrono::milliseconds(400)),
                          Reply::json({{"status", 200}, {"data", {{{"name", "new"}}}}})});
    auto vm = std::make_shared<DemoViewModel>();
    Outcome first, second;
    vm->getDataFromNetCompleteHandle(url, first.handler());
    ASSERT_TRUE(service().waitForRequests(1, std::chrono::seconds(5)));
    vm->getDataFromNetCompleteHandle(url, second.handler());
    ASSERT_TRUE(pumpUntil([&] { return first.called && second.called; }));
    EXPECT_EQ(vm->completions, 2);
    ASSERT_TRUE(vm->model);
    EXPECT_EQ(vm->model->data.at(0)->name, "new") << "the older reply arrived last and was not applied";
}

// Screens show what a failed request gives them on the key window's screen.
class RequestErrorDisplay : public RequestBase {
protected:
    void SetUp() override {
        RequestBase::SetUp();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    std::string shown() {
        auto hud = ProgressOverlay::HUDForView(screen->view());
        return hud && hud->isShowing() ? hud->labelText : "(nothing)";
    }
    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
};

TEST_F(RequestErrorDisplay, TransportErrorsArriveWithThePlatformsDescriptionsAndShowTheirTexts) {
    service().setReply(Host::Portal, "POST", "/dropped", Reply::dropped());
    service().setReply(Host::Portal, "POST", "/broken", Reply::text("<html>", "text/html"));
    service().setReply(Host::Portal, "POST", "/image", Reply::text("GIF89a", "image/gif"));
    struct Case {
        std::string url;
        long code;
        std::string description;
        std::string byMessage, byCode;
    } cases[] = {
        {service().url(Host::Portal, "/dropped", qvfake::Scheme::Http), NSURLErrorNetworkConnectionLost,
         "网络连接已中断。", ShownText::timedOut, ShownText::connectionLost},
        {"http://127.0.0.1:1/closed", NSURLErrorCannotConnectToHost, "未能连接到服务器。", ShownText::timedOut,
         ShownText::connectionFailed},
        {service().url(Host::Portal, "/broken", qvfake::Scheme::Http), 3840, "", ShownText::timedOut,
         ShownText::connectionFailed},
        {service().url(Host::Portal, "/image", qvfake::Scheme::Http), NSURLErrorCannotDecodeContentData, "",
         ShownText::timedOut, ShownText::connectionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto vm = std::make_shared<DemoViewModel>();
        auto out = fetch(vm, c.url);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code(), c.code);
        if (!c.description.empty()) {
            EXPECT_EQ(out.error->localizedDescription(), c.description);
        }
        EXPECT_FALSE(vm->model);
        Common::showErrorMsg(screen.get(), out.error->localizedDescription());
        EXPECT_EQ(shown(), c.byMessage);
        Common::showErrorCode(screen.get(), out.error->code());
        EXPECT_EQ(shown(), c.byCode);
        size_t showing = 0;
        for (const auto& v : screen->view()->subviews()) {
            auto hud = std::dynamic_pointer_cast<ProgressOverlay>(v);
            showing += hud && hud->isShowing();
        }
        EXPECT_EQ(showing, 1u) << "each text replaced the last";
    }
    // The two platform descriptions the table names, from the platform itself.
    Common::showErrorMsg(screen.get(), platform::urlError(NSURLErrorTimedOut).localizedDescription());
    EXPECT_EQ(shown(), ShownText::timedOutTryLater);
    Common::showErrorMsg(screen.get(), platform::urlError(NSURLErrorNotConnectedToInternet).localizedDescription());
    EXPECT_EQ(shown(), ShownText::notConnected);
}

TEST_F(RequestErrorDisplay, ACancelledRequestShowsNothingAndChangesNothing) {
    service().setReply(Host::Portal, "POST", "/slow", Reply::json({{"status", 200}}).withDelay(std::chrono::seconds(3)));
    auto loading = ProgressOverlay::showHUDAddedTo(screen->view(), false);
    auto vm = std::make_shared<DemoViewModel>();
    Outcome out;
    vm->getDataFromNetCompleteHandle(service().url(Host::Portal, "/slow", qvfake::Scheme::Http), out.handler());
    vm->cancelTask();
    ASSERT_TRUE(pumpUntil([&] { return out.called; }));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code(), NSURLErrorCancelled);
    Common::showErrorCode(screen.get(), out.error->code());
    EXPECT_EQ(ProgressOverlay::HUDForView(screen->view()), loading);
    EXPECT_TRUE(loading->isShowing()) << "the overlay already shown stays";

    auto idle = std::make_shared<BaseViewModel>();
    idle->cancelTask();  // never fetched: nothing to act on
    idle->suspendTask();
    idle->resumeTask();
    EXPECT_EQ(idle->dataArr(), idle->dataArr());
    EXPECT_TRUE(idle->dataArr()->empty());
}

TEST(ServiceURL, ReportHostIsAcceptedOnlyAsHttpsOrHttpToThisMachine) {
    const std::pair<const char*, bool> table[] = {
        {"https://report.example.com/", true},     {"https://report.example.com:8443/app/", true},
        {"HTTPS://Report.Example.com", true},      {"http://127.0.0.1:4000/report/", true},
        {"http://127.8.9.10/report", true},        {"http://localhost:80/", true},
        {"http://[::1]:4000/report", true},        {"https://[2001:db8::1]/", true},
        {"http://report.example.com/", false},     {"http://10.0.0.1/report", false},
        {"http://127.0.0.1.evil.com/", false},     {"ftp://127.0.0.1/", false},
        {"https://user@report.example.com/", false}, {"https://report.example.com/?x=1", false},
        {"https://report.example.com/#x", false},  {"https://report example.com/", false},
        {"https://:443/", false},                  {"https://host:99999/", false},
        {"javascript:alert(1)", false},            {"", false},
        {"garbage", false},                        {"https://host\n.com/", false},
    };
    for (const auto& [url, ok] : table) EXPECT_EQ(ServiceURL::isAcceptableServiceBase(url), ok) << url;
}

TEST_F(RequestBase, ReportHostFromTheSignInIsJoinedAsStoredAndARefusedOneSendsNothing) {
    service().setReply(Host::Report, "POST", "/push/register.json", Reply::json({{"status", 200}}));
    service().setReply(Host::Report, "POST", "/mobileApplication/list", Reply::json({{"status", 200}}));
    auto send = [](std::string_view path, BaseNetManager::Join join) {
        std::optional<NSError> error;
        std::shared_ptr<DemoModel> model;
        bool called = false;
        auto task = BaseNetManager::POSTReportModel<DemoModel>(
            path, join, std::nullopt, [&](const std::shared_ptr<DemoModel>& m, const std::optional<NSError>& e) {
                model = m;
                error = e;
                called = true;
            });
        EXPECT_TRUE(pumpUntil([&] { return called; }));
        return std::tuple{task, model, error};
    };

    defaults()->setObject(platform::PlistValue(service().baseUrl(Host::Report, qvfake::Scheme::Http) + "/"), QVKey::appHost);
    auto [t1, m1, e1] = send("push/register.json", BaseNetManager::Join::Direct);
    EXPECT_TRUE(t1 && m1 && !e1);
    defaults()->setObject(platform::PlistValue(service().baseUrl(Host::Report, qvfake::Scheme::Http)), QVKey::appHost);
    auto [t2, m2, e2] = send("mobileApplication/list", BaseNetManager::Join::Slash);
    EXPECT_TRUE(t2 && m2 && !e2);
    EXPECT_EQ(service().requests().size(), 2u);

    for (const char* refused : {"http://report.example.com/", "report", ""}) {
        defaults()->setObject(platform::PlistValue(refused), QVKey::appHost);
        auto [task, model, error] = send("mobileApplication/list", BaseNetManager::Join::Slash);
        EXPECT_FALSE(task);
        EXPECT_FALSE(model);
        ASSERT_TRUE(error) << refused;
        EXPECT_EQ(error->code(), NSURLErrorUnsupportedURL);
    }
    defaults()->removeObjectForKey(QVKey::appHost);
    EXPECT_EQ(BaseNetManager::reportURL("x", BaseNetManager::Join::Slash), std::nullopt);
    EXPECT_EQ(service().requests().size(), 2u) << "nothing went to a refused host";
}

TEST_F(RequestBase, FreeTextInAQueryPathReachesTheServiceIntact) {
    service().setReply(Host::Portal, "POST", "/feedback.json", Reply::json({{"status", 200}}));
    const std::string text = "a&b=c #1 + 2% 反馈?/x";
    std::string url = BaseNetManager::percentPathWithPath(AppSettings::current().portalHost + "/feedback.json",
                                                          {{"content", text}, {"count", int64_t(3)}, {"token", ""}});
    EXPECT_EQ(url.find(' '), std::string::npos);
    bool called = false;
    BaseNetManager::POST(url, std::nullopt, [&](const platform::PlistValue&, const std::optional<NSError>& e) {
        EXPECT_FALSE(e);
        called = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return called; }));
    auto sent = service().requestsTo(Host::Portal, "/feedback.json");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, (std::map<std::string, std::string>{{"content", text}, {"count", "3"}, {"token", ""}}));
    EXPECT_EQ(BaseNetManager::percentPathWithPath("http://h/p q", {}), "http://h/p%20q");
}

TEST(AppSettings, DefaultsFileHostsAndRefusals) {
    qvtest::SandboxHome home;
    auto defaults = AppSettings::defaults();
    EXPECT_EQ(defaults.authHost, "http://127.0.0.1:18480/auth");
    EXPECT_EQ(defaults.netmonBase, "http://127.0.0.1:18480/netmon/netClient");
    EXPECT_EQ(defaults.agentKey, "c0ffee11aa22bb33cc44dd55ee66ff70");
    ASSERT_TRUE(AppSettings::load()) << "no file: the defaults";
    EXPECT_EQ(AppSettings::current().alarmReportHost, "http://127.0.0.1:18480/alarm-report");

    qvtest::writeFile(AppSettings::defaultPath(), R"({"service": "https://svc.example.com/", "caFile": "/tmp/ca.pem",
        "hosts": {"netmon": "https://nm.example.com/netClient/"}, "push": {"appId": "id2"}})");
    ASSERT_TRUE(AppSettings::load());
    auto s = AppSettings::current();
    EXPECT_EQ(s.authHost, "https://svc.example.com/auth");
    EXPECT_EQ(s.portalHost, "https://svc.example.com/portal");
    EXPECT_EQ(s.netmonBase, "https://nm.example.com/netClient");
    EXPECT_EQ(s.pushAppId, "id2");
    EXPECT_EQ(s.pushAppKey, defaults.pushAppKey);
    EXPECT_EQ(s.extraCAFile, "/tmp/ca.pem");

    qvtest::TempDir dir;
    const std::pair<const char*, const char*> bad[] = {
        {"plain.json", R"({"hosts": {"auth": "http://auth.example.com"}})"},
        {"type.json", R"({"agentKey": 5})"},
        {"push.json", R"({"push": ["x"]})"},
        {"broken.json", R"({"service": )"},
        {"array.json", "[]"},
    };
    for (const auto& [name, text] : bad) {
        qvtest::writeFile(dir.path() + "/" + name, text);
        EXPECT_FALSE(AppSettings::load(dir.path() + "/" + name)) << name;
    }
    EXPECT_FALSE(AppSettings::load(dir.path() + "/missing.json"));
    EXPECT_EQ(AppSettings::current().authHost, "https://svc.example.com/auth") << "a bad file changed nothing";
}

}  // namespace
