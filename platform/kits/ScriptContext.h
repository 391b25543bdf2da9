// The script context of one web page: a Duktape heap with a small browser prelude
// (window, its event listeners, location.href, performance.timing), used by the
// headless UIWebView to run page scripts and by the agent to inject its handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ScriptContext;

// Script's ToInt32: NaN and the infinities give 0, the rest wraps modulo 2^32.
int32_t scriptToInt32(double number);

// A member read in place (ScriptValue::ownDataMembers): its text when it is a string, its
// number when it is a number; neither for anything else.
struct ScriptDataMember {
    std::optional<std::string> text;
    std::optional<double> number;
};

// One script value held alive while the handle lives; the heap lives as long as any
// handle does. Reads never throw: a getter or conversion that throws in script, or a
// path through undefined, gives an undefined value or nullopt.
class ScriptValue {
public:
    ScriptValue();  // undefined
    ~ScriptValue();
    ScriptValue(const ScriptValue& other);
    ScriptValue& operator=(const ScriptValue& other);

    bool isUndefined() const;  // also true for null and for an empty handle
    bool isString() const;
    bool isNumber() const;
    bool isObject() const;
    // The member `name`; undefined when this is no object or its getter threw.
    ScriptValue property(const std::string& name) const;
    // The member `name` when it is a number (no conversion); nullopt otherwise. Holds
    // no handle, so many reads cost little.
    std::optional<double> numberProperty(const std::string& name) const;
    // numberProperty of each name, in order, in one call into the page.
    std::vector<std::optional<double>> numberProperties(const std::vector<std::string>& names) const;
    // The object's own data members `names`, in order, each read in place as a step of the
    // app's own: no getter, setter, proxy trap or conversion of the page's runs, so no page
    // code runs for it and it is never cut by the run's time. A member that is inherited, an
    // accessor or missing gives neither text nor number, and so does every member of a value
    // that is no object (a Proxy has no own members of its own). Texts are cut to
    // `maxTextBytes` bytes.
    std::vector<ScriptDataMember> ownDataMembers(const std::vector<std::string>& names,
                                                 size_t maxTextBytes = SIZE_MAX) const;
    // Conversions as script does them (valueOf, toString); nullopt when undefined or when they throw.
    std::optional<std::string> toString() const;
    std::optional<double> toDouble() const;
    std::optional<int32_t> toInt32() const;

    struct Ref;  // defined in the .cpp

private:
    friend class ScriptContext;
    friend struct ScriptAccess;
    explicit ScriptValue(std::shared_ptr<Ref> ref);
    std::shared_ptr<Ref> ref_;
};

// Where a page runs: the engine never runs on the caller's thread. Each context has a thread
// of its own, where its set-up, its page scripts, listeners, getters, collections and its
// end happen. The methods below are synchronous all the same: the caller's work goes to the
// page's thread and the caller waits for its answer. Between two turns of its run loop, a
// thread waits for pages at most the run's limit (five seconds) and a grace of 1.5 s in all,
// however many calls it makes, whatever one step of the engine costs; each call gets what is
// left of that from its ask. A call not answered by then gets what a cut run gives
// (undefined, nullopt, false, nothing done), and a later call waits for the page's step that
// held it no longer than the grace. A page whose step goes on past its deadline
// and the grace spending its own processor time as no step of the engine does is given up
// (abandoned): every call is refused at once until its thread has unwound the step alone, at
// a lower priority, and then it answers again. The set-up (make) is the app's own and waits
// as long as it takes.
// The app's natives and the exception handler run on the caller's thread while it waits (for
// a task the web view posts, on the main queue), while the page's thread waits for them: what
// they call back into the context runs there, nested. What a call given up still runs calls
// none of them, nor does the page's thread after an abandonment: a native is then not called
// and gives undefined.
// Each call from outside may run page code for at most five seconds of real time of the
// page's thread from its ask, less what its thread's turn has waited for pages already (its
// waits for the app's natives are not counted): past that, what the engine
// does is stopped with the RangeError "execution timeout", as a browser stops a runaway
// script, at its next instruction, whatever built-in it is in.
// That holds for everything the engine does in the call, whoever starts it (a script, a
// listener, a getter, a conversion, a built-in, the app's native functions and their reads
// of the page's values), except the app's own short steps on what no page can reach. The
// listeners of an event dispatched from outside, and those of the error events that report
// what failed in it, share those five seconds: a page listener that would start after them
// is skipped, the time-out is reported once, and the app's native listeners are called.
// A page's heap may have 72 MB in use and hold 96 MB of the process's memory, which goes
// back to the system when the heap ends: past that, what the engine allocates for it fails with
// "Error: alloc failed". The page sees no engine object (`Duktape`) and none of the
// engine's own built-ins a browser's page lacks (`Buffer`, `CBOR`, `Uint8Array.allocPlain`
// and `plainOf`, `Error.prototype.fileName` and `lineNumber`). A native may let go of the
// context it was called from: the heap lives until the call from outside has returned.
// Nothing the page defines or replaces can end the process, on any thread's stack.
class ScriptContext : public std::enable_shared_from_this<ScriptContext> {
public:
    // Called with the arguments of a script call; its return value goes back to script
    // as undefined. A C++ exception it throws is caught and becomes a script error.
    using NativeFunction = std::function<void(ScriptContext& context, const std::vector<ScriptValue>& args)>;
    using ExceptionHandler = std::function<void(ScriptContext& context, const ScriptValue& exception)>;

