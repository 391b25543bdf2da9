/*
 * Loads an alarm's detail page by page and turns what the replies left behind into the texts a
 * table shows. The public loaders settle curPage and pass it to load, whose reply handler is where
 * the rows, reasonModel, model and status change. A refresh takes a new tag first, and the handler
 * compares that tag before it writes, so a late reply cannot mix old rows into a new list. The
 * getters read stored state without sending a request, so they can be called before the first
 * load.
 */
#include "alarms/QVNWAlarmDetailViewModel.h"

#include "alarms/NetworkAlarmDetailTexts.h"
#include "app/QVErrorTexts.h"
#include "app/QVNWAlarmNetManager.h"
#include "app/ViewModelFetch.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"

QV_REGISTER_CLASS(QVNWAlarmDetailViewModel, BaseViewModel)

namespace {

// The status inside a reply that arrived; a transport failure comes separately, as an NSError.
constexpr int64_t kDetailSuccess = 200;
constexpr long kNoMoreDataCode = 999;
// A page this long may have another after it.
constexpr size_t kFullPage = 20;

// The reason card lays its expandable text out this wide, in this font.
double reasonTextWidth() {
    // A screen 375 points wide that is not small gives 315; a small one of 320 gives 292.
    return UIScreen::mainScreen()->bounds().size.width - (platform::ui::isSmallScreen() ? 28 : 60);
}

// Font and width must match what the reason card draws with, or the measured height will not be
// that of the text on screen.
double reasonTextHeight(const std::string& text, double width) {
    NSTextAttributes attributes{UIFont::systemFontOfSize(platform::ui::isSmallScreen() ? 12 : 13), nullptr};
    // Height 0: as many lines as the text needs.
    return NSStringDrawing::boundingRectWithSize(text, CGSizeMake(width, 0), attributes).size.height;
}

// Copies one member out of the entry at row. A row outside the list gives T{}, which is 0 for the
// ID and "" for a string, so callers need no null check.
template <class T>
T entryMember(QVNWAlarmDetailViewModel& vm, int64_t row, T QVNWAlarmDetailDataTimelistModel::*member) {
    auto entry = vm.timelistModelForRowInData(row);
    return entry ? (*entry).*member : T{};
}

}  // namespace

// Sends nothing: curPage stays 0 until a loader is called, and both ids go out with each page
// request.
std::shared_ptr<QVNWAlarmDetailViewModel> QVNWAlarmDetailViewModel::initWithAlarmId(int64_t alarmId, int64_t itemseq) {
    auto vm = std::make_shared<QVNWAlarmDetailViewModel>();
    vm->alarmid = alarmId;
    vm->itemseq = itemseq;
    return vm;
}

// The end of the list travels as an error because the completion has just that one parameter;
// callers tell it from a real failure by its code.
NSError QVNWAlarmDetailViewModel::noMoreDataError() {
    return NSError("", kNoMoreDataCode, {{NSLocalizedDescriptionKey, std::string(QVErrorText::noMoreData)}});
}

void QVNWAlarmDetailViewModel::refreshDataCompletionHandle(CompletionHandler completion) {
    // The tag must change before load runs, since load copies refreshTag_ into its handler. The
    // old rows stay in place until page 1 arrives with success.
    refreshTag_ = requestGeneration.next();
    curPage = 1;
    load(curPage, std::move(completion));
}

void QVNWAlarmDetailViewModel::getMoreDataCompletionHandle(CompletionHandler completion) {
    if (!isHasMore()) {
        if (completion) completion(noMoreDataError());
        return;
    }
    // Moved before the reply, so a second call made meanwhile asks for the page after this one. A
    // failure moves it back in load.
    ++curPage;
    load(curPage, std::move(completion));
}

// Takes no new tag, so requests already under way stay valid.
void QVNWAlarmDetailViewModel::getDataFromNetCompleteHandle(CompletionHandler completion) {
    if (curPage < 1) curPage = 1;
    load(curPage, std::move(completion));
}

// The reply is read with the page it answers, not with curPage at its arrival:
// pages may overlap, and a refresh in between makes the older replies void.
void QVNWAlarmDetailViewModel::load(int64_t page, CompletionHandler completion) {
    // The handler holds the view model weakly, so a request under way does not keep it alive; the
    // tag is copied to record which refresh the request belongs to.
    std::weak_ptr<QVNWAlarmDetailViewModel> weak = std::static_pointer_cast<QVNWAlarmDetailViewModel>(self());
    const auto tag = refreshTag_;
    auto done = [weak, tag, page, completion = std::move(completion)](const std::shared_ptr<QVNWAlarmDetailModel>& reply,
                                                                      const std::optional<NSError>& error) {
        auto finish = [&](const std::optional<NSError>& outcome) {
            if (completion) completion(outcome);
        };
        auto vm = weak.lock();
        // The caller still gets its completion when the view model is gone.
        if (!vm) return finish(error);
        // Must precede every write below: a void reply may change neither status nor curPage.
        if (!vm->requestGeneration.isCurrent(tag)) return finish(ViewModelFetch::superseded());
        // If page 3 fails while curPage is 3, curPage returns to 2 and the next pull asks for 3
        // again. With pages 2 and 3 both out, a failure of 2 sets 1, and a later failure of 3
        // finds 1 < 3 and leaves it. Page 1 never steps back.
        auto stepBack = [&] {
            if (page >= 2 && vm->curPage >= page) vm->curPage = page - 1;
        };
        if (error || !reply) {
            stepBack();
            return finish(error ? error : ViewModelFetch::notAnObject());
        }
        // Stored before the success test, because a refused reply completes without an error and
        // the caller can learn of it only from status.
        vm->status = reply->status;
        if (reply->status != kDetailSuccess) {
            stepBack();
            return finish(std::nullopt);
        }
        const auto& rows = vm->dataArr();
        // Cleared only now that page 1 has succeeded, so a failed refresh keeps the old rows. A
        // success without data leaves an empty list and no reason.
        if (page == 1) {
            rows->clear();
            vm->reasonModel = reply->data ? reply->data->reason : nullptr;
        }
        if (reply->data) rows->insert(rows->end(), reply->data->timeList.begin(), reply->data->timeList.end());
        // Set before finish, so the completion already sees the new rows and the right isHasMore.
        vm->model = reply;
        finish(std::nullopt);
    };
    setDataTask(QVNWAlarmNetManager::getNWAlarmDetailWithCurPage(page, alarmid, itemseq, std::move(done)));
}

