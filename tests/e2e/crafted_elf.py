#!/usr/bin/env python3
"""ELF64 files made to make a reader of section headers work hard, for the
tests of --binary, the fuzzer's seeds and bench/crafted_pace.sh:

    crafted_elf.py KIND OUTPUT [--code-bytes N] [--functions N] [--copies N]
                               [--name-bytes N | --name NAME] [--sparse]

Each file holds one executable section .text (a block of known
instructions, repeated), a .symtab of --functions functions spread evenly
over it with their .strtab, and .shstrtab; no program headers. KIND:

  plain           as above
  duplicated      --copies more headers naming .text's bytes and addresses
  overlapping     --copies more headers over .text, each starting one block
                  later and running to its end
  shared-symtab   --copies more headers naming the one .symtab
  split-symtab    .symtab named by a header for each of its symbols, none
                  naming it whole
  shared-name     every function named by one string of --name-bytes bytes,
                  or by --name
  wrapping        .text at an address whose end passes 2^64
  bogus-count     e_shnum 0, and section 0's sh_size (where the count then
                  is) 0xffffffff
  stripped        no .symtab or .strtab; with --sparse, its code is a hole
                  in the file (zeros, as a sparse file reads), never written

Past 0xff00 headers, the count and the index of .shstrtab go into section
0, as ELF's extended numbering has it.
"""
import argparse
import struct
import sys

# One block: vpaddd ymm0, ymm0, ymm1 (AVX2); add rax, rcx; popcnt eax, eax
# (POPCNT); vfmadd231ps xmm0, xmm0, xmm1 (FMA); nop. Five instructions in
# 17 bytes.
BLOCK = bytes.fromhex("c5fdfec1" "4801c8" "f30fb8c0" "c4e279b8c1" "90")
BLOCK_INSTRUCTIONS = 5
TEXT_ADDRESS = 0x401000
SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB = 1, 2, 3
SHF_ALLOC, SHF_EXECINSTR = 0x2, 0x4
SHN_LORESERVE, SHN_XINDEX = 0xFF00, 0xFFFF
STT_FUNC, STB_GLOBAL = 2, 1


def section_header(name, kind, flags, address, offset, size, link=0, info=0, align=1,
                   entry_size=0):
    return struct.pack("<IIQQQQIIQQ", name, kind, flags, address, offset, size, link, info,
                       align, entry_size)


