// The Chinese texts, keys and image names of the network requests tab (the
// segment strip, the performance list and the overview), byte for byte.
#pragma once

namespace NetworkText {

// Usage-analytics page names.
inline constexpr const char* networkPageName = "网络请求";
inline constexpr const char* listPageName = "性能列表";
inline constexpr const char* overviewPageName = "应用网络请求概览";

// String-table keys of the two segments; the lookup shows the key without an entry.
inline constexpr const char* listSegmentKey = "performanceList";
inline constexpr const char* overviewSegmentKey = "overview";
inline constexpr const char* segmentBackground = "segmented";

// The list's strip and empty state.
inline constexpr const char* sortCaption = "排序";
inline constexpr const char* noData = "暂无数据";

// The overview's sections.
inline constexpr const char* slowestHosts = "TOP5 响应时间最慢主机";
inline constexpr const char* busiestHosts = "TOP5 吞吐率最高主机";
inline constexpr const char* secondsUnit = "(秒)";
inline constexpr const char* rpmUnit = "(rpm)";

// The arrow of the strip and the open/close images of the chart footers.
inline constexpr const char* closedImage = "chart_sq";
inline constexpr const char* openImage = "chart_zk";

}  // namespace NetworkText
