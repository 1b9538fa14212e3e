#!/usr/bin/env python3
"""Fails on an include that reaches a target the including file's target does not link.

The build describes its targets (kelvora_targets.json, written by the configure step):
each one's source files, the targets it links and its include folders, and where the
source tree and the build tree are. Every include of every file under src/, quoted or in
angle brackets, is resolved as the compiler resolves it (a quoted one first beside the
including file, then along the target's include folders). What resolves outside the source
tree and the build tree is a system header and is not checked; what resolves into the
source tree outside src/ (the tests, the tools) is code that does not ship, and no shipped
file includes it. What resolves into src/ or the build tree may belong only to the file's
own target or to a target it links: its own links, and what those hand on to their users
(their public links). An include names its file literally: one written through a macro is
refused, since neither this check nor a reader can tell what it reaches. Finer rules cover
the parts that ship apart (the program, which starts without the engine, and its browser
module). Usage: check_includes.py <source dir> <targets file>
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

# Every include directive, and of those the ones that name their file.
DIRECTIVE = re.compile(r'^[ \t]*#[ \t]*include\b[ \t]*(.*)$', re.MULTILINE)
LITERAL = re.compile(r'([<"])([^>"]+)[>"]')


class Build:
    """The targets as the build describes them, and which target each file belongs to."""

    def __init__(self, source_dir, description):
        self.root = pathlib.Path(source_dir).resolve()
        self.src = self.root / "src"
        self.binary = pathlib.Path(description["binary_dir"]).resolve()
        self.targets = description["targets"]
        self.listed = {}  # file -> targets whose sources name it
        for name, target in self.targets.items():
            for source in target["sources"]:
                self.listed.setdefault(pathlib.Path(source).resolve(), set()).add(name)
        self.folders = {}  # folder -> targets with sources in it
        for path, names in self.listed.items():
            self.folders.setdefault(path.parent, set()).update(names)
        self.texts = {}
        self.owned = {}

    def links(self, name):
        """What `name` links of the targets of src/ (a link to anything else is the link
        check's to judge)."""
        return [link for link in self.targets[name]["links"] if link in self.targets]

    def members(self, name):
        """A target and the object libraries it links, whose objects it holds."""
        return {name} | {link for link in self.links(name) if self.targets[link]["type"] == "OBJECT_LIBRARY"}

    def reach(self, name, seen=None):
        """What a user of `name` may include: it and what it hands on, transitively."""
        seen = set() if seen is None else seen
        if name in seen:
            return set()
        seen.add(name)
        found = self.members(name)
        for used in self.targets[name]["usage"]:
            if used in self.targets:
                found |= self.reach(used, seen)
        return found

    def allowed(self, name):
        found = self.members(name)
        for link in self.links(name):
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
                pending.extend(self.links(current))
        return found

    def owners(self, path):
        """The targets a file belongs to: those that name it among their sources; for a
        header, the target of its source of the same name, else the lowest target of its
        folder that reaches all it includes (the one the others there link, unless the
        header needs one above it), so that each user of that target may include it."""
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
        if path not in self.owned:
            ranks = self.folder_ranks(path)
            # The lowest targets, unless one above fits; also what an include cycle back to
            # the header finds meanwhile.
            self.owned[path] = ranks[0] if ranks else set()
            for rank in ranks:
                fitting = {name for name in rank if self.fits(path, name)}
                if fitting:
                    self.owned[path] = fitting
                    break
        return self.owned[path]

    def folder_ranks(self, path):
        """The targets of the header's folder (or of the nearest folder above with any),
        lowest first: grouped by how many of the others each one links."""
        folder = path.parent
        while folder != folder.parent:
            if folder in self.folders:
                candidates = self.folders[folder]
                ranks = {}
                for name in candidates:
                    ranks.setdefault(len((self.allowed(name) - {name}) & candidates), set()).add(name)
                return [ranks[rank] for rank in sorted(ranks)]
            if folder in (self.src, self.binary):
                break
            folder = folder.parent
        return []

    def fits(self, path, name):
        """Whether every include of the file reaches only what `name` may include."""
        allowed = self.allowed(name)
        dirs = self.include_dirs({name})
        for included in self.included(path, dirs):
            if (self.relative(path), self.relative(included)) in ALLOWED:
                continue
            if not self.shipped(included) or not self.owners(included) & allowed:
                return False
        return True

    def relative(self, path):
        for base in (self.src, self.root):
            try:
                return path.relative_to(base).as_posix()
            except ValueError:
                continue
        return path.as_posix()

    def include_dirs(self, names):
        dirs = []
        for name in sorted(names):
            for folder in self.targets[name].get("include_dirs", []):
                if folder and pathlib.Path(folder) not in dirs:
                    dirs.append(pathlib.Path(folder))
        return dirs

    def directives(self, path):
        """The file's include directives: (quote or None, what it names or its whole text)."""
        if path not in self.texts:
            found = []
            for written in DIRECTIVE.findall(path.read_text(encoding="utf-8")):
                literal = LITERAL.match(written)
                found.append((literal.group(1), literal.group(2)) if literal else (None, written.strip()))
            self.texts[path] = found
        return self.texts[path]

    def included(self, path, dirs):
        """The project's files the literal includes of `path` reach."""
        for quote, header in self.directives(path):
            if quote is None:
                continue
            included = self.resolve(path, quote == '"', header, dirs)
            if included is not None and self.ours(included) and included != path:
                yield included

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
        return path in self.listed or self.root in path.parents or self.binary in path.parents

    def shipped(self, path):
        """A file of the shipped code: src/ or what the build generates for it."""
        return path in self.listed or self.src in path.parents or self.binary in path.parents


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
        for quote, written in build.directives(path):
            if quote is None:
                problems.append(f"{relative}: includes {written}, not a file's name: write the header's "
                                f"name in quotes or angle brackets")
        allowed = set().union(*(build.allowed(name) for name in own))
        for included in build.included(path, build.include_dirs(own)):
            named = build.relative(included)
            if (relative, named) in ALLOWED:
                continue
            if not build.shipped(included):
                problems.append(f"{relative}: includes {named}, which is outside src/ and does not ship")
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


def load(argv):
    """The build that the command line names, or None after printing the usage."""
    if len(argv) != 3:
        print(sys.modules["__main__"].__doc__.strip().splitlines()[-1])
        return None
    with open(argv[2], encoding="utf-8") as description:
        return Build(argv[1], json.load(description))


def run(argv, check_build, what):
    """Prints what `check_build` finds in the build the command line names; the exit code."""
    build = load(argv)
    if build is None:
        return 2
    problems = check_build(build)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} {what} against the layers")
    return 1 if problems else 0


def main(argv):
    return run(argv, check, "include(s)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
