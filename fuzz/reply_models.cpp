// Every console reply model, picked by the first byte, mapped from the rest the
// way replies reach it (the JSON serializer, then the reply mapper). A mapped
// model archives and maps back to the same fields. A new model joins with one
// line in the list below.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "app/AlarmHistoryModels.h"
#include "app/AlarmNetManager.h"
#include "app/LogOutNetManager.h"
#include "app/LoginNetManager.h"
#include "app/PushNetManager.h"
#include "app/QVMessageModels.h"
#include "app/QVNWAlarmModels.h"
#include "app/QVNWAuthKeyNetManager.h"
#include "app/TimeListNetManager.h"
#include "app/TokenNetManager.h"
#include "app/UserNetManager.h"
#include "appmon/AppAllReportModel.h"
#include "appmon/AppListModel.h"
#include "appmon/AppListSearchModel.h"
#include "appmon/AppSelectFilterModel.h"
#include "appmon/AppSelectFilterUriModel.h"
#include "appmon/AppVersionListModel.h"
#include "appmon/KeyUrlListModel.h"
#include "charts/ChartsModel.h"

namespace {

template <class M>
void mapReply(const platform::PlistValue& reply, const std::string& text) {
    auto model = BaseNetManager::mapReply<M>(reply);
    if (model) {
        const std::string archived = platform::archiveModel(*model);
        auto back = platform::unarchiveModel<M>(archived);
        FUZZ_CHECK(back != nullptr);
        FUZZ_CHECK(platform::archiveModel(*back) == archived);
        const std::string json = platform::jsonFromModel(*model);
        auto fromJson = platform::modelFromJSON<M>(json);
        FUZZ_CHECK(fromJson != nullptr);
        FUZZ_CHECK(platform::jsonFromModel(*fromJson) == json);
    }
    // The text straight into the mapper, as archives are read.
    platform::modelFromJSON<M>(text);
}

using Mapper = void (*)(const platform::PlistValue&, const std::string&);
const Mapper kReplyModels[] = {
    mapReply<AlarmModel>,
    mapReply<AlarmUpdateModel>,
    mapReply<AlarmHistoryModel>,
    mapReply<AppAllReportModel>,
    mapReply<AppListModel>,
    mapReply<AppListSearchModel>,
    mapReply<AppSelectFilterModel>,
    mapReply<AppSelectFilterUriModel>,
    mapReply<AppVersionListModel>,
    mapReply<ChartsModel>,
    mapReply<LogOutModel>,
    mapReply<LoginModel>,
    mapReply<PushModel>,
    mapReply<QVMessageModel>,
    mapReply<QVValidateAppIdModel>,
    mapReply<QVNWAlarmCountModel>,
    mapReply<QVNWAlarmDetailModel>,
    mapReply<QVNWAlarmListModel>,
    mapReply<QVNWAlarmMonitorModel>,
    mapReply<QVNWAuthKeyModel>,
    mapReply<TimeListModel>,
    mapReply<TokenModel>,
    mapReply<UserModel>,
    mapReply<KeyUrlListModel>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Mapper mapper = kReplyModels[data[0] % (sizeof kReplyModels / sizeof kReplyModels[0])];
    const std::string text = fuzz::text(data + 1, size - 1);
    NSError error;
    const platform::PlistValue reply = NSJSONSerialization::JSONObjectWithData(text, &error);
    mapper(reply, text);
    return 0;
}
