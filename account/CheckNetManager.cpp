#include "account/CheckNetManager.h"

#include "app/AppSettings.h"
#include "app/QuvarelTool.h"

QV_JSON_DEFINE(CheckModel, QV_FIELD(status))

std::string CheckNetManager::checkAccountURL() {
    return AppSettings::current().accountHost + kCheckAccountPath;
}
std::string CheckNetManager::checkRandomURL() {
    return AppSettings::current().accountHost + kCheckRandomPath;
}
std::string CheckNetManager::resetPassURL() {
    return AppSettings::current().accountHost + kResetPassPath;
}

BaseNetManager::DataTask CheckNetManager::getCheckAccountWithPhoneNumber(const std::string& phoneNumber,
                                                                         ModelCompletion<CheckModel> completion) {
    platform::PlistDictionary params{{"val", phoneNumber}, {"m", platform::PlistValue(int64_t{0})}};
    return POSTModel<CheckModel>(checkAccountURL(), params, std::move(completion));
}

BaseNetManager::DataTask CheckNetManager::getCheckRandomWithCode(const std::string& code,
                                                                 ModelCompletion<CheckModel> completion) {
    platform::PlistDictionary params{{"code", code}};
    return POSTModel<CheckModel>(checkRandomURL(), params, std::move(completion));
}

BaseNetManager::DataTask CheckNetManager::getResetPassWithCode(const std::string& code, const std::string& passWord,
                                                               const std::string& passwd,
                                                               ModelCompletion<CheckModel> completion) {
    platform::PlistDictionary params{
        {"code", code}, {"password", QuvarelTool::md5(passWord)}, {"passwd", passwd}};
    return POSTModel<CheckModel>(resetPassURL(), params, std::move(completion));
}

template <class Start>
void CheckViewModel::send(Start&& start, CompletionHandler done) {
    std::weak_ptr<CheckViewModel> weak = std::static_pointer_cast<CheckViewModel>(self());
    setDataTask(start([weak, done = std::move(done)](const std::shared_ptr<CheckModel>& reply,
                                                     const std::optional<NSError>& error) {
        if (auto vm = weak.lock(); vm && !error) vm->model = reply;
        if (done) done(error);
    }));
}

std::shared_ptr<CheckAccountViewModel> CheckAccountViewModel::initWithPhoneNumber(std::string phoneNumber) {
    auto vm = std::make_shared<CheckAccountViewModel>();
    vm->phoneNumber = std::move(phoneNumber);
    return vm;
}

void CheckAccountViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    send([this](auto handler) { return CheckNetManager::getCheckAccountWithPhoneNumber(phoneNumber, handler); },
         std::move(done));
}

std::shared_ptr<CheckRandomViewModel> CheckRandomViewModel::initWithCode(std::string code) {
    auto vm = std::make_shared<CheckRandomViewModel>();
    vm->code = std::move(code);
    return vm;
}

void CheckRandomViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    send([this](auto handler) { return CheckNetManager::getCheckRandomWithCode(code, handler); }, std::move(done));
}

std::shared_ptr<ResetPassViewModel> ResetPassViewModel::initWithCode(std::string code, std::string passWord,
                                                                     std::string passWd) {
    auto vm = std::make_shared<ResetPassViewModel>();
    vm->code = std::move(code);
    vm->passWord = std::move(passWord);
    vm->passWd = std::move(passWd);
    return vm;
}

void ResetPassViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    send([this](auto handler) { return CheckNetManager::getResetPassWithCode(code, passWord, passWd, handler); },
         std::move(done));
}
