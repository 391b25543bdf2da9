#include "app/AlarmViewModels.h"

#include "app/AppSettings.h"
#include "app/BaseModel.h"
#include "app/BaseNetManager.h"
#include "app/QuvarelConst.h"
#include "app/QuvarelTool.h"
#include "app/SessionKeys.h"
#include "app/QVTexts.h"

using platform::PlistDictionary;

namespace {

class UnreadCountReply : public BaseModel {
public:
    QV_JSON_DECLARE(UnreadCountReply)
    int64_t status = 0;
    int64_t totalRecoreds = 0;
};

// The reply of both read marks and of the network count (whose `data` is the count).
class StatusReply : public BaseModel {
public:
    QV_JSON_DECLARE(StatusReply)
    int64_t status = 0;
    int64_t data = 0;
};

std::string appAlarmURL(int64_t targetId, const char* action) {
    return AppSettings::current().alarmReportHost + "/alarm/alarm/" + std::to_string(targetId) +
           "/json/clientevent/" + action;
}

std::string networkAlarmURL() { return AppSettings::current().netmonBase + "/alarmLog.do"; }

// Keeps the task and applies the reply (null when it was no object) unless the
// transport failed, then calls back; a view model gone by then is left alone.
template <class M, class VM>
void fetch(VM* vm, const std::string& url, PlistDictionary params, void (*apply)(VM&, const M*),
           BaseViewModel::CompletionHandler completion) {
    std::weak_ptr<VM> weak = std::static_pointer_cast<VM>(vm->self());
    vm->setDataTask(BaseNetManager::POSTModel<M>(
        url, std::move(params),
        [weak, apply, completion = std::move(completion)](const std::shared_ptr<M>& reply,
                                                          const std::optional<NSError>& error) {
            auto strong = weak.lock();
            if (strong && !error) apply(*strong, reply.get());
            if (completion) completion(error);
        }));
}

}  // namespace

QV_JSON_DEFINE(UnreadCountReply, QV_FIELD(status), QV_FIELD(totalRecoreds))
QV_JSON_DEFINE(StatusReply, QV_FIELD(status), QV_FIELD(data))

QV_REGISTER_CLASS(AlarmUnReadCountViewModel, BaseViewModel)
QV_REGISTER_CLASS(AlarmUpdateViewModel, BaseViewModel)
QV_REGISTER_CLASS(QVNWAlarmCountViewModel, BaseViewModel)
QV_REGISTER_CLASS(QVNWAlarmReadViewModel, BaseViewModel)

std::shared_ptr<AlarmUnReadCountViewModel> AlarmUnReadCountViewModel::initWithTargetId(int64_t targetId,
                                                                                       uint64_t type) {
    auto vm = std::make_shared<AlarmUnReadCountViewModel>();
    vm->targetId_ = targetId;
    vm->type_ = type;
    return vm;
}

void AlarmUnReadCountViewModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    PlistDictionary params{{"_qv_auth_token", BaseNetManager::storedText(QVKey::token)},
                           {"type", static_cast<int64_t>(type_)},
                           {"operate", int64_t{1}},
                           {"targetType", int64_t{0}},
                           {"eventType", int64_t{1}},
                           {"eventLevel", int64_t{0}},
                           {"targetName", std::string()},
                           {"eventStatus", int64_t{1}},
                           {"readStatus", int64_t{0}},
                           {"pageNo", int64_t{1}},
                           {"endTime", QuvarelTool::nowTime()},
                           {"timePeriod", std::string("20160")},
                           {"metricId", int64_t{0}},
                           {"version", std::string("3")}};
    fetch<UnreadCountReply, AlarmUnReadCountViewModel>(
        this, appAlarmURL(targetId_, "listOrder"), std::move(params),
        [](AlarmUnReadCountViewModel& vm, const UnreadCountReply* r) { vm.totalRecoreds = r ? r->totalRecoreds : 0; },
        std::move(completion));
}

std::shared_ptr<AlarmUpdateViewModel> AlarmUpdateViewModel::initWithType(uint64_t type) {
    auto vm = std::make_shared<AlarmUpdateViewModel>();
    vm->type_ = type;
    return vm;
}

void AlarmUpdateViewModel::getDataFromNetTargetId(int64_t targetId, const std::string& eventIds,
                                                  int64_t targetType, int64_t userFlag,
                                                  CompletionHandler completion) {
    PlistDictionary params{{"_qv_auth_token", BaseNetManager::storedText(QVKey::token)},
                           {"eventIds", eventIds},
                           {"type", static_cast<int64_t>(type_)},
                           {"endTime", QuvarelTool::nowTime()},
                           {"timePeriod", std::string("20160")},
                           {"targetType", targetType},
                           {"userFlag", userFlag}};
    fetch<StatusReply, AlarmUpdateViewModel>(
        this, appAlarmURL(targetId, "update"), std::move(params),
        [](AlarmUpdateViewModel& vm, const StatusReply* r) { vm.status = r ? r->status : 0; }, std::move(completion));
}

std::shared_ptr<QVNWAlarmCountViewModel> QVNWAlarmCountViewModel::initWithTaskId(const std::string& taskId) {
    auto vm = std::make_shared<QVNWAlarmCountViewModel>();
    vm->taskId_ = taskId;
    return vm;
}

void QVNWAlarmCountViewModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    PlistDictionary params{{"authkey", BaseNetManager::storedText(QVKey::authKey)},
                           {"curPage", int64_t{1}},
                           {"taskId", taskId_},
                           {"pageSize", int64_t{1400}},
                           {"formAction", std::string("count")},
                           {"timeFrom", QuvarelConst::netWorkTimePeriodForIntime(QVText::last14Days)},
                           {"timeTo", QuvarelTool::netWorkNowTime()}};
    fetch<StatusReply, QVNWAlarmCountViewModel>(
        this, networkAlarmURL(), std::move(params),
        [](QVNWAlarmCountViewModel& vm, const StatusReply* r) {
            vm.status = r ? r->status : 0;
            vm.unReadCount = r ? r->data : 0;
        },
        std::move(completion));
}

void QVNWAlarmReadViewModel::getDataFromNetAlarmId(int64_t alarmId, int64_t itemseq, CompletionHandler completion) {
    PlistDictionary params{{"authkey", BaseNetManager::storedText(QVKey::authKey)},
                           {"formAction", std::string("read")},
                           {"alarmid", alarmId},
                           {"itemseq", itemseq}};
    fetch<StatusReply, QVNWAlarmReadViewModel>(
        this, networkAlarmURL(), std::move(params),
        [](QVNWAlarmReadViewModel& vm, const StatusReply* r) { vm.status = r ? r->status : 0; }, std::move(completion));
}
