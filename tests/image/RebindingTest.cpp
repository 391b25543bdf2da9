/*
 * Exercises the replacement of imported symbols by rewriting the import slots of loaded images. A
 * test typically loads a fixture, registers Rebinding entries for one image or for all of them,
 * calls through the fixture to see which function runs, then undoes the registration and checks
 * that the original is back. The replacements count their calls in file-wide atomics and reach the
 * originals through file-wide pointers that the rebinding fills in. Nothing resets that state
 * between tests, so the expected absolute counts hold only in a process where no other test has
 * used it.
 */
#include "ImageFixture.h"
#include "platform/image/Rebinding.h"
#include "tests/support/Sanitizers.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#if QVMO_SANITIZED_ALLOCATOR
#include <sanitizer/common_interface_defs.h>
#include "tests/support/CrashChild.h"
#endif

using namespace platform;

namespace {

std::atomic<int> getpidCalls{0};
// Filled in through the entry's third field. It has to be set before countingGetpid can run, and
// calling getpid by name there instead would loop once this program's own slot is rebound.
pid_t (*realGetpid)() = nullptr;
pid_t countingGetpid() {
    ++getpidCalls;
    return realGetpid();
}

// A second, separate counter and original pointer, so that two rebindings of the same symbol can
// be told apart.
std::atomic<int> secondGetpidCalls{0};
pid_t (*secondRealGetpid)() = nullptr;
pid_t secondCountingGetpid() {
    ++secondGetpidCalls;
    return secondRealGetpid();
}

size_t (*realStrlen)(const char*) = nullptr;
// The offset makes a replaced call visible in its result: "abc" gives 1003 where the real function
// gives 3.
size_t strlenPlusThousand(const char* text) { return realStrlen(text) + 1000; }

pid_t replacementGetppid() { return 7; }

uid_t (*realGetuid)() = nullptr;
[[maybe_unused]] uid_t forwardingGetuid() { return realGetuid(); }  // for a sanitizer's runtime

// Asks the kernel directly, so it neither passes through a getpid slot nor adds to the counters.
// It serves as the reference for the expected pid.
pid_t kernelPid() { return static_cast<pid_t>(syscall(SYS_getpid)); }

// Finds the image by the address of one of its functions, so it works for whichever build was
// loaded.
LoadedImage imageOf(const qvtest::ImageFixture& fixture) { return *imageContaining(fixture.symbol("qvfix_call_getpid")); }

// Returns the slot's address, not its content, so a caller can read it again after a rebinding.
// Null means the image has no import slot of that name. The address is good only while the image
// stays loaded.
void** slotOf(const LoadedImage& image, const char* name) {
    void** found = nullptr;
    forEachImportSlot(image, [&](const char* symbol, void** slot) {
        if (std::strcmp(symbol, name) == 0) found = slot;
    });
    return found;
}

Rebinding getpidCounting() {
    return {"getpid", reinterpret_cast<void*>(&countingGetpid), reinterpret_cast<void**>(&realGetpid)};
}

// The parameter is the path of the fixture build to load.
class RebindingByBinding : public testing::TestWithParam<const char*> {};

// How many of the pages in [begin, end) are resident in this process, by its page map.
size_t residentPages(int pagemap, uintptr_t begin, uintptr_t end) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    size_t resident = 0;
    for (uintptr_t at = begin; at < end; at += page) {
        uint64_t entry = 0;
        // The page map holds one 8-byte entry per virtual page, indexed by page number. With
        // 4096-byte pages, address 0x5000 is page 5, whose entry is at offset 40.
        if (pread(pagemap, &entry, sizeof entry, static_cast<off_t>(at / page * sizeof entry)) != sizeof entry) {
            ADD_FAILURE() << "page map unreadable";
            // No real count equals this value, so the caller's comparison fails as well.
            return SIZE_MAX;
        }
        // Bit 63 of an entry is set when the page is present in memory, so the shift adds 1 or 0.
        resident += entry >> 63;
    }
    return resident;
}

// Reading every byte makes every page resident.
uint64_t checksum(const volatile uint8_t* bytes, size_t size) {
    uint64_t sum = 0;
    // The volatile access keeps each read in the program. Multiplying before adding makes the
    // result depend on the order of the bytes, and unsigned overflow simply wraps.
    for (size_t i = 0; i < size; ++i) sum = sum * 31 + bytes[i];
    return sum;
}

}  // namespace

