// The store and its writer. Every store keeps its values in a State that it shares
// with one process-wide writer thread: a change marks the State dirty and queues it,
// and the writer, after a short gathering window, takes a snapshot of each queued
// State and writes its file (the temporary's fsync and the rename's wait happen there,
// never on the thread that changed a value). synchronize() only queues what a failed
// write left pending; waitUntilWritten() queues the State as urgent and waits until a
// write that began after the call has ended. The writer thread is
// never stopped: at exit the standard store's atexit flush and destructors of other
// stores still wait on it, and it runs until the process ends. A forked child starts
// its own writer on its first write.
#include "platform/foundation/NSUserDefaults.h"

#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Sandbox.h"

using platform::PlistDictionary;
using platform::PlistValue;

struct NSUserDefaults::State {
    explicit State(std::string file) : path(std::move(file)) {}
    const std::string path;
    std::mutex ioMutex;  // orders file writes, so an older snapshot never lands last
    // Guards every field below. Not held while the file is written.
    mutable std::mutex mutex;
    std::condition_variable written;  // a write ended
    PlistDictionary values;
    PlistDictionary registered;
    bool dirty = false;
    bool queued = false;       // waiting in the writer's queue
    bool writing = false;      // a snapshot is on its way to the file
    uint64_t requested = 0;    // waitUntilWritten() calls so far
    uint64_t served = 0;       // the last request a write that ended had taken in
    bool lastWriteFailed = false;
    std::optional<NSError> loadError;

    // Writes the values when dirty; on the writer thread, or on the caller's when the
    // process has no writer to wait for.
    void writePending();
};

namespace {

using DefaultsState = std::shared_ptr<NSUserDefaults::State>;

// A burst of changes (a screen storing several keys) within this window makes one write.
constexpr auto kGatherWindow = std::chrono::milliseconds(20);

struct Writer {
    std::mutex mutex;  // guards queue, urgent, pid; taken before a State's mutex, never under it
    std::condition_variable wake;
    std::deque<DefaultsState> queue;
    std::condition_variable idle;  // a round of writes ended
    bool urgent = false;
    bool busy = false;  // writing what it took from the queue
    uint64_t rounds = 0;  // queue takings whose writes ended
    bool drainsAtExit = false;
    pid_t pid = 0;  // the process whose writer thread runs; 0 before the first
};

// Never destroyed: stores are flushed during exit, after static destructors ran. A
// forked child gets a new one: its copy of the parent's may hold a waiter that is gone
// (a condition variable with such a waiter blocks the next signal for good).
Writer*& writerSlot() {
    static Writer* w = [] {
        pthread_atfork(nullptr, nullptr, [] { writerSlot() = new Writer; });
        return new Writer;
    }();
    return w;
}

Writer& writer() { return *writerSlot(); }

void runWriter(Writer& w) {
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&] { return !w.queue.empty(); });
        if (!w.urgent) w.wake.wait_for(lock, kGatherWindow, [&] { return w.urgent; });
        std::deque<DefaultsState> due;
        due.swap(w.queue);
        w.urgent = false;
        w.busy = true;
        lock.unlock();
        for (auto& state : due) state->writePending();
        due.clear();
        lock.lock();
        w.busy = false;
        ++w.rounds;
        w.idle.notify_all();
    }
}

// At exit: what any store queued until now is written before the process ends (what
// other threads change meanwhile may keep queueing; it is not waited for).
void drainWriter() {
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    if (w.pid != getpid() || (w.queue.empty() && !w.busy)) return;
    uint64_t until = w.rounds + (w.busy && !w.queue.empty() ? 2 : 1);
    w.urgent = true;
    w.wake.notify_one();
    w.idle.wait(lock, [&] { return w.rounds >= until; });
}

// Queues state for the writer, starting the writer in this process when none runs.
void queueWrite(const DefaultsState& state, bool urgent) {
    Writer& w = writer();
    {
        std::lock_guard lock(w.mutex);
        if (w.pid != getpid()) {
            w.pid = getpid();
            std::thread([&w] { runWriter(w); }).detach();
            if (!w.drainsAtExit) std::atexit(drainWriter);
            w.drainsAtExit = true;
        }
        w.queue.push_back(state);
        w.urgent |= urgent;
    }
    w.wake.notify_one();
}

