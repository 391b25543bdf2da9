// The Chinese texts of the console's constant tables and notices, byte for byte,
// in one place; screens and tests use these constants rather than retyping.
#pragma once

namespace QVText {

// Time-range labels, shortest first.
inline constexpr const char* last30Minutes = "最近30分钟";
inline constexpr const char* last1Hour = "最近1小时";
inline constexpr const char* last6Hours = "最近6小时";
inline constexpr const char* last12Hours = "最近12小时";
inline constexpr const char* last1Day = "最近1天";
inline constexpr const char* last3Days = "最近3天";
inline constexpr const char* last7Days = "最近7天";
inline constexpr const char* last14Days = "最近14天";
inline constexpr const char* last1Month = "最近1个月";
inline constexpr const char* last2Months = "最近2个月";
inline constexpr const char* last3Months = "最近3个月";
// The first row of every version drop-down.
inline constexpr const char* allVersions = "所有版本";

// Tabs of the application and key-URL containers.
inline constexpr const char* tabIntelligence = "情报汇总";
inline constexpr const char* tabErrors = "错误";
inline constexpr const char* tabNetworkRequests = "网络请求";

// Editions of the app-monitoring product, as stored under "productName".
inline constexpr const char* editionFree = "免费版";
inline constexpr const char* editionEnterprise = "企业版";
inline constexpr const char* editionStandard = "标准版";
inline constexpr const char* editionTrial = "试用版";
inline constexpr const char* editionSmall = "小微版";

// Performance bases of the app-side charts.
inline constexpr const char* baseResponseTime = "响应时间";
inline constexpr const char* baseThroughput = "吞吐率";
inline constexpr const char* baseResponseTimeSpent = "响应时间耗时";
inline constexpr const char* baseAverageTransferred = "平均传输数据量";

// Network indicators of the indicator drop-down.
inline constexpr const char* indicatorTotalDownloadTime = "总下载时间";
inline constexpr const char* indicatorFirstScreenTime = "首屏时间";
inline constexpr const char* indicatorDnsTime = "DNS时间";
inline constexpr const char* indicatorConnectTime = "建连时间";
inline constexpr const char* indicatorFirstPacketTime = "首包时间";
inline constexpr const char* indicatorTotalDownloadBytes = "总下载字节数";
inline constexpr const char* indicatorWaitTime = "等待时间";
inline constexpr const char* indicatorTcpConnectTime = "TCP连接时间";
inline constexpr const char* indicatorBufferTime = "缓冲时间";
inline constexpr const char* indicatorRebufferTime = "再缓冲时间";
inline constexpr const char* indicatorRebufferCount = "再缓冲次数";
inline constexpr const char* indicatorSmoothness = "流畅度";

// Toasts of the sign-in and the token refresh, and the sign-out failure.
inline constexpr const char* signInFailed = "登录失败";
inline constexpr const char* verificationFailedSignInAgain = "验证失败 请重新登录";
inline constexpr const char* wrongPasswordSignInAgain = "密码错误 请重新登录";
inline constexpr const char* signOutFailed = "退出失败";

}  // namespace QVText
