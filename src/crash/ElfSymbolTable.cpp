/*
 * Reads the function symbols of a 64-bit little-endian ELF file from a read-only memory map.
 * load() checks the header and reads every section header, picking the full symbol table or else
 * the dynamic one. It keeps only defined functions with an address and a terminated name,
 * demangled. The table is then sorted by start address. functionAt() searches that sorted list for
 * the symbol covering an address.
 */
#include "crash/ElfSymbolTable.h"

#include <QFile>
#include <QFileInfo>

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qint64 maxFileSize = qint64(2) << 30;

// Reads a T at `offset` of `data`; false when it lies outside.
template <typename T>
bool readAt(const uchar *data, std::uint64_t size, std::uint64_t offset, T &out)
{
    // Written as a subtraction so that offset plus sizeof(T) cannot wrap around.
    if (offset > size || size - offset < sizeof(T))
        return false;
    std::memcpy(&out, data + offset, sizeof(T));
    return true;
}

QString demangled(const char *name)
{
    int status = -1;
    // Names that are not mangled, such as C names, give a nonzero status and are returned as they
    // are.
    char *text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && text) {
        QString result = QString::fromUtf8(text);
        std::free(text);
        return result;
    }
    std::free(text);
    return QString::fromUtf8(name);
}

} // namespace

std::optional<ElfSymbolTable> ElfSymbolTable::load(const QString &path)
{
    // Only regular files: a path that names a pipe or a device would block or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < qint64(sizeof(Elf64_Ehdr)) || file.size() > maxFileSize)
        return std::nullopt;
    const std::uint64_t size = std::uint64_t(file.size());
    // The map belongs to `file` and is released when the file closes on return; names are copied
    // into QStrings before then.
    const uchar *data = file.map(0, file.size());
    if (!data)
        return std::nullopt;

    Elf64_Ehdr header;
    readAt(data, size, 0, header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr))
        return std::nullopt;

    // A file with no section headers finds no symbol table and gives an empty table, not nothing.
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!readAt(data, size, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i]))
            return std::nullopt;
    }
    const auto find = [&](std::uint32_t type) -> const Elf64_Shdr * {
        for (const Elf64_Shdr &section : sections) {
            if (section.sh_type == type && section.sh_entsize == sizeof(Elf64_Sym) && section.sh_link < sections.size())
                return &section;
        }
        return nullptr;
    };
    const Elf64_Shdr *symbols = find(SHT_SYMTAB);
    if (!symbols)
        symbols = find(SHT_DYNSYM);

    ElfSymbolTable table;
    // A file without a symbol table loads as an empty table rather than failing.
    if (!symbols)
        return table;
    const Elf64_Shdr &strings = sections[symbols->sh_link];
    if (strings.sh_offset > size || strings.sh_size > size - strings.sh_offset)
        return std::nullopt;
    const std::uint64_t count = symbols->sh_size / sizeof(Elf64_Sym);
    for (std::uint64_t i = 0; i < count; ++i) {
        Elf64_Sym symbol;
        if (!readAt(data, size, symbols->sh_offset + i * sizeof(Elf64_Sym), symbol))
            return std::nullopt;
        const int type = ELF64_ST_TYPE(symbol.st_info);
        // Skips symbols that are not functions, are undefined, have address 0, or whose name
        // offset lies past the string table.
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_value == 0 || symbol.st_shndx == SHN_UNDEF
            || symbol.st_name >= strings.sh_size)
            continue;
        const char *name = reinterpret_cast<const char *>(data + strings.sh_offset + symbol.st_name);
        const std::size_t room = std::size_t(strings.sh_size - symbol.st_name);
        const std::size_t length = strnlen(name, room);
        // A length equal to `room` means the name has no terminator inside the string table.
        if (length == 0 || length == room)
            continue;
        table.m_symbols.push_back({symbol.st_value, symbol.st_size, demangled(name)});
    }
    std::sort(table.m_symbols.begin(), table.m_symbols.end(),
              [](const Symbol &a, const Symbol &b) { return a.start < b.start || (a.start == b.start && a.size > b.size); });
    return table;
}

std::optional<ElfSymbolTable::Function> ElfSymbolTable::functionAt(std::uint64_t address) const
{
    // Finds the first symbol starting after the address; the loop then walks back over at most 8
    // earlier ones.
    auto it = std::upper_bound(m_symbols.begin(), m_symbols.end(), address,
                               [](std::uint64_t value, const Symbol &symbol) { return value < symbol.start; });
    // Among the symbols that start at or before the address, the nearest one that covers it.
    for (int steps = 0; it != m_symbols.begin() && steps < 8; ++steps) {
        --it;
        const std::uint64_t offset = address - it->start;
        // A size of 0 counts as 1, so a symbol without a size matches only its exact start
        // address.
        if (offset < std::max<std::uint64_t>(it->size, 1))
            return Function{it->name, offset};
    }
    return std::nullopt;
}
