// The screen life-cycle hooks on controllers of this executable (its main image): each
// class is prepared in its first +initialize, each call traced once, in the class whose
// instance it is, and the appearance feeds the page flow and the trail.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSMethodReplacement.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSUIAgent.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "RVSAppAgent/ui/_priv_RVSVexaPageInfoRecord.h"
#include "RVSAppAgent/ui/_priv_RVSVexaUITrackerLogger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIViewController.h"
#include "tests/agent-hooks/HooksTestSupport.h"

namespace screenhookstest {

using namespace rvs;
using namespace hookstest;

// The method bodies below bump these, not the hooks, so a count shows that a replaced method still
// reaches the body it stands in front of, once for one load. They outlive a single test, hence the
// reset in SetUp.
int gOwnLoads = 0, gInheritedLoads = 0, gBaseLoads = 0, gSubLoads = 0;

// Registers viewDidLoad in its own method table (see QV_METHOD below), so preparing the class has
// a body to keep.
class HookOwnLoadVC : public UIViewController {
    QV_OBJECT(HookOwnLoadVC)
public:
    void ownLoad() {
        ++gOwnLoads;
        advance(10);
    }
};

// Overrides the C++ virtual and registers no viewDidLoad, so to the runtime the method is
// inherited and preparing the class has to add one.
class HookInheritLoadVC : public UIViewController {
    QV_OBJECT(HookInheritLoadVC)
protected:
    void viewDidLoadImpl() override {
        ++gInheritedLoads;
        advance(10);
    }
};

class HookBaseVC : public UIViewController {
    QV_OBJECT(HookBaseVC)
public:
    void baseLoad() {
        ++gBaseLoads;
        advance(10);
    }
};

// A subclass and a superclass that are both prepared. One load passes through both replaced
// methods, and it must be traced for HookSubVC alone, the class of the instance.
class HookSubVC : public HookBaseVC {
    QV_OBJECT(HookSubVC)
public:
    void subLoad() {
        ++gSubLoads;
        // The lookup starts at HookBaseVC itself, so it finds that class's replaced viewDidLoad,
        // which goes on to baseLoad.
        msgSendSuper(this, HookBaseVC::staticClass(), QV_SEL("viewDidLoad"));
    }
};

// Must stay without instances and messages in this executable: the first message would run
// +initialize and prepare the class, and the checks on an unused class would fail.
class HookNeverUsedVC : public UIViewController {
    QV_OBJECT(HookNeverUsedVC)
};

// Unlike HookNeverUsedVC this one is instantiated and loads its view, so a missing marker shows an
// exemption and not mere lack of use.
class HookAvoidedVC_Proxy : public UIViewController {
    QV_OBJECT(HookAvoidedVC_Proxy)
};

class HookTwiceVC : public UIViewController {
    QV_OBJECT(HookTwiceVC)
};

class HookShownVC : public UIViewController {
    QV_OBJECT(HookShownVC)
};

// Phases that take the times the test sets.
int64_t gLoadMs = 0, gWillMs = 0, gDidMs = 0;
// Each phase moves the test clock by a set amount, so the length of the page load is an exact sum
// and no test has to sleep.
class HookTimedVC : public UIViewController {
    QV_OBJECT(HookTimedVC)
protected:
    void viewDidLoadImpl() override { advance(gLoadMs); }
    void viewWillAppearImpl(bool) override { advance(gWillMs); }
    void viewDidAppearImpl(bool) override { advance(gDidMs); }
};

// Keys of the life-cycle items (category 1) in the windows admitted so far.
std::vector<std::string> lifeCycleKeys(const std::string& prefix) {
    std::vector<std::string> keys;
    // Sees admitted windows only, so a caller has to wait for them first, as waitForWindows does.
    for (const auto& assistant : _priv_RVSVEXA_VCSBuffer::sharedObj().buff()) {
        for (const auto& item : itemsOf(assistant->traceInfo)) {
            if (item->category == RVSTraceCategory_ViewLifeCycle && item->key.str().starts_with(prefix)) {
                // Gives for example "HookSubVC#viewDidLoad in
                // MobileView/Controller/HookSubVC#loading", which checks the item and the window
                // it landed in together.
                keys.push_back(item->key.str() + " in " + assistant->controllerName.str());
            }
        }
    }
    return keys;
}

class ScreenHooksTest : public HooksTest {
protected:
    void SetUp() override {
        gOwnLoads = gInheritedLoads = gBaseLoads = gSubLoads = 0;
        HooksTest::SetUp();
    }
};

}  // namespace screenhookstest

using namespace screenhookstest;

// The quoted names, without the namespace, are the ones the expected trace keys and the prepared
// selectors are built from.
QV_REGISTER_CLASS_AS(screenhookstest::HookOwnLoadVC, "HookOwnLoadVC", UIViewController,
                     QV_METHOD("viewDidLoad", ownLoad))
