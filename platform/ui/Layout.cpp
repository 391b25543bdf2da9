#include "platform/ui/Layout.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/ui/UIView.h"

namespace platform {

using Target = LayoutConstraint::Target;

bool LayoutConstraint::sameTarget(const LayoutConstraint& o) const {
    return first == o.first && relation == o.relation && target == o.target && secondAttribute == o.secondAttribute &&
           !second.owner_before(o.second) && !o.second.owner_before(second);
}

// --- builder --------------------------------------------------------------------

ConstraintDescription& ConstraintDescription::add(LayoutAttribute a) {
    attributes_.push_back(a);
    return *this;
}

ConstraintDescription& ConstraintDescription::relate(LayoutRelation relation, const std::shared_ptr<UIView>& view,
                                                     std::optional<LayoutAttribute> attribute) {
    relation_ = relation;
    view_ = view;
    target_ = view ? Target::View : Target::Superview;
    secondAttribute_ = attribute;
    return *this;
}

ConstraintDescription& ConstraintDescription::relateConstant(LayoutRelation relation, double constant) {
    relation_ = relation;
    target_ = Target::Constant;
    constant_ = constant;
    return *this;
}

ConstraintDescription& ConstraintDescription::equalTo(CGSize size) {
    relation_ = LayoutRelation::Equal;
    target_ = Target::Constant;
    sizeConstant_ = size;
    return *this;
}

ConstraintDescription& ConstraintDescription::offset(double value) {
    constant_ += value;
    return *this;
}

ConstraintDescription& ConstraintDescription::insets(UIEdgeInsets insets) {
    insets_ = insets;
    return *this;
}

ConstraintDescription& ConstraintDescription::multipliedBy(double m) {
    multiplier_ = m;
    return *this;
}

namespace {
double insetFor(LayoutAttribute a, const UIEdgeInsets& i) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::LeftMargin: return i.left;
        case LayoutAttribute::Top:
        case LayoutAttribute::TopMargin: return i.top;
        case LayoutAttribute::Right:
        case LayoutAttribute::RightMargin: return -i.right;
        case LayoutAttribute::Bottom:
        case LayoutAttribute::BottomMargin: return -i.bottom;
        case LayoutAttribute::Width: return -(i.left + i.right);
        case LayoutAttribute::Height: return -(i.top + i.bottom);
        default: return 0;
    }
}
}  // namespace

std::vector<LayoutConstraint> ConstraintDescription::constraints() const {
    std::vector<LayoutConstraint> out;
    for (LayoutAttribute a : attributes_) {
        LayoutConstraint c;
        c.first = a;
        c.relation = relation_;
        c.target = target_;
        c.second = view_;
        c.secondAttribute = secondAttribute_.value_or(a);
        c.multiplier = multiplier_;
        c.constant = constant_ + insetFor(a, insets_);
        if (sizeConstant_) c.constant = a == LayoutAttribute::Height ? sizeConstant_->height : sizeConstant_->width;
        out.push_back(c);
    }
    return out;
}

ConstraintDescription& ConstraintMaker::next() {
    descriptions_.push_back(std::make_unique<ConstraintDescription>());
    return *descriptions_.back();
}

std::vector<LayoutConstraint> ConstraintMaker::constraints() const {
    std::vector<LayoutConstraint> out;
    for (const auto& d : descriptions_) {
        auto list = d->constraints();
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

namespace {
enum class Mode { Make, Update, Remake };

void install(const std::shared_ptr<UIView>& view, const ConstraintBlock& block, Mode mode) {
    if (!view || !block) return;
    ConstraintMaker maker;
    block(maker);
    auto& list = view->constraints();
    if (mode == Mode::Remake) list.clear();
    for (const auto& c : maker.constraints()) {
        auto same = std::find_if(list.begin(), list.end(), [&](const auto& old) { return old.sameTarget(c); });
        if (mode == Mode::Update && same != list.end()) {
            *same = c;
        } else {
            list.push_back(c);
        }
    }
    view->setNeedsLayout();
    if (auto parent = view->superview()) parent->setNeedsLayout();
}
}  // namespace

void makeConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block) {
    install(view, block, Mode::Make);
}
void updateConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block) {
    install(view, block, Mode::Update);
}
void remakeConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block) {
    install(view, block, Mode::Remake);
}

