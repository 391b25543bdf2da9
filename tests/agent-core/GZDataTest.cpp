/*
 * Checks the agent's gzip compression by round trips, against zlib and the system's gzip tool, and
 * with damaged streams. Inputs come from generators with fixed seeds, so a failure can be repeated
 * with the same bytes. Further tests watch side effects on the process: malloc's mapping
 * threshold, the compressor kept between calls, and the number of threads. The compressor outlives
 * a single test, so the tests of its release compress first and then poll until it is gone.
 */
#include "RVSAppAgent/core/GZData.h"
#include "tests/support/RealWait.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TempDir.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using platform::Bytes;
using rvs::_priv_RVSGZData;

// POSIX leaves this declaration to the program; runTool passes it on so that the tool inherits
// this process's environment.
extern char** environ;

namespace {

Bytes randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Linux lists one entry per thread of the process in this directory.
size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Text that compresses like the agent's JSON bodies: repetitive, but not constant.
Bytes jsonLike(size_t size) {
    std::string text;
    std::mt19937 random(7);
    while (text.size() < size) {
        text += R"({"url":"https://host.example/api/v1/items?id=)" + std::to_string(random() % 100000) +
                R"(","status":200,"duration":)" + std::to_string(random() % 5000) + "},";
    }
    // The loop overshoots by part of a record, so the text is cut to the exact size and may end in
    // the middle of one.
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A zlib stream at zlib's default level, as its one-shot call writes it.
Bytes compress2Of(const Bytes& input) {
    // The bound covers the worst case, so the buffer cannot be too small. The size is the capacity
    // going in and the length of the stream coming out.
    uLongf size = compressBound(input.size());
    Bytes stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, input.data(), input.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    stream.resize(size);
    return stream;
}

