// The texts of the error display, byte for byte: what each error code and
// each message shows, and the messages that screens pass.
#pragma once

namespace QVErrorText {

// Shown for an error code.
inline constexpr const char* notConnected = "网络连接失败，请检查网络设置";       // -1009
inline constexpr const char* connectionLost = "网络连接中断";     // -1005
inline constexpr const char* timedOutTryLater = "网络连接超时，请稍候再试";   // -1001
inline constexpr const char* noMoreData = "没有更多数据了";         // 999, and as a message
inline constexpr const char* connectionFailed = "网络连接失败";   // any other code, 0 included

// Messages compared by showErrorMsg and what they show.
inline constexpr const char* platformTimedOut = "请求超时。";      // shows timedOutTryLater
inline constexpr const char* platformNotConnected = "似乎已断开与互联网的连接。";  // shows notConnected
inline constexpr const char* pullToRefresh = "网络开小差了 请尝试下拉刷新";         // shown as it is
// Shown for every other message.
inline constexpr const char* timedOut = "网络连接超时";

// What app-side screens pass after a failing status.
inline constexpr const char* requestFailed = "请求失败";
// The loading overlay of the network and alarm screens.
inline constexpr const char* loading = "努力加载中...";

}  // namespace QVErrorText