// --- resolver -------------------------------------------------------------------

namespace {

bool isHorizontal(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Right:
        case LayoutAttribute::Width:
        case LayoutAttribute::CenterX:
        case LayoutAttribute::LeftMargin:
        case LayoutAttribute::RightMargin:
        case LayoutAttribute::CenterXWithinMargins: return true;
        default: return false;
    }
}

double valueOf(const CGRect& r, LayoutAttribute a, const UIEdgeInsets& m) {
    double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    switch (a) {
        case LayoutAttribute::Left: return x;
        case LayoutAttribute::Right: return x + w;
        case LayoutAttribute::Top: return y;
        case LayoutAttribute::Bottom: return y + h;
        case LayoutAttribute::Width: return w;
        case LayoutAttribute::Height: return h;
        case LayoutAttribute::CenterX: return x + w / 2;
        case LayoutAttribute::CenterY: return y + h / 2;
        case LayoutAttribute::LeftMargin: return x + m.left;
        case LayoutAttribute::RightMargin: return x + w - m.right;
        case LayoutAttribute::TopMargin: return y + m.top;
        case LayoutAttribute::BottomMargin: return y + h - m.bottom;
        case LayoutAttribute::CenterXWithinMargins: return x + (m.left + w - m.right) / 2;
        case LayoutAttribute::CenterYWithinMargins: return y + (m.top + h - m.bottom) / 2;
    }
    return 0;
}

// Which part of an axis an attribute fixes, and the margin to take off when it is a margin attribute.
enum class Part { Start, End, Center, Size };
Part partOf(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Top:
        case LayoutAttribute::LeftMargin:
        case LayoutAttribute::TopMargin: return Part::Start;
        case LayoutAttribute::Right:
        case LayoutAttribute::Bottom:
        case LayoutAttribute::RightMargin:
        case LayoutAttribute::BottomMargin: return Part::End;
        case LayoutAttribute::Width:
        case LayoutAttribute::Height: return Part::Size;
        default: return Part::Center;
    }
}
double ownMargin(LayoutAttribute a, const UIEdgeInsets& m) {
    switch (a) {
        case LayoutAttribute::LeftMargin: return m.left;
        case LayoutAttribute::TopMargin: return m.top;
        case LayoutAttribute::RightMargin: return -m.right;
        case LayoutAttribute::BottomMargin: return -m.bottom;
        case LayoutAttribute::CenterXWithinMargins: return (m.left - m.right) / 2;
        case LayoutAttribute::CenterYWithinMargins: return (m.top - m.bottom) / 2;
        default: return 0;
    }
}

struct AxisTerms {
    std::optional<double> start, end, center, size;
    std::optional<double> sizeMin, sizeMax, endMax, endMin, startMin, startMax;
};

class Resolver {
public:
    explicit Resolver(UIView& parent, bool measuring = false)
        : parent_(parent), parentPtr_(std::static_pointer_cast<UIView>(parent.self())), measuring_(measuring) {}
    std::optional<double> contentHeight() const { return contentHeight_; }

