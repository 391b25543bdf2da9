#include "appmon/KeyUrlIntelligenceViewController.h"

#include "appmon/AnalysisTexts.h"
#include "charts/ChartsViewModels.h"

QV_REGISTER_CLASS(KeyUrlIntelligenceViewController, ChartPage)

const ChartPageDescription& KeyUrlIntelligenceViewController::description() const {
    static const ChartPageDescription d = [] {
        using Setter = ChartPageSection::Setter;
        using Average = ChartPageSection::Average;
        namespace T = AnalysisText;
        auto d = ChartPageDescription::forKeyUrl(T::keyUrlIntelligencePage);
        const auto chart = [](uint64_t type) {
            return chartOfType(&ChartsKeyUrlSummaryViewModel::initWithChartsKeyUrlSummaryType, type);
        };
        d.sections = {
            {T::httpResponseParts, chart(0), Setter::StackedArea, T::unitSeconds, Average::Chart},
            {T::throughput, chart(1), Setter::Line, T::unitPerMinute, Average::Chart},
            {T::httpAndNetworkErrorRate, chart(2), Setter::StackedArea, T::unitPercent, Average::Chart},
            {T::transferredData, chart(3), Setter::StackedArea, T::unitKilobytes, Average::Chart},
        };
        return d;
    }();
    return d;
}
