// The chart requests of the network-monitoring host: a task's (or a transaction
// page's) intelligence charts, its drill-downs by indicator and its Ping charts,
// on "charts.do" or "perfByProvince.do" with the conventions of app/NetmonRequest.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/BaseNetManager.h"
#include "netmon/QVNWChartsModels.h"

// Every operation sends "authkey" (the stored network key, "" without one),
// "taskId" ("" when absent), "timeFrom" (the start given, or the start of the
// last 30 minutes), "timeTo" (now) and "timeRangeMode" "Absolute", then its
// chart's "chartId", "formAction" and, where the chart has one, "basedOn". It
// returns the running task; the completion runs once on the main thread with
// the mapped reply and no error, or no reply and the transport error. Statuses
// are the caller's business. A type outside the operation's table sends nothing
// and returns no task; its completion runs soon on the main thread with no
// reply and an error.
class QVNWChartsNetManager : public BaseNetManager {
    QV_OBJECT(QVNWChartsNetManager)
public:
    using Arg = std::optional<std::string>;

    // Types 0 to 5 with their fixed basis ("T", "D,C,F", "BY", none, none,
    // "D,CST,F"); type 3, the error types, replies QVNWErrorChartsModel, the
    // others QVNWChartsModel.
    static DataTask getNWInteWithChartsType(uint64_t type, const Arg& taskId, const Arg& timeFrom,
                                            ModelCompletion<BaseModel> completionHandle);
    // Types 0 to 3 of the above for one page of a transaction, with "pageSeq" ("" when absent).
    static DataTask getNWInteWithAffairChartsType(uint64_t type, const Arg& taskId, const Arg& pageSeq,
                                                  const Arg& timeFrom, ModelCompletion<BaseModel> completionHandle);
    // Types 0 to 6 by the indicator code given ("" when absent), 6 on "perfByProvince.do".
    static DataTask getNWChartsWithChartsType(uint64_t type, const Arg& taskId, const Arg& basedOn,
                                              const Arg& timeFrom, ModelCompletion<QVNWChartsModel> completionHandle);
    // Types 0 to 5 of the above for one page of a transaction.
    static DataTask getNWChartsWithAffairChartsType(uint64_t type, const Arg& taskId, const Arg& pageSeq,
                                                    const Arg& basedOn, const Arg& timeFrom,
                                                    ModelCompletion<QVNWChartsModel> completionHandle);
    // Types 0 to 4 of a Ping task, 0 on "perfByProvince.do"; no basis.
    static DataTask getNWPingChartsWithPingChartsType(uint64_t type, const Arg& taskId, const Arg& timeFrom,
                                                      ModelCompletion<QVNWChartsModel> completionHandle);
};
