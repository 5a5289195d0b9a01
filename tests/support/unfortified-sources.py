#!/usr/bin/python3
"""Prints each source of the program (app/, catalogue/, generate/, save/) that a build compiled
without fortified C library functions, read from the compile_commands.json that CMake wrote in
a build folder directly below the source tree. The last -D_FORTIFY_SOURCE or -U_FORTIFY_SOURCE
of a command decides, as it does for the compiler; a level below 2 counts as none. Prints one
line saying so when the commands hold no source of the program. Exits 0 either way.

A binary shows its fortification only through the checked calls the compiler could not prove
safe, and a compiler that proves them all leaves none: the flags are the sure sign."""
import json
import os
import shlex
import sys

commands_file = sys.argv[1]
source = os.path.dirname(os.path.dirname(os.path.abspath(commands_file)))
folders = [os.path.join(source, folder) + os.sep
           for folder in ("app", "catalogue", "generate", "save")]


def fortify_level(arguments):
    level = 0
    for argument in arguments:
        if argument.startswith("-D_FORTIFY_SOURCE"):
            value = argument.partition("=")[2]
            level = int(value) if value.isdigit() else 1
        elif argument == "-U_FORTIFY_SOURCE":
            level = 0
    return level


seen = 0
with open(commands_file) as commands:
    for entry in json.load(commands):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not any(path.startswith(folder) for folder in folders):
            continue
        seen += 1
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        if fortify_level(arguments) < 2:
            print(os.path.relpath(path, source))
if seen == 0:
    print("(no source of the program among the compile commands)")
