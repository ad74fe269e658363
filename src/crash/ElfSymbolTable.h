#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The function symbols of one ELF file (an executable or a shared object), read from the
// file itself: its full symbol table when it has one, else the dynamic one. Used to name
// the frames of a crash report without addr2line or debug information.
class ElfSymbolTable
{
public:
    struct Function {
        QString name;        // demangled where it is a C++ name
        std::uint64_t offset; // from the function's start
    };

    // The table of the 64-bit ELF file at `path`; nothing when it cannot be read or is no
    // such file (every offset in it is checked against the file's size).
    static std::optional<ElfSymbolTable> load(const QString &path);

    // The function that holds `address` (an address as the file's headers count them,
    // i.e. a run-time address less the object's load bias).
    std::optional<Function> functionAt(std::uint64_t address) const;

    bool isEmpty() const { return m_symbols.empty(); }

private:
    struct Symbol {
        std::uint64_t start;
        std::uint64_t size;
        QString name;
    };
    std::vector<Symbol> m_symbols; // by start
};
