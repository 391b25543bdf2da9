// Blocking calls replaced process-wide: real file, JSON, image and SQLite work through the
// platform's classes and an object-store stub, each a trace item
// of its category in the screen that runs it, or in the other-work list that an
// overlapping screen window claims.
#include <gtest/gtest.h>

#include <thread>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "RVSAppAgent/ui/_priv_RVSVexaInterfaceEventLogger.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/kits/SQLiteDatabase.h"
#include "platform/net/NSURLRequest.h"
#include "platform/ui/UIImage.h"
#include "tests/agent-hooks/HooksTestSupport.h"

namespace blockingcallstest {

using namespace rvs;
using namespace hookstest;

// Runs the test's work inside its viewDidLoad.
std::function<void()> gLoadWork;

// The 20 units of time on either side put the test's work strictly inside the load window, clear
// of its start and end.
class BlockingScreenVC : public UIViewController {
    QV_OBJECT(BlockingScreenVC)
protected:
    void viewDidLoadImpl() override {
        advance(20);
        // A test may leave the work unset, and calling an empty std::function throws.
        if (gLoadWork) gLoadWork();
        advance(20);
    }
};

// Count the calls that reach the stub's own bodies, which shows that a hook passes the call on and
// does not merely record it.
int gFetches = 0, gSaves = 0;

// A stand-in for an object store the app might carry.
class StubObjectContext : public NSObject {
    QV_OBJECT(StubObjectContext)
public:
    // Takes 7 units of time and returns the running count, so the first fetch after SetUp gives 1.
    // A caller that gets 1 back knows the result came through the hook.
    long fetch(std::shared_ptr<NSObject>, NSError*) {
        advance(7);
        return ++gFetches;
    }
    void save() { ++gSaves; }
};

// A class made at run time, under a name no earlier run of the test in this process took.
std::string freshClassName(const std::string& stem) {
    // Classes made at run time stay registered for the life of the process, and
    // objc_allocateClassPair gives no class for a name in use. Repeating a test therefore needs a
    // new name each time.
    static int made = 0;
    return stem + std::to_string(++made);
}

// Prepares the shared counters and work for each test, and reads back what the newest load window
// recorded.
class BlockingCallsTest : public HooksTest {
protected:
    void SetUp() override {
        gFetches = gSaves = 0;
        HooksTest::SetUp();
    }
    void TearDown() override {
        // The work captures locals of the test body by reference, and those are gone by now. A
        // screen loaded later must not find it still set.
        gLoadWork = nullptr;
        HooksTest::TearDown();
    }
    // The keys and categories of the items of the screen's load window.
    std::vector<std::pair<std::string, int32_t>> loadItems() {
        std::vector<std::pair<std::string, int32_t>> out;
        // When no window arrives the list stays empty, and the caller's comparison fails with a
        // readable difference instead of back() being called on an empty buffer.
        if (!waitForWindows(1)) return out;
        for (const auto& item : itemsOf(_priv_RVSVEXA_VCSBuffer::sharedObj().buff().back()->traceInfo)) {
            out.emplace_back(item->key, item->category);
        }
        return out;
    }
};

}  // namespace blockingcallstest

using namespace blockingcallstest;

// The stub is registered under the name and selectors of the object store's context class, which
// is how it appears in the trace. Both classes are registered outside the namespace, under names
// without it.
QV_REGISTER_CLASS_AS(blockingcallstest::BlockingScreenVC, "BlockingScreenVC", UIViewController)
QV_REGISTER_CLASS_AS(blockingcallstest::StubObjectContext, "NSManagedObjectContext", NSObject,
                     QV_METHOD("executeFetchRequest:error:", fetch), QV_METHOD("processPendingChanges", save))

