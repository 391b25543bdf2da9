// The view model of one sign-in attempt: the user name and password it sends
// and the reply, from which the screen reads the session it stores.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"
#include "app/LoginNetManager.h"

class LoginViewModel : public BaseViewModel {
public:
    static std::shared_ptr<LoginViewModel> initWithCode(std::string code, std::string passWord);

    std::string code;
    std::string passWord;
    // The last reply, set only when the request reported no error.
    std::shared_ptr<LoginModel> model;

    // The completion gets the transport error; the status is read from status().
    void getDataFromNetCompleteHandle(CompletionHandler done);

    int64_t status() const { return model ? model->status : 0; }
    // Fields of the reply's user record ("" or nullopt without one).
    std::string token() const { return data() ? data()->token : ""; }
    std::string host() const { return data() ? data()->host : ""; }
    const std::shared_ptr<LoginDataModel>& data() const;
};
