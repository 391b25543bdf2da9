// NSDateFormatter: dates to text and back with pattern letters of the Unicode
// date-pattern syntax, always Gregorian, ASCII digits and English names.
#pragma once

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TimeZone.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pattern letters: G y u M L d D E c e a h H k K m s S A z Z O X x; a run of one
// letter is one field ("yyyy", "MMM"). Text in single quotes is literal, ''
// is a quote, any other character is literal. Parsing is strict: the text must
// match the whole pattern and every field must be in range; the only leniency
// is that a run of blanks in the pattern matches any run of blanks, and text
// fields (month and weekday names, AM/PM) match without regard to case.
class NSDateFormatter {
public:
    NSDateFormatter() = default;

    void setDateFormat(std::string format);
    const std::string& dateFormat() const { return format_; }
    // nullptr (the default) means the device's zone at the moment of use.
    void setTimeZone(std::shared_ptr<const platform::TimeZone> zone) { zone_ = std::move(zone); }
    std::shared_ptr<const platform::TimeZone> timeZone() const;
    // Kept for callers that set it; names and digits are always English and ASCII.
    void setLocale(std::string identifier) { locale_ = std::move(identifier); }
    const std::string& locale() const { return locale_; }

    std::string stringFromDate(platform::Date date) const;
    std::string stringFromMs(int64_t ms) const { return stringFromDate(platform::Date{ms}); }
    std::optional<platform::Date> dateFromString(std::string_view text) const;

    struct Token {
        char letter = 0;  // 0: literal
        int count = 0;
        std::string literal;
    };

private:
    std::string format_;
    std::vector<Token> tokens_;
    std::shared_ptr<const platform::TimeZone> zone_;
    std::string locale_ = "en_US_POSIX";
};

namespace platform {

// The date patterns of HTTP headers and cookies, read in GMT.
inline constexpr const char* kHttpDateRfc1123 = "EEE, dd MMM yyyy HH:mm:ss zz";
inline constexpr const char* kHttpDateRfc850 = "EEEE, dd-MMM-yy HH:mm:ss zz";
inline constexpr const char* kHttpDateAsctime = "EEE MMM d  HH:mm:ss yyyy";

// One-shot helper: a date as text in a zone (the device's zone when none is given).
std::string formatDate(int64_t ms, const std::string& pattern, std::shared_ptr<const TimeZone> zone = nullptr);

}  // namespace platform
