"""The layer checks on a small tree of their own: which includes and links they let through."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_includes  # noqa: E402
import check_links  # noqa: E402

# target: its links, the links it hands on to its users, its source files (under src/, in
# the folders of the project's layers).
TREE = {
    "utf8_text": ([], [], ["platform/utf8_text.cc"]),  # two targets in one folder, platform over utf8_text
    "platform": (["utf8_text"], ["utf8_text"], ["platform/platform.cc"]),
    "utility": (["platform"], ["platform"], ["publib/common/utility/utility.cc"]),
    "evnet": (["utility"], ["utility"], ["evnet/evnet.cc"]),
    "quorlin": (["evnet"], [], ["quorlin/quorlin.cc"]),  # links the network privately
    "kit": (["utf8_text"], ["utf8_text"], ["kit/kit.cc", "kit/case.cc"]),
    "cef": ([], [], ["cef/engine.cc"]),
    "browser": (["cef", "kit"], ["cef", "kit"], ["browser/browser.cc"]),
    "client_logic": (["quorlin", "utility"], ["quorlin", "utility"], ["client/logic/logic.cc", "client/logic/case.cc"]),
    # The program's windows and its browser module.
    "client_shell": (["client_logic"], ["client_logic"], ["client/shell/shell.cc"]),
    "client_browser": (["client_logic", "browser", "client_shell"], [],
                       ["client/browser/module.cc", "client/browser/case.cc"]),
    "kelvora": (["client_shell", "cef"], [], ["client/main.cc", "client/case.cc"]),
}
GENERATED = "gen/quorlin/message.pb.h"  # under the build tree, a source of quorlin
TEST_HEADER = "tests/support/helper.h"  # in the source tree, outside src/
EMPTY_HEADER = "platform/empty_header.h"  # of the OS layer's folder, without a source of its own


def include(path, *lines):
    """A file of src/ planted with these lines."""
    return ("file", path, "\n".join(lines) + "\n")


def link(target, linked):
    """A link planted in the build's description."""
    return ("link", target, linked)


CASES = [
    # name, what is planted, whether the checks let it through
    ("quoted include of a linked target", [include("client/logic/case.cc", '#include "quorlin/quorlin.h"')], True),
    ("angle include of a target a link hands on", [include("client/logic/case.cc", "#include <platform/platform.h>")],
     True),
    ("angle include of what a link keeps to itself", [include("client/logic/case.cc", "#include <evnet/evnet.h>")],
     False),
    ("relative include up a layer", [include("quorlin/quorlin.cc", '#include "../client/logic/logic.h"')], False),
    ("relative include of a linked target", [include("client/logic/case.cc", '#include "../../quorlin/quorlin.h"')],
     True),
    ("header beside the file", [include("client/logic/case.cc", '#include "logic.h"')], True),
    ("system header", [include("client/logic/case.cc", "#include <vector>")], True),
    ("generated header of a linked target", [include("client/logic/case.cc", "#include <quorlin/message.pb.h>")],
     True),
    ("header of the linked target in a shared folder", [include("kit/case.cc", '#include "platform/utf8_text.h"')],
     True),
    ("header of the other target in that folder", [include("kit/case.cc", '#include "platform/platform.h"')], False),
    ("header of that folder without a source, of its lowest target",
     [include("kit/case.cc", f'#include "{EMPTY_HEADER}"')], True),
    ("header of that folder without a source including the higher target there",
     [include(EMPTY_HEADER, '#include "platform/platform.h"')], True),
    ("that header in a target that links only the lower one",
     [include(EMPTY_HEADER, '#include "platform/platform.h"'), include("kit/case.cc", f'#include "{EMPTY_HEADER}"')],
     False),
    ("engine header in a target linked and the program not",
     [include("client/browser/case.cc", '#include "cef/engine.h"')], True),
    ("engine header in the program, linked or not", [include("client/case.cc", '#include "cef/engine.h"')], False),
    ("the browser module including the program's windows, linked or not",
     [include("client/browser/case.cc", '#include "client/shell/shell.h"')], False),
    ("shipped code including a test header",
     [include("client/logic/case.cc", f'#include "../../../{TEST_HEADER}"')], False),
    ("shipped header including a test header", [include("client/logic/logic.h", f'#include "../../../{TEST_HEADER}"')],
     False),
    ("include through a macro", [include("client/logic/case.cc", '#define HEADER "evnet/evnet.h"', "#include HEADER")],
     False),
    ("the messaging library linking the client", [link("quorlin", "client_logic")], False),
    ("the network linking the kit", [link("evnet", "kit")], False),
    ("the kit linking the messaging library", [link("kit", "quorlin")], False),
    ("the client linking the network beside the messaging library", [link("client_logic", "evnet")], False),
    ("the browser component linking the layer below it", [link("browser", "platform")], True),
    ("shipped code linking a target of the tests", [link("client_logic", "test_support")], False),
]


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name).resolve()
        src, build = self.root / "src", self.root / "build"
        self.targets = {}
        for name, (links, usage, sources) in TREE.items():
            for source in sources:
                path = src / source
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(f'#include "{path.with_suffix(".h").name}"\n')
                path.with_suffix(".h").write_text("#pragma once\n")
            self.targets[name] = {"type": "EXECUTABLE" if name == "kelvora" else "STATIC_LIBRARY",
                                  "folder": str(src / sources[0]).rsplit("/", 1)[0],
                                  "sources": [str(src / source) for source in sources],
                                  "links": links, "usage": usage,
                                  "include_dirs": [str(src), str(build / "gen")]}
        (src / EMPTY_HEADER).write_text("#pragma once\n")
        for path, owner in ((build / GENERATED, "quorlin"), (self.root / TEST_HEADER, None)):
            path.parent.mkdir(parents=True)
            path.write_text("#pragma once\n")
            if owner:
                self.targets[owner]["sources"].append(str(path))

    def tearDown(self):
        self.folder.cleanup()

    def problems(self, plants):
        """What the checks find in the tree with these planted, which is then as it was."""
        targets = {name: dict(target, links=list(target["links"])) for name, target in self.targets.items()}
        kept = {}
        for kind, where, what in plants:
            if kind == "link":
                targets[where]["links"].append(what)
                continue
            path = self.root / "src" / where
            kept.setdefault(path, path.read_text())
            path.write_text(what)
        try:
            build = check_includes.Build(self.root, {"binary_dir": str(self.root / "build"), "targets": targets})
            return check_includes.check(build) + check_links.check(build)
        finally:
            for path, text in kept.items():
                path.write_text(text)

    def test_the_tree_passes(self):
        self.assertEqual(self.problems([]), [])

    def test_each_include_and_link_passes_or_fails_as_the_layers_say(self):
        for name, plants, passes in CASES:
            with self.subTest(name):
                problems = self.problems(plants)
                self.assertEqual(problems == [], passes, problems)


if __name__ == "__main__":
    unittest.main()