// Immediate binding puts the GOT in read-only RELRO pages; lazy binding leaves the PLT
// slots writable and unresolved until first use. Both must rebind and undo.
INSTANTIATE_TEST_SUITE_P(Fixture, RebindingByBinding, testing::Values(QVMO_IMAGE_FIXTURE_NOW, QVMO_IMAGE_FIXTURE_LAZY),
                         [](const auto& info) { return std::string(info.param) == QVMO_IMAGE_FIXTURE_NOW ? "Immediate" : "Lazy"; });

// One request covers two kinds of use: strlen is called by the fixture, while the address of
// getppid is taken and returned. Both have to see the replacement and later the original.
TEST_P(RebindingByBinding, ReplacementRunsOriginalIsReachableAndUndoRestores) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::ImageFixture fixture(GetParam());
    LoadedImage image = imageOf(fixture);
    void** strlenSlot = slotOf(image, "strlen");
    ASSERT_NE(strlenSlot, nullptr);
    // Taken before the rebinding, since a read-only slot has to be made writable for the change
    // and the same permissions must be back after it and after the undo.
    std::string permissionsBefore = qvtest::mappingPermissions(strlenSlot);
    if (std::string(GetParam()) == QVMO_IMAGE_FIXTURE_NOW) {
        EXPECT_EQ(permissionsBefore, "r--p");
    }

    const Rebinding entries[] = {
        {"strlen", reinterpret_cast<void*>(&strlenPlusThousand), reinterpret_cast<void**>(&realStrlen)},
        {"getppid", reinterpret_cast<void*>(&replacementGetppid), nullptr},
    };
    RebindingId id = rebindSymbolsInImage(image, entries);
    ASSERT_NE(id, 0u);
    // The stored original is the real function and not the address of a lazy binding stub, for the
    // lazy build too.
    EXPECT_EQ(realStrlen, reinterpret_cast<void*>(&strlen));
    EXPECT_EQ(fixture.callStrlen("abc"), 1003u);  // through the PLT
    EXPECT_EQ(fixture.addressOfGetppid(), reinterpret_cast<void*>(&replacementGetppid));  // through the GOT
    EXPECT_EQ(std::strlen(std::string("abc").c_str()), 3u);  // other images keep theirs
    EXPECT_EQ(qvtest::mappingPermissions(strlenSlot), permissionsBefore);

    EXPECT_TRUE(undoRebinding(id));
    EXPECT_EQ(fixture.callStrlen("abc"), 3u);
    EXPECT_EQ(fixture.addressOfGetppid(), reinterpret_cast<void*>(&getppid));
    EXPECT_EQ(qvtest::mappingPermissions(strlenSlot), permissionsBefore);
    // An id can be undone once; a second attempt reports false.
    EXPECT_FALSE(undoRebinding(id));
}

// The symbols an image defines are found by their hash in its GNU table before their
// names are read.
TEST(Rebinding, AnObjectTheImageDefinesAndReachesThroughItsGotIsRebound) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::ImageFixture fixture;
    int* const own = fixture.addressOfDataObject();
    ASSERT_EQ(*own, 42);
    // Static storage gives the replacement object an address that stays valid for as long as the
    // slot points to it.
    static int elsewhere = 7;
    const Rebinding entry{"qvfix_data_object", &elsewhere, nullptr};
    const RebindingId id = rebindSymbolsInImage(imageOf(fixture), {&entry, 1});
    ASSERT_NE(id, 0u);
    // The fixture takes the object's address from its GOT, so it now returns the other object. The
    // original, with its 42, is not overwritten.
    EXPECT_EQ(fixture.addressOfDataObject(), &elsewhere);
    EXPECT_TRUE(undoRebinding(id));
    EXPECT_EQ(fixture.addressOfDataObject(), own);
}

