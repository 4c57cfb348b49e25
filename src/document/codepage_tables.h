#pragma once

#include <array>
#include <span>

// The built-in code pages, generated from the C library's iconv into codepage_tables.cpp.
namespace corvalen::codepage_tables {

struct Entry {
    const char *name;    // as CodePage::name() gives it
    const char *aliases; // other names, upper case without '-', '_', '.', ':' and blanks
    const std::array<char16_t, 256> *table;
};

std::span<const Entry> entries();

} // namespace corvalen::codepage_tables
