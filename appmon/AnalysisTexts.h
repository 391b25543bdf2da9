// The Chinese texts of the analysis chart pages, byte for byte: section titles,
// units, figure captions and usage-analytics page names.
#pragma once

namespace AnalysisText {

// Application intelligence summary.
inline constexpr const char* intelligencePage = "应用情报汇总";
inline constexpr const char* crash = "崩溃";
inline constexpr const char* responseTime = "响应时间";
inline constexpr const char* httpErrorRate = "HTTP错误率";
inline constexpr const char* networkErrorRate = "网络错误率";
inline constexpr const char* foundBugs = "找到bug";
inline constexpr const char* crashesHappened = "崩溃发生";
inline constexpr const char* usersAffected = "影响用户";
inline constexpr const char* problemsFixed = "修复问题";
inline constexpr const char* throughput = "吞吐率";
inline constexpr const char* allRequests = "总访问量";
inline constexpr const char* httpErrors = "HTTP错误数";
inline constexpr const char* networkErrors = "网络错误数";

// Application errors.
inline constexpr const char* errorPage = "应用错误";
inline constexpr const char* topHostHttpErrorRate = "TOP5 主机HTTP错误率";
inline constexpr const char* topHttpErrorTypes = "TOP5 HTTP错误类型图";
inline constexpr const char* topNetworkErrorTypes = "TOP5 网络错误类型图";

// Key-URL intelligence summary.
inline constexpr const char* keyUrlIntelligencePage = "关键元素情报汇总";
inline constexpr const char* httpResponseParts = "HTTP响应分解图";
inline constexpr const char* httpAndNetworkErrorRate = "HTTP错误/网络错误率";
inline constexpr const char* transferredData = "传输数据量";

// Key-URL errors.
inline constexpr const char* keyUrlErrorPage = "关键元素错误";

// Units of the chart axes.
inline constexpr const char* unitPerMille = "(‰)";
inline constexpr const char* unitSeconds = "(秒)";
inline constexpr const char* unitPercent = "(%)";
inline constexpr const char* unitPerMinute = "(rpm)";
inline constexpr const char* unitKilobytes = "(KB)";

}  // namespace AnalysisText