    // A fresh heap with the prelude run on a new page thread; `href` is location.href. Null when
    // the context cannot be set up (too little memory for its thread, its heap or its prelude,
    // or too many pages given up still unwinding): the page cannot load. Setting up is never
    // cut by the run's time.
    static std::shared_ptr<ScriptContext> make(const std::string& href);
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // The global `name` (the global object is `window`). setFunction and setUndefined define
    // it over whatever the page made of it; held to the page's budget as the page's own
    // writes are, so on a window the page has filled to it the global keeps what it had.
    ScriptValue global(const std::string& name);
    // Whether the global `name` is there, own or inherited, as an accessor or with a value
    // other than undefined; runs none of the page's code (no getter, no proxy trap).
    bool isDefined(const std::string& name);
    void setFunction(const std::string& name, NativeFunction function);
    void setUndefined(const std::string& name);

    // Runs injected lines; an exception goes to the exception handler (none set, or the
    // context gone meanwhile: dropped) and gives undefined.
    ScriptValue evaluate(const std::string& source);
    // Adds the global `listener` to the window's listeners of `type`, or takes it off them,
    // as the window's own addEventListener and removeEventListener keep them, but as a step
    // of the app's own: it calls nothing the page can replace (not window.addEventListener),
    // so no page code runs and nothing reaches the exception handler. The global counts only
    // as the window's own member holding a function (read in place, no getter runs); for
    // anything else, nothing is done. Added once per type; a listener not there is not removed.
    void addEventListener(const std::string& type, const std::string& listener);
    void removeEventListener(const std::string& type, const std::string& listener);
    void setExceptionHandler(ExceptionHandler handler);

    // Runs a page script as the page's loader does: an uncaught error is dispatched to the
    // window's "error" listeners as an event with message, filename, lineno, colno 0 and error,
    // with what is left of the script's five seconds and at least one second. Returns false
    // when the script threw.
    bool runPageScript(const std::string& source, const std::string& fileName);
    // Dispatches a plain event {type} to the window's listeners.
    void dispatchEvent(const std::string& type);
    // Sets a member of the loader's performance.timing (epoch milliseconds), also when the
    // page has frozen it; held to the page's budget as setFunction is.
    void setTiming(const std::string& member, double epochMs);

    // Runs `work` on the page's thread as a task of the page's, after the calls and tasks
    // before it: the caller does not wait. `done`, if any, then goes to the main queue: true
    // once `work` has run, false when the context was given up first or meanwhile. `work`
    // calls this context's methods, which run at once there; it touches nothing of the app's.
    // The task keeps nothing of the context: once the app has let the context go, a task not
    // started yet is dropped (its work does not run, `done` gets false), so what is queued
    // ends with the context. A caller that needs the context until its task has run keeps it
    // in `done`.
    void post(std::function<void(ScriptContext&)> work, std::function<void(bool ran)> done = {});

    // The address the context was made for: location.href before any page code ran.
    const std::string& address() const { return address_; }

    // The standard navigation-timing members that performance.timing carries.
    static const std::vector<std::string>& timingMembers();

    // Heaps made in this process and not yet destroyed: a heap lives until the context and
    // every value it handed out have gone.
    static int heapsAlive();

    // Posts `step` to the main queue as a turn of its own, due once no call into any
    // context is under way on this thread: a step asked for while page code runs (a native
    // that navigates) comes after the work that fell due meanwhile, never right on the run.
    static void afterRuns(std::function<void()> step);

    struct Heap;  // defined in the .cpp

private:
    ScriptContext();  // an empty heap: make() sets it up
    void changeListener(bool add, const std::string& type, const std::string& listener);
    std::shared_ptr<Heap> heap_;
    std::string address_;
};

}  // namespace platform
