// The all-report figures of one application for the intelligence page's section
// headers: the last reply and the display text of each figure, with its number
// format, trailing-zero rule, unit and the text of a missing figure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/BaseViewModel.h"
#include "appmon/AppAllReportModel.h"

class AppAllReportDataViewModel : public BaseViewModel {
    QV_OBJECT(AppAllReportDataViewModel)
public:
    // The last reply that came without a transport error (nullptr before the
    // first, and after a reply that is no JSON object) and its status (0 then).
    std::shared_ptr<AppAllReportModel> model;
    int64_t status = 0;

    // Asks for the figures of the application stored under "mobileAppId" at this
    // moment, whatever identifier is passed. Only the newest request's reply is
    // kept, whatever its status; an older one completes as superseded. The
    // completion always runs on the main thread, with the transport error or none.
    void getDataFromNetWithTimePeriod(const std::optional<std::string>& timePeriod,
                                      const std::optional<std::string>& mobileAppVersionFilterId,
                                      const std::optional<std::string>& mobileAppId, CompletionHandler completion);

    // Display texts, read from the current reply on each call. A missing figure is
    // "N/A" ("行业均值: N/A" for an industry mean), with no unit. A mean or rate
    // whose text has three or more characters after its last "." is formatted
    // again from its leading number (no number reads 0) and loses trailing zeros;
    // other texts stay as received. Counts stay as received.
    std::string crashMeanValue() const;        // "0.1234" -> "0.12‰"
    std::string crashIndustryMean() const;     // "行业均值: 0.12‰"
    std::string crashFindBugCount() const;     // "12个"
    std::string crashCrashCount() const;
    std::string crashUserCount() const;
    std::string crashFixedCount() const;
    std::string responseMeanValue() const;     // "1.2000" -> "1.2s"
    std::string responseIndustryMean() const;
    std::string responseThroughput() const;    // "1234.56789" -> "1234.5679rpm"
    std::string responseAllCount() const;
    std::string httpMeanValue() const;         // "%"
    std::string httpIndustryMean() const;
    std::string httpHttpCount() const;
    std::string httpAllCount() const;
    std::string netMeanValue() const;          // keeps two decimals: "1.503" -> "1.50%"
    std::string netIndustryMean() const;
    std::string netNetError() const;
    std::string netAllCount() const;

private:
    const AppAllReportDataCrashModel* crash() const;
    const AppAllReportDataResponseModel* response() const;
    const AppAllReportDataHttpModel* http() const;
    const AppAllReportDataNetModel* net() const;
};
