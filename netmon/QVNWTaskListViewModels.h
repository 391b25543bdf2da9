// The nine task lists behind the task browser's tabs: one design, told apart by
// a kind table (the kind asked, the reply arrays kept, one or two sections).
// Each answers its rows as ready display strings; the tab pages only place them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"
#include "netmon/QVNWFigureText.h"
#include "netmon/QVNWTaskListModels.h"

// The kind table: the kind asked, its reply and element classes, and the
// reply's data arrays, one per section; the two-section kinds keep the full
// pages in section 0 and the basic ones in section 1.
template <int64_t Kind, class ReplyClass, class ElementClass, auto... Arrays>
struct QVNWListKind {
    using Reply = ReplyClass;
    using Element = ElementClass;
    static constexpr int64_t kind = Kind;
    static constexpr std::array arrays{Arrays...};
};
using QVNWPageListKind = QVNWListKind<0, QVNWPageModel, QVNWPageDataPageModel, &QVNWPageDataModel::fullPage,
                                      &QVNWPageDataModel::basePage>;
using QVNWFileListKind = QVNWListKind<1, QVNWFileModel, QVNWFileDataFileModel, &QVNWFileDataModel::file>;
using QVNWPingListKind = QVNWListKind<2, QVNWPingModel, QVNWPingDataPingModel, &QVNWPingDataModel::ping>;
using QVNWStreamListKind = QVNWListKind<3, QVNWSMModel, QVNWSMDataStreamModel, &QVNWSMDataModel::stream>;
using QVNWAffairListKind = QVNWListKind<4, QVNWAffairModel, QVNWAffairDataTranModel, &QVNWAffairDataModel::tran>;
using QVNWRMPageListKind = QVNWListKind<5, QVNWRMPageModel, QVNWRMPageDataMobilePageModel,
                                        &QVNWRMPageDataModel::fullMobilePage, &QVNWRMPageDataModel::baseMobilePage>;
using QVNWRMFileListKind = QVNWListKind<6, QVNWRMFileModel, QVNWRMFileDataFileModel, &QVNWRMFileDataModel::mobileFile>;
using QVNWRMPingListKind =
    QVNWListKind<7, QVNWRMPingModel, QVNWRMPingDataMobilePingModel, &QVNWRMPingDataModel::mobilePing>;
using QVNWRMAffairListKind =
    QVNWListKind<8, QVNWRMAffairModel, QVNWRMAffairDataTranModel, &QVNWRMAffairDataModel::mobileTran>;

// Fetching and row lookup of one kind. A one-section kind keeps its rows in
// dataArr. Every reply without a transport error sets `status`; 200 and 400
// replace the rows (an array the reply lacks empties its section), any other
// status keeps them. Only the newest fetch's reply is applied; every fetch's
// completion runs once, with the transport error or a superseded fetch's
// cancellation, else with none.
template <class Kind>
class QVNWTaskListViewModel : public BaseViewModel {
public:
    using Element = typename Kind::Element;
    static constexpr int64_t kSections = static_cast<int64_t>(Kind::arrays.size());

    template <class Self>
    static std::shared_ptr<Self> initWithStartDate(std::optional<std::string> startDate) {
        auto vm = std::make_shared<Self>();
        vm->startDate = std::move(startDate);
        return vm;
    }

    // `startDate` is the period's start, "yyyy-MM-dd HH:mm".
    void getDataWithStartDate(const std::optional<std::string>& startDate, CompletionHandler handler);
    void refreshDataWithStartDate(const std::optional<std::string>& startDate, CompletionHandler handler) {
        getDataWithStartDate(startDate, std::move(handler));
    }

    // The label the view model was made with; fetches do not read it.
    std::optional<std::string> startDate;
    int64_t status = 0;

    // The section's element at `row`; nullptr outside the section. A one-section
    // kind ignores `section`; a two-section kind reads section 0 as the full
    // pages and any other as the basic ones.
    std::shared_ptr<Element> elementForRow(int64_t row, int64_t section = 0) const;
    int64_t rowCount(int64_t section = 0) const { return static_cast<int64_t>(rows(section)->size()); }

