// What the console shows and reports, typed here byte for byte as the product
// defines it: the texts, page names and image names the tests expect. Never taken
// from the console's own text headers, so that a wrong constant there fails the
// test that reads it; a test that needs a shown text takes it from here.
#pragma once

namespace ShownText {

// The time ranges of the pickers and containers.
inline constexpr const char* last30Minutes = "最近30分钟";
inline constexpr const char* last1Hour = "最近1小时";
inline constexpr const char* last6Hours = "最近6小时";
inline constexpr const char* last12Hours = "最近12小时";
inline constexpr const char* last1Day = "最近1天";
inline constexpr const char* last3Days = "最近3天";
inline constexpr const char* last7Days = "最近7天";
inline constexpr const char* last3Months = "最近3个月";
inline constexpr const char* allVersions = "所有版本";

// The containers' tabs.
inline constexpr const char* tabErrors = "错误";
inline constexpr const char* tabNetworkRequests = "网络请求";

// The applications home screen.
inline constexpr const char* appListPage = "应用列表";
inline constexpr const char* appListEmpty = "您还没有完成嵌码的应用,请使用电脑端控制台完成嵌码";
inline constexpr const char* appNoDataDetail = "此应用未嵌码,请到电脑端控制台完成嵌码。";

// The key-URL list.
inline constexpr const char* keyUrlTitle = "关键元素";

// The network requests tab: its strip, list and overview.
inline constexpr const char* networkPage = "网络请求";
inline constexpr const char* performanceListPage = "性能列表";
inline constexpr const char* segmentBackgroundImage = "segmented";
inline constexpr const char* sortCaption = "排序";
inline constexpr const char* noData = "暂无数据";
inline constexpr const char* slowestHosts = "TOP5 响应时间最慢主机";
inline constexpr const char* closedImage = "chart_sq";
inline constexpr const char* openImage = "chart_zk";
// The titles of the basis picker.
inline constexpr const char* responseTime = "响应时间";
inline constexpr const char* throughput = "吞吐率";
inline constexpr const char* responseTimeSpent = "响应时间耗时";

// The alarm lists of both products.
inline constexpr const char* noAlarms = "最近14天内,暂无警报";
inline constexpr const char* noNetworkProduct = "您暂未开通Network企业版套餐";
inline constexpr const char* appNoContinuingAlarm = "您的应用表现完美,暂无持续中警报";
inline constexpr const char* appNoRelievedAlarm = "您的应用暂无已解除警报";
inline constexpr const char* taskNoContinuingAlarm = "您的任务表现完美,暂无持续中警报";
inline constexpr const char* taskNoRelievedAlarm = "您的任务暂无已解除警报";

// The error display: what an error code or a message shows.
inline constexpr const char* notConnected = "网络连接失败，请检查网络设置";
inline constexpr const char* timedOutTryLater = "网络连接超时，请稍候再试";
inline constexpr const char* connectionLost = "网络连接中断";
inline constexpr const char* connectionFailed = "网络连接失败";
inline constexpr const char* timedOut = "网络连接超时";
inline constexpr const char* requestFailed = "请求失败";
inline constexpr const char* loading = "努力加载中...";

}  // namespace ShownText
