// The application's intelligence summary, the first tab of its container: crash
// rate, response time and the HTTP and network error rates, each header carrying
// the application's all-report figures with the industry mean.
#pragma once

#include <memory>

#include "appmon/AppAllReportDataViewModel.h"
#include "appmon/ChartPage.h"

class IntelligenceView;

class IntelligenceViewController : public ChartPage {
    QV_OBJECT(IntelligenceViewController)
public:
    // Made on first use.
    std::shared_ptr<AppAllReportDataViewModel> allDataVM();

protected:
    const ChartPageDescription& description() const override;
    void sendOwnLead(BaseViewModel::CompletionHandler done) override;
    int64_t leadStatus() override;
    void fillHeader(UIView& header, size_t section) override;

private:
    std::shared_ptr<AppAllReportDataViewModel> allDataVM_;
};