// The system's libraries carry a GNU hash table only, which holds the symbols an image
// defines and not its imports: those are found by their names, where a name that starts
// like a rebound one (getpid, getppid) keeps its slot.
TEST(Rebinding, AnImageWithOnlyAGnuHashTableHasItsImportsAndItsOwnObjectRebound) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::ImageFixture fixture(QVMO_IMAGE_FIXTURE_GNU_HASH);
    const qvtest::ElfFileFacts facts = qvtest::readElfFile(fixture.path());
    // These two checks make sure the build has the layout this test is about; with a SysV table
    // present the lookup could take another route.
    ASSERT_EQ(facts.sections.count(".hash"), 0u);
    ASSERT_EQ(facts.sections.count(".gnu.hash"), 1u);
    const LoadedImage image = imageOf(fixture);
    void** getpidSlot = slotOf(image, "getpid");
    ASSERT_NE(getpidSlot, nullptr);
    // getpid is imported but not requested below, so its slot must hold this same value after the
    // rebinding.
    void* const getpidBefore = *getpidSlot;
    int* const own = fixture.addressOfDataObject();
    static int elsewhere = 7;
    const Rebinding entries[] = {
        {"strlen", reinterpret_cast<void*>(&strlenPlusThousand), reinterpret_cast<void**>(&realStrlen)},
        {"getppid", reinterpret_cast<void*>(&replacementGetppid), nullptr},
        {"qvfix_data_object", &elsewhere, nullptr},
    };
    const RebindingId id = rebindSymbolsInImage(image, entries);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(fixture.callStrlen("abc"), 1003u);
    EXPECT_EQ(fixture.addressOfGetppid(), reinterpret_cast<void*>(&replacementGetppid));
    EXPECT_EQ(fixture.addressOfDataObject(), &elsewhere);
    EXPECT_EQ(*getpidSlot, getpidBefore);

    EXPECT_TRUE(undoRebinding(id));
    EXPECT_EQ(fixture.callStrlen("abc"), 3u);
    EXPECT_EQ(fixture.addressOfGetppid(), reinterpret_cast<void*>(&getppid));
    EXPECT_EQ(fixture.addressOfDataObject(), own);
}

// Covers an image loaded before the registration, one loaded after it and the test program itself,
// with a single id to undo them all.
TEST(Rebinding, AllImagesLoadedNowAndLaterIncludingThisOne) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::ImageFixture before(QVMO_IMAGE_FIXTURE_NOW);
    const Rebinding entry = getpidCounting();
    RebindingId id = rebindSymbols({&entry, 1});
    ASSERT_NE(id, 0u);
    qvtest::ImageFixture after(QVMO_IMAGE_FIXTURE_LAZY);

    EXPECT_EQ(before.callGetpid(), kernelPid());
    EXPECT_EQ(after.callGetpid(), kernelPid());
    EXPECT_EQ(getpid(), kernelPid());  // the engine's own image too, without looping
    // One count for each of the three calls above: kernelPid adds none, and a replacement that
    // reached itself would add more.
    EXPECT_EQ(getpidCalls, 3);

    EXPECT_TRUE(undoRebinding(id));
    before.callGetpid();
    after.callGetpid();
    getpid();
    // Three further calls leave the count at 3, so none of the images still uses the replacement.
    EXPECT_EQ(getpidCalls, 3);
}

// The test program is linked like the app, its symbols exported and, where the toolchain
// writes both (clang here; GCC writes only the GNU one), with both hash tables. Nothing but
// the lookups reads the SysV table when there is a GNU one: its pages go back, and read as
// before when something reads them again.
TEST(Rebinding, TheProgramsSysVHashTableIsGivenBackOnceItsLookupsAreDone) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // An address inside this program identifies its image, whose slide turns the file's section
    // address into a memory address.
    const auto program = imageContaining(reinterpret_cast<const void*>(&kernelPid));
    ASSERT_TRUE(program.has_value());
    const qvtest::ElfFileFacts facts = qvtest::readElfFile("/proc/self/exe");
    if (facts.sections.count(".hash") == 0) GTEST_SKIP() << "the toolchain linked no SysV hash table";
    ASSERT_EQ(facts.sections.count(".gnu.hash"), 1u);
    const auto [address, size] = facts.sections.at(".hash");
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t table = program->slide + address;
    // Keeps only pages lying wholly inside the table, as the outer ones may hold other data. With
    // 0x1000-byte pages, a table at 0x1234 of size 0x3000 gives 0x2000 to 0x4000, which is two
    // pages.
    const uintptr_t begin = (table + page - 1) & ~(page - 1), end = (table + size) & ~(page - 1);
    ASSERT_GT(end, begin) << "the table fills no page of its own";
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(pagemap, 0);
    // This read gives the reference value and also brings the pages in, so it has to come before
    // the residency check that follows.
    const uint64_t before = checksum(reinterpret_cast<const volatile uint8_t*>(table), size);
    ASSERT_EQ(residentPages(pagemap, begin, end), (end - begin) / page);

    const Rebinding entry = getpidCounting();
    const RebindingId id = rebindSymbols({&entry, 1});
    ASSERT_NE(id, 0u);
    // Must be checked before the second checksum, because reading the table makes its pages
    // resident again.
    EXPECT_EQ(residentPages(pagemap, begin, end), 0u);
    EXPECT_EQ(getpid(), kernelPid());
    EXPECT_EQ(getpidCalls, 1) << "the program's own slot was found through the table";
    EXPECT_EQ(checksum(reinterpret_cast<const volatile uint8_t*>(table), size), before);
    EXPECT_TRUE(undoRebinding(id));
    close(pagemap);
}

