// Task metrics: one transaction record per request a task sent (redirect hops
// included) with the dates of its phases, taken from libcurl's timings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"

enum NSURLSessionTaskMetricsResourceFetchType : long {
    NSURLSessionTaskMetricsResourceFetchTypeUnknown = 0,
    NSURLSessionTaskMetricsResourceFetchTypeNetworkLoad = 1,
    NSURLSessionTaskMetricsResourceFetchTypeLocalCache = 3,
};

class NSURLSessionTaskTransactionMetrics : public NSObject {
    QV_OBJECT(NSURLSessionTaskTransactionMetrics)
public:
    using OptionalDate = std::optional<platform::Date>;
    std::shared_ptr<NSURLRequest> request;
    std::shared_ptr<NSURLResponse> response;
    // Absent when the phase did not happen (lookup and connect on a reused connection).
    OptionalDate fetchStartDate, domainLookupStartDate, domainLookupEndDate, connectStartDate, connectEndDate,
        secureConnectionStartDate, secureConnectionEndDate, requestStartDate, requestEndDate, responseStartDate,
        responseEndDate;
    std::string networkProtocolName;
    bool reusedConnection = false;
    NSURLSessionTaskMetricsResourceFetchType resourceFetchType = NSURLSessionTaskMetricsResourceFetchTypeUnknown;
    std::string remoteAddress;
    long remotePort = 0;
    int64_t countOfRequestHeaderBytesSent = 0, countOfRequestBodyBytesSent = 0;
    int64_t countOfResponseHeaderBytesReceived = 0, countOfResponseBodyBytesReceived = 0;

protected:
    std::shared_ptr<NSURLRequest> requestMessage() { return request; }
    std::shared_ptr<NSURLResponse> responseMessage() { return response; }
};

class NSURLSessionTaskMetrics : public NSObject {
    QV_OBJECT(NSURLSessionTaskMetrics)
public:
    std::vector<std::shared_ptr<NSURLSessionTaskTransactionMetrics>> transactionMetrics;
    platform::Date taskIntervalStart;
    double taskIntervalDuration = 0;  // seconds
    long redirectCount = 0;

protected:
    long redirectCountMessage() { return redirectCount; }
};
