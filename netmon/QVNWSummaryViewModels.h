// The header figures of the intelligence summaries: each view model fetches one
// task's (or one transaction page's) summary over a period and turns its fields
// into the texts the section headers show. Statuses are the caller's business.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"
#include "netmon/QVNWSummaryModels.h"

// Every fetch replaces dataTask and completes once on the main thread with the
// transport error or none. A reply without a transport error replaces `model`
// and `status` whatever its status (a body that is no object leaves nullptr and
// 0); a transport error or a superseded fetch (-999) keeps both. A getter reads
// the `model` of the moment: "N/A" for a field the reply lacks.
class QVNWSummaryPageViewModel : public BaseViewModel {
    QV_OBJECT(QVNWSummaryPageViewModel)
public:
    // Kinds 0, 1, 5, 6; a kind without a summary request sends nothing and
    // never completes.
    void getDataWithStartDate(const std::optional<std::string>& startDate, const std::optional<std::string>& taskId,
                              int64_t taskSummaryType, CompletionHandler handler);
    // One page of a transaction; page type 0 ordinary, 1 real-device.
    void getAffairDataWithStartDate(const std::optional<std::string>& startDate,
                                    const std::optional<std::string>& taskId, const std::optional<std::string>& seqId,
                                    int64_t affairPageType, CompletionHandler handler);

    std::shared_ptr<QVNWSummaryPageModel> model;
    int64_t status = 0;

    std::string summaryDNSTime() const;          // "0.35s"
    std::string summaryConnectTime() const;      // "s"
    std::string summaryFirstPacketTime() const;  // "s"
    std::string summaryTotalByte() const;        // "KB"
    std::string summaryPageObjectCount() const;  // rounded, "个"
    std::string summaryDownloadRate() const;     // "KB/s"
};

class QVNWSummaryStreamViewModel : public BaseViewModel {
    QV_OBJECT(QVNWSummaryStreamViewModel)
public:
    void getDataWithStartDate(const std::optional<std::string>& startDate, const std::optional<std::string>& taskId,
                              int64_t taskSummaryType, CompletionHandler handler);

    std::shared_ptr<QVNWSummaryStreamModel> model;
    int64_t status = 0;

    std::string summaryDNSTime() const;          // "s"
    std::string summaryConnectTime() const;      // "s"
    std::string summaryFirstPacketTime() const;  // "s"
    std::string summaryFluency() const;          // "%"
    std::string summaryFirstRun() const;         // "s"
    std::string summaryPlayInFiveS() const;      // "%"
};

class QVNWSummaryPingViewModel : public BaseViewModel {
    QV_OBJECT(QVNWSummaryPingViewModel)
public:
    void getDataWithStartDate(const std::optional<std::string>& startDate, const std::optional<std::string>& taskId,
                              int64_t taskSummaryType, CompletionHandler handler);

    std::shared_ptr<QVNWSummaryPingModel> model;
    int64_t status = 0;

    std::string summaryDelayTime() const;       // rounded, "ms"
    std::string summaryPacketLostTime() const;  // "%"
};