// Two registrations race with a thread that keeps loading and unloading a library. Afterwards both
// must be in force in a newly loaded image, whichever was registered first.
TEST(Rebinding, ConcurrentRegistrationsAndLoadsAllTakeEffect) {
    QVMO_RUN_ALONE_IN_PROCESS();
    const Rebinding counting = getpidCounting();
    const Rebinding seven{"getppid", reinterpret_cast<void*>(&replacementGetppid), nullptr};
    // The threads spin on this flag so that they start their work close together and not in order
    // of creation.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { while (!go) {} rebindSymbols({&counting, 1}); });
    threads.emplace_back([&] { while (!go) {} rebindSymbols({&seven, 1}); });
    threads.emplace_back([&] {
        while (!go) {}
        // The fixture is destroyed at the end of each pass, giving twenty loads and unloads.
        for (int i = 0; i < 20; ++i) qvtest::ImageFixture cycling(QVMO_IMAGE_FIXTURE_LAZY);
    });
    go = true;
    for (auto& t : threads) t.join();

    qvtest::ImageFixture fixture(QVMO_IMAGE_FIXTURE_LAZY);
    // The threads may have left any count behind, so only the increase caused by the next call is
    // compared.
    int calls = getpidCalls;
    fixture.callGetpid();
    EXPECT_EQ(getpidCalls, calls + 1);
    EXPECT_EQ(fixture.addressOfGetppid(), reinterpret_cast<void*>(&replacementGetppid));
}

// The loader lists an image before it relocates it and protects its GOT. The gated
// build of the fixture holds its loading there, in another thread, while this one rebinds
// and looks for new images.
TEST(Rebinding, AnImageStillBeingLoadedIsLeftAloneUntilLoadedThenReboundAndReportedOnce) {
    QVMO_RUN_ALONE_IN_PROCESS();
    // Static because the callback captures nothing, and atomic because it may run on the loading
    // thread while this one reads the count.
    static std::atomic<int> gatedReports{0};
    registerImageAddedCallback([](const LoadedImage& image) {
        if (image.path == QVMO_IMAGE_FIXTURE_GATED) ++gatedReports;
    });
    // Through said the loading fixture reports that it has reached its gate, and through gate this
    // test lets it continue.
    int said[2], gate[2];
    ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    // The fixture is given no descriptors by argument, so the ends it uses are placed at fixed
    // numbers: 991 to write its report and 990 to wait on.
    ASSERT_EQ(dup2(said[1], 991), 991);
    ASSERT_EQ(dup2(gate[0], 990), 990);

    std::optional<qvtest::ImageFixture> gated;
    // The loading thread fills gated, so this thread must not touch it before the join.
    std::thread loading([&] { gated.emplace(QVMO_IMAGE_FIXTURE_GATED); });
    char byte = 0;
    // Blocks until the fixture reports, which ensures that the steps below happen in the middle of
    // its loading.
    const bool held = read(said[0], &byte, 1) == 1;
    EXPECT_TRUE(held) << "the fixture's loading never reached its gate";

    const Rebinding seven{"getppid", reinterpret_cast<void*>(&replacementGetppid), nullptr};
    // The registration succeeds although one listed image cannot be changed yet; that image gets
    // the rebinding when its loading is complete.
    const RebindingId id = rebindSymbols({&seven, 1});
    EXPECT_NE(id, 0u);
    noticeNewImages();
    // Copied out of the walk so that the image can be examined afterwards.
    std::optional<LoadedImage> halfLoaded;
    forEachLoadedImage([&](const LoadedImage& image) {
        if (image.path == QVMO_IMAGE_FIXTURE_GATED) halfLoaded = image;
        return halfLoaded.has_value();
    });
    void** slot = nullptr;
    if (halfLoaded) {
        EXPECT_FALSE(halfLoaded->isRelocated());
        slot = slotOf(*halfLoaded, "getppid");
    }
    EXPECT_NE(slot, nullptr) << "the half-loaded fixture is listed, with its getppid slot";
    if (slot != nullptr) {
        // Read as the engine writes it: the loading thread's resumption, over a pipe written
        // with raw system calls, orders nothing for a race detector.
        EXPECT_NE(__atomic_load_n(slot, __ATOMIC_RELAXED), reinterpret_cast<void*>(&replacementGetppid));
        EXPECT_EQ(qvtest::mappingPermissions(slot), "rw-p") << "the loader has yet to write there";
    }
    // noticeNewImages ran while the image was already listed, and still must not have reported it.
    EXPECT_EQ(gatedReports, 0);

    // One byte lets the load finish. Joining before gated is read ensures that the constructor is
    // done, including any rebinding made as part of the dlopen.
    EXPECT_EQ(write(gate[1], "x", 1), 1);
    loading.join();
    ASSERT_TRUE(gated.has_value());
    EXPECT_EQ(gated->addressOfGetppid(), reinterpret_cast<void*>(&replacementGetppid));
    if (slot != nullptr) {
        // The slot was writable during loading. Now it holds the replacement and is read-only, so
        // the rebinding has left the loader's protection in place.
        EXPECT_EQ(qvtest::mappingPermissions(slot), "r--p");
    }
    EXPECT_EQ(gatedReports, 1);
    EXPECT_TRUE(undoRebinding(id));
    EXPECT_EQ(gated->addressOfGetppid(), reinterpret_cast<void*>(&getppid));
    for (int fd : {990, 991, said[0], said[1], gate[0], gate[1]}) close(fd);
}

