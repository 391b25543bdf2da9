// The version drop-downs of both containers against the fake service, with the
// real notification centre: the rows and what a tap stores and reports, and the
// range chain: the container's range notification, the refetch, the chosen
// version found again (or gone), the follow-up notification to the pages, a
// failed or refused fetch, and overlapping changes answered in reverse order.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/AppSettings.h"
#include "app/Common.h"
#include "app/NotificationText.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Keychain.h"
#include "appmon/VersionTableView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "tests/appmon/AppmonTestSupport.h"

using nlohmann::ordered_json;
using qvfake::Host;
using qvfake::Reply;

namespace {

// The 2001 in the path is the application that SetUp stores. A picker using its own argument, 999,
// would ask at another path and miss these replies.
constexpr const char* kVersions = "/mobileApplication/selectFilter/2001/versionList";
constexpr const char* kNewRange = "3600000";  // sent as 60 minutes

struct Version {
    int64_t id;
    std::string name;
    // Absent and empty are different inputs: the first leaves the title as the bare name, the
    // second adds empty brackets.
    std::optional<std::string> agentName = std::nullopt;
};

Reply versionsReply(const std::vector<Version>& versions) {
    ordered_json data = ordered_json::array();
    for (const auto& v : versions) {
        ordered_json entry{{"id", v.id}, {"mobileAppId", 2001}, {"name", v.name}, {"ctime", 1}};
        // The field is left out altogether when there is no agent name, so the reply can carry
        // both the missing and the empty case.
        if (v.agentName) entry["agentName"] = *v.agentName;
        data.push_back(entry);
    }
    return Reply::json({{"data", data}});
}

// The names each picker answers to, spelled out here rather than taken from the picker.
struct VersionPickerKind {
    const char* name;
    std::function<std::shared_ptr<VersionPickerTableView>()> make;
    // Posted by the container when a range is chosen; the picker answers it by fetching the list
    // again.
    const char* rangeNotification;
    const char* nameKey;
    const char* rowKey;
    // Posted once the picker has dealt with the range change; the pages listen for this one.
    const char* followUp;
    // Belongs to the container. The range test sets it beforehand to prove that the picker leaves
    // it alone.
    const char* versionIdKey;
};

// Both pickers get the same arguments, and both values differ from what SetUp stores: 7776000000
// ms would be sent as 129600 minutes, so a request for 30 shows that the stored range was used.
const VersionPickerKind kVersionPickers[] = {
    {"VersionTableView", [] { return VersionTableView::initWithMobileAppId("999", "7776000000"); },
     QVNotification::ChangeAppListTimePeriod, QVKey::versionName, QVKey::ChangeVersionIndexPath,
     QVNotification::ChangeAppTimePeriod, QVKey::versionId},
    {"KeyUrlVersionTableView", [] { return KeyUrlVersionTableView::initWithMobileAppId("999", "7776000000"); },
     QVNotification::ChangeKeyTimePeriod, QVKey::keyUrlVersionName, QVKey::ChangeKeyUrlVersionIndexPath,
     QVNotification::ChangeKeyUrlVersionTimePeriod, QVKey::keyVersionId},
};

class VersionOwner : public NSObject {
    QV_OBJECT(VersionOwner)
public:
    // Set by the test before the first tap, because the two kinds store the chosen name under
    // different keys.
    const char* nameKey = "";
    // Each identifier with the name key as it stood during the call.
    std::vector<std::pair<std::string, std::optional<std::string>>> heard;
    void didSelectVersionIndex(std::string id) {
        heard.emplace_back(std::move(id), NSUserDefaults::standardUserDefaults()->stringForKey(nameKey));
    }
};

// One follow-up notification as the pages see it.
struct FollowUp {
    std::optional<std::string> period;
    std::optional<std::string> nameKey;
    int64_t rowKey;
    bool errorShown;
};

// Holds a signed-in session, a window with one screen, and the follow-ups heard so far. A test
// normally opens a picker, listens, announces a range and then checks what was recorded.
class VersionPicker : public appmontest::ReportHostCopyTest {
protected:
    void SetUp() override {
        // The base comes first, as the lines below already use its service and its store.
        ReportHostCopyTest::SetUp();
        AppSettings::useService(service().baseUrl(Host::Collector, qvfake::Scheme::Http));
        defaults()->setObject(platform::PlistValue("2001"), QVKey::mobileAppId);
        // 1800000 ms is 30 minutes, which is the query that the default reply below answers.
        defaults()->setObject(platform::PlistValue("1800000"), QVKey::timePeriod);
        // Signed in with the credentials a token refresh sends.
        defaults()->setBool(true, QVKey::login_status);
        for (const char* key : {QVKey::code, QVKey::user_name}) defaults()->setObject(platform::PlistValue("demo"), key);
        defaults()->setObject(platform::PlistValue("dev-1"), QVKey::device);
        // Filed under "demo", the same account name that is stored as user_name above.
        platform::KeychainPasswords::setPassword("pw", QVKeychain::passwordService, "demo");
        // The reply is bound to the 30-minute query, so a test can give another range its own
        // answer without changing the first load. "2.0" lands in section 2, as section 0 is the
        // row for all versions.
        service().setReply(Host::Report, "POST", kVersions, versionsReply({{71, "2.1"}, {72, "2.0"}}),
                           {{"timePeriod", "30"}});
        // The new token differs from the one that the tests store, so a finished refresh can be
        // seen in the defaults.
        service().setReply(Host::Auth, "POST", "/api/auth/token.json",
                           Reply::json({{"status", 200}, {"data", {{"token", "tok2"}, {"year", "2026"}}}}));
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The observers capture this fixture, and the notification centre outlives it. A test that
        // stops at a failed ASSERT skips its own removal, so every kind is removed here.
        for (const auto& kind : kVersionPickers) NSNotificationCenter::defaultCenter()->removeObserver(this, kind.followUp, nullptr);
        ReportHostCopyTest::TearDown();
    }

