// The texts of the alarm lists of both products, byte for byte; the screens use
// these constants rather than retyping them. Tests type the texts themselves, so
// that a wrong constant here fails them.
#pragma once

namespace AlarmListText {

inline constexpr const char* appAlarms = "App警报";           // title and page name
inline constexpr const char* networkAlarms = "Network警报";   // title and page name
inline constexpr const char* applicationPage = "应用警报列表";
inline constexpr const char* keyUrlPage = "关键元素警报列表";
inline constexpr const char* taskPage = "Network任务警报";

inline constexpr const char* continuing = "警报持续中";
inline constexpr const char* relieved = "警报解除";
inline constexpr const char* markAllRead = "全部已读";
inline constexpr const char* noAlarms = "最近14天内,暂无警报";
inline constexpr const char* noNetworkProduct = "您暂未开通Network企业版套餐";

inline constexpr const char* appNoContinuing = "您的应用表现完美,暂无持续中警报";
inline constexpr const char* appNoRelieved = "您的应用暂无已解除警报";
inline constexpr const char* taskNoContinuing = "您的任务表现完美,暂无持续中警报";
inline constexpr const char* taskNoRelieved = "您的任务暂无已解除警报";

inline constexpr const char* taskTitle = "任务：";
inline constexpr const char* groupName = "警报组名称：";

}  // namespace AlarmListText
