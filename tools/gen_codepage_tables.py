#!/usr/bin/env python3
"""Writes src/document/codepage_tables.cpp from the C library's iconv.

Every byte of every code page is converted on its own through glibc's iconv (iconv_open,
iconv, then a flush, so converters that hold back a base letter for a following combining
mark hand it out). A byte has a character of its own when iconv turns it into a single BMP
character that no lower byte already has. Every other byte (rejected by iconv, or a second
byte for the same character, as ARMSCII-8 has for some punctuation) decodes to U+00NN, or to
the private-use U+F7NN when U+00NN is another byte's character, so that every byte value comes
back from its character and a file survives a decode and an encode unchanged.

Usage: tools/gen_codepage_tables.py > src/document/codepage_tables.cpp
"""

import ctypes
import ctypes.util
import sys

# (canonical name, iconv name, aliases). The canonical name is the one CodePage::name() gives
# and CodePage::byName() takes; the aliases are matched after upper-casing and dropping
# '-', '_', '.', ':' and blanks.
CODE_PAGES = [
    ("CP874", "CP874", ["WINDOWS874", "IBM874", "MS874"]),
    ("CP1250", "CP1250", ["WINDOWS1250", "MSEE"]),
    ("CP1251", "CP1251", ["WINDOWS1251", "MSCYRL"]),
    ("CP1252", "CP1252", ["WINDOWS1252", "MSANSI"]),
    ("CP1253", "CP1253", ["WINDOWS1253", "MSGREEK"]),
    ("CP1254", "CP1254", ["WINDOWS1254", "MSTURK"]),
    ("CP1255", "CP1255", ["WINDOWS1255", "MSHEBR"]),
    ("CP1256", "CP1256", ["WINDOWS1256", "MSARAB"]),
    ("CP1257", "CP1257", ["WINDOWS1257", "WINBALTRIM"]),
    ("CP1258", "CP1258", ["WINDOWS1258"]),
    ("ISO-8859-1", "ISO-8859-1", ["ISO88591", "LATIN1", "L1", "CP819", "IBM819", "ISOIR100"]),
    ("ISO-8859-2", "ISO-8859-2", ["ISO88592", "LATIN2", "L2", "ISOIR101"]),
    ("ISO-8859-3", "ISO-8859-3", ["ISO88593", "LATIN3", "L3", "ISOIR109"]),
    ("ISO-8859-4", "ISO-8859-4", ["ISO88594", "LATIN4", "L4", "ISOIR110"]),
    ("ISO-8859-5", "ISO-8859-5", ["ISO88595", "CYRILLIC", "ISOIR144"]),
    ("ISO-8859-6", "ISO-8859-6", ["ISO88596", "ARABIC", "ISOIR127", "ASMO708", "ECMA114"]),
    ("ISO-8859-7", "ISO-8859-7", ["ISO88597", "GREEK", "GREEK8", "ISOIR126", "ECMA118"]),
    ("ISO-8859-8", "ISO-8859-8", ["ISO88598", "HEBREW", "ISOIR138"]),
    ("ISO-8859-9", "ISO-8859-9", ["ISO88599", "LATIN5", "L5", "ISOIR148"]),
    ("ISO-8859-10", "ISO-8859-10", ["ISO885910", "LATIN6", "L6", "ISOIR157"]),
    ("ISO-8859-11", "ISO-8859-11", ["ISO885911"]),
    ("ISO-8859-13", "ISO-8859-13", ["ISO885913", "LATIN7", "L7", "ISOIR179"]),
    ("ISO-8859-14", "ISO-8859-14", ["ISO885914", "LATIN8", "L8", "ISOIR199"]),
    ("ISO-8859-15", "ISO-8859-15", ["ISO885915", "LATIN9", "LATIN0", "ISOIR203"]),
    ("ISO-8859-16", "ISO-8859-16", ["ISO885916", "LATIN10", "L10", "ISOIR226"]),
    ("KOI8-R", "KOI8-R", ["KOI8R"]),
    ("KOI8-U", "KOI8-U", ["KOI8U"]),
    ("KOI8-RU", "KOI8-RU", ["KOI8RU"]),
    ("KOI8-T", "KOI8-T", ["KOI8T"]),
    ("TIS-620", "TIS-620", ["TIS620", "TIS62025290", "TIS62025330", "TIS62025331", "ISOIR166"]),
    ("PT154", "PT154", ["PTCP154", "CP154", "CYRILLICASIAN"]),
    ("RK1048", "RK1048", ["STRK10482002", "KZ1048"]),
    ("GEORGIAN-PS", "GEORGIAN-PS", ["GEORGIANPS"]),
    ("ARMSCII-8", "ARMSCII-8", ["ARMSCII8"]),
    ("CP866", "CP866", ["IBM866", "866", "CSIBM866"]),
    ("CP1125", "CP1125", ["RUSCII", "IBM848"]),
]

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
libc.iconv_close.argtypes = [ctypes.c_void_p]
ICONV_ERROR = ctypes.c_size_t(-1).value