def craft(kind, code_bytes, functions, copies, name_bytes, sparse, shared_name=None):
    """The file's bytes, as a list of pieces, where an int is so many zeros."""
    blocks = max(1, code_bytes // len(BLOCK))
    text = code_bytes if sparse else BLOCK * blocks
    text_size = text if sparse else len(text)
    with_symbols = kind != "stripped"
    # .shstrtab
    names = b"\0.text\0.symtab\0.strtab\0.shstrtab\0"
    name_of = {n: names.index(n.encode() + b"\0") for n in (".text", ".symtab", ".strtab", ".shstrtab")}
    # .strtab and .symtab
    strtab = bytearray(b"\0")
    symbols = bytearray(bytes(24))  # the null symbol
    step = max(1, text_size // max(1, functions)) if with_symbols else 0
    if with_symbols:
        shared = 0
        if kind == "shared-name":
            shared = len(strtab)
            strtab += (shared_name.encode() if shared_name else b"f" * name_bytes) + b"\0"
        for index in range(functions):
            address = TEXT_ADDRESS + index * step
            if address >= TEXT_ADDRESS + text_size:
                break
            name = shared
            if kind != "shared-name":
                name = len(strtab)
                strtab += b"function_%d\0" % index
            symbols += struct.pack("<IBBHQQ", name, (STB_GLOBAL << 4) | STT_FUNC, 0, 1, address,
                                   step)
    # The layout: header, .text, .symtab, .strtab, .shstrtab, section headers.
    offset = 64
    text_offset = offset
    offset += text_size
    offset = (offset + 7) & ~7
    symtab_offset = offset
    offset += len(symbols) if with_symbols else 0
    strtab_offset = offset
    offset += len(strtab) if with_symbols else 0
    names_offset = offset
    offset += len(names)
    headers_offset = (offset + 7) & ~7

    text_address = TEXT_ADDRESS
    if kind == "wrapping":
        text_address = (1 << 64) - text_size // 2
    headers = [section_header(0, 0, 0, 0, 0, 0)]
    headers.append(section_header(name_of[".text"], SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR,
                                  text_address, text_offset, text_size, align=16))
    if with_symbols:
        # sh_link 3: .strtab; sh_info 1: the first global symbol.
        headers.append(section_header(name_of[".symtab"], SHT_SYMTAB, 0, 0, symtab_offset,
                                      len(symbols), link=3, info=1, align=8, entry_size=24))
        headers.append(section_header(name_of[".strtab"], SHT_STRTAB, 0, 0, strtab_offset,
                                      len(strtab)))
    if kind == "split-symtab":
        headers[2] = section_header(name_of[".symtab"], SHT_SYMTAB, 0, 0, symtab_offset, 24,
                                    link=3, info=1, align=8, entry_size=24)
    names_index = len(headers)
    headers.append(section_header(name_of[".shstrtab"], SHT_STRTAB, 0, 0, names_offset,
                                  len(names)))
    for copy in range(copies):
        if kind == "duplicated":
            headers.append(headers[1])
        elif kind == "overlapping":
            skip = (copy + 1) * len(BLOCK) % text_size
            headers.append(section_header(name_of[".text"], SHT_PROGBITS,
                                          SHF_ALLOC | SHF_EXECINSTR, text_address + skip,
                                          text_offset + skip, text_size - skip, align=1))
        elif kind == "shared-symtab":
            headers.append(headers[2])
    if kind == "split-symtab":
        for entry in range(1, len(symbols) // 24):
            headers.append(section_header(name_of[".symtab"], SHT_SYMTAB, 0, 0,
                                          symtab_offset + 24 * entry, 24, link=3, info=1,
                                          align=8, entry_size=24))
    count = len(headers)
    e_shnum, e_shstrndx = count, names_index
    if count >= SHN_LORESERVE or kind == "bogus-count":
        # Extended numbering: the count in section 0's sh_size.
        headers[0] = section_header(0, 0, 0, 0, 0, 0xFFFFFFFF if kind == "bogus-count" else count,
                                    link=names_index if names_index >= SHN_LORESERVE else 0)
        e_shnum = 0
    if names_index >= SHN_LORESERVE:
        e_shstrndx = SHN_XINDEX

    header = b"\x7fELF" + bytes([2, 1, 1, 0]) + bytes(8)
    header += struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, text_address, 0, headers_offset, 0, 64,
                          56, 0, 64, e_shnum, e_shstrndx)
    # What follows .text, from its end.
    rest_offset = text_offset + text_size
    rest = bytearray(symtab_offset - rest_offset)
    if with_symbols:
        rest += symbols
        rest += strtab
    rest += names
    rest += bytes(headers_offset - rest_offset - len(rest))
    for each in headers:
        rest += each
    return [header, text, bytes(rest)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("kind", choices=["plain", "duplicated", "overlapping", "shared-symtab",
                                         "split-symtab", "shared-name", "wrapping", "bogus-count",
                                         "stripped"])
    parser.add_argument("output")
    parser.add_argument("--code-bytes", type=int, default=4096)
    parser.add_argument("--functions", type=int, default=16)
    parser.add_argument("--copies", type=int, default=0)
    parser.add_argument("--name-bytes", type=int, default=64)
    parser.add_argument("--name")
    parser.add_argument("--sparse", action="store_true")
    chosen = parser.parse_args()
    if chosen.sparse and chosen.kind != "stripped":
        parser.error("--sparse is for stripped code")
    pieces = craft(chosen.kind, chosen.code_bytes, chosen.functions, chosen.copies,
                   chosen.name_bytes, chosen.sparse, chosen.name)
    with open(chosen.output, "wb") as out:
        for piece in pieces:
            if isinstance(piece, int):
                out.seek(piece, 1)
            else:
                out.write(piece)
    return 0


if __name__ == "__main__":
    sys.exit(main())
