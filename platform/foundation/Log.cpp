#include "platform/foundation/Log.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/Redaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// -1: follow QVMO_DEBUG_LOG; 0 or 1: set by setDebugLogEnabled.
std::atomic<int> debugSwitch{-1};

std::shared_ptr<spdlog::logger> makeLogger(spdlog::sink_ptr sink) {
    auto logger = std::make_shared<spdlog::logger>("qvmo", std::move(sink));
    logger->set_pattern("%v");
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    return logger;
}

struct Destination {
    std::mutex mutex;  // guards logger (the sinks lock their own writes)
    std::shared_ptr<spdlog::logger> logger = makeLogger(std::make_shared<spdlog::sinks::stderr_sink_mt>());
};

Destination& destination() {
    static Destination* d = new Destination;  // never destroyed: lines may be written during exit
    return *d;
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

void setDebugLogEnabled(std::optional<bool> enabled) { debugSwitch.store(enabled ? (*enabled ? 1 : 0) : -1); }

bool isDebugLogEnabled() {
    int s = debugSwitch.load();
    if (s >= 0) return s == 1;
    const char* env = std::getenv("QVMO_DEBUG_LOG");
    return env && std::strcmp(env, "1") == 0;
}

void log(LogLevel level, std::string_view message) {
    if (level == LogLevel::Debug && !isDebugLogEnabled()) return;
    std::shared_ptr<spdlog::logger> logger;
    {
        Destination& d = destination();
        std::lock_guard lock(d.mutex);
        logger = d.logger;
    }
    std::string line = formatDate(Clock::current().nowMs(), "yyyy-MM-dd HH:mm:ss.SSS") + " [" + levelName(level) + "] " +
                       redactSecrets(message);
    logger->info(line);
}

bool setLogFile(const std::string& path) {
    std::shared_ptr<spdlog::logger> logger;
    if (path.empty()) {
        logger = makeLogger(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    } else {
        // Create the file private first: the sink would create it with the umask's mode.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        ::close(fd);
        try {
            logger = makeLogger(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path));
        } catch (const spdlog::spdlog_ex&) {
            return false;
        }
    }
    Destination& d = destination();
    std::lock_guard lock(d.mutex);
    d.logger = std::move(logger);
    return true;
}

}  // namespace platform