TEST_F(BlockingCallsTest, FileJsonAndImageCallsOnTheMainThreadJoinTheScreen) {
    const std::string path = dir.file("cache.json");
    std::string parsed;
    // Runs later, inside view(). A failed ASSERT in it leaves the lambda and not the test, so the
    // checks after view() still run; parsed is then still empty and they fail too.
    gLoadWork = [&] {
        ASSERT_TRUE(NSData::dataWithBytes(R"({"k":"v"})")->writeToFile(path, true));
        auto data = NSData::initWithContentsOfFile(path);
        ASSERT_TRUE(data);
        NSError error;
        parsed = *NSJSONSerialization::JSONObjectWithData(data->bytes(), &error).dictionaryValue()->at("k").stringValue();
        auto out = NSOutputStream::outputStreamToMemory();
        out->open();
        EXPECT_GT(NSJSONSerialization::writeJSONObject(platform::PlistValue(platform::PlistArray{1}), out, 0, &error), 0);
        // Reads back the bytes just written to the memory stream, so both stream calls are checked
        // against the same value.
        auto in = NSInputStream::inputStreamWithData(out->dataWritten());
        in->open();
        EXPECT_EQ(NSJSONSerialization::JSONObjectWithStream(in, 0, &error), platform::PlistValue(platform::PlistArray{1}));
        // The JSON file serves as the image file: what counts is that an image object comes back.
        // The call is recorded under initWithContentsOfFile:, not under the name used here.
        EXPECT_TRUE(UIImage::imageWithContentsOfFile(path));
        // Null data gives no image, yet the call still leaves an item, the last in the list below.
        EXPECT_FALSE(UIImage::initWithData(nullptr));
    };
    std::make_shared<BlockingScreenVC>()->view();
    EXPECT_EQ(parsed, "v");
    using Item = std::pair<std::string, int32_t>;
    // The load itself comes first, then the calls in the order they were made. File work has
    // category 3, JSON 5 and images 4.
    EXPECT_EQ(loadItems(), (std::vector<Item>{
                               {"BlockingScreenVC#viewDidLoad", 1},
                               {"NSData#writeToFile:atomically:", 3},
                               {"NSData#initWithContentsOfFile:", 3},
                               {"NSJSONSerialization#JSONObjectWithData:options:error:", 5},
                               {"NSJSONSerialization#writeJSONObject:toStream:options:error:", 5},
                               {"NSJSONSerialization#JSONObjectWithStream:options:error:", 5},
                               {"UIImage#initWithContentsOfFile:", 4},
                               {"UIImage#initWithData:", 4},
                           }));
}

// Work on another thread does not join the screen directly. It goes to the other-work list, and a
// window that overlaps it in time takes it up when the windows are committed.
TEST_F(BlockingCallsTest, AWorkerThreadsFileWriteIsClaimedByTheOverlappingScreenWindow) {
    const std::string path = dir.file("blob.bin");
    gLoadWork = [&] {
        std::thread worker([&] {
            // The 0u selects the options:error: form, while the write outside the window uses
            // atomically:. The different keys let the checks below tell the two writes apart.
            ASSERT_TRUE(NSData::dataWithBytes(std::string(4096, 'x'))->writeToFile(path, 0u, nullptr));
        });
        // Joining inside the load makes the write finish before the window ends, so the overlap
        // does not depend on thread timing.
        worker.join();
    };
    // Outside every window the write stays in the other-work list.
    std::thread outside([&] { NSData::dataWithBytes("late")->writeToFile(dir.file("late.bin"), false); });
    outside.join();
    advance(10);  // before the screen's window begins
    std::make_shared<BlockingScreenVC>()->view();
    EXPECT_EQ(qvtest::readFile(path).size(), 4096u);
    // Looked up before the commit below, while the worker's write is still just an entry in the
    // shared list.
    bool inOtherWork = false;
    for (const auto& item : itemsOf(RVSOtherWorkTraceList()))
        inOtherWork |= item->key == "NSData#writeToFile:options:error:" && item->category == RVSTraceCategory_Storage;
    EXPECT_TRUE(inOtherWork);

    ASSERT_TRUE(waitForWindows(1));
    // Turns the recorded windows into the log center's per-screen data, where the claimed write
    // appears as a component of the screen with the prefix "BgMethod Storage/".
    _priv_RVSVEXA_VCSBuffer::sharedObj().commitToLogCenter();
    auto datas = _priv_RVSUILogCenter::sharedObject().uiDatas();
    ASSERT_EQ(datas.count("MobileView/Controller/BlockingScreenVC#loading"), 1u);
    const auto& components = datas.at("MobileView/Controller/BlockingScreenVC#loading")->componentDataList();
    ASSERT_EQ(components.count("BgMethod Storage/NSData/writeToFile:options:error:"), 1u);
    // The worker's write is counted once, and the one made before the window must be missing
    // altogether.
    EXPECT_EQ(components.at("BgMethod Storage/NSData/writeToFile:options:error:")->count, 1);
    EXPECT_EQ(components.count("BgMethod Storage/NSData/writeToFile:atomically:"), 0u) << "the write outside";
}

