// Log: the process's one log, over spdlog. Every line is passed through
// redactSecrets before it is written; debug lines are off unless switched on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { Debug, Info, Warning, Error };

// Writes one line "<local time> [<level>] <message>" to the log's destination.
// Thread-safe; lines of different threads never interleave.
void log(LogLevel level, std::string_view message);
inline void logDebug(std::string_view message) { log(LogLevel::Debug, message); }
inline void logInfo(std::string_view message) { log(LogLevel::Info, message); }
inline void logWarning(std::string_view message) { log(LogLevel::Warning, message); }
inline void logError(std::string_view message) { log(LogLevel::Error, message); }

// Debug lines are written only when switched on here or, while the switch is
// nullopt (the default), when the environment holds QVMO_DEBUG_LOG=1.
void setDebugLogEnabled(std::optional<bool> enabled);
bool isDebugLogEnabled();

// Sends lines to a file (appended, created with mode 0600) instead of standard
// error; an empty path goes back to standard error. False when the file
// cannot be opened (the destination then stays as it was).
bool setLogFile(const std::string& path);

// The loggers an application registers as it starts. The system log gets every
// line as well (syslog, under the program's name). The console logger is the
// standard-error destination; with colours on, it colours each line by its
// level while standard error is a terminal. Registering again changes nothing
// but the console's colours.
enum class Logger { SystemLog, Console };
void addLogger(Logger logger, bool colours = false);
struct LoggerSetup {
    bool systemLog = false, console = false, consoleColours = false;
};
LoggerSetup registeredLoggers();

}  // namespace platform
