/*
 * Tells which offset from GMT, daylight flag and abbreviation hold at an instant, for fixed
 * offsets and for the system's zone files. A lookup by name checks the name, tries a process-wide
 * cache, and otherwise builds a fixed zone from the name or parses a zone file. A file's zone uses
 * its transition table up to the last entry and its POSIX rule from there on. Local time is turned
 * into UTC by trying the offsets in force nearby. The cache is the shared state; its mutex is not
 * held while a zone file is read.
 */
#include "platform/foundation/TimeZone.h"

#include "platform/foundation/CivilTime.h"
#include "platform/foundation/Clock.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr const char* kZoneInfoDir = "/usr/share/zoneinfo/";
constexpr size_t kMaxZoneFileSize = 1 << 20;

class FixedZone final : public TimeZone {
public:
    FixedZone(std::string name, int32_t offset, std::string abbreviation)
        : TimeZone(std::move(name)), offset_(offset), abbreviation_(std::move(abbreviation)) {}
    Period periodAt(int64_t) const override { return {offset_, false, abbreviation_}; }
    bool isFixed() const override { return true; }

private:
    int32_t offset_;
    std::string abbreviation_;
};

// The POSIX TZ rule at the end of a TZif file ("EST5EDT,M3.2.0,M11.1.0"): it
// governs every instant after the last listed transition.
class PosixRule {
public:
    // The whole text must be used up, or there is no rule. "EST5EDT,M3.2.0,M11.1.0" gives
    // stdOffset -18000 and dstOffset -14400, with changes on the second Sunday of March and the
    // first Sunday of November, both at the default 02:00.
    static std::optional<PosixRule> parse(std::string_view text) {
        PosixRule r;
        size_t i = 0;
        if (!parseName(text, i, r.stdName) || !parseTime(text, i, r.stdOffset)) return std::nullopt;
        r.stdOffset = -r.stdOffset;  // POSIX counts west as positive
        if (i == text.size()) return r;
        if (!parseName(text, i, r.dstName)) return std::nullopt;
        r.hasDst = true;
        // Daylight time is one hour ahead of standard time unless an offset follows its name.
        r.dstOffset = r.stdOffset + 3600;
        if (i < text.size() && text[i] != ',') {
            if (!parseTime(text, i, r.dstOffset)) return std::nullopt;
            r.dstOffset = -r.dstOffset;
        }
        if (i == text.size() || text[i] != ',') return std::nullopt;
        ++i;
        if (!parseDate(text, i, r.start)) return std::nullopt;
        if (i == text.size() || text[i] != ',') return std::nullopt;
        ++i;
        if (!parseDate(text, i, r.end) || i != text.size()) return std::nullopt;
        return r;
    }

    TimeZone::Period periodAt(int64_t t) const {
        if (!hasDst) return {stdOffset, false, stdName};
        int64_t year = civil::civilFromDays(civil::floorDiv(t + stdOffset, 86400)).year;
        // Each change is written in the local time in force before it, so the start uses the
        // standard offset and the end the daylight one. For EST5EDT, 02:00 means 07:00 UTC in
        // March but 06:00 UTC in November.
        int64_t startUtc = transitionLocal(start, year) - stdOffset;
        int64_t endUtc = transitionLocal(end, year) - dstOffset;
        // In the southern hemisphere the start comes after the end within a year, so daylight time
        // is all of the year outside [end, start).
        bool dst = startUtc < endUtc ? (t >= startUtc && t < endUtc) : !(t >= endUtc && t < startUtc);
        return dst ? TimeZone::Period{dstOffset, true, dstName} : TimeZone::Period{stdOffset, false, stdName};
    }

private:
    // For 'M', a, b and c are month, week and weekday; the other kinds use a alone. time counts
    // seconds from local midnight and, as parseTime allows a sign and large hours, may reach into
    // another day.
    struct DateRule {
        char kind = 'M';  // 'J' (1..365, no leap day), 'D' (0..365), 'M' (month.week.weekday)
        int a = 0, b = 0, c = 0;
        int32_t time = 7200;
    };

