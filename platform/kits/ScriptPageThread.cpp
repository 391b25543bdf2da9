// The page's thread: every context runs its engine on a thread of its own, and an app's thread
// waits for pages at most a run limit and a grace a turn, whatever one step of the engine costs.
//
// The parts. A PageLine per heap holds the page's thread and two queues under one mutex:
// jobs for the page (a call of the app's, which its caller waits for, or a task the web view
// posts, which nobody waits for) and requests for the app (a native the page called, the
// exception handler). The page's thread takes the jobs in order and runs each; everything the
// engine does happens there: the set-up, the runs, the collections, the heap's end.
//
// Who waits for whom:
// - An app's call (runOnPage) queues its job and waits, serving the line's requests meanwhile:
//   the natives its own page code calls run on the calling thread, nested in its wait, as
//   they did when the engine ran there. What such a native calls back into the context is a
//   job again, which the page's thread runs nested in its wait for the native; a call from
//   any other thread waits its turn in the queue, never runs inside another's run.
// - A posted task (postToPage) is answered on the main queue once it has run. Its requests
//   go to the main queue as turns of their own, or to an app's thread waiting on the line.
// - While the page's thread waits for the app it is idle and its run is not watched; the time
//   still counts toward the run, whose deadline stays where it was: the page chose to call
//   the app. It is never the page's excess, which is its thread's own processor time.
// - A side that waits sleeps on its condition variable at once: a spin that hopes for the
//   other side's answer costs a loaded machine a core's time for every hand-over.
//
// The rule of the app's waits, per turn. Between two of its turns (a block, a timer, a source
// of its run loop: currentRunLoopTurn), an app's thread waits for page code at most the run
// limit and kAppWaitGrace in all, however many calls the turn makes, to whichever pages and
// whatever is queued ahead of them, the natives it serves meanwhile included: a page decides
// how many it calls, so their time is part of the wait that let it call them, and of the page's
// run. A native's call back into a context waits within the wait it is nested in, counted once,
// with what is left of it. Outside any turn, each outermost call has that much of its own. A
// call's bound starts when it is asked: it gets what is left of its turn's time, its run may
// last at most that less the grace (Heap::runCap: the engine cuts it there), and its waiter
// gives it up once that time is over, started or not, and serves the page no native past it. A
// call given up gets what a cut run gives; what its job still does runs no app code (its
// natives and the exception handler are refused), and until the job that held it up has ended,
// a later call waits for it at most the grace: a slow machine's step ends within it, and a step
// without a bound is the page's excess, which gives the page up. A posted task, which nobody
// waits for, is one run of page code however many calls it makes: they share a run limit from
// its start, the natives the main queue serves for it included, so a task holds the main queue,
// in turns of its natives, at most its run and its error report's room in all.
//
// When a page is given up (abandonment): only for its own excess, never for the machine's
// slowness. Its thread is judged once its job under way is overdue (busy past its run's
// deadline, at least a run limit from the job's start, and past the room a failed script's
// error report gets, by kAppWaitGrace of real time); from then on, once that thread has spent
// kPageExcess more of its own processor time in the job, the page has done more than any
// bounded step of the engine costs, and the line is abandoned. The overseer, a thread of the
// process, judges the lines whose tasks run and those a call gave up on, waking at their
// overdue points and as their threads' time may run out. Then a task is answered false, every
// later call and task is refused at once, and the page's requests are refused: the page's
// thread runs no app code after the abandonment. Its thread drops to a lower priority (nice
// 10), finishes its step alone and, once its job has unwound, ends; the next call starts a new
// thread and the context answers again. At most kMaxPagesUnwinding pages may be unwinding at
// once: past that, no new context is made (a page load fails). Every unit of the engine's
// work is bounded, so an abandoned page unwinds within one unit, and each holds at most its
// heap's budget.
//
// Threads: a page's thread starts with its context (or with the first job after an
// abandonment, or to end a heap whose thread has ended), with every signal blocked (the
// agent's handlers and the hang detector's samples go to the app's threads), detached. It
// ends once its heap is destroyed, or once it has unwound an abandoned job. The overseer
// starts with the first line it watches and is never joined: a singleton made on the heap and
// never destroyed, so nothing at exit pulls its state away. fork(): the child has neither;
// the lines made before the fork belong to threads that are gone, so every call on them is
// refused and their heaps are never ended in the child; no page unwinds there, and the
// overseer starts again there.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/kits/ScriptInternal.h"

