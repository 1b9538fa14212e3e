#!/usr/bin/env python3
"""Judges an installation folder the build laid out (BUILD/dist): whatever lies there ships, in
the installation and in the update packages made of it, so every program, library, script or
link in it (at any depth) must be a program or library that the build ships. A file counts as
one when it may be run or loaded: an ELF file, a script (it starts with "#!") or a file with an
executable bit, whatever its format. The build lists the shipped ones in the folder's
SHIPPED_LIST, written by the configuration from the shipped targets themselves (the programs,
shared libraries and modules of src/). No link is a shipped file, nor is a file reached
through one: the build writes none, and a link may point anywhere.

    tools/dist_check.py FOLDER     exits 0 when the folder is sound, else 1 naming what is not

The build runs it after every build of everything and of the target "dist", tools/build.sh after
each of its builds; the demo judges the files of each update package it makes from the folder
(tools/standin/demo_package.py).
"""

import os
import stat
import sys

SHIPPED_LIST = ".shipped-programs"
ELF_MAGIC = b"\x7fELF"
SCRIPT_MAGIC = b"#!"


class DistCheckError(Exception):
    """The folder holds a program, library, script or link the build does not ship, or cannot be
    judged."""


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


def runnable_kind(path):
    """What makes the entry at `path` one to judge ("link", "executable", "program or library",
    "script"), or None for a plain file, a folder or anything else (a socket, a pipe)."""
    status = os.lstat(path)
    if stat.S_ISLNK(status.st_mode):
        return "link"
    if not stat.S_ISREG(status.st_mode):
        return None
    executable = status.st_mode & (stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    try:
        with open(path, "rb") as data:
            start = data.read(len(ELF_MAGIC))
    except OSError:
        if executable:
            return "executable"
        raise
    if start == ELF_MAGIC:
        return "program or library"
    if start.startswith(SCRIPT_MAGIC):
        return "script"
    return "executable" if executable else None


def entries_below(dist_dir):
    """Every file and link below the folder, as a path relative to it. Links are not followed:
    each is judged itself."""
    for folder, folders, files in os.walk(dist_dir, onerror=_raise):
        links = [name for name in folders if os.path.islink(os.path.join(folder, name))]
        for name in sorted(files + links):
            yield os.path.relpath(os.path.join(folder, name), dist_dir)


def strays_with_kinds(dist_dir, names=None):
    """(name, kind) of each entry among `names` (paths relative to the folder; default: every
    file and link below it) that is a program, library, script or link but no shipped program
    or library, sorted: one the list does not name, a link, or one reached through a link."""
    shipped = None  # read at the first entry judged: a folder without one needs no list
    real_dist = os.path.realpath(dist_dir)
    strays = []
    for relative in entries_below(dist_dir) if names is None else names:
        relative = os.path.normpath(relative)
        path = os.path.join(dist_dir, relative)
        try:
            if not os.path.lexists(path):
                continue
            kind = runnable_kind(path)
        except OSError as error:
            raise DistCheckError("%s cannot be read: %s" % (path, error.strerror or error)) from error
        if kind is None:
            continue
        if shipped is None:
            shipped = shipped_programs(dist_dir)
        if kind == "link" or relative not in shipped or os.path.realpath(path) != os.path.join(real_dist, relative):
            strays.append((relative, kind))
    return sorted(strays)


def stray_programs(dist_dir, names=None):
    """The names of strays_with_kinds."""
    return [name for name, _ in strays_with_kinds(dist_dir, names)]


def _raise(error):
    raise DistCheckError("%s cannot be read: %s" % (error.filename, error.strerror or error)) from error


def check(dist_dir, names=None):
    """Raises DistCheckError naming everything the folder must not hold (among `names`, as
    strays_with_kinds)."""
    strays = strays_with_kinds(dist_dir, names)
    if strays:
        raise DistCheckError(
            "%s holds programs, libraries, scripts or links that the build does not ship: %s. Whatever lies "
            "there ships (the installation, the demo's update packages); give the targets or build steps that "
            "wrote them an output folder of their own and remove these." % (
                dist_dir, ", ".join("%s (%s)" % (name, kind) for name, kind in strays)))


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