    // A picker of the kind placed in the screen, its first reply in.
    std::shared_ptr<VersionPickerTableView> open(const VersionPickerKind& kind, double height = 100) {
        auto picker = kind.make();
        picker->setFrame(CGRectMake(0, 0, 180, height));
        screen->view()->addSubview(picker);
        // Waits for the first list, so a later range change starts from known rows. It is EXPECT
        // because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(appmontest::pumpUntil([&] { return picker->appVersionVM()->rowNumber() > 0; }));
        picker->layoutIfNeeded();
        return picker;
    }
    void listen(const VersionPickerKind& kind) {
        followUps.clear();
        // The kind is captured by copy, so the handler does not depend on the caller's reference.
        // Call this once per picker and remove the observer afterwards, or each notification is
        // recorded twice.
        NSNotificationCenter::defaultCenter()->addObserver(this, kind.followUp, nullptr, [this, kind](const NSNotification& n) {
            followUps.push_back({NotificationText::of(n), defaults()->stringForKey(kind.nameKey),
                                 defaults()->integerForKey(kind.rowKey), errorShown()});
        });
    }
    // What a container does on a time choice: announce, then store the range.
    static void chooseRange(const VersionPickerKind& kind, const std::string& period) {
        // Observers run inside this call, while AppDetailTimePeriod still holds the earlier range,
        // so the new range has to travel in the notification's text.
        NSNotificationCenter::defaultCenter()->postNotificationName(kind.rangeNotification,
                                                                    NotificationText::withText(period));
        defaults()->setObject(platform::PlistValue(period), QVKey::AppDetailTimePeriod);
    }
    bool errorShown() const {
        // Looks only at direct subviews of the screen's view; the cast gives null for the pickers
        // and other views, which are passed over.
        for (const auto& v : screen->view()->subviews())
            if (auto hud = std::dynamic_pointer_cast<ProgressOverlay>(v); hud && hud->isShowing()) return true;
        return false;
    }
    // Each version is a section with a single row, so the section identifies the choice. The -1
    // keeps "nothing selected" apart from section 0, all versions.
    static int64_t selectedSection(const std::shared_ptr<VersionPickerTableView>& picker) {
        auto path = picker->indexPathForSelectedRow();
        return path ? path->section() : -1;
    }
    static std::string title(const std::shared_ptr<VersionPickerTableView>& picker, int64_t section) {
        auto cell = std::dynamic_pointer_cast<VersionTableViewCell>(
            picker->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, section)));
        // The placeholder turns a row without a cell into a readable mismatch instead of a null
        // access.
        return cell ? cell->titleLabel()->text() : "(no cell)";
    }

    std::shared_ptr<UIWindow> window = UIWindow::initWithFrame(UIScreen::mainScreen()->bounds());
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::vector<FollowUp> followUps;
};

