// One network alarm's detail: its trigger reason and its timeline, which the
// service sends in pages of 20, with the display strings of the timeline rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"

class QVNWAlarmDetailModel;
class QVNWAlarmDetailDataReasonModel;
class QVNWAlarmDetailDataTimelistModel;

class QVNWAlarmDetailViewModel : public BaseViewModel {
    QV_OBJECT(QVNWAlarmDetailViewModel)
public:
    static std::shared_ptr<QVNWAlarmDetailViewModel> initWithAlarmId(int64_t alarmId, int64_t itemseq);

    // Page 1 again: its reply (status 200) replaces the rows and the reason, and
    // every reply to a request sent before it completes as cancelled, changing nothing.
    void refreshDataCompletionHandle(CompletionHandler completion);
    // The next page when isHasMore; otherwise the no-more error (code 999) at
    // once and no request.
    void getMoreDataCompletionHandle(CompletionHandler completion);
    // Page curPage. A reply stores its status; with 200 its entries are appended
    // (page 1 first empties the rows and takes the reason); a later page that
    // fails (transport error or another status) steps curPage back to the page
    // before it. Calls back with the transport error or none.
    void getDataFromNetCompleteHandle(CompletionHandler completion);
    // YES when the last page stored with status 200 held 20 entries or more.
    bool isHasMore() const;
    static NSError noMoreDataError();

    // YES unless the stored reply's isPerf is "false" (YES before any reply).
    bool isPerf() const;
    int64_t rowNumber();
    int64_t status = 0;
    int64_t curPage = 0;  // the page last asked for, from 1; 0 before the first load
    int64_t alarmid = 0;
    int64_t itemseq = 0;
    std::shared_ptr<QVNWAlarmDetailDataReasonModel> reasonModel;  // of the last first page with 200
    std::shared_ptr<QVNWAlarmDetailModel> model;                  // the last reply with 200

    // Members of reasonModel; nullopt without one (and for a reason line the reply lacks).
    std::optional<std::string> reason1() const;
    std::optional<std::string> reason2() const;
    std::optional<std::string> reason() const;
    std::optional<std::string> condition() const;
    std::optional<std::string> groupBy() const;
    // Through the reason model's own getters, after settling its show-more flag
    // for the width the reason card gives the text (the screen's width less 28
    // points on a small screen, 60 on others; font 12 or 13 points).
    std::optional<std::string> gName() const;
    std::optional<std::string> errorTypes() const;

    // The entry at a row; null for a row the list does not hold (negative included).
    std::shared_ptr<QVNWAlarmDetailDataTimelistModel> timelistModelForRowInData(int64_t row);
    // Row texts; 0 or "" for a missing row.
    int64_t IdForRow(int64_t row);
    std::string nameForRow(int64_t row);
    // "yyyy-MM-dd  HH:mm:ss" in the device's zone, milliseconds dropped.
    std::string ctimeForRow(int64_t row);
    // "可用性 N%"; "" when the value is empty or "--".
    std::string avalPercentForRow(int64_t row);
    std::string datapointErrorForRow(int64_t row);
    std::string datapointTotalForRow(int64_t row);
    std::string errorPercentForRow(int64_t row);
    // NO only for canNext "0" (a missing row opens nothing either).
    bool canNextForRow(int64_t row);

private:
    void load(int64_t page, CompletionHandler completion);

    // The tag of the newest refresh; a reply to an earlier tag is void.
    RequestGeneration::Tag refreshTag_ = 0;
};
