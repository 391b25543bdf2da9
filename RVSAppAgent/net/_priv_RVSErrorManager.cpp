// The error aggregation. HTTP errors are recorded on the caller's thread (the transaction
// list's queue); transport errors, exceptions and URL-creation failures are queued on
// "rvs_serial_queue", where the costly parts (parameter capture, JSON, symbolisation,
// address lookup) run. One mutex guards the rows, the key list, the upload buffer and the
// held URL-creation errors; it is never held while a block is queued or a filter runs.
#include "RVSAppAgent/net/_priv_RVSErrorManager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "RVSAppAgent/RVSAppAgentHost.h"
#include "RVSAppAgent/core/RVSSplitBacktraceLine.h"
#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransaction.h"
#include "RVSAppAgent/core/_priv_RVSHTTPTransactionList.h"
#include "RVSAppAgent/net/_priv_RVSFilter.h"
#include "RVSAppAgent/net/_priv_RVSVexa_webViewItems.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Redaction.h"
#include "platform/foundation/TextUtil.h"
#include "platform/image/Images.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLResponse.h"
#include "platform/runtime/NSException.h"

namespace rvs {

namespace {

// The URL-creation stack keeps frames 1 to 6 (frame 0 is the hook itself).
constexpr size_t kURLCreationFirstFrame = 1;
constexpr size_t kURLCreationFrames = 6;
std::mutex gLookupMutex;  // guards gHostAddressLookup; never held while it runs
// Empty until setHostAddressLookup gives it a function; until then lookUpHostAddress answers
// nothing and rows are recorded without a looked-up address.
_priv_RVSErrorManager::RVSHostAddressLookup gHostAddressLookup;

// Asked outside the mutex: error rows on many threads must not queue behind one lookup.
std::optional<std::string> lookUpHostAddress(const std::string& host) {
    _priv_RVSErrorManager::RVSHostAddressLookup lookup;
    {
        // Only the copy is made under the lock. The copy is called after the lock is released, so
        // a setHostAddressLookup that arrives meanwhile neither waits for a slow lookup nor
        // replaces the function while it runs.
        std::lock_guard guard(gLookupMutex);
        lookup = gHostAddressLookup;
    }
    return lookup ? lookup(host) : std::nullopt;
}

// The limit counts UTF-16 units, not bytes, so text outside ASCII may keep more than 1024 bytes.
std::string cutToURILength(std::string text) {
    if (platform::utf16Length(text) > kRVSMaxErrorURILength) text = platform::utf16Substring(text, 0, kRVSMaxErrorURILength);
    return text;
}

// Without a "?" find gives npos, and substr(0, npos) is the whole text.
std::string beforeQuery(const std::string& text) { return text.substr(0, text.find('?')); }

// The URI a row records: secrets masked before the cut, so that a cut never leaves half of
// one (or user-info without its "@") behind.
std::string recordedURI(const std::string& url) { return beforeQuery(cutToURILength(platform::redactSecrets(url))); }

// A null request and a request without a URL give the same answer, so callers needn't test the two
// apart.
std::optional<std::string> absoluteString(const std::shared_ptr<NSURLRequest>& request) {
    if (!request || !request->URL()) return std::nullopt;
    return request->URL()->absoluteString();
}

// A URI the request paths record: not empty and with a scheme.
bool isRecordableURI(const std::optional<std::string>& uri) { return uri && !uri->empty() && RVSStringHasScheme(uri); }

// The text becomes part of the row's key, so failures of one URI with different captured
// parameters get rows of their own. Without a configured capturer it is empty and the rows differ
// by URI, status and method alone.
std::string capturedParams(const RVSConfiguredFilters& filters, const std::shared_ptr<NSURLRequest>& request) {
    if (!filters.urlParamsCapturer || !request) return {};
    const auto headers = request->allHTTPHeaderFields();
    return filters.urlParamsCapturer->getParamsFromURLString(absoluteString(request), &headers, request->HTTPBody(),
                                                             request->HTTPMethod());
}

// A null request counts as ignored. The recording paths rely on this: they call
// request->HTTPMethod() after this check without testing the pointer again. A request without a
// URL is put to the filters as an empty string and is dropped later by isRecordableURI.
bool ignoresRequest(const RVSConfiguredFilters& filters, int32_t code, const std::shared_ptr<NSURLRequest>& request) {
    if (!request) return true;
    return filters.ignoresFailure(absoluteString(request).value_or(""), code);
}

// Everything after the first "?", with secret values masked.
void addRequestParams(platform::Json& json, const std::optional<std::string>& text) {
    if (!text) return;
    const auto mark = text->find('?');
    if (mark != std::string::npos) json["requestParams"] = platform::redactSecrets(text->substr(mark + 1));
}

// dump() throws on strings that are not valid UTF-8. The row is then still recorded, with empty
// params, instead of the exception leaving the recording path.
std::string paramsText(const platform::Json& json) {
    try {
        return json.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

std::string httpParamsJSON(const std::shared_ptr<NSURLRequest>& request,
                           const std::shared_ptr<NSHTTPURLResponse>& response,
                           const std::optional<std::string>& body) {
    platform::Json json = platform::Json::object();
    if (response && !response->headerFields().empty()) {
        platform::Json headers = platform::Json::object();
        // Secret fields are left out; the others may carry a URL (Location) with secrets of its own.
        for (const auto& [name, value] : response->allHeaderFields()) {
            // Sanitised because one header value with invalid UTF-8 would make dump() throw in
            // paramsText, and the whole params text would be lost with it.
            if (!platform::isSecretKey(name)) headers[name] = platform::sanitizeUtf8(platform::redactSecrets(value));
        }
        json["params"] = {{"responseHeader", std::move(headers)}};
    }
    addRequestParams(json, absoluteString(request));
    // A body that is not valid UTF-8, such as binary data, is left out whole; the other members
    // are still written.
    if (body && platform::isValidUtf8(*body)) {
        // Clamped before the cast: a negative setting turned into size_t would be a huge limit
        // instead of none.
        const auto max = static_cast<size_t>(std::max(_priv_RVSConfig::sharedConfig().maxOfErrorBody(), 0));
        json["response"] = platform::redactSecrets(platform::utf16Substring(*body, 0, max));
    }
    return paramsText(json);
}

// Elements that are not strings are skipped, and a value that is not an array gives an empty list.
std::vector<std::string> stringsOf(const platform::PlistValue& value) {
    std::vector<std::string> out;
    if (const auto* array = value.arrayValue()) {
        for (const auto& element : *array) {
            if (const auto* text = element.stringValue()) out.push_back(*text);
        }
    }
    return out;
}

}  // namespace

// The domain is decided before the code, since the same number means different things in each: 2
// is 903 in the request library's domain and stays 2 in a domain not listed here.
int32_t RVSAgentErrorCode(const NSError& error) {
    const long code = error.code();
    if (error.domain() == NSURLErrorDomain) {
        switch (code) {
            case -1000:
            // 900 is more than a label: recordTransportError records no row for it and flushes the
            // held URL-creation errors instead. A code moved into or out of this group changes
            // that path too.
            case -1002: return 900;
            case -1003: return 901;
            case -1004:
            case -1005:
            case -1009: return 902;
            case -1001: return 903;
            case -1012: return 905;
            case -1014:
            case -1015:
            case -1016:
            case -1017: return 906;
            case -1013: return 907;
            case -1: return 0;
            default:
                // Both ends are included: -1201 and -1206 give 908, while -1200 and -1207 fall
                // through and are returned unchanged.
                if (code >= -1206 && code <= -1201) return 908;
                return static_cast<int32_t>(code);
        }
    }
    if (error.domain() == kRVSRequestLibraryErrorDomain) {
        switch (code) {
            case 1: return 902;
            case 2: return 903;
            case 3: return 401;
            case 4: return 905;
            case 5:
            case 6:
            case 7: return 901;
            case 10: return 0;
            default: return static_cast<int32_t>(code);
        }
    }
    return static_cast<int32_t>(code);
}

std::optional<std::string> RVSRequestURI(const std::shared_ptr<NSURLRequest>& request) {
    auto text = absoluteString(request);
    if (!text) return std::nullopt;
    // The query counts towards the 1024 because the cut comes before the query is dropped, so the
    // result may be shorter but is not longer, before any file URL is rewritten.
    std::string uri = recordedURI(*text);
    return RVSIsFileURLString(uri) ? RVSLocalFileURLString(uri) : uri;
}

std::optional<std::string> RVSJSONStringFromObject(const platform::PlistValue& value) {
    // Only an array or a dictionary is accepted at the top; a bare string or number gives nothing
    // even though JSON could hold it.
    if (!value.isArray() && !value.isDictionary()) return std::nullopt;
    try {
        return platform::jsonFromPlist(value).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Looks for "://", not just a colon, so "about:blank" has no scheme by this test and
// isRecordableURI turns it down.
bool RVSStringHasScheme(const std::optional<std::string>& text) { return text && text->find("://") != std::string::npos; }

std::vector<std::string> RVSSymbolicateStackLines(const std::vector<std::string>& lines) {
    const auto images = platform::loadedImages();
    std::vector<std::string> out;
    for (const auto& raw : lines) {
        // Strips quotes, spaces and line ends from both sides, as left by a printed array of
        // strings. A line made of nothing else is skipped.
        const auto first = raw.find_first_not_of("\" '\r\n");
        if (first == std::string::npos) continue;
        std::string line = raw.substr(first, raw.find_last_not_of("\" '\r\n") - first + 1);
        int64_t cursor = 0;
        // One cursor is carried through the calls, so the fields are asked for in the order 0, 1,
        // 2. The text of field 0 is not used, only whether it is there.
        if (!RVSSplitBacktraceLine(line, &cursor, 0)) continue;
        const auto imageField = RVSSplitBacktraceLine(line, &cursor, 1);
        if (!imageField) continue;
        const std::string imageName = platform::trimWhitespace(*imageField);
        const auto image = std::find_if(images.begin(), images.end(),
                                        [&](const platform::LoadedImage& i) { return i.name == imageName; });
        if (image == images.end()) continue;
        const auto addressField = RVSSplitBacktraceLine(line, &cursor, 2);
        if (!addressField) continue;
        // A string of its own: strtoull needs the terminating null, and the loop below rewrites
        // the line this field was taken from while still searching for it.
        const std::string addressText(*addressField);
        const uint64_t address = std::strtoull(addressText.c_str(), nullptr, 16);
        char relative[32];
        // For example, address 0x104a3c120 in an image with slide 0x4a38000 becomes 0x100004120,
        // which no longer depends on where the image was loaded in this run. The buffer is large
        // enough for "0x", 16 digits and the null.
        std::snprintf(relative, sizeof relative, "0x%" PRIx64, static_cast<uint64_t>(address - image->slide));
        // Every occurrence is replaced, since the address text may stand in the line more than
        // once.
        for (size_t at = line.find(addressText); at != std::string::npos; at = line.find(addressText, at)) {
            line.replace(at, addressText.size(), relative);
            // Steps past the text just written. With a slide of 0 the replacement can equal the
            // text searched for, and without this step the loop would find it again for ever.
            at += std::strlen(relative);
        }
        out.push_back(std::move(line));
    }
    return out;
}

_priv_RVSErrorManager& _priv_RVSErrorManager::sharedErrorManager() {
    // Never destroyed: blocks on its queue and the memory-warning observer refer to it.
    static _priv_RVSErrorManager* const manager = new _priv_RVSErrorManager();
    return *manager;
}

_priv_RVSErrorManager::_priv_RVSErrorManager() : rvs_queue_(dispatch_queue_create(kRVSErrorQueueLabel)) {
    memoryToken_ = NSNotificationCenter::defaultCenter()->addObserverForName(
        kRVSMemoryWarningNotification, nullptr, nullptr, [this](const auto&) { handleMemoryWarning(); });
}

// Static, so it can be set before the manager exists. An empty function switches the lookup off
// again.
void _priv_RVSErrorManager::setHostAddressLookup(RVSHostAddressLookup lookup) {
    std::lock_guard guard(gLookupMutex);
    gHostAddressLookup = std::move(lookup);
}

int32_t _priv_RVSErrorManager::getNumberWithHttpMethod(const std::optional<std::string>& method) {
    return RVSHTTPMethodNumber(method);
}

std::string _priv_RVSErrorManager::getKeyFromURI(const std::string& uri, const std::string& urlParams, int64_t status,
                                                 const std::string& method) {
    return uri + ":" + urlParams + ":" + std::to_string(static_cast<int32_t>(status)) + ":" + method;
}

void _priv_RVSErrorManager::countOrAdd(const std::string& key, const std::function<void(Row&)>& fill) {
    // One snapshot of the settings serves both passes of the loop, so a change of configuration
    // between them cannot split the decision.
    const auto values = _priv_RVSConfig::sharedConfig().values();
    // Filled outside the lock; only the entry is decided under it.
    std::optional<Row> fresh;
    // Runs at most twice. The first pass counts a known key or finds it missing; the row is then
    // filled without the lock, and the second pass looks again because another thread may have
    // added the key meanwhile. If so, the filled row is thrown away and the existing one is
    // counted.
    for (;;) {
        {
            std::lock_guard guard(mutex_);
            if (auto found = Errors_.find(key); found != Errors_.end()) {
                ++found->second.errCount;
                return;
            }
            // Tested after the search, so with error logging off a key already in the list is
            // still counted and only new rows are refused.
            if (!values->isLogError) return;
            if (fresh) {
                const auto max = static_cast<size_t>(std::max(values->maxCountOffError, 0));
                // Makes room for exactly one more row. With a maximum of 100 and 100 rows, 1 is
                // dropped; if the setting has since been lowered to 40, 61 go and the new row is
                // the 40th. A maximum of 0 empties the list, and the next line returns before
                // anything is added.
                if (ErrList_.size() >= max) innerClearLocked(ErrList_.size() + 1 - max);
                if (max == 0) return;
                Errors_.emplace(key, std::move(*fresh));
                ErrList_.push_back(key);
                return;
            }
        }
        fresh.emplace();
        fill(*fresh);
        // Set after the fill, so the count starts at 1 whatever the callback wrote.
        fresh->errCount = 1;
    }
}

// Drops the n oldest keys and their rows together, so that the list and the map keep holding the
// same keys. The caller holds mutex_. The clamp matters: with a maximum of 0 countOrAdd asks for
// one more than there are.
void _priv_RVSErrorManager::innerClearLocked(size_t n) {
    n = std::min(n, ErrList_.size());
    for (size_t i = 0; i < n; ++i) Errors_.erase(ErrList_[i]);
    ErrList_.erase(ErrList_.begin(), ErrList_.begin() + static_cast<std::ptrdiff_t>(n));
}

void _priv_RVSErrorManager::logErrorWithHTTPError(const std::shared_ptr<NSURLRequest>& request,
                                                  const std::shared_ptr<NSHTTPURLResponse>& response,
                                                  const std::optional<std::string>& responseData,
                                                  const std::optional<std::string>& ip) {
    // Without a response the status is 0, both for the filters and in the key.
    const int64_t status = response ? response->statusCode() : 0;
    const auto filters = RVSConfiguredFilters::current();
    if (ignoresRequest(filters, static_cast<int32_t>(status), request)) return;
    const auto uri = RVSRequestURI(request);
    if (!isRecordableURI(uri)) return;
    const std::string params = capturedParams(filters, request);
    // The callback runs only for a new key, so the row keeps the headers, body and address of the
    // first failure; later ones with the same key add to the count alone. It captures by
    // reference, which holds because countOrAdd runs it before returning.
    countOrAdd(getKeyFromURI(*uri, params, status, request->HTTPMethod()), [&](Row& row) {
        row.URI = *uri;
        row.urlParams = params;
        row.statusCode = status;
        row.httpMethodNumber = getNumberWithHttpMethod(request->HTTPMethod());
        row.params = httpParamsJSON(request, response, responseData);
        row.remoteIP = ip.value_or("");
    });
}

void _priv_RVSErrorManager::logErrorWithError(const NSError& error, const std::shared_ptr<NSURLRequest>& request,
                                              std::optional<std::string> ip) {
    if (!request) return;
    // The block holds its own copies of the error, the request and the address, as the caller's
    // may be gone when the queue reaches it.
    RVSDispatchAsync(rvs_queue_, [this, error, request, ip = std::move(ip)] { recordTransportError(error, request, ip); });
}

void _priv_RVSErrorManager::recordTransportError(const NSError& error, const std::shared_ptr<NSURLRequest>& request,
                                                 std::optional<std::string> ip) {
    const int32_t code = RVSAgentErrorCode(error);
    // Decided before the filters: this error gets no row of its own. The held errors carry the URL
    // string and the stack, and each passes the filters by itself in recordURLCreationError.
    if (code == 900) {
        flushHeldURLErrors();
        return;
    }
    const auto filters = RVSConfiguredFilters::current();
    if (ignoresRequest(filters, code, request)) return;
    const auto uri = RVSRequestURI(request);
    if (!isRecordableURI(uri)) return;
    const std::string params = capturedParams(filters, request);
    // The platform's own code: two codes of one agent code stay two rows.
    const std::string key = getKeyFromURI(*uri, params, error.code(), request->HTTPMethod());
    // Looked up only when the caller gave no address, and before countOrAdd, so the lookup never
    // runs under mutex_. A repeated failure pays for it too, although its row already exists.
    if (!ip && request->URL()) ip = lookUpHostAddress(request->URL()->host());
    countOrAdd(key, [&](Row& row) {
        row.URI = *uri;
        row.urlParams = params;
        // The row reports the agent's code while the key holds the platform's: -1004 and -1009 on
        // one URI give two rows, both with status 902.
        row.statusCode = code;
        row.httpMethodNumber = getNumberWithHttpMethod(request->HTTPMethod());
        platform::Json json = platform::Json::object();
        addRequestParams(json, absoluteString(request));
        row.params = paramsText(json);
        row.remoteIP = ip.value_or("");
    });
}

void _priv_RVSErrorManager::logErrorWithException(const NSException& exception,
                                                  std::vector<std::string> callStackSymbols,
                                                  const std::shared_ptr<NSURLRequest>& request) {
    (void)exception;  // the row keeps the stack, not the reason, which may quote the request
    RVSDispatchAsync(rvs_queue_, [this, request, stack = std::move(callStackSymbols)] {
        const auto filters = RVSConfiguredFilters::current();
        // An exception has no status, so 0 stands in for the filters, the key and the row.
        if (ignoresRequest(filters, 0, request)) return;
        const auto uri = RVSRequestURI(request);
        if (!isRecordableURI(uri)) return;
        const std::string params = capturedParams(filters, request);
        countOrAdd(getKeyFromURI(*uri, params, 0, request->HTTPMethod()), [&](Row& row) {
            row.URI = *uri;
            row.urlParams = params;
            row.statusCode = 0;
            row.httpMethodNumber = getNumberWithHttpMethod(request->HTTPMethod());
            platform::Json json = platform::Json::object();
            addRequestParams(json, absoluteString(request));
            const auto depth = static_cast<size_t>(std::max(_priv_RVSConfig::sharedConfig().maxOfStack(), 0));
            platform::Json lines = platform::Json::array();
            // Keeps the first `depth` lines. Each is sanitised because one line of invalid UTF-8
            // would make dump() throw and cost the row all its params.
            for (size_t i = 0; i < stack.size() && i < depth; ++i) lines.push_back(platform::sanitizeUtf8(stack[i]));
            json["stacktrace"] = std::move(lines);
            row.params = paramsText(json);
        });
    });
}

void _priv_RVSErrorManager::logErrorWithError_urlString_stackTrace(const NSError& error,
                                                                   std::optional<std::string> urlString,
                                                                   std::optional<std::vector<std::string>> stackTrace) {
    RVSDispatchAsync(rvs_queue_, [this, error, url = std::move(urlString), stack = std::move(stackTrace)] {
        recordURLCreationError(error, url, stack);
    });
}

// Runs on rvs_queue_, for a queued error or for the held ones. Unlike the request paths it doesn't
// ask for a scheme, since a string that gave no URL may have none. The key is the string alone,
// without the code, so a second error on the same string only raises the count and the row keeps
// the first code.
void _priv_RVSErrorManager::recordURLCreationError(const NSError& error, const std::optional<std::string>& urlString,
                                                   const std::optional<std::vector<std::string>>& stackTrace) {
    const std::string text = urlString.value_or("");
    const std::string uri = recordedURI(text);
    const int32_t code = RVSAgentErrorCode(error);
    if (RVSConfiguredFilters::current().ignoresFailure(text, code)) return;
    platform::Json json = platform::Json::object();
    addRequestParams(json, urlString);
    if (stackTrace) {
        std::vector<std::string> frames;
        // More than 6 frames are needed because the copy ends before index 7: seven frames give
        // frames 1 to 6. A shorter trace leaves an empty "stacktrace", while no trace at all
        // leaves the member out.
        if (stackTrace->size() > kURLCreationFrames) {
            frames.assign(stackTrace->begin() + kURLCreationFirstFrame,
                          stackTrace->begin() + kURLCreationFirstFrame + kURLCreationFrames);
        }
        platform::Json lines = platform::Json::array();
        for (const auto& line : RVSSymbolicateStackLines(frames)) lines.push_back(platform::sanitizeUtf8(line));
        json["stacktrace"] = std::move(lines);
    }
    const std::string params = paramsText(json);
    // The key is the whole string, masked: keys never leave the process, but rows do.
    countOrAdd(platform::redactSecrets(text), [&](Row& row) {
        row.URI = uri;
        row.statusCode = code;
        // Fixed, as there is no request here to take a method from.
        row.httpMethodNumber = 7;
        row.params = params;
    });
}

void _priv_RVSErrorManager::logUnsupportedURLError(const NSError& error) {
    std::lock_guard guard(mutex_);
    // Makes room before adding: with 10 held, the eleventh pushes out the first. What is held
    // becomes rows only when a transport error maps to 900.
    if (unsupportedErrors_.size() >= kRVSMaxHeldURLErrors) unsupportedErrors_.pop_front();
    unsupportedErrors_.push_back(error);
}

void _priv_RVSErrorManager::flushHeldURLErrors() {
    std::deque<NSError> held;
    {
        std::lock_guard guard(mutex_);
        // Taken out under the lock and recorded after it is released: recordURLCreationError ends
        // in countOrAdd, which locks the same mutex, and a std::mutex cannot be locked twice by
        // one thread. Errors that arrive meanwhile wait for the next flush.
        held.swap(unsupportedErrors_);
    }
    for (const auto& error : held) {
        const auto& info = error.userInfo();
        const auto url = info.find(kRVSUnsupportedURLKey);
        const std::string* text = url != info.end() ? url->second.stringValue() : nullptr;
        const auto trace = info.find(kRVSUnsupportedBackTraceKey);
        // An absent key is passed on as nothing, which differs from an empty trace: only the
        // latter writes a "stacktrace" member.
        recordURLCreationError(error, text ? std::optional(*text) : std::nullopt,
                               trace != info.end() ? std::optional(stringsOf(trace->second)) : std::nullopt);
    }
}

// Returns a copy and keeps the buffer, so rows of an upload that got no reply are sent again with
// the next one, ahead of the newer rows.
platform::PlistArray _priv_RVSErrorManager::getUploadErrors() {
    const auto values = _priv_RVSConfig::sharedConfig().values();
    std::lock_guard guard(mutex_);
    if (!errorUploadBuf_) errorUploadBuf_.emplace();
    // With logging off, or nothing new, the buffer goes out as it stands; rows not yet moved stay
    // in the list.
    if (!values->isLogError || ErrList_.empty()) return *errorUploadBuf_;
    const auto max = static_cast<size_t>(std::max(values->maxCountOffError, 0));
    // With a maximum of 100 and 100 rows still unconfirmed, the oldest 50 are dropped before the
    // new rows are added.
    if (errorUploadBuf_->size() >= max) {
        errorUploadBuf_->erase(errorUploadBuf_->begin(),
                               errorUploadBuf_->begin() + static_cast<std::ptrdiff_t>(std::min(max / 2, errorUploadBuf_->size())));
    }
    for (const auto& key : ErrList_) {
        const auto found = Errors_.find(key);
        if (found == Errors_.end()) continue;
        const Row& row = found->second;
        // The fields have no names in the upload, only positions, so their order and number
        // (kRVSErrorRowFields) are part of its format.
        errorUploadBuf_->push_back(platform::PlistArray{row.URI, row.urlParams, row.httpMethodNumber,
                                                        row.remoteIP.value_or(""), static_cast<int32_t>(row.statusCode),
                                                        row.errCount, row.params});
    }
    // Both go together. The next failure of the same key starts a new row at 1, so the buffer may
    // hold several rows for one key, each with its own count.
    ErrList_.clear();
    Errors_.clear();
    return *errorUploadBuf_;
}

void _priv_RVSErrorManager::freeUploadErrorsBuf(bool replied) {
    // Without a reply nothing is released, and the next getUploadErrors offers the same rows
    // again. Rows recorded since the take are not in the buffer and are left alone in either case.
    if (!replied) return;
    std::lock_guard guard(mutex_);
    errorUploadBuf_.reset();
    unsupportedErrors_.clear();
}

// Gives the number of keys, not the list itself.
size_t _priv_RVSErrorManager::ErrList() const {
    std::lock_guard guard(mutex_);
    return ErrList_.size();
}

size_t _priv_RVSErrorManager::heldURLErrorCount() const {
    std::lock_guard guard(mutex_);
    return unsupportedErrors_.size();
}

void _priv_RVSErrorManager::handleMemoryWarning() { clearAll(); }

// Drops the rows not yet taken. The upload buffer and the held URL-creation errors stay.
void _priv_RVSErrorManager::clearAll() {
    std::lock_guard guard(mutex_);
    innerClearLocked(Errors_.size());
}

// An empty block run synchronously on the serial queue returns only after the blocks queued before
// it. Calling this from a block on rvs_queue_ would deadlock.
void _priv_RVSErrorManager::waitForQueuedRecordings() { dispatch_sync(rvs_queue_, [] {}); }

}  // namespace rvs
