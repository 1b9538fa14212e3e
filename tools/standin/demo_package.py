"""Update packages for the demo: a zip of the built installation folder (programs, modules,
resources), as the updater expects it, with its MD5."""

import hashlib
import os
import re
import zipfile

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


def build_package(dist_dir, out_file):
    """Writes the package and answers its MD5 (lowercase hex) and size in bytes."""
    if not os.path.isfile(os.path.join(dist_dir, "kelvora")):
        raise FileNotFoundError("no built client in %s" % dist_dir)
    partial = out_file + ".part"
    # Stored, not compressed: the package is made while the user waits, and loopback is fast.
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_STORED) as package:
        for path, name in package_entries(dist_dir):
            package.write(path, name)
    os.replace(partial, out_file)
    return file_md5(out_file), os.path.getsize(out_file)
