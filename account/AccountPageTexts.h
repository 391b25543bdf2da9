// The texts of the settings, personal data, feedback and about screens.
#pragma once

namespace AccountPageText {

inline constexpr const char* settingsTitle = "设置";
inline constexpr const char* feedbackRow = "意见反馈";
inline constexpr const char* alarmNoticeRow = "警报通知";
inline constexpr const char* aboutRow = "关于掌上Quvarel";
inline constexpr const char* noticesOn = "已开启";
inline constexpr const char* noticesOff = "已关闭";
inline constexpr const char* signOut = "退出当前账号";
inline constexpr const char* cancel = "取消";
inline constexpr const char* confirmSignOut = "退出";

inline constexpr const char* personalDataTitle = "个人资料";
inline constexpr const char* nameRow = "姓名";
inline constexpr const char* emailRow = "邮箱";
inline constexpr const char* mobileRow = "电话";
inline constexpr const char* tradeRow = "行业";
inline constexpr const char* positionRow = "岗位";
inline constexpr const char* companyRow = "公司名称";
inline constexpr const char* addressRow = "详细地址";

inline constexpr const char* feedbackTitle = "意见反馈";
inline constexpr const char* feedbackPlaceholder = "请写下您的问题...";
inline constexpr const char* submit = "提交";
inline constexpr const char* submitted = "提交成功";
inline constexpr const char* submitFailed = "提交失败";

inline constexpr const char* aboutTitle = "关于掌上Quvarel";
inline constexpr const char* versionFormat = "版本号： V%s";
inline constexpr const char* introHeading = "简 介";
// The copyright notice around the year.
inline constexpr const char* copyrightFormat = "Copyright © %s Quvarel. All Rights Reserved.";
inline constexpr const char* defaultYear = "2017";

// Page names of the usage-analytics client.
// (arrays, so that a screen's class can take its name as a template argument)
inline constexpr char settingsPage[] = "设置";
inline constexpr char personalDataPage[] = "个人资料";
inline constexpr char feedbackPage[] = "意见反馈";
inline constexpr char aboutPage[] = "关于";

}  // namespace AccountPageText
