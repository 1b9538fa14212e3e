#!/usr/bin/env python3
"""Fails on an include that runs up a layer.

Every project include ("folder/file.h", include root src/) of every file under src/ is
checked against the layer table below, which mirrors the links of the CMake targets: a
file may include headers of its own layer and of the layers its target links, nothing
above. Finer rules cover the parts of a folder that ship apart (the web-process module,
the program without the engine). Usage: check_includes.py <source dir>
"""
import pathlib
import re
import sys

# Layer of a file: the longest matching path prefix below src/.
LAYERS = {
    "platform": set(),
    "publib": {"platform"},
    "evnet": set(),
    "quorlin": {"evnet", "publib"},
    "kit": {"platform"},
    "cef/protocol": set(),
    "cef/renderer": {"cef/protocol"},
    "cef": {"cef/protocol", "platform"},
    "browser": {"cef", "cef/protocol", "kit", "platform", "publib"},
    "novasel": {"kit", "platform", "publib"},
    "client": {"browser", "cef", "cef/protocol", "kit", "platform", "publib", "quorlin", "novasel"},
}

# The program `kelvora` without its browser module: client files outside browser/ run
# before the engine is loaded, so of the browser component they may include only what
# needs no engine.
CLIENT_BROWSER_SIDE = ("client/browser/",)
ENGINE_FREE_BROWSER_HEADERS = {"browser/browser_threads.h", "browser/cef_dir.h"}
# One interface in each direction between the program and its browser module
# (client/browser/): the program reaches the module only through browser_module.h, the
# module reaches the program's windows only through browser_host.h. Of the rest of the
# client the module uses only what it shares with the program: client_core (settings,
# version, logic/) and the thread ids.
PROGRAM_TO_MODULE = "client/browser_module.h"
MODULE_MAY_INCLUDE = ("client/browser/", PROGRAM_TO_MODULE, "client/browser_host.h", "client/client_settings.h",
                      "client/client_constants.h", "client/client_version.h", "client/logic/")
# Known crossings that stay, with the reason.
ALLOWED = {
    # Header-only GLib holders; the web-process module links nothing of the OS layer.
    ("cef/renderer/extension_module.cc", "platform/glib_ptr.h"),
    ("cef/renderer/render_bridge.h", "platform/glib_ptr.h"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(relative):
    best = None
    for layer in LAYERS:
        if relative == layer or relative.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def main():
    src = pathlib.Path(sys.argv[1]) / "src"
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        relative = path.relative_to(src).as_posix()
        own = layer_of(relative)
        if own is None:
            problems.append(f"{relative}: in no layer of the table")
            continue
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if not (src / header).exists():
                continue  # generated or a sibling file named without its folder
            target = layer_of(header)
            if (relative, header) in ALLOWED:
                continue
            if target != own and target not in LAYERS[own]:
                problems.append(f"{relative}: includes {header} (layer {target}, above or beside {own})")
            elif (own == "client" and target == "browser" and not relative.startswith(CLIENT_BROWSER_SIDE)
                  and header not in ENGINE_FREE_BROWSER_HEADERS):
                problems.append(f"{relative}: includes {header}, which needs the engine the program loads later")
            elif (own == "client" and target == "client" and not relative.startswith(CLIENT_BROWSER_SIDE)
                  and header.startswith(CLIENT_BROWSER_SIDE)):
                problems.append(f"{relative}: includes {header}; the program reaches its browser module only "
                                f"through {PROGRAM_TO_MODULE}")
            elif (own == "client" and target == "client" and relative.startswith(CLIENT_BROWSER_SIDE)
                  and not header.startswith(MODULE_MAY_INCLUDE)):
                problems.append(f"{relative}: includes {header}; the browser module reaches the program's "
                                f"windows only through client/browser_host.h")
    for problem in problems:
        print(problem)
    print(f"{len(problems)} include(s) against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