namespace platform::script {

namespace {

using Heap = ScriptContext::Heap;

// What an app's thread waits for a page past the run's deadline: the step under way when it
// passed, its error report and its unwinding take far less; a page that needs more holds its
// thread alone. A build that runs the code several times slower (a sanitizer's) stretches it
// as it does every real-time wait (platform::realWaitScale).
const RunClock::duration kAppWaitGrace = std::chrono::duration_cast<RunClock::duration>(
    std::chrono::duration<double>(1.5 * platform::realWaitScale()));
// What a page's thread may spend of its own processor time in a job past its overdue point
// before the page is given up: far more than the longest bounded step of the engine (a third
// of a second at the budget), so only a page whose step has no bound spends it. Processor
// time, not real time: a loaded machine stretches the step, not what it costs.
const RunClock::duration kPageExcess = kAppWaitGrace;
// Abandoned pages whose threads may still be unwinding at once.
constexpr int kMaxPagesUnwinding = 4;
// The nice value of a page's thread once abandoned: behind the app's threads.
constexpr int kUnwindingNice = 10;
// How often the overseer looks at a line it watches whose job has not started, or waits for the app.
constexpr RunClock::duration kOverseerPoll = std::chrono::milliseconds(250);
// The page's thread's stack: the engine's recursion limits count calls, and its native stack
// check keeps an eighth of it as margin.
constexpr size_t kPageStack = size_t{8} << 20;

std::atomic<int> unwinding{0};
// Moves on in each child of a fork: a line of an earlier generation has no thread here.
std::atomic<uint64_t> forkGeneration{0};
thread_local PageLine* threadLine = nullptr;

struct Job;
// The job the page's thread runs now (the innermost).
thread_local Job* threadJob = nullptr;

struct Job {
    std::function<void()> work;
    std::function<void(bool)> done;  // a posted task's answer, on the main queue
    bool sync = true;
    bool started = false;
    bool finished = false;
    bool answered = false;  // a posted task's answer has gone
    bool givenUp = false;   // its caller stopped waiting: it runs no app code from then on
    std::thread::id asker;  // a call's thread
    // A call's runs end by then, whenever they start (Heap::runCap); a task's, a run limit
    // from its start.
    RunClock::time_point runCap = RunClock::time_point::max();
    // It reads its caller's memory in place until doneBorrowing: its caller does not return
    // before, abandoned or not.
    bool borrowing = false;
};

struct AppRequest {
    std::function<void()> run;
    bool started = false;
    bool finished = false;
    std::thread::id server;  // the thread running it, once started
};

constexpr RunClock::time_point kNever = RunClock::time_point::max();

RunClock::time_point atRep(RunClock::rep rep) { return RunClock::time_point(RunClock::duration(rep)); }

// What an app's thread has waited for pages in its run-loop turn (outside any turn: in its
// outermost call and the calls its natives make), the natives it served meanwhile included.
struct TurnWait {
    uint64_t turn = 0;
    RunClock::duration waited{0};  // in its waits that have ended
    // Since when its outermost wait under way has waited; the calls nested in it are part of it.
    RunClock::time_point waitingSince = kNever;
};
thread_local TurnWait threadTurnWait;

// What is left of this thread's time for pages.
RunClock::duration turnTimeLeft() {
    RunClock::duration waited = threadTurnWait.waited;
    if (threadTurnWait.waitingSince != kNever) waited += RunClock::now() - threadTurnWait.waitingSince;
    return std::max(RunClock::duration{0}, kScriptRunLimit + kAppWaitGrace - waited);
}

// A call's ask: a turn, or an outermost call outside any, starts with all its time.
RunClock::duration askedInTurn() {
    const uint64_t turn = currentRunLoopTurn();
    if (turn != threadTurnWait.turn || (turn == 0 && threadTurnWait.waitingSince == kNever)) {
        threadTurnWait = TurnWait{turn};
    }
    return turnTimeLeft();
}

// A bounded call's wait, from its ask to its return, natives served included: counted toward
// its thread's turn, unless it is nested in a wait that counts it already.
class CountedWait {
public:
    explicit CountedWait(RunClock::time_point asked)
        : since_(asked), outermost_(threadTurnWait.waitingSince == kNever) {
        if (outermost_) threadTurnWait.waitingSince = since_;
    }
    ~CountedWait() {
        // A loop a native ran has had turns meanwhile, each with a count of its own.
        if (!outermost_ || threadTurnWait.waitingSince != since_) return;
        threadTurnWait.waited += RunClock::now() - since_;
        threadTurnWait.waitingSince = kNever;
    }
    CountedWait(const CountedWait&) = delete;
    CountedWait& operator=(const CountedWait&) = delete;

private:
    RunClock::time_point since_;
    bool outermost_;
};

void answer(Job& job, bool ran) {
    if (!job.sync && !job.answered) {
        job.answered = true;
        if (job.done) dispatch_async(dispatch_get_main_queue(), [done = std::move(job.done), ran] { done(ran); });
    }
}

void ensureOverseer(const std::shared_ptr<PageLine>& line);

}  // namespace

// Guards every field but the atomics; never held while a job, a request or the engine runs,
// nor while a thread is made. Taken before the watchdog's mutex (moveDeadlineLater) and
// after none; the overseer takes it with none of its own held.
struct PageLine {
    std::mutex mutex;
    std::condition_variable pageWake;  // the page's thread: a job, a request answered, an abandonment
    std::condition_variable appWake;   // waiting app threads: a job done or started, a request, an abandonment
    std::deque<std::shared_ptr<Job>> jobs;
    std::deque<std::shared_ptr<AppRequest>> requests;
    std::vector<uint32_t> releases;  // values the app let go, forgotten at the next job
    Heap* heap = nullptr;
    Heap* dying = nullptr;  // to be destroyed by the page's thread
    bool threadRunning = false;
    pthread_t thread{};
    pid_t threadId = 0;  // the kernel's, once the thread has started
    int waiters = 0;       // app threads waiting on a job of this line
    bool abandoned = false;
    uint64_t abandonments = 0;
    std::shared_ptr<Job> running;  // the outermost job under way
    // The outermost job under way when a call gave up: calls are refused until it has ended.
    std::shared_ptr<Job> holdingUp;
    // The page's thread's processor time when its job under way was first seen overdue.
    std::optional<std::chrono::nanoseconds> cpuWhenOverdue;
    const uint64_t generation = forkGeneration.load();
    std::weak_ptr<PageLine> self;
    // The page's thread runs page work now (not idle, not waiting for the app), and when its
    // outermost job started.
    std::atomic<bool> pageBusy{false};
    std::atomic<RunClock::rep> jobStart{0};

