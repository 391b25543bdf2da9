// The Chinese texts of the applications home screen and its cards, byte for byte.
#pragma once

namespace AppListText {

inline constexpr const char* title = "应用";
// The usage-analytics page name.
inline constexpr const char* pageName = "应用列表";
// In place of the table when the account has no application.
inline constexpr const char* emptyPrompt = "您还没有完成嵌码的应用,请使用电脑端控制台完成嵌码";
// The line of a card whose application sends no data yet.
inline constexpr const char* noDataDetail = "此应用未嵌码,请到电脑端控制台完成嵌码。";
// What a card shows for a missing score or figure.
inline constexpr const char* notAvailable = "N/A";

}  // namespace AppListText
