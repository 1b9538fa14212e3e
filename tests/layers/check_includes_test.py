"""The layer check on a small tree of its own: which includes it lets through."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_includes  # noqa: E402

# folder/target: its links, the links it hands on to its users, its source files.
TREE = {
    "low": ([], [], ["low/low.cc"]),
    "mid": (["low"], ["low"], ["mid/mid.cc"]),
    "hidden": ([], [], ["hidden/hidden.cc"]),
    "wrap": (["hidden"], [], ["wrap/wrap.cc"]),  # links hidden privately
    "pair_a": ([], [], ["pair/pair_a.cc"]),  # two targets in one folder, b over a
    "pair_b": (["pair_a"], ["pair_a"], ["pair/pair_b.cc"]),
    "cef": ([], [], ["cef/engine.cc"]),
    "top": (["mid", "wrap", "pair_a", "cef"], [], ["top/top.cc", "top/case.cc"]),
    "kelvora": (["mid", "cef"], [], ["program/main.cc", "program/case.cc"]),
    "client_shell": ([], [], ["shell/shell.cc"]),  # the program's windows and its browser module
    "client_browser": (["client_shell"], [], ["module/module.cc", "module/case.cc"]),
}
GENERATED = "gen/proto/message.pb.h"  # under the build tree, a source of "low"

CASES = [
    # name, including file, include line, whether the check lets it through
    ("quoted include of a linked target", "top/case.cc", '#include "mid/mid.h"', True),
    ("angle include of a target a link hands on", "top/case.cc", "#include <low/low.h>", True),
    ("angle include up a layer: a target not linked", "top/case.cc", "#include <hidden/hidden.h>", False),
    ("relative include up a layer", "top/case.cc", '#include "../hidden/hidden.h"', False),
    ("relative include of a linked target", "top/case.cc", '#include "../mid/mid.h"', True),
    ("header beside the file", "top/case.cc", '#include "top.h"', True),
    ("system header", "top/case.cc", "#include <vector>", True),
    ("generated header of a target a link hands on", "top/case.cc", "#include <proto/message.pb.h>", True),
    ("header of the linked target in a shared folder", "top/case.cc", '#include "pair/pair_a.h"', True),
    ("header of the other target in that folder", "top/case.cc", '#include "pair/pair_b.h"', False),
    ("header of that folder without a source, of its lowest target", "top/case.cc", '#include "pair/common.h"', True),
    ("engine header in a target linked and the program not", "top/case.cc", '#include "cef/engine.h"', True),
    ("engine header in the program, linked or not", "program/case.cc", '#include "cef/engine.h"', False),
    ("the browser module including the program's windows, linked or not", "module/case.cc",
     '#include "shell/shell.h"', False),
]


class IncludeCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name).resolve()
        src, build = self.root / "src", self.root / "build"
        targets = {}
        for name, (links, usage, sources) in TREE.items():
            for source in sources:
                path = src / source
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(f'#include "{path.with_suffix(".h").name}"\n')
                path.with_suffix(".h").write_text("#pragma once\n")
            targets[name] = {"type": "EXECUTABLE" if name == "kelvora" else "STATIC_LIBRARY",
                             "folder": str(src / sources[0]).rsplit("/", 1)[0],
                             "sources": [str(src / source) for source in sources],
                             "links": links, "usage": usage,
                             "include_dirs": [str(src), str(build / "gen")]}
        (src / "pair" / "common.h").write_text("#pragma once\n")
        generated = build / GENERATED
        generated.parent.mkdir(parents=True)
        generated.write_text("#pragma once\n")
        targets["low"]["sources"].append(str(generated))
        self.build = check_includes.Build(self.root, {"targets": targets})

    def tearDown(self):
        self.folder.cleanup()

    def test_each_include_passes_or_fails_as_its_target_links(self):
        for name, including, line, passes in CASES:
            with self.subTest(name):
                path = self.root / "src" / including
                path.write_text(line + "\n")
                problems = check_includes.check(self.build)
                self.assertEqual(problems == [], passes, problems)


if __name__ == "__main__":
    unittest.main()