    // A name in angle brackets may hold digits and signs: "<+08>-8" gives "+08" and leaves i at
    // "-8". A bare name is letters only, at least three.
    static bool parseName(std::string_view s, size_t& i, std::string& out) {
        size_t begin = i;
        if (i < s.size() && s[i] == '<') {
            size_t close = s.find('>', i);
            if (close == std::string_view::npos) return false;
            out = std::string(s.substr(i + 1, close - i - 1));
            i = close + 1;
            return !out.empty();
        }
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
        out = std::string(s.substr(begin, i - begin));
        return out.size() >= 3;
    }

    static bool parseNumber(std::string_view s, size_t& i, int& out) {
        size_t begin = i;
        out = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - begin < 4) out = out * 10 + (s[i++] - '0');
        return i > begin;
    }

    // [+-]hh[:mm[:ss]] in seconds.
    static bool parseTime(std::string_view s, size_t& i, int32_t& out) {
        int sign = 1;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
        int h = 0, m = 0, sec = 0;
        if (!parseNumber(s, i, h)) return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!parseNumber(s, i, m)) return false;
            if (i < s.size() && s[i] == ':') {
                ++i;
                if (!parseNumber(s, i, sec)) return false;
            }
        }
        // The sign applies to the whole value: "-3:30" is -12600, not -3 hours plus 30 minutes.
        out = sign * (h * 3600 + m * 60 + sec);
        return true;
    }

    static bool parseDate(std::string_view s, size_t& i, DateRule& r) {
        if (i < s.size() && s[i] == 'M') {
            ++i;
            r.kind = 'M';
            // s[i++] steps over the dot while testing it; the length test before it keeps the read
            // inside the text.
            if (!parseNumber(s, i, r.a) || i >= s.size() || s[i++] != '.') return false;
            if (!parseNumber(s, i, r.b) || i >= s.size() || s[i++] != '.') return false;
            if (!parseNumber(s, i, r.c)) return false;
            if (r.a < 1 || r.a > 12 || r.b < 1 || r.b > 5 || r.c > 6) return false;
        } else {
            r.kind = 'D';
            if (i < s.size() && s[i] == 'J') {
                r.kind = 'J';
                ++i;
            }
            if (!parseNumber(s, i, r.a) || r.a > 365) return false;
        }
        if (i < s.size() && s[i] == '/') {
            ++i;
            return parseTime(s, i, r.time);
        }
        return true;
    }

    // Local seconds (in the offset in force before the change) of a change in a year.
    static int64_t transitionLocal(const DateRule& r, int64_t year) {
        int64_t day;
        if (r.kind == 'J') {
            int n = r.a;
            // 'J' days skip 29 February, so day 60 is 1 March in every year; in a leap year that
            // takes one day more from there on.
            day = civil::daysFromCivil(year, 1, 1) + n - 1 + ((civil::isLeapYear(year) && n >= 60) ? 1 : 0);
        } else if (r.kind == 'D') {
            day = civil::daysFromCivil(year, 1, 1) + r.a;
        } else {
            int64_t first = civil::daysFromCivil(year, r.a, 1);
            // Days from the 1st to the first wanted weekday; the + 7 keeps the remainder from
            // going negative. For M3.2.0 in 2024, 1 March is a Friday (5), so delta is 2, and one
            // more week gives 10 March.
            int delta = (r.c - civil::weekdayFromDays(first) + 7) % 7;
            day = first + delta + 7 * (r.b - 1);
            while (day >= first + civil::daysInMonth(year, r.a)) day -= 7;  // week 5 = last
        }
        return day * 86400 + r.time;
    }

    std::string stdName, dstName;
    int32_t stdOffset = 0, dstOffset = 0;
    bool hasDst = false;
    DateRule start, end;
};

// A zone from a file. times_ and indices_ run in parallel, types_ is never empty and each index
// lies within it; parseTzif checks this before it makes one. The lookup relies on times_ being in
// ascending order, as the format requires.
class TzifZone final : public TimeZone {
public:
    struct Type {
        int32_t offset;
        bool dst;
        std::string abbreviation;
    };

