/*
 * Looks up symbols by address and by name in the running executable and in a fixture library, and
 * compares the answers with function pointers and with readElfFile's reading of the same file.
 * Pointers are run-time addresses and table values link-time ones, so unslid converts them before
 * a per-image lookup. The last test alters a library file while a forked child has it loaded.
 */
#include "ImageFixture.h"
#include "platform/image/Symbols.h"
#include "tests/support/CrashChild.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace platform;

// extern "C" keeps the name unmangled, so it matches the literal in the tests. The noinline
// attribute and the empty asm, which claims to modify value, keep a real body at a real address
// for the lookups.
extern "C" __attribute__((noinline)) int qvtest_exported_function(int value) {
    __asm__ volatile("" : "+r"(value));
    return value + 1;
}

namespace {

__attribute__((noinline)) int fileOnlyFunction(int value) {
    __asm__ volatile("" : "+r"(value));
    return value + 2;
}

// Subtracts the load offset: with slide 0x5000, address 0x5123 becomes 0x123, the form the symbol
// tables store. symbolForAddress takes the raw pointer instead.
uint64_t unslid(const LoadedImage& image, const void* address) {
    return reinterpret_cast<uintptr_t>(address) - image.slide;
}

// Itanium mangling with counted name lengths: 12 for _GLOBAL__N_1, 16 for fileOnlyFunction, then i
// for the int parameter. Renaming the function or changing its parameters means changing this
// string too.
const char* kFileOnlyName = "_ZN12_GLOBAL__N_116fileOnlyFunctionEi";

}  // namespace

TEST(Symbols, ExportedAndFileOnlyFunctionsOfTheExecutable) {
    auto image = *mainImage();
    auto exported = reinterpret_cast<const char*>(&qvtest_exported_function);
    auto hidden = reinterpret_cast<const char*>(&fileOnlyFunction);

    // An address inside a function names it; the symbol address is its start.
    auto fromMemory = dynamicSymbolAt(image, unslid(image, exported + 3));
    ASSERT_TRUE(fromMemory);
    EXPECT_EQ(fromMemory->name, "qvtest_exported_function");
    EXPECT_EQ(fromMemory->address, reinterpret_cast<uintptr_t>(exported));
    EXPECT_EQ(fromMemory->value, unslid(image, exported));

    // Only the file's symbol table knows the function in the anonymous namespace.
    auto fromFile = fileSymbolAt(image, unslid(image, hidden + 1));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->name, kFileOnlyName);
    EXPECT_EQ(fromFile->address, reinterpret_cast<uintptr_t>(hidden));
    // Depending on the layout, an exported symbol may or may not precede the hidden function, so
    // both no answer and another name are accepted.
    auto nearestExported = dynamicSymbolAt(image, unslid(image, hidden));
    EXPECT_TRUE(!nearestExported || nearestExported->name != kFileOnlyName);

    EXPECT_EQ(symbolForAddress(hidden).value().name, kFileOnlyName);
    EXPECT_EQ(symbolForAddress(exported + 1).value().name, "qvtest_exported_function");
    EXPECT_EQ(symbolNamed(image, "qvtest_exported_function").value().address, reinterpret_cast<uintptr_t>(exported));
    EXPECT_EQ(symbolNamed(image, kFileOnlyName).value().address, reinterpret_cast<uintptr_t>(hidden));
    EXPECT_FALSE(symbolNamed(image, "qvtest_no_such_symbol"));
    EXPECT_EQ(qvtest_exported_function(1) + fileOnlyFunction(1), 5);
}

TEST(Symbols, FixtureFunctionsAgreeWithItsFile) {
    qvtest::ImageFixture fixture;
    auto image = *imageContaining(fixture.symbol("qvfix_call_getpid"));
    auto facts = qvtest::readElfFile(fixture.path());

    const char* exported[] = {"qvfix_call_getpid", "qvfix_call_strlen", "qvfix_use_hidden", "qvfix_data_object"};
    for (const char* name : exported) {
        SCOPED_TRACE(name);
        uint64_t value = *facts.symbolValue(name);
        EXPECT_EQ(dynamicSymbolAt(image, value).value().name, name);
        EXPECT_EQ(fileSymbolAt(image, value).value().name, name);
        EXPECT_EQ(symbolNamed(image, name).value().value, value);
        EXPECT_EQ(symbolNamed(image, name).value().address, reinterpret_cast<uintptr_t>(fixture.symbol(name)));
    }

    void* hidden = fixture.hiddenFunctionAddress();
    EXPECT_EQ(unslid(image, hidden), *facts.symbolValue("qvfix_hidden_twice"));
    EXPECT_EQ(symbolForAddress(hidden).value().name, "qvfix_hidden_twice");
    EXPECT_EQ(symbolNamed(image, "qvfix_hidden_twice").value().address, reinterpret_cast<uintptr_t>(hidden));
    auto nearestExported = dynamicSymbolAt(image, unslid(image, hidden));
    EXPECT_TRUE(!nearestExported || nearestExported->name != "qvfix_hidden_twice");

    // Below every symbol of the image there is nothing to name.
    EXPECT_FALSE(dynamicSymbolAt(image, 0));
    EXPECT_FALSE(fileSymbolAt(image, 0));
}