    // Locked.
    void wakePage() { pageWake.notify_one(); }
    void wakeApp() { appWake.notify_all(); }

    bool current() const { return generation == forkGeneration.load(std::memory_order_relaxed); }

    // When the page's job under way is overdue; never while it waits or nothing runs. Locked.
    RunClock::time_point overdueAtLocked() const {
        if (!running || !pageBusy.load(std::memory_order_relaxed)) return kNever;
        // The room a failed script's error report gets is the page's within the grace.
        const RunClock::time_point deadline =
            std::max(atRep(jobStart.load(std::memory_order_relaxed)) + kScriptRunLimit,
                     heap->runDeadline.load(std::memory_order_relaxed) -
                         RunClock::duration(heap->reportRoom.load(std::memory_order_relaxed)));
        return deadline >= kNever - kAppWaitGrace ? kNever : deadline + kAppWaitGrace;
    }

    // The page's thread's processor time; none when it has no thread. Locked: a thread that
    // runs clears threadRunning under the mutex before it ends, so its clock is there.
    std::optional<std::chrono::nanoseconds> threadCpuLocked() const {
        clockid_t clock;
        timespec now{};
        if (!threadRunning || pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &now) != 0) {
            return std::nullopt;
        }
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    // Locked. Judges the job under way by what its thread has spent past its overdue point:
    // abandons the line once that is the page's excess (what it drops is the caller's to let
    // go, see abandonLocked). When to judge again: kNever when nothing is to be judged now.
    RunClock::time_point judgeLocked(std::vector<std::shared_ptr<Job>>& dropped) {
        const RunClock::time_point overdue = overdueAtLocked();
        const RunClock::time_point now = RunClock::now();
        if (abandoned || overdue == kNever) return kNever;
        if (now < overdue) return overdue;
        const auto cpu = threadCpuLocked();
        if (!cpu) return kNever;
        if (!cpuWhenOverdue) cpuWhenOverdue = *cpu;
        const RunClock::duration spent = std::chrono::duration_cast<RunClock::duration>(*cpu - *cpuWhenOverdue);
        if (spent >= kPageExcess) {
            dropped = abandonLocked();
            return kNever;
        }
        // Its thread cannot spend processor time faster than real time passes.
        return now + std::max<RunClock::duration>(kPageExcess - spent, std::chrono::milliseconds(10));
    }