TEST_F(BlockingCallsTest, ObjectStoreAndDatabaseWrapperAreHookedWhenPresentAndTheAbsenceIsLogged) {
    auto context = std::make_shared<StubObjectContext>();
    // Made and opened before the screen loads, so the opening adds nothing to the window's items.
    platform::SQLiteDatabase database(dir.file("apps.db"));
    ASSERT_TRUE(database.open());
    std::optional<std::string> read;
    gLoadWork = [&] {
        // The selector is sent by name, with null arguments that the stub ignores. The 1 is the
        // stub's own count, handed back through the hook.
        EXPECT_EQ(msgSend<long>(context, QV_SEL("executeFetchRequest:error:"), std::shared_ptr<NSObject>(),
                                static_cast<NSError*>(nullptr)),
                  1);
        msgSend(context, QV_SEL("processPendingChanges"));
        EXPECT_TRUE(database.executeUpdate("CREATE TABLE t(name TEXT)"));
        const platform::SQLText name[] = {std::string("demo")};
        EXPECT_TRUE(database.executeUpdate("INSERT INTO t VALUES(?)", name));
        auto rows = database.executeQuery("SELECT name FROM t");
        if (rows && rows->rowCount() == 1) read = rows->row(0)[0];
        // The table does not exist, so this update fails. The caller must still get false, and the
        // failed call is recorded like the others, as the last item.
        EXPECT_FALSE(database.executeUpdate("INSERT INTO missing VALUES(1)")) << "a failure still comes back";
    };
    std::make_shared<BlockingScreenVC>()->view();
    EXPECT_EQ(gSaves, 1);
    EXPECT_EQ(read, "demo");
    using Item = std::pair<std::string, int32_t>;
    // The updates with and without arguments are recorded under this one long selector, so three
    // calls give three equal items.
    const Item update{"SQLiteDatabase#executeUpdate:error:withArgumentsInArray:orDictionary:orVAList:", 3};
    EXPECT_EQ(loadItems(), (std::vector<Item>{
                               {"BlockingScreenVC#viewDidLoad", 1},
                               {"NSManagedObjectContext#executeFetchRequest:error:", 3},
                               {"NSManagedObjectContext#processPendingChanges", 3},
                               update,
                               update,
                               {"SQLiteDatabase#executeQuery:withArgumentsInArray:orDictionary:orVAList:", 3},
                               update,
                           }));

    // Logging is on just for the two install calls, so the log shows what they report: one wrapper
    // that is absent and one that is found.
    RVSSetDebugLogEnabled(true);
    _priv_RVSUIAgent::hookDatabaseWrapperNamed("NoSuchDatabaseWrapper");
    _priv_RVSUIAgent::hookDatabaseWrapper();  // a second install changes nothing
    RVSSetDebugLogEnabled(false);
    EXPECT_NE(logged().find("database wrapper NoSuchDatabaseWrapper absent"), std::string::npos) << logged();
    EXPECT_NE(logged().find("database wrapper SQLiteDatabase found"), std::string::npos);
    // Uses the wrapper again after the repeated install. The delete must still reach the database,
    // leaving no rows where there was one.
    EXPECT_TRUE(database.executeUpdate("DELETE FROM t"));
    EXPECT_EQ(database.executeQuery("SELECT name FROM t")->rowCount(), 0u);
}

