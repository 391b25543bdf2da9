/*
 * Checks the build id, UUID text, text range and architecture name reported for a loaded image.
 * Real images are compared with what libelf reads from their files, through expectMatchesFile, so
 * the expected values come from a separate reader. A hand-made image covers the empty results, and
 * the text helpers are tested on fixed input.
 */
#include "ImageFixture.h"
#include "platform/image/ImageIdentity.h"

#include <elf.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The image's build id and text range against what libelf reads from its file.
void expectMatchesFile(const LoadedImage& image) {
    SCOPED_TRACE(image.path);
    auto facts = qvtest::readElfFile(image.path);
    // The formatting below reads b[0] to b[15], so a shorter id has to stop the helper here.
    ASSERT_GE(facts.buildId.size(), 16u);
    auto id = imageBuildId(image);
    EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.end()), facts.buildId);

    // The text takes 32 hex digits, 4 hyphens and a terminator, 37 bytes in all.
    char expected[40];
    const auto& b = facts.buildId;
    std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    EXPECT_EQ(imageUUID(image), expected);

    EXPECT_EQ(imageTextRange(image), (AddressRange{facts.textStart, facts.textEnd}));
    // File addresses become memory addresses by adding the slide to both ends, which keeps the
    // length of the range.
    EXPECT_EQ(imageLoadedTextRange(image), (AddressRange{facts.textStart + image.slide, facts.textEnd + image.slide}));
    EXPECT_EQ(imageArchitectureName(image), architectureName(facts.machine));
}

}  // namespace

TEST(ImageIdentity, TestExecutableAndFixtureMatchTheirFiles) {
    expectMatchesFile(*mainImage());
    qvtest::ImageFixture fixture;
    auto image = imageContaining(fixture.symbol("qvfix_call_getpid"));
    ASSERT_TRUE(image);
    expectMatchesFile(*image);
    // Code of the image lies in its loaded text range.
    auto text = imageLoadedTextRange(*image);
    auto code = reinterpret_cast<uintptr_t>(fixture.symbol("qvfix_call_getpid"));
    EXPECT_TRUE(code >= text.start && code < text.end);
}

TEST(ImageIdentity, ImageWithoutBuildIdGivesNothing) {
    // An image whose only note is an ABI tag, and no executable segment.
    ElfW(Phdr) note{};
    note.p_type = PT_NOTE;
    // A well-formed note with a 4-byte name and a 4-byte descriptor, so only its type tells it
    // apart from a build id, whose name is also "GNU".
    struct {
        ElfW(Nhdr) header{4, 4, NT_GNU_ABI_TAG};
        char name[4] = {'G', 'N', 'U', 0};
        uint32_t abi = 0;
    } abiTag;
    // The segment's address is that of the local object itself, as fake's slide is left at its
    // default. abiTag has to outlive the calls below.
    note.p_vaddr = reinterpret_cast<uintptr_t>(&abiTag);
    note.p_memsz = sizeof abiTag;
    LoadedImage fake;
    fake.phdrs = &note;
    fake.phnum = 1;
    EXPECT_TRUE(imageBuildId(fake).empty());
    EXPECT_FALSE(imageUUID(fake));
    EXPECT_EQ(imageTextRange(fake), AddressRange{});
    EXPECT_EQ(imageLoadedTextRange(fake), AddressRange{});
    EXPECT_EQ(imageArchitectureName(fake), "");
}

TEST(ImageIdentity, UuidTextNeedsSixteenBytes) {
    // Eighteen bytes: the text uses the first sixteen, so the trailing 0xff and 0xee must not
    // appear in it. At fifteen bytes there is no text at all.
    std::vector<uint8_t> id{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xff, 0xee};
    EXPECT_EQ(uuidText(id), "01234567-89AB-CDEF-0011-223344556677");
    id.resize(15);
    EXPECT_FALSE(uuidText(id));
}

TEST(ImageIdentity, ArchitectureNames) {
    // A machine without a known name, here EM_RISCV, gives an empty string.
    const std::pair<uint16_t, const char*> cases[] = {
        {EM_X86_64, "x86_64"}, {EM_AARCH64, "arm64"}, {EM_386, "i386"}, {EM_ARM, "armv7"}, {EM_RISCV, ""}};
    for (auto [machine, name] : cases) EXPECT_EQ(architectureName(machine), name) << machine;
#if defined(__x86_64__)
    EXPECT_EQ(processArchitectureName(), "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(processArchitectureName(), "arm64");
#endif
}
