// NSData: immutable bytes, read from and written to files through messages, so that
// a replacement of the readers (class factories) or the writers really runs.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/runtime/NSObject.h"

enum NSDataReadingOptions : unsigned { NSDataReadingMappedIfSafe = 1 };
enum NSDataWritingOptions : unsigned { NSDataWritingAtomic = 1, NSDataWritingWithoutOverwriting = 2 };

class NSData : public NSObject {
    QV_OBJECT(NSData)
public:
    NSData() = default;
    static std::shared_ptr<NSData> dataWithBytes(std::string bytes);

    // The file's bytes; nullptr when it cannot be read (and *error set by the second).
    static std::shared_ptr<NSData> initWithContentsOfFile(const std::string& path) {
        return msgSend<std::shared_ptr<NSData>>(staticClass(), QV_SEL("initWithContentsOfFile:"), path);
    }
    static std::shared_ptr<NSData> initWithContentsOfFile(const std::string& path, unsigned options, NSError* error) {
        return msgSend<std::shared_ptr<NSData>>(staticClass(), QV_SEL("initWithContentsOfFile:options:error:"), path,
                                                options, error);
    }
    // Atomically: through a temporary file renamed over the path.
    bool writeToFile(const std::string& path, bool atomically) {
        return msgSend<bool>(this, QV_SEL("writeToFile:atomically:"), path, atomically);
    }
    bool writeToFile(const std::string& path, unsigned options, NSError* error) {
        return msgSend<bool>(this, QV_SEL("writeToFile:options:error:"), path, options, error);
    }

    const std::string& bytes() const { return bytes_; }
    size_t length() const { return bytes_.size(); }

protected:
    static std::shared_ptr<NSData> readFileImpl(Class cls, std::string path);
    static std::shared_ptr<NSData> readFileWithOptionsImpl(Class cls, std::string path, unsigned options,
                                                           NSError* error);
    bool writeAtomicallyImpl(std::string path, bool atomically);
    bool writeWithOptionsImpl(std::string path, unsigned options, NSError* error);

private:
    std::string bytes_;
};
