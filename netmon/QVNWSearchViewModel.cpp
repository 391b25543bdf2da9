#include "netmon/QVNWSearchViewModel.h"

#include <algorithm>

#include "app/ViewModelFetch.h"
#include "netmon/QVNWFigureText.h"
#include "netmon/QVNWTaskNetManager.h"

QV_REGISTER_CLASS(QVNWSearchViewModel, BaseViewModel)

namespace {

using SearchRows = BaseViewModel::Rows;

template <auto Array>
void copySearchArray(const QVNWSearchDataModel& data, SearchRows& into) {
    for (const auto& element : data.*Array) {
        if (element) into.push_back(element);
    }
}

// Section by section: where its results come from.
using SearchFill = void (*)(const QVNWSearchDataModel&, SearchRows&);
constexpr SearchFill kSearchFills[QVNWSearchViewModel::kSections] = {
    &copySearchArray<&QVNWSearchDataModel::fullPage>,   &copySearchArray<&QVNWSearchDataModel::basePage>,
    &copySearchArray<&QVNWSearchDataModel::file>,       &copySearchArray<&QVNWSearchDataModel::ping>,
    &copySearchArray<&QVNWSearchDataModel::stream>,     &copySearchArray<&QVNWSearchDataModel::tran>,
    &copySearchArray<&QVNWSearchDataModel::fullMobilePage>, &copySearchArray<&QVNWSearchDataModel::baseMobilePage>,
    &copySearchArray<&QVNWSearchDataModel::mobileFile>, &copySearchArray<&QVNWSearchDataModel::mobilePing>,
    &copySearchArray<&QVNWSearchDataModel::mobileTran>,
};

// A figure member where the element's shape has one, else none.
#define QVNW_SEARCH_FIELD(field)                                  \
    [](const auto& e) -> QVNWFigure {                             \
        if constexpr (requires { e.field; }) return e.field;      \
        else return std::nullopt;                                 \
    }

}  // namespace

std::optional<QVNWSearchViewModel::Shape> QVNWSearchViewModel::shapeOf(int64_t section) {
    static constexpr Shape kShapes[kSections] = {Shape::Page, Shape::Page, Shape::File,   Shape::Ping,
                                                 Shape::Stream, Shape::Tran, Shape::Page, Shape::Page,
                                                 Shape::File, Shape::Ping, Shape::Tran};
    if (section < 0 || section >= kSections) return std::nullopt;
    return kShapes[section];
}

void QVNWSearchViewModel::getDataWithStartDate(const std::optional<std::string>& startDate, const std::string& qname,
                                               CompletionHandler handler) {
    ViewModelFetch::run<QVNWSearchModel>(
        *this,
        [&](auto completion) {
            return QVNWTaskNetManager::getTaskSearchListWithStartDate(startDate, qname, completion);
        },
        [](QVNWSearchViewModel& vm, const QVNWSearchModel& reply) -> std::optional<NSError> {
            vm.status = reply.status;
            if (reply.status != 200) return std::nullopt;
            for (int64_t section = 0; section < kSections; ++section) {
                auto& rows = *vm.sections_[static_cast<size_t>(section)];
                rows.clear();
                if (reply.data) kSearchFills[section](*reply.data, rows);
            }
            return std::nullopt;
        },
        std::move(handler));
}

std::shared_ptr<BaseViewModel::Rows> QVNWSearchViewModel::rowsOfSection(int64_t section) const {
    if (section < 0 || section >= kSections) return nullptr;
    return sections_[static_cast<size_t>(section)];
}

int64_t QVNWSearchViewModel::rowCount(int64_t section) const {
    auto rows = rowsOfSection(section);
    return rows ? static_cast<int64_t>(rows->size()) : 0;
}

std::shared_ptr<NSObject> QVNWSearchViewModel::elementForRow(int64_t row, int64_t section) const {
    auto rows = rowsOfSection(section);
    if (!rows || row < 0 || row >= static_cast<int64_t>(rows->size())) return nullptr;
    return (*rows)[static_cast<size_t>(row)];
}

template <class Element>
std::shared_ptr<Element> QVNWSearchViewModel::typedElement(int64_t row, int64_t section) const {
    return std::dynamic_pointer_cast<Element>(elementForRow(row, section));
}