TEST(Symbols, EqualValuesGiveTheEarlierRecord) {
    // The fixture exports two aliases of one function; each table's first one wins.
    qvtest::ImageFixture fixture;
    auto image = *imageContaining(fixture.symbol("qvfix_use_hidden"));
    auto facts = qvtest::readElfFile(fixture.path());
    uint64_t value = *facts.symbolValue("qvfix_use_hidden");
    ASSERT_EQ(facts.symbolValue("qvfix_use_hidden_alias"), value);
    auto firstWithValue = [&](const std::vector<std::pair<std::string, uint64_t>>& table) {
        for (const auto& [name, v] : table) {
            if (v == value) return name;
        }
        return std::string();
    };
    // One byte past the start, so the lookup must first find the nearest value below and then
    // settle the tie between the aliases. Each table is compared with its own order, as the two
    // may list the aliases differently.
    EXPECT_EQ(fileSymbolAt(image, value + 1).value().name, firstWithValue(facts.symbols));
    EXPECT_EQ(dynamicSymbolAt(image, value + 1).value().name, firstWithValue(facts.dynamicSymbols));
}

TEST(Symbols, EveryValueOfALargeTableGivesItsFirstSymbol) {
    // The test program's own table: tens of thousands of symbols in file order, with
    // aliases sharing values. At each value the table answers with the first symbol of
    // that value, and just below the next value still with it.
    auto image = *mainImage();
    auto facts = qvtest::readElfFile(image.path);
    ASSERT_FALSE(facts.definedSymbols.empty());
    std::map<uint64_t, std::string> firstAt;
    // emplace leaves an existing key alone, so the first name in file order stays for each value;
    // assigning through [] would keep the last.
    for (const auto& [name, value] : facts.definedSymbols) firstAt.emplace(value, name);
    size_t wrong = 0;
    std::string examples;
    for (auto it = firstAt.begin(); it != firstAt.end(); ++it) {
        const auto next = std::next(it);
        // Both ends of each symbol's stretch are tried: with values 100 and 160, the addresses 100
        // and 159 must both give the first name at 100. The highest value has no successor, so it
        // is tried twice at its own address.
        for (uint64_t address : {it->first, next == firstAt.end() ? it->first : next->first - 1}) {
            auto found = fileSymbolAt(image, address);
            if (found && found->name == it->second && found->value == it->first) continue;
            if (++wrong <= 3) examples += std::to_string(address) + " -> " + (found ? found->name : "nothing") + "; ";
        }
    }
    EXPECT_EQ(wrong, 0u) << examples;
    // With a lowest value of 0, subtracting 1 would wrap to the largest uint64_t, which lies above
    // the symbols, not below them.
    if (firstAt.begin()->first > 0) {
        EXPECT_FALSE(fileSymbolAt(image, firstAt.begin()->first - 1));
    }
}

TEST(Symbols, AFileChangedInPlaceAfterTheFirstLookupChangesNoAnswerAndEndsNothing) {
    // In a child: a bus error there ends only it. The copy is loaded, looked up once,
    // changed where it lies (not replaced by another file) and looked up again.
    const auto facts = qvtest::readElfFile(QVMO_IMAGE_FIXTURE_NOW);
    const uint64_t value = facts.symbolValue("qvfix_hidden_twice").value();
    const auto size = static_cast<size_t>(std::filesystem::file_size(QVMO_IMAGE_FIXTURE_NOW));
    // Without O_TRUNC the old length stays and the bytes are replaced in place; with it the file
    // shrinks to nothing before growing back. A short write counts as failure.
    const auto rewrite = [size](const std::string& path, int flags, char byte) {
        const int fd = open(path.c_str(), O_WRONLY | flags);
        const std::string bytes(size, byte);
        const bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(size);
        if (fd >= 0) close(fd);
        return written;
    };
    const struct {
        const char* name;
        std::function<bool(const std::string&)> change;
    } changes[] = {
        {"truncated to nothing", [](const std::string& path) { return truncate(path.c_str(), 0) == 0; }},
        {"truncated to its first page", [](const std::string& path) { return truncate(path.c_str(), 4096) == 0; }},
        {"truncated and written again with zeros", [&](const std::string& path) { return rewrite(path, O_TRUNC, 0); }},
        {"overwritten where it lies", [&](const std::string& path) { return rewrite(path, 0, 'x'); }},
    };
    // The codes run 3, 4, 5 and are spelled out in the message at the end of the loop, so the two
    // must change together.
    enum : int { kFirstLookupWrong = 3, kChangeFailed, kSecondLookupWrong };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        qvtest::TempDir dir;
        const std::string copy = dir.file("libchanged.so");
        std::filesystem::copy_file(QVMO_IMAGE_FIXTURE_NOW, copy);
        const auto end = qvtest::runForkedChild([&] {
            void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
            const auto image = handle ? imageContaining(dlsym(handle, "qvfix_call_getpid")) : std::nullopt;
            const auto first = image ? fileSymbolAt(*image, value) : std::nullopt;
            // _exit ends the child at once, without the exit handlers and static destructors
            // inherited from the test process.
            if (!first || first->name != "qvfix_hidden_twice") _exit(kFirstLookupWrong);
            if (!change.change(copy)) _exit(kChangeFailed);
            const auto second = fileSymbolAt(*image, value);
            // Finding nothing after the change is accepted; an answer that differs from the first
            // is not.
            if (second && (second->name != "qvfix_hidden_twice" || second->value != value)) _exit(kSecondLookupWrong);
        });
        EXPECT_FALSE(end.signaled) << "signal " << end.signal;
        EXPECT_EQ(end.exitCode, 0) << "3: first lookup wrong, 4: change failed, 5: second lookup wrong";
    }
}