TEST_F(VersionPicker, ListsTheStoredApplicationsVersionsUnderAllVersionsAndATapStoresTheNameBeforeTheOwnerHears) {
    // Three versions share the name "2.1" and differ only in the agent name, so the titles test
    // how that field is shown and the identifiers tell the rows apart.
    service().setReply(Host::Report, "POST", kVersions,
                       versionsReply({{71, "2.1", "agent-a"}, {72, "2.1"}, {73, "2.1", ""}}), {{"timePeriod", "30"}});
    for (const auto& kind : kVersionPickers) {
        SCOPED_TRACE(kind.name);
        service().clearRequests();
        // Any write to the row key would replace this 4. It also shows that opening a picker
        // selects section 0 whatever row is stored.
        defaults()->setInteger(4, kind.rowKey);
        // Taller than the default of 100, since title() can only read rows that are on screen.
        auto picker = open(kind, 300);
        auto sent = service().requestsTo(Host::Report, kVersions);
        ASSERT_EQ(sent.size(), 1u) << "the stored application and range, not the arguments";
        EXPECT_EQ(sent[0].query["timePeriod"], "30");

        // One section for all versions and one for each of the three in the reply.
        ASSERT_EQ(picker->numberOfSections(), 4);
        EXPECT_EQ(title(picker, 0), "所有版本");
        EXPECT_EQ(title(picker, 1), "2.1(agent-a)");
        EXPECT_EQ(title(picker, 2), "2.1") << "no agent name";
        EXPECT_EQ(title(picker, 3), "2.1()") << "an empty agent name";
        EXPECT_EQ(selectedSection(picker), 0);

        auto owner = std::make_shared<VersionOwner>();
        owner->nameKey = kind.nameKey;
        picker->versionDelegate = owner;
        picker->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 3));
        picker->userSelectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
        using Heard = std::pair<std::string, std::optional<std::string>>;
        // The stored name is the bare "2.1", without the brackets of the title. Choosing all
        // versions reports an empty identifier but stores the row's own text as the name.
        EXPECT_EQ(owner->heard, (std::vector<Heard>{{"73", "2.1"}, {"", "所有版本"}}));
        EXPECT_EQ(defaults()->integerForKey(kind.rowKey), 4) << "a choice leaves the row key alone";
    }
}

TEST_F(VersionPicker, AsksForTheListsStoredRangeAndForThirtyMinutesUntilTheListHasOne) {
    const struct {
        const char* what;
        std::optional<std::string> stored;  // "timePeriod"
        const char* minutes;
    } cases[] = {
        {"the list's range", "21600000", "360"},
        {"no range picked on the home screen", std::nullopt, "30"},
        {"an empty range", "", "30"},
    };
    // Set without a query, so the 360-minute request is answered too; the reply from SetUp covers
    // only 30.
    service().setReply(Host::Report, "POST", kVersions, versionsReply({{71, "2.1"}}));
    for (const auto& kind : kVersionPickers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.what);
            // The range is stored in milliseconds and sent in minutes: 21600000 / 60000 = 360.
            if (c.stored) defaults()->setObject(platform::PlistValue(*c.stored), QVKey::timePeriod);
            else defaults()->removeObjectForKey(QVKey::timePeriod);
            service().clearRequests();
            auto picker = open(kind);
            auto sent = service().requestsTo(Host::Report, kVersions);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].query["timePeriod"], c.minutes);
            // The screen holds on to its subviews, so without this the pickers of earlier cases
            // would pile up in it.
            picker->removeFromSuperview();
        }
    }
}

