/*
 * Loads a shared library for the tests and reads facts about ELF files and memory mappings.
 * ImageFixture holds one dlopen handle from construction to destruction, and its call and address
 * methods go through symbol(), which looks the function up afresh and throws when it is absent.
 * readElfFile takes its values from the file on disk with libelf, so addresses in its result lack
 * the load slide. mappingPermissions instead asks the kernel about the running process.
 */
#include "ImageFixture.h"

#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>


#include <cstdio>
#include <stdexcept>

namespace qvtest {

ImageFixture::ImageFixture(const char* path) : path_(path) {
    // RTLD_NOW makes an unresolvable function fail here and not at its first call. RTLD_LOCAL
    // keeps the library's exports out of the symbol lookup of libraries loaded later.
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
}

// Addresses obtained from the fixture must not be used after this, since the library may be
// unmapped.
ImageFixture::~ImageFixture() { dlclose(handle_); }

void* ImageFixture::symbol(const char* name) const {
    // dlsym also searches the library's dependencies, so a name found in one of those counts as
    // present.
    void* found = dlsym(handle_, name);
    if (found == nullptr) throw std::runtime_error(std::string("fixture lacks ") + name);
    return found;
}

int ImageFixture::callGetpid() const { return reinterpret_cast<int (*)()>(symbol("qvfix_call_getpid"))(); }

size_t ImageFixture::callStrlen(const char* text) const {
    return reinterpret_cast<size_t (*)(const char*)>(symbol("qvfix_call_strlen"))(text);
}

void* ImageFixture::addressOfGetppid() const {
    return reinterpret_cast<void* (*)()>(symbol("qvfix_address_of_getppid"))();
}

int* ImageFixture::addressOfDataObject() const {
    return reinterpret_cast<int* (*)()>(symbol("qvfix_address_of_data_object"))();
}

void* ImageFixture::hiddenFunctionAddress() const {
    return reinterpret_cast<void* (*)()>(symbol("qvfix_hidden_function_address"))();
}

std::optional<uint64_t> ElfFileFacts::symbolValue(const std::string& name) const {
    // The first entry of that name wins. Undefined symbols are in the list too, so an imported
    // name can give its stored value, usually 0, and not nullopt.
    for (const auto& [n, v] : symbols) {
        if (n == name) return v;
    }
    return std::nullopt;
}

ElfFileFacts readElfFile(const std::string& path) {
    ElfFileFacts facts;
    // libelf requires the version handshake before elf_begin.
    elf_version(EV_CURRENT);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    GElf_Ehdr ehdr;
    if (elf == nullptr || gelf_getehdr(elf, &ehdr) == nullptr) throw std::runtime_error("not ELF: " + path);
    facts.machine = ehdr.e_machine;
    size_t phnum = 0;
    elf_getphdrnum(elf, &phnum);
    for (size_t i = 0; i < phnum; ++i) {
        GElf_Phdr phdr;
        if (gelf_getphdr(elf, static_cast<int>(i), &phdr) && phdr.p_type == PT_LOAD && (phdr.p_flags & PF_X)) {
            // The end is exclusive: p_vaddr 0x1000 with p_memsz 0x234 gives 0x1000 to 0x1234.
            // Without an executable segment both stay 0.
            facts.textStart = phdr.p_vaddr;
            facts.textEnd = phdr.p_vaddr + phdr.p_memsz;
            break;
        }
    }
    size_t stringsIndex = 0;
    elf_getshdrstrndx(elf, &stringsIndex);
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr shdr;
        gelf_getshdr(scn, &shdr);
        const char* name = elf_strptr(elf, stringsIndex, shdr.sh_name);
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (name) facts.sections[name] = {shdr.sh_addr, shdr.sh_size};
        if (name && std::string(name) == ".note.gnu.build-id") {
            // Elf64_Nhdr, then "GNU\0", then the id.
            const auto* bytes = static_cast<const uint8_t*>(data->d_buf);
            const auto* note = reinterpret_cast<const Elf64_Nhdr*>(bytes);
            // The header is 12 bytes and the name 4, so the id starts at offset 16; a 20-byte id
            // ends at offset 36.
            facts.buildId.assign(bytes + sizeof(Elf64_Nhdr) + 4, bytes + sizeof(Elf64_Nhdr) + 4 + note->n_descsz);
        }
        if (shdr.sh_type == SHT_SYMTAB || shdr.sh_type == SHT_DYNSYM) {
            auto& table = shdr.sh_type == SHT_SYMTAB ? facts.symbols : facts.dynamicSymbols;
            for (size_t i = 0; i < shdr.sh_size / shdr.sh_entsize; ++i) {
                GElf_Sym sym;
                gelf_getsym(data, static_cast<int>(i), &sym);
                // A symbol table's sh_link is the index of the string section holding its names,
                // which differs from the section name table used above.
                const char* s = elf_strptr(elf, shdr.sh_link, sym.st_name);
                // Entry 0 of a symbol table is a nameless placeholder, and is dropped here with
                // other unnamed symbols.
                if (!s || !*s) continue;
                table.emplace_back(s, sym.st_value);
                const int type = GELF_ST_TYPE(sym.st_info);
                const bool typed = type == STT_FUNC || type == STT_OBJECT || type == STT_NOTYPE || type == STT_GNU_IFUNC;
                // Reserved indexes such as SHN_ABS name no section. SHN_XINDEX is the exception:
                // the symbol does have a section, whose index is too large for this field.
                const bool defined = sym.st_shndx != SHN_UNDEF && (sym.st_shndx < SHN_LORESERVE || sym.st_shndx == SHN_XINDEX);
                if (shdr.sh_type == SHT_SYMTAB && typed && defined) facts.definedSymbols.emplace_back(s, sym.st_value);
            }
        }
    }
    elf_end(elf);
    close(fd);
    return facts;
}

std::string mappingPermissions(const void* address) {
    auto a = reinterpret_cast<uintptr_t>(address);
    FILE* maps = std::fopen("/proc/self/maps", "r");
    char line[512];
    std::string found;
    while (maps && std::fgets(line, sizeof line, maps)) {
        unsigned long start, end;
        char perms[5] = {};
        // The end address is exclusive, so an address equal to it belongs to the next mapping if
        // one starts there. The four permission characters and their terminator fill perms.
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) == 3 && a >= start && a < end) found = perms;
    }
    if (maps) std::fclose(maps);
    return found;
}

}  // namespace qvtest
