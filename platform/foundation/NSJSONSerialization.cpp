/*
 * Converts between JSON text and property-list values, and provides an output stream that collects
 * bytes in memory or writes them to a file. The public calls box their values in NSJSONValue and
 * send a selector to the class, which lands in the matching Impl method. The stream variants build
 * on the data variants: reading gathers the whole text before parsing, and writing produces the
 * whole text before the first byte goes out. An output stream must be opened before it is written
 * to.
 */
#include "platform/foundation/NSJSONSerialization.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/net/NSURLRequest.h"

using platform::PlistValue;

// The selector strings must stay identical to those the wrappers below send, and the Impl
// parameters must follow the same argument order.
QV_REGISTER_CLASS(NSJSONValue, NSObject)
QV_REGISTER_CLASS(NSOutputStream, NSObject)
QV_REGISTER_CLASS(NSJSONSerialization, NSObject,
                  QV_CLASS_METHOD("JSONObjectWithData:options:error:", parseDataImpl),
                  QV_CLASS_METHOD("JSONObjectWithStream:options:error:", parseStreamImpl),
                  QV_CLASS_METHOD("dataWithJSONObject:options:error:", writeDataImpl),
                  QV_CLASS_METHOD("writeJSONObject:toStream:options:error:", writeStreamImpl))

namespace {

// JSON has no notation for NaN or infinity, so one such number at any depth rejects the whole
// value: {"a": [1, NaN]} fails through the dictionary, then the array. Values that are neither
// numbers nor containers pass, as do empty containers.
bool allFinite(const PlistValue& value) {
    if (auto* d = value.doubleValue()) return std::isfinite(*d);
    if (auto* a = value.arrayValue()) {
        for (const auto& item : *a)
            if (!allFinite(item)) return false;
    }
    if (auto* m = value.dictionaryValue()) {
        for (const auto& [key, item] : *m)
            if (!allFinite(item)) return false;
    }
    return true;
}

// A null box, which a failed parse returns, becomes a default PlistValue.
PlistValue unboxed(const std::shared_ptr<NSJSONValue>& box) { return box ? box->value : PlistValue(); }

NSError streamWriteError() {
    return NSError::withDescription(NSCocoaErrorDomain, NSFileWriteUnknownError, "The stream could not be written.");
}

}  // namespace

std::shared_ptr<NSJSONValue> NSJSONValue::with(PlistValue value) {
    auto box = std::make_shared<NSJSONValue>();
    box->value = std::move(value);
    return box;
}

std::shared_ptr<NSOutputStream> NSOutputStream::outputStreamToMemory() { return std::make_shared<NSOutputStream>(); }

// Only records the target; the file is neither created nor truncated until open().
std::shared_ptr<NSOutputStream> NSOutputStream::outputStreamToFileAtPath(const std::string& path, bool append) {
    auto stream = std::make_shared<NSOutputStream>();
    stream->toFile_ = true;
    stream->path_ = path;
    stream->append_ = append;
    return stream;
}

NSOutputStream::~NSOutputStream() { close(); }

// A second call while open does nothing, so it cannot truncate what was already written. If
// opening fails, the stream stays closed, keeps the error, and later writes return -1. Mode 0600
// applies only to a newly created file.
void NSOutputStream::open() {
    if (opened_) return;
    if (toFile_) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append_ ? O_APPEND : O_TRUNC), 0600);
        if (fd_ < 0) {
            error_ = platform::fileError(errno, path_, true);
            return;
        }
    }
    opened_ = true;
}

// Resetting fd_ makes repeated calls harmless, which matters because the destructor closes again.
// Bytes collected in memory are kept.
void NSOutputStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    opened_ = false;
}

