// The Chinese texts of the key-URL list and the application search, byte for byte.
#pragma once

namespace KeyUrlListText {

inline constexpr const char* title = "关键元素";
// The usage-analytics page name.
inline constexpr const char* pageName = "关键元素列表";
// In place of the table when the account has no key URL.
inline constexpr const char* emptyPrompt = "您还没有创建关键元素";

}  // namespace KeyUrlListText

namespace AppSearchText {

// The search bar's placeholder, also the usage-analytics page name.
inline constexpr const char* placeholder = "搜索";
inline constexpr const char* pageName = "搜索";
inline constexpr const char* cancel = "取消";
inline constexpr const char* noResult = "没有找到相关结果";

}  // namespace AppSearchText
