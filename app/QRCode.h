// QR codes of texts as images: the utility toolbox's category on the string
// class, over libqrencode.
#pragma once

#include <memory>
#include <string_view>

#include "platform/ui/UIImage.h"

namespace NSString_QRCode {
// The largest side: its pixels take 64 MB.
constexpr double kMaxSide = 4096;

// A QR code of the text's UTF-8 bytes (byte mode, error correction level M) as an
// image of side x side pixels at scale 1 (a side with a fraction is rounded, a
// side between 0 and 1 gives one pixel). The symbol fills the image without a
// quiet zone; each pixel takes the module under it on the whole side
// (nearest neighbour, no smoothing), so where the side is not a multiple of the
// module count some modules are one pixel wider than others, and below the
// module count some are dropped. Dark modules are opaque red 60, green 74, blue
// 89; light ones are transparent. nullptr for an empty text, a side of 0 or less
// (or not a number), a side above kMaxSide, or a text longer than a QR code of
// level M holds (2331 bytes).
std::shared_ptr<UIImage> imageForQRCode(std::string_view text, double side);
}  // namespace NSString_QRCode
