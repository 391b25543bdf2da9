// The texts of the network task browser and its nine task pages, byte for byte.
#pragma once

namespace QVNWTaskPageText {

inline constexpr const char* noTasks = "您还没有创建该类型任务,请登录电脑端控制台创建";
inline constexpr const char* tasksExpired = "您创建的任务已过期或被禁用,请到电脑端控制台查看";
inline constexpr const char* noNetworkProduct = "您暂未开通Network企业版套餐";

// Tab titles, in tab order (the tab index is the task kind).
inline constexpr const char* tabTitles[] = {"页面", "文件", "Ping", "流媒体", "事务",
                                            "真机页面", "真机文件", "真机Ping", "真机事务"};

// Kind labels: the row's 1-based number follows.
inline constexpr const char* fullPageRow = "全页面监测-任务";
inline constexpr const char* basePageRow = "基本页面监测-任务";
inline constexpr const char* rmFullPageRow = "真机全页面监测-任务";
inline constexpr const char* rmBasePageRow = "真机基本页面监测-任务";
inline constexpr const char* fileRow = "文件下载-任务";
inline constexpr const char* rmFileRow = "真机文件下载-任务";
inline constexpr const char* pingRow = "Ping监测-任务";
inline constexpr const char* rmPingRow = "真机Ping监测-任务";
inline constexpr const char* streamRow = "流媒体监测-任务";
inline constexpr const char* affairRow = "事务监测-任务";
inline constexpr const char* rmAffairRow = "真机事务监测-任务";

// Captions of the value columns.
inline constexpr const char* totalDownload = "总下载时间";
inline constexpr const char* firstPaint = "白屏时间";
inline constexpr const char* firstScreen = "首屏时间";
inline constexpr const char* availability = "可用性";
inline constexpr const char* connect = "建连时间";
inline constexpr const char* downloadRate = "下载速度";
inline constexpr const char* latency = "延时";
inline constexpr const char* packetLoss = "丢包率";
inline constexpr const char* wait = "等待时间";
inline constexpr const char* buffer = "缓冲时间";
inline constexpr const char* rebuffer = "再缓冲时间";

// Usage-analytics page names.
inline constexpr const char* pagePage = "任务列表页面";
inline constexpr const char* filePage = "任务列表文件";
inline constexpr const char* pingPage = "任务列表Ping";
inline constexpr const char* streamPage = "任务列表流媒体";
inline constexpr const char* affairPage = "任务列表事务";
inline constexpr const char* rmPagePage = "任务列表真机页面";
inline constexpr const char* rmFilePage = "任务列表真机文件";
inline constexpr const char* rmPingPage = "任务列表真机Ping";
inline constexpr const char* rmAffairPage = "任务列表真机事务";

}  // namespace QVNWTaskPageText
