// One main-thread hang as the collector receives it: the wake-up time, the visible screen,
// the main thread's stack with its images, device and app figures, and recent requests.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/runtime/NSObject.h"

namespace rvs {

inline constexpr const char* kRVSANRType = "ANR";
inline constexpr const char* kRVSANRMessage = "Dear developer,a slowly operation is blocking the main thread.";
inline constexpr const char* kRVSANRThreadName = "Main thread";
// The end reported for a request that has not ended yet.
inline constexpr int64_t kRVSANRUnfinishedEnd = 10000000;
inline constexpr size_t kRVSANRMaxURLLength = 1024;
inline constexpr size_t kRVSANRRenderedFields = 15;

// What a hang record reads of one request when it builds its rows.
struct RVSANRRequestFigures {
    double sendTimeMs = 0;  // epoch milliseconds
    double totalMs = 0;     // 0 or less while the request runs
    std::string url;
    std::optional<std::string> urlParams;
    int32_t method = 0;
    std::optional<std::string> peerIP;
    double dnsMs = 0;
    double connectMs = 0;
    double firstPacketMs = 0;
    double tlsMs = 0;
    int32_t statusCode = 0;
    int32_t errorCode = 0;
    int64_t bytesSent = 0;
    int64_t bytesReceived = 0;
    std::optional<std::string> crossAppData;
    int32_t threadNumber = 0;
};

// A request that started while a record was open; the network monitoring's transactions
// answer with their figures at the moment the record asks (a running request included).
class RVSANRRequest {
public:
    virtual ~RVSANRRequest() = default;
    virtual RVSANRRequestFigures anrFigures() const = 0;
};

class RVSVexa_iOSANREntity : public NSObject {
public:
    // Stamped now: wake-up time, agent start time, link state and the visible screen.
    static std::shared_ptr<RVSVexa_iOSANREntity> init();
    // The same with the main thread's wake-up at that epoch time in milliseconds.
    static std::shared_ptr<RVSVexa_iOSANREntity> initWokenAt(int64_t wakeMs);
    RVSVexa_iOSANREntity();

    // The record's own lock: it guards the request list.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

    // Appends a request, dropping the oldest once the configured number is held.
    void addANRAction(std::shared_ptr<RVSANRRequest> request);
    // A copy of the request list, oldest first.
    std::vector<std::shared_ptr<RVSANRRequest>> anrActions();
    // One 16-element row per request, in order.
    platform::PlistArray getTransactions();
    // The JSON text of CPU, memory, disk, jailbreak, customer data, trail and requests;
    // left as it was when it cannot be built.
    void setupAdditionalinfo();
    // Resolves the first maxOfStack "0x…" addresses against the loaded images: the image
    // list (the main executable first) and, when any address resolves, the stack trace.
    void setupImageListAndStackTraceFromAddresses(const std::vector<std::string>& addresses);
    // The 15-element row that the collector and the cache file take.
    platform::PlistArray renderToArray() const;

    int64_t anr_time_in_seconds() const { return anrTime_; }
    int64_t app_start_time_in_seconds() const { return appStartTime_; }
    const std::string& anr_type() const { return anrType_; }
    const std::string& anr_object() const { return anrObject_; }

    // Written by the main thread before the record is pushed on the hang stack and by the
    // watchdog while it is the top; the stack's lock orders the two.
    uint32_t cpuUsageBeforeANR = 0;
    uint32_t cpuUsageInANR = 0;
    int64_t app_init_flag = 0;
    std::string anr_message = kRVSANRMessage;
    std::string anr_os_build_version;
    std::string anr_trace_file;
    std::string anr_system_log;
    platform::PlistArray device_data;
    platform::PlistArray app_info_override;
    std::string additional_info;
    platform::PlistArray anr_stack_trace;
    platform::PlistArray anr_tracks;
    platform::PlistArray anr_image_list;
    std::string anrController;

private:
    int64_t anrTime_ = 0;
    int64_t appStartTime_ = 0;
    std::string anrType_ = kRVSANRType;
    std::string anrObject_;
    std::mutex mutex_;  // guards actions_
    std::vector<std::shared_ptr<RVSANRRequest>> actions_;
};

}  // namespace rvs