    void run() {
        for (const auto& sub : std::vector(parent_.subviews())) resolve(sub);
        if (measuring_ || (!contentWidth_ && !contentHeight_)) return;
        CGSize size = parent_.frame().size;
        parent_.setConstrainedContentSize({contentWidth_.value_or(size.width), contentHeight_.value_or(size.height)});
    }

private:
    void resolve(const std::shared_ptr<UIView>& view) {
        if (view->constraints().empty() || done_.count(view.get())) return;
        if (!visiting_.insert(view.get()).second) return;  // a cycle: use the frame as it is
        CGRect frame = view->frame();
        AxisTerms h = terms(*view, true, frame);
        auto [x, w] = solve(h, frame.origin.x, frame.size.width, [&] {
            return view->layoutSizeForWidth(UIViewNoIntrinsicMetric).width;
        });
        frame.origin.x = x;
        frame.size.width = w;
        AxisTerms v = terms(*view, false, frame);
        // frame.size.width, not w: clang before 16 cannot capture a structured binding.
        auto [y, hgt] = solve(v, frame.origin.y, frame.size.height,
                              [&] { return view->layoutSizeForWidth(frame.size.width).height; });
        frame.origin.y = y;
        frame.size.height = hgt;
        view->setFrame(frame);
        visiting_.erase(view.get());
        done_.insert(view.get());
        noteContentEdges(*view, frame);
    }

    // An edge pinned to the far side of a view whose subviews size its content.
    bool isContentEdge(const LayoutConstraint& c) const {
        if (measuring_) {
            if (c.first != LayoutAttribute::Bottom) return false;
        } else if (!parent_.constraintsSizeContent() ||
                   (c.first != LayoutAttribute::Right && c.first != LayoutAttribute::Bottom)) {
            return false;
        }
        return c.target == Target::Superview || (c.target == Target::View && c.second.lock() == parentPtr_);
    }

    void noteContentEdges(UIView& view, const CGRect& frame) {
        const UIEdgeInsets margins = parent_.layoutMargins();
        for (const auto& c : view.constraints()) {
            if (!isContentEdge(c)) continue;
            // An edge pinned to the parent's margin leaves the margin below or beside it.
            const bool toMargin = c.target == Target::View;
            if (c.first == LayoutAttribute::Right) {
                double margin = toMargin && c.secondAttribute == LayoutAttribute::RightMargin ? margins.right : 0;
                contentWidth_ =
                    std::max(contentWidth_.value_or(0), frame.origin.x + frame.size.width - c.constant + margin);
            } else {
                double margin = toMargin && c.secondAttribute == LayoutAttribute::BottomMargin ? margins.bottom : 0;
                contentHeight_ =
                    std::max(contentHeight_.value_or(0), frame.origin.y + frame.size.height - c.constant + margin);
            }
        }
    }

    // The rectangle of `target` in the parent's coordinates.
    std::optional<CGRect> rectOf(const std::shared_ptr<UIView>& target, UIView& view, const CGRect& current) {
        if (target.get() == &parent_) return CGRectMake(0, 0, parent_.frame().size.width, parent_.frame().size.height);
        if (target.get() == &view) return current;
        if (target->superview().get() == &parent_) {
            resolve(target);
            return target->frame();
        }
        return target->convertRect(target->bounds(), parentPtr_);
    }

    AxisTerms terms(UIView& view, bool horizontal, const CGRect& current) {
        AxisTerms t;
        for (const auto& c : view.constraints()) {
            if (isHorizontal(c.first) != horizontal) continue;
            Part part = partOf(c.first);
            double value;
            if (c.target == Target::Constant && part == Part::Size) {
                value = c.constant;
            } else {
                std::shared_ptr<UIView> target = c.target == Target::View ? c.second.lock() : parentPtr_;
                if (!target || isContentEdge(c)) continue;
                auto rect = rectOf(target, view, current);
                if (!rect) continue;
                LayoutAttribute second = c.target == Target::Constant ? c.first : c.secondAttribute;
                value = valueOf(*rect, second, target->layoutMargins()) * c.multiplier + c.constant;
            }
            value -= ownMargin(c.first, view.layoutMargins());
            auto set = [&](std::optional<double>& eq, std::optional<double>& le, std::optional<double>& ge) {
                if (c.relation == LayoutRelation::Equal) eq = value;
                else if (c.relation == LayoutRelation::LessOrEqual) le = le ? std::min(*le, value) : value;
                else ge = ge ? std::max(*ge, value) : value;
            };
            std::optional<double> unused;
            switch (part) {
                case Part::Start: set(t.start, t.startMax, t.startMin); break;
                case Part::End: set(t.end, t.endMax, t.endMin); break;
                case Part::Center: set(t.center, unused, unused); break;
                case Part::Size: set(t.size, t.sizeMax, t.sizeMin); break;
            }
        }
        return t;
    }