std::shared_ptr<QVNWSearchDataFullpageModel> QVNWSearchViewModel::fPageForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataFullpageModel>(row, 0);
}
std::shared_ptr<QVNWSearchDataBasepageModel> QVNWSearchViewModel::bPageForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataBasepageModel>(row, 1);
}
std::shared_ptr<QVNWSearchDataFileModel> QVNWSearchViewModel::fileForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataFileModel>(row, 2);
}
std::shared_ptr<QVNWSearchDataPingModel> QVNWSearchViewModel::pingForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataPingModel>(row, 3);
}
std::shared_ptr<QVNWSearchDataStreamModel> QVNWSearchViewModel::streamForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataStreamModel>(row, 4);
}
std::shared_ptr<QVNWSearchDataTranModel> QVNWSearchViewModel::tranForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataTranModel>(row, 5);
}
std::shared_ptr<QVNWSearchDataFullMobilePageModel> QVNWSearchViewModel::mFPageForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataFullMobilePageModel>(row, 6);
}
std::shared_ptr<QVNWSearchDataBaseMobilePageModel> QVNWSearchViewModel::mBPageForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataBaseMobilePageModel>(row, 7);
}
std::shared_ptr<QVNWSearchDataMobileFileModel> QVNWSearchViewModel::mFileForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataMobileFileModel>(row, 8);
}
std::shared_ptr<QVNWSearchDataMobilepingModel> QVNWSearchViewModel::mPingForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataMobilepingModel>(row, 9);
}
std::shared_ptr<QVNWSearchDataMobiletranModel> QVNWSearchViewModel::mTranForRowInSearchData(int64_t row) const {
    return typedElement<QVNWSearchDataMobiletranModel>(row, 10);
}

template <class R, class Read>
R QVNWSearchViewModel::read(int64_t row, int64_t section, Read read, R fallback) const {
    auto e = elementForRow(row, section);
    if (!e) return fallback;
    if (auto* page = dynamic_cast<const QVNWSearchDataFullpageModel*>(e.get())) return read(*page);
    if (auto* file = dynamic_cast<const QVNWSearchDataFileModel*>(e.get())) return read(*file);
    if (auto* ping = dynamic_cast<const QVNWSearchDataPingModel*>(e.get())) return read(*ping);
    if (auto* stream = dynamic_cast<const QVNWSearchDataStreamModel*>(e.get())) return read(*stream);
    if (auto* tran = dynamic_cast<const QVNWSearchDataTranModel*>(e.get())) return read(*tran);
    return fallback;
}

template <class Read>
std::optional<std::string> QVNWSearchViewModel::figure(int64_t row, int64_t section,
                                                       std::initializer_list<Shape> served, Read readField,
                                                       std::string_view unit) const {
    auto shape = shapeOf(section);
    if (!shape || std::find(served.begin(), served.end(), *shape) == served.end()) return std::nullopt;
    return QVNWFigureText::withUnit(read(row, section, readField, QVNWFigure{}), unit);
}

int64_t QVNWSearchViewModel::taskIDForRow(int64_t row, int64_t section) const {
    return read(row, section, [](const auto& e) { return e.ID; }, int64_t{0});
}

std::optional<std::string> QVNWSearchViewModel::taskNameForRow(int64_t row, int64_t section) const {
    if (!shapeOf(section)) return std::nullopt;
    return read(row, section, QVNW_SEARCH_FIELD(name), QVNWFigure{}).value_or("");
}

std::optional<std::string> QVNWSearchViewModel::taskTotalForRow(int64_t row, int64_t section) const {
    auto shape = shapeOf(section);
    if (!shape) return std::nullopt;
    // As sent, unlike the Ping tab, which rounds.
    return QVNWFigureText::withUnit(read(row, section, QVNW_SEARCH_FIELD(total), QVNWFigure{}),
                                    *shape == Shape::Ping ? "ms" : "s");
}

std::optional<std::string> QVNWSearchViewModel::taskFirstPaintForRow(int64_t row, int64_t section) const {
    return figure(row, section, {Shape::Page}, QVNW_SEARCH_FIELD(firstPaint), "s");
}
std::optional<std::string> QVNWSearchViewModel::taskTsUserForRow(int64_t row, int64_t section) const {
    return figure(row, section, {Shape::Page}, QVNW_SEARCH_FIELD(tsUser), "s");
}
std::optional<std::string> QVNWSearchViewModel::taskAvailabilityForRow(int64_t row, int64_t section) const {
    return figure(row, section, {Shape::Page, Shape::File, Shape::Stream, Shape::Tran},
                  QVNW_SEARCH_FIELD(availability), "%");
}
std::optional<std::string> QVNWSearchViewModel::taskBufferForRow(int64_t row, int64_t section) const {
    return figure(row, section, {Shape::Stream}, QVNW_SEARCH_FIELD(buffer), "s");
}
std::optional<std::string> QVNWSearchViewModel::taskRebufferForRow(int64_t row, int64_t section) const {
    return figure(row, section, {Shape::Stream}, QVNW_SEARCH_FIELD(rebuffer), "s");
}
std::optional<std::string> QVNWSearchViewModel::taskPacketLostForRow(int64_t row, int64_t section) const {
    return figure(row, section, {Shape::Ping}, QVNW_SEARCH_FIELD(packetLost), "%");
}
std::optional<std::string> QVNWSearchViewModel::taskTsConnectForRow(int64_t row, int64_t section) const {
    return figure(row, section, {Shape::File}, QVNW_SEARCH_FIELD(tsConnect), "s");
}
std::optional<std::string> QVNWSearchViewModel::taskRateDownloadForRow(int64_t row, int64_t section) const {
    return figure(row, section, {Shape::File}, QVNW_SEARCH_FIELD(rateDownload), "KB/s");
}

#undef QVNW_SEARCH_FIELD
