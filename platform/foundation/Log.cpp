/*
 * Turns each message into a timestamped, redacted line and hands it to a spdlog logger that writes
 * to standard error or a file, and to syslog once that is registered. The sinks, the registered
 * setup and the logger sit in one process-wide Destination. setLogFile and addLogger change it
 * under its mutex and then build a new logger, while log copies the current logger pointer under
 * the same mutex and writes after letting it go. The debug switch is a separate atomic, so
 * checking it takes no lock.
 */
#include "platform/foundation/Log.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/ForkLocks.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/Redaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/syslog_sink.h>
#include <syslog.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// -1: follow QVMO_DEBUG_LOG; 0 or 1: set by setDebugLogEnabled.
std::atomic<int> debugSwitch{-1};

// A logger is replaced as a whole and not altered once it is in place, so a thread that copied the
// old pointer can finish its line on the old sinks while another thread switches the destination.
struct Destination {
    std::mutex mutex;  // guards the members below; no line is written under it (sinks lock their own writes)
    spdlog::sink_ptr file;       // the log file; null: standard error
    spdlog::sink_ptr systemLog;  // null until registered
    LoggerSetup setup;
    std::shared_ptr<spdlog::logger> logger;

    // A new logger over the current sinks. Locked.
    void rebuildLocked() {
        spdlog::sink_ptr primary = file;
        if (!primary) {
            using Color = spdlog::color_mode;
            primary = setup.console ? spdlog::sink_ptr(std::make_shared<spdlog::sinks::stderr_color_sink_mt>(
                                          setup.consoleColours ? Color::automatic : Color::never))
                                    : std::make_shared<spdlog::sinks::stderr_sink_mt>();
        }
        std::vector<spdlog::sink_ptr> sinks{primary};
        if (systemLog) sinks.push_back(systemLog);
        auto made = std::make_shared<spdlog::logger>("qvmo", sinks.begin(), sinks.end());
        made->set_pattern("%^%v%$");  // the colour range covers the whole line
        // Debug lines are filtered in log() before they get here, so the logger itself lets every
        // level through.
        made->set_level(spdlog::level::trace);
        made->flush_on(spdlog::level::trace);
        logger = std::move(made);
    }
};

Destination& destination() {
    static Destination* d = [] {
        auto* made = new Destination;
        made->rebuildLocked();  // not shared yet
        holdAcrossFork(ForkLockRank::Log, made->mutex);  // every thread logs
        return made;
    }();  // never destroyed: lines may be written during exit
    return *d;
}

spdlog::level::level_enum spdlogLevel(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return spdlog::level::debug;
        case LogLevel::Info: return spdlog::level::info;
        case LogLevel::Warning: return spdlog::level::warn;
        case LogLevel::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

}  // namespace

// Three states in one integer: nullopt is stored as -1, false as 0, true as 1.
void setDebugLogEnabled(std::optional<bool> enabled) { debugSwitch.store(enabled ? (*enabled ? 1 : 0) : -1); }

bool isDebugLogEnabled() {
    int s = debugSwitch.load();
    if (s >= 0) return s == 1;
    // Read again on each call while the switch is -1. Only the exact text "1" turns debug lines
    // on; "true" or "01" does not.
    const char* env = std::getenv("QVMO_DEBUG_LOG");
    return env && std::strcmp(env, "1") == 0;
}

void log(LogLevel level, std::string_view message) {
    // Tested first, so a debug line that is off costs no formatting, redaction or lock.
    if (level == LogLevel::Debug && !isDebugLogEnabled()) return;
    std::shared_ptr<spdlog::logger> logger;
    {
        Destination& d = destination();
        std::lock_guard lock(d.mutex);
        logger = d.logger;
    }
    std::string line = formatDate(Clock::current().nowMs(), "yyyy-MM-dd HH:mm:ss.SSS") + " [" + levelName(level) + "] " +
                       redactSecrets(message);
    // The level is already in the text; it is passed again because the sinks choose the colour and
    // the syslog priority by it.
    logger->log(spdlogLevel(level), line);
}

bool setLogFile(const std::string& path) {
    spdlog::sink_ptr file;
    if (!path.empty()) {
        // Create the file private first: the sink would create it with the umask's mode.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        ::close(fd);
        // The sink's constructor throws when it cannot open the file. Both failures return before
        // the lock is taken, so the destination is still untouched.
        try {
            file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
        } catch (const spdlog::spdlog_ex&) {
            return false;
        }
    }
    Destination& d = destination();
    std::lock_guard lock(d.mutex);
    d.file = std::move(file);
    d.rebuildLocked();
    return true;
}

void addLogger(Logger logger, bool colours) {
    Destination& d = destination();
    std::lock_guard lock(d.mutex);
    if (logger == Logger::SystemLog) {
        // A second registration keeps the existing sink; adding another would write each line to
        // syslog twice.
        if (d.setup.systemLog) return;
        d.systemLog = std::make_shared<spdlog::sinks::syslog_sink_mt>("qvmo", LOG_PID, LOG_USER, false);
        d.setup.systemLog = true;
    } else {
        // While a log file is set, rebuildLocked still prefers the file; the console settings are
        // kept and apply once setLogFile("") goes back to standard error.
        d.setup.console = true;
        d.setup.consoleColours = colours;
    }
    d.rebuildLocked();
}

LoggerSetup registeredLoggers() {
    Destination& d = destination();
    std::lock_guard lock(d.mutex);
    return d.setup;
}

}  // namespace platform
