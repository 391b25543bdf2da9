// What the alarm detail pages are created with. Openers know the pages by class
// name only and pass these to the class message kAlarmPageFactory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The class message (one const pointer to the page's arguments) answering the
// new page.
inline constexpr const char* kAlarmPageFactory = "pageWithAlarmArguments:";

// "AlarmProcessViewController".
struct AppAlarmPageArguments {
    std::string titleText, detailText, headTitle, timeText;
    int64_t targetId = 0, eventId = 0;
    uint64_t type = 0;
    int64_t metricId = 0, targetType = 0, targetParentId = 0, timePeriod = 0;
    std::string endTime, threshold;
};

// "QVNWAlarmDetailViewController".
struct NetworkAlarmPageArguments {
    std::string titleText, detailText;
    std::optional<std::string> headTitle;
    std::string timeText;
    int64_t alarmId = 0, itemseq = 0;
};
