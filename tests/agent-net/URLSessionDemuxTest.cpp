// The demultiplexing session on real loopback requests: each owner hears only its own
// task, on its own thread and in its modes; owners that leave a callback out get the
// platform's default answer; nothing reaches an owner after its task completed.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "RVSAppAgent/net/_priv_RVSVexaURLSessionDemux.h"
#include "platform/foundation/NSThread.h"
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/RealWait.h"

using namespace rvs;
using qvfake::Host;
using qvfake::Reply;
using qvfake::Scheme;

namespace demuxtest {
namespace {

const NSRunLoopMode kOwnerMode = "DemuxOwnerMode";

// Where and how a callback reached its owner.
struct Heard {
    std::string callback;
    uint64_t taskId = 0;
    uint64_t thread = 0;
    NSRunLoopMode mode;
};

}  // namespace
}  // namespace demuxtest

// An owner that answers the reply, data and end callbacks and notes where each ran.
class DemuxTestOwner : public NSObject {
    QV_OBJECT(DemuxTestOwner)
public:
    std::mutex mutex;  // guards heard and body
    std::vector<demuxtest::Heard> heard;
    std::string body;
    std::atomic<bool> done{false};

    std::vector<demuxtest::Heard> calls() {
        std::lock_guard lock(mutex);
        return heard;
    }

protected:
    void note(const char* callback, NSURLSessionTask* task) {
        std::lock_guard lock(mutex);
        heard.push_back({callback, task ? task->taskIdentifier() : 0, NSThread::currentThread()->number(),
                         NSRunLoop::currentRunLoop()->currentMode()});
    }
    void reply(NSURLSession*, NSURLSessionTask* task, const std::shared_ptr<NSURLResponse>&,
               const NSURLSessionResponseDispositionHandler& decide) {
        note("response", task);
        decide(NSURLSessionResponseAllow);
    }
    void data(NSURLSession*, NSURLSessionTask* task, const std::string& d) {
        note("data", task);
        std::lock_guard lock(mutex);
        body += d;
    }
    void completed(NSURLSession*, NSURLSessionTask* task, const NSError*) {
        note("complete", task);
        done = true;
    }
};
QV_REGISTER_CLASS(DemuxTestOwner, NSObject,
    QV_METHOD("URLSession:dataTask:didReceiveResponse:completionHandler:", reply),
    QV_METHOD("URLSession:dataTask:didReceiveData:", data),
    QV_METHOD("URLSession:task:didCompleteWithError:", completed))

// An owner that hears only the end: the demultiplexer answers everything else.
class DemuxTestEndOnlyOwner : public NSObject {
    QV_OBJECT(DemuxTestEndOnlyOwner)
public:
    std::atomic<bool> done{false};
    std::optional<NSError> error;

protected:
    void completed(NSURLSession*, NSURLSessionTask*, const NSError* e) {
        if (e) error = *e;
        done = true;
    }
};
QV_REGISTER_CLASS(DemuxTestEndOnlyOwner, NSObject, QV_METHOD("URLSession:task:didCompleteWithError:", completed))

namespace demuxtest {
namespace {

class URLSessionDemuxTest : public qvtest::FakeServiceTest {
protected:
    std::string fixtureSetName() const override { return ""; }
    void SetUp() override {
        qvtest::FakeServiceTest::SetUp();
        demux = _priv_RVSVexaURLSessionDemux::initWithConfiguration(
            NSURLSessionConfiguration::ephemeralSessionConfiguration());
    }
    void TearDown() override {
        // The session keeps its delegate until it is invalidated: the test's demultiplexer goes with it.
        demux->session()->invalidateAndCancel();
        qvtest::FakeServiceTest::TearDown();
    }
    std::shared_ptr<NSURLRequest> request(const std::string& path) {
        return NSURLRequest::requestWithURL(NSURL::URLWithString(service().url(Host::Netmon, path, Scheme::Http)));
    }