QV_REGISTER_CLASS_AS(screenhookstest::HookInheritLoadVC, "HookInheritLoadVC", UIViewController)
QV_REGISTER_CLASS_AS(screenhookstest::HookBaseVC, "HookBaseVC", UIViewController, QV_METHOD("viewDidLoad", baseLoad))
QV_REGISTER_CLASS_AS(screenhookstest::HookSubVC, "HookSubVC", screenhookstest::HookBaseVC,
                     QV_METHOD("viewDidLoad", subLoad))
QV_REGISTER_CLASS_AS(screenhookstest::HookNeverUsedVC, "HookNeverUsedVC", UIViewController)
QV_REGISTER_CLASS_AS(screenhookstest::HookAvoidedVC_Proxy, "HookAvoidedVC_Proxy", UIViewController)
QV_REGISTER_CLASS_AS(screenhookstest::HookTwiceVC, "HookTwiceVC", UIViewController)
QV_REGISTER_CLASS_AS(screenhookstest::HookShownVC, "HookShownVC", UIViewController)
QV_REGISTER_CLASS_AS(screenhookstest::HookTimedVC, "HookTimedVC", UIViewController)

TEST_F(ScreenHooksTest, OwnAndInheritedLoadsAreTracedOnceAndASuperCallInTheSubclass) {
    // In a fresh process the first round also prepares the two classes and the second finds them
    // prepared; both must give one trace for one load.
    for (int i = 0; i < 2; ++i) {
        std::make_shared<HookOwnLoadVC>()->view();
        std::make_shared<HookInheritLoadVC>()->view();
    }
    std::make_shared<HookSubVC>()->view();
    EXPECT_EQ(gOwnLoads, 2);
    EXPECT_EQ(gInheritedLoads, 2);
    EXPECT_EQ(gSubLoads, 1);
    EXPECT_EQ(gBaseLoads, 1) << "the super call reaches the base body";
    // Two rounds of two screens and one HookSubVC make five; the super call must not add a sixth.
    ASSERT_TRUE(waitForWindows(5));
    auto keys = lifeCycleKeys("Hook");
    // Sorted so that the comparison does not depend on the order in which windows were admitted.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "HookInheritLoadVC#viewDidLoad in MobileView/Controller/HookInheritLoadVC#loading",
                        "HookInheritLoadVC#viewDidLoad in MobileView/Controller/HookInheritLoadVC#loading",
                        "HookOwnLoadVC#viewDidLoad in MobileView/Controller/HookOwnLoadVC#loading",
                        "HookOwnLoadVC#viewDidLoad in MobileView/Controller/HookOwnLoadVC#loading",
                        "HookSubVC#viewDidLoad in MobileView/Controller/HookSubVC#loading",
                    }));
    // Both prepared classes keep their own bodies under the prepared names.
    EXPECT_TRUE(RVSClassDeclaresMethod(HookSubVC::staticClass(), QV_SEL("rvs_HookSubVC_viewDidLoad")));
    EXPECT_TRUE(RVSClassDeclaresMethod(HookBaseVC::staticClass(), QV_SEL("rvs_HookBaseVC_viewDidLoad")));
    // With no body of its own to keep, the class gains a plain viewDidLoad and no rvs_ copy.
    EXPECT_TRUE(RVSClassDeclaresMethod(HookInheritLoadVC::staticClass(), QV_SEL("viewDidLoad")));
    EXPECT_FALSE(RVSClassDeclaresMethod(HookInheritLoadVC::staticClass(), QV_SEL("rvs_HookInheritLoadVC_viewDidLoad")));
}

TEST_F(ScreenHooksTest, UnusedExemptAndPlatformClassesStayUnprepared) {
    std::make_shared<HookAvoidedVC_Proxy>()->view();
    std::make_shared<UIViewController>()->view();
    const SEL marker = sel_registerName(kRVSViewControllerMarker);
    EXPECT_FALSE(RVSClassDeclaresMethod(HookNeverUsedVC::staticClass(), marker));
    // The class still responds to viewDidLoad through UIViewController; the check holds because
    // the helper looks at the class's own methods. The next one asks the metaclass, where class
    // methods such as +initialize live.
    EXPECT_FALSE(RVSClassDeclaresMethod(HookNeverUsedVC::staticClass(), QV_SEL("viewDidLoad")));
    // Only its +initialize was replaced at the start.
    EXPECT_TRUE(RVSClassDeclaresMethod(object_getClass(platform::rt::classAsObject(HookNeverUsedVC::staticClass())),
                                       QV_SEL("rvs_jump_initialize:")));
    EXPECT_FALSE(RVSClassDeclaresMethod(HookAvoidedVC_Proxy::staticClass(), marker));
    EXPECT_FALSE(RVSClassDeclaresMethod(UIViewController::staticClass(), marker));
}

