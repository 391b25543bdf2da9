// Points, sizes, rectangles and edge insets of the UI kit, with the usual helpers.
// Rectangles may have negative sizes (a folding animation); the Min/Max helpers standardise.
#pragma once

#include <algorithm>
#include <iosfwd>
#include <string>

struct CGPoint {
    double x = 0;
    double y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    double width = 0;
    double height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
};

struct UIEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

inline constexpr CGRect CGRectZero{};
inline constexpr UIEdgeInsets UIEdgeInsetsZero{};

inline CGPoint CGPointMake(double x, double y) { return {x, y}; }
inline CGSize CGSizeMake(double w, double h) { return {w, h}; }
inline CGRect CGRectMake(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }
inline UIEdgeInsets UIEdgeInsetsMake(double top, double left, double bottom, double right) {
    return {top, left, bottom, right};
}

inline double CGRectGetMinX(const CGRect& r) { return std::min(r.origin.x, r.origin.x + r.size.width); }
inline double CGRectGetMaxX(const CGRect& r) { return std::max(r.origin.x, r.origin.x + r.size.width); }
inline double CGRectGetMinY(const CGRect& r) { return std::min(r.origin.y, r.origin.y + r.size.height); }
inline double CGRectGetMaxY(const CGRect& r) { return std::max(r.origin.y, r.origin.y + r.size.height); }
inline double CGRectGetMidX(const CGRect& r) { return r.origin.x + r.size.width / 2; }
inline double CGRectGetMidY(const CGRect& r) { return r.origin.y + r.size.height / 2; }
inline double CGRectGetWidth(const CGRect& r) { return r.size.width < 0 ? -r.size.width : r.size.width; }
inline double CGRectGetHeight(const CGRect& r) { return r.size.height < 0 ? -r.size.height : r.size.height; }

inline CGRect CGRectStandardize(const CGRect& r) {
    return CGRectMake(CGRectGetMinX(r), CGRectGetMinY(r), CGRectGetWidth(r), CGRectGetHeight(r));
}
inline bool CGRectIsEmpty(const CGRect& r) { return r.size.width == 0 || r.size.height == 0; }
inline bool CGRectContainsPoint(const CGRect& r, CGPoint p) {
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}
inline bool CGRectIntersectsRect(const CGRect& a, const CGRect& b) {
    return CGRectGetMinX(a) < CGRectGetMaxX(b) && CGRectGetMinX(b) < CGRectGetMaxX(a) &&
           CGRectGetMinY(a) < CGRectGetMaxY(b) && CGRectGetMinY(b) < CGRectGetMaxY(a);
}
// The overlap; CGRectZero when the rectangles do not meet.
inline CGRect CGRectIntersection(const CGRect& a, const CGRect& b) {
    if (!CGRectIntersectsRect(a, b)) return CGRectZero;
    double x = std::max(CGRectGetMinX(a), CGRectGetMinX(b));
    double y = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
    return CGRectMake(x, y, std::min(CGRectGetMaxX(a), CGRectGetMaxX(b)) - x,
                      std::min(CGRectGetMaxY(a), CGRectGetMaxY(b)) - y);
}
inline CGRect CGRectUnion(const CGRect& a, const CGRect& b) {
    double x = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
    double y = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    return CGRectMake(x, y, std::max(CGRectGetMaxX(a), CGRectGetMaxX(b)) - x,
                      std::max(CGRectGetMaxY(a), CGRectGetMaxY(b)) - y);
}
inline CGRect CGRectInset(const CGRect& r, double dx, double dy) {
    return CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}
inline CGRect CGRectOffset(const CGRect& r, double dx, double dy) {
    return CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}
inline CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& i) {
    return CGRectMake(r.origin.x + i.left, r.origin.y + i.top, r.size.width - i.left - i.right,
                      r.size.height - i.top - i.bottom);
}

// "{{x, y}, {w, h}}" with numbers in their shortest form.
std::string NSStringFromCGRect(const CGRect& r);
std::string NSStringFromCGPoint(const CGPoint& p);
std::string NSStringFromCGSize(const CGSize& s);

// Test and log output in the same form.
std::ostream& operator<<(std::ostream& out, const CGPoint& p);
std::ostream& operator<<(std::ostream& out, const CGSize& s);
std::ostream& operator<<(std::ostream& out, const CGRect& r);