    // Starts a thread that makes the owner's task there and runs its loop in `runMode`
    // until the owner's end; the thread's number comes back once the task is resumed.
    struct OwnerThread {
        std::shared_ptr<NSThread> thread;
        std::atomic<uint64_t> number{0};
        std::shared_ptr<NSURLSessionDataTask> task;
        std::shared_ptr<RVSVexaURLSessionDemuxTaskInfo> info;  // as made, before the task ran
        std::atomic<bool> finished{false};
    };
    void runOwner(OwnerThread& t, const std::shared_ptr<NSURLRequest>& req, const std::shared_ptr<NSObject>& owner,
                  std::vector<NSRunLoopMode> modes, NSRunLoopMode runMode, std::function<bool()> done) {
        t.thread = NSThread::initWithBlock([&t, req, owner, modes, runMode, done, this] {
            t.task = demux->dataTaskWithRequest(req, owner, modes);
            t.info = demux->taskInfoForTask(t.task.get());
            t.number = NSThread::currentThread()->number();
            t.task->resume();
            NSRunLoop::currentRunLoop()->runUntil(done, 10, runMode);
            t.finished = true;
        });
        t.thread->start();
    }
    static void waitFor(const std::atomic<bool>& flag) {
        const auto until = qvtest::realDeadline(10);
        while (!flag && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(flag);
    }

    std::shared_ptr<_priv_RVSVexaURLSessionDemux> demux;
};

TEST_F(URLSessionDemuxTest, TheSessionIsMadeOnceWithASerialQueueOfItsName) {
    EXPECT_EQ(demux->session()->sessionDescription(), "rvs_webview_session");
    EXPECT_EQ(demux->sessionDelegateQueue()->name(), "rvs_webview_session");
    EXPECT_EQ(demux->sessionDelegateQueue()->maxConcurrentOperationCount(), 1);
    EXPECT_FALSE(demux->dataTaskWithRequest(nullptr, std::make_shared<DemuxTestOwner>(), {}));
    EXPECT_FALSE(demux->dataTaskWithRequest(request("/demux/none"), nullptr, {}));
}

TEST_F(URLSessionDemuxTest, TwoOwnersOnTwoThreadsEachHearOnlyTheirOwnTaskThereInTheirModes) {
    service().setReply(Host::Netmon, "GET", "/demux/a", Reply::text("alpha"));
    service().setReply(Host::Netmon, "GET", "/demux/b", Reply::text("bravo"));
    auto a = std::make_shared<DemuxTestOwner>(), b = std::make_shared<DemuxTestOwner>();
    OwnerThread ta, tb;
    runOwner(ta, request("/demux/a"), a, {kOwnerMode}, kOwnerMode, [&] { return a->done.load(); });
    // No modes: the default mode alone.
    runOwner(tb, request("/demux/b"), b, {}, NSDefaultRunLoopMode, [&] { return b->done.load(); });
    waitFor(ta.finished);
    waitFor(tb.finished);

    EXPECT_EQ(a->body, "alpha");
    EXPECT_EQ(b->body, "bravo");
    EXPECT_NE(ta.number.load(), tb.number.load());
    EXPECT_EQ(tb.info->modes(), std::vector<NSRunLoopMode>{NSDefaultRunLoopMode});
    for (auto [owner, t, mode] : {std::tuple{a.get(), &ta, kOwnerMode}, std::tuple{b.get(), &tb, NSDefaultRunLoopMode}}) {
        const auto calls = owner->calls();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.front().callback, "response");
        EXPECT_EQ(calls.back().callback, "complete");
        for (const auto& call : calls) {
            SCOPED_TRACE(call.callback);
            EXPECT_EQ(call.taskId, t->task->taskIdentifier());
            EXPECT_EQ(call.thread, t->number.load());
            EXPECT_EQ(call.mode, mode);
        }
    }
    // Each record went with its task's end.
    EXPECT_FALSE(demux->taskInfoForTask(ta.task.get()));
    EXPECT_FALSE(demux->taskInfoForTask(tb.task.get()));
}

TEST_F(URLSessionDemuxTest, AnOwnerThatLeavesCallbacksOutGetsTheDefaultAnswers) {
    service().setReply(Host::Netmon, "GET", "/demux/from", Reply::redirect(service().url(Host::Netmon, "/demux/to", Scheme::Http)));
    service().setReply(Host::Netmon, "GET", "/demux/to", Reply::text("landed"));
    auto owner = std::make_shared<DemuxTestEndOnlyOwner>();
    OwnerThread t;
    runOwner(t, request("/demux/from"), owner, {}, NSDefaultRunLoopMode, [&] { return owner->done.load(); });
    waitFor(t.finished);

    // The redirect was followed and the reply allowed: the body arrived.
    EXPECT_FALSE(owner->error);
    auto reply = std::dynamic_pointer_cast<NSHTTPURLResponse>(t.task->response());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->statusCode(), 200);
    EXPECT_EQ(t.task->countOfBytesReceived(), 6);

