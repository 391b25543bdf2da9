// The texts of the network alarm detail page and its monitoring-point list,
// byte for byte; the screens and cells use these constants, the tests type the texts.
#pragma once

namespace NWAlarmText {

// The detail page.
inline constexpr const char* detailTitle = "警报详情";
inline constexpr const char* detailPageName = "NetWork警报详情";
inline constexpr const char* reasonTitle = "警报触发原因";
inline constexpr const char* noData = "暂无数据";
inline constexpr const char* showMore = "查看更多";
inline constexpr const char* showLess = "收起";
inline constexpr const char* notGrouped = "无";  // groupBy of an alarm without groups
inline constexpr const char* normal = "正常";    // the name of a timeline entry in the normal state
// "警报%@：\n%@": the why text around the grouping and the group name.
inline constexpr const char* whyPrefix = "警报";
inline constexpr const char* whyInfix = "：\n";
// Timeline figures: each prefix before its value; availability and share end in "%".
inline constexpr const char* availabilityPrefix = "可用性 ";
inline constexpr const char* errorCountPrefix = "错误数量 ";
inline constexpr const char* pointCountPrefix = "监测点数 ";
inline constexpr const char* errorSharePrefix = "错误占比 ";
inline constexpr const char* arrowImage = "qbjb_jiantou";

// The monitoring-point list.
inline constexpr const char* monitorTitle = "错误监测点列表";
inline constexpr const char* monitorCountPrefix = "错误监测点数：";
inline constexpr const char* noMonitorPoints = "无错误监测点";
inline constexpr const char* absent = "--";
// Captions of the card's lines 1 to 9 (line 6, the speed, on performance cards only).
inline constexpr const char* monitorCaptions[9] = {"监测时间:", "监测点IP:", "监测城市:", "监测运营商:", "主机IP:",
                                                   "平均下载速度(KB/S):", "主机城市:", "主机运营商:", "错误描述:"};

}  // namespace NWAlarmText
