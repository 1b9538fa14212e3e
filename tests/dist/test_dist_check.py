"""The judgement of the installation folder (tools/dist_check.py): the folder this build laid
out passes; a program, library, script or link planted in it, or in a folder of the same kind,
fails by name, from the command line as the build and tools/build.sh run it; a project built
with the build's own helpers fails its build when one of the roads by which a build writes
into the folder brings one; and the demo makes no update package that would bring one."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "standin"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))

import demo_package  # noqa: E402
import dist_check  # noqa: E402

DIST = os.environ["KELVORA_DIST_DIR"]
# A program of this build that is no shipped one.
TEST_PROGRAM = os.environ["KELVORA_TEST_PROGRAM"]
CHECK = os.path.join(SOURCE, "tools", "dist_check.py")
# The project of roads into an installation folder, and the tools this build was made with.
ROADS_PROJECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "roads")
CMAKE = os.environ["KELVORA_CMAKE"]
GENERATOR = os.environ["KELVORA_CMAKE_GENERATOR"]
CXX_COMPILER = os.environ["KELVORA_CXX_COMPILER"]


def run_check(folder):
    """The check as the build runs it: (exit code, what it wrote)."""
    result = subprocess.run([sys.executable, CHECK, folder], capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout + result.stderr


def link_or_copy(source, target):
    """Hard links where the file system allows (the build's programs are large); never written to."""
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def plant(path, source=TEST_PROGRAM, mode=0o755):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copyfile(source, path)
    os.chmod(path, mode)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)


class BuiltFolderTest(unittest.TestCase):
    def test_the_built_folder_passes_and_lists_each_shipped_program(self):
        self.assertEqual(run_check(DIST), (0, ""))
        with open(os.path.join(DIST, dist_check.SHIPPED_LIST)) as listed:
            names = sorted(line.strip() for line in listed if line.strip())
        self.assertEqual(names, sorted(["Novasel", "cef/libkelvora-webext.so", "kelvora", "libkelvora_browser.so",
                                        "libquorlin.so"]))
        for name in names:
            self.assertTrue(dist_check.is_elf(os.path.join(DIST, name)), name)

    def test_a_test_program_planted_in_a_copy_of_it_fails_by_name(self):
        with tempfile.TemporaryDirectory(prefix="kelvora-dist-") as work:
            copy = os.path.join(work, "dist")
            shutil.copytree(DIST, copy, symlinks=True, copy_function=link_or_copy)
            self.assertEqual(run_check(copy), (0, ""))
            for planted in ["test_helper", os.path.join("cef", "libtest.so")]:
                with self.subTest(planted=planted):
                    plant(os.path.join(copy, planted))
                    code, said = run_check(copy)
                    self.assertEqual(code, 1)
                    self.assertIn(planted, said)
                    os.unlink(os.path.join(copy, planted))
            self.assertEqual(run_check(copy), (0, ""))


