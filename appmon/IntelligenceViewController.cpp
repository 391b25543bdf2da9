/*
 * Describes four chart sections and fills their headers from one report view model. ChartPage
 * sends that report through sendOwnLead, reads its outcome through leadStatus and has each header
 * filled by fillHeader. All three go through allDataVM(), so a single report supplies the texts of
 * all four headers.
 */
#include "appmon/IntelligenceViewController.h"

#include <array>
#include <string>

#include "appmon/AnalysisTexts.h"
#include "charts/ChartsViewModels.h"
#include "charts/IntelligenceView.h"

QV_REGISTER_CLASS(IntelligenceViewController, ChartPage)

namespace intelligence_page {

// The order of the sections is shared with textsOf, which picks its texts by the same index.
// Moving a section here without moving its case there would put one metric's figures under
// another's title.
ChartPageDescription makeDescription() {
    using Setter = ChartPageSection::Setter;
    auto d = ChartPageDescription::forApplication(AnalysisText::intelligencePage);
    const auto chart = [](uint64_t type) {
        return chartOfType(&ChartsIntelligenceViewModel::initWithChartsIntelligenceType, type);
    };
    d.sections = {
        {AnalysisText::crash, chart(0), Setter::Line, AnalysisText::unitPerMille},
        {AnalysisText::responseTime, chart(1), Setter::Line, AnalysisText::unitSeconds},
        {AnalysisText::httpErrorRate, chart(2), Setter::StackedArea, AnalysisText::unitPercent},
        {AnalysisText::networkErrorRate, chart(3), Setter::StackedArea, AnalysisText::unitPercent},
    };
    // Makes the report the lead instead of chart 0, which is why this class overrides both
    // sendOwnLead and leadStatus.
    d.ownLeadRequest = true;
    d.header = ChartPageDescription::Header::Intelligence;
    // No fixed height: the layout decides it, and the two estimates below stand in by screen size
    // until then.
    d.headerHeight = std::nullopt;
    d.estimatedHeaderSmall = 126;
    d.estimatedHeaderLarge = 130;
    d.footerHeight = 45;
    return d;
}

// One header's texts: mean, industry mean, then up to four figures with captions
// (a figure without caption is hidden with it).
struct HeaderTexts {
    std::string mean, industry;
    std::array<std::string, 4> figures, captions;
};

// Cases that list two figures leave the last two figures and captions as empty strings, and
// fillHeader hides a slot by its empty caption.
HeaderTexts textsOf(const AppAllReportDataViewModel& vm, size_t section) {
    namespace T = AnalysisText;
    switch (section) {
        case 0:
            return {vm.crashMeanValue(),
                    vm.crashIndustryMean(),
                    {vm.crashFindBugCount(), vm.crashCrashCount(), vm.crashUserCount(), vm.crashFixedCount()},
                    {T::foundBugs, T::crashesHappened, T::usersAffected, T::problemsFixed}};
        case 1:
            return {vm.responseMeanValue(),
                    vm.responseIndustryMean(),
                    {vm.responseThroughput(), vm.responseAllCount()},
                    {T::throughput, T::allRequests}};
        case 2:
            return {vm.httpMeanValue(),
                    vm.httpIndustryMean(),
                    {vm.httpHttpCount(), vm.httpAllCount()},
                    {T::httpErrors, T::allRequests}};
        // Meant for section 3, but any larger index would land here too, so the caller checks the
        // range first.
        default:
            return {vm.netMeanValue(),
                    vm.netIndustryMean(),
                    {vm.netNetError(), vm.netAllCount()},
                    {T::networkErrors, T::allRequests}};
    }
}

}  // namespace intelligence_page

const ChartPageDescription& IntelligenceViewController::description() const {
    static const ChartPageDescription d = intelligence_page::makeDescription();
    return d;
}

std::shared_ptr<AppAllReportDataViewModel> IntelligenceViewController::allDataVM() {
    // Made on first use, because a header may be filled before the request is sent; both must then
    // share the same object.
    if (!allDataVM_) allDataVM_ = std::make_shared<AppAllReportDataViewModel>();
    return allDataVM_;
}

void IntelligenceViewController::sendOwnLead(BaseViewModel::CompletionHandler done) {
    // Passes the page's selection as it stands now, so a reload after a picker change asks for the
    // new values.
    allDataVM()->getDataFromNetWithTimePeriod(timePeriod, version, targetId, std::move(done));
}

int64_t IntelligenceViewController::leadStatus() { return allDataVM()->status; }

void IntelligenceViewController::fillHeader(UIView& header, size_t section) {
    auto* view = dynamic_cast<IntelligenceView*>(&header);
    // A header of another class, or an index past the sections, is left untouched.
    if (!view || section >= description().sections.size()) return;
    const auto texts = intelligence_page::textsOf(*allDataVM(), section);
    view->titleLabel()->setText(description().sections[section].title);
    view->averageLabel()->setText(texts.mean);
    view->industryAverageLabel()->setText(texts.industry);
    const std::array<std::shared_ptr<UILabel>, 4> figures{view->valueLb1(), view->valueLb2(), view->valueLb3(),
                                                          view->valueLb4()};
    const std::array<std::shared_ptr<UILabel>, 4> captions{view->subtitleLb1(), view->subtitleLb2(),
                                                           view->subtitleLb3(), view->subtitleLb4()};
    for (size_t i = 0; i < figures.size(); ++i) {
        // The caption decides, not the figure: an empty figure with a caption keeps its place. In
        // section 1, slots 0 and 1 show while 2 and 3 are hidden.
        const bool shown = !texts.captions[i].empty();
        figures[i]->setText(texts.figures[i]);
        captions[i]->setText(texts.captions[i]);
        // Set in both directions, so a slot hidden by an earlier fill reappears when its caption
        // is present.
        figures[i]->setHidden(!shown);
        captions[i]->setHidden(!shown);
    }
}
