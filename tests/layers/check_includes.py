#!/usr/bin/env python3
"""Fails on an include that reaches a target the including file's target does not link.

The build describes its targets (kelvora_targets.json, written by the configure step):
each one's source files, the targets it links and its include folders. Every include of
every file under src/, quoted or in angle brackets, is resolved as the compiler resolves
it (a quoted one first beside the including file, then along the target's include
folders); what resolves outside the source tree and the build tree is a system header and
is not checked. What resolves inside may belong only to the file's own target or to a
target it links: its own links, and what those hand on to their users (their public
links). Finer rules cover the parts that ship apart (the program, which starts without the
engine, and its browser module). Usage: check_includes.py <source dir> <targets file>
"""
import json
import pathlib
import re
import sys

HEADER_SUFFIXES = (".h",)
SOURCE_SUFFIXES = (".cc", ".cpp", ".c")

# Headers whose target is not the one that compiles the source of the same name.
OWNERS = {
    # The seam of the messaging intervals: the library's code calls it; each copy of the
    # library links one definition (the installed one, the tests' shorter one).
    "quorlin/jov/core/session_timing.h": "quorlin_code",
    # The engine side's list of callbacks, in the folder the program's engine-free part
    # shares.
    "browser/unregisted_callback_list.h": "browser",
}

# Known crossings that stay, with the reason.
ALLOWED = {
    # Header-only GLib holders; the web-process module links nothing of the OS layer.
    ("cef/renderer/extension_module.cc", "platform/glib_ptr.h"),
    ("cef/renderer/render_bridge.h", "platform/glib_ptr.h"),
}

# The program starts without the web engine, which its browser module brings later: no
# target linked into it includes a header of these.
PROGRAM = "kelvora"
ENGINE_TARGETS = {"cef", "cef_protocol", "cef_renderer", "browser"}

# The program's windows and its browser module include nothing of each other, whatever
# they link: they reach each other only through client_browser_interface (browser_module.h
# one way, browser_host.h the other), and share client_core and client_logic.
APART = {("client_shell", "client_browser"), ("client_browser", "client_shell")}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


class Build:
    """The targets as the build describes them, and which target each file belongs to."""

    def __init__(self, source_dir, description):
        self.src = pathlib.Path(source_dir).resolve() / "src"
        self.targets = description["targets"]
        self.listed = {}  # file -> targets whose sources name it
        for name, target in self.targets.items():
            for source in target["sources"]:
                self.listed.setdefault(pathlib.Path(source).resolve(), set()).add(name)
        self.folders = {}  # folder -> targets with sources in it
        for path, names in self.listed.items():
            self.folders.setdefault(path.parent, set()).update(names)

    def members(self, name):
        """A target and the object libraries it links, whose objects it holds."""
        target = self.targets[name]
        return {name} | {link for link in target["links"] if self.targets[link]["type"] == "OBJECT_LIBRARY"}

    def reach(self, name, seen=None):
        """What a user of `name` may include: it and what it hands on, transitively."""
        seen = set() if seen is None else seen
        if name in seen:
            return set()
        seen.add(name)
        found = self.members(name)
        for used in self.targets[name]["usage"]:
            found |= self.reach(used, seen)
        return found

    def allowed(self, name):
        found = self.members(name)
        for link in self.targets[name]["links"]:
            found |= self.reach(link)
        return found

    def linked_in(self, name):
        """The targets whose code a link of `name` holds: its links and theirs, up to a
        shared library or module, which is linked as it is."""
        pending, found = [name], set()
        while pending:
            current = pending.pop()
            if current in found:
                continue
            found.add(current)
            if current == name or self.targets[current]["type"] not in ("SHARED_LIBRARY", "MODULE_LIBRARY"):
                pending.extend(self.targets[current]["links"])
        return found

    def owners(self, path):
        """The targets a file belongs to: those that name it among their sources; for a
        header, the target of its source of the same name, else the lowest target of its
        folder (the one the others there link), so that each of them may include it."""
        relative = self.relative(path)
        if relative in OWNERS:
            return {OWNERS[relative]}
        if path in self.listed:
            return self.listed[path]
        if path.suffix not in HEADER_SUFFIXES:
            return set()
        for suffix in SOURCE_SUFFIXES:
            twin = path.with_suffix(suffix)
            if twin in self.listed:
                return self.listed[twin]
        folder = path.parent
        while folder != folder.parent:
            if folder in self.folders:
                candidates = self.folders[folder]
                return {name for name in candidates if not (self.allowed(name) - {name}) & candidates}
            if folder == self.src:
                break
            folder = folder.parent
        return set()

    def relative(self, path):
        try:
            return path.relative_to(self.src).as_posix()
        except ValueError:
            return path.as_posix()

    def include_dirs(self, names):
        dirs = []
        for name in sorted(names):
            for folder in self.targets[name].get("include_dirs", []):
                if folder and pathlib.Path(folder) not in dirs:
                    dirs.append(pathlib.Path(folder))
        return dirs

    def resolve(self, including, quoted, header, dirs):
        candidates = ([including.parent] if quoted else []) + dirs
        for folder in candidates:
            path = (folder / header).resolve()
            if path.is_file():
                return path
        return None

    def ours(self, path):
        """A file of the project (the source tree or what the build generates), not a
        system header."""
        return path in self.listed or self.src in path.parents


def check(build):
    problems = []
    program = build.linked_in(PROGRAM) - ENGINE_TARGETS if PROGRAM in build.targets else set()
    for path in sorted(p for p in build.src.rglob("*") if p.suffix in HEADER_SUFFIXES + SOURCE_SUFFIXES):
        path = path.resolve()
        relative = build.relative(path)
        own = build.owners(path)
        if not own:
            problems.append(f"{relative}: in no target (the build compiles it nowhere)")
            continue
        allowed = set().union(*(build.allowed(name) for name in own))
        dirs = build.include_dirs(own)
        for quote, header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            included = build.resolve(path, quote == '"', header, dirs)
            if included is None or not build.ours(included) or included == path:
                continue  # a system header, or one the compiler would not find either
            named = build.relative(included)
            if (relative, named) in ALLOWED:
                continue
            theirs = build.owners(included)
            if not theirs & allowed:
                problems.append(f"{relative}: includes {named} (target {', '.join(sorted(theirs)) or 'none'}), "
                                f"which {', '.join(sorted(own))} does not link")
            elif own & program and theirs <= ENGINE_TARGETS:
                problems.append(f"{relative}: includes {named}, which needs the engine the program loads later")
            elif any(a in own and b in theirs for a, b in APART):
                problems.append(f"{relative}: includes {named}; the program and its browser module reach each "
                                f"other only through client/browser_interface/")
    return problems


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1])
        return 2
    with open(argv[2], encoding="utf-8") as description:
        build = Build(argv[1], json.load(description))
    problems = check(build)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} include(s) against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