struct StandardDefaults {
    std::mutex mutex;  // guards defaults
    std::shared_ptr<NSUserDefaults> defaults;
};

// Never destroyed: agent threads may read and write the standard defaults while the
// process exits, after the static destructors ran. What is pending is written at exit.
StandardDefaults& standardDefaults() {
    static auto* standard = [] {
        auto* made = new StandardDefaults;
        std::atexit([] {
            std::shared_ptr<NSUserDefaults> current;
            {
                std::lock_guard lock(standardDefaults().mutex);
                current = standardDefaults().defaults;
            }
            if (current) current->waitUntilWritten();
        });
        return made;
    }();
    return *standard;
}

constexpr size_t kDefaultsMaxBytes = 64u << 20;

std::string preferencesFile(const std::string& name) {
    return platform::Sandbox::path("Library/Preferences/" + name + ".json");
}

std::string numberText(const PlistValue& v) {
    if (auto* i = v.integerValue()) return std::to_string(*i);
    if (auto* b = v.boolValue()) return *b ? "1" : "0";
    double d = *v.doubleValue();
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(d);
}

// The leading decimal number of a text, as strtod reads it; 0 when none.
double leadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double d = std::strtod(begin, &end);
    return end == begin ? 0 : d;
}

int64_t leadingInteger(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    long long i = std::strtoll(begin, &end, 10);
    return end == begin ? 0 : i;
}

bool textTruth(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    StandardDefaults& standard = standardDefaults();
    std::lock_guard lock(standard.mutex);
    if (!standard.defaults) {
        standard.defaults = std::make_shared<NSUserDefaults>(preferencesFile(NSBundle::mainBundle().bundleIdentifier()));
    }
    return standard.defaults;
}

void NSUserDefaults::resetStandardUserDefaults() {
    std::shared_ptr<NSUserDefaults> old;
    {
        std::lock_guard lock(standardDefaults().mutex);
        old.swap(standardDefaults().defaults);
    }
    if (old) old->waitUntilWritten();
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(const std::string& suiteName) {
    return std::make_shared<NSUserDefaults>(preferencesFile(suiteName));
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithFile(const std::string& path) {
    return std::make_shared<NSUserDefaults>(path);
}

NSUserDefaults::NSUserDefaults(std::string path) : state_(std::make_shared<State>(std::move(path))) { load(); }

NSUserDefaults::~NSUserDefaults() { waitUntilWritten(); }

const std::string& NSUserDefaults::path() const { return state_->path; }

void NSUserDefaults::load() {
    const std::string& path = state_->path;
    auto text = platform::readWholeFile(path, kDefaultsMaxBytes);
    if (!text) {
        if (text.error().code() != NSFileReadNoSuchFileError) state_->loadError = text.error();
        return;
    }
    auto parsed = platform::parseJson(*text);
    platform::Result<PlistValue> decoded = parsed ? platform::plistFromTypedJson(*parsed) : parsed.error();
    if (decoded && decoded->isDictionary()) {
        state_->values = std::move(*decoded->dictionaryValue());
        return;
    }
    std::string aside = platform::setAsideCorruptFile(path);
    std::string why = decoded ? "the file does not hold a dictionary" : decoded.error().localizedDescription();
    state_->loadError = NSError::withDescription(NSCocoaErrorDomain, NSFileReadCorruptFileError,
                                                 "User defaults file " + path + " is corrupt (" + why + "); moved to " +
                                                     (aside.empty() ? "nowhere (rename failed)" : aside) +
                                                     ", starting empty.");
    std::fprintf(stderr, "qvmo: %s\n", state_->loadError->localizedDescription().c_str());
}

PlistValue NSUserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->values.find(key); it != state_->values.end()) return it->second;
    if (auto it = state_->registered.find(key); it != state_->registered.end()) return it->second;
    return PlistValue();
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* s = v.stringValue()) return *s;
    if (v.isNumber()) return numberText(v);
    return std::nullopt;
}