// The registration has to outlast the images it was applied to: the second load may bring fresh
// slots, which need the replacement written again.
TEST(Rebinding, ALibraryUnloadedAndLoadedAgainIsReboundAgain) {
    QVMO_RUN_ALONE_IN_PROCESS();
    const Rebinding entry = getpidCounting();
    ASSERT_NE(rebindSymbols({&entry, 1}), 0u);
    { qvtest::ImageFixture first; }
    qvtest::ImageFixture again;
    int calls = getpidCalls;
    again.callGetpid();
    EXPECT_EQ(getpidCalls, calls + 1);
}

// Two registrations compete for the same slot, and the newer is undone first.
TEST(Rebinding, NewestWinsAndUndoingItGivesBackTheOlder) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::ImageFixture fixture;
    const Rebinding older = getpidCounting();
    const Rebinding newer{"getpid", reinterpret_cast<void*>(&secondCountingGetpid), reinterpret_cast<void**>(&secondRealGetpid)};
    RebindingId olderId = rebindSymbols({&older, 1});
    RebindingId newerId = rebindSymbols({&newer, 1});
    ASSERT_TRUE(olderId != 0 && newerId != 0);

    fixture.callGetpid();
    // Zero here shows that the newer replacement's original is the real getpid and not the older
    // replacement, so replacements do not chain.
    EXPECT_EQ(getpidCalls, 0);
    EXPECT_EQ(secondGetpidCalls, 1);

    EXPECT_TRUE(undoRebinding(newerId));
    fixture.callGetpid();
    // The older replacement is back in the slot and counts this call, while the newer one's
    // counter stays at 1.
    EXPECT_EQ(getpidCalls, 1);
    EXPECT_EQ(secondGetpidCalls, 1);

    EXPECT_TRUE(undoRebinding(olderId));
    void** slot = slotOf(imageOf(fixture), "getpid");
    // Compares the slot's content directly, so it would also notice a leftover replacement that
    // merely forwards to getpid.
    EXPECT_EQ(*slot, reinterpret_cast<void*>(&getpid));
}