class ScratchFolderTest(unittest.TestCase):
    """A small folder of the same kind: /bin/true as its one shipped program, "kelvora"."""

    def setUp(self):
        work = tempfile.TemporaryDirectory(prefix="kelvora-dist-")
        self.addCleanup(work.cleanup)
        self.work = work.name
        self.dist = os.path.join(self.work, "dist")
        plant(os.path.join(self.dist, "kelvora"), "/bin/true")
        write(os.path.join(self.dist, "resources", "skin.xml"), "<skin/>")
        write(os.path.join(self.dist, dist_check.SHIPPED_LIST), "kelvora\n")

    def path(self, name):
        return os.path.join(self.dist, name)

    def test_what_the_build_does_not_ship_fails_and_the_rest_passes(self):
        outside = os.path.join(self.work, "outside")
        plant(os.path.join(outside, "tool"))
        cases = [
            # (what is put there, what the check must name; None: it passes)
            ("a program beside the client", lambda: plant(self.path("helper")), ["helper"]),
            ("a library in the engine folder", lambda: plant(self.path("cef/libextra.so")), ["cef/libextra.so"]),
            ("a program deep among the resources", lambda: plant(self.path("resources/a/b/tool")), ["resources/a/b/tool"]),
            ("a program in a hidden folder", lambda: plant(self.path(".cache/tool")), [".cache/tool"]),
            ("an object file without the executable bit", lambda: plant(self.path("x.o"), mode=0o644), ["x.o"]),
            ("a script", lambda: (write(self.path("run.sh"), "#!/bin/sh\n"), os.chmod(self.path("run.sh"), 0o755)),
             ["run.sh"]),
            ("a script without the executable bit", lambda: write(self.path("resources/run.py"), "#!/usr/bin/python3\n"),
             ["resources/run.py"]),
            ("a file of any other kind with an executable bit",
             lambda: (write(self.path("cef/start"), "start"), os.chmod(self.path("cef/start"), 0o744)), ["cef/start"]),
            ("an executable file that cannot be read",
             lambda: (write(self.path("sealed"), "x"), os.chmod(self.path("sealed"), 0o111)), ["sealed"]),
            ("a link to the shipped program", lambda: os.symlink("kelvora", self.path("kelvora-too")), ["kelvora-too"]),
            ("a folder linked in with a program", lambda: os.symlink(outside, self.path("tools")), ["tools"]),
            ("a shipped name that is a link",
             lambda: (os.unlink(self.path("kelvora")), os.symlink(os.path.join(outside, "tool"), self.path("kelvora"))),
             ["kelvora"]),
            ("a link to a folder of resources", lambda: os.symlink(self.path("resources"), self.path("skins")), ["skins"]),
            ("a link to a plain file", lambda: os.symlink("resources/skin.xml", self.path("skin.xml")), ["skin.xml"]),
            ("a link that leads nowhere", lambda: os.symlink("gone", self.path("libgone.so")), ["libgone.so"]),
            ("an empty file and a short one", lambda: (write(self.path("empty"), ""), write(self.path("short"), "\x7fE")),
             None),
            # Opening a pipe to look at it would wait for a writer for ever.
            ("a pipe with executable bits", lambda: os.mkfifo(self.path("pipe"), 0o755), None),
        ]
        for name, put, named in cases:
            with self.subTest(name):
                self.setUp()
                put()
                self.assertEqual(dist_check.stray_programs(self.dist), named or [])

    def test_a_folder_without_the_list_cannot_be_judged_once_it_holds_a_program(self):
        os.unlink(self.path(dist_check.SHIPPED_LIST))
        code, said = run_check(self.dist)
        self.assertEqual(code, 1)
        self.assertIn(dist_check.SHIPPED_LIST, said)
        os.unlink(self.path("kelvora"))
        self.assertEqual(run_check(self.dist), (0, ""))

    def test_the_demo_makes_no_package_that_brings_a_program_the_build_does_not_ship(self):
        package = os.path.join(self.work, "package.zip")
        demo_package.build_package(self.dist, package)
        # What the package leaves out (a download, the user's files) is not judged.
        plant(self.path("download/unpacked/kelvora"))
        demo_package.build_package(self.dist, package)
        os.unlink(package)
        plant(self.path("cef/libtest.so"))
        write(self.path("tools/run.sh"), "#!/bin/sh\n")
        with self.assertRaises(dist_check.DistCheckError) as refused:
            demo_package.build_package(self.dist, package)
        self.assertIn("cef/libtest.so", str(refused.exception))
        self.assertIn("tools/run.sh", str(refused.exception))
        self.assertFalse(os.path.exists(package))


class BuildRoadsTest(unittest.TestCase):
    """tests/dist/roads: a project laid out as this one and built with its helpers, whose
    tests/ write into its installation folder by each road a build has."""

    ROADS = [
        # (road, what it writes into the installation folder, as the check names it)
        ("helper", "road_helper (program or library)"),
        ("module", "cef/libroad_module.so (program or library)"),
        ("library", "libroad_library.so (program or library)"),
        ("installed", "road_installed (program or library)"),
        ("copied", "tools/tool.sh (script)"),
        ("link", "kelvora-latest (link)"),
    ]

    def build(self, *arguments):
        result = subprocess.run([CMAKE, "--build", self.build_dir] + list(arguments), capture_output=True,
                                text=True, timeout=900)
        return result.returncode, result.stdout + result.stderr

    def test_each_road_into_the_folder_fails_the_build_naming_what_it_wrote(self):
        work = tempfile.TemporaryDirectory(prefix="kelvora-roads-")
        self.addCleanup(work.cleanup)
        self.build_dir = os.path.join(work.name, "build")
        dist = os.path.join(self.build_dir, "dist")
        configured = subprocess.run(
            [CMAKE, "-S", ROADS_PROJECT, "-B", self.build_dir, "-G", GENERATOR,
             "-DCMAKE_CXX_COMPILER=" + CXX_COMPILER, "-DPython3_EXECUTABLE=" + sys.executable,
             "-DROADS=" + ";".join(road for road, _ in self.ROADS)],
            capture_output=True, text=True, timeout=900)
        self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)

        code, said = self.build()
        self.assertNotEqual(code, 0, said)
        for road, named in self.ROADS:
            with self.subTest(road):
                self.assertIn(named, said)
                self.assertTrue(os.path.lexists(os.path.join(dist, named.split(" ")[0])), "the road wrote it")
        # The demo's build (the target "dist") judges the folder as well.
        code, said = self.build("--target", "dist")
        self.assertNotEqual(code, 0, said)
        self.assertIn(self.ROADS[0][1], said)

        # What the roads wrote, and nothing else, is what failed: the shipped program passes.
        for _, named in self.ROADS:
            os.unlink(os.path.join(dist, named.split(" ")[0]))
        code, said = self.build("--target", "dist")
        self.assertEqual(code, 0, said)
        with open(os.path.join(dist, dist_check.SHIPPED_LIST)) as listed:
            self.assertEqual(listed.read().split(), ["kelvora"])
        self.assertEqual(run_check(dist), (0, ""))


if __name__ == "__main__":
    unittest.main()