def decode_byte(cd, byte):
    """The UTF-16 units iconv gives for one byte on its own, or None when it rejects it."""
    libc.iconv(cd, None, None, None, None)  # back to the initial state
    inbuf = ctypes.create_string_buffer(bytes([byte]), 1)
    outbuf = ctypes.create_string_buffer(64)
    inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
    outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
    inleft = ctypes.c_size_t(1)
    outleft = ctypes.c_size_t(64)
    if libc.iconv(cd, ctypes.byref(inptr), ctypes.byref(inleft), ctypes.byref(outptr),
                  ctypes.byref(outleft)) == ICONV_ERROR:
        return None
    if libc.iconv(cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft)) == ICONV_ERROR:
        return None
    out = outbuf.raw[: 64 - outleft.value]
    return [int.from_bytes(out[i : i + 2], "little") for i in range(0, len(out), 2)]


def table_for(iconv_name):
    cd = libc.iconv_open(b"UTF-16LE", iconv_name.encode())
    if cd == ICONV_ERROR or cd is None:
        sys.exit(f"iconv does not know {iconv_name}")
    table = [None] * 256
    for byte in range(256):
        units = decode_byte(cd, byte)
        if units is not None and len(units) == 1 and not 0xD800 <= units[0] <= 0xDFFF:
            if units[0] not in table:
                table[byte] = units[0]
    libc.iconv_close(cd)
    own = set(u for u in table if u is not None)
    for byte in range(256):
        if table[byte] is None:
            table[byte] = byte if byte not in own else 0xF700 + byte
    if len(set(table)) != 256:
        sys.exit(f"{iconv_name}: two bytes decode to the same character")
    return table


def main():
    out = sys.stdout
    out.write("// Generated by tools/gen_codepage_tables.py from the C library's iconv (glibc),\n")
    out.write("// each byte converted on its own to UTF-16. A byte without a character of its own\n")
    out.write("// (rejected by iconv, or a second byte for a character a lower byte has) holds\n")
    out.write("// U+00NN for byte NN, or U+F7NN when U+00NN is another byte's character.\n")
    out.write("// Do not edit; regenerate with\n")
    out.write("//   tools/gen_codepage_tables.py > src/document/codepage_tables.cpp\n\n")
    out.write('#include "codepage_tables.h"\n\n')
    out.write("namespace corvalen::codepage_tables {\n\n")
    out.write("namespace {\n\n")
    for index, (name, iconv_name, _) in enumerate(CODE_PAGES):
        table = table_for(iconv_name)
        out.write(f"// {name}\n")
        out.write(f"constexpr std::array<char16_t, 256> table{index} = {{\n")
        for row in range(0, 256, 8):
            cells = ", ".join(f"0x{u:04X}" for u in table[row : row + 8])
            out.write(f"    {cells},\n")
        out.write("};\n\n")
    out.write("} // namespace\n\n")
    out.write("std::span<const Entry> entries()\n{\n")
    out.write("    static constexpr Entry all[] = {\n")
    for index, (name, _, aliases) in enumerate(CODE_PAGES):
        alias_text = " ".join(aliases)
        out.write(f'        {{"{name}", "{alias_text}", &table{index}}},\n')
    out.write("    };\n")
    out.write("    return all;\n}\n\n")
    out.write("} // namespace corvalen::codepage_tables\n")

if __name__ == "__main__":
    main()
