#include <dlfcn.h>
#include <elf.h>
#include <signal.h>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "RVSAppAgent/core/RVSCrashCapture.h"
#include "RVSAppAgent/core/RVSImageUtilities.h"
#include "RVSAppAgent/core/RVSVexa_iOSANREntity.h"
#include "platform/image/ImageIdentity.h"
#include "platform/image/Images.h"
#include "platform/image/Symbols.h"
#include "tests/support/CrashChild.h"
#include "tests/support/TempDir.h"

using namespace rvs;

extern "C" __attribute__((noinline, visibility("default"))) void qvtest_spin_until(const std::atomic<bool>* stop) {
    while (!stop->load(std::memory_order_relaxed)) {
    }
}

extern "C" __attribute__((noinline, visibility("default"))) int qvtest_exported_function(int x) { return x * 3 + 1; }

namespace {

__attribute__((noinline)) int fileOnlyFunction(int x) { return x * 5 + 2; }

// What the ELF file on disk says, read through its section headers (the code under
// test reads program headers in memory).
struct FileFacts {
    std::vector<uint8_t> buildId;
    uint64_t textStart = 0, textEnd = 0;
};

FileFacts readFileFacts(const std::string& path) {
    std::string bytes = qvtest::readFile(path);
    FileFacts facts;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return facts;
    auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_NOTE) continue;
        for (size_t at = sh[i].sh_offset; at + sizeof(Elf64_Nhdr) <= sh[i].sh_offset + sh[i].sh_size;) {
            auto* note = reinterpret_cast<const Elf64_Nhdr*>(bytes.data() + at);
            size_t name = at + sizeof(Elf64_Nhdr), desc = name + ((note->n_namesz + 3) & ~3u);
            if (note->n_type == NT_GNU_BUILD_ID && std::memcmp(bytes.data() + name, "GNU", 4) == 0) {
                facts.buildId.assign(bytes.begin() + static_cast<long>(desc), bytes.begin() + static_cast<long>(desc + note->n_descsz));
            }
            at = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    auto* ph = reinterpret_cast<const Elf64_Phdr*>(bytes.data() + eh->e_phoff);
    for (int i = 0; i < eh->e_phnum; ++i) {
        if (ph[i].p_type == PT_LOAD && (ph[i].p_flags & PF_X)) {
            facts.textStart = ph[i].p_vaddr;
            facts.textEnd = ph[i].p_vaddr + ph[i].p_memsz;
            break;
        }
    }
    return facts;
}

std::string uuidOf(const std::vector<uint8_t>& b) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

void expectIdentityMatchesFile(const platform::LoadedImage& image) {
    SCOPED_TRACE(image.path);
    FileFacts facts = readFileFacts(image.path);
    ASSERT_GE(facts.buildId.size(), 16u);
    EXPECT_EQ(RVSImageUUID(image.header), uuidOf(facts.buildId));
    uint64_t start = 1, end = 1;
    RVSImageTextRange(image.header, &start, &end);
    EXPECT_EQ(start, facts.textStart);
    EXPECT_EQ(end, facts.textEnd);
}

std::optional<std::string> symbolOf(uint64_t address) {
    auto image = platform::imageContaining(reinterpret_cast<const void*>(address));
    if (!image) return std::nullopt;
    return RVSSymbolNameInImage(address - image->slide, image->name.c_str());
}

}  // namespace

TEST(ImageUtilities, BuildIdsAndTextRangesMatchTheFiles) {
    auto main = platform::mainImage();
    ASSERT_TRUE(main);
    expectIdentityMatchesFile(*main);
    EXPECT_EQ(RVSMainImageUUID(), RVSImageUUID(main->header));
    auto libc = platform::imageContaining(reinterpret_cast<const void*>(&::getpid));
    ASSERT_TRUE(libc);
    expectIdentityMatchesFile(*libc);

    // A header that is no loaded image: no UUID and an empty range.
    static const Elf64_Ehdr stray{};
    uint64_t start = 1, end = 1;
    RVSImageTextRange(reinterpret_cast<const ElfW(Ehdr)*>(&stray), &start, &end);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_FALSE(RVSImageUUID(reinterpret_cast<const ElfW(Ehdr)*>(&stray)));
}