// Returns the full length or -1. An unopened stream returns -1 without recording an error, which
// writeStreamImpl allows for.
long NSOutputStream::write(const char* buffer, size_t length) {
    if (!opened_) return -1;
    if (!toFile_) {
        memory_.append(buffer, length);
        return static_cast<long>(length);
    }
    size_t done = 0;
    while (done < length) {
        // The system may accept fewer bytes than offered: if 6 of 10 are taken, the next round
        // offers the remaining 4 from offset 6. After a failure, bytes already accepted stay in
        // the file.
        const ssize_t n = ::write(fd_, buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = platform::fileError(errno, path_, true);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

PlistValue NSJSONSerialization::JSONObjectWithData(const std::string& text, unsigned options, NSError* error) {
    return unboxed(msgSend<std::shared_ptr<NSJSONValue>>(staticClass(), QV_SEL("JSONObjectWithData:options:error:"),
                                                         text, options, error));
}

PlistValue NSJSONSerialization::JSONObjectWithStream(const std::shared_ptr<NSInputStream>& stream, unsigned options,
                                                     NSError* error) {
    return unboxed(msgSend<std::shared_ptr<NSJSONValue>>(staticClass(), QV_SEL("JSONObjectWithStream:options:error:"),
                                                         stream, options, error));
}

std::string NSJSONSerialization::dataWithJSONObject(const PlistValue& value, unsigned options, NSError* error) {
    return msgSend<std::string>(staticClass(), QV_SEL("dataWithJSONObject:options:error:"), NSJSONValue::with(value),
                                options, error);
}

long NSJSONSerialization::writeJSONObject(const PlistValue& value, const std::shared_ptr<NSOutputStream>& stream,
                                          unsigned options, NSError* error) {
    return msgSend<long>(staticClass(), QV_SEL("writeJSONObject:toStream:options:error:"), NSJSONValue::with(value),
                         stream, options, error);
}

// On success error is left untouched, so the returned box, not error, tells whether parsing
// worked.
std::shared_ptr<NSJSONValue> NSJSONSerialization::parseDataImpl(Class, std::string text, unsigned, NSError* error) {
    auto parsed = platform::parseJson(text);
    if (!parsed) {
        if (error) *error = parsed.error();
        return nullptr;
    }
    return NSJSONValue::with(platform::plistFromJson(*parsed));
}

std::shared_ptr<NSJSONValue> NSJSONSerialization::parseStreamImpl(Class cls, std::shared_ptr<NSInputStream> stream,
                                                                  unsigned options, NSError* error) {
    std::string text;
    char chunk[4096];
    // A null stream skips the loop and hands the parser an empty text.
    for (long n; stream && (n = stream->read(chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    return parseDataImpl(cls, std::move(text), options, error);
}

std::string NSJSONSerialization::writeDataImpl(Class, std::shared_ptr<NSJSONValue> box, unsigned options,
                                               NSError* error) {
    const PlistValue value = unboxed(box);
    // Checked before any text is produced; a rejected value returns an empty string.
    if (!allFinite(value)) {
        if (error)
            *error = NSError::withDescription(NSCocoaErrorDomain, NSPropertyListWriteInvalidError,
                                              "Invalid number value (NaN or infinity) in JSON write.");
        return {};
    }
    return platform::dumpJson(platform::jsonFromPlist(value), (options & NSJSONWritingPrettyPrinted) ? 2 : -1);
}

long NSJSONSerialization::writeStreamImpl(Class cls, std::shared_ptr<NSJSONValue> value,
                                          std::shared_ptr<NSOutputStream> stream, unsigned options, NSError* error) {
    // A local error is needed because the caller may pass null, and its empty domain is the sign
    // of success. On failure nothing reaches the stream.
    NSError failure;
    const std::string text = writeDataImpl(cls, std::move(value), options, &failure);
    if (!failure.domain().empty()) {
        if (error) *error = failure;
        return 0;
    }
    const long written = stream ? stream->write(text.data(), text.size()) : -1;
    if (written < 0) {
        // The stream's own error is preferred; the general one covers a null stream or one that
        // was never opened.
        if (error) *error = stream && !stream->streamError().domain().empty() ? stream->streamError() : streamWriteError();
        return 0;
    }
    return written;
}

// The root must be a container: [5.0] is valid, a bare 5.0 is not. writeDataImpl tests only for
// finite numbers, so the root rule is applied here alone.
bool NSJSONSerialization::isValidJSONObject(const PlistValue& value) {
    return (value.isArray() || value.isDictionary()) && allFinite(value);
}