    TzifZone(std::string name, std::vector<int64_t> times, std::vector<uint8_t> indices, std::vector<Type> types,
             std::optional<PosixRule> rule)
        : TimeZone(std::move(name)), times_(std::move(times)), indices_(std::move(indices)), types_(std::move(types)),
          rule_(std::move(rule)) {}

    Period periodAt(int64_t t) const override {
        // From the last transition on the rule decides. Without a rule the search below finds the
        // last entry, whose type then stays in force.
        if (times_.empty() || t >= times_.back()) {
            if (rule_) return rule_->periodAt(t);
            if (times_.empty()) return toPeriod(types_[0]);
        }
        if (t < times_.front()) return toPeriod(types_[0]);
        // upper_bound finds the first transition later than t, so the one before it is in force,
        // and t equal to a transition already gets the new type. The test above ensures that there
        // is one before it, so k can't wrap below zero.
        size_t k = static_cast<size_t>(std::upper_bound(times_.begin(), times_.end(), t) - times_.begin()) - 1;
        return toPeriod(types_[indices_[k]]);
    }

private:
    static Period toPeriod(const Type& type) { return {type.offset, type.dst, type.abbreviation}; }

    std::vector<int64_t> times_;
    std::vector<uint8_t> indices_;
    std::vector<Type> types_;
    std::optional<PosixRule> rule_;
};

// A cursor over big-endian data. be(), byte() and skip() do not check bounds, so has() must cover
// the bytes first. It keeps a reference: the string must outlive it.
class Reader {
public:
    explicit Reader(const std::string& data) : data_(data) {}
    bool has(size_t n) const { return pos_ + n <= data_.size(); }
    int64_t be(size_t width) {
        uint64_t v = 0;
        for (size_t k = 0; k < width; ++k) v = (v << 8) | static_cast<uint8_t>(data_[pos_ + k]);
        pos_ += width;
        // Four-byte values are signed, so the sign is extended here: FF FF B9 B0 becomes -18000,
        // not 4294949296.
        if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
        return static_cast<int64_t>(v);
    }
    uint8_t byte() { return static_cast<uint8_t>(data_[pos_++]); }
    void skip(size_t n) { pos_ += n; }
    size_t pos() const { return pos_; }

private:
    const std::string& data_;
    size_t pos_ = 0;
};

