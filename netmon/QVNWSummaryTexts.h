// The texts of the network intelligence summary tab, byte for byte.
#pragma once

namespace QVNWSummaryText {

inline constexpr const char* networkFigures = "网络指标";
inline constexpr const char* contentFigures = "内容指标";
inline constexpr const char* playbackFigures = "播放指标";
inline constexpr const char* topErrors = "Top 3 错误类型";
inline constexpr const char* noData = "暂无数据";

inline constexpr const char* dns = "DNS时间";
inline constexpr const char* connect = "建连时间";
inline constexpr const char* tcpConnect = "TCP连接时间";
inline constexpr const char* firstPacket = "首包时间";
inline constexpr const char* totalBytes = "总下载字节数";
inline constexpr const char* pageObjects = "页面对象数";
inline constexpr const char* downloadRate = "下载速度";
inline constexpr const char* fluency = "流畅度";
inline constexpr const char* firstRun = "首播时间";
inline constexpr const char* playInFiveS = "5秒成功率";

// The usage-analytics page name.
inline constexpr const char* pageName = "Network任务情报汇总";

}  // namespace QVNWSummaryText