    // Locked: the job under way has just started, and is no longer the page's excess to come.
    void judgeAnew() { cpuWhenOverdue.reset(); }

    // Locked: the job that made an earlier call give up still runs.
    bool heldUpLocked() const { return holdingUp && holdingUp == running; }

    // Locked. What it drops (the tasks queued) is the caller's to let go once unlocked: their
    // work may hold a context, whose end takes the mutex.
    std::vector<std::shared_ptr<Job>> abandonLocked() {
        std::vector<std::shared_ptr<Job>> dropped;
        if (abandoned) return dropped;
        abandoned = true;
        ++abandonments;
        unwinding.fetch_add(1);
        // A lower priority, not the idle class: on a busy machine an idle thread gets nearly
        // nothing, and the page would never unwind to be ended.
        if (threadRunning && threadId != 0) setpriority(PRIO_PROCESS, threadId, kUnwindingNice);
        if (running) answer(*running, false);
        for (auto it = jobs.begin(); it != jobs.end();) {
            if ((*it)->sync) {
                ++it;  // its waiter withdraws it
            } else {
                answer(**it, false);
                dropped.push_back(std::move(*it));
                it = jobs.erase(it);
            }
        }
        wakeApp();
        wakePage();
        return dropped;
    }

    // Locked: starts the page's thread when none runs; false when it cannot be made.
    bool ensureThreadLocked() {
        if (threadRunning) return true;
        auto* keep = new std::shared_ptr<PageLine>(self.lock());
        const int made = startDetachedThread(&thread, &threadMain, keep, kPageStack);
        if (made != 0) {
            delete keep;
            std::fprintf(stderr, "script context: cannot start a page's thread (%d)\n", made);
            return false;
        }
        threadRunning = true;
        return true;
    }

    // Locked: the first job that `asker`, the thread running one of the page's requests, waits
    // for (a call nested in a native's run); another thread's call waits its turn.
    std::shared_ptr<Job> takeSyncJobLocked(std::thread::id asker) {
        for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            if ((*it)->sync && (*it)->asker == asker) {
                auto job = std::move(*it);
                jobs.erase(it);
                return job;
            }
        }
        return nullptr;
    }