TEST(ImageUtilities, SymbolNamesInImages) {
    QVMO_RUN_ALONE_IN_PROCESS();  // its late image must load after the process's first lookup
    const auto exported = reinterpret_cast<uint64_t>(&qvtest_exported_function);
    EXPECT_EQ(symbolOf(exported), "qvtest_exported_function");
    EXPECT_EQ(symbolOf(exported + 4), "qvtest_exported_function");  // inside the function
    auto fileOnly = symbolOf(reinterpret_cast<uint64_t>(&fileOnlyFunction));
    ASSERT_TRUE(fileOnly);
    EXPECT_NE(fileOnly->find("fileOnlyFunction"), std::string::npos) << *fileOnly;

    auto main = platform::mainImage();
    EXPECT_FALSE(RVSSymbolNameInImage(0, main->name.c_str()));  // below every symbol
    EXPECT_FALSE(RVSSymbolNameInImage(exported - main->slide, "no-such-image.so"));
    EXPECT_FALSE(RVSSymbolNameInImage(exported - main->slide, nullptr));

    // An image loaded after the first lookup is never found by name.
    void* library = dlopen(QVMO_RUNTIME_IMAGE_FIXTURE, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    std::optional<platform::LoadedImage> late;
    for (const auto& image : platform::loadedImages()) {
        if (image.path == QVMO_RUNTIME_IMAGE_FIXTURE) late = image;
    }
    ASSERT_TRUE(late);
    auto range = platform::imageTextRange(*late);
    EXPECT_FALSE(RVSSymbolNameInImage(range.start + 16, late->name.c_str()));
}

// Synthetic frame records: each holds the previous frame pointer and a return address.
TEST(ImageUtilities, FrameChainWalk) {
    struct Record {
        uint64_t previousFp, returnAddress;
    };
    auto walk = [](const RVSMachineContext& context) {
        std::vector<uint64_t> visited;
        RVSWalkFrameChain(context, [&](uint64_t address) { visited.push_back(address); });
        return visited;
    };

    std::vector<Record> chain(150);
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i] = {i + 1 < chain.size() ? reinterpret_cast<uint64_t>(&chain[i + 1]) : 0, 0x1000 + i};
    }
    RVSMachineContext context;
    context.pc = 0xAAA;
    context.lr = 0xBBB;
    context.fp = reinterpret_cast<uint64_t>(&chain[0]);
    auto visited = walk(context);
    ASSERT_EQ(visited.size(), 2u + kRVSMaxFrameRecords);
    EXPECT_EQ(visited[0], 0xAAAu);
    EXPECT_EQ(visited[1], 0xBBBu);
    EXPECT_EQ(visited[2], 0x1000u);
    EXPECT_EQ(visited.back(), 0x1000u + kRVSMaxFrameRecords - 1);

    // A short chain ends at its zero frame pointer; one ending in unmapped memory stops there.
    chain[2].previousFp = 0;
    EXPECT_EQ(walk(context), (std::vector<uint64_t>{0xAAA, 0xBBB, 0x1000, 0x1001, 0x1002}));
    chain[1].previousFp = 8;  // the first page is never mapped
    EXPECT_EQ(walk(context), (std::vector<uint64_t>{0xAAA, 0xBBB, 0x1000, 0x1001}));

    context.fp = 0;
    EXPECT_TRUE(walk(context).empty());
    context.fp = 16;
    EXPECT_TRUE(walk(context).empty());
}

TEST(ImageUtilities, MainThreadBacktraceFindsTheSpinningFunction) {
    RVSAgentState::setMainThreadPort(RVSCurrentThreadPort());
    std::atomic<bool> stop{false};
    std::vector<std::string> texts;
    auto showsSpin = [](const std::vector<std::string>& sample) {
        for (const auto& text : sample)
            if (symbolOf(std::stoull(text, nullptr, 16)) == "qvtest_spin_until") return true;
        return false;
    };
    // The first sample may land before the main thread reaches the spin, or time out on a
    // loaded machine; a few tries keep the test about the content, not the timing.
    std::thread sampler([&] {
        for (int attempt = 0; attempt < 20; ++attempt) {
            texts = RVSMainThreadBacktrace();
            if (showsSpin(texts)) break;
        }
        stop = true;
    });
    qvtest_spin_until(&stop);
    sampler.join();

    ASSERT_FALSE(texts.empty());
    EXPECT_LE(texts.size(), kRVSMaxBacktraceTexts);
    for (const auto& text : texts) {
        EXPECT_NE(text, "0x0");
        EXPECT_EQ(text.rfind("0x", 0), 0u);
    }
    EXPECT_TRUE(showsSpin(texts));
    RVSAgentState::setMainThreadPort({});  // later tests start with no main thread recorded
}

