"""An update is kept only once its new client has stayed up a while after its page answered.
Real programs on an X server of the test's own under openbox, driven by xdotool and
tools/demo:

 - packages whose browser module passes the updater's check but makes the client abort 2 s
   and 8 s after loading it (tools/demo offer-update --replace): the update is undone, the
   updater says so and the old client shows its login window;
 - a new client that stops answering is not kept: one stopped (SIGSTOP) 0.6 s after its
   page answered, and a package whose browser module stops its client 3 s after its start;
   the updater ends it and undoes the update, the old client shows its login window;
 - good updates under 16 busy loops beside the programs are kept (3 in a row).

Screenshots: build/screens/stays_up_*.png."""

import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import test_demo_road as road  # noqa: E402
from test_demo_road import demo_clients, wait_until, xdotool  # noqa: E402
from test_update_user_start import BINARY_DIR, PASSED, UNDONE, UpdateCase, stopped  # noqa: E402

GOOD_UPDATES = 3
BUSY_LOOPS = 16


def screenshot(name):
    os.makedirs(road.SCREENS, exist_ok=True)
    road.run("import", "-window", "root", os.path.join(road.SCREENS, "stays_up_%s.png" % name))


def aborting_module(seconds, kind="aborting"):
    return os.path.join(BINARY_DIR, "tests", "browser_module_%s_%ds" % (kind, seconds), "libkelvora_browser.so")


def shows_on_screen(window, colours=16):
    """Whether the screen shows the window drawn where it stands (as the user sees it; a
    picture of the window alone can come back empty for a window with an alpha channel)."""
    try:
        return len(set(road.rgb_triples(road.pixels(*road.geometry(window))))) >= colours
    except (KeyError, AssertionError, subprocess.SubprocessError):
        return False


def same_file_content(a, b):
    with open(a, "rb") as first, open(b, "rb") as second:
        return first.read() == second.read()


@unittest.skipIf(road.missing_tools(), "missing: %s" % ", ".join(road.missing_tools()))
@unittest.skipUnless(os.path.isfile(os.path.join(road.DIST, "kelvora")), "no built installation in " + road.DIST)
class NewClientDiesEarly(UpdateCase):
    def test_is_rolled_back_and_the_old_client_shows_its_login_window(self):
        self.assertTrue(self.service.window("LoginForm"), "the demo's client shows its login window")
        module = os.path.join(self.service.install, "libkelvora_browser.so")
        for seconds in (2, 8):
            with self.subTest(aborts_after=seconds):
                self.assertTrue(os.path.isfile(aborting_module(seconds)), "built: " + aborting_module(seconds))
                before = self.log_lines()
                installed = self.installed_version()
                reply = self.service.demo("offer-update", "--replace",
                                          "libkelvora_browser.so=" + aborting_module(seconds))
                self.assertTrue(reply.get("ok"), reply)
                self.accept(reply["offer"]["versionName"])

                box = self.service.window("MsgBox", program=demo_clients.UPDATER, timeout=road.PATIENCE * 3)
                self.assertTrue(box, "the updater tells the user")
                login = self.service.window("LoginForm")
                self.assertTrue(login, "the old client shows its login window")
                self.assertTrue(wait_until(lambda: road.drawn(login)), "the login window is drawn")
                self.assertTrue(wait_until(lambda: shows_on_screen(box)), "the box is drawn")
                screenshot("aborts_after_%ds" % seconds)
                self.assertEqual(self.installed_version(), installed, "the old client is back")
                self.assertTrue(same_file_content(module, os.path.join(road.DIST, "libkelvora_browser.so")),
                                "the old browser module is back")
                self.assertTrue(any(line not in set(before) and any(t in line for t in UNDONE)
                                    for line in self.log_lines()), "the updater says why it undid the update")
                self.assertFalse(self.logged(PASSED, before), "the update never counted as passed")

                xdotool("windowactivate", "--sync", box)
                xdotool("key", "Return")
                self.assertTrue(wait_until(lambda: not demo_clients.running(self.service.install,
                                                                            demo_clients.UPDATER)),
                                "the box closes and the updater ends")
                self.assertEqual(len(self.service.client_pids()), 1, "one client runs, the old one")