    // Locked on entry and return: runs `job` on the page's thread.
    void runJobLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Job>& job, bool outermost) {
        job->started = true;
        if (outermost) {
            running = job;
            jobStart.store(RunClock::now().time_since_epoch().count(), std::memory_order_relaxed);
            pageBusy.store(true, std::memory_order_relaxed);
            judgeAnew();
            // A task is one run of page code however many calls it makes.
            heap->runCap = job->sync ? job->runCap : RunClock::now() + kScriptRunLimit;
        }
        if (waiters > 0) wakeApp();
        std::vector<uint32_t> forgotten;
        forgotten.swap(releases);
        std::function<void()> work = std::move(job->work);
        lock.unlock();
        if (outermost && !job->sync) ensureOverseer(self.lock());
        forgetValues(*heap, forgotten);
        Job* const outer = std::exchange(threadJob, job.get());
        work();
        threadJob = outer;
        work = nullptr;  // what it kept goes here, on the page's thread, unlocked
        lock.lock();
        job->finished = true;
        job->borrowing = false;
        if (outermost) {
            pageBusy.store(false, std::memory_order_relaxed);
            running = nullptr;
            if (holdingUp == job) holdingUp = nullptr;
            heap->runCap = kNever;
            answer(*job, true);
        }
        wakeApp();
    }

    // Locked on entry and return: the page's thread's own end, after its heap's or its
    // abandoned job's. The line may get a new thread after.
    void endThreadLocked() {
        threadRunning = false;
        threadId = 0;
        holdingUp = nullptr;
        if (abandoned) {
            abandoned = false;
            unwinding.fetch_sub(1);
        }
        threadLine = nullptr;
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (dying) {
                Heap* ending = std::exchange(dying, nullptr);
                releases.clear();
                // Tasks still queued for a context that has gone end with it, unrun.
                std::deque<std::shared_ptr<Job>> dropped;
                dropped.swap(jobs);
                for (const auto& job : dropped) answer(*job, false);
                lock.unlock();
                dropped.clear();  // what their work kept goes here, unlocked
                delete ending;  // the engine's heap ends here, on its own thread
                lock.lock();
                heap = nullptr;
                endThreadLocked();
                return;
            }
            if (abandoned) {
                endThreadLocked();
                return;
            }
            if (jobs.empty()) {
                pageWake.wait(lock);
                continue;
            }
            auto job = std::move(jobs.front());
            jobs.pop_front();
            runJobLocked(lock, job, true);
        }
    }

    static void* threadMain(void* arg) {
        std::unique_ptr<std::shared_ptr<PageLine>> keep(static_cast<std::shared_ptr<PageLine>*>(arg));
        pthread_setname_np(pthread_self(), "script-page");
        threadLine = keep->get();
        {
            std::lock_guard<std::mutex> lock((*keep)->mutex);
            (*keep)->threadId = gettid();
        }
        (*keep)->loop();
        return nullptr;
    }

    // Runs the app's requests from the main queue, each with the app's thread counted in a run.
    static void serveFromMainQueue(const std::shared_ptr<PageLine>& line) {
        dispatch_async(dispatch_get_main_queue(), [line] {
            std::unique_lock<std::mutex> lock(line->mutex);
            while (line->serveOneLocked(lock)) {
            }
        });
    }

    // Locked on entry and return: runs the oldest request not taken yet; false when none.
    bool serveOneLocked(std::unique_lock<std::mutex>& lock) {
        if (requests.empty()) return false;
        auto request = std::move(requests.front());
        requests.pop_front();
        request->started = true;
        request->server = std::this_thread::get_id();
        std::function<void()> run = std::move(request->run);
        lock.unlock();
        {
            ThreadRun appRun;
            run();
            run = nullptr;
        }
        lock.lock();
        request->finished = true;
        wakePage();
        return true;
    }

    // With the heap's values the app let go: out of the stash. The app's own step.
    static void forgetValues(Heap& heap, const std::vector<uint32_t>& ids) {
        if (ids.empty() || !heap.ctx) return;
        HeapRun run(heap);
        protectAppStep(heap.ctx, [&ids](duk_context* ctx) {
            duk_push_heap_stash(ctx);
            duk_get_prop_string(ctx, -1, kRefs);
            for (const uint32_t id : ids) duk_del_prop_index(ctx, -1, id);
        });
    }
};