// Gives null when a header, a count or an index is bad. A rule that does not parse costs only the
// rule: the zone still works from its table.
std::shared_ptr<const TimeZone> parseTzif(const std::string& name, const std::string& data) {
    Reader r(data);
    auto header = [&](char& version, uint32_t counts[6]) {
        // 44 bytes are the whole header: 4 of magic, 1 of version, 15 reserved and six 4-byte
        // counts.
        if (!r.has(44) || data.compare(r.pos(), 4, "TZif") != 0) return false;
        r.skip(4);
        version = static_cast<char>(r.byte());
        r.skip(15);
        for (int k = 0; k < 6; ++k) counts[k] = static_cast<uint32_t>(r.be(4));
        return true;
    };
    // counts: isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    auto blockSize = [](const uint32_t c[6], size_t timeWidth) {
        // Follows the order in the file: times, one index byte for each, 6-byte types, name
        // characters, leap entries (a time and a 4-byte correction), then two arrays of one-byte
        // flags.
        return size_t(c[3]) * timeWidth + c[3] + size_t(c[4]) * 6 + c[5] + size_t(c[2]) * (timeWidth + 4) + c[1] + c[0];
    };
    char version = 0;
    uint32_t counts[6];
    if (!header(version, counts)) return nullptr;
    size_t timeWidth = 4;
    // From version 2 on the data comes twice: a block with 4-byte times, then a second header and
    // a block with 8-byte times. The first is skipped, since only the second covers the full range
    // and is followed by the rule.
    if (version >= '2') {
        if (!r.has(blockSize(counts, 4))) return nullptr;
        r.skip(blockSize(counts, 4));
        if (!header(version, counts)) return nullptr;
        timeWidth = 8;
    }
    // This one check covers every read up to the rule, and it comes before the vectors are sized
    // from the counts. Indices are single bytes, so more than 256 types could not be addressed;
    // zero types would leave types_[0] without an element.
    if (counts[4] == 0 || counts[4] > 256 || !r.has(blockSize(counts, timeWidth))) return nullptr;
    std::vector<int64_t> times(counts[3]);
    for (auto& t : times) t = r.be(timeWidth);
    std::vector<uint8_t> indices(counts[3]);
    for (auto& i : indices) {
        i = r.byte();
        if (i >= counts[4]) return nullptr;
    }
    struct Raw {
        int32_t offset;
        bool dst;
        uint8_t abbr;
    };
    std::vector<Raw> raw(counts[4]);
    for (auto& t : raw) {
        t.offset = static_cast<int32_t>(r.be(4));
        t.dst = r.byte() != 0;
        t.abbr = r.byte();
    }
    std::string chars = data.substr(r.pos(), counts[5]);
    // Leap entries and flags are not used, only stepped over to reach the rule.
    r.skip(counts[5] + size_t(counts[2]) * (timeWidth + 4) + counts[1] + counts[0]);
    std::vector<TzifZone::Type> types;
    for (const auto& t : raw) {
        // abbr is a position in the character block, and the name runs to the next NUL: in
        // "LMT\0EST\0" position 4 gives "EST". Names may share a tail. The string's own final NUL
        // stops a last name that lacks one.
        std::string abbr = t.abbr < chars.size() ? std::string(chars.c_str() + t.abbr) : std::string();
        types.push_back({t.offset, t.dst, abbr});
    }
    std::optional<PosixRule> rule;
    // The rule stands between two newlines after the 8-byte block. Nothing between them means no
    // rule.
    if (timeWidth == 8 && r.has(1) && data[r.pos()] == '\n') {
        size_t end = data.find('\n', r.pos() + 1);
        if (end != std::string::npos && end > r.pos() + 1) rule = PosixRule::parse(data.substr(r.pos() + 1, end - r.pos() - 1));
    }
    return std::make_shared<TzifZone>(name, std::move(times), std::move(indices), std::move(types), std::move(rule));
}

std::optional<std::string> readZoneFile(const std::string& name) {
    std::string path = kZoneInfoDir + name;
    struct stat st{};
    // A folder such as "America" is an acceptable name, so the regular-file test is what turns it
    // away. Size is checked before any of the file is read.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxZoneFileSize) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "GMT+8", "UTC-05:30", "GMT+0800", "GMT": offset in seconds.
std::optional<int32_t> parseFixedName(std::string_view name) {
    if (name.size() < 3 || (name.substr(0, 3) != "GMT" && name.substr(0, 3) != "UTC")) return std::nullopt;
    std::string_view rest = name.substr(3);
    if (rest.empty()) return 0;
    if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
    int sign = rest[0] == '-' ? -1 : 1;
    rest.remove_prefix(1);
    std::string digits;
    size_t colon = rest.find(':');
    int hours = 0, minutes = 0;
    auto allDigits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (colon != std::string_view::npos) {
        std::string_view h = rest.substr(0, colon), m = rest.substr(colon + 1);
        if (!allDigits(h) || h.size() > 2 || !allDigits(m) || m.size() != 2) return std::nullopt;
        hours = std::stoi(std::string(h));
        minutes = std::stoi(std::string(m));
    } else {
        // One or two digits are hours and four are hhmm; three could be split two ways and are
        // refused. "0530" becomes 530, so 5 hours and 30 minutes, or 19800 seconds.
        if (!allDigits(rest) || rest.size() > 4 || rest.size() == 3) return std::nullopt;
        int v = std::stoi(std::string(rest));
        hours = rest.size() == 4 ? v / 100 : v;
        minutes = rest.size() == 4 ? v % 100 : 0;
    }
    if (hours > 18 || minutes > 59) return std::nullopt;
    return sign * (hours * 3600 + minutes * 60);
}

struct Cache {
    std::mutex mutex;  // guards zones
    // std::less<> lets find() take a string_view without building a string. Entries are never
    // removed.
    std::map<std::string, std::shared_ptr<const TimeZone>, std::less<>> zones;
};

Cache& cache() {
    static Cache* c = new Cache;  // never destroyed: zones may be read during exit
    return *c;
}

}  // namespace