@unittest.skipIf(road.missing_tools(), "missing: %s" % ", ".join(road.missing_tools()))
@unittest.skipUnless(os.path.isfile(os.path.join(road.DIST, "kelvora")), "no built installation in " + road.DIST)
class NewClientFreezes(UpdateCase):
    def undone_with_the_old_client_back(self, installed, before):
        box = self.service.window("MsgBox", program=demo_clients.UPDATER, timeout=road.PATIENCE * 3)
        self.assertTrue(box, "the updater tells the user")
        login = self.service.window("LoginForm")
        self.assertTrue(login, "the old client shows its login window")
        self.assertEqual(self.installed_version(), installed, "the old client is back")
        self.assertTrue(self.logged("does not answer", before), "the updater says why it undid the update")
        self.assertFalse(self.logged(PASSED, before), "the update never counted as passed")
        clients = self.service.client_pids()
        self.assertEqual(len(clients), 1, "one client runs: %s" % clients)
        self.assertFalse(stopped(clients[0]), "it is not the frozen one")
        self.assertEqual(os.readlink("/proc/%d/exe" % clients[0]),
                         os.path.realpath(os.path.join(self.service.install, demo_clients.CLIENT)),
                         "it runs the installed program")
        screenshot("frozen_%s" % installed)
        xdotool("windowactivate", "--sync", box)
        xdotool("key", "Return")
        self.assertTrue(wait_until(lambda: not demo_clients.running(self.service.install, demo_clients.UPDATER)),
                        "the box closes and the updater ends")

    def test_one_stopped_after_its_page_answered_is_not_kept(self):
        self.assertTrue(self.service.window("LoginForm"), "the demo's client shows its login window")
        before = self.log_lines()
        installed = self.installed_version()
        reply = self.service.demo("offer-update")
        self.assertTrue(reply.get("ok"), reply)
        self.accept(reply["offer"]["versionName"])
        self.assertTrue(wait_until(lambda: self.logged("this client's page answered", before), road.PATIENCE * 3),
                        "the new client's page answers")
        clients = self.service.client_pids()
        self.assertEqual(len(clients), 1, "the new client runs alone: %s" % clients)
        time.sleep(0.6)  # the fault: it freezes 0.6 s after its page answered
        os.kill(clients[0], signal.SIGSTOP)
        self.undone_with_the_old_client_back(installed, before)

    def test_a_package_whose_client_stops_itself_is_not_kept(self):
        self.assertTrue(self.service.window("LoginForm"), "the demo's client shows its login window")
        module = aborting_module(3, "stopping")
        self.assertTrue(os.path.isfile(module), "built: " + module)
        before = self.log_lines()
        installed = self.installed_version()
        reply = self.service.demo("offer-update", "--replace", "libkelvora_browser.so=" + module)
        self.assertTrue(reply.get("ok"), reply)
        self.accept(reply["offer"]["versionName"])
        self.undone_with_the_old_client_back(installed, before)


@unittest.skipIf(road.missing_tools(), "missing: %s" % ", ".join(road.missing_tools()))
@unittest.skipUnless(os.path.isfile(os.path.join(road.DIST, "kelvora")), "no built installation in " + road.DIST)
class GoodUpdatesUnderLoad(UpdateCase):
    def test_are_kept(self):
        self.assertTrue(self.service.window("LoginForm"), "the demo's client shows its login window")
        loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(BUSY_LOOPS)]
        try:
            for update in range(1, GOOD_UPDATES + 1):
                with self.subTest(update=update):
                    before = self.log_lines()
                    reply = self.service.demo("offer-update")
                    self.assertTrue(reply.get("ok"), reply)
                    offered = reply["offer"]["versionName"]
                    self.accept(offered)
                    self.assertTrue(wait_until(lambda: not demo_clients.running(self.service.install,
                                                                                demo_clients.UPDATER),
                                               road.PATIENCE * 3), "the updater finishes")
                    self.assertEqual(self.installed_version(), offered, "the update is kept")
                    self.assertTrue(wait_until(lambda: self.logged(PASSED, before)), "its health check is passed")
                    undone = [line for line in self.log_lines()
                              if line not in set(before) and any(t in line for t in UNDONE)]
                    self.assertEqual(undone, [], "nothing is undone")
                    self.assertTrue(self.service.window("LoginForm"), "the new client shows its login window")
                    screenshot("busy_%d" % update)
        finally:
            for loop in loops:
                loop.kill()
            for loop in loops:
                loop.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