TEST_F(VersionPicker, ARangeChangeFindsTheChosenVersionAgainAndOnlyThenTellsThePages) {
    struct Case {
        const char* what;
        std::optional<std::string> chosen;  // the name key before the change
        Reply reply;                        // for the new range
        // Expected when the pages hear. The key starts at 2, so 0 means that it was reset and 2
        // after a failed fetch means that it was left alone.
        int64_t rowKey;
        std::optional<std::string> nameKey;
        // The section selected at the end, where 0 is the row for all versions.
        int64_t selected;
        bool errorShown = false;
        bool tokenRefreshed = false;
    };
    // The search goes by name and takes the first match: with "2.0", "2.1", "2.1" in sections 1 to
    // 3, choosing "2.1" gives section 2, although the stored identifier 72 belongs to "2.0". A
    // version that is gone clears the name, while a failed or refused fetch keeps both keys but
    // selects section 0.
    const Case cases[] = {
        {"no version chosen", std::nullopt, versionsReply({{71, "2.1"}, {72, "2.0"}}), 0, std::nullopt, 0},
        {"the chosen version now in section 3", "2.0",
         versionsReply({{80, "3.0"}, {81, "2.2"}, {72, "2.0"}, {82, "1.9"}, {83, "1.8"}, {84, "1.7"}, {85, "1.6"}}), 3,
         "2.0", 3},
        {"the chosen version gone", "1.0", versionsReply({{71, "2.1"}, {72, "2.0"}}), 0, std::nullopt, 0},
        {"two versions of one name", "2.1", versionsReply({{72, "2.0"}, {73, "2.1"}, {74, "2.1"}}), 2, "2.1", 2},
        {"a failed fetch", "2.0", Reply::dropped(), 2, "2.0", 0, true},
        {"a refused token", "2.0", Reply::json({{"status", -1}}), 2, "2.0", 0, true, true},
    };
    for (const auto& kind : kVersionPickers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.what);
            // Bound to 60 minutes, so opening the picker still gets the normal list and only the
            // range change meets this reply.
            service().setReply(Host::Report, "POST", kVersions, c.reply, {{"timePeriod", "60"}});
            service().clearRequests();
            Common::hideProgress(screen.get());  // an earlier case's error
            // An earlier refused case leaves "tok2" behind; without this reset the wait for the
            // refresh would succeed at once.
            defaults()->setObject(platform::PlistValue("tok 1"), QVKey::token);
            if (c.chosen) defaults()->setObject(platform::PlistValue(*c.chosen), kind.nameKey);
            else defaults()->removeObjectForKey(kind.nameKey);
            defaults()->setInteger(2, kind.rowKey);  // where "2.0" stood before
            defaults()->setObject(platform::PlistValue("72"), kind.versionIdKey);
            auto picker = open(kind);
            listen(kind);

            chooseRange(kind, kNewRange);
            // The announcement has already reached the picker, so the change is counted by now.
            // The count returns to zero after a failure as well, so one wait serves all the cases.
            ASSERT_TRUE(appmontest::pumpUntil([&] { return picker->pendingRangeChanges() == 0; }));

            ASSERT_EQ(followUps.size(), 1u) << "the pages always follow the range the container stored";
            EXPECT_EQ(followUps[0].period, kNewRange);
            EXPECT_EQ(followUps[0].rowKey, c.rowKey) << "stored before the pages hear";
            EXPECT_EQ(followUps[0].nameKey, c.nameKey);
            EXPECT_EQ(followUps[0].errorShown, c.errorShown);
            // Even when the chosen version is gone, its identifier stays as it was.
            EXPECT_EQ(defaults()->stringForKey(kind.versionIdKey), "72") << "only the container writes it";
            EXPECT_EQ(selectedSection(picker), c.selected);
            if (c.tokenRefreshed) {
                // The refresh is waited for separately, as it may finish after the follow-up has
                // been posted.
                EXPECT_TRUE(appmontest::pumpUntil([&] { return defaults()->stringForKey(QVKey::token) == "tok2"; }));
                EXPECT_EQ(service().requestsTo(Host::Auth, "/api/auth/token.json").size(), 1u);
                // All versions plus the two from the 30-minute reply.
                EXPECT_EQ(picker->numberOfSections(), 3) << "the rows of the earlier range stay";
            }
            if (c.selected > 0) {
                auto row = picker->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, c.selected));
                // The offset that puts the row's middle at the picker's middle: for a height of
                // 100, the row's middle less 50. It is not limited to the scroll range, so a case
                // needs enough rows around the chosen one.
                double middle = CGRectGetMidY(row) - picker->frame().size.height / 2;
                EXPECT_TRUE(appmontest::pumpUntil([&] { return picker->contentOffset().y == middle; }))
                    << picker->contentOffset().y << " against " << middle;
            }
            picker->removeFromSuperview();
            // The next case listens to the same notification; a leftover observer would record it
            // twice and break the count of one.
            NSNotificationCenter::defaultCenter()->removeObserver(this, kind.followUp, nullptr);
        }
    }
}

