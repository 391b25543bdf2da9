#include "netmon/QVNWAffairDetailViewModel.h"

#include "app/ViewModelFetch.h"
#include "netmon/QVNWFigureText.h"
#include "netmon/QVNWTaskNetManager.h"

QV_REGISTER_CLASS(QVNWAffairDetailViewModel, BaseViewModel)

void QVNWAffairDetailViewModel::getDataWithStartDate(const std::optional<std::string>& startDate, int64_t taskId,
                                                     int64_t affairPageType, CompletionHandler handler) {
    ViewModelFetch::run<QVNWAffairDetailModel>(
        *this,
        [&](auto completion) {
            return QVNWTaskNetManager::getAffairDetailListWithStartDate(startDate, taskId, affairPageType, completion);
        },
        [](QVNWAffairDetailViewModel& vm, const QVNWAffairDetailModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            if (reply.status != 200) return std::nullopt;
            auto& rows = *vm.dataArr();
            rows.clear();
            if (!reply.data) return std::nullopt;
            for (const auto& page : reply.data->pageSeq) {
                if (page) rows.push_back(page);
            }
            return std::nullopt;
        },
        std::move(handler));
}

std::shared_ptr<QVNWAffairDetailDataPageSeqModel>
QVNWAffairDetailViewModel::affairDetailDataPageSeqModelForRowInAffairDetailData(int64_t row) {
    const auto& rows = *dataArr();
    if (row < 0 || row >= static_cast<int64_t>(rows.size())) return nullptr;
    // Only page records are ever stored.
    return std::static_pointer_cast<QVNWAffairDetailDataPageSeqModel>(rows[static_cast<size_t>(row)]);
}

int64_t QVNWAffairDetailViewModel::seqIDForRow(int64_t row) {
    auto page = affairDetailDataPageSeqModelForRowInAffairDetailData(row);
    return page ? page->ID : 0;
}

std::string QVNWAffairDetailViewModel::taskNameForRow(int64_t row) {
    auto page = affairDetailDataPageSeqModelForRowInAffairDetailData(row);
    return page && page->name ? *page->name : "";
}

std::string QVNWAffairDetailViewModel::figure(int64_t row, QVNWFigure QVNWAffairDetailDataPageSeqModel::*field,
                                              std::string_view unit) {
    auto page = affairDetailDataPageSeqModelForRowInAffairDetailData(row);
    return QVNWFigureText::withUnit(page ? (*page).*field : std::nullopt, unit);
}