// Four pieces of work happen while a tap is open, and two become its children: the JSON parse on
// the main thread and the screen's load. The image load and the worker's parse are left out.
TEST_F(BlockingCallsTest, OnTheMainThreadAJsonParseJoinsTheOpenInteractionAndAnImageLoadDoesNot) {
    auto tap = RVSOpenInteractionSegment("BlockingScreenVC#tapped:");
    advance(30);
    NSJSONSerialization::JSONObjectWithData("[1]");
    UIImage::imageNamed("icon");
    std::thread worker([] { NSJSONSerialization::JSONObjectWithData("[2]"); });
    worker.join();
    std::make_shared<BlockingScreenVC>()->view();  // a screen opened by the tap joins it too
    // Takes the interaction off the stack of open ones before its children are read.
    _priv_RVSVexaInterfaceEventLogger::shareObject().theStack().pop(tap);

    std::vector<std::string> children;
    for (const auto& child : tap->childSegments()) children.push_back(child->segmentName());
    EXPECT_EQ(children, (std::vector<std::string>{"NSJSONSerialization#JSONObjectWithData:options:error:",
                                                  "BlockingScreenVC#viewDidLoad"}));
    // A failed comparison above does not stop the test, so this guards the access to the first
    // child.
    ASSERT_FALSE(tap->childSegments().empty());
    // The clock moved by 30 between opening the tap and the parse, so an entry time of 30 is
    // relative to the tap and not an absolute time.
    EXPECT_EQ(tap->childSegments()[0]->entryTime(), 30) << "against the interaction's start";
}

// The class part of an item's key comes from what the object answers to -class when the call is
// made. One object is given different classes in turn, and its key must follow.
TEST_F(BlockingCallsTest, AnInstanceIsNamedByTheClassItReportsAtTheTimeOfTheCall) {
    const SEL classSelector = sel_registerName("class");
    const std::string ownName = freshClassName("BlockingOwnNameData");
    // A subclass with no extra storage, so an existing NSData object can be switched to it. It has
    // no -class of its own at first and is reported under its own name.
    Class own = objc_allocateClassPair(NSData::staticClass(), ownName.c_str(), 0);
    ASSERT_TRUE(own);
    objc_registerClassPair(own);
    // Answers -class with its superclass, as observers' classes do.
    Class hiding = objc_allocateClassPair(NSData::staticClass(), freshClassName("BlockingHidingData").c_str(), 0);
    ASSERT_TRUE(hiding);
    // The encoding "#@:" means a method that returns a class and takes the object and the
    // selector. The block receives the object without the selector.
    ASSERT_TRUE(class_addMethod(hiding, classSelector,
                                imp_implementationWithBlock([](NSObject*) { return NSData::staticClass(); }), "#@:"));
    objc_registerClassPair(hiding);
    const std::string path = dir.file("named.bin");
    gLoadWork = [&] {
        auto data = NSData::dataWithBytes("x");
        // Changes the object's class and leaves its contents alone, so the writes below go on
        // working.
        object_setClass(data.get(), own);
        EXPECT_TRUE(data->writeToFile(path, false));
        object_setClass(data.get(), hiding);
        EXPECT_TRUE(data->writeToFile(path, false));
        // A class that starts answering -class itself after its instances were traced.
        object_setClass(data.get(), own);
        // The class has already been traced under its own name by the first write. A name
        // remembered from that call would be wrong now: the next key must say NSObject.
        ASSERT_TRUE(class_addMethod(own, classSelector,
                                    imp_implementationWithBlock([](NSObject*) { return NSObject::staticClass(); }),
                                    "#@:"));
        EXPECT_TRUE(data->writeToFile(path, false));
    };
    std::make_shared<BlockingScreenVC>()->view();
    using Item = std::pair<std::string, int32_t>;
    // Three writes by the same object give three different names, in the order the classes were
    // set.
    EXPECT_EQ(loadItems(), (std::vector<Item>{
                               {"BlockingScreenVC#viewDidLoad", 1},
                               {ownName + "#writeToFile:atomically:", 3},
                               {"NSData#writeToFile:atomically:", 3},
                               {"NSObject#writeToFile:atomically:", 3},
                           }));
}

