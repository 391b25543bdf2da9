// TimeZone: UTC offsets and abbreviations of IANA zones (read from the system's
// TZif files) and of fixed-offset zones, DST-correct at any instant.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class TimeZone {
public:
    // What a zone says about one instant.
    struct Period {
        int32_t offsetSeconds = 0;  // local = UTC + offset
        bool isDaylightSaving = false;
        std::string abbreviation;   // from the zone data ("EST", "CST", "+08")
    };

    // A zone by IANA name ("Asia/Shanghai") or fixed offset ("GMT", "UTC",
    // "GMT+8", "GMT+08:00", "UTC-0530"). Names are outside input: anything but
    // a plain relative IANA name gives nullptr, as does an unknown zone.
    // Parsed zones are cached for the life of the process.
    static std::shared_ptr<const TimeZone> named(std::string_view name);
    // A zone with a constant offset, named "GMT" or "GMT+0800".
    static std::shared_ptr<const TimeZone> fixed(int32_t offsetSeconds);
    static std::shared_ptr<const TimeZone> gmt() { return fixed(0); }
    // The device's zone: the installed clock's zone name, GMT when it is unusable.
    static std::shared_ptr<const TimeZone> device();

    // A plain relative IANA name: letters, digits, "/_+-:", no empty, "." or ".." part.
    static bool isAcceptableName(std::string_view name);

    virtual ~TimeZone() = default;
    const std::string& name() const { return name_; }
    virtual Period periodAt(int64_t utcSeconds) const = 0;
    int32_t secondsFromGMT(int64_t utcSeconds) const { return periodAt(utcSeconds).offsetSeconds; }
    // True when the zone is a constant offset.
    virtual bool isFixed() const { return false; }

    // The instant at which clocks of this zone show the given wall time. A wall
    // time that occurs twice takes the earlier instant; one skipped by a
    // forward change is read with the offset from before the change.
    int64_t utcFromLocal(int64_t localSeconds) const;

protected:
    explicit TimeZone(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

// "GMT", "GMT+8", "GMT+5:30", "GMT-10": the localized-GMT text of an offset.
std::string gmtOffsetText(int32_t offsetSeconds);

}  // namespace platform