bool QVNWAlarmDetailViewModel::isHasMore() const {
    // Looks at the last stored page, not the total. With exactly 40 entries page 2 is full, so
    // page 3 is asked for, comes back empty and ends the paging.
    return model && model->data && model->data->timeList.size() >= kFullPage;
}

bool QVNWAlarmDetailViewModel::isPerf() const { return !(model && model->data && model->data->isPerf == "false"); }

int64_t QVNWAlarmDetailViewModel::rowNumber() { return static_cast<int64_t>(dataArr()->size()); }

std::optional<std::string> QVNWAlarmDetailViewModel::reason1() const {
    return reasonModel ? reasonModel->reason1 : std::nullopt;
}
std::optional<std::string> QVNWAlarmDetailViewModel::reason2() const {
    return reasonModel ? reasonModel->reason2 : std::nullopt;
}
std::optional<std::string> QVNWAlarmDetailViewModel::reason() const {
    return reasonModel ? reasonModel->reason : std::nullopt;
}
std::optional<std::string> QVNWAlarmDetailViewModel::condition() const {
    if (!reasonModel) return std::nullopt;
    return reasonModel->condition;
}
std::optional<std::string> QVNWAlarmDetailViewModel::groupBy() const {
    if (!reasonModel) return std::nullopt;
    return reasonModel->groupBy;
}
std::optional<std::string> QVNWAlarmDetailViewModel::gName() const {
    if (!reasonModel) return std::nullopt;
    // Settled on each read and before the text is fetched, as the getter's answer depends on it.
    // reasonTextHeight is handed over as a function for the model to measure with.
    reasonModel->settleGNameButton(reasonTextWidth(), reasonTextHeight);
    return reasonModel->gName();
}
std::optional<std::string> QVNWAlarmDetailViewModel::errorTypes() const {
    if (!reasonModel) return std::nullopt;
    reasonModel->settleErrorTypesButton(reasonTextWidth(), reasonTextHeight);
    return reasonModel->errorTypes();
}

std::shared_ptr<QVNWAlarmDetailDataTimelistModel> QVNWAlarmDetailViewModel::timelistModelForRowInData(int64_t row) {
    const auto& rows = *dataArr();
    if (row < 0 || row >= static_cast<int64_t>(rows.size())) return nullptr;
    // The cast is unchecked and relies on the list holding timeline entries, which is what load
    // appends.
    return std::static_pointer_cast<QVNWAlarmDetailDataTimelistModel>(rows[static_cast<size_t>(row)]);
}

int64_t QVNWAlarmDetailViewModel::IdForRow(int64_t row) {
    return entryMember(*this, row, &QVNWAlarmDetailDataTimelistModel::ID);
}

std::string QVNWAlarmDetailViewModel::nameForRow(int64_t row) {
    return entryMember(*this, row, &QVNWAlarmDetailDataTimelistModel::name);
}

// ctime counts milliseconds: 1999 / 1000 * 1000 gives 1000. A missing row returns "" early instead
// of showing time 0 as a date.
std::string QVNWAlarmDetailViewModel::ctimeForRow(int64_t row) {
    auto entry = timelistModelForRowInData(row);
    if (!entry) return {};
    // Whole seconds, cut toward zero: a second is never carried into the next.
    return platform::formatDate(entry->ctime / 1000 * 1000, "yyyy-MM-dd  HH:mm:ss", platform::TimeZone::device());
}

std::string QVNWAlarmDetailViewModel::avalPercentForRow(int64_t row) {
    auto value = entryMember(*this, row, &QVNWAlarmDetailDataTimelistModel::avalPercent);
    // Tested before the prefix and "%" are joined on, so a missing value does not show as a bare
    // label.
    if (value.empty() || value == NWAlarmText::absent) return {};
    return NWAlarmText::availabilityPrefix + value + "%";
}

std::string QVNWAlarmDetailViewModel::datapointErrorForRow(int64_t row) {
    return NWAlarmText::errorCountPrefix + entryMember(*this, row, &QVNWAlarmDetailDataTimelistModel::datapointError);
}

std::string QVNWAlarmDetailViewModel::datapointTotalForRow(int64_t row) {
    return NWAlarmText::pointCountPrefix + entryMember(*this, row, &QVNWAlarmDetailDataTimelistModel::datapointTotal);
}

std::string QVNWAlarmDetailViewModel::errorPercentForRow(int64_t row) {
    return NWAlarmText::errorSharePrefix + entryMember(*this, row, &QVNWAlarmDetailDataTimelistModel::errorPercent) +
           "%";
}

bool QVNWAlarmDetailViewModel::canNextForRow(int64_t row) {
    auto entry = timelistModelForRowInData(row);
    // Any other value, the empty string included, lets the row open.
    return entry && entry->canNext != "0";
}