    // Outside the rows: ID 0, "" and "N/A" for every figure.
    int64_t taskIDForRow(int64_t row, int64_t section = 0) const {
        auto e = elementForRow(row, section);
        return e ? e->ID : 0;
    }
    std::string taskNameForRow(int64_t row, int64_t section = 0) const {
        auto e = elementForRow(row, section);
        return e && e->name ? *e->name : "";
    }

protected:
    std::string figure(int64_t row, int64_t section, QVNWFigure Element::*field, std::string_view unit) const {
        auto e = elementForRow(row, section);
        return QVNWFigureText::withUnit(e ? (*e).*field : std::nullopt, unit);
    }
    std::string pingLatency(int64_t row) const {
        auto e = elementForRow(row);
        return QVNWFigureText::roundedMilliseconds(e ? e->total : std::nullopt);
    }
    const std::shared_ptr<Rows>& rows(int64_t section) const;

private:
    mutable std::shared_ptr<Rows> secondSection_;
};

// The view model of a page member (on servers, kind 0, or on devices, kind 5):
// the full pages in section 0 and the basic ones in section 1, their figures
// each taking a row and a section. Each member names its sections and element
// in its own way. Each is a runtime class of its own, named as below.
template <class Kind>
class QVNWPagesViewModel final : public QVNWTaskListViewModel<Kind> {
    QV_OBJECT(QVNWPagesViewModel)
    using List = QVNWTaskListViewModel<Kind>;
    static constexpr bool kOnDevice = Kind::kind == 5;

public:
    using Element = typename Kind::Element;
    using Rows = typename List::Rows;
    static std::shared_ptr<QVNWPagesViewModel> initWithStartDate(std::optional<std::string> startDate) {
        return List::template initWithStartDate<QVNWPagesViewModel>(std::move(startDate));
    }

    std::string taskTotalForRow(int64_t row, int64_t section) const {
        return this->figure(row, section, &Element::total, "s");
    }
    std::string taskFirstPaintForRow(int64_t row, int64_t section) const {
        return this->figure(row, section, &Element::firstPaint, "s");
    }
    std::string taskTsUserForRow(int64_t row, int64_t section) const {
        return this->figure(row, section, &Element::tsUser, "s");
    }
    std::string taskAvailabilityForRow(int64_t row, int64_t section) const {
        return this->figure(row, section, &Element::availability, "%");
    }

    const std::shared_ptr<Rows>& fullDataArr() const requires(!kOnDevice) { return this->rows(0); }
    const std::shared_ptr<Rows>& baseDataArr() const requires(!kOnDevice) { return this->rows(1); }
    int64_t fullRowNumber() const requires(!kOnDevice) { return this->rowCount(0); }
    int64_t baseRowNumber() const requires(!kOnDevice) { return this->rowCount(1); }
    auto pageDataPageModelForRowInPageData(int64_t row, int64_t section) const requires(!kOnDevice) {
        return this->elementForRow(row, section);
    }
    const std::shared_ptr<Rows>& fullMobileDataArr() const requires kOnDevice { return this->rows(0); }
    const std::shared_ptr<Rows>& baseMobileDataArr() const requires kOnDevice { return this->rows(1); }
    int64_t fullMobileRowNumber() const requires kOnDevice { return this->rowCount(0); }
    int64_t baseMobileRowNumber() const requires kOnDevice { return this->rowCount(1); }
    auto rmPageDataMobilePageModelForRowInRMPageData(int64_t row, int64_t section) const requires kOnDevice {
        return this->elementForRow(row, section);
    }
};

using QVNWPageListViewModel = QVNWPagesViewModel<QVNWPageListKind>;
using QVNWRMPageViewModel = QVNWPagesViewModel<QVNWRMPageListKind>;

// The view model of a one-section member (file, ping, stream or transaction, on
// servers or on devices): its rows, figures and element, each taking a row. A
// member has the figures whose fields its element carries (another figure does
// not compile for it); the ping members' total is the latency rounded to
// milliseconds. Each member names its element in its own way. Each is a runtime
// class of its own, named as below.
template <class Kind>
class QVNWOneSectionViewModel final : public QVNWTaskListViewModel<Kind> {
    QV_OBJECT(QVNWOneSectionViewModel)
    using List = QVNWTaskListViewModel<Kind>;
    static constexpr int64_t kind = Kind::kind;

public:
    using Element = typename Kind::Element;
    static std::shared_ptr<QVNWOneSectionViewModel> initWithStartDate(std::optional<std::string> startDate) {
        return List::template initWithStartDate<QVNWOneSectionViewModel>(std::move(startDate));
    }
    int64_t rowNumber() const { return this->rowCount(0); }

