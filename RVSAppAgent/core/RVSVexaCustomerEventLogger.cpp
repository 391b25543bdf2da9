/*
 * Holds customer events in memory in the order they were logged, until cleared; one lock guards
 * the list across logging, rendering and clearing. Two free functions share no state with it: one
 * shortens text without splitting a UTF-8 character, the other lists the directory entries a
 * caller's filter accepts.
 */
#include "RVSAppAgent/core/RVSVexaCustomerEventLogger.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/TextUtil.h"

namespace rvs {

RVSVexaCustomerEventLogger& RVSVexaCustomerEventLogger::shareLogger() {
    static auto* logger = new RVSVexaCustomerEventLogger;  // lives to the end: used from agent threads at exit
    return *logger;
}

void RVSVexaCustomerEventLogger::logCustomerEvent(const std::optional<std::string>& name) {
    if (!name) return;
    // Whole seconds, rounded down: 1999 ms is stored as 1.
    const auto seconds = static_cast<uint64_t>(platform::Clock::current().nowMs() / 1000);
    std::lock_guard guard(lock_);
    events_.push_back({*name, seconds});
}

// Copies the events out as [seconds, name] rows, oldest first, and leaves them stored.
platform::PlistArray RVSVexaCustomerEventLogger::renderCustomerEvents() const {
    std::lock_guard guard(lock_);
    platform::PlistArray rows;
    for (const auto& event : events_) {
        rows.push_back(platform::PlistArray{static_cast<int64_t>(event.eventTimeInSeconds), event.eventName});
    }
    return rows;
}

void RVSVexaCustomerEventLogger::clear() {
    std::lock_guard guard(lock_);
    events_.clear();
}

std::string RVSCutCharacters(const std::string& text, size_t maxCharacters) {
    std::string valid = platform::isValidUtf8(text) ? text : platform::sanitizeUtf8(text);
    size_t characters = 0;
    for (size_t i = 0; i < valid.size(); ++i) {
        if ((static_cast<unsigned char>(valid[i]) & 0xC0) == 0x80) continue;  // inside a sequence
        // Tested only at a character's first byte, so the cut falls between characters: "aéb" cut
        // to 2 keeps the 3 bytes of "aé".
        if (characters == maxCharacters) {
            valid.resize(i);
            break;
        }
        ++characters;
    }
    return valid;
}

// nullopt means the directory could not be listed; an empty vector means no entry passed.
std::optional<std::vector<std::string>> RVSFilesInDirectory(const std::string& directory, const RVSFileFilter& filter) {
    if (directory.empty() || !filter) return std::nullopt;
    auto& manager = NSFileManager::defaultManager();
    if (!manager.fileExistsAtPath(directory)) return std::nullopt;
    auto names = manager.contentsOfDirectoryAtPath(directory);
    if (!names) return std::nullopt;
    std::vector<std::string> kept;
    for (const auto& name : names.value()) {
        if (name == ".DS_Store") continue;
        auto attributes = manager.attributesOfItemAtPath(directory + "/" + name);
        // An entry whose attributes cannot be read still reaches the filter, with nullopt.
        if (filter(name, attributes ? std::optional(attributes.value()) : std::nullopt)) kept.push_back(name);
    }
    return kept;
}

}  // namespace rvs
