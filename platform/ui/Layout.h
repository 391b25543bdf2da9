// A small constraint builder: each view keeps constraints on its own edges, sizes
// and centre (against its superview, a sibling or a constant); they are resolved
// into the view's frame when its superview lays out. Written like the outside
// package, translated to C++:
//   platform::makeConstraints(label, [&](platform::ConstraintMaker& make) {
//       make.left().equalTo(superview).offset(10);
//       make.top().equalTo(button, platform::LayoutAttribute::Bottom).offset(5);
//       make.width().equalTo(100);
//   });
#pragma once

#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

class UIView;

namespace platform {

enum class LayoutAttribute {
    Left, Right, Top, Bottom, Width, Height, CenterX, CenterY,
    LeftMargin, RightMargin, TopMargin, BottomMargin, CenterXWithinMargins, CenterYWithinMargins,
};
enum class LayoutRelation { Equal, LessOrEqual, GreaterOrEqual };

// first (relation) target.secondAttribute * multiplier + constant. A constant
// target: an edge or centre counts from the superview's same attribute, a size is the constant.
struct LayoutConstraint {
    enum class Target { Constant, Superview, View };
    LayoutAttribute first = LayoutAttribute::Left;
    LayoutRelation relation = LayoutRelation::Equal;
    Target target = Target::Constant;
    std::weak_ptr<UIView> second;
    LayoutAttribute secondAttribute = LayoutAttribute::Left;
    double multiplier = 1;
    double constant = 0;
    bool sameTarget(const LayoutConstraint& other) const;
};

// One chained statement of the maker.
class ConstraintDescription {
public:
    ConstraintDescription& left() { return add(LayoutAttribute::Left); }
    ConstraintDescription& right() { return add(LayoutAttribute::Right); }
    ConstraintDescription& leading() { return add(LayoutAttribute::Left); }
    ConstraintDescription& trailing() { return add(LayoutAttribute::Right); }
    ConstraintDescription& top() { return add(LayoutAttribute::Top); }
    ConstraintDescription& bottom() { return add(LayoutAttribute::Bottom); }
    ConstraintDescription& width() { return add(LayoutAttribute::Width); }
    ConstraintDescription& height() { return add(LayoutAttribute::Height); }
    ConstraintDescription& centerX() { return add(LayoutAttribute::CenterX); }
    ConstraintDescription& centerY() { return add(LayoutAttribute::CenterY); }
    ConstraintDescription& leftMargin() { return add(LayoutAttribute::LeftMargin); }
    ConstraintDescription& rightMargin() { return add(LayoutAttribute::RightMargin); }
    ConstraintDescription& topMargin() { return add(LayoutAttribute::TopMargin); }
    ConstraintDescription& bottomMargin() { return add(LayoutAttribute::BottomMargin); }
    ConstraintDescription& edges() { return left().top().right().bottom(); }
    ConstraintDescription& size() { return width().height(); }
    ConstraintDescription& center() { return centerX().centerY(); }

    // Each attribute against the same attribute of `view`.
    ConstraintDescription& equalTo(const std::shared_ptr<UIView>& view) { return relate(LayoutRelation::Equal, view, {}); }
    ConstraintDescription& equalTo(const std::shared_ptr<UIView>& view, LayoutAttribute attribute) {
        return relate(LayoutRelation::Equal, view, attribute);
    }
    ConstraintDescription& equalTo(double constant) { return relateConstant(LayoutRelation::Equal, constant); }
    ConstraintDescription& equalTo(CGSize size);
    ConstraintDescription& equalToSuperview() { return relate(LayoutRelation::Equal, nullptr, {}); }
    ConstraintDescription& lessThanOrEqualTo(const std::shared_ptr<UIView>& view) {
        return relate(LayoutRelation::LessOrEqual, view, {});
    }
    ConstraintDescription& lessThanOrEqualTo(const std::shared_ptr<UIView>& view, LayoutAttribute attribute) {
        return relate(LayoutRelation::LessOrEqual, view, attribute);
    }
    ConstraintDescription& lessThanOrEqualTo(double constant) {
        return relateConstant(LayoutRelation::LessOrEqual, constant);
    }
    ConstraintDescription& greaterThanOrEqualTo(const std::shared_ptr<UIView>& view) {
        return relate(LayoutRelation::GreaterOrEqual, view, {});
    }
    ConstraintDescription& greaterThanOrEqualTo(const std::shared_ptr<UIView>& view, LayoutAttribute attribute) {
        return relate(LayoutRelation::GreaterOrEqual, view, attribute);
    }
    ConstraintDescription& greaterThanOrEqualTo(double constant) {
        return relateConstant(LayoutRelation::GreaterOrEqual, constant);
    }