    // The kinds as asked: 1 and 6 file, 2 and 7 ping, 3 stream, 4 and 8 transaction.
    std::string taskTotalForRow(int64_t row) const {
        if constexpr (kind == 2 || kind == 7)
            return this->pingLatency(row);
        else
            return figure(row, &Element::total, "s");
    }
    std::string taskTsConnectForRow(int64_t row) const { return figure(row, &Element::tsConnect, "s"); }
    std::string taskRateDownloadForRow(int64_t row) const { return figure(row, &Element::rateDownload, "KB/s"); }
    std::string taskBufferForRow(int64_t row) const { return figure(row, &Element::buffer, "s"); }
    std::string taskRebufferForRow(int64_t row) const { return figure(row, &Element::rebuffer, "s"); }
    std::string taskPacketLostForRow(int64_t row) const { return figure(row, &Element::packetLost, "%"); }
    std::string taskAvailabilityForRow(int64_t row) const { return figure(row, &Element::availability, "%"); }

    auto fileDataFileModelForRowInFileData(int64_t row) const requires(kind == 1 || kind == 6) { return at(row); }
    auto pingDataPingModelForRowInPingData(int64_t row) const requires(kind == 2) { return at(row); }
    auto streamDataStreamModelForRowInStreamData(int64_t row) const requires(kind == 3) { return at(row); }
    auto affairDataTranModelForRowInAffairData(int64_t row) const requires(kind == 4) { return at(row); }
    auto rmPingDataMobilePingModelForRowInRMPingData(int64_t row) const requires(kind == 7) { return at(row); }
    auto rmAffairDataTranModelForRowInRMAffairData(int64_t row) const requires(kind == 8) { return at(row); }

private:
    std::string figure(int64_t row, QVNWFigure Element::*field, std::string_view unit) const {
        return List::figure(row, 0, field, unit);
    }
    std::shared_ptr<Element> at(int64_t row) const { return this->elementForRow(row); }
};

using QVNWFileListViewModel = QVNWOneSectionViewModel<QVNWFileListKind>;
using QVNWPingListViewModel = QVNWOneSectionViewModel<QVNWPingListKind>;
using QVNWStreamListViewModel = QVNWOneSectionViewModel<QVNWStreamListKind>;
using QVNWAffairViewModel = QVNWOneSectionViewModel<QVNWAffairListKind>;
using QVNWRMFileViewModel = QVNWOneSectionViewModel<QVNWRMFileListKind>;
using QVNWRMPingViewModel = QVNWOneSectionViewModel<QVNWRMPingListKind>;
using QVNWRMAffairViewModel = QVNWOneSectionViewModel<QVNWRMAffairListKind>;

// Their runtime classes, registered in the .cpp.
template <> Class QVNWPageListViewModel::staticClass();
template <> Class QVNWRMPageViewModel::staticClass();
template <> Class QVNWFileListViewModel::staticClass();
template <> Class QVNWPingListViewModel::staticClass();
template <> Class QVNWStreamListViewModel::staticClass();
template <> Class QVNWAffairViewModel::staticClass();
template <> Class QVNWRMFileViewModel::staticClass();
template <> Class QVNWRMPingViewModel::staticClass();
template <> Class QVNWRMAffairViewModel::staticClass();

extern template class QVNWTaskListViewModel<QVNWPageListKind>;
extern template class QVNWTaskListViewModel<QVNWFileListKind>;
extern template class QVNWTaskListViewModel<QVNWPingListKind>;
extern template class QVNWTaskListViewModel<QVNWStreamListKind>;
extern template class QVNWTaskListViewModel<QVNWAffairListKind>;
extern template class QVNWTaskListViewModel<QVNWRMPageListKind>;
extern template class QVNWTaskListViewModel<QVNWRMFileListKind>;
extern template class QVNWTaskListViewModel<QVNWRMPingListKind>;
extern template class QVNWTaskListViewModel<QVNWRMAffairListKind>;
