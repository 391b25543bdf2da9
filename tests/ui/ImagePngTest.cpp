// Images' pixels as PNG: written from the bitmap, read back from data and files,
// and any other bytes keeping the image by name without pixels.
#include <gtest/gtest.h>

#include <cairo.h>
#include <zlib.h>

#include "platform/ui/UIImage.h"
#include "tests/support/TempDir.h"

namespace {

// 3 x 2 pixels at scale 2: opaque, transparent and half-transparent ones.
UIImageBitmap smallBitmap() {
    return {3, 2, 2, {0xffff0000, 0x00000000, 0x80402000, 0xff0000ff, 0xff3c4a59, 0x40404040}};
}

std::string pngOfSurface(cairo_surface_t* surface) {
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}

// A PNG chunk: length, type, data and the checksum of type and data.
std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    auto word = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
    };
    word(static_cast<uint32_t>(data.size()));
    std::string body = type + data;
    out += body;
    word(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return out;
}

// A sound one-bit grey PNG of side x side black pixels: a few kilobytes that decode
// to side * side * 4 bytes.
std::string blackSquarePng(uint32_t side) {
    std::string header;
    for (uint32_t v : {side, side})
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((v >> shift) & 0xff);
    header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no filter, no interlace
    std::string rows(static_cast<size_t>(side) * (1 + (side + 7) / 8), '\0');  // filter byte 0, all black
    uLongf size = compressBound(rows.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              rows.size(), 9);
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

TEST(ImagePng, PixelsRoundTripThroughPngDataAndFiles) {
    auto image = UIImage::imageWithBitmap(smallBitmap());
    ASSERT_TRUE(image);
    auto png = UIImagePNGRepresentation(image);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->bytes().substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(image->pngData()->bytes(), png->bytes());

    qvtest::TempDir dir;
    qvtest::writeFile(dir.file("small.png"), png->bytes());
    for (const auto& back : {UIImage::initWithData(png), UIImage::initWithContentsOfFile(dir.file("small.png"))}) {
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->bitmap()) << back->name();
        EXPECT_EQ(back->bitmap()->width, 3);
        EXPECT_EQ(back->bitmap()->height, 2);
        EXPECT_EQ(back->bitmap()->pixels, smallBitmap().pixels);
        EXPECT_EQ(back->size(), CGSizeMake(3, 2)) << "a file's image is of its pixel size";
    }
}

TEST(ImagePng, AnImageWithoutPixelsHasNoPng) {
    UIImage::registerImageSize("png_test_named", CGSizeMake(10, 10));
    EXPECT_FALSE(UIImage::imageNamed("png_test_named")->pngData());
    EXPECT_FALSE(UIImagePNGRepresentation(nullptr));
}

TEST(ImagePng, APngWithoutAlphaReadsOpaque) {
    auto square = UIImage::initWithData(NSData::dataWithBytes(blackSquarePng(5)));
    ASSERT_TRUE(square && square->bitmap()) << "a small one-bit grey PNG decodes";
    EXPECT_EQ(square->bitmap()->pixels, std::vector<uint32_t>(25, 0xff000000));

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 3);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png = pngOfSurface(surface);
    cairo_surface_destroy(surface);

    auto image = UIImage::initWithData(NSData::dataWithBytes(png));
    ASSERT_TRUE(image && image->bitmap());
    EXPECT_EQ(image->size(), CGSizeMake(4, 3));
    for (uint32_t pixel : image->bitmap()->pixels) EXPECT_EQ(pixel, 0xff00ff00u);
}

TEST(ImagePng, OtherBytesGiveAnImageByNameWithoutPixels) {
    std::string png = UIImage::imageWithBitmap(smallBitmap())->pngData()->bytes();
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text", "not an image"},
        {"a PNG cut short", png.substr(0, png.size() / 2)},
        {"a PNG signature alone", png.substr(0, 8)},
        {"a small file of 8000 x 8000 pixels", blackSquarePng(8000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = UIImage::initWithData(NSData::dataWithBytes(c.bytes));
        ASSERT_TRUE(image);
        EXPECT_FALSE(image->bitmap());
        EXPECT_EQ(image->name(), "data:" + std::to_string(c.bytes.size()));
    }
    EXPECT_FALSE(UIImage::initWithData(NSData::dataWithBytes("")));
    EXPECT_FALSE(UIImage::initWithContentsOfFile("/nonexistent/qvmo/image.png"));
}

}  // namespace
