#include "app/LoginViewModel.h"

std::shared_ptr<LoginViewModel> LoginViewModel::initWithCode(std::string code, std::string passWord) {
    auto vm = std::make_shared<LoginViewModel>();
    vm->code = std::move(code);
    vm->passWord = std::move(passWord);
    return vm;
}

const std::shared_ptr<LoginDataModel>& LoginViewModel::data() const {
    static const std::shared_ptr<LoginDataModel> none;
    return model ? model->data : none;
}

void LoginViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    auto weak = std::weak_ptr<LoginViewModel>(std::static_pointer_cast<LoginViewModel>(self()));
    setDataTask(LoginNetManager::getLoginWithCode(
        code, passWord, [weak, done](const std::shared_ptr<LoginModel>& reply, const std::optional<NSError>& error) {
            if (auto vm = weak.lock(); vm && !error) vm->model = reply;
            if (done) done(error);
        }));
}
