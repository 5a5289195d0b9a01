#!/usr/bin/env python3
"""Pins what wixl writes anew on each build into an MSI's summary information: its package code
(the revision number, a new random GUID each time, whatever the source asks for) and its
creation and last-saved times (the moment of the build, whatever SOURCE_DATE_EPOCH says). The
stream is rewritten in place with values of the same size.
Usage: msi-summary.py MSI PACKAGE_CODE UNIX_TIME"""

import re
import struct
import sys

import olefile

STREAM = "\x05SummaryInformation"
VT_LPSTR, VT_FILETIME = 30, 64
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
# 100-nanosecond steps from 1601-01-01, where FILETIME counts from, to 1970-01-01.
FILETIME_1970 = 116444736000000000


def properties(stream):
    """The property set's one section: its offset and {property id: offset of its value}."""
    (sections,) = struct.unpack_from("<I", stream, 24)
    if sections != 1:
        sys.exit(f"msi-summary.py: {sections} sections in the summary information, not 1")
    (section,) = struct.unpack_from("<I", stream, 44)
    _, count = struct.unpack_from("<II", stream, section)
    found = {}
    for index in range(count):
        pid, offset = struct.unpack_from("<II", stream, section + 8 + 8 * index)
        found[pid] = section + offset
    return found


def set_value(stream, at, kind, value):
    (stored,) = struct.unpack_from("<I", stream, at)
    if stored != kind:
        sys.exit(f"msi-summary.py: a property of type {stored} where {kind} was expected")
    if kind == VT_FILETIME:
        struct.pack_into("<Q", stream, at + 4, value)
        return
    (size,) = struct.unpack_from("<I", stream, at + 4)
    if size != len(value) + 1:
        sys.exit(f"msi-summary.py: the package code takes {size} bytes, {value!r} another size")
    stream[at + 8 : at + 8 + size] = value.encode("ascii") + b"\0"


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: msi-summary.py MSI PACKAGE_CODE UNIX_TIME")
    path, code, unix_time = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if not re.fullmatch(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", code):
        sys.exit(f"msi-summary.py: {code} is no package code in braces and capitals")
    with olefile.OleFileIO(path, write_mode=True) as msi:
        stream = bytearray(msi.openstream(STREAM).read())
        found = properties(stream)
        for pid in (PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM):
            if pid not in found:
                sys.exit(f"msi-summary.py: the summary information lacks property {pid}")
        set_value(stream, found[PID_REVNUMBER], VT_LPSTR, code)
        filetime = FILETIME_1970 + unix_time * 10_000_000
        set_value(stream, found[PID_CREATE_DTM], VT_FILETIME, filetime)
        set_value(stream, found[PID_LASTSAVE_DTM], VT_FILETIME, filetime)
        msi.write_stream(STREAM, bytes(stream))


if __name__ == "__main__":
    main()