// Gives the tool's exit code, or -1 if it could not be started or was ended by a signal. The
// argument pointers refer to the strings in args, which live until the child has been waited for.
int runTool(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(GZData, RoundTripsOfEverySize) {
    struct Case {
        const char* name;
        Bytes input;
    };
    const Case cases[] = {
        {"one byte", {0x41}},
        {"16 KiB + 1 incompressible", randomBytes(16 * 1024 + 1, 1)},
        {"10 MB", jsonLike(10'000'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto zipped = _priv_RVSGZData::getZipedFrom(c.input);
        ASSERT_TRUE(zipped);
        // A gzip stream has at least a 10-byte header and an 8-byte trailer.
        ASSERT_GE(zipped->size(), 18u);
        EXPECT_EQ((*zipped)[0], 0x1f);  // gzip magic and deflate method
        EXPECT_EQ((*zipped)[1], 0x8b);
        EXPECT_EQ((*zipped)[2], 8);
        EXPECT_EQ(_priv_RVSGZData::getUnzipFrom(*zipped), c.input);
        // The member forms must match the static ones, and compressing the same input twice must
        // give identical bytes.
        EXPECT_EQ(_priv_RVSGZData(c.input).gzipDeflate(), zipped);
        EXPECT_EQ(_priv_RVSGZData(*zipped).gzipInflate(), c.input);
    }
    EXPECT_LT(_priv_RVSGZData::getZipedFrom(jsonLike(10'000'000))->size(), 2'000'000u);
}

TEST(GZData, EmptyInputComesBackEmpty) {
    // Empty input gives an empty value, not a bare gzip header and trailer, and not the nullopt
    // that marks a failure.
    EXPECT_EQ(_priv_RVSGZData::getZipedFrom(Bytes()), Bytes());
    EXPECT_EQ(_priv_RVSGZData::getUnzipFrom(Bytes()), Bytes());
    EXPECT_EQ(_priv_RVSGZData::getZipedFrom(std::string_view()), Bytes());
}

TEST(GZData, InflatesZlibStreamsToo) {
    // The second compresses about a thousand to one, far past the first guess at its size.
    for (const Bytes& input : {jsonLike(100'000), Bytes(3'000'000, 'x')}) {
        // This stream has a zlib header instead of gzip's, so the inflater has to tell the two
        // formats apart.
        Bytes zlibStream = compress2Of(input);
        EXPECT_EQ(_priv_RVSGZData::getUnzipFrom(zlibStream), input);
    }
}

TEST(GZData, CompressesJsonSmallerThanZlibAtTheSameLevel) {
    Bytes input = jsonLike(1'000'000);
    auto zipped = _priv_RVSGZData::getZipedFrom(input);
    ASSERT_TRUE(zipped);
    // Our gzip framing is 12 bytes longer than zlib's, and still the whole is smaller.
    EXPECT_LT(zipped->size(), compress2Of(input).size());
}

TEST(GZData, TruncatedOrCorruptStreamsGiveNothing) {
    Bytes input = jsonLike(50'000);
    Bytes zipped = *_priv_RVSGZData::getZipedFrom(input);
    Bytes flipped = zipped;
    flipped[zipped.size() / 2] ^= 0xff;
    Bytes badChecksum = zipped;
    // The last eight bytes are the CRC-32 and then the length, four bytes each. In a 100-byte
    // stream they are 92 to 95 and 96 to 99, so this changes byte 94.
    badChecksum[zipped.size() - 6] ^= 0x01;  // the CRC-32 in the trailer
    Bytes badLength = zipped;
    // The length is stored lowest byte first, so this turns 50,000 into 50,001 while data and
    // checksum stay right.
    badLength[zipped.size() - 4] ^= 0x01;  // ISIZE, the length in the trailer
    const std::pair<const char*, Bytes> cases[] = {
        {"last byte cut", Bytes(zipped.begin(), zipped.end() - 1)},
        {"cut in the middle", Bytes(zipped.begin(), zipped.begin() + zipped.size() / 2)},
        {"header only", Bytes(zipped.begin(), zipped.begin() + 10)},
        {"flipped byte", flipped},
        {"bad checksum", badChecksum},
        {"bad length", badLength},
        {"not compressed", bytesOf("hello, not a stream")},
        {"one byte", Bytes{0x1f}},
    };
    for (const auto& [name, stream] : cases) {
        // No partial output may come back, even where nearly all of the data could be decoded.
        EXPECT_EQ(_priv_RVSGZData::getUnzipFrom(stream), std::nullopt) << name;
    }
    // Bytes after a complete stream are not part of it.
    Bytes trailing = zipped;
    trailing.push_back(0);
    EXPECT_EQ(_priv_RVSGZData::getUnzipFrom(trailing), input);
}

// malloc maps a block this size until a mapped block at least as big is freed, which
// raises its threshold for the rest of the process; the compressor's tables are bigger.
// In a fresh process, so that no earlier test has raised it.
TEST(GZData, CompressingLeavesTheAppsLargeBlocksMapped) {
    if (QVMO_SANITIZED_ALLOCATOR) GTEST_SKIP() << "the sanitizer's allocator has no mapping threshold";
    // The child reports through its exit code: 0 only if the round trip worked and the 300 KiB
    // block raised the count of mapped bytes by at least 307,200. Had the threshold gone up past
    // that size, the block would come from the heap and the count would not move.
    EXPECT_EXIT(
        {
            const Bytes input = jsonLike(20'000);
            const auto zipped = _priv_RVSGZData::getZipedFrom(input);
            const bool roundTrips = zipped && _priv_RVSGZData::getUnzipFrom(*zipped) == input;
            const size_t mappedBefore = mallinfo2().hblkhd;
            void* block = std::malloc(300 * 1024);
            const bool mapped = mallinfo2().hblkhd >= mappedBefore + 300 * 1024;
            std::free(block);
            std::exit(roundTrips && mapped ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(GZData, TheCompressorIsKeptForTheNextCompressionAndGoesWhenIdle) {
    const Bytes input = jsonLike(5'000);
    ASSERT_TRUE(_priv_RVSGZData::getZipedFrom(input));
    EXPECT_TRUE(_priv_RVSGZData::keepsCompressor());
    // This runs on the kept compressor, so state left over from the first stream would spoil the
    // round trip.
    const auto second = _priv_RVSGZData::getZipedFrom(input);
    ASSERT_TRUE(second);
    EXPECT_EQ(_priv_RVSGZData::getUnzipFrom(*second), input);
    const auto until = qvtest::realDeadline(20);
    // Polling ends as soon as the compressor is released; the deadline only limits how long a
    // failing run waits.
    while (_priv_RVSGZData::keepsCompressor() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(_priv_RVSGZData::keepsCompressor());
    // With the compressor gone, the next call has to build a new one.
    const auto afterRelease = _priv_RVSGZData::getZipedFrom(input);
    ASSERT_TRUE(afterRelease);
    EXPECT_EQ(_priv_RVSGZData::getUnzipFrom(*afterRelease), input);
}

TEST(GZData, CompressionsGoingOnWhenTheCompressorsReleaseComesDueStartNoThread) {
    const Bytes input = jsonLike(5'000);
    // The first release is scheduled here, which may start the pool's first worker.
    ASSERT_TRUE(_priv_RVSGZData::getZipedFrom(input));
    // Counted after the first compression, so a worker started for it is already part of the
    // baseline.
    const auto threadsBefore = threadCount();
    // A run of compressions longer than the compressor is kept.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         std::chrono::steady_clock::now() < until;) {
        ASSERT_TRUE(_priv_RVSGZData::getZipedFrom(input));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto until = qvtest::realDeadline(20);
    while (_priv_RVSGZData::keepsCompressor() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Until the release has run, the thread count below would prove nothing, so the test stops
    // here if it has not.
    ASSERT_FALSE(_priv_RVSGZData::keepsCompressor());
    EXPECT_EQ(threadCount(), threadsBefore);
}

TEST(GZData, SystemGzipAgreesBothWays) {
    qvtest::TempDir dir;
    std::string ours = dir.file("ours.json.gz");
    Bytes input = jsonLike(300'000);
    Bytes zipped = *_priv_RVSGZData::getZipedFrom(input);
    qvtest::writeFile(ours, std::string(zipped.begin(), zipped.end()));
    // Testing comes first because -d replaces the .gz file with ours.json, the name read back
    // below.
    EXPECT_EQ(runTool({"gzip", "-t", ours}), 0);
    ASSERT_EQ(runTool({"gzip", "-d", ours}), 0);
    EXPECT_EQ(qvtest::readFile(dir.file("ours.json")), std::string(input.begin(), input.end()));

    std::string theirs = dir.file("theirs.bin");
    Bytes random = randomBytes(70'000, 2);
    qvtest::writeFile(theirs, std::string(random.begin(), random.end()));
    // The tool also replaces its input, leaving theirs.bin.gz. By default it stores the original
    // file name in the header, an optional field that the inflater has to skip.
    ASSERT_EQ(runTool({"gzip", "-9", theirs}), 0);
    EXPECT_EQ(_priv_RVSGZData::getUnzipFrom(bytesOf(qvtest::readFile(theirs + ".gz"))), random);
}
