// NSURLResponse / NSHTTPURLResponse: what came back for a request (URL, MIME
// type, expected length; for HTTP the status and header fields).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/NSURL.h"
#include "platform/net/NSURLRequest.h"

class NSURLResponse : public NSObject {
    QV_OBJECT(NSURLResponse)
public:
    // expectedLength -1: unknown.
    static std::shared_ptr<NSURLResponse> initWithURL(std::shared_ptr<NSURL> url, std::string mimeType,
                                                      int64_t expectedLength, std::string textEncodingName = {});

    const std::shared_ptr<NSURL>& URL() const { return url_; }
    const std::string& MIMEType() const { return mimeType_; }
    int64_t expectedContentLength() const { return expectedLength_; }
    const std::string& textEncodingName() const { return encoding_; }

protected:
    std::shared_ptr<NSURL> URLMessage() { return url_; }
    std::string MIMETypeMessage() { return mimeType_; }
    int64_t expectedContentLengthMessage() { return expectedLength_; }

    std::shared_ptr<NSURL> url_;
    std::string mimeType_;
    int64_t expectedLength_ = -1;
    std::string encoding_;
};

class NSHTTPURLResponse : public NSURLResponse {
    QV_OBJECT(NSHTTPURLResponse)
public:
    // MIME type, encoding and expected length come from the header fields.
    static std::shared_ptr<NSHTTPURLResponse> initWithURL(std::shared_ptr<NSURL> url, long statusCode,
                                                          std::string httpVersion,
                                                          std::vector<std::pair<std::string, std::string>> headerLines);

    long statusCode() const { return status_; }
    // Repeated fields joined with ", " under the first spelling of the name.
    std::map<std::string, std::string> allHeaderFields() const { return headers_.dictionary(); }
    const platform::HTTPHeaderFields& headerFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const { return headers_.value(name); }
    // The header lines as received, repeated names kept apart (for Set-Cookie).
    const std::vector<std::pair<std::string, std::string>>& headerLines() const {
        return linesAreFields_ ? headers_.fields() : lines_;
    }
    const std::string& httpVersion() const { return version_; }
    static std::string localizedStringForStatusCode(long statusCode);

protected:
    long statusCodeMessage() { return status_; }
    std::optional<std::string> valueForHTTPHeaderFieldMessage(const std::string& name) { return headers_.value(name); }

private:
    long status_ = 0;
    std::string version_;
    platform::HTTPHeaderFields headers_;
    std::vector<std::pair<std::string, std::string>> lines_;
    bool linesAreFields_ = false;  // no name repeats: the lines are headers_ as they stand
};
