#include "platform/ui/Geometry.h"

#include <ostream>

#include "platform/foundation/NumberText.h"

using platform::numberDescription;

std::string NSStringFromCGPoint(const CGPoint& p) {
    return "{" + numberDescription(p.x) + ", " + numberDescription(p.y) + "}";
}

std::string NSStringFromCGSize(const CGSize& s) {
    return "{" + numberDescription(s.width) + ", " + numberDescription(s.height) + "}";
}

std::string NSStringFromCGRect(const CGRect& r) {
    return "{" + NSStringFromCGPoint(r.origin) + ", " + NSStringFromCGSize(r.size) + "}";
}

std::ostream& operator<<(std::ostream& out, const CGPoint& p) { return out << NSStringFromCGPoint(p); }
std::ostream& operator<<(std::ostream& out, const CGSize& s) { return out << NSStringFromCGSize(s); }
std::ostream& operator<<(std::ostream& out, const CGRect& r) { return out << NSStringFromCGRect(r); }
