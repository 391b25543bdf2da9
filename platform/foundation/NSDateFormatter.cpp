/*
 * Formats and parses dates by letter patterns such as "yyyy-MM-dd HH:mm", with English names
 * whatever the locale. setDateFormat compiles the pattern into tokens, each a run of one letter or
 * a piece of literal text, and both directions walk that list. Formatting adds the zone's offset
 * to the instant, splits the result into calendar fields and writes them token by token. Parsing
 * moves a Cursor through the text, collects the fields and combines them only after the last
 * token, so their order in the pattern does not matter.
 */
#include "platform/foundation/NSDateFormatter.h"

#include "platform/foundation/CivilTime.h"
#include "platform/foundation/Clock.h"

#include <array>
#include <cctype>
#include <cstring>

using platform::TimeZone;
namespace civil = platform::civil;

namespace {

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// 200,000 years are about 6.3e15 ms, far below the 64-bit limit of about 9.2e18. Parsing reads
// years of up to nine digits, and those could reach about 3.2e19.
constexpr int64_t kMaxYear = 200'000;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Tells whether a field is read as digits. Month and weekday letters are numbers up to a count of
// 2 and names from 3 on, so "MM" is numeric and "MMM" is not. dateFromString also asks this of the
// following token to decide on fixed widths.
bool isNumericField(const NSDateFormatter::Token& t) {
    switch (t.letter) {
        case 'y': case 'u': case 'd': case 'D': case 'h': case 'H': case 'k': case 'K': case 'm': case 's':
        case 'S': case 'A':
            return true;
        case 'M': case 'L': case 'c': case 'e':
            return t.count <= 2;
        default:
            return false;
    }
}
// strchr also finds the string's terminating zero, so a zero character is excluded first; letter 0
// marks a literal token.
bool isSupportedLetter(char c) { return c != 0 && std::strchr("GyuMLdDEceahHkKmsSAzZOXx", c) != nullptr; }

// Neighbouring literal characters share one token with letter 0. "yyyy-MM'T'HH" becomes y with
// count 4, "-", M with count 2, "T", H with count 2.
std::vector<NSDateFormatter::Token> compile(const std::string& f) {
    std::vector<NSDateFormatter::Token> tokens;
    auto addLiteral = [&](char c) {
        if (tokens.empty() || tokens.back().letter != 0) tokens.push_back({});
        tokens.back().literal += c;
    };
    for (size_t i = 0; i < f.size();) {
        char c = f[i];
        if (c == '\'') {
            if (i + 1 < f.size() && f[i + 1] == '\'') {
                addLiteral('\'');
                i += 2;
                continue;
            }
            // Inside quotes letters are plain text and a doubled quote is one apostrophe: "h
            // 'o''clock'" gives an h token and the literal " o'clock". A quote left open runs to
            // the end of the pattern.
            for (++i; i < f.size(); ++i) {
                if (f[i] == '\'') {
                    if (i + 1 < f.size() && f[i + 1] == '\'') {
                        addLiteral('\'');
                        ++i;
                        continue;
                    }
                    break;
                }
                addLiteral(f[i]);
            }
            ++i;
        } else if (isSupportedLetter(c)) {
            size_t j = i;
            while (j < f.size() && f[j] == c) ++j;
            tokens.push_back({c, static_cast<int>(j - i), {}});
            i = j;
        } else {
            // Letters outside the supported set are copied as text as well, not refused.
            addLiteral(c);
            ++i;
        }
    }
    return tokens;
}

// The width is a minimum and leaves out the sign: pad(-5, 3) is "-005" and pad(2024, 2) is "2024".
std::string pad(int64_t v, int width) {
    std::string s = std::to_string(v < 0 ? -v : v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return v < 0 ? "-" + s : s;
}

// The count picks the form: up to 3 letters give "Wed", 4 "Wednesday", 5 "W", and 6 or more "We".
std::string nameText(const char* full, int count) {
    if (count >= 4 && count != 5) return count == 4 ? full : std::string(full, 2);
    if (count == 5) return std::string(full, 1);
    return std::string(full, 3);
}

// Offset as "+0800" (basic) or "+08:00" (extended); hours-only "+08" when short.
std::string isoOffset(int32_t offset, bool extended, bool hoursOnly) {
    // The sign is taken off before dividing, so -19800 becomes "-05:30". Minutes that are not zero
    // are written even when hoursOnly is set: 19800 gives "+0530".
    int32_t a = offset < 0 ? -offset : offset;
    std::string s = (offset < 0 ? "-" : "+") + pad(a / 3600, 2);
    int m = a % 3600 / 60;
    if (hoursOnly && m == 0) return s;
    return s + (extended ? ":" : "") + pad(m, 2);
}

std::string longGmt(int32_t offset) { return offset == 0 ? "GMT" : "GMT" + isoOffset(offset, true, false); }

// Short zone names that English texts use for North American zones; every
// other zone shows as "GMT+8" and the like.
struct NamedOffset {
    const char* name;
    int32_t offset;
};
// Used both ways: shortZoneName writes these names and takeZone reads them back as these offsets.
// No name is the start of another, so the search order does not affect parsing.
constexpr NamedOffset kUsAbbreviations[] = {{"EST", -5 * 3600}, {"EDT", -4 * 3600}, {"CST", -6 * 3600}, {"CDT", -5 * 3600},
                                            {"MST", -7 * 3600}, {"MDT", -6 * 3600}, {"PST", -8 * 3600}, {"PDT", -7 * 3600},
                                            {"AKST", -9 * 3600}, {"AKDT", -8 * 3600}, {"HST", -10 * 3600}};

std::string shortZoneName(const TimeZone& zone, const TimeZone::Period& p) {
    const std::string& n = zone.name();
    if (n == "UTC" || n == "Etc/UTC") return "UTC";
    // The zone's own abbreviation is not enough, since the same letters serve elsewhere: China's
    // "CST" is eight hours ahead of UTC. Havana is left out because its CST is UTC-5, while the
    // table reads CST as UTC-6.
    bool american = n.rfind("America/", 0) == 0 || n.rfind("US/", 0) == 0 || n == "Pacific/Honolulu" ||
                    n == "EST5EDT" || n == "CST6CDT" || n == "MST7MDT" || n == "PST8PDT";
    if (american && n != "America/Havana") {
        for (const auto& a : kUsAbbreviations) {
            if (p.abbreviation == a.name) return a.name;
        }
    }
    return platform::gmtOffsetText(p.offsetSeconds);
}

// The defaults stand for whatever the pattern does not name, so "08:30" read with "HH:mm" is 08:30
// on 1 January 1970.
struct Fields {
    int64_t year = 1970;
    int month = 1, day = 1, dayOfYear = 0;
    int hour = 0, minute = 0, second = 0, millis = 0;
};

// A position in the text being parsed. takeIgnoringCase and number move it only when they succeed,
// so callers can try one alternative after another from the same place.
class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}
    bool done() const { return i_ >= s_.size(); }
    char peek() const { return done() ? '\0' : s_[i_]; }
    std::string_view rest() const { return s_.substr(i_); }
    void advance(size_t n) { i_ += n; }
    bool takeIgnoringCase(std::string_view word) {
        if (rest().size() < word.size()) return false;
        for (size_t k = 0; k < word.size(); ++k) {
            // The casts matter: tolower is undefined for negative values, which a plain char
            // holding a non-ASCII byte can have.
            if (std::tolower(static_cast<unsigned char>(s_[i_ + k])) != std::tolower(static_cast<unsigned char>(word[k]))) {
                return false;
            }
        }
        i_ += word.size();
        return true;
    }
    // minDigits..maxDigits digits; `taken` says how many were read.
    std::optional<int64_t> number(int minDigits, int maxDigits, int* taken = nullptr) {
        int n = 0;
        int64_t v = 0;
        while (n < maxDigits && i_ + n < s_.size() && isDigit(s_[i_ + n])) v = v * 10 + (s_[i_ + n++] - '0');
        if (n < minDigits) return std::nullopt;
        i_ += n;
        if (taken) *taken = n;
        return v;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

// Index of the name (full or three-letter) that the text starts with.
std::optional<int> takeName(Cursor& c, const char* const* names, size_t n) {
    // All full names are tried before the short ones; otherwise "March" would match as "Mar" and
    // leave "ch" to fail against the next token.
    for (size_t k = 0; k < n; ++k) {
        if (c.takeIgnoringCase(names[k])) return static_cast<int>(k);
    }
    for (size_t k = 0; k < n; ++k) {
        if (c.takeIgnoringCase(std::string_view(names[k], 3))) return static_cast<int>(k);
    }
    return std::nullopt;
}

// "+0800", "-08:00", "+08", "Z", "GMT", "UTC+8", "GMT-05:30", "EST": offset in seconds.
std::optional<int32_t> takeZone(Cursor& c) {
    // "UTC" comes before "UT", which would otherwise match first and leave a "C" behind. Without a
    // sign after it the name alone means offset 0; with one, the code below reads the offset.
    if (c.takeIgnoringCase("GMT") || c.takeIgnoringCase("UTC") || c.takeIgnoringCase("UT")) {
        if (c.peek() != '+' && c.peek() != '-') return 0;
    } else if (c.peek() == 'Z') {
        c.advance(1);
        return 0;
    } else if (c.peek() != '+' && c.peek() != '-') {
        for (const auto& a : kUsAbbreviations) {
            if (c.takeIgnoringCase(a.name)) return a.offset;
        }
        return std::nullopt;
    }
    int sign = c.peek() == '-' ? -1 : 1;
    c.advance(1);
    int digits = 0;
    auto first = c.number(1, 4, &digits);
    if (!first) return std::nullopt;
    int64_t hours = *first, minutes = 0;
    // Three or four digits hold hours and minutes together: "0530" and "530" both read as 530,
    // giving 5 hours and 30 minutes. One or two digits are hours alone, and minutes may follow
    // after a colon.
    if (digits == 4 || digits == 3) {
        hours = *first / 100;
        minutes = *first % 100;
    } else if (c.peek() == ':') {
        c.advance(1);
        auto m = c.number(2, 2);
        if (!m) return std::nullopt;
        minutes = *m;
    }
    // The largest offset accepted is 18:59, or 68,340 seconds, so the result fits 32 bits.
    if (hours > 18 || minutes > 59) return std::nullopt;
    return static_cast<int32_t>(sign * (hours * 3600 + minutes * 60));
}

int64_t twoDigitYear(int64_t yy) {
    int64_t now = civil::civilFromDays(civil::floorDiv(platform::Clock::current().nowMs(), 86'400'000)).year;
    // Two digits land in the hundred years that begin 80 years before the current UTC year. If
    // that year is 2025, the window starts at 1945: 45 becomes 1945, while 44 first gives 1944,
    // which is before the start, and so becomes 2044.
    int64_t start = now - 80;
    int64_t y = start / 100 * 100 + yy;
    return y < start ? y + 100 : y;
}

}  // namespace

void NSDateFormatter::setDateFormat(std::string format) {
    format_ = std::move(format);
    tokens_ = compile(format_);
}

// Without a zone of its own the formatter asks for the device's zone on each call and keeps no
// copy.
std::shared_ptr<const TimeZone> NSDateFormatter::timeZone() const { return zone_ ? zone_ : TimeZone::device(); }

std::string NSDateFormatter::stringFromDate(platform::Date date) const {
    auto zone = timeZone();
    // Rounds down rather than towards zero, so times before 1970 come out right: -1 ms is second
    // -1 with 999 ms, shown in UTC as 23:59:59.999 on 31 December 1969.
    int64_t seconds = civil::floorDiv(date.ms, 1000);
    TimeZone::Period period = zone->periodAt(seconds);
    // The offset is the one in force at this very instant, so daylight saving time is already in
    // it; the fields below are split from local time.
    int64_t local = seconds + period.offsetSeconds;
    int64_t days = civil::floorDiv(local, 86400);
    int64_t secOfDay = local - days * 86400;
    auto ymd = civil::civilFromDays(days);
    int hour = static_cast<int>(secOfDay / 3600), minute = static_cast<int>(secOfDay % 3600 / 60);
    int second = static_cast<int>(secOfDay % 60), millis = static_cast<int>(civil::floorMod(date.ms, 1000));
    int weekday = civil::weekdayFromDays(days);
    // The calendar has a year 0 and the eras do not: year 0 is 1 BC and year -1 is 2 BC. "y" shows
    // this era year, "u" the signed one.
    int64_t eraYear = ymd.year > 0 ? ymd.year : 1 - ymd.year;

    std::string out;
    for (const Token& t : tokens_) {
        const int n = t.count;
        switch (t.letter) {
            case 0: out += t.literal; break;
            case 'G': out += n == 4 ? (ymd.year > 0 ? "Anno Domini" : "Before Christ") : (ymd.year > 0 ? "AD" : "BC"); break;
            // Only a count of exactly 2 shortens the year: 2005 is "05" with "yy" but "2005" with
            // "y".
            case 'y': out += n == 2 ? pad(eraYear % 100, 2) : pad(eraYear, n); break;
            case 'u': out += pad(ymd.year, n); break;
            case 'M': case 'L': out += n <= 2 ? pad(ymd.month, n) : nameText(kMonths[ymd.month - 1], n); break;
            case 'd': out += pad(ymd.day, n); break;
            // Counts from 1, so 1 February is day 32.
            case 'D': out += pad(days - civil::daysFromCivil(ymd.year, 1, 1) + 1, n); break;
            case 'E': out += nameText(kWeekdays[weekday], n); break;
            case 'c': case 'e': out += n <= 2 ? pad(weekday + 1, n) : nameText(kWeekdays[weekday], n); break;
            case 'a': out += hour < 12 ? "AM" : "PM"; break;
            // The four hour letters differ around midnight and noon: "h" runs 1 to 12, "H" 0 to
            // 23, "k" 1 to 24 and "K" 0 to 11. Midnight is thus 12, 0, 24 and 0.
            case 'h': out += pad(hour % 12 == 0 ? 12 : hour % 12, n); break;
            case 'H': out += pad(hour, n); break;
            case 'k': out += pad(hour == 0 ? 24 : hour, n); break;
            case 'K': out += pad(hour % 12, n); break;
            case 'm': out += pad(minute, n); break;
            case 's': out += pad(second, n); break;
            case 'S': {
                // The fraction is cut, not rounded, and filled with zeros beyond milliseconds: 7
                // ms is "0" with one S, "007" with three and "00700" with five.
                std::string digits = pad(millis, 3) + std::string(n > 3 ? static_cast<size_t>(n - 3) : 0, '0');
                out += digits.substr(0, static_cast<size_t>(n));
                break;
            }
            case 'A': out += pad(secOfDay * 1000 + millis, n); break;
            case 'z': out += n <= 3 ? shortZoneName(*zone, period) : longGmt(period.offsetSeconds); break;
            case 'Z':
                // At eight hours ahead, up to three letters give "+0800", four "GMT+08:00" and
                // five "+08:00"; only the five-letter form writes "Z" for offset 0.
                if (n <= 3) out += isoOffset(period.offsetSeconds, false, false);
                else if (n == 4) out += longGmt(period.offsetSeconds);
                else out += period.offsetSeconds == 0 ? "Z" : isoOffset(period.offsetSeconds, true, false);
                break;
            case 'O': out += n == 4 ? longGmt(period.offsetSeconds) : platform::gmtOffsetText(period.offsetSeconds); break;
            case 'X': case 'x':
                // Only the capital letter turns offset 0 into "Z"; "x" writes "+00". At 5:30
                // ahead, one or two letters give "+0530" and three or more "+05:30".
                if (t.letter == 'X' && period.offsetSeconds == 0) out += "Z";
                else out += isoOffset(period.offsetSeconds, n >= 3, n == 1);
                break;
        }
    }
    return out;
}

// Any token that does not match ends the parse with nullopt. When a field occurs twice, the later
// value replaces the earlier one.
std::optional<platform::Date> NSDateFormatter::dateFromString(std::string_view text) const {
    Cursor c(text);
    Fields f;
    std::optional<int> hour12, hour24, pm;
    std::optional<int32_t> offset;
    bool haveDayOfYear = false, haveMonthOrDay = false, bc = false;
    for (size_t k = 0; k < tokens_.size(); ++k) {
        const Token& t = tokens_[k];
        if (t.letter == 0) {
            for (size_t i = 0; i < t.literal.size();) {
                if (isBlank(t.literal[i])) {
                    while (i < t.literal.size() && isBlank(t.literal[i])) ++i;
                    // A run of blanks in the pattern needs at least one blank in the text and then
                    // takes as many as there are, so their numbers need not agree. Other literal
                    // characters must match exactly, case included.
                    if (!isBlank(c.peek())) return std::nullopt;
                    while (isBlank(c.peek())) c.advance(1);
                } else {
                    if (c.peek() != t.literal[i]) return std::nullopt;
                    c.advance(1);
                    ++i;
                }
            }
            continue;
        }
        if (isNumericField(t)) {
            // A number directly followed by another numeric field must have exactly as many digits
            // as the pattern has letters. "yyyyMMdd" so splits "20240305" into 2024, 03 and 05;
            // without this the year would take all eight digits.
            bool fixedWidth = k + 1 < tokens_.size() && isNumericField(tokens_[k + 1]);
            // The count is no upper limit below 2, so "H" reads both "8" and "18".
            int maxDigits = std::max(t.count, 2);
            if (t.letter == 'y' || t.letter == 'u' || t.letter == 'S' || t.letter == 'A') maxDigits = 9;
            if (t.letter == 'D') maxDigits = 3;
            int taken = 0;
            auto v = fixedWidth ? c.number(t.count, t.count, &taken) : c.number(1, maxDigits, &taken);
            if (!v) return std::nullopt;
            switch (t.letter) {
                case 'y':
                    // Years of the era count from 1; a year 0 would be written back as year 1.
                    if (!(t.count == 2 && taken == 2) && *v < 1) return std::nullopt;
                    // Only "yy" with exactly two digits read is put into the sliding century;
                    // "1999" read with "yy" stays 1999.
                    f.year = (t.count == 2 && taken == 2) ? twoDigitYear(*v) : *v;
                    break;
                case 'u': f.year = *v; break;
                case 'M': case 'L': f.month = static_cast<int>(*v); haveMonthOrDay = true; break;
                case 'd': f.day = static_cast<int>(*v); haveMonthOrDay = true; break;
                case 'D': f.dayOfYear = static_cast<int>(*v); haveDayOfYear = true; break;
                case 'h': hour12 = static_cast<int>(*v); if (*v < 1 || *v > 12) return std::nullopt; break;
                case 'K': hour12 = static_cast<int>(*v); if (*v > 11) return std::nullopt; break;
                case 'H': hour24 = static_cast<int>(*v); if (*v > 23) return std::nullopt; break;
                // 24 is midnight and becomes hour 0. The range test uses the value as read, so a
                // written 0 is still refused.
                case 'k': hour24 = static_cast<int>(*v % 24); if (*v < 1 || *v > 24) return std::nullopt; break;
                case 'm': f.minute = static_cast<int>(*v); if (*v > 59) return std::nullopt; break;
                case 's': f.second = static_cast<int>(*v); if (*v > 59) return std::nullopt; break;
                case 'S': {
                    int64_t ms = *v;
                    // The digits are a decimal fraction, not a count of milliseconds: "5" is
                    // scaled up to 500 ms and "123456" down to 123 ms.
                    for (int d = taken; d < 3; ++d) ms *= 10;
                    for (int d = taken; d > 3; --d) ms /= 10;
                    f.millis = static_cast<int>(ms);
                    break;
                }
                case 'A':
                    // The milliseconds of the day fill all time fields at once: 45296789 becomes
                    // 12:34:56.789. A value of a full day or more is refused.
                    if (*v >= 86'400'000) return std::nullopt;
                    hour24 = static_cast<int>(*v / 3'600'000);
                    f.minute = static_cast<int>(*v / 60'000 % 60);
                    f.second = static_cast<int>(*v / 1000 % 60);
                    f.millis = static_cast<int>(*v % 1000);
                    break;
                case 'c': case 'e':
                    // A weekday number is checked for its range and then dropped, like a weekday
                    // name.
                    if (*v < 1 || *v > 7) return std::nullopt;
                    break;
            }
            continue;
        }
        switch (t.letter) {
            case 'M': case 'L': {
                auto m = takeName(c, kMonths.data(), kMonths.size());
                if (!m) return std::nullopt;
                f.month = *m + 1;
                haveMonthOrDay = true;
                break;
            }
            case 'E': case 'c': case 'e':
                // The weekday is read and then ignored, as the date fields decide.
                if (!takeName(c, kWeekdays.data(), kWeekdays.size())) return std::nullopt;
                break;
            case 'a':
                if (c.takeIgnoringCase("AM")) pm = 0;
                else if (c.takeIgnoringCase("PM")) pm = 1;
                else return std::nullopt;
                break;
            case 'G':
                if (c.takeIgnoringCase("AD") || c.takeIgnoringCase("Anno Domini")) bc = false;
                else if (c.takeIgnoringCase("BC") || c.takeIgnoringCase("Before Christ")) bc = true;
                else return std::nullopt;
                break;
            default:  // z Z O X x
                // Each zone letter accepts all the forms takeZone knows, so "Z" in the pattern
                // also reads "EST" or "+08:00".
                offset = takeZone(c);
                if (!offset) return std::nullopt;
                break;
        }
    }
    // Text left over after the last token makes the whole parse fail.
    if (!c.done()) return std::nullopt;

    // Back from era years to the calendar's count: 1 BC is year 0 and 44 BC is year -43.
    if (bc) f.year = 1 - f.year;
    if (f.year < -kMaxYear || f.year > kMaxYear) return std::nullopt;  // keeps milliseconds within 64 bits
    int64_t days;
    // The day of the year decides only when the pattern gave neither month nor day; otherwise it
    // is ignored.
    if (haveDayOfYear && !haveMonthOrDay) {
        if (f.dayOfYear < 1 || f.dayOfYear > (civil::isLeapYear(f.year) ? 366 : 365)) return std::nullopt;
        days = civil::daysFromCivil(f.year, 1, 1) + f.dayOfYear - 1;
    } else {
        // Impossible dates such as 31 April are refused, not carried into the next month. The
        // month is checked first, so daysInMonth is asked only about months 1 to 12.
        if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > civil::daysInMonth(f.year, f.month)) return std::nullopt;
        days = civil::daysFromCivil(f.year, f.month, f.day);
    }
    // The remainder turns 12 into 0, so 12 AM is hour 0 and 12 PM hour 12; without an AM or PM the
    // morning is assumed. A 24-hour field, when present, replaces this result.
    if (hour12) f.hour = *hour12 % 12 + (pm.value_or(0) ? 12 : 0);
    if (hour24) f.hour = *hour24;
    int64_t local = days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
    // An offset in the text wins over the formatter's zone: 08:00 with "+08:00" is 00:00 UTC
    // wherever the device is.
    int64_t utc = offset ? local - *offset : timeZone()->utcFromLocal(local);
    // The milliseconds are added forwards even before 1970, mirroring the split in stringFromDate:
    // second -1 with 999 ms gives -1 ms.
    return platform::Date{utc * 1000 + f.millis};
}

namespace platform {

// Compiles the pattern anew on each call; for many dates in one format, a kept NSDateFormatter
// does that once.
std::string formatDate(int64_t ms, const std::string& pattern, std::shared_ptr<const TimeZone> zone) {
    NSDateFormatter f;
    f.setDateFormat(pattern);
    f.setTimeZone(std::move(zone));
    return f.stringFromMs(ms);
}

}  // namespace platform
