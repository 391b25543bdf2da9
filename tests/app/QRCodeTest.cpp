// QR codes of the toolbox, read back with a real decoder.
#include <gtest/gtest.h>

#include <zbar.h>

#include <cmath>
#include <set>

#include "app/QRCode.h"

namespace {

// The decoded text of the image laid on white with a quiet zone around it, or
// "" when the decoder finds no QR code.
std::string decodeQRCode(const UIImageBitmap& bitmap) {
    const int margin = 4 * std::max(1, bitmap.width / 20);
    int width = bitmap.width + 2 * margin, height = bitmap.height + 2 * margin;
    std::vector<unsigned char> grey(static_cast<size_t>(width) * height, 255);
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            uint32_t p = bitmap.at(x, y);
            unsigned alpha = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // Premultiplied over white: colour + (1 - alpha) * white.
            unsigned luma = (r * 299 + g * 587 + b * 114) / 1000 + (255 - alpha);
            grey[static_cast<size_t>(y + margin) * width + x + margin] = static_cast<unsigned char>(std::min(255u, luma));
        }
    using namespace zbar;  // its C interface, which C++ sees in a namespace
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // The bytes as encoded, not converted by a guessed character set.
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, width, height);
    zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
    std::string text;
    if (zbar_scan_image(scanner, image) > 0) {
        const zbar_symbol_t* symbol = zbar_image_first_symbol(image);
        text.assign(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return text;
}

std::string fiveHundredBytes() {
    std::string text;
    for (int i = 0; text.size() < 500; ++i) text += "metric-" + std::to_string(i) + ";";
    return text.substr(0, 500);
}

TEST(QRCode, ADecoderReadsTheTextBack) {
    struct Case {
        const char* what;
        std::string text;
        double side;
    } cases[] = {
        {"ASCII", "https://qvmo.example/alarm?key=N7fK2q", 200},
        {"Chinese", "告警详情：网络监控任务已恢复", 301},
        {"500 bytes", fiveHundredBytes(), 437},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = NSString_QRCode::imageForQRCode(c.text, c.side);
        ASSERT_TRUE(image && image->bitmap());
        EXPECT_EQ(image->bitmap()->width, c.side);
        EXPECT_EQ(image->bitmap()->height, c.side);
        EXPECT_EQ(image->size(), CGSizeMake(c.side, c.side));
        EXPECT_EQ(decodeQRCode(*image->bitmap()), c.text);
    }
}

TEST(QRCode, DarkModulesInTheirColourAndLightOnesTransparent) {
    auto image = NSString_QRCode::imageForQRCode("qvmo", 150.6);
    ASSERT_TRUE(image && image->bitmap());
    EXPECT_EQ(image->bitmap()->width, 151) << "a side with a fraction is rounded";
    std::set<uint32_t> colours(image->bitmap()->pixels.begin(), image->bitmap()->pixels.end());
    EXPECT_EQ(colours, (std::set<uint32_t>{0x00000000, 0xff3c4a59}));
    EXPECT_EQ(image->bitmap()->at(0, 0), 0xff3c4a59u) << "the finder pattern's corner: no quiet zone";
}

TEST(QRCode, NothingForAnEmptyTextOrNoSide) {
    EXPECT_FALSE(NSString_QRCode::imageForQRCode("", 100));
    for (double side : {0.0, -5.0, std::nan(""), 100000.0}) {
        SCOPED_TRACE(side);
        EXPECT_FALSE(NSString_QRCode::imageForQRCode("qvmo", side));
    }
    EXPECT_FALSE(NSString_QRCode::imageForQRCode(std::string(3000, 'x'), 100)) << "more than a QR code holds";
    auto tiny = NSString_QRCode::imageForQRCode("qvmo", 0.3);
    ASSERT_TRUE(tiny && tiny->bitmap());
    EXPECT_EQ(tiny->bitmap()->width, 1);
}

}  // namespace
