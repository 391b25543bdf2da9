// The requests of the network task data: the task list of one kind, a
// transaction's page list and the intelligence summaries, all on the
// network-monitoring base with the conventions of app/NetmonRequest.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/BaseNetManager.h"
#include "netmon/QVNWSearchModels.h"
#include "netmon/QVNWSummaryModels.h"
#include "netmon/QVNWTaskListModels.h"

// Task kinds: 0 page, 1 file download, 2 Ping, 3 stream, 4 transaction, 5 to 8
// the real-device page, file download, Ping and transaction, which ask their
// ordinary twin's endpoint with "isMobile" "true".
//
// Every operation sends "authkey" (the stored network key, "" without one) and
// the window "startDate" (the start given, or the start of the last 30 minutes
// when none is) to "endDate" (now, taken when the request is built). It returns
// the running task; the completion runs once on the main thread with the mapped
// reply and no error, or no reply and the transport error (no reply and no error
// for a body that is no JSON object). Statuses are the caller's business.
// A kind or page type without a request sends nothing, returns no task and
// never calls the completion: the caller hides its own loading state.
class QVNWTaskNetManager : public BaseNetManager {
public:
    // The reply is the kind's class: QVNWPageModel, QVNWFileModel, QVNWPingModel,
    // QVNWSMModel, QVNWAffairModel, then QVNWRMPageModel to QVNWRMAffairModel.
    // Kinds outside 0 to 8 send nothing.
    static DataTask getTaskListWithStartDate(const std::optional<std::string>& startDate, int64_t taskListType,
                                             ModelCompletion<BaseModel> completion);

    // The pages of one transaction task; page type 1 is a real-device transaction.
    static DataTask getAffairDetailListWithStartDate(const std::optional<std::string>& startDate, int64_t taskId,
                                                     int64_t affairPageType,
                                                     ModelCompletion<QVNWAffairDetailModel> completion);

    // The header figures of one task: QVNWSummaryPageModel for kinds 0, 1, 5
    // and 6, QVNWSummaryPingModel for 2 and 7, QVNWSummaryStreamModel for 3.
    // Transactions (4, 8) are asked page by page; they and other kinds send
    // nothing. A task id of nullopt is sent as "".
    static DataTask getIntelligenceSummaryWithStartDate(const std::optional<std::string>& startDate,
                                                        const std::optional<std::string>& taskId,
                                                        int64_t taskSummaryType,
                                                        ModelCompletion<BaseViewModel> completion);

    // The figures of one page of a transaction; ids of nullopt are sent as "".
    static DataTask getAffairSummaryWithStartDate(const std::optional<std::string>& startDate,
                                                  const std::optional<std::string>& taskId,
                                                  const std::optional<std::string>& seqId, int64_t affairPageType,
                                                  ModelCompletion<QVNWSummaryPageModel> completion);

    // The tasks of every kind whose name matches `qname`, with "qname" besides
    // the common parameters. Unlike the others it writes them into the URL, each
    // key and value percent-encoded on its own, and posts none.
    static DataTask getTaskSearchListWithStartDate(const std::optional<std::string>& startDate,
                                                   const std::string& qname,
                                                   ModelCompletion<QVNWSearchModel> completion);
};
