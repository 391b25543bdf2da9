// QuvarelConst: the console's fixed vocabularies: time ranges, alarm metrics,
// statuses, levels, types and incidents, editions, chart bases, network indicators.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <memory>
#include <string_view>

class UIView;

class QuvarelConst {
public:
    struct TimeRange {
        const char* label;
        int64_t lengthMs;
    };
    // The eleven ranges the pickers offer, shortest first.
    static std::span<const TimeRange> timeRanges();

    // Label -> its length in milliseconds as decimal text; nullopt outside the table.
    static std::optional<std::string> timePeriodForIntime(std::string_view label);
    // Label -> the start of the range ending now, "yyyy-MM-dd HH:mm" in the device's
    // zone (Gregorian, ASCII digits); a label outside the table counts as length 0.
    static std::string netWorkTimePeriodForIntime(std::string_view label);

    // String-table texts; nullopt outside the tables.
    static std::optional<std::string> thresholdForMetricId(int64_t metricId);
    // The empty string for 0.
    static std::optional<std::string> eventTypeStr(int64_t eventType);
    static std::optional<std::string> eventLevelStr(int64_t eventLevel);
    static std::optional<std::string> incidentStr(std::string_view incident);
    static std::optional<std::string> alarmStatus(int64_t status);
    // Image name of an alarm's status icon.
    static std::optional<std::string> alarmIconForstatus(int64_t status);

    // Index of the stored app-monitoring edition ("productName"): 0 to 4, else 5.
    static int timeType();

    // Performance basis title -> identifier sent by the app-side charts.
    static std::optional<std::string> baseonIdForInBaseonName(std::string_view title);
    // Network indicator title -> code; the empty string outside the table.
    static std::string netWorkBasedOnForInBaseOnName(std::string_view title);

    // How an alarm row is coloured, as hexadecimal colour text: the content
    // view's background and the marker's colour, or a marker to hide.
    struct RowColours {
        std::string background;
        std::optional<std::string> marker;  // nullopt: hide the marker
    };
    // nullopt: the row keeps the colours it has.
    static std::optional<RowColours> cellColoursForNotify(std::string_view incident, int64_t eventLevel);
    // Colours an alarm row by cellColoursForNotify: the content view's background
    // and the marker's background; the notify events hide the marker (nothing
    // shows it again); an event without colours leaves the row as it is.
    static void cellContentViewBkColor(const std::shared_ptr<UIView>& contentView,
                                       const std::shared_ptr<UIView>& labelView, std::string_view notify,
                                       int64_t eventLevel);
};
