#include "RVSAppAgent/core/RVSDebugLog.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <set>

#include "RVSAppAgent/core/RVSAgentState.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Redaction.h"
#include "platform/foundation/Sandbox.h"

namespace rvs {
namespace {

std::atomic<bool> gDebugFlag{false};
std::atomic<int32_t> gDebugLevel{3};
std::atomic<int32_t> gOutputMask{3};
std::atomic<int64_t> gTraceSegment{0};
std::once_flag gFileOnce;

// Never destroyed, as the rest below: agent threads still log and mask while the process exits.
std::mutex gPathMutex;  // guards gLogFilePath
std::optional<std::string>& gLogFilePath = *new std::optional<std::string>;

std::mutex gSecretsMutex;  // guards gSecretValues
// Longest first among shared prefixes.
std::set<std::string, std::greater<>>& gSecretValues = *new std::set<std::string, std::greater<>>;
std::atomic<uint64_t> gSecretValuesGeneration{0};  // moved under gSecretsMutex

// The agent's identifiers, and the header fields whose values debug lines of requests
// and replies must not show.
constexpr std::array<std::string_view, 6> kAgentSecretKeys = {"qvId",   "did",        "Authorization",
                                                              "Cookie", "Set-Cookie", "X-License-Key"};
constexpr size_t kMinSecretLength = 4;

constexpr char foldedCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `name` stands anywhere in `text`, ASCII letters folded.
bool containsIgnoringCase(std::string_view text, std::string_view name) {
    const char first = foldedCase(name[0]);
    for (char start : {first, static_cast<char>(first >= 'a' && first <= 'z' ? first - 'a' + 'A' : first)}) {
        for (size_t at = text.find(start); at != std::string_view::npos; at = text.find(start, at + 1)) {
            if (text.size() - at < name.size()) break;
            size_t i = 1;
            while (i < name.size() && foldedCase(text[at + i]) == foldedCase(name[i])) ++i;
            if (i == name.size()) return true;
        }
    }
    return false;
}

bool containsSecretValue(std::string_view text) {
    std::lock_guard guard(gSecretsMutex);
    return std::any_of(gSecretValues.begin(), gSecretValues.end(),
                       [&](const std::string& secret) { return text.find(secret) != std::string_view::npos; });
}

std::string documentsFile(const char* name) { return platform::Sandbox::path("Documents") + "/" + name; }

}  // namespace

bool RVSSwitchFileExists(const char* name) { return NSFileManager::defaultManager().fileExistsAtPath(documentsFile(name)); }

bool RVSDebugLogEnabled() { return gDebugFlag.load(std::memory_order_relaxed); }
void RVSSetDebugLogEnabled(bool enabled) { gDebugFlag.store(enabled); }
int32_t RVSDebugLevel() { return gDebugLevel.load(); }
void RVSSetDebugLevel(int32_t level) { gDebugLevel.store(level); }
int32_t RVSDebugOutputMask() { return gOutputMask.load(); }
void RVSSetDebugOutputMask(int32_t mask) { gOutputMask.store(mask); }

std::optional<std::string> RVSDebugLogFilePath() {
    std::lock_guard guard(gPathMutex);
    return gLogFilePath;
}

void RVSDebugLogOpenFile() {
    std::string path = documentsFile(kRVSDebugLogFileName);
    {
        std::lock_guard guard(gPathMutex);
        gLogFilePath = path;
    }
    ::unlink(path.c_str());
}

void RVSRegisterSecretValue(const std::string& value) {
    if (value.size() < kMinSecretLength) return;
    std::lock_guard guard(gSecretsMutex);
    if (gSecretValues.insert(value).second) gSecretValuesGeneration.fetch_add(1, std::memory_order_release);
}

uint64_t RVSSecretValuesGeneration() { return gSecretValuesGeneration.load(std::memory_order_acquire); }

std::string RVSMaskSecrets(std::string_view text) {
    // Nearly no text carries a registered value: the copy is made at the first one found.
    std::optional<std::string> out;
    {
        std::lock_guard guard(gSecretsMutex);
        for (const auto& secret : gSecretValues) {
            if (!out) {
                if (text.find(secret) == std::string_view::npos) continue;
                out.emplace(text);
            }
            for (size_t at = out->find(secret); at != std::string::npos; at = out->find(secret, at)) {
                out->replace(at, secret.size(), platform::kRedactionMask);
                at += platform::kRedactionMask.size();
            }
        }
    }
    return platform::redactSecrets(out ? std::string_view(*out) : text, kAgentSecretKeys);
}

std::string RVSMaskSecretsOfRedacted(std::string_view redacted) {
    // Masking such a text again changes it only where a registered value or one of the
    // agent's own names stands, or where a user-info mark is left ("@" or "%40": a value
    // masked inside an authority may have taken the "/" that ended it).
    // The agent's names that are no secret by themselves (trivially destroyed: threads
    // still mask while the process exits).
    struct Names {
        std::array<std::string_view, kAgentSecretKeys.size()> names{};
        size_t count = 0;
    };
    static const Names own = [] {
        Names own;
        for (std::string_view key : kAgentSecretKeys) {
            if (!platform::isSecretKey(key)) own.names[own.count++] = key;
        }
        return own;
    }();
    const bool mayChange = redacted.find('@') != std::string_view::npos ||
                           redacted.find("%40") != std::string_view::npos ||
                           std::any_of(own.names.begin(), own.names.begin() + own.count, [&](std::string_view name) {
                               return containsIgnoringCase(redacted, name);
                           }) ||
                           containsSecretValue(redacted);
    return mayChange ? RVSMaskSecrets(redacted) : std::string(redacted);
}

void RVSDebugLogLine(int32_t level, std::string_view message) {
    if (!RVSDebugLogEnabled()) return;
    const int32_t debugLevel = RVSDebugLevel(), mask = RVSDebugOutputMask();
    if (debugLevel < level || debugLevel * mask == 0) return;
    std::call_once(gFileOnce, RVSDebugLogOpenFile);
    if ((mask & 1) == 0) return;
    std::string bundle = RVSAgentState::bundleIdentifier();
    if (bundle.empty()) bundle = NSBundle::mainBundle().bundleIdentifier();
    platform::logInfo("(" + bundle + ")--RVSDebugLog: " + RVSMaskSecrets(message));
}

namespace detail {
std::string formatPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (size > 0) {
        out.resize(static_cast<size_t>(size) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(size));
    }
    va_end(again);
    return out;
}
}  // namespace detail

int64_t RVSNextTraceSegmentId() { return gTraceSegment.fetch_add(1) + 1; }

}  // namespace rvs
