// The pages of one transaction task with their four figures over a period, for
// the transaction's page list. Rows are replaced only by a 200 reply; lookups
// outside the rows give id 0, "" and "N/A".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/BaseViewModel.h"
#include "netmon/QVNWSummaryModels.h"

class QVNWAffairDetailViewModel : public BaseViewModel {
    QV_OBJECT(QVNWAffairDetailViewModel)
public:
    // `startDate` is the period's start, "yyyy-MM-dd HH:mm"; page type 1 is a
    // real-device transaction. Only the newest fetch's reply is applied; every
    // completion runs.
    void getDataWithStartDate(const std::optional<std::string>& startDate, int64_t taskId, int64_t affairPageType,
                              CompletionHandler handler);

    // The status of the last reply without a transport error.
    int64_t status = 0;

    int64_t rowNumber() { return static_cast<int64_t>(dataArr()->size()); }
    std::shared_ptr<QVNWAffairDetailDataPageSeqModel> affairDetailDataPageSeqModelForRowInAffairDetailData(int64_t row);
    int64_t seqIDForRow(int64_t row);
    std::string taskNameForRow(int64_t row);
    std::string taskTotalForRow(int64_t row) { return figure(row, &QVNWAffairDetailDataPageSeqModel::total, "s"); }
    std::string taskFirstPaintForRow(int64_t row) {
        return figure(row, &QVNWAffairDetailDataPageSeqModel::firstPaint, "s");
    }
    std::string taskTsUserForRow(int64_t row) { return figure(row, &QVNWAffairDetailDataPageSeqModel::tsUser, "s"); }
    std::string taskAvailabilityForRow(int64_t row) {
        return figure(row, &QVNWAffairDetailDataPageSeqModel::availability, "%");
    }

private:
    std::string figure(int64_t row, QVNWFigure QVNWAffairDetailDataPageSeqModel::*field, std::string_view unit);
};
