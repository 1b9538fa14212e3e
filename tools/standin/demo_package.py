"""Update packages for the demo: a zip of the built installation folder (programs, modules,
resources), as the updater expects it, with its MD5. The client in a package carries the
version it is offered as, stamped into the program file (section ".kelvora_version"). A package
that would bring a program, library or script the build does not ship is refused (tools/dist_check.py)."""

import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import dist_check  # noqa: E402  (tools/)

VERSION_SECTION = ".kelvora_version"
VERSION_STAMP_SIZE = 32  # bytes: the text, padded with NULs

# What a run leaves in an installation folder and an update must not bring: the user's
# settings, the trust anchor the demo wrote, the pid file, logs, caches, downloads, backups.
_LEFT_OUT_FILES = {"config.ini", "serverca.pem", "kelvora.pid"}
_LEFT_OUT_FOLDERS = re.compile(r"^(logs|cef_temp|download|standin|kelvora\d{8}.*)$")
_LEFT_OUT_PATTERNS = re.compile(r"^(stderr-.*\.txt|.*\.pending|Novasel\.(new|updating))$")


def package_entries(dist_dir):
    """(path on disk, name in the package) of every file an update brings."""
    entries = []
    for folder, folders, files in os.walk(dist_dir):
        relative = os.path.relpath(folder, dist_dir)
        if relative == ".":
            folders[:] = [f for f in folders if not _LEFT_OUT_FOLDERS.match(f) and not f.startswith(".")]
            files = [f for f in files if f not in _LEFT_OUT_FILES]
        folders.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.startswith(".") or _LEFT_OUT_PATTERNS.match(name) or os.path.islink(path):
                continue
            if not os.path.isfile(path):
                continue
            entries.append((path, os.path.normpath(os.path.join(relative, name))))
    return entries


def file_md5(path):
    digest = hashlib.md5()
    with open(path, "rb") as data:
        for chunk in iter(lambda: data.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def stamped_version(program):
    """The version stamped into a client program file, or None when it carries none."""
    with tempfile.TemporaryDirectory(prefix="kelvora-version-") as work:
        dump = os.path.join(work, "stamp")
        result = subprocess.run(["objcopy", "--dump-section", "%s=%s" % (VERSION_SECTION, dump), program,
                                 os.path.join(work, "copy")], capture_output=True)
        if result.returncode != 0 or not os.path.isfile(dump):
            return None
        with open(dump, "rb") as stamp:
            return stamp.read().split(b"\0", 1)[0].decode("ascii", "replace") or None


def stamp_version(program, out_file, version_name):
    """Writes a copy of the client program that reports `version_name`."""
    text = version_name.encode("ascii")
    if len(text) >= VERSION_STAMP_SIZE:
        raise ValueError("a version name of at most %d characters: %r" % (VERSION_STAMP_SIZE - 1, version_name))
    if stamped_version(program) is None:
        raise ValueError("the client %s carries no version stamp (section %s)" % (program, VERSION_SECTION))
    with tempfile.TemporaryDirectory(prefix="kelvora-version-") as work:
        stamp = os.path.join(work, "stamp")
        with open(stamp, "wb") as out:
            out.write(text.ljust(VERSION_STAMP_SIZE, b"\0"))
        subprocess.run(["objcopy", "--update-section", "%s=%s" % (VERSION_SECTION, stamp), program, out_file],
                       check=True, capture_output=True)
    os.chmod(out_file, os.stat(program).st_mode & 0o777)


def build_package(dist_dir, out_file, version_name=None, replacements=None):
    """Writes the package and answers its MD5 (lowercase hex) and size in bytes. With
    `version_name` the package's client reports that version; `replacements` maps names in
    the package to files that take the built ones' places."""
    replacements = dict(replacements or {})
    client = os.path.join(dist_dir, "kelvora")
    if not os.path.isfile(client):
        raise FileNotFoundError("no built client in %s" % dist_dir)
    entries = package_entries(dist_dir)
    dist_check.check(dist_dir, [name for _, name in entries])
    unknown = set(replacements) - {name for _, name in entries}
    if unknown:
        raise ValueError("the package holds no %s to replace" % ", ".join(sorted(unknown)))
    entries = [(replacements.get(name, path), name) for path, name in entries]
    partial = out_file + ".part"
    with tempfile.TemporaryDirectory(prefix="kelvora-package-") as work:
        stamped = None
        if version_name:
            stamped = os.path.join(work, "kelvora")
            stamp_version(client, stamped, version_name)
        # Stored, not compressed: the package is made while the user waits, and loopback is fast.
        with zipfile.ZipFile(partial, "w", zipfile.ZIP_STORED) as package:
            for path, name in entries:
                package.write(stamped if stamped and name == "kelvora" else path, name)
    os.replace(partial, out_file)
    return file_md5(out_file), os.path.getsize(out_file)