namespace {

// The judge of posted tasks and of calls given up: sleeps until the earliest point at which a
// line it watches may have to be judged, and abandons the lines whose pages spent their excess.
struct Overseer {
    std::mutex mutex;  // guards the fields below; no line's mutex is taken under it
    std::condition_variable wake;
    std::vector<std::weak_ptr<PageLine>> lines;
    bool running = false;

    Overseer() { pthread_atfork(&forkPrepare, &forkParent, &forkChild); }

    void watch(const std::shared_ptr<PageLine>& line) {
        std::lock_guard<std::mutex> lock(mutex);
        const bool listed = std::any_of(lines.begin(), lines.end(),
                                        [&](const std::weak_ptr<PageLine>& other) { return other.lock() == line; });
        if (!listed) lines.push_back(line);
        if (!running) start();
        wake.notify_one();
    }

    // With the mutex held.
    void start() {
        pthread_t thread;
        const int made = startDetachedThread(&thread, &threadMain, this, 0);
        if (made != 0) {
            // Tried again at the next task: meanwhile an overrunning task is only answered late.
            std::fprintf(stderr, "script context: cannot start the overseer (%d)\n", made);
            return;
        }
        running = true;
    }

    // One look at every line: abandons those past their excess, drops those with nothing to
    // judge under way or to come; when to look next.
    RunClock::time_point look() {
        std::vector<std::weak_ptr<PageLine>> watched;
        {
            std::lock_guard<std::mutex> lock(mutex);
            watched = lines;
        }
        RunClock::time_point next = kNever;
        std::vector<std::shared_ptr<PageLine>> done;
        for (const auto& weak : watched) {
            const auto line = weak.lock();
            if (!line) continue;
            std::vector<std::shared_ptr<Job>> dropped;  // let go after the mutex
            std::lock_guard<std::mutex> lock(line->mutex);
            const bool judged =
                line->running && !line->abandoned && (!line->running->sync || line->heldUpLocked());
            const bool taskQueued = std::any_of(line->jobs.begin(), line->jobs.end(),
                                                [](const std::shared_ptr<Job>& job) { return !job->sync; });
            if (!judged && !taskQueued) {
                done.push_back(line);
                continue;
            }
            const RunClock::time_point judgeAgain = judged ? line->judgeLocked(dropped) : kNever;
            if (line->abandoned) continue;
            next = std::min({next, judgeAgain, RunClock::now() + kOverseerPoll});
        }
        std::lock_guard<std::mutex> lock(mutex);
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const std::weak_ptr<PageLine>& weak) {
                                       const auto line = weak.lock();
                                       return !line || std::find(done.begin(), done.end(), line) != done.end();
                                   }),
                    lines.end());
        return lines.empty() ? kNever : next;
    }

    void loop() {
        for (;;) {
            const RunClock::time_point next = look();
            std::unique_lock<std::mutex> lock(mutex);
            if (next == kNever) {
                wake.wait(lock, [this] { return !lines.empty(); });
            } else {
                wake.wait_until(lock, next);
            }
        }
    }

    static void* threadMain(void* self) {
        pthread_setname_np(pthread_self(), "script-oversee");
        static_cast<Overseer*>(self)->loop();
        return nullptr;
    }

    static void forkPrepare();
    static void forkParent();
    static void forkChild();
};

