#!/usr/bin/env python3
"""Judges an installation folder the build laid out (BUILD/dist): whatever lies there ships, in
the installation and in the update packages made of it, so every program or library in it (every
ELF file, at any depth) must be one that the build ships. The build lists those in the folder's
SHIPPED_LIST, written by the configuration from the shipped targets themselves (the programs,
shared libraries and modules of src/). A file reached through a link is no shipped file.

    tools/dist_check.py FOLDER     exits 0 when the folder is sound, else 1 naming what is not

The build runs it after every build of everything and of the target "dist", tools/build.sh after
each of its builds; the demo judges the files of each update package it makes from the folder
(tools/standin/demo_package.py).
"""

import os
import sys

SHIPPED_LIST = ".shipped-programs"
ELF_MAGIC = b"\x7fELF"


class DistCheckError(Exception):
    """The folder holds a program or library the build does not ship, or cannot be judged."""


def shipped_programs(dist_dir):
    """The shipped programs and libraries, as paths relative to the folder."""
    listed = os.path.join(dist_dir, SHIPPED_LIST)
    try:
        with open(listed, encoding="utf-8") as names:
            return {os.path.normpath(line.strip()) for line in names if line.strip()}
    except OSError as error:
        raise DistCheckError("%s cannot be judged: the build's list of its programs (%s) cannot be read: %s"
                             % (dist_dir, SHIPPED_LIST, error.strerror or error)) from error


def is_elf(path):
    with open(path, "rb") as data:
        return data.read(len(ELF_MAGIC)) == ELF_MAGIC


def files_below(dist_dir):
    """Every file below the folder, as a path relative to it; links to folders are followed (a
    copy of the folder copies what they hold), each folder once."""
    seen_folders = set()
    for folder, folders, files in os.walk(dist_dir, followlinks=True, onerror=_raise):
        real = os.path.realpath(folder)
        if real in seen_folders:
            folders[:] = []
            continue
        seen_folders.add(real)
        for name in files:
            yield os.path.relpath(os.path.join(folder, name), dist_dir)


def stray_programs(dist_dir, names=None):
    """The ELF files among `names` (paths relative to the folder; default: every file below it)
    that are not shipped programs and libraries, sorted: a file the list does not name, or one
    reached through a link, whatever its name."""
    shipped = None  # read at the first program: a folder without one needs no list
    real_dist = os.path.realpath(dist_dir)
    strays = []
    for relative in files_below(dist_dir) if names is None else names:
        relative = os.path.normpath(relative)
        path = os.path.join(dist_dir, relative)
        try:
            if not os.path.isfile(path) or not is_elf(path):
                continue
        except OSError as error:
            raise DistCheckError("%s cannot be read: %s" % (path, error.strerror or error)) from error
        if shipped is None:
            shipped = shipped_programs(dist_dir)
        if relative not in shipped or os.path.realpath(path) != os.path.join(real_dist, relative):
            strays.append(relative)
    return sorted(strays)


def _raise(error):
    raise DistCheckError("%s cannot be read: %s" % (error.filename, error.strerror or error)) from error


def check(dist_dir, names=None):
    """Raises DistCheckError naming every program or library the folder must not hold (among
    `names`, as stray_programs)."""
    strays = stray_programs(dist_dir, names)
    if strays:
        raise DistCheckError(
            "%s holds programs or libraries that the build does not ship: %s. Whatever lies there ships "
            "(the installation, the demo's update packages); give the targets that wrote them an output "
            "folder of their own and remove these files." % (dist_dir, ", ".join(strays)))


def main(arguments):
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        check(arguments[0])
    except DistCheckError as error:
        print("dist_check: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
