// The aggregated list of failed HTTP requests between two network uploads: one row per
// (URI, parameters, status, method) with a counter, handed to the upload and kept until
// a reply confirms it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace rvs {

struct _priv_RVSHTTPTransaction;

class _priv_RVSErrorManager {
public:
    static _priv_RVSErrorManager& sharedErrorManager();

    // Records a finished transaction whose status is 400 or more, unless the
    // configuration's filters exempt it or error logging is off.
    void logErrorWithHTTPError(const _priv_RVSHTTPTransaction& item);
    // The number of keys recorded since the last take.
    size_t ErrList() const;
    // Moves the current rows into the upload buffer (halved from its head when full)
    // and returns the buffer's rows.
    platform::PlistArray getUploadErrors();
    // true: the upload got a reply, the buffer goes; false: it stays for the next upload.
    void freeUploadErrorsBuf(bool replied);

private:
    using Key = std::tuple<std::string, std::string, int32_t, int32_t>;  // URI, parameters, status, method
    struct Row {
        std::string uri, urlParams, remoteIP;
        int32_t method = 0, statusCode = 0, errCount = 1;
    };
    mutable std::mutex mutex_;  // guards rows_, keys_ and uploadBuf_
    std::map<Key, Row> rows_;
    std::vector<Key> keys_;  // in the order first seen
    std::optional<platform::PlistArray> uploadBuf_;
};

}  // namespace rvs