Overseer& overseer() {
    // Made once and never destroyed (see the head comment).
    static Overseer* const instance = new Overseer();
    return *instance;
}

void Overseer::forkPrepare() { overseer().mutex.lock(); }

void Overseer::forkParent() { overseer().mutex.unlock(); }

void Overseer::forkChild() {
    forkGeneration.fetch_add(1);
    unwinding.store(0);  // the parent's unwinding threads are not here, and end none of the child's pages
    Overseer& self = overseer();
    self.lines.clear();
    self.running = false;
    self.mutex.unlock();
    // The parent's waiters are no waiters here.
    new (&self.wake) std::condition_variable();
}

void ensureOverseer(const std::shared_ptr<PageLine>& line) { overseer().watch(line); }

}  // namespace

int startDetachedThread(pthread_t* thread, void* (*main)(void*), void* arg, size_t stackSize) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize) pthread_attr_setstacksize(&attr, stackSize);
    const int made = pthread_create(thread, &attr, main, arg);
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return made;
}

bool startPageLine(Heap& heap) {
    overseer();  // its fork handlers before any line's thread
    auto line = std::make_shared<PageLine>();
    line->self = line;
    line->heap = &heap;
    heap.line = line;
    std::lock_guard<std::mutex> lock(line->mutex);
    return line->ensureThreadLocked();
}

bool onPageThread(const Heap& heap) { return heap.line && threadLine == heap.line.get(); }

bool runOnPage(Heap& heap, std::function<void()> work, bool bounded, bool borrows) {
    PageLine* line = heap.line.get();
    if (line && threadLine == line) {
        work();
        return true;
    }
    if (!line || !line->current()) return false;
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->borrowing = borrows;
    job->asker = std::this_thread::get_id();
    ThreadRun appRun;
    // The whole wait counts toward the turn's, the natives it serves included.
    const RunClock::time_point asked = RunClock::now();
    std::optional<CountedWait> counted;
    RunClock::time_point patience = kNever;
    if (bounded) {
        const RunClock::duration left = askedInTurn();
        counted.emplace(asked);
        patience = asked + left;
        job->runCap = asked + std::max(RunClock::duration{0}, left - kAppWaitGrace);
    }
    std::unique_lock<std::mutex> lock(line->mutex);
    const uint64_t abandonments = line->abandonments;
    if (line->abandoned) return false;
    // Behind a step that outlasted an earlier call: no more than the grace for it to end.
    if (bounded && line->heldUpLocked()) patience = std::min(patience, asked + kAppWaitGrace);
    line->jobs.push_back(job);
    if (!line->ensureThreadLocked()) {
        line->jobs.pop_back();
        return false;
    }
    line->wakePage();
    ++line->waiters;
    bool answered = true;
    while (!job->finished) {
        if (line->abandonments != abandonments) {
            answered = false;
            break;
        }
        // Before the page's next request: a page that calls natives without end is not served
        // past the wait's bound.
        if (patience != kNever && RunClock::now() >= patience) {
            // Given up: the job, if under way, runs no app code from now on, and later calls
            // wait for what holds the line no longer than the grace.
            job->givenUp = true;
            line->holdingUp = line->running;
            if (line->holdingUp) ensureOverseer(line->self.lock());
            line->wakePage();
            answered = false;
            break;
        }
        if (!line->requests.empty()) {
            line->serveOneLocked(lock);
            continue;
        }
        if (patience == kNever) {
            line->appWake.wait(lock);
        } else {
            line->appWake.wait_until(lock, patience);
        }
    }
    if (!job->started) line->jobs.erase(std::remove(line->jobs.begin(), line->jobs.end(), job), line->jobs.end());
    // What it reads of the caller's is copied at its start, with no page code in between.
    line->appWake.wait(lock, [&] { return !job->started || !job->borrowing; });
    if (--line->waiters == 0 && !line->requests.empty()) PageLine::serveFromMainQueue(line->self.lock());
    return answered;
}

