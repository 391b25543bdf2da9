#include "platform/ui/NSIndexPath.h"

QV_REGISTER_CLASS(NSIndexPath, NSObject,
                  QV_METHOD("isEqual:", isEqualImpl),
                  QV_METHOD("hash", hashImpl),
                  QV_METHOD("description", descriptionImpl),
                  QV_METHOD("section", sectionImpl),
                  QV_METHOD("row", rowImpl),
                  QV_METHOD("item", rowImpl))

bool NSIndexPath::isEqualImpl(const std::shared_ptr<NSObject>& other) {
    auto path = std::dynamic_pointer_cast<NSIndexPath>(other);
    return path && *path == *this;
}

std::string NSIndexPath::descriptionImpl() {
    return "{length = 2, path = " + std::to_string(section_) + " - " + std::to_string(row_) + "}";
}

namespace platform::ui {
bool samePath(const std::shared_ptr<NSIndexPath>& a, const std::shared_ptr<NSIndexPath>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}
}  // namespace platform::ui
