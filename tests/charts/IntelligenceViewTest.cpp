#include "charts/IntelligenceView.h"

#include <gtest/gtest.h>

#include "app/UIColorExtension.h"
#include "platform/ui/TouchDriver.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/ViewDump.h"

namespace intelligenceviewtest {
namespace {

const auto kLight = UIColor_Extension::colorFromHexCode("#eef2f6");
const auto kDim = UIColor_Extension::colorFromHexCode("#7c8fa7");

struct Section {
    std::string title;
    std::vector<std::string> captions;
    std::vector<std::string> figures;
};

const Section kCrash{"崩溃", {"找到bug", "崩溃发生", "影响用户", "修复问题"}, {"12", "340", "56", "7"}};
const Section kResponse{"响应时间", {"吞吐率", "总访问量"}, {"1.2rpm", "8800"}};

// The header as the summary page holds it: in a section-header button as wide
// as the screen, pinned to its edges, at the height its content needs.
struct Holder {
    std::shared_ptr<UIButton> button;
    std::shared_ptr<IntelligenceView> header;
};

Holder holdHeader(const Section& section) {
    Holder h;
    h.header = IntelligenceView::init();
    h.header->setBackgroundColor(UIColor_Extension::colorFromHexCode("#1d2e42"));
    h.header->titleLabel()->setText(section.title);
    h.header->averageLabel()->setText("2.3s");
    h.header->industryAverageLabel()->setText("行业均值: N/A");
    auto values = {h.header->valueLb1(), h.header->valueLb2(), h.header->valueLb3(), h.header->valueLb4()};
    auto captions = {h.header->subtitleLb1(), h.header->subtitleLb2(), h.header->subtitleLb3(),
                     h.header->subtitleLb4()};
    size_t i = 0;
    for (const auto& v : values) {
        if (i < section.figures.size()) v->setText(section.figures[i]);
        else v->setHidden(true);
        ++i;
    }
    i = 0;
    for (const auto& c : captions) {
        if (i < section.captions.size()) c->setText(section.captions[i]);
        else c->setHidden(true);
        ++i;
    }
    const double width = UIScreen::mainScreen()->bounds().size.width;
    const double height = h.header->layoutSizeForWidth(width).height;
    h.button = UIButton::buttonWithType(UIButtonTypeCustom);
    h.button->setFrame(CGRectMake(0, 0, width, height));
    h.button->addSubview(h.header);
    platform::makeConstraints(h.header, [&](platform::ConstraintMaker& make) { make.edges().equalTo(h.button); });
    h.button->layoutIfNeeded();
    return h;
}

// x of the view's left edge, from the separator's left end.
double fromSeparator(IntelligenceView& header, const std::shared_ptr<UIView>& view) {
    return view->frame().origin.x - header.dashLineView()->frame().origin.x;
}

}  // namespace

TEST(IntelligenceView, InitBuildsNothingAndTakesNoTouches) {
    auto header = IntelligenceView::init();
    EXPECT_TRUE(header->subviews().empty());
    EXPECT_FALSE(header->isUserInteractionEnabled());
    auto h = holdHeader(kCrash);
    EXPECT_EQ(platform::ui::tap(h.header), h.button);
}

TEST(IntelligenceView, ReadingOneFigureBuildsTheWholeRow) {
    auto header = IntelligenceView::init();
    auto third = header->valueLb3();
    auto panel = header->titleView();
    EXPECT_EQ(third->superview(), panel);
    EXPECT_EQ(panel->superview(), header->titleEdgeView());
    EXPECT_EQ(header->titleEdgeView()->superview(), header);
    for (const auto& v : {header->valueLb1(), header->valueLb2(), header->valueLb4()}) EXPECT_EQ(v->superview(), panel);
    // Built once: a second read is the same view, nothing added.
    const size_t count = panel->subviews().size();
    EXPECT_EQ(header->valueLb3(), third);
    EXPECT_EQ(panel->subviews().size(), count);
}

struct ScreenCase {
    double height;
    double width;
    double boxInset, labelInset, dashTop, averageTop;
    std::vector<double> starts;  // figure columns from the separator's left end
    double firstWidth;
    double titleFont, figureFont, captionFont, industryFont;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class IntelligenceLayout : public testing::TestWithParam<ScreenCase> {};

TEST_P(IntelligenceLayout, BoxSeparatorAndFigureColumns) {
    const auto& p = GetParam();
    platform::ui::DeviceProfile profile = platform::ui::DeviceProfile::forScreenHeight(p.height);
    ASSERT_EQ(profile.width, p.width);
    platform::ui::ScopedDeviceProfile screen(profile);
    auto h = holdHeader(kCrash);
    auto& header = *h.header;

    EXPECT_EQ(header.titleEdgeView()->frame(),
              CGRectMake(p.boxInset, 0, p.width - 2 * p.boxInset, header.frame().size.height));
    EXPECT_EQ(header.titleEdgeView()->layer()->cornerRadius, 3);
    EXPECT_TRUE(header.titleEdgeView()->clipsToBounds());
    EXPECT_EQ(header.titleView()->frame(),
              CGRectInset(CGRectMake(0, 0, p.width - 2 * p.boxInset, header.frame().size.height), 1, 1));
    EXPECT_EQ(header.dashLineView()->frame(),
              CGRectMake(p.labelInset, p.dashTop, p.width - 2 * p.boxInset - 2 - 2 * p.labelInset, 0.5));
    EXPECT_EQ(header.titleLabel()->frame().origin, CGPointMake(p.labelInset, 20));
    EXPECT_EQ(header.averageLabel()->frame().origin.y, p.averageTop);
    EXPECT_EQ(CGRectGetMaxX(header.averageLabel()->frame()), header.titleView()->frame().size.width - p.labelInset);
    EXPECT_EQ(CGRectGetMaxX(header.industryAverageLabel()->frame()), CGRectGetMaxX(header.averageLabel()->frame()));
    EXPECT_EQ(CGRectGetMaxY(header.industryAverageLabel()->frame()), p.dashTop - 10);

    const std::vector<std::shared_ptr<UILabel>> figures{header.valueLb1(), header.valueLb2(), header.valueLb3(),
                                                        header.valueLb4()};
    const std::vector<std::shared_ptr<UILabel>> captions{header.subtitleLb1(), header.subtitleLb2(),
                                                         header.subtitleLb3(), header.subtitleLb4()};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(fromSeparator(header, figures[i]), p.starts[i], 1e-9);
        EXPECT_EQ(figures[i]->frame().origin.y, p.dashTop + 0.5 + 15);
        EXPECT_EQ(captions[i]->frame().origin.x, figures[i]->frame().origin.x);
        EXPECT_EQ(captions[i]->frame().size.width, figures[i]->frame().size.width);
        EXPECT_EQ(captions[i]->frame().origin.y, CGRectGetMaxY(figures[0]->frame()) + 10);
        EXPECT_EQ(figures[i]->font()->pointSize(), p.figureFont);
        EXPECT_EQ(captions[i]->font()->pointSize(), p.captionFont);
        EXPECT_TRUE(platform::ui::sameColor(figures[i]->textColor(), kLight));
        EXPECT_TRUE(platform::ui::sameColor(captions[i]->textColor(), kDim));
        EXPECT_EQ(figures[i]->numberOfLines(), 0);
        EXPECT_EQ(figures[i]->adjustsFontSizeToFitWidth, i != 0);
        EXPECT_TRUE(captions[i]->adjustsFontSizeToFitWidth);
        // Each figure ends a point before the next one starts.
        if (i < 3) {
            EXPECT_NEAR(CGRectGetMaxX(figures[i]->frame()), figures[i + 1]->frame().origin.x - 1, 1e-9);
        }
    }
    EXPECT_NEAR(figures[0]->frame().size.width, p.firstWidth, 1e-9);
    // The last column ends at the separator's right end.
    EXPECT_NEAR(CGRectGetMaxX(figures[3]->frame()), CGRectGetMaxX(header.dashLineView()->frame()), 1e-9);
    // The content fills the header exactly: the first caption keeps its own height.
    EXPECT_NEAR(captions[0]->frame().size.height, captions[0]->layoutSizeForWidth(p.firstWidth).height, 1e-9);
    EXPECT_NEAR(CGRectGetMaxY(captions[0]->frame()), header.titleView()->frame().size.height - 15, 1e-9);

