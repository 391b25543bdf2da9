// The image tests' shared library, opened with dlopen (the test executable does not
// link it), and reading an ELF file independently of the code under test.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// One of the fixture's builds: QVMO_IMAGE_FIXTURE_NOW (immediate binding, read-only
// GOT) or QVMO_IMAGE_FIXTURE_LAZY.
class ImageFixture {
public:
    explicit ImageFixture(const char* path = QVMO_IMAGE_FIXTURE_NOW);
    ~ImageFixture();
    ImageFixture(const ImageFixture&) = delete;
    ImageFixture& operator=(const ImageFixture&) = delete;

    const std::string& path() const { return path_; }
    void* symbol(const char* name) const;
    int callGetpid() const;
    size_t callStrlen(const char* text) const;
    void* addressOfGetppid() const;
    int* addressOfDataObject() const;  // its own exported object, through its GOT
    void* hiddenFunctionAddress() const;

private:
    std::string path_;
    void* handle_ = nullptr;
};

// What libelf reads from the file on disk.
struct ElfFileFacts {
    std::vector<uint8_t> buildId;  // from the .note.gnu.build-id section
    uint64_t textStart = 0;        // first executable PT_LOAD
    uint64_t textEnd = 0;
    uint16_t machine = 0;
    std::optional<uint64_t> symbolValue(const std::string& name) const;  // from .symtab
    std::vector<std::pair<std::string, uint64_t>> symbols;         // in file order
    // .symtab's functions, objects, untyped and indirect functions defined in a section,
    // in file order: those a file lookup may answer with.
    std::vector<std::pair<std::string, uint64_t>> definedSymbols;
    std::vector<std::pair<std::string, uint64_t>> dynamicSymbols;  // .dynsym, in file order
    std::map<std::string, std::pair<uint64_t, uint64_t>> sections;  // address and size by name
};
ElfFileFacts readElfFile(const std::string& path);

// The permission text ("r--p") of the mapping holding an address, "" when unmapped.
std::string mappingPermissions(const void* address);

}  // namespace qvtest