TEST(Rebinding, EntriesAreCopiedSoTheCallersMayGoAway) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::ImageFixture fixture;
    {
        std::string name = "getpid";
        Rebinding onStack{name.c_str(), reinterpret_cast<void*>(&countingGetpid), reinterpret_cast<void**>(&realGetpid)};
        ASSERT_NE(rebindSymbols({&onStack, 1}), 0u);
        // Overwrites the name with text of the same length before it goes out of scope. If the
        // engine had kept the caller's pointer, the load below would no longer match "getpid".
        name = "xxxxxx";
    }
    // Loaded after the entry and its name are gone, so the rebinding has to work from the engine's
    // own copies. The realGetpid pointer is file-wide and still exists.
    qvtest::ImageFixture later(QVMO_IMAGE_FIXTURE_LAZY);
    later.callGetpid();
    EXPECT_EQ(getpidCalls, 1);
}

TEST(Rebinding, UnusableRequestsAreRefusedAndChangeNothing) {
    QVMO_RUN_ALONE_IN_PROCESS();
    qvtest::ImageFixture fixture;
    void* replacement = reinterpret_cast<void*>(&countingGetpid);
    void* unresolved = nullptr;
    const Rebinding noName{nullptr, replacement, nullptr};
    const Rebinding emptyName{"", replacement, nullptr};
    const Rebinding noReplacement{"getpid", nullptr, nullptr};
    // Refused because it asks for an original that cannot be found; a replacement relying on that
    // pointer would have nothing to call.
    const Rebinding unknownOriginal{"qvmo_symbol_nobody_defines", replacement, &unresolved};
    const Rebinding good = getpidCounting();
    // Each pair starts with a usable entry, so a request applied in part before its bad entry was
    // noticed would show up as a counted getpid call.
    const Rebinding cases[][2] = {{good, noName}, {good, emptyName}, {good, noReplacement}, {good, unknownOriginal}};
    for (const auto& pair : cases) {
        EXPECT_EQ(rebindSymbols(pair), 0u);
        EXPECT_EQ(rebindSymbolsInImage(imageOf(fixture), pair), 0u);
    }
    // An empty list is refused too, and 0 is the id that stands for refusal throughout.
    EXPECT_EQ(rebindSymbols({}), 0u);
    fixture.callGetpid();
    EXPECT_EQ(getpidCalls, 0);
    EXPECT_EQ(unresolved, nullptr);
}

// ThreadSanitizer's report symbolizes through the runtime's own slots while it holds its
// lock: a replacement reached from there re-entered the report and hung the process.
TEST(Rebinding, ASanitizerRuntimeOfItsOwnKeepsItsSlotsWhileTheProgramsAreRebound) {
#if QVMO_SANITIZED_ALLOCATOR
    const auto runtime = imageContaining(reinterpret_cast<const void*>(&__sanitizer_print_stack_trace));
    ASSERT_TRUE(runtime.has_value());
    // When both addresses lie in one image, the runtime has no slots of its own to compare, so the
    // test does not apply.
    if (runtime->header == imageContaining(reinterpret_cast<const void*>(&kernelPid))->header) {
        GTEST_SKIP() << "the sanitizer runtime is linked into the program";
    }
    // GCC's runtime imports getpid; clang's makes that system call itself and imports getuid.
    void** slot = slotOf(*runtime, "getpid");
    if (slot == nullptr) slot = slotOf(*runtime, "getuid");
    ASSERT_NE(slot, nullptr) << runtime->path << " imports neither getpid nor getuid";
    // The value before any rebinding; the runtime's slot must keep it both while the entries are
    // in force and after the undo.
    void* const before = *slot;
    qvtest::ImageFixture fixture;
    const Rebinding entries[] = {
        getpidCounting(),
        {"getuid", reinterpret_cast<void*>(&forwardingGetuid), reinterpret_cast<void**>(&realGetuid)}};
    const RebindingId id = rebindSymbols(entries);
    ASSERT_NE(id, 0u);
    // Without this call an unchanged runtime slot would prove little, since a rebinding that did
    // nothing at all would leave it unchanged too.
    fixture.callGetpid();
    EXPECT_EQ(getpidCalls, 1) << "the rebinding is in force";
    EXPECT_EQ(*slot, before) << runtime->path;
    EXPECT_TRUE(undoRebinding(id));
    EXPECT_EQ(*slot, before) << runtime->path;
#else
    GTEST_SKIP() << "no sanitizer runtime in this build";
#endif
}

TEST(Rebinding, WriteImportSlotRefusesUnmappedMemory) {
    // Address 8 lies in the first page, which Linux normally leaves unmapped. The write must
    // report false and not crash the process.
    EXPECT_FALSE(writeImportSlot(reinterpret_cast<void**>(8), nullptr));
}
