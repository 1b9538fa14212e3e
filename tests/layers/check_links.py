#!/usr/bin/env python3
"""Fails on a link that runs against the order of the layers.

Each target of src/ belongs to the layer of its folder, and links only targets of its own
layer or of the layers that layer stands on (LAYERS), never a target outside src/ (the
tests' and the benchmarks' code does not ship). The links are those the build describes
(kelvora_targets.json, written by the configure step), written as targets or through their
files or objects. Usage: check_links.py <source dir> <targets file>
"""
import pathlib
import sys

from check_includes import run

# The layers of src/, lowest first, each with the layers below it that it may link.
LAYERS = (
    ("platform", ()),
    ("publib/common/utility", ("platform",)),
    ("evnet", ("platform", "publib/common/utility")),
    ("quorlin", ("platform", "publib/common/utility", "evnet")),
    # The kit, the engine layer and the updater stand on the OS layer and the logger alone.
    ("kit", ("platform", "publib/common/utility")),
    ("cef", ("platform", "publib/common/utility")),
    ("browser", ("platform", "publib/common/utility", "kit", "cef")),
    ("novasel", ("platform", "publib/common/utility", "kit")),
    # Not evnet: the messaging library holds the network layer inside and exports none of
    # it, so a second copy linked beside it would be a second loop and TLS set-up. The
    # engine layer: the browser module's link holds the engine's archives itself.
    ("client", ("platform", "publib/common/utility", "quorlin", "kit", "cef", "browser", "novasel")),
)


def layer_of(build, name):
    """The layer of a target: the longest layer folder its folder lies in, or None."""
    folder = build.relative(pathlib.Path(build.targets[name]["folder"]).resolve())
    found = None
    for layer, _ in LAYERS:
        if (folder == layer or folder.startswith(layer + "/")) and (found is None or len(layer) > len(found)):
            found = layer
    return found


def check(build):
    order = [layer for layer, _ in LAYERS]
    below = dict(LAYERS)
    for layer, stands_on in LAYERS:
        assert set(stands_on) <= set(order[:order.index(layer)]), f"{layer} stands on a layer not below it"
    problems = []
    for name in build.targets:
        layer = layer_of(build, name)
        if layer is None:
            problems.append(f"{name}: in {build.targets[name]['folder']}, a folder of no layer")
            continue
        for link in build.targets[name]["links"]:
            if link not in build.targets:
                problems.append(f"{name} links {link}, which is not a target of src/ and does not ship")
                continue
            theirs = layer_of(build, link)
            if theirs is not None and theirs != layer and theirs not in below[layer]:
                problems.append(f"{name} ({layer}) links {link} ({theirs}), which is not below it")
    return problems


def main(argv):
    return run(argv, check, "link(s)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
