// The button image loader: a button is given an image URL for a state and shows
// the placeholder image; the URL is remembered for the button (no fetch).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/UIButton.h"

namespace ButtonImageLoader {
void setImageWithURL(const std::shared_ptr<UIButton>& button, const std::string& url, uint64_t state,
                     const std::string& placeholderImageName);
// The URL last given for the button and state.
std::optional<std::string> imageURL(const std::shared_ptr<UIButton>& button, uint64_t state);
}  // namespace ButtonImageLoader
