#include "platform/foundation/NSThread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>

#include "platform/foundation/ClockWait.h"
#include "platform/foundation/ForkLocks.h"
#include "platform/foundation/NSRunLoop.h"

namespace {

pid_t kernelTid() {
    thread_local const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    return tid;
}

struct Registry {
    std::atomic<pid_t> mainTid{getpid()};
    std::atomic<uint64_t> nextNumber{2};
    std::shared_ptr<NSThread> main = std::make_shared<NSThread>(1);
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: detached threads outlive exit
    return *r;
}

// The thread's own object. Plain storage let go by a pthread key's destructor rather than
// a thread_local shared_ptr: registering a thread_local's destructor allocates, which
// gives every thread a malloc arena of its own (a 64 MB reservation, set-up system calls
// and page faults), even one that allocates nothing else, as the hang watchdog.
struct CurrentSlot {
    alignas(std::shared_ptr<NSThread>) unsigned char bytes[sizeof(std::shared_ptr<NSThread>)];
    bool live;
};
thread_local CurrentSlot tlsSlot{};

void releaseSlot(void* slot) {
    auto* s = static_cast<CurrentSlot*>(slot);
    if (!s->live) return;
    s->live = false;
    std::launder(reinterpret_cast<std::shared_ptr<NSThread>*>(s->bytes))->~shared_ptr();
}

pthread_key_t slotKey() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, releaseSlot);
        return k;
    }();
    return key;
}

std::shared_ptr<NSThread>& currentSlot() {
    if (!tlsSlot.live) {
        new (tlsSlot.bytes) std::shared_ptr<NSThread>();
        tlsSlot.live = true;
        pthread_setspecific(slotKey(), &tlsSlot);  // the main thread's is never let go: exit runs no key destructor
    }
    return *std::launder(reinterpret_cast<std::shared_ptr<NSThread>*>(tlsSlot.bytes));
}

// The number of the thread's object, or one taken before the object exists; 0: none yet.
// Plain data, so that a signal handler may read it without a TLS constructor.
thread_local uint64_t tlsNumber = 0;

void bindCurrent(std::shared_ptr<NSThread> thread) {
    tlsNumber = thread ? thread->number() : 0;
    currentSlot() = std::move(thread);
}

}  // namespace

namespace {
std::atomic<uint64_t> gNextNameGeneration{1};
}  // namespace

NSThread::NSThread(uint64_t number) : number_(number), nameGeneration_(gNextNameGeneration.fetch_add(1)) {
    // Every dispatch to the main queue looks the main loop up under it. The main thread's
    // object is the registry's, which lives as long as the process.
    if (isMain()) platform::holdAcrossFork(platform::ForkLockRank::Thread, mutex_);
}

std::shared_ptr<NSThread> NSThread::currentThread() { return currentThreadRef(); }

const std::shared_ptr<NSThread>& NSThread::currentThreadRef() {
    Registry& r = registry();
    bool onMain = kernelTid() == r.mainTid.load();
    std::shared_ptr<NSThread>& current = currentSlot();
    if (current && current->isMain() == onMain) return current;
    if (onMain) {
        platform::adoptMainThread();
    } else {
        auto thread = std::make_shared<NSThread>(tlsNumber > 1 ? tlsNumber : r.nextNumber.fetch_add(1));
        thread->tid_.store(kernelTid());
        thread->executing_.store(true);
        thread->started_.store(true);
        bindCurrent(thread);
    }
    return current;
}

std::shared_ptr<NSThread> NSThread::mainThread() { return registry().main; }

uint64_t NSThread::currentThreadNumber() {
    Registry& r = registry();
    if (kernelTid() == r.mainTid.load()) return 1;
    if (tlsNumber <= 1) tlsNumber = r.nextNumber.fetch_add(1);
    return tlsNumber;
}

bool NSThread::isMainThread() { return kernelTid() == registry().mainTid.load(); }

std::shared_ptr<NSThread> NSThread::initWithBlock(std::function<void()> block) {
    auto thread = std::make_shared<NSThread>(registry().nextNumber.fetch_add(1));
    thread->block_ = std::move(block);
    return thread;
}

void NSThread::detachNewThreadWithBlock(std::function<void()> block) { initWithBlock(std::move(block))->start(); }

void NSThread::sleepForTimeInterval(double seconds) {
    auto waitable = platform::ClockWaitable::create();
    std::unique_lock lock(waitable->mutex);
    waitable->waitUntil(lock, platform::deadlineAfterSeconds(seconds), [] { return false; });
}

void NSThread::start() {
    if (started_.exchange(true)) return;
    // Not through std::thread, whose new thread frees its start state: a thread's first
    // free, like its first allocation, makes it a malloc arena.
    startRef_ = shared_from_this();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    const int result = pthread_create(&handle, &attr, &NSThread::run, this);
    pthread_attr_destroy(&attr);
    if (result != 0) {
        startRef_.reset();
        throw std::system_error(result, std::generic_category(), "NSThread::start");
    }
}

void* NSThread::run(void* thread) noexcept {
    std::shared_ptr<NSThread> self = std::move(static_cast<NSThread*>(thread)->startRef_);
    self->tid_.store(kernelTid());
    bindCurrent(self);
    if (std::string name = self->name(); !name.empty() && !self->isMain()) platform::setKernelThreadName(name);
    self->executing_.store(true);
    if (self->block_) self->block_();
    self->block_ = nullptr;  // lets go of what the block captured
    self->executing_.store(false);
    self->finished_.store(true);
    releaseSlot(&tlsSlot);
    return nullptr;
}

std::string NSThread::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void NSThread::setName(std::string name) {
    // Only the thread itself renames itself in the kernel (one prctl); a thread not yet
    // started takes its name when it starts.
    // The main thread's kernel name is the process's own (ps, killall): it stays.
    if (!isMain() && tid_.load() == kernelTid()) platform::setKernelThreadName(name);
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
    nameGeneration_.store(gNextNameGeneration.fetch_add(1), std::memory_order_release);
}

std::string NSThread::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "<NSThread: %p>{number = %llu, name = ", static_cast<const void*>(this),
                  static_cast<unsigned long long>(number_));
    std::string text = buf;
    std::string n = name();
    text += n.empty() && isMain() ? "main" : (n.empty() ? "(null)" : n);
    text += "}";
    return text;
}

std::shared_ptr<NSRunLoop> NSThread::runLoop() {
    std::lock_guard lock(mutex_);
    if (!runLoop_) runLoop_ = NSRunLoop::create(isMain());
    return runLoop_;
}

namespace platform {

void setKernelThreadName(const std::string& name) {
    constexpr size_t kKernelNameMax = 15;  // the kernel's 16 bytes, less the terminator
    size_t length = std::min(name.size(), kKernelNameMax);
    if (length < name.size())
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    pthread_setname_np(pthread_self(), name.substr(0, length).c_str());
}

void adoptMainThread() {
    Registry& r = registry();
    r.mainTid.store(kernelTid());
    r.main->tid_.store(kernelTid());
    r.main->executing_.store(true);
    r.main->started_.store(true);
    bindCurrent(r.main);
    NSThread::mainAdoptions_.fetch_add(1, std::memory_order_release);
}

}  // namespace platform