int64_t NSUserDefaults::integerForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* s = v.stringValue()) return leadingInteger(*s);
    return v.toInteger(0);
}

double NSUserDefaults::doubleForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* s = v.stringValue()) return leadingNumber(*s);
    return v.toDouble(0);
}

float NSUserDefaults::floatForKey(const std::string& key) const { return static_cast<float>(doubleForKey(key)); }

bool NSUserDefaults::boolForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* s = v.stringValue()) return textTruth(*s);
    return v.toDouble(0) != 0;
}

std::optional<platform::PlistArray> NSUserDefaults::arrayForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* a = v.arrayValue()) return std::move(*a);
    return std::nullopt;
}

std::optional<PlistDictionary> NSUserDefaults::dictionaryForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* d = v.dictionaryValue()) return std::move(*d);
    return std::nullopt;
}

std::optional<platform::Bytes> NSUserDefaults::dataForKey(const std::string& key) const {
    PlistValue v = objectForKey(key);
    if (auto* d = v.dataValue()) return *d;
    return std::nullopt;
}

void NSUserDefaults::setObject(const PlistValue& value, const std::string& key) {
    {
        std::lock_guard lock(state_->mutex);
        PlistDictionary& values = state_->values;
        if (value.isNull()) {
            if (values.erase(key) == 0) return;
        } else {
            auto [it, inserted] = values.try_emplace(key, value);
            if (!inserted && it->second == value) return;
            it->second = value;
        }
        state_->dirty = true;
        if (state_->queued) return;
        state_->queued = true;
    }
    queueWrite(state_, false);
}

void NSUserDefaults::removeObjectForKey(const std::string& key) { setObject(PlistValue(), key); }

void NSUserDefaults::registerDefaults(const PlistDictionary& defaults) {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, value] : defaults) state_->registered[key] = value;
}

PlistDictionary NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(state_->mutex);
    PlistDictionary out = state_->values;
    out.insert(state_->registered.begin(), state_->registered.end());
    return out;
}

bool NSUserDefaults::synchronize() {
    State& state = *state_;
    bool failed;
    {
        std::lock_guard lock(state.mutex);
        failed = state.lastWriteFailed;
        // A change is queued when it is made; what a failed write left pending is not.
        if (!state.dirty || state.queued) return !failed;
        state.queued = true;
    }
    queueWrite(state_, false);
    return !failed;
}

bool NSUserDefaults::waitUntilWritten() {
    State& state = *state_;
    uint64_t request;
    {
        std::lock_guard lock(state.mutex);
        // A write under way may hold changes made before this call: it is waited for too.
        if (!state.dirty && !state.writing) return true;
        request = ++state.requested;
        state.queued = true;
    }
    queueWrite(state_, true);
    std::unique_lock lock(state.mutex);
    state.written.wait(lock, [&] { return state.served >= request; });
    // The last write to end had this call's changes, whichever write it was.
    return !state.lastWriteFailed;
}

void NSUserDefaults::State::writePending() {
    std::lock_guard io(ioMutex);
    PlistValue snapshot;
    uint64_t taking;
    {
        std::lock_guard lock(mutex);
        queued = false;
        taking = requested;
        if (!dirty) {
            served = taking;
            lastWriteFailed = false;
            written.notify_all();
            return;
        }
        snapshot = values;
        dirty = false;
        writing = true;
    }
    auto result =
        platform::writeFileAtomically(path, platform::dumpJson(platform::typedJsonFromPlist(snapshot), 1), 0600);
    std::lock_guard lock(mutex);
    // A failed write leaves the changes pending for the next change or synchronize().
    if (!result) dirty = true;
    writing = false;
    lastWriteFailed = !result;
    served = taking;
    written.notify_all();
}

std::optional<NSError> NSUserDefaults::loadError() const {
    std::lock_guard lock(state_->mutex);
    return state_->loadError;
}
