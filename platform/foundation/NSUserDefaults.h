// NSUserDefaults: the app's typed key-value store, persisted to a 0600 JSON file
// in Library/Preferences. Thread-safe; values are PlistValue.
//
// Reads and writes act on the values in memory at once. A change is written to the
// file atomically by a background writer thread shortly after (a burst of changes
// makes one write); synchronize() waits for that write, and the store also writes
// when it is destroyed (the standard one at normal exit).
// A corrupt file is moved aside as "<file>.corrupt-<ms>", reported through
// loadError(), and the store starts empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"

class NSUserDefaults {
public:
    // The app's store: Library/Preferences/<bundle identifier>.json in the sandbox.
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // Writes the standard store and drops it; the next standardUserDefaults()
    // reads the file again (from the sandbox as it is resolved then).
    static void resetStandardUserDefaults();
    // A separate store: Library/Preferences/<suiteName>.json.
    static std::shared_ptr<NSUserDefaults> initWithSuiteName(const std::string& suiteName);
    // A store kept in the given file.
    static std::shared_ptr<NSUserDefaults> initWithFile(const std::string& path);

    explicit NSUserDefaults(std::string path);
    ~NSUserDefaults();
    NSUserDefaults(const NSUserDefaults&) = delete;
    NSUserDefaults& operator=(const NSUserDefaults&) = delete;

    // Stored value, else the registered default, else null.
    platform::PlistValue objectForKey(const std::string& key) const;
    // Text; a number gives its decimal text ("42", "1.5"); other types nothing.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Numbers, or the leading number of a text ("12abc" -> 12); else 0.
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    // Numbers are YES when not 0; text is YES when it starts (after blanks, a sign
    // and zeros) with Y, y, T, t or a digit 1-9 ("YES", "true", "1"); else NO.
    bool boolForKey(const std::string& key) const;
    std::optional<platform::PlistArray> arrayForKey(const std::string& key) const;
    std::optional<platform::PlistDictionary> dictionaryForKey(const std::string& key) const;
    std::optional<platform::Bytes> dataForKey(const std::string& key) const;

    // A null value removes the key.
    void setObject(const platform::PlistValue& value, const std::string& key);
    void setInteger(int64_t value, const std::string& key) { setObject(value, key); }
    void setBool(bool value, const std::string& key) { setObject(value, key); }
    void setDouble(double value, const std::string& key) { setObject(value, key); }
    void setFloat(float value, const std::string& key) { setObject(static_cast<double>(value), key); }
    void removeObjectForKey(const std::string& key);
    // Defaults that answer for keys with no stored value; never written to disk.
    void registerDefaults(const platform::PlistDictionary& defaults);
    // Registered defaults overlaid with the stored values.
    platform::PlistDictionary dictionaryRepresentation() const;

    // Has the writer write pending changes now and waits until the file holds them
    // (written and renamed into place, so a process killed or crashed right after keeps
    // them); the writer's fsyncs follow without the caller. False when the file could
    // not be written: the changes stay pending and the old file stays intact. Returns at
    // once when nothing is pending.
    bool synchronize();
    // The same wait, for callers that read the file next (tests, a child process
    // started from this one's store).
    bool waitUntilWritten();

    const std::string& path() const;
    // Why the file could not be loaded (corrupt, unreadable), if it could not.
    std::optional<NSError> loadError() const;

    // The values and their file, shared with the writer thread (defined in the .cpp).
    struct State;

private:
    void load();

    // Shared with the writer thread, which may still write it after the store is gone.
    std::shared_ptr<State> state_;
};
