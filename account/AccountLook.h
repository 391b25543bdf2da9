// What the settings, personal data, feedback and about screens share of their
// look: sizes by screen class and labels whose font shrinks to fit.
#pragma once

#include <memory>
#include <string>

class UILabel;
class UIView;

namespace AccountLook {

// A label in `parent`: system font of `fontSize`, colour `hex`, font shrinking to fit.
std::shared_ptr<UILabel> addShrinkingLabel(const std::shared_ptr<UIView>& parent, const char* hex, double fontSize);

}  // namespace AccountLook
