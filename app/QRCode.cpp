/*
 * Draws the symbol in two steps: libqrencode yields a square grid of module bytes, then each pixel
 * takes its colour from the module beneath it, found through one index table that rows and columns
 * share.
 */
#include "app/QRCode.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace NSString_QRCode {

namespace {
constexpr uint32_t kDarkModule = 0xff3c4a59;  // opaque, so premultiplied as it stands
constexpr uint32_t kLightModule = 0;          // transparent

struct QRcodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
}  // namespace

std::shared_ptr<UIImage> imageForQRCode(std::string_view text, double side) {
    // Written as a negation so that a side that is not a number is refused too, since every
    // comparison with it is false.
    if (text.empty() || !(side > 0) || side > kMaxSide) return nullptr;
    // Version 0 lets the library choose the smallest symbol that fits the bytes.
    std::unique_ptr<QRcode, QRcodeDeleter> code(QRcode_encodeData(
        static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code || code->width <= 0) return nullptr;
    int modules = code->width;
    int pixels = std::max(1, static_cast<int>(std::lround(side)));
    // The module under each pixel column (and row: the symbol is square).
    std::vector<int> moduleAt(static_cast<size_t>(pixels));
    // With 21 modules on 50 pixels, pixel 2 gives 42 / 50 = 0 and pixel 3 gives 63 / 50 = 1. The
    // last, 49, gives 1029 / 50 = 20, so the index stays inside the grid.
    for (int p = 0; p < pixels; ++p) moduleAt[p] = static_cast<int>(static_cast<int64_t>(p) * modules / pixels);
    UIImageBitmap bitmap{pixels, pixels, 1, std::vector<uint32_t>(static_cast<size_t>(pixels) * pixels)};
    for (int y = 0; y < pixels; ++y) {
        const unsigned char* row = code->data + static_cast<size_t>(moduleAt[y]) * modules;
        // Only the lowest bit of a module byte tells dark from light; the library keeps other
        // details in the higher bits.
        for (int x = 0; x < pixels; ++x)
            bitmap.pixels[static_cast<size_t>(y) * pixels + x] = (row[moduleAt[x]] & 1) ? kDarkModule : kLightModule;
    }
    return UIImage::imageWithBitmap(std::move(bitmap));
}

}  // namespace NSString_QRCode
