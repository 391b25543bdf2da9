// The password-reset screens' Chinese texts, byte for byte, in one place.
#pragma once

namespace ResetText {

inline constexpr const char* forgotTitle = "忘记密码";
inline constexpr const char* resetTitle = "重置密码";
inline constexpr const char* phonePlaceholder = "手机号码";
inline constexpr const char* codePlaceholder = "验证码";
inline constexpr const char* sendCode = "发送验证码";
inline constexpr const char* next = "下一步";
inline constexpr const char* newPasswordPlaceholder = "请输入新密码";
inline constexpr const char* confirmPlaceholder = "确认密码";
inline constexpr const char* complete = "完成";
inline constexpr const char* signInNow = "马上登录";
// The countdown over the send button, with the seconds left.
inline constexpr const char* countDownFormat = "(%d)重新获取";
// Page name of the success screen for the usage analytics.
inline constexpr const char* successPage = "重置密码成功";
inline constexpr const char* successKey = "ResetSuccess";

// Toasts.
inline constexpr const char* codeSent = "发送成功";
inline constexpr const char* codeNotSent = "验证码发送失败";
inline constexpr const char* noSuchUser = "用户不存在请重新输入";
inline constexpr const char* tooManyTryLater = "操作次数超过限制,请稍后再试";
inline constexpr const char* tooMany = "操作次数超过限制";
inline constexpr const char* wrongCode = "验证码不正确";
inline constexpr const char* resetFailed = "修改失败";
inline constexpr const char* passwordTooShort = "密码不少于6位";
inline constexpr const char* passwordsDiffer = "两次密码不一致";

// Reply statuses of the account host.
inline constexpr const char* statusSuccess = "success";
inline constexpr const char* statusFail = "fail";
inline constexpr const char* statusOver = "over";

}  // namespace ResetText
