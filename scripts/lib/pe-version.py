#!/usr/bin/env python3
"""Prints the strings of a Windows program's version information, one NAME=value a line
(ProductName=Vellomir, ProductVersion=1.0.0.0, ...), from the VS_VERSIONINFO resource on
standard input, as `wrestool -x --raw --type=16 PROGRAM.exe` gives it.

Each node of the resource is a length, the length of its value, its type (1 for text), a
UTF-16 key ending in a zero, and then, each on a 4-byte boundary, its value and its children:
VS_VERSIONINFO holds StringFileInfo, which holds one table per language, which holds the
strings."""

import struct
import sys


def aligned(offset):
    return (offset + 3) & ~3


def node(data, start):
    """The key, value and children of the node at start, and where it ends."""
    length, value_length, kind = struct.unpack_from("<HHH", data, start)
    end = start + length
    key_end = start + 6
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = data[start + 6 : key_end].decode("utf-16-le")
    offset = aligned(key_end + 2)
    if kind == 1:  # text, its length counted in characters, with the final zero
        value = data[offset : offset + 2 * value_length].decode("utf-16-le").rstrip("\0")
        offset = aligned(offset + 2 * value_length)
    else:
        value = data[offset : offset + value_length]
        offset = aligned(offset + value_length)
    children = []
    while offset < end:
        child, offset = node(data, offset)
        children.append(child)
    return (key, value, children), aligned(end)


def main():
    data = sys.stdin.buffer.read()
    if not data:
        sys.exit("pe-version.py: no version information on standard input")
    (key, _, children), _ = node(data, 0)
    if key != "VS_VERSION_INFO":
        sys.exit(f"pe-version.py: the resource is {key!r}, not VS_VERSION_INFO")
    for child_key, _, tables in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, strings in tables:
            for name, value, _ in strings:
                print(f"{name}={value}")


if __name__ == "__main__":
    main()
