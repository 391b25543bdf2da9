#include "platform/ui/UIView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UIBezierPath.h"

namespace {

// Records its move hooks (as messages, so subclass overrides are seen) and draws a fill.
class HookView : public UIView {
    QV_OBJECT(HookView)
public:
    std::vector<std::string>* log = nullptr;
    int layouts = 0;

protected:
    void didMoveToSuperviewImpl() override {
        if (log) log->push_back(std::string("superview:") + (superview() ? "set" : "nil"));
    }
    void willMoveToSuperviewImpl(std::shared_ptr<UIView> next) override {
        if (log) log->push_back(std::string("will:") + (next ? "set" : "nil"));
    }
    void layoutSubviewsImpl() override {
        UIView::layoutSubviewsImpl();
        ++layouts;
    }
    void drawRect(CGRect rect) override {
        CGContextRef c = UIGraphicsGetCurrentContext();
        CGContextSetFillColorWithColor(c, UIColor::redColor());
        CGContextFillRect(c, rect);
        auto path = UIBezierPath::bezierPathWithRoundedRect(rect, 5);
        path->lineWidth = 2;
        UIColor::blueColor()->setStroke();
        path->stroke();
    }
};

}  // namespace

QV_REGISTER_CLASS(HookView, UIView)

TEST(ViewTree, OrderOperationsKeepOneParentAndRefuseCycles) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 100, 100));
    auto a = UIView::make<UIView>(), b = UIView::make<UIView>(), c = UIView::make<UIView>();
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, 0);
    EXPECT_EQ(root->subviews(), (std::vector{c, a, b}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(root->subviews(), (std::vector{a, b, c}));
    root->sendSubviewToBack(b);
    root->insertSubviewAbove(a, c);
    EXPECT_EQ(root->subviews(), (std::vector{b, c, a}));
    root->insertSubviewBelow(c, b);
    EXPECT_EQ(root->subviews(), (std::vector{c, b, a}));

    // Moving a view to another parent takes it out of the first; a parent cannot go below its child.
    b->addSubview(a);
    EXPECT_EQ(root->subviews(), (std::vector{c, b}));
    EXPECT_EQ(a->superview(), b);
    a->addSubview(root);
    EXPECT_EQ(root->superview(), nullptr);
    a->addSubview(a);
    EXPECT_TRUE(a->subviews().empty());

    a->setTag(7);
    EXPECT_EQ(root->viewWithTag(7), a);
    EXPECT_EQ(root->viewWithTag(8), nullptr);
    a->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_TRUE(b->subviews().empty());
}

TEST(ViewTree, MoveHooksRunAsMessagesOnOverridingSubclasses) {
    std::vector<std::string> log;
    auto root = UIView::make<UIView>();
    auto v = UIView::make<HookView>();
    v->log = &log;
    root->addSubview(v);
    v->removeFromSuperview();
    v->removeFromSuperview();  // no parent: nothing happens
    EXPECT_EQ(log, (std::vector<std::string>{"will:set", "superview:set", "will:nil", "superview:nil"}));
    EXPECT_TRUE(v->respondsToSelector(QV_SEL("didMoveToSuperview")));
}

TEST(ViewTree, ConvertsPointsThroughFramesAndScrolledBounds) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 320, 480));
    auto panel = UIView::initWithFrame(CGRectMake(10, 20, 200, 200));
    auto inner = UIView::initWithFrame(CGRectMake(5, 5, 50, 50));
    root->addSubview(panel);
    panel->addSubview(inner);
    EXPECT_EQ(inner->convertPoint({1, 1}, root), (CGPoint{16, 26}));
    EXPECT_EQ(root->convertPoint({16, 26}, inner), (CGPoint{1, 1}));
    panel->setBounds(CGRectMake(0, 100, 200, 200));  // scrolled down by 100
    EXPECT_EQ(inner->convertPoint({0, 0}, root), (CGPoint{15, -75}));
    EXPECT_EQ(inner->convertRect(CGRectMake(0, 0, 4, 4), nullptr), CGRectMake(15, -75, 4, 4));
    EXPECT_EQ(NSStringFromCGRect(CGRectMake(1.5, 2, 3, 4)), "{{1.5, 2}, {3, 4}}");
}

TEST(ViewTree, HitTestSkipsHiddenTransparentAndNonInteractiveSubtrees) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 100, 100));
    auto back = UIView::initWithFrame(CGRectMake(0, 0, 100, 100));
    auto front = UIView::initWithFrame(CGRectMake(0, 0, 50, 50));
    auto child = UIView::initWithFrame(CGRectMake(0, 0, 10, 10));
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(child);
    EXPECT_EQ(root->hitTest({5, 5}, nullptr), child);
    EXPECT_EQ(root->hitTest({60, 60}, nullptr), back);

    struct Case {
        const char* what;
        std::function<void()> apply, undo;
    } cases[] = {
        {"hidden", [&] { front->setHidden(true); }, [&] { front->setHidden(false); }},
        {"alpha", [&] { front->setAlpha(0.005); }, [&] { front->setAlpha(1); }},
        {"interaction off", [&] { front->setUserInteractionEnabled(false); },
         [&] { front->setUserInteractionEnabled(true); }},
    };
    for (const auto& c : cases) {
        c.apply();
        EXPECT_EQ(root->hitTest({5, 5}, nullptr), back) << c.what;
        c.undo();
    }
    // A subview outside its parent's bounds cannot be reached.
    child->setFrame(CGRectMake(60, 60, 10, 10));
    EXPECT_EQ(root->hitTest({65, 65}, nullptr), back);
}

TEST(ViewTree, LayoutRunsOncePerMarkAndDrawingIsRecorded) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 100, 100));
    auto v = UIView::make<HookView>(CGRectMake(0, 0, 40, 20));
    root->addSubview(v);
    root->layoutIfNeeded();
    root->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 1);
    v->setFrame(CGRectMake(0, 0, 40, 30));  // a new size needs a new layout
    root->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    v->setFrame(CGRectMake(5, 0, 40, 30));  // a move does not
    root->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);

    EXPECT_EQ(v->drawCount(), 1);
    auto fills = v->lastDrawing().operationsOfKind(DrawOperation::Kind::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, CGRectMake(0, 0, 40, 20));
    EXPECT_EQ(fills[0].color->hexString(), "#ff0000ff");
    auto strokes = v->lastDrawing().operationsOfKind(DrawOperation::Kind::StrokePath);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].lineWidth, 2);
    EXPECT_EQ(strokes[0].path->pathText(), "RR 0 0 40 20 r5");
    v->setNeedsDisplay();
    root->layoutIfNeeded();
    EXPECT_EQ(v->drawCount(), 2);
    EXPECT_EQ(v->lastDrawing().operationsOfKind(DrawOperation::Kind::FillRect)[0].rect, CGRectMake(0, 0, 40, 30));
}