    EXPECT_EQ(header.titleLabel()->font()->pointSize(), p.titleFont);
    EXPECT_TRUE(header.titleLabel()->adjustsFontSizeToFitWidth);
    EXPECT_EQ(header.averageLabel()->font()->pointSize(), p.titleFont);
    EXPECT_FALSE(header.averageLabel()->adjustsFontSizeToFitWidth);
    EXPECT_EQ(header.industryAverageLabel()->font()->pointSize(), p.industryFont);
    EXPECT_TRUE(platform::ui::sameColor(header.industryAverageLabel()->textColor(), kDim));
}

INSTANTIATE_TEST_SUITE_P(Screens, IntelligenceLayout,
                         testing::Values(ScreenCase{480, 320, 7, 7, 60, 5, {0, 73, 146, 219}, 72, 15, 13, 11, 12},
                                         ScreenCase{568, 320, 7, 7, 60, 5, {0, 73, 146, 219}, 72, 15, 13, 11, 12},
                                         ScreenCase{667, 375, 10, 15, 62, 15, {0, 80.5, 162, 243.5}, 79.5, 16, 14,
                                                    12, 13},
                                         ScreenCase{736, 414, 10, 15, 62, 15,
                                                    {0, 394 * 163.0 / 710 - 1, 2 * 394 * 163.0 / 710 - 1,
                                                     3 * 394 * 163.0 / 710 - 1},
                                                    394 * 163.0 / 710 - 2, 16, 14, 12, 13}),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                             return "Height" + std::to_string(int(info.param.height));
                         });