// The hook has to find the body it passes the call on to at each call, from the object's class. A
// body remembered from an earlier call would miss the method added, and later replaced, on the
// subclass.
TEST_F(BlockingCallsTest, TheReplacedBodyIsTheOneASendWouldReachWhenClassesChangeBetweenCalls) {
    const std::string subName = freshClassName("BlockingBodyData");
    Class sub = objc_allocateClassPair(NSData::staticClass(), subName.c_str(), 0);
    ASSERT_TRUE(sub);
    objc_registerClassPair(sub);
    // The name under which the hook looks for the body to run. The subclass starts without one and
    // inherits NSData's.
    const SEL own = sel_registerName("rvs_writeToFile:atomically:");
    int ownBodyCalls = 0, replacedBodyCalls = 0;
    const std::string path = dir.file("body.bin");
    gLoadWork = [&] {
        auto data = NSData::dataWithBytes("first");
        object_setClass(data.get(), sub);
        EXPECT_TRUE(data->writeToFile(path, false));
        EXPECT_EQ(qvtest::readFile(path), "first") << "the platform's writer, inherited";
        // The subclass gains a body of its own under the hook's name, as a second install would give it.
        ASSERT_TRUE(class_addMethod(sub, own, imp_implementationWithBlock([&](NSObject*, std::string, bool) {
                                        // Counts the call and returns true without writing, so the
                                        // text "second" does not reach the file.
                                        ++ownBodyCalls;
                                        return true;
                                    }),
                                    "B@:@B"));
        auto second = NSData::dataWithBytes("second");
        object_setClass(second.get(), sub);
        EXPECT_TRUE(second->writeToFile(path, false));
        // The method found here is the subclass's own, because it was added above. Before that
        // step the lookup would have found the inherited one, and replacing it would have changed
        // NSData itself.
        method_setImplementation(class_getInstanceMethod(sub, own),
                                 imp_implementationWithBlock([&](NSObject*, std::string, bool) {
                                     ++replacedBodyCalls;
                                     // Returns false where the earlier body returned true, so the
                                     // caller's result shows which of the two ran.
                                     return false;
                                 }));
        EXPECT_FALSE(second->writeToFile(path, false));
        // A plain NSData object must still reach the platform's writer, which the file's final
        // content confirms.
        EXPECT_TRUE(NSData::dataWithBytes("third")->writeToFile(path, false)) << "NSData keeps its own";
    };
    std::make_shared<BlockingScreenVC>()->view();
    EXPECT_EQ(ownBodyCalls, 1);
    EXPECT_EQ(replacedBodyCalls, 1);
    EXPECT_EQ(qvtest::readFile(path), "third");
    using Item = std::pair<std::string, int32_t>;
    const Item subWrite{subName + "#writeToFile:atomically:", 3};
    // The three writes by subclass objects are recorded alike, whichever body ran; the fourth
    // carries NSData's name.
    EXPECT_EQ(loadItems(), (std::vector<Item>{{"BlockingScreenVC#viewDidLoad", 1},
                                              subWrite,
                                              subWrite,
                                              subWrite,
                                              {"NSData#writeToFile:atomically:", 3}}));
}
