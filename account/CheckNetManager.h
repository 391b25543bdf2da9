// The password-reset requests of the account host: account check (which has
// an SMS code sent), code check and reset, one reply model for all three and
// a view model per request. The host ties the three together only through its
// session cookie, so they all go through the shared session manager.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/BaseModel.h"
#include "app/BaseNetManager.h"
#include "app/BaseViewModel.h"

class CheckModel : public BaseModel {
public:
    QV_JSON_DECLARE(CheckModel)
    // "success", "fail", "over"; anything else, or none, is a failure.
    std::optional<std::string> status;
};

class CheckNetManager : public BaseNetManager {
public:
    // Paths below the account host.
    static constexpr const char* kCheckAccountPath = "/reg/passport/checkAccountForApp";
    static constexpr const char* kCheckRandomPath = "/reg/passport/checkRandomForApp";
    static constexpr const char* kResetPassPath = "/reg/passport/resetpassForApp";

    static std::string checkAccountURL();
    static std::string checkRandomURL();
    static std::string resetPassURL();

    // "val" = the number as typed, "m" = 0.
    static DataTask getCheckAccountWithPhoneNumber(const std::string& phoneNumber,
                                                   ModelCompletion<CheckModel> completion);
    // "code" = the code as typed.
    static DataTask getCheckRandomWithCode(const std::string& code, ModelCompletion<CheckModel> completion);
    // "password" = MD5 of the new password, "passwd" = the confirmation in clear,
    // as the host reads them.
    static DataTask getResetPassWithCode(const std::string& code, const std::string& passWord,
                                         const std::string& passwd, ModelCompletion<CheckModel> completion);
};

// The part the three view models share: the last reply received without a
// transport error, and its status read through.
class CheckViewModel : public BaseViewModel {
public:
    std::shared_ptr<CheckModel> model;
    // nullopt while there is no reply model or it has no status.
    std::optional<std::string> status() const { return model ? model->status : std::nullopt; }

protected:
    // Sends through `start`, keeps the task, keeps the reply model unless the
    // transport failed, then calls `done` with the transport error.
    template <class Start>
    void send(Start&& start, CompletionHandler done);
};

class CheckAccountViewModel : public CheckViewModel {
public:
    static std::shared_ptr<CheckAccountViewModel> initWithPhoneNumber(std::string phoneNumber);
    std::string phoneNumber;
    void getDataFromNetCompleteHandle(CompletionHandler done);
};

class CheckRandomViewModel : public CheckViewModel {
public:
    static std::shared_ptr<CheckRandomViewModel> initWithCode(std::string code);
    std::string code;
    void getDataFromNetCompleteHandle(CompletionHandler done);
};

class ResetPassViewModel : public CheckViewModel {
public:
    static std::shared_ptr<ResetPassViewModel> initWithCode(std::string code, std::string passWord,
                                                            std::string passWd);
    std::string code;
    std::string passWord;
    std::string passWd;
    void getDataFromNetCompleteHandle(CompletionHandler done);
};