    template <class Intrinsic>
    static std::pair<double, double> solve(const AxisTerms& t, double origin, double size, Intrinsic intrinsic) {
        auto openSize = [&]() {
            double s = intrinsic();
            return s >= 0 ? s : size;
        };
        bool sizeFixed = t.size.has_value();
        double s = t.size.value_or(0);
        if (t.start && t.end) {
            origin = *t.start;
            s = *t.end - *t.start;
            sizeFixed = true;
        } else if (t.start) {
            origin = *t.start;
            if (!sizeFixed) s = t.center ? 2 * (*t.center - origin) : openSize();
        } else if (t.end) {
            if (!sizeFixed) s = t.center ? 2 * (*t.end - *t.center) : openSize();
            origin = *t.end - s;
        } else if (t.center) {
            if (!sizeFixed) s = openSize();
            origin = *t.center - s / 2;
        } else if (!sizeFixed) {
            s = openSize();
        }
        if (t.sizeMax && s > *t.sizeMax) s = *t.sizeMax;
        if (t.sizeMin && s < *t.sizeMin) s = *t.sizeMin;
        if (t.startMin && origin < *t.startMin) origin = *t.startMin;
        if (t.startMax && origin > *t.startMax) origin = *t.startMax;
        if (t.endMax && origin + s > *t.endMax) {
            if (t.start) s = *t.endMax - origin;
            else origin = *t.endMax - s;
        }
        if (t.endMin && origin + s < *t.endMin) {
            if (t.start) s = *t.endMin - origin;
            else origin = *t.endMin - s;
        }
        return {origin, s};
    }

    UIView& parent_;
    std::shared_ptr<UIView> parentPtr_;
    std::set<UIView*> done_;
    std::set<UIView*> visiting_;
    bool measuring_;
    std::optional<double> contentWidth_, contentHeight_;
};

}  // namespace

void resolveSubviewConstraints(UIView& parent) { Resolver(parent).run(); }

namespace {

// The height that the container's subviews pinning their bottoms to it need at
// `width`; nullopt when none does. A subview that holds such content itself (a
// card around its labels) first takes the height its own content needs, so rows
// size themselves through nested containers.
std::optional<double> pinnedContentHeight(UIView& container, double width) {
    CGRect f = container.frame();
    container.setFrame(CGRectMake(f.origin.x, f.origin.y, width, f.size.height));
    auto measure = [&container] {
        Resolver resolver(container, true);
        resolver.run();
        return resolver.contentHeight();
    };
    auto height = measure();
    bool resized = false;
    for (const auto& sub : std::vector(container.subviews())) {
        if (sub->constraints().empty() || sub->subviews().empty()) continue;
        CGRect s = sub->frame();
        auto inner = pinnedContentHeight(*sub, s.size.width);
        sub->setFrame(CGRectMake(s.origin.x, s.origin.y, s.size.width, inner.value_or(s.size.height)));
        resized = resized || inner.has_value();
    }
    if (resized) height = measure();
    return height;
}

}  // namespace

double fittingHeight(UIView& container, double width) {
    CGRect f = container.frame();
    double height = 0;
    if (auto h = pinnedContentHeight(container, width)) {
        height = *h;
    } else {
        for (const auto& sub : container.subviews()) height = std::max(height, CGRectGetMaxY(sub->frame()));
    }
    container.setFrame(CGRectMake(f.origin.x, f.origin.y, width, height));
    return height;
}

}  // namespace platform
