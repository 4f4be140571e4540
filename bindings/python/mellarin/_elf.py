"""The NEEDED entries of an ELF shared library, read from its dynamic section without loading
it: a library that needs a sanitizer runtime the interpreter has not loaded ends the process
as soon as it is loaded, so it has to be recognised beforehand."""

import re
import struct

__all__ = ["needed_libraries", "sanitizer_runtimes"]

_PT_LOAD, _PT_DYNAMIC = 1, 2
_DT_NULL, _DT_NEEDED, _DT_STRTAB, _DT_STRSZ = 0, 1, 5, 10

# GCC's libasan.so.8, libubsan.so.1, ...; Clang's libclang_rt.asan-x86_64.so, ...
_SANITIZER = re.compile(r"^lib(clang_rt\.)?(a|hwa|l|m|t|ub|ubsan_standalone|dfs)san")


def needed_libraries(path):
    """The NEEDED names of the ELF file at path, or None when it is not a readable ELF file."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    try:
        return _parse_needed(data)
    except (struct.error, IndexError, ValueError):
        return None


def sanitizer_runtimes(names):
    """Those of names that are sanitizer runtimes."""
    return [n for n in names if _SANITIZER.match(n)]


def _parse_needed(data):
    if data[:4] != b"\x7fELF":
        return None
    wide = {1: False, 2: True}[data[4]]
    order = {1: "<", 2: ">"}[data[5]]
    if wide:
        phoff, = struct.unpack_from(order + "Q", data, 32)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 54)
        header, entry = order + "IIQQQQQQ", order + "qQ"
    else:
        phoff, = struct.unpack_from(order + "I", data, 28)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 42)
        header, entry = order + "IIIIIIII", order + "iI"
    loads, dynamic = [], None
    for k in range(phnum):
        fields = struct.unpack_from(header, data, phoff + k * phentsize)
        if wide:
            p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ = fields
        else:
            p_type, p_offset, p_vaddr, _, p_filesz, _, _, _ = fields
        if p_type == _PT_LOAD:
            loads.append((p_vaddr, p_offset, p_filesz))
        elif p_type == _PT_DYNAMIC:
            dynamic = (p_offset, p_filesz)
    if dynamic is None:
        return []
    needed, strtab, strsz = [], None, None
    size = struct.calcsize(entry)
    for at in range(dynamic[0], dynamic[0] + dynamic[1] - size + 1, size):
        tag, value = struct.unpack_from(entry, data, at)
        if tag == _DT_NULL:
            break
        if tag == _DT_NEEDED:
            needed.append(value)
        elif tag == _DT_STRTAB:
            strtab = value
        elif tag == _DT_STRSZ:
            strsz = value
    if strtab is None:
        return None
    # The string table is given as an address; the loadable segment holding it gives its place
    # in the file.
    for vaddr, offset, filesz in loads:
        if vaddr <= strtab < vaddr + filesz:
            base = strtab - vaddr + offset
            break
    else:
        return None
    end = base + strsz if strsz is not None else len(data)
    names = []
    for index in needed:
        start = base + index
        stop = data.index(b"\0", start, end)
        names.append(data[start:stop].decode("utf-8", "replace"))
    return names
