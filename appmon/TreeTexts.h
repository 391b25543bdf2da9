// The Chinese texts of the performance tree page, byte for byte.
#pragma once

namespace TreeText {

inline constexpr const char* pageName = "网络请求图表及子列表";
inline constexpr const char* title = "网络请求";

// Section titles of the host level; the URI level's come from AnalysisText.
inline constexpr const char* slowestUris = "TOP5 响应时间最慢URL";
inline constexpr const char* averageThroughput = "平均吞吐率";
inline constexpr const char* httpAndNetworkErrorRate = "HTTP错误率 / 网络错误率";

}  // namespace TreeText