// The runtime runs +initialize once for a class, so the second preparation has to be forced by
// sending the hook's selector directly. Comparing both the number of methods and the
// implementation catches an added method as well as a second swap.
TEST_F(ScreenHooksTest, ASecondPreparationLogsAndChangesNothing) {
    std::make_shared<HookTwiceVC>()->view();
    Class cls = HookTwiceVC::staticClass();
    IMP before = class_getMethodImplementation(cls, QV_SEL("viewDidLoad"));
    unsigned count = 0;
    // The caller owns the copied list; just the count is wanted here.
    free(class_copyMethodList(cls, &count));
    RVSSetDebugLogEnabled(true);
    msgSend(cls, QV_SEL("rvs_jump_initialize:"), static_cast<SEL>(nullptr));
    RVSSetDebugLogEnabled(false);
    unsigned after = 0;
    free(class_copyMethodList(cls, &after));
    EXPECT_EQ(after, count);
    EXPECT_EQ(class_getMethodImplementation(cls, QV_SEL("viewDidLoad")), before);
    EXPECT_NE(logged().find("RVSDebugLog: 重复hook "), std::string::npos) << logged();
}

// The page flow needs the Session bit; the trail needs the Crash bit and a length other than -1.
// Each of the last three rows takes away one of these.
TEST_F(ScreenHooksTest, AppearanceFeedsPageFlowAndTrailOnlyWithTheirBits) {
    const struct {
        uint32_t mask;
        int32_t trailLength;
        bool page, trail;
    } cases[] = {
        {RVSOption_UI | RVSOption_Session | RVSOption_Crash, 20, true, true},
        {RVSOption_UI | RVSOption_Crash, 20, false, true},
        {RVSOption_UI | RVSOption_Session | RVSOption_Crash, -1, true, false},
        {RVSOption_UI | RVSOption_Session, 20, true, false},
    };
    auto& pages = _priv_RVSVexaPageInfoRecord::sharedInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        RVSAgentState::setFeatureMask(c.mask);
        _priv_RVSConfig::sharedConfig().setCRASH_TRAIL_NODES_MAX_COUNT(c.trailLength);
        // Without this, the HookShownVC left current by the first row would still be there in the
        // second, where the page flow is off and must not name it.
        pages.pushToVCStack(std::make_shared<HookOwnLoadVC>(), 1);  // another screen in front
        // The logger is shared by the rows, so the growth is compared and not the size.
        const auto trailBefore = _priv_RVSVexaUITrackerLogger::sharedObject().render(-1).size();
        show(std::make_shared<HookShownVC>());
        EXPECT_EQ(pages.currentPageForTesting() == std::optional<std::string>("HookShownVC"), c.page);
        EXPECT_EQ(_priv_RVSVexaUITrackerLogger::sharedObject().render(-1).size() - trailBefore, c.trail ? 1u : 0u);
    }
}

// The bounds are exclusive on both sides: 1000+1000+2000 = 4000 is not slow and 4001 is, while
// 100000+10000+10000 = 120000 is no longer counted.
TEST_F(ScreenHooksTest, PhasesSummingPastTheStutterValueAndUnder120000MsAreASlowPage) {
    const struct {
        int64_t load, will, did;
        std::string title;
        bool slow;
    } cases[] = {
        {1000, 1000, 2000, "", false},
        {1000, 1000, 2001, "", true},
        {1000, 1000, 2001, "Orders", true},
        {100000, 10000, 10000, "", false},
    };
    auto& events = _priv_RVSVexaInterfaceEventLogger::shareObject();
    events.render();  // none left from before
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load + c.will + c.did);
        gLoadMs = c.load;
        gWillMs = c.will;
        gDidMs = c.did;
        auto controller = std::make_shared<HookTimedVC>();
        if (!c.title.empty()) controller->setTitle(c.title);
        const double start = static_cast<double>(clock->nowMs());
        show(controller);
        auto rows = events.render();
        // An empty optional means no slow page. The assertion stops the test before the rows are
        // read through it. Rendering also empties the logger, which is why a later row again finds
        // exactly one event.
        ASSERT_EQ(rows.has_value(), c.slow);
        if (!c.slow) continue;
        ASSERT_EQ(rows->size(), 1u);
        const auto& row = *(*rows)[0].arrayValue();
        // The start is reported in whole seconds, rounded down: 12999 ms gives 12.
        EXPECT_EQ(row[0].toInteger(), static_cast<int64_t>(start / 1000));
        EXPECT_EQ(row[1].toInteger(), c.load + c.will + c.did);
        EXPECT_EQ(row[2].toInteger(), 0);
        EXPECT_EQ(row[3].toString(), "HookTimedVC");
        EXPECT_EQ(row[4].toString(), c.title) << "the screen's title, empty without one";
        EXPECT_EQ(row[5].toString(), "HookTimedVC#viewLoading");
        // The three phases, each against the page-load start.
        const std::string tree = row[6].toString();
        for (const char* phase : {"HookTimedVC#viewDidLoad", "HookTimedVC#viewWillAppear:", "HookTimedVC#viewDidAppear:"})
            EXPECT_NE(tree.find(phase), std::string::npos) << tree;
        // Both slow rows use the same times: the last phase starts after 1000+1000 = 2000 ms and
        // ends 2001 ms later, at 4001. This holds because the clock moves by the phases' own
        // steps.
        EXPECT_NE(tree.find("[2000,4001,\"HookTimedVC#viewDidAppear:\""), std::string::npos) << tree;
    }
}
