// NSJSONSerialization: JSON text <-> plain data (PlistValue), with failures as
// NSError values. Its four class methods are messages, so that a replacement
// really runs; the parser lives in Json.cpp.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/NSObject.h"

class NSInputStream;

enum NSJSONWritingOptions : unsigned {
    NSJSONWritingNone = 0,
    NSJSONWritingPrettyPrinted = 1,
};

// A JSON value travelling in a message.
class NSJSONValue : public NSObject {
    QV_OBJECT(NSJSONValue)
public:
    static std::shared_ptr<NSJSONValue> with(platform::PlistValue value);
    platform::PlistValue value;
};

// Bytes written to memory or to a file; open before writing, as the platform's streams.
class NSOutputStream : public NSObject {
    QV_OBJECT(NSOutputStream)
public:
    static std::shared_ptr<NSOutputStream> outputStreamToMemory();
    static std::shared_ptr<NSOutputStream> outputStreamToFileAtPath(const std::string& path, bool append);
    ~NSOutputStream() override;
    void open();
    void close();
    // The count written; -1 when not open or the file refused it.
    long write(const char* buffer, size_t length);
    // What a memory stream holds.
    const std::string& dataWritten() const { return memory_; }
    const NSError& streamError() const { return error_; }

private:
    std::string path_, memory_;
    bool toFile_ = false, append_ = false;
    int fd_ = -1;
    bool opened_ = false;
    NSError error_;
};

class NSJSONSerialization : public NSObject {
    QV_OBJECT(NSJSONSerialization)
public:
    // Any JSON value, fragments ("3", "\"x\"") included. On bad text: a null
    // value and *error set (NSCocoaErrorDomain, NSPropertyListReadCorruptError).
    static platform::PlistValue JSONObjectWithData(const std::string& text, NSError* error = nullptr) {
        return JSONObjectWithData(text, 0u, error);
    }
    static platform::PlistValue JSONObjectWithData(const std::string& text, unsigned options, NSError* error);
    // What is left in an open stream, parsed as above.
    static platform::PlistValue JSONObjectWithStream(const std::shared_ptr<NSInputStream>& stream, unsigned options,
                                                     NSError* error);
    // JSON text of a value (bytes as base64, dates as milliseconds). Non-finite
    // numbers cannot be written: "" and *error set (NSPropertyListWriteInvalidError).
    static std::string dataWithJSONObject(const platform::PlistValue& value,
                                          unsigned options = NSJSONWritingNone, NSError* error = nullptr);
    // The JSON text into an open stream; the count written, 0 on failure.
    static long writeJSONObject(const platform::PlistValue& value, const std::shared_ptr<NSOutputStream>& stream,
                                unsigned options, NSError* error);
    // True for the values that a JSON document's top level may hold (array, dictionary).
    static bool isValidJSONObject(const platform::PlistValue& value);

protected:
    static std::shared_ptr<NSJSONValue> parseDataImpl(Class cls, std::string text, unsigned options, NSError* error);
    static std::shared_ptr<NSJSONValue> parseStreamImpl(Class cls, std::shared_ptr<NSInputStream> stream,
                                                        unsigned options, NSError* error);
    static std::string writeDataImpl(Class cls, std::shared_ptr<NSJSONValue> value, unsigned options, NSError* error);
    static long writeStreamImpl(Class cls, std::shared_ptr<NSJSONValue> value, std::shared_ptr<NSOutputStream> stream,
                                unsigned options, NSError* error);
};
