// The host app's custom events, kept in memory with their time until a new session
// clears them, and the one-level directory listing with a filter.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace rvs {

inline constexpr size_t kRVSMaxEventNameCharacters = 32;

struct RVSVexaCustomerEvent {
    std::string eventName;
    uint64_t eventTimeInSeconds = 0;
};

class RVSVexaCustomerEventLogger {
public:
    static RVSVexaCustomerEventLogger& shareLogger();

    // An absent name adds nothing.
    void logCustomerEvent(const std::optional<std::string>& name);
    // [[seconds, name], ...] in logging order; the list stays.
    platform::PlistArray renderCustomerEvents() const;
    void clear();

private:
    mutable std::mutex lock_;  // guards events_
    std::vector<RVSVexaCustomerEvent> events_;
};

// The text cut to its first maxCharacters characters (code points), never inside a
// UTF-8 sequence; invalid UTF-8 is repaired first.
std::string RVSCutCharacters(const std::string& text, size_t maxCharacters);

// Entry names of one directory level (".DS_Store" left out) for which the filter,
// given the name and its attributes (nothing when unreadable), answers true;
// nothing when the directory cannot be listed.
using RVSFileFilter = std::function<bool(const std::string& name, const std::optional<platform::PlistDictionary>&)>;
std::optional<std::vector<std::string>> RVSFilesInDirectory(const std::string& directory, const RVSFileFilter& filter);

}  // namespace rvs