TEST_F(VersionPicker, OfTwoOverlappingRangeChangesOnlyTheNewestCompletesTheChain) {
    // The older change's reply comes last; whichever comes first, only the newer posts.
    for (const auto& kind : kVersionPickers) {
        SCOPED_TRACE(kind.name);
        // The delay makes the 60-minute answer arrive after the 360-minute one. It holds only
        // "2.0", in section 1, so using it by mistake would show as a 1 where 2 is expected.
        service().setReply(Host::Report, "POST", kVersions,
                           versionsReply({{72, "2.0"}}).withDelay(std::chrono::milliseconds(800)),
                           {{"timePeriod", "60"}});
        service().setReply(Host::Report, "POST", kVersions, versionsReply({{71, "2.1"}, {72, "2.0"}}),
                           {{"timePeriod", "360"}});
        defaults()->setObject(platform::PlistValue("2.0"), kind.nameKey);
        auto picker = open(kind);
        listen(kind);

        chooseRange(kind, kNewRange);
        // Nothing is pumped between the two choices, so the first is still unanswered when the
        // second begins.
        chooseRange(kind, "21600000");
        // Waits until no change is pending, not just for a first follow-up, so a post made by the
        // older change while it is pending would appear as a second entry.
        ASSERT_TRUE(appmontest::pumpUntil([&] { return picker->pendingRangeChanges() == 0; }));

        ASSERT_EQ(followUps.size(), 1u);
        EXPECT_EQ(followUps[0].period, "21600000");
        EXPECT_EQ(followUps[0].rowKey, 2);
        EXPECT_EQ(selectedSection(picker), 2);
        // The picker must also keep the newer range as its own; the older change may not put
        // 3600000 back.
        EXPECT_EQ(picker->timePeriod, "21600000");
        picker->removeFromSuperview();
        NSNotificationCenter::defaultCenter()->removeObserver(this, kind.followUp, nullptr);
    }
}

}  // namespace

// The selector name is bound to the method here, outside the unnamed namespace but in the same
// source file, where the class is still visible.
QV_REGISTER_CLASS(VersionOwner, NSObject, QV_METHOD("didSelectVersionIndex:", didSelectVersionIndex))
