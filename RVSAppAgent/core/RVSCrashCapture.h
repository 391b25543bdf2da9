// Crash capture: handlers for uncaught exceptions and seven fatal signals that leave a
// crash record on disk, try to deliver it and hand the crash on to earlier handlers.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "RVSAppAgent/core/RVSCrashSignalHandler.h"
#include "RVSAppAgent/core/_priv_RVSVexaCrashInfo.h"

// The terminate handler: records the current exception, then calls the handler it
// replaced (or aborts). The signal handler is declared with the signal-safe part.
extern "C" [[noreturn]] void RVSVexa_ExceptionHandler();

namespace rvs {

// Installs the exception and signal handlers; callable again: handlers found replaced
// are put back in front, and the agent's own are never kept as the ones to chain to.
void RVSInstallCrashHandlers();
// Puts the previous handlers back. The alternate stack stays allocated.
void RVSUninstallCrashHandlers();
// The immediate delivery attempt of a crashing thread (exception crashes).
void RVSSendCrashReportsNow();
// Prepares what the signal handler copies into its record: launch values, device
// description, custom data, visible screen, trail, enabled flag. Call after they change;
// nothing before the first install. The install itself follows the enabled flag.
void RVSRefreshCrashContext();

// A record with everything but the threads and images: launch values, description
// (with custom data and trail) and the record fields taken from it.
_priv_RVSVexaCrashInfo RVSNewCrashRecord(int32_t cpuUse);
// Image entries of every loaded image, in the platform's order.
platform::PlistArray RVSImageEntries();
// Call-stack symbol lines in the platform's shape, "<n> <image> 0x<16 hex> <symbol> + <offset>".
std::vector<std::string> RVSSymbolLines(void* const* addresses, int count);

class _priv_RVSVexaCrashHandler {
public:
    static void install();
};

}  // namespace rvs
