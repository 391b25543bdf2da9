// The real qvmo program walks tools/walks/ui-hooks.txt against the fake service: the
// agent's screen hooks time the screens it shows, the flush on the way to the background
// posts them in "uiPerfMetrics", and the app session saved then carries the page flow.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using qvfake::Host;

namespace uihookswalk {

// The screen names of the "pageFlows" of each app session archive saved under the home
// folder (the archive keeps each value with its type: {"string": name}), in order.
std::vector<std::vector<std::string>> savedPageFlows(const std::string& home) {
    std::vector<std::vector<std::string>> flows;
    std::function<void(const nlohmann::ordered_json&, std::vector<std::string>&)> names =
        [&](const nlohmann::ordered_json& node, std::vector<std::string>& out) {
            if (node.is_object() && node.contains("string")) out.push_back(node["string"]);
            if (node.is_structured())
                for (const auto& value : node) names(value, out);
        };
    std::function<void(const nlohmann::ordered_json&)> find = [&](const nlohmann::ordered_json& node) {
        if (!node.is_structured()) return;
        for (const auto& [key, value] : node.items()) {
            if (key == "pageFlows") names(value, flows.emplace_back());
            else find(value);
        }
    };
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(home + "/Documents/RVSCache/RVSUndoneSession", error)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        find(nlohmann::ordered_json::parse(text.str(), nullptr, false));
    }
    return flows;
}

class UIHooksWalk : public qvtest::FakeServiceTest {};

TEST_F(UIHooksWalk, ScreensShownAreTimedAndTheSavedSessionNamesThemInOrder) {
    qvtest::TempDir home;
    ASSERT_FALSE(qvtest::runWalk("ui-hooks.txt", service().baseUrl(Host::Collector), service().caFile(), home.path())
                     .empty());

    std::string metrics;
    for (const auto& upload : service().requestsTo(Host::Collector, "/uploadMobileData")) {
        if (upload.body.find("\"uiPerfMetrics\"") != std::string::npos) metrics += upload.body;
    }
    ASSERT_FALSE(metrics.empty()) << "no uiPerfMetrics upload";
    // A phase of no measurable length makes no window. The applications screen takes
    // milliseconds to fill its list; the sign-in and settings screens build so little that
    // their load and their appearance may each end within the millisecond they began (the
    // settings screen did in about one walk in ten), leaving no window at all: their hooks
    // show in the page flow below.
    const std::string name = "ApplicationViewController";
    EXPECT_NE(metrics.find("\"MobileView/Controller/" + name + "#loading\""), std::string::npos);
    EXPECT_NE(metrics.find("\"Method ViewLoading/" + name + "/"), std::string::npos);
    // The platform's own controllers are never prepared.
    EXPECT_EQ(metrics.find("MobileView/Controller/UI"), std::string::npos);

    // One session saved on the way out: its pages in the order they came to the front,
    // the last being the provisional row of the page still in front.
    const auto flows = savedPageFlows(home.path());
    ASSERT_EQ(flows.size(), 1u);
    std::vector<std::string> screens;
    for (const auto& name : flows[0]) {
        if (name == "LoginViewController" || name == "ApplicationViewController" || name == "SettingViewController")
            screens.push_back(name);
    }
    EXPECT_EQ(screens, (std::vector<std::string>{"LoginViewController", "ApplicationViewController",
                                                 "SettingViewController", "ApplicationViewController"}))
        << testing::PrintToString(flows[0]);
    EXPECT_EQ(flows[0].back(), "ApplicationViewController");
}

// A handshake slower than the walk's screens: the walk waits for the agent's link before
// going to the background, so the flush there still posts the screens' windows.
TEST_F(UIHooksWalk, ALateHandshakeIsWaitedForBeforeTheFlush) {
    service().setReply(Host::Collector, "POST", "/initMobileApp",
                       qvfake::Reply::json({{"status", "success"},
                                            {"result",
                                             {{"enabled", 1},
                                              {"token", "late-upload-token"},
                                              {"did", "late-device"},
                                              {"cfg", {{"interval", 60}, {"features", 65535}}}}}})
                           .withDelay(std::chrono::seconds(6)));
    qvtest::TempDir home;
    ASSERT_FALSE(qvtest::runWalk("ui-hooks.txt", service().baseUrl(Host::Collector), service().caFile(), home.path())
                     .empty());
    ASSERT_EQ(service().requestsTo(Host::Collector, "/initMobileApp").size(), 1u);
    bool metrics = false;
    for (const auto& upload : service().requestsTo(Host::Collector, "/uploadMobileData")) {
        metrics = metrics || upload.body.find("\"uiPerfMetrics\"") != std::string::npos;
    }
    EXPECT_TRUE(metrics) << "no uiPerfMetrics upload";
}

}  // namespace uihookswalk
