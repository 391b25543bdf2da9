/*
 * Checks gunzip and gzipCompress against two independent writers and readers, the zlib library and
 * the gzip command. Helpers build repeatable text, compress it in either framing and flip single
 * bits; tables of cases then feed whole, joined, cut and altered streams to gunzip. A good stream
 * must give the exact text and no fault, a bad one a fault and no text. The last test goes the
 * other way: it reads the framing our compressor writes and lets the gzip command unpack it. The
 * gzip program must therefore be on the PATH.
 */
#include "tests/support/TempDir.h"
#include "tools/fake-service/Gzip.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

using qvfake::GunzipFault;
using qvfake::gunzip;

namespace {

// Appends whole records until the text has at least size bytes, so the result usually runs a
// little past it; tests compare with text.size(), not with the number asked for. The same seed
// gives the same text on every run.
std::string jsonText(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += R"({"url":"https://api.example/v2/orders/)" + std::to_string(random() % 1'000'000) +
                R"(","status":200,"ms":)" + std::to_string(random() % 3000) + "},";
    }
    return text;
}

// A stream as the zlib library writes it: gzip (window bits 15 + 16) or zlib (15).
std::string zlibDeflate(const std::string& text, int windowBits) {
    // Zeroing the struct leaves the allocator fields null, which makes zlib use its default
    // allocation.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can end the
    // stream. The buffer is cut to total_out afterwards, or zero bytes would trail the stream.
    std::string out(deflateBound(&s, text.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// What the gzip command writes for a file holding text: a member with the file's name.
std::string gzipCommand(const std::string& text) {
    qvtest::TempDir dir;
    std::string path = dir.file("body.json");
    qvtest::writeFile(path, text);
    // The command replaces body.json with body.json.gz, which is why the result is read from the
    // longer name.
    EXPECT_EQ(std::system(("gzip '" + path + "'").c_str()), 0);
    return qvtest::readFile(path + ".gz");
}

// Works on its own copy, so the caller's stream stays intact for other cases. The index must lie
// inside the string; changing one bit guarantees that the byte differs.
std::string flipped(std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
}

}  // namespace

TEST(Gunzip, InflatesWhatZlibAndTheGzipCommandWrite) {
    const std::string small = jsonText(3'000, 1);
    const std::string large = jsonText(2'000'000, 2);
    const std::string zeros(5'000'000, '\0');  // about a thousand to one
    struct Case {
        const char* name;
        std::string stream;
        std::string text;
    };
    // Joined members must give their texts joined in the same order, and an empty member adds
    // nothing. Window bits 31 are the same gzip setting as 15 + 16.
    const Case cases[] = {
        {"gzip command, a file name in the header", gzipCommand(large), large},
        {"zlib gzip member", zlibDeflate(small, 15 + 16), small},
        {"zlib stream", zlibDeflate(large, 15), large},
        {"zlib stream past four to one", zlibDeflate(zeros, 15), zeros},
        {"two members, as cat a.gz b.gz", gzipCommand(large) + zlibDeflate(small, 15 + 16), large + small},
        {"three members, the last one empty", zlibDeflate(small, 31) + gzipCommand(zeros) + zlibDeflate("", 31),
         small + zeros},
        {"zero padding after the member", zlibDeflate(small, 15 + 16) + std::string(512, '\0'), small},
        {"our own compressor", qvfake::gzipCompress(large), large},
        {"empty input", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = gunzip(c.stream);
        EXPECT_EQ(result.fault, std::nullopt);
        // Compared with == inside EXPECT_TRUE so that a failure prints two sizes and not megabytes
        // of text.
        EXPECT_TRUE(result.text == c.text) << result.text.size() << " bytes for " << c.text.size();
    }
}

TEST(Gunzip, DamagedCutOrOversizedBodiesGiveAFaultAndNoText) {
    const std::string text = jsonText(200'000, 3);
    const std::string member = zlibDeflate(text, 15 + 16);
    const std::string zlibStream = zlibDeflate(text, 15);
    struct Case {
        const char* name;
        std::string stream;
        std::size_t limit;
        GunzipFault fault;
    };
    // A gzip member ends in eight bytes, the CRC-32 and then the length, so flipping the byte at
    // size - 8 spoils the checksum and at size - 4 the length. The 10-byte cut leaves just the
    // fixed header. In the last case one text fits the limit with 10 bytes to spare, so the second
    // member has to cross it: the limit counts the output of all members together.
    const Case cases[] = {
        {"last byte cut", member.substr(0, member.size() - 1), qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"cut in the middle", member.substr(0, member.size() / 2), qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"header only", member.substr(0, 10), qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"magic only", member.substr(0, 2), qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"zlib stream cut", zlibStream.substr(0, zlibStream.size() - 3), qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"flipped data byte", flipped(member, member.size() / 2), qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"wrong CRC-32", flipped(member, member.size() - 8), qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"wrong ISIZE", flipped(member, member.size() - 4), qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"second member damaged", member + flipped(member, member.size() / 2), qvfake::kGunzipLimit,
         GunzipFault::Damaged},
        {"second member cut", member + member.substr(0, 30), qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"plain text", "hello, not a stream", qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"one byte of magic", "\x1f", qvfake::kGunzipLimit, GunzipFault::Damaged},
        {"past the limit by one", member, text.size() - 1, GunzipFault::TooLarge},
        {"zlib stream past the limit", zlibStream, 1000, GunzipFault::TooLarge},
        {"second member past the limit", member + member, text.size() + 10, GunzipFault::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = gunzip(c.stream, c.limit);
        EXPECT_EQ(result.fault, c.fault);
        // Text inflated before the fault was met must not be handed out, even when a complete
        // first member came before the bad one.
        EXPECT_EQ(result.text, "");
    }
    // Exactly at the limit still fits.
    EXPECT_EQ(gunzip(member, text.size()).text, text);
}

TEST(Gunzip, CompressorWritesRealGzipFraming) {
    const std::string text = jsonText(100'000, 4);
    std::string zipped = qvfake::gzipCompress(text);
    // A 10-byte header and an 8-byte trailer are the least a gzip member holds. Stopping here also
    // keeps size() - 8 below from wrapping around.
    ASSERT_GE(zipped.size(), 18u);
    EXPECT_EQ(zipped.substr(0, 3), "\x1f\x8b\x08");
    auto le32 = [&](std::size_t at) {
        uint32_t v = 0;
        // Starts at the highest byte, as the trailer is little-endian: bytes 78 56 34 12 give
        // 0x12345678.
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(zipped[at + i]);
        return v;
    };
    EXPECT_EQ(le32(zipped.size() - 8), crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    // The field holds the length modulo 2^32, which equals the length itself for a text this
    // small.
    EXPECT_EQ(le32(zipped.size() - 4), text.size());
    qvtest::TempDir dir;
    qvtest::writeFile(dir.file("ours.gz"), zipped);
    // Unpacking removes the .gz suffix, so the text appears as "ours" in the same directory.
    EXPECT_EQ(std::system(("gzip -d '" + dir.file("ours.gz") + "'").c_str()), 0);
    EXPECT_EQ(qvtest::readFile(dir.file("ours")), text);
}
