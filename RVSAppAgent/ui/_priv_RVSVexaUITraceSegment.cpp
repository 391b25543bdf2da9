#include "RVSAppAgent/ui/_priv_RVSVexaUITraceSegment.h"

#include <array>
#include <charconv>

#include "RVSAppAgent/core/RVSDebugLog.h"
#include "RVSAppAgent/core/RVSUIServices.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/TextUtil.h"
#include "platform/net/NSURL.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/Message.h"

QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaUITraceSegment, "_priv_RVSVexaUITraceSegment", NSObject)

namespace rvs {

namespace {

std::string segmentHostOf(const std::string& url) {
    if (url.empty() || url.find("://") == std::string::npos) return "";
    return NSURL::hostOfURLString(url);
}

// A segment's URL: the transaction's masked URL masked once more with the agent's own
// secrets, and its host. An app calls the same few URLs over and over, so each thread
// keeps the last few; requests of one URL mostly share the transaction's text.
struct SegmentURL {
    _priv_RVSHTTPTransaction::SharedText given;
    uint64_t secretsGeneration = 0;
    std::string masked, host;
};

constexpr size_t kKeptSegmentURLs = 4;

const SegmentURL& segmentURLOf(const _priv_RVSHTTPTransaction::SharedText& url) {
    thread_local std::array<SegmentURL, kKeptSegmentURLs> kept;
    thread_local size_t next = 0;
    // Read before masking: a value added meanwhile leaves an older generation beside it.
    const uint64_t generation = RVSSecretValuesGeneration();
    for (const SegmentURL& entry : kept) {
        if (entry.given && entry.secretsGeneration == generation && (entry.given == url || *entry.given == *url)) {
            return entry;
        }
    }
    SegmentURL& entry = kept[next];
    next = (next + 1) % kept.size();
    entry = {url, generation, RVSMaskSecretsOfRedacted(*url), segmentHostOf(*url)};
    return entry;
}

// The calling thread's [number, name]: every segment of a thread takes the same pair, made
// again only when the thread's texts change (it was renamed).
std::shared_ptr<const platform::PlistArray> threadInfoOfCurrentThread() {
    struct Kept {
        std::shared_ptr<const RVSTraceThreadTexts> texts;
        std::shared_ptr<const platform::PlistArray> info;
    };
    thread_local Kept kept;
    auto texts = RVSCurrentThreadTexts();
    if (kept.texts != texts) {
        const std::string& id = texts->threadId;
        int32_t number = 0;
        std::from_chars(id.data(), id.data() + id.size(), number);
        kept.info = std::make_shared<const platform::PlistArray>(platform::PlistArray{number, texts->threadName});
        kept.texts = std::move(texts);
    }
    return kept.info;
}

std::string segmentTxDataOf(const std::shared_ptr<NSURLResponse>& response) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    if (!http) return "";
    auto data = http->valueForHTTPHeaderField(kRVSTraceReplyHeader);
    if (!data) return "";
    return platform::utf16Length(*data) > kRVSSegmentTxDataLimit
               ? platform::utf16Substring(*data, 0, kRVSSegmentTxDataLimit)
               : *data;
}

}  // namespace

_priv_RVSVexaUITraceSegment::_priv_RVSVexaUITraceSegment() : segmentId_(RVSNextTraceSegmentId()) {}

std::shared_ptr<_priv_RVSVexaUITraceSegment> _priv_RVSVexaUITraceSegment::init() {
    return std::make_shared<_priv_RVSVexaUITraceSegment>();
}

std::shared_ptr<_priv_RVSVexaUITraceSegment> _priv_RVSVexaUITraceSegment::initNamedOnCurrentThread(std::string name) {
    auto segment = init();
    // Two locks fewer for each of the many segments a screen's calls open.
    segment->segmentName_ = std::move(name);
    segment->threadInfo_ = threadInfoOfCurrentThread();
    return segment;
}

std::string _priv_RVSVexaUITraceSegment::segmentName() const {
    std::lock_guard guard(mutex_);
    return segmentName_;
}

void _priv_RVSVexaUITraceSegment::setSegmentName(std::string name) {
    std::lock_guard guard(mutex_);
    segmentName_ = std::move(name);
}

platform::PlistArray _priv_RVSVexaUITraceSegment::threadInfo() const {
    std::lock_guard guard(mutex_);
    return threadInfo_ ? *threadInfo_ : platform::PlistArray{};
}

void _priv_RVSVexaUITraceSegment::setThreadInfo(platform::PlistArray info) {
    auto shared = std::make_shared<const platform::PlistArray>(std::move(info));
    std::lock_guard guard(mutex_);
    threadInfo_.swap(shared);  // the one replaced is let go outside the lock
}

void _priv_RVSVexaUITraceSegment::setThreadInfomation(const std::shared_ptr<NSThread>& thread) {
    if (!thread) {
        setThreadInfo({});
        return;
    }
    const std::string threadId = RVSThreadIdString(*thread);
    setThreadInfo({RVSThreadNumber(thread->description()), RVSThreadDisplayName(*thread, threadId)});
}

void _priv_RVSVexaUITraceSegment::setThreadInfomationOfCurrentThread() {
    std::shared_ptr<const platform::PlistArray> info = threadInfoOfCurrentThread();
    std::lock_guard guard(mutex_);
    threadInfo_.swap(info);
}

platform::PlistDictionary _priv_RVSVexaUITraceSegment::segmentParam() const {
    std::lock_guard guard(mutex_);
    return segmentParam_;
}

void _priv_RVSVexaUITraceSegment::setSegmentParam(platform::PlistDictionary param) {
    std::lock_guard guard(mutex_);
    segmentParam_ = std::move(param);
}

void _priv_RVSVexaUITraceSegment::setNetworkParam(const std::shared_ptr<_priv_RVSHTTPTransaction>& transaction) {
    setSegmentParam(transaction ? RVSSegmentNetworkParam(*transaction) : platform::PlistDictionary{});
}

std::vector<std::shared_ptr<_priv_RVSVexaUITraceSegment>> _priv_RVSVexaUITraceSegment::childSegments() const {
    std::lock_guard guard(mutex_);
    return childSegments_;
}

void _priv_RVSVexaUITraceSegment::addChildSegment(std::shared_ptr<_priv_RVSVexaUITraceSegment> child) {
    if (!child) return;
    std::lock_guard guard(mutex_);
    childSegments_.push_back(std::move(child));
}

platform::PlistDictionary RVSSegmentNetworkParam(const _priv_RVSHTTPTransaction& transaction) {
    const auto url = transaction.maskedUrl();
    // The map ends at the first missing value: no URL, nothing after the host.
    if (!url) return {{"host", ""}};
    const SegmentURL& segmentURL = segmentURLOf(url);
    // In key order, each placed at the end without a search.
    platform::PlistDictionary param;
    param.emplace_hint(param.end(), "bytesReceived", transaction.receiveSize);
    param.emplace_hint(param.end(), "bytesSent", transaction.sendSize);
    param.emplace_hint(param.end(), "errorCode", transaction.errCode);
    param.emplace_hint(param.end(), "host", segmentURL.host);
    param.emplace_hint(param.end(), "httpStatus", transaction.statusCode);
    param.emplace_hint(param.end(), "txData", segmentTxDataOf(transaction.response));
    param.emplace_hint(param.end(), "url", segmentURL.masked);
    return param;
}

}  // namespace rvs
