#include "platform/ui/UIBezierPath.h"

#include <cmath>

#include "platform/foundation/NumberText.h"
#include "platform/ui/CGContext.h"

QV_REGISTER_CLASS(UIBezierPath, NSObject)

using platform::numberDescription;

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPath() { return std::make_shared<UIBezierPath>(); }

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithRect(CGRect rect) {
    auto p = bezierPath();
    p->elements_.push_back({PathElement::Kind::Rect, {}, rect});
    return p;
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithOvalInRect(CGRect rect) {
    auto p = bezierPath();
    p->elements_.push_back({PathElement::Kind::Oval, {}, rect});
    return p;
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithRoundedRect(CGRect rect, double cornerRadius) {
    auto p = bezierPath();
    p->elements_.push_back({PathElement::Kind::RoundedRect, {}, rect, cornerRadius});
    return p;
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithArcCenter(CGPoint center, double radius, double startAngle,
                                                                    double endAngle, bool clockwise) {
    auto p = bezierPath();
    p->addArcWithCenter(center, radius, startAngle, endAngle, clockwise);
    return p;
}

void UIBezierPath::moveToPoint(CGPoint p) { elements_.push_back({PathElement::Kind::Move, p}); }
void UIBezierPath::addLineToPoint(CGPoint p) { elements_.push_back({PathElement::Kind::Line, p}); }
void UIBezierPath::addArcWithCenter(CGPoint center, double radius, double startAngle, double endAngle, bool clockwise) {
    elements_.push_back({PathElement::Kind::Arc, center, {}, radius, startAngle, endAngle, clockwise});
}
void UIBezierPath::closePath() { elements_.push_back({PathElement::Kind::Close}); }
void UIBezierPath::appendPath(const UIBezierPath& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

CGRect UIBezierPath::bounds() const {
    bool any = false;
    CGRect box;
    auto add = [&](CGRect r) {
        box = any ? CGRectUnion(box, r) : CGRectStandardize(r);
        any = true;
    };
    for (const auto& e : elements_) {
        switch (e.kind) {
            case PathElement::Kind::Move:
            case PathElement::Kind::Line: add(CGRectMake(e.point.x, e.point.y, 0, 0)); break;
            case PathElement::Kind::Rect:
            case PathElement::Kind::RoundedRect:
            case PathElement::Kind::Oval: add(e.rect); break;
            case PathElement::Kind::Arc: {
                auto at = [&](double a) { return CGRectMake(e.point.x + e.radius * std::cos(a), e.point.y + e.radius * std::sin(a), 0, 0); };
                add(at(e.startAngle));
                add(at(e.endAngle));
                // Extremes (right, bottom, left, top) that the sweep passes.
                double from = e.clockwise ? e.startAngle : e.endAngle;
                double to = e.clockwise ? e.endAngle : e.startAngle;
                if (to < from) std::swap(from, to);
                const double quarter = M_PI / 2;
                int k = static_cast<int>(std::ceil(from / quarter));
                for (int guard = 0; k * quarter <= to && guard < 5; ++k, ++guard) add(at(k * quarter));
                break;
            }
            case PathElement::Kind::Close: break;
        }
    }
    return any ? box : CGRectZero;
}

std::string UIBezierPath::pathText() const {
    std::string out;
    auto n = [](double v) { return numberDescription(std::round(v * 1000) / 1000); };
    auto rect = [&](const CGRect& r) { return n(r.origin.x) + " " + n(r.origin.y) + " " + n(r.size.width) + " " + n(r.size.height); };
    for (const auto& e : elements_) {
        if (!out.empty()) out += ' ';
        switch (e.kind) {
            case PathElement::Kind::Move: out += "M " + n(e.point.x) + " " + n(e.point.y); break;
            case PathElement::Kind::Line: out += "L " + n(e.point.x) + " " + n(e.point.y); break;
            case PathElement::Kind::Arc:
                out += "A " + n(e.point.x) + " " + n(e.point.y) + " r" + n(e.radius) + " " + n(e.startAngle) + ".." +
                       n(e.endAngle) + (e.clockwise ? " cw" : " ccw");
                break;
            case PathElement::Kind::Rect: out += "R " + rect(e.rect); break;
            case PathElement::Kind::RoundedRect: out += "RR " + rect(e.rect) + " r" + n(e.radius); break;
            case PathElement::Kind::Oval: out += "O " + rect(e.rect); break;
            case PathElement::Kind::Close: out += "Z"; break;
        }
    }
    return out;
}

namespace {
void recordPath(const UIBezierPath& path, DrawOperation::Kind kind) {
    CGContext* c = UIGraphicsGetCurrentContext();
    if (!c) return;
    auto copy = std::make_shared<UIBezierPath>();
    copy->appendPath(path);
    copy->lineWidth = path.lineWidth;
    copy->dashPattern = path.dashPattern;
    DrawOperation op(kind);
    op.path = copy;
    op.rect = path.bounds();
    op.color = kind == DrawOperation::Kind::FillPath ? c->fillColor : c->strokeColor;
    op.lineWidth = path.lineWidth;
    op.dash = path.dashPattern;
    c->record(std::move(op));
}
}  // namespace

void UIBezierPath::fill() { recordPath(*this, DrawOperation::Kind::FillPath); }
void UIBezierPath::stroke() { recordPath(*this, DrawOperation::Kind::StrokePath); }
void UIBezierPath::addClip() { recordPath(*this, DrawOperation::Kind::Clip); }
