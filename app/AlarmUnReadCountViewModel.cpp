#include "app/AlarmUnReadCountViewModel.h"

#include "app/AppSettings.h"
#include "app/BaseModel.h"
#include "app/BaseNetManager.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"

namespace {

class AlarmUnReadCountModel : public BaseModel {
public:
    QV_JSON_DECLARE(AlarmUnReadCountModel)
    int64_t status = 0;
    int64_t totalRecoreds = 0;
};

}  // namespace

QV_JSON_DEFINE(AlarmUnReadCountModel, QV_FIELD(status), QV_FIELD(totalRecoreds))

std::shared_ptr<AlarmUnReadCountViewModel> AlarmUnReadCountViewModel::initWithTargetId(int64_t targetId,
                                                                                       uint64_t type) {
    auto vm = std::make_shared<AlarmUnReadCountViewModel>();
    vm->targetId = targetId;
    vm->type = type;
    return vm;
}

void AlarmUnReadCountViewModel::getDataFromNetCompleteHandle(CompletionHandler done) {
    std::string url = AppSettings::current().alarmReportHost + "/alarm/alarm/" + std::to_string(targetId) +
                      "/json/clientevent/listOrder";
    platform::PlistDictionary params{
        {"_qv_auth_token", BaseNetManager::storedText(QVKey::token)},
        {"type", std::to_string(type)}, {"operate", "1"}, {"targetType", "0"}, {"eventType", "1"},
        {"eventLevel", "0"}, {"targetName", ""}, {"eventStatus", "1"}, {"readStatus", "0"}, {"pageNo", "1"},
        {"endTime", QuvarelTool::nowTime()}, {"timePeriod", "20160"}, {"metricId", "0"}, {"version", "3"}};
    auto weak = std::weak_ptr<AlarmUnReadCountViewModel>(
        std::static_pointer_cast<AlarmUnReadCountViewModel>(self()));
    setDataTask(BaseNetManager::POSTModel<AlarmUnReadCountModel>(
        url, params, [weak, done](const std::shared_ptr<AlarmUnReadCountModel>& reply, const std::optional<NSError>& error) {
            if (auto vm = weak.lock(); vm && !error && reply) vm->totalRecoreds = reply->totalRecoreds;
            if (done) done(error);
        }));
}