    // Added to every constant of the statement.
    ConstraintDescription& offset(double value);
    // Moves edges inwards: left and top by +value, right and bottom by -value.
    ConstraintDescription& inset(double value) { return insets(UIEdgeInsetsMake(value, value, value, value)); }
    ConstraintDescription& insets(UIEdgeInsets insets);
    ConstraintDescription& multipliedBy(double m);
    ConstraintDescription& dividedBy(double d) { return multipliedBy(1.0 / d); }

    std::vector<LayoutConstraint> constraints() const;

private:
    ConstraintDescription& add(LayoutAttribute a);
    ConstraintDescription& relate(LayoutRelation relation, const std::shared_ptr<UIView>& view,
                                  std::optional<LayoutAttribute> attribute);
    ConstraintDescription& relateConstant(LayoutRelation relation, double constant);

    std::vector<LayoutAttribute> attributes_;
    LayoutRelation relation_ = LayoutRelation::Equal;
    std::weak_ptr<UIView> view_;
    LayoutConstraint::Target target_ = LayoutConstraint::Target::Constant;
    std::optional<LayoutAttribute> secondAttribute_;
    std::optional<CGSize> sizeConstant_;
    double constant_ = 0;
    UIEdgeInsets insets_;
    double multiplier_ = 1;
};

class ConstraintMaker {
public:
    ConstraintDescription& left() { return next().left(); }
    ConstraintDescription& right() { return next().right(); }
    ConstraintDescription& leading() { return next().left(); }
    ConstraintDescription& trailing() { return next().right(); }
    ConstraintDescription& top() { return next().top(); }
    ConstraintDescription& bottom() { return next().bottom(); }
    ConstraintDescription& width() { return next().width(); }
    ConstraintDescription& height() { return next().height(); }
    ConstraintDescription& centerX() { return next().centerX(); }
    ConstraintDescription& centerY() { return next().centerY(); }
    ConstraintDescription& leftMargin() { return next().leftMargin(); }
    ConstraintDescription& rightMargin() { return next().rightMargin(); }
    ConstraintDescription& topMargin() { return next().topMargin(); }
    ConstraintDescription& bottomMargin() { return next().bottomMargin(); }
    ConstraintDescription& edges() { return next().edges(); }
    ConstraintDescription& size() { return next().size(); }
    ConstraintDescription& center() { return next().center(); }

    std::vector<LayoutConstraint> constraints() const;

private:
    ConstraintDescription& next();
    std::vector<std::unique_ptr<ConstraintDescription>> descriptions_;
};

using ConstraintBlock = std::function<void(ConstraintMaker& make)>;
// Adds constraints to the view's own.
void makeConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block);
// Changes the constant and multiplier of constraints on the same attribute and
// target; adds the others.
void updateConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block);
// Replaces all of the view's constraints.
void remakeConstraints(const std::shared_ptr<UIView>& view, const ConstraintBlock& block);

// Sets the frames of the parent's constrained subviews (siblings they refer to
// first) and, for a view whose subviews size its content, the content size.
void resolveSubviewConstraints(UIView& parent);
// The height the container needs at `width` for its constrained subviews: their
// bottom edges pinned to it, else the lowest subview. The container takes it.
double fittingHeight(UIView& container, double width);

}  // namespace platform
