// The task search's results: eleven sections, one per kind of task and page,
// each answered as ready display strings for the search screen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"
#include "netmon/QVNWSearchModels.h"

// Sections: 0 full pages, 1 basic pages, 2 files, 3 Ping, 4 streams,
// 5 transactions, 6 to 10 the real-device full pages, basic pages, files, Ping
// and transactions.
class QVNWSearchViewModel : public BaseViewModel {
    QV_OBJECT(QVNWSearchViewModel)
public:
    static constexpr int64_t kSections = 11;

    // Every reply without a transport error sets `status`; only 200 replaces the
    // results (a missing array empties its section), any other status, 400
    // included, keeps them. Only the newest search's reply is applied; every
    // completion runs once, with the transport error or a superseded search's
    // cancellation, else with none.
    void getDataWithStartDate(const std::optional<std::string>& startDate, const std::string& qname,
                              CompletionHandler handler);

    int64_t status = 0;

    // The results of a section (nullptr above 10), created empty on first read.
    std::shared_ptr<Rows> rowsOfSection(int64_t section) const;
    int64_t rowCount(int64_t section) const;
    const std::shared_ptr<Rows>& fPageArr() const { return sections_[0]; }
    const std::shared_ptr<Rows>& bPageArr() const { return sections_[1]; }
    const std::shared_ptr<Rows>& fileArr() const { return sections_[2]; }
    const std::shared_ptr<Rows>& pingArr() const { return sections_[3]; }
    const std::shared_ptr<Rows>& streamArr() const { return sections_[4]; }
    const std::shared_ptr<Rows>& tranArr() const { return sections_[5]; }
    const std::shared_ptr<Rows>& mFPageArr() const { return sections_[6]; }
    const std::shared_ptr<Rows>& mBPageArr() const { return sections_[7]; }
    const std::shared_ptr<Rows>& mFileArr() const { return sections_[8]; }
    const std::shared_ptr<Rows>& mPingArr() const { return sections_[9]; }
    const std::shared_ptr<Rows>& mTranArr() const { return sections_[10]; }
    int64_t fPageRowNumber() const { return rowCount(0); }
    int64_t bPageRowNumber() const { return rowCount(1); }
    int64_t fileRowNumber() const { return rowCount(2); }
    int64_t pingRowNumber() const { return rowCount(3); }
    int64_t streamRowNumber() const { return rowCount(4); }
    int64_t tranRowNumber() const { return rowCount(5); }
    int64_t mFPageRowNumber() const { return rowCount(6); }
    int64_t mBPageRowNumber() const { return rowCount(7); }
    int64_t mFileRowNumber() const { return rowCount(8); }
    int64_t mPingRowNumber() const { return rowCount(9); }
    int64_t mTranRowNumber() const { return rowCount(10); }

    // The element at `row` of the section; nullptr outside it.
    std::shared_ptr<NSObject> elementForRow(int64_t row, int64_t section) const;
    std::shared_ptr<QVNWSearchDataFullpageModel> fPageForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataBasepageModel> bPageForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataFileModel> fileForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataPingModel> pingForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataStreamModel> streamForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataTranModel> tranForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataFullMobilePageModel> mFPageForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataBaseMobilePageModel> mBPageForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataMobileFileModel> mFileForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataMobilepingModel> mPingForRowInSearchData(int64_t row) const;
    std::shared_ptr<QVNWSearchDataMobiletranModel> mTranForRowInSearchData(int64_t row) const;

    // Display strings. nullopt for a section the operation does not serve
    // (and for any section above 10); outside a section's rows ID 0, "" and
    // "N/A". Figures are shown as sent with their unit, Ping latency with "ms".
    int64_t taskIDForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskNameForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskTotalForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskFirstPaintForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskTsUserForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskAvailabilityForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskBufferForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskRebufferForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskPacketLostForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskTsConnectForRow(int64_t row, int64_t section) const;
    std::optional<std::string> taskRateDownloadForRow(int64_t row, int64_t section) const;

private:
    enum class Shape { Page, File, Ping, Stream, Tran };
    static std::optional<Shape> shapeOf(int64_t section);
    // `read(element)` for the row's element seen as its shape; `fallback` without one.
    template <class R, class Read>
    R read(int64_t row, int64_t section, Read read, R fallback) const;
    template <class Read>
    std::optional<std::string> figure(int64_t row, int64_t section, std::initializer_list<Shape> served, Read read,
                                      std::string_view unit) const;
    template <class Element>
    std::shared_ptr<Element> typedElement(int64_t row, int64_t section) const;

    std::array<std::shared_ptr<Rows>, kSections> sections_ = [] {
        std::array<std::shared_ptr<Rows>, kSections> all;
        for (auto& rows : all) rows = std::make_shared<Rows>();
        return all;
    }();
};