// 28800 gives "GMT+8" and -12600 gives "GMT-3:30": hours are not padded, minutes appear only when
// the offset is not whole hours, and leftover seconds are dropped.
std::string gmtOffsetText(int32_t offset) {
    if (offset == 0) return "GMT";
    int32_t a = offset < 0 ? -offset : offset;
    std::string s = std::string("GMT") + (offset < 0 ? "-" : "+") + std::to_string(a / 3600);
    if (a % 3600 != 0) {
        int m = (a % 3600) / 60;
        s += (m < 10 ? ":0" : ":") + std::to_string(m);
    }
    return s;
}

// An accepted name is appended to the zone folder's path, so it must not lead out of it: no slash
// at either end, no empty part, and no dot, which the character test already refuses.
bool TimeZone::isAcceptableName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '/' || name.back() == '/') return false;
    for (char c : name) {
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '+' || c == '-' || c == ':';
        if (!ok) return false;
    }
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = name.find('/', begin);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(begin, end - begin);
        if (part.empty() || part == "." || part == ".." || part.front() == '-') return false;
        begin = end + 1;
    }
    return true;
}

// Equal offsets share one cached zone. Its name is padded ("GMT+0800"), while its abbreviation is
// the short form ("GMT+8").
std::shared_ptr<const TimeZone> TimeZone::fixed(int32_t offset) {
    char name[16];
    int32_t a = offset < 0 ? -offset : offset;
    if (offset == 0) {
        std::strcpy(name, "GMT");
    } else {
        std::snprintf(name, sizeof name, "GMT%c%02d%02d", offset < 0 ? '-' : '+', a / 3600 % 100, a % 3600 / 60);
    }
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    auto& slot = c.zones[name];
    if (!slot) slot = std::make_shared<FixedZone>(name, offset, gmtOffsetText(offset));
    return slot;
}

// Null means that the name was refused, or that no usable zone file was found. Failures are not
// cached, so such a name is tried afresh on each call.
std::shared_ptr<const TimeZone> TimeZone::named(std::string_view name) {
    if (!isAcceptableName(name)) return nullptr;
    {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        if (auto it = c.zones.find(name); it != c.zones.end()) return it->second;
    }
    // "GMT+8" means eight hours east, unlike the zone file "Etc/GMT+8".
    std::shared_ptr<const TimeZone> zone;
    // The length test sends bare "GMT" and "UTC" on to their zone files.
    if (auto offset = parseFixedName(name); offset && name.size() > 3) {
        zone = std::make_shared<FixedZone>(std::string(name), *offset, gmtOffsetText(*offset));
    } else if (auto data = readZoneFile(std::string(name))) {
        zone = parseTzif(std::string(name), *data);
    }
    if (!zone) return nullptr;
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // Another thread may have added the same name while the lock was free. emplace then keeps the
    // earlier zone, and that one is returned, so callers share one object.
    auto [it, inserted] = c.zones.emplace(std::string(name), zone);
    return it->second;
}

std::shared_ptr<const TimeZone> TimeZone::device() {
    auto zone = named(Clock::current().timeZoneName());
    // A device name that can't be resolved falls back to GMT instead of passing null on.
    return zone ? zone : gmt();
}

int64_t TimeZone::utcFromLocal(int64_t local) const {
    // Offsets in force a day either side cover every real change of offset.
    int32_t before = secondsFromGMT(local - 86400);
    int32_t after = secondsFromGMT(local + 86400);
    std::optional<int64_t> best;
    // An offset fits only if it is in force at the instant it yields. When clocks go back both can
    // fit, and the earlier instant wins: 01:30 in New York is 05:30 UTC at -4 hours and 06:30 at
    // -5, so 05:30 is taken.
    for (int32_t offset : {before, after}) {
        int64_t utc = local - offset;
        if (secondsFromGMT(utc) == offset && (!best || utc < *best)) best = utc;
    }
    // When clocks go forward, the skipped local times fit neither offset. The one from before the
    // change is used: 02:30 in New York becomes 07:30 UTC, which reads 03:30 daylight time.
    return best ? *best : local - before;
}

}  // namespace platform