TEST(ImageUtilities, ThreadSamplesFailWithoutAnAnswer) {
    // A thread that blocks the sampling signal never answers: the sample times out.
    std::atomic<bool> ready{false}, done{false};
    std::atomic<pid_t> tid{0};
    std::thread blocked([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        tid = RVSCurrentThreadPort().tid;
        ready = true;
        while (!done) std::this_thread::yield();
    });
    while (!ready) std::this_thread::yield();
    RVSMachineContext context;
    EXPECT_FALSE(RVSThreadMachineContext({tid.load(), blocked.native_handle()}, &context));
    done = true;
    blocked.join();

    // After the time-out, samples work again, also of the calling thread itself.
    ASSERT_TRUE(RVSThreadMachineContext(RVSCurrentThreadPort(), &context));
    EXPECT_NE(context.pc, 0u);
    EXPECT_NE(context.sp, 0u);
    // A thread that has ended, and no main thread recorded: nothing.
    EXPECT_FALSE(RVSThreadMachineContext({tid.load(), {}}, &context));
    EXPECT_TRUE(RVSMainThreadBacktrace().empty());
}

TEST(ImageUtilities, KernelParametersAsText) {
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(RVSSysctlString("kern.osrelease"), std::string(u.release));
    EXPECT_EQ(RVSSysctlString("kern.osversion"), std::string(u.version));
    EXPECT_EQ(RVSSysctlString("kern.ostype"), std::string(u.sysname));
    EXPECT_EQ(RVSSysctlString("hw.machine"), std::string(u.machine));
    EXPECT_EQ(RVSSysctlString("kernel.osrelease"), std::string(u.release));
    for (const char* bad : {"no.such.parameter", "kernel/../../etc/passwd", "kernel..osrelease", ""}) {
        errno = 0;
        EXPECT_FALSE(RVSSysctlString(bad)) << bad;
        EXPECT_EQ(errno, ENOENT) << bad;
    }
    EXPECT_FALSE(RVSSysctlString(nullptr));
}

namespace {

// Loads and unloads the fixture library until stopped, counting the loads.
struct LoadChurn {
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::thread thread{[this] {
        while (!stop.load()) {
            void* handle = dlopen(QVMO_RUNTIME_IMAGE_FIXTURE, RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) continue;
            loads.fetch_add(1);
            dlclose(handle);
        }
    }};
    ~LoadChurn() {
        stop = true;
        thread.join();
    }
};

}  // namespace

// An image unloaded by another thread while a record is built is described whole or
// not at all: nothing is read from its mapping after the loader has let it go.
TEST(ImageUtilities, DescribingImagesWhileAnotherThreadUnloadsOneReadsNoUnmappedMemory) {
    LoadChurn churn;
    while (churn.loads.load() < 1) std::this_thread::yield();
    auto record = RVSVexa_iOSANREntity::init();
    for (int round = 0; round < 300; ++round) {
        const ElfW(Ehdr)* header = nullptr;
        uint64_t inside = 0;
        platform::forEachLoadedImage([&](const platform::LoadedImage& image) {
            if (image.path != QVMO_RUNTIME_IMAGE_FIXTURE) return false;
            header = image.header;
            inside = platform::imageLoadedTextRange(image).start + 16;
            return true;
        });
        EXPECT_FALSE(RVSImageEntries().empty());
        if (!header) continue;
        uint64_t start = 0, end = 0;
        RVSImageTextRange(header, &start, &end);
        EXPECT_LE(start, end);
        RVSImageUUID(header);
        platform::symbolForAddress(reinterpret_cast<const void*>(inside));
        char text[24];
        std::snprintf(text, sizeof text, "0x%" PRIx64, inside);
        record->setupImageListAndStackTraceFromAddresses({text});
        EXPECT_FALSE(record->anr_image_list.empty());
    }
    EXPECT_GT(churn.loads.load(), 1);
}