TEST(IntelligenceView, ShowsTheSectionTextsAndKeepsHiddenColumnsInPlace) {
    auto crash = holdHeader(kCrash);
    auto response = holdHeader(kResponse);
    EXPECT_EQ(response.header->valueLb1()->frame(), crash.header->valueLb1()->frame());
    EXPECT_EQ(response.header->valueLb2()->frame(), crash.header->valueLb2()->frame());

    auto dump = platform::ui::dumpViewTree(response.header);
    for (const char* text : {"\"响应时间\"", "\"2.3s\"", "\"行业均值: N/A\"", "\"1.2rpm\"", "\"8800\"", "\"吞吐率\"",
                             "\"总访问量\""})
        EXPECT_NE(dump.find(text), std::string::npos) << text;
    EXPECT_EQ(dump.find("\"\""), std::string::npos);  // the hidden third and fourth pairs
    auto crashDump = platform::ui::dumpViewTree(crash.header);
    for (const auto& caption : kCrash.captions) EXPECT_NE(crashDump.find("\"" + caption + "\""), std::string::npos);
}

TEST(IntelligenceView, DrawingGivesEachBoxOneGradientAndTheSeparatorOneDashedLine) {
    auto h = holdHeader(kCrash);
    for (int pass = 0; pass < 3; ++pass) {
        h.header->setNeedsDisplay();
        h.header->displayIfNeeded();
    }
    auto gradients = [](const std::shared_ptr<UIView>& view) {
        std::vector<std::shared_ptr<CAGradientLayer>> out;
        for (const auto& layer : view->layer()->sublayers())
            if (auto g = std::dynamic_pointer_cast<CAGradientLayer>(layer)) out.push_back(g);
        return out;
    };
    struct Box {
        std::shared_ptr<UIView> view;
        const char* top;
        const char* bottom;
    };
    for (const auto& box : {Box{h.header->titleEdgeView(), "#838c97", "#4a5868"},
                            Box{h.header->titleView(), "465464", "344355"}}) {
        SCOPED_TRACE(box.top);
        auto found = gradients(box.view);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(box.view->layer()->sublayers().front(), found[0]);
        EXPECT_EQ(found[0]->frame(), CGRectMake(0, 0, box.view->frame().size.width, box.view->frame().size.height));
        EXPECT_EQ(found[0]->cornerRadius, 3);
        EXPECT_TRUE(found[0]->masksToBounds);
        ASSERT_EQ(found[0]->colors.size(), 2u);
        EXPECT_TRUE(platform::ui::sameColor(found[0]->colors[0], UIColor_Extension::colorFromHexCode(box.top)));
        EXPECT_TRUE(platform::ui::sameColor(found[0]->colors[1], UIColor_Extension::colorFromHexCode(box.bottom)));
        EXPECT_TRUE(found[0]->locations.empty());
    }
    const auto& dashLayers = h.header->dashLineView()->layer()->sublayers();
    ASSERT_EQ(dashLayers.size(), 1u);
    auto dash = std::dynamic_pointer_cast<CAShapeLayer>(dashLayers[0]);
    ASSERT_TRUE(dash);
    EXPECT_EQ(dash->lineDashPattern, (std::vector<double>{2, 1}));
    EXPECT_TRUE(platform::ui::sameColor(dash->strokeColor, UIColor_Extension::colorFromHexCode("#6f7a86")));
}
}  // namespace intelligenceviewtest
