/*
 * Describes three foldable error charts on the application's selection keys and leaves loading,
 * folding and drawing to ChartPage. It has no lead request of its own, so the chart of section 0
 * takes that role.
 */
#include "appmon/ErrorViewController.h"

#include "appmon/AnalysisTexts.h"
#include "charts/ChartsViewModels.h"

QV_REGISTER_CLASS(ErrorViewController, ChartPage)

const ChartPageDescription& ErrorViewController::description() const {
    static const ChartPageDescription d = [] {
        using Setter = ChartPageSection::Setter;
        using Average = ChartPageSection::Average;
        auto d = ChartPageDescription::forApplication(AnalysisText::errorPage);
        const auto chart = [](uint64_t type) {
            return chartOfType(&ChartsErrorViewModel::initWithChartsErrorType, type);
        };
        // Only the first section names an average; the other two keep the default None, which
        // leaves their header label empty.
        d.sections = {
            {AnalysisText::topHostHttpErrorRate, chart(0), Setter::Line, AnalysisText::unitPercent, Average::Chart},
            {AnalysisText::topHttpErrorTypes, chart(1), Setter::StackedArea, AnalysisText::unitPercent},
            {AnalysisText::topNetworkErrorTypes, chart(2), Setter::StackedArea, AnalysisText::unitPercent},
        };
        return d;
    }();
    return d;
}