void postToPage(Heap& heap, std::function<void()> work, std::function<void(bool)> done) {
    PageLine* line = heap.line.get();
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->done = std::move(done);
    job->sync = false;
    if (!line || !line->current()) {
        answer(*job, false);
        return;
    }
    std::unique_lock<std::mutex> lock(line->mutex);
    if (line->abandoned || !line->ensureThreadLocked()) {
        answer(*job, false);
        lock.unlock();
        job->work = nullptr;
        return;
    }
    line->jobs.push_back(std::move(job));
    line->wakePage();
}

bool askApp(Heap& heap, std::function<void()> run) {
    PageLine& line = *heap.line;
    auto request = std::make_shared<AppRequest>();
    request->run = std::move(run);
    std::unique_lock<std::mutex> lock(line.mutex);
    // What the app no longer waits for runs none of its code.
    auto refused = [&] { return line.abandoned || (threadJob && threadJob->givenUp); };
    if (refused()) return false;
    line.requests.push_back(request);
    if (line.waiters > 0) {
        line.wakeApp();
    } else {
        PageLine::serveFromMainQueue(line.self.lock());
    }
    // Idle until the app has answered, and the run not watched: nothing to poke. The time is
    // the run's all the same (see the head comment), so its deadline stays.
    const bool watched = heap.runWatched.load(std::memory_order_relaxed);
    auto idle = [&] {
        if (watched) endWatchedRun(heap);
        line.pageBusy.store(false, std::memory_order_relaxed);
    };
    auto resume = [&] {
        if (watched) watchRun(heap);
        line.pageBusy.store(true, std::memory_order_relaxed);
        if (line.waiters > 0) line.wakeApp();
    };
    idle();
    bool answered = true;
    while (!request->finished) {
        if (refused() && !request->started) {
            line.requests.erase(std::remove(line.requests.begin(), line.requests.end(), request), line.requests.end());
            answered = false;
            break;
        }
        if (auto nested = request->started ? line.takeSyncJobLocked(request->server) : nullptr) {
            resume();
            line.runJobLocked(lock, nested, false);
            idle();
            continue;
        }
        line.pageWake.wait(lock);
    }
    resume();
    return answered;
}

void doneBorrowing(Heap& heap) {
    PageLine* line = heap.line.get();
    if (!line || threadLine != line || !threadJob || !threadJob->borrowing) return;
    std::lock_guard<std::mutex> lock(line->mutex);
    threadJob->borrowing = false;
    line->wakeApp();
}

void releaseLater(Heap& heap, uint32_t id) {
    PageLine* line = heap.line.get();
    if (!line || !line->current()) return;
    std::lock_guard<std::mutex> lock(line->mutex);
    line->releases.push_back(id);
}

bool mayMakePage() { return unwinding.load() < kMaxPagesUnwinding; }

int pagesUnwinding() { return unwinding.load(); }

}  // namespace platform::script

namespace platform {

// The shared pointer's deleter of a heap: its end goes to its page's thread (started again
// when its last one has ended), never to the thread that let it go.
void ScriptContext::Heap::endOnPage(Heap* heap) {
    script::PageLine* line = heap->line.get();
    if (!line || !heap->ctx) {
        delete heap;  // no engine heap was made for it: nothing of the engine's to end
        return;
    }
    if (!line->current()) return;  // its thread is in the parent: it stays as the fork left it
    std::lock_guard<std::mutex> lock(line->mutex);
    line->dying = heap;
    if (line->ensureThreadLocked()) {
        line->wakePage();
        return;
    }
    // No thread can be made now: kept, as a page whose end is owed (memory short already).
    line->dying = nullptr;
    std::fprintf(stderr, "script context: a page's heap cannot be ended now\n");
}

}  // namespace platform