    // The callbacks the platform never sends, asked directly.
    auto proposed = NSCachedURLResponse::initWithResponse(reply, "landed");
    std::shared_ptr<NSCachedURLResponse> cacheAnswer;
    long challengeAnswer = -1;
    bool credentialGiven = true;
    auto* session = demux->session().get();
    msgSend(demux.get(), QV_SEL("URLSession:dataTask:willCacheResponse:completionHandler:"), session, t.task, proposed,
            RVSCacheResponseHandler([&](std::shared_ptr<NSCachedURLResponse> r) { cacheAnswer = r; }));
    msgSend(demux.get(), QV_SEL("URLSession:task:didReceiveChallenge:completionHandler:"), session, t.task,
            std::shared_ptr<NSObject>(), RVSChallengeHandler([&](long d, std::shared_ptr<NSObject> c) {
                challengeAnswer = d;
                credentialGiven = c != nullptr;
            }));
    EXPECT_EQ(cacheAnswer, proposed);
    EXPECT_EQ(challengeAnswer, 1);
    EXPECT_FALSE(credentialGiven);
}

TEST_F(URLSessionDemuxTest, CallbacksAfterTheTaskCompletedAreDropped) {
    service().setReply(Host::Netmon, "GET", "/demux/late", Reply::text("on time"));
    auto owner = std::make_shared<DemuxTestOwner>();
    OwnerThread t;
    std::atomic<bool> lateRan{false};
    runOwner(t, request("/demux/late"), owner, {}, NSDefaultRunLoopMode, [&] { return owner->done.load(); });
    waitFor(t.finished);
    const auto& info = t.info;
    const size_t heardBefore = owner->calls().size();

    // A late callback finds no record; a block still on its way to the owner's thread
    // finds the record without its thread.
    msgSend(demux.get(), QV_SEL("URLSession:dataTask:didReceiveData:"), demux->session().get(), t.task,
            std::string("late"));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->delegate());
    EXPECT_FALSE(info->thread());
    info->performBlockOnClientThread([&] { lateRan = true; });
    info->performBlock([&] { lateRan = true; });
    EXPECT_FALSE(lateRan);
    EXPECT_EQ(owner->calls().size(), heardBefore);
    EXPECT_EQ(owner->body, "on time");

    // Posted while the record was whole, run after its end: dropped on the owner's thread.
    auto record = RVSVexaURLSessionDemuxTaskInfo::initWithTask(t.task, owner, {NSDefaultRunLoopMode});
    std::atomic<int> ran{0};
    record->performBlock([&] { ++ran; });
    EXPECT_TRUE(NSRunLoop::currentRunLoop()->runUntil([&] { return ran == 1; }));
    record->performBlock([&] { ++ran; });
    record->invalidate();
    NSRunLoop::currentRunLoop()->runUntilIdle();
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace demuxtest
