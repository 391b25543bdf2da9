// A task resumed again after its end, inside the app's completion handler (or its
// delegate's) or from another thread while the list stores its record: the record stays
// as it was handed over. scripts/sanitize tsan-races runs this file under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "platform/foundation/Json.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "tests/agent-net/SessionHookFixture.h"

using namespace rvs;
using namespace agentnettest;
using qvfake::Host;
using qvfake::Reply;

// Runs `atEnd` with the task where the app hears of its end: its delegate's completion.
class RaceEndDelegate : public NSObject {
    QV_OBJECT(RaceEndDelegate)
public:
    std::function<void(NSURLSessionTask*)> atEnd;

protected:
    void completed(NSURLSession*, NSURLSessionTask* task, const NSError*) { atEnd(task); }
};

QV_REGISTER_CLASS(RaceEndDelegate, NSObject, QV_METHOD("URLSession:task:didCompleteWithError:", completed))

namespace resumedtaskracetest {
namespace {

enum class Resume { InsideHandler, FromAnotherThreadAfterTheEnd, TwiceBeforeTheEnd };

struct ResumeCase {
    const char* name;
    Resume when;
    int starts;  // start notifications the task posts
};

// Resumes a task on a thread of its own once told to, as an app's worker would.
class Resumer {
public:
    explicit Resumer(int resumes)
        : thread_([this, resumes] {
              NSURLSessionTask* task = nullptr;
              while (!(task = task_.load(std::memory_order_acquire)) && !givenUp_.load(std::memory_order_acquire))
                  std::this_thread::yield();
              resuming_.store(true, std::memory_order_relaxed);
              for (int i = 0; task && i < resumes; ++i) task->resume();
          }) {}
    // A test that failed before its task ended lets the thread go without a task.
    ~Resumer() {
        givenUp_.store(true, std::memory_order_release);
        if (thread_.joinable()) thread_.join();
    }
    // Returns once the thread is resuming the task, so that its resumes overlap what the
    // caller does next. Relaxed on purpose: what follows is not ordered after the
    // resumes, as in an app it would not be.
    void wakeAndGo(NSURLSessionTask* task) {
        task_.store(task, std::memory_order_release);
        while (!resuming_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void join() { thread_.join(); }

private:
    std::atomic<NSURLSessionTask*> task_{nullptr};
    std::atomic<bool> givenUp_{false}, resuming_{false};
    std::thread thread_;  // last: it reads the members above
};

// An observation of the default centre for the scope's life.
class Observation {
public:
    Observation(const char* name, NSNotificationCenter::Block block)
        : token_(NSNotificationCenter::defaultCenter()->addObserverForName(name, nullptr, nullptr, std::move(block))) {}
    ~Observation() { NSNotificationCenter::defaultCenter()->removeObserver(token_); }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

private:
    std::shared_ptr<platform::NotificationToken> token_;
};

const ResumeCase kResumeCases[] = {
    {"resume again inside the app's completion handler", Resume::InsideHandler, 1},
    {"resume from another thread after it ended", Resume::FromAnotherThreadAfterTheEnd, 1},
    {"a second resume before the end starts it again", Resume::TwiceBeforeTheEnd, 2},
};

class ResumedTaskRace : public SessionHookTest {
protected:
    enum class Driven { ByHandler, ByDelegate };

    // One task per case, ended where `driven` says; the app then points the task's request
    // elsewhere (a start after the end would record that URL and method) and resumes it.
    void runCase(const ResumeCase& c, Driven driven) {
        // Enough that the resumes from another thread overlap the list storing the record.
        constexpr int kResumesAfterTheEnd = 50;
        const std::string path = "/race/" + std::to_string(static_cast<int>(driven)) + "/" +
                                 std::to_string(static_cast<int>(c.when));
        Reply reply = Reply::text("hello");
        // Long enough that the second resume comes before the reply.
        if (c.when == Resume::TwiceBeforeTheEnd) reply.delay = std::chrono::milliseconds(1000);
        service().setReply(Host::Netmon, "GET", path, reply);

        std::atomic<int> starts{0};
        Observation startObserved("rvs_on_httpActionStart", [&](const NSNotification&) { ++starts; });
        // The row as the record was handed over, rendered on the thread that hands it over.
        nlohmann::ordered_json handedOver;
        Observation finishObserved("rvs_on_httpActionFinish", [&](const NSNotification& note) {
            platform::PlistArray rendered;
            if (auto tx = std::dynamic_pointer_cast<_priv_RVSHTTPTransaction>(note.object())) tx->addIntoArray(rendered);
            handedOver = platform::jsonFromPlist(rendered);
        });

        std::optional<Resumer> resumer;
        if (c.when == Resume::FromAnotherThreadAfterTheEnd) resumer.emplace(kResumesAfterTheEnd);
        DeliveredFlag ended, requestChanged;
        auto atEnd = [&](NSURLSessionTask* task) {
            if (auto current = std::dynamic_pointer_cast<NSMutableURLRequest>(task->currentRequest())) {
                current->setURL(NSURL::URLWithString(url("/race/elsewhere")));
                current->setHTTPMethod("POST");
                requestChanged = true;
            }
            if (c.when == Resume::InsideHandler) {
                for (int i = 0; i < kResumesAfterTheEnd; ++i) task->resume();
            }
            if (resumer) resumer->wakeAndGo(task);
            ended = true;
        };
        std::shared_ptr<NSURLSessionDataTask> task;
        std::shared_ptr<NSURLSession> session = NSURLSession::sharedSession();
        // Outside the branch: the handler reads it after the branch has ended.
        NSURLSessionDataTask* made = nullptr;
        if (driven == Driven::ByHandler) {
            task = session->dataTaskWithRequest(request(path),
                                                [&](const std::string&, const auto&, const auto&) { atEnd(made); });
            made = task.get();
        } else {
            auto delegate = std::make_shared<RaceEndDelegate>();
            delegate->atEnd = atEnd;
            session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(),
                                                             delegate);
            task = session->dataTaskWithRequest(request(path));
        }
        task->resume();
        if (c.when == Resume::TwiceBeforeTheEnd) task->resume();
        ASSERT_TRUE(pumpUntil([&] { return ended; }));
        if (resumer) resumer->join();
        const auto actions = newRows();

        EXPECT_TRUE(requestChanged);
        EXPECT_EQ(starts, c.starts);
        ASSERT_EQ(actions.size(), 1u) << actions.dump();
        EXPECT_EQ(actions[0], handedOver[0]) << "handed over: " << handedOver.dump();
        const std::string recorded = actions[0][kURL];
        EXPECT_NE(recorded.find(path), std::string::npos) << recorded;
        EXPECT_EQ(actions[0][kMethod], 0);
        EXPECT_EQ(actions[0][kStatus], 200);
        EXPECT_EQ(actions[0][kReceived], 5);
    }
};

TEST_F(ResumedTaskRace, ATaskResumedAfterItsHandlerRanStartsNothingAndItsStoredRowIsTheRowItEndedWith) {
    for (const ResumeCase& c : kResumeCases) {
        SCOPED_TRACE(c.name);
        runCase(c, Driven::ByHandler);
    }
}

TEST_F(ResumedTaskRace, ADelegateDrivenTaskResumedAfterItsEndStartsNothingAndItsStoredRowIsTheRowItEndedWith) {
    for (const ResumeCase& c : kResumeCases) {
        SCOPED_TRACE(c.name);
        runCase(c, Driven::ByDelegate);
    }
}

}  // namespace
}  // namespace resumedtaskracetest
