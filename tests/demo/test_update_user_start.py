"""A user who starts the client (as its desktop entry does) while the updater downloads or
installs an update does not undo it: the start waits for the update, the client the updater
starts is the one judged, and afterwards exactly one client runs, the new version. Real
programs on an X server of the test's own under openbox, driven by xdotool and tools/demo:

 - during a slow download (tools/demo offer-update --hold: half the package at once, the rest
   once the test lets it go), the start comes once the download is under way;
 - during the install, the updater (started by hand with the offer, as the README shows)
   paused by a preloaded interposer (SIGSTOP) at the rename that makes its journal whole and
   at one that puts a new file of the package in place; the start comes while it stands;
 - five starts while an update ends without a new client (the user closes the updater
   during the download; a new client that aborts 8 s after its start is undone): they wake
   together and exactly one becomes the client, the old version at its login window.

KELVORA_DEMO_ROUNDS repeats each case (default 1). Screenshots: build/screens/user_start_*.png."""

import concurrent.futures
import json
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import test_demo_road as road  # noqa: E402
from test_demo_road import demo_clients, demo_package, wait_until, xdotool  # noqa: E402

BINARY_DIR = os.environ.get("KELVORA_BINARY_DIR", os.path.join(road.SOURCE, "build"))
PAUSE_AT_RENAME = os.environ.get("KELVORA_PAUSE_AT_RENAME",
                                 os.path.join(BINARY_DIR, "tests", "libnovasel_pause_at_rename.so"))
SLOW_PID_WRITE = os.path.join(BINARY_DIR, "tests", "libkelvora_test_slow_pid_write.so")
ROUNDS = int(os.environ.get("KELVORA_DEMO_ROUNDS", "1"))
WAITS = "this start waits until it is done"
PASSED = "the update's health check is passed"
# Lines of an update given up ("... ended 2000 ms after its page answered"; the updater's line
# of a kept update says "stayed up after its page answered").
UNDONE = ("did not come up", "fails its health check", "going back to the installation before the update",
          "ended before it passed", "ms after its page answered")


def screenshot(name):
    os.makedirs(road.SCREENS, exist_ok=True)
    road.run("import", "-window", "root", os.path.join(road.SCREENS, "user_start_%s.png" % name))


def stopped(pid):
    """Whether the process stands stopped (by a signal)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "T"
    except (OSError, IndexError):
        return False


class UpdateCase(road.DemoServiceCase):
    """The demo service, its client signed out at its login window, and what the programs log
    (kept in build/screens/<test>.log). A case's class name is short: it is part of the
    runtime folder's path, which with the window sockets' names must fit a socket address."""

    def tearDown(self):
        os.makedirs(road.SCREENS, exist_ok=True)
        with open(os.path.join(road.SCREENS, self.id().split(".")[-1] + ".log"), "w", encoding="utf-8") as out:
            out.write("\n".join(self.log_lines()) + "\n")
        super().tearDown()

    def log_lines(self):
        """The console's lines and the installation's log files (a hand-started updater and
        the clients it starts write their console elsewhere)."""
        lines = list(self.service.console)
        logs = os.path.join(self.service.install, "logs")
        for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
            if name.endswith(".log"):
                with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as text:
                    lines.extend(text.read().splitlines())
        return lines

    def logged(self, text, since=()):
        """Whether a line says `text` that was not among the lines `since`."""
        seen = set(since)
        return any(text in line and line not in seen for line in self.log_lines())

    def installed_version(self):
        return demo_package.stamped_version(os.path.join(self.service.install, demo_clients.CLIENT))

    def accept(self, offered):
        """立即更新 in the updater's window, clicked once the offer is drawn."""
        updater = self.service.window("UpgradeForm", program=demo_clients.UPDATER)
        self.assertTrue(updater, "the updater shows the offer of %s" % offered)
        self.assertTrue(wait_until(lambda: road.drawn(updater)), "the offer is drawn")
        xdotool("mousemove", "--window", updater, str(road.UPGRADE_NOW[0]), str(road.UPGRADE_NOW[1]), "click", "1")

    def start_as_user(self):
        """Starts the client as a user does; its pid."""
        reply = self.service.demo("start")
        self.assertTrue(reply.get("ok"), reply)
        return reply["pid"]

    def expect_one_old_client(self, installed, starts):
        """Once every start has settled (ended, or at its login window, or showing the box
        that a client runs, which is closed then): exactly one client runs, the installed
        program of the version before, at its login window."""
        def settled():
            clients, boxes = [], []
            for pid in self.service.client_pids():
                if road.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--class",
                            "^LoginForm$").split():
                    clients.append(pid)
                elif road.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                              "^提示$").split():
                    boxes.append(pid)
                else:
                    return None
            return (clients, boxes) if clients else None
        found = wait_until(settled, road.PATIENCE * 2)
        self.assertTrue(found, "the starts settle: %s run" % self.service.client_pids())
        clients, boxes = found
        self.assertEqual(len(clients), 1, "exactly one client: %s (of the starts %s)" % (clients, starts))
        for pid in boxes:
            # OK as the user gives it, once the box has the keyboard (a box that has just
            # appeared may not take the first key yet).
            def closed():
                if pid not in self.service.client_pids():
                    return True
                for box in road.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                                    "^提示$").split():
                    road.run("xdotool", "windowactivate", "--sync", box, "key", "Return")
                return wait_until(lambda: pid not in self.service.client_pids(), 5)
            self.assertTrue(wait_until(closed), "the box of start %d closes" % pid)
        self.assertTrue(wait_until(lambda: self.service.client_pids() == clients),
                        "the others hand over and end: %s" % self.service.client_pids())
        self.assertEqual(self.installed_version(), installed, "the version before the update")
        self.assertEqual(os.readlink("/proc/%d/exe" % clients[0]),
                         os.path.realpath(os.path.join(self.service.install, demo_clients.CLIENT)),
                         "it runs the installed program")

    def expect_kept_with_one_client(self, offered, user_start, before):
        """After the updater: the start that waited has gone, exactly one client runs, from the
        installed program of the offered version, and it passed the health check."""
        self.assertTrue(wait_until(lambda: user_start not in self.service.client_pids()),
                        "the start that waited has gone")
        self.assertTrue(wait_until(lambda: self.logged(PASSED, before)), "the new client passes the health check")
        self.assertEqual(self.installed_version(), offered, "the update is kept")
        clients = self.service.client_pids()
        self.assertEqual(len(clients), 1, "exactly one client runs: %s" % clients)
        self.assertEqual(os.readlink("/proc/%d/exe" % clients[0]),
                         os.path.realpath(os.path.join(self.service.install, demo_clients.CLIENT)),
                         "it runs the installed program")
        self.assertTrue(self.service.window("LoginForm"), "its login window shows")
        undone = [line for line in self.log_lines() if line not in set(before) and any(t in line for t in UNDONE)]
        self.assertEqual(undone, [], "nothing is undone")
        self.assertFalse(os.path.exists(os.path.join(self.service.install, "download")), "nothing of it waits")


@unittest.skipIf(road.missing_tools(), "missing: %s" % ", ".join(road.missing_tools()))
@unittest.skipUnless(os.path.isfile(os.path.join(road.DIST, "kelvora")), "no built installation in " + road.DIST)
class StartDuringDownload(UpdateCase):
    def test_a_start_during_a_slow_download_waits_and_the_update_is_kept(self):
        self.assertTrue(self.service.window("LoginForm"), "the demo's client shows its login window")
        for round_number in range(1, ROUNDS + 1):
            with self.subTest(round=round_number):
                before = self.log_lines()
                reply = self.service.demo("offer-update", "--hold", "600")
                self.assertTrue(reply.get("ok"), reply)
                offered, package = reply["offer"]["versionName"], reply["offer"]["package"]
                packages = os.path.join(self.service.state, "packages")
                self.accept(offered)
                self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(packages, package + ".started"))),
                                "the download is under way")
                self.assertTrue(wait_until(lambda: reply["restarted"] not in self.service.client_pids()),
                                "the consent ends the client")

                user_start = self.start_as_user()
                self.assertTrue(wait_until(lambda: self.logged(WAITS, before)), "the user's start waits")
                self.assertIn(user_start, self.service.client_pids(), "and stays waiting")
                screenshot("download_%d" % round_number)
                with open(os.path.join(packages, package + ".release"), "w"):
                    pass

                self.assertTrue(wait_until(lambda: not demo_clients.running(self.service.install,
                                                                            demo_clients.UPDATER)),
                                "the updater finishes")
                self.expect_kept_with_one_client(offered, user_start, before)
                screenshot("download_%d_kept" % round_number)


@unittest.skipIf(road.missing_tools(), "missing: %s" % ", ".join(road.missing_tools()))
@unittest.skipUnless(os.path.isfile(os.path.join(road.DIST, "kelvora")), "no built installation in " + road.DIST)
@unittest.skipUnless(os.path.isfile(PAUSE_AT_RENAME), "no pause interposer at " + PAUSE_AT_RENAME)
class StartDuringPausedInstall(UpdateCase):
    def start_updater(self, offer, pause_at):
        """The installation's updater started by hand with the offer, to pause before the
        rename onto `pause_at`; its output goes to a file of the test."""
        command = {key: offer[key] for key in ("downloadUrl", "md5", "version", "versionName", "desc", "forceUpgrade")}
        environment = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"),
                           LD_PRELOAD=PAUSE_AT_RENAME, PAUSE_AT_RENAME_TO=pause_at)
        environment.setdefault("GDK_BACKEND", "x11")
        output = open(os.path.join(self.root, "updater-output.txt"), "ab")
        self.addCleanup(output.close)
        updater = subprocess.Popen([os.path.join(self.service.install, demo_clients.UPDATER),
                                    json.dumps(command, ensure_ascii=False)],
                                   cwd=self.service.install, env=environment, stdin=subprocess.DEVNULL,
                                   stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: updater.poll() is None and (updater.kill(), updater.wait()))
        return updater

    def test_a_start_during_a_paused_install_waits_and_the_update_is_kept(self):
        self.assertTrue(self.service.window("LoginForm"), "the demo's client shows its login window")
        install = os.path.realpath(self.service.install)
        pauses = {"its journal made whole": os.path.join(install, "download", "install.journal"),
                  "a new file put in place": os.path.join(install, "libkelvora_browser.so")}
        for round_number in range(1, ROUNDS + 1):
            for where, pause_at in pauses.items():
                with self.subTest(round=round_number, paused_at=where):
                    before = self.log_lines()
                    reply = self.service.demo("offer-update", "--no-restart")
                    self.assertTrue(reply.get("ok"), reply)
                    offered = reply["offer"]["versionName"]
                    updater = self.start_updater(reply["offer"], pause_at)
                    self.accept(offered)
                    self.assertTrue(wait_until(lambda: stopped(updater.pid)), "the updater pauses in its install")

                    user_start = self.start_as_user()
                    self.assertTrue(wait_until(lambda: self.logged(WAITS, before)), "the user's start waits")
                    self.assertIn(user_start, self.service.client_pids(), "and stays waiting")
                    # Nothing shows meanwhile: the offer has closed, and no client runs.
                    screenshot("paused_%d_%s" % (round_number, "journal" if "journal" in pause_at else "file"))
                    os.kill(updater.pid, signal.SIGCONT)

                    self.assertEqual(updater.wait(timeout=road.PATIENCE * 3), 0, "the updater finishes")
                    self.expect_kept_with_one_client(offered, user_start, before)
                    screenshot("paused_%d_%s_kept" % (round_number, "journal" if "journal" in pause_at else "file"))


@unittest.skipIf(road.missing_tools(), "missing: %s" % ", ".join(road.missing_tools()))
@unittest.skipUnless(os.path.isfile(os.path.join(road.DIST, "kelvora")), "no built installation in " + road.DIST)
class StartsWhileGivenUp(UpdateCase):
    """Each client start writes the pid file half a second after it found none there (a
    preloaded delay, as a loaded machine may make it): without an atomic claim the starts
    that wake together would all find none."""
    STARTS = 5

    def setUp(self):
        self.assertTrue(os.path.isfile(SLOW_PID_WRITE), "built: " + SLOW_PID_WRITE)
        saved = {name: os.environ.get(name) for name in ("LD_PRELOAD", "KELVORA_TEST_PID_WRITE_MS")}
        os.environ.update(LD_PRELOAD=SLOW_PID_WRITE, KELVORA_TEST_PID_WRITE_MS="500")
        try:
            super().setUp()
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value

    def test_five_starts_leave_one_client_when_the_user_closes_the_updater(self):
        self.assertTrue(self.service.window("LoginForm"), "the demo's client shows its login window")
        for round_number in range(1, ROUNDS + 1):
            with self.subTest(round=round_number):
                installed = self.installed_version()
                reply = self.service.demo("offer-update", "--hold", "600")
                self.assertTrue(reply.get("ok"), reply)
                package = reply["offer"]["package"]
                packages = os.path.join(self.service.state, "packages")
                self.accept(reply["offer"]["versionName"])
                self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(packages, package + ".started"))),
                                "the download is under way")
                self.assertTrue(wait_until(lambda: reply["restarted"] not in self.service.client_pids()),
                                "the consent ends the client")
                starts = [self.start_as_user() for _ in range(self.STARTS)]
                self.assertTrue(wait_until(lambda: all(road_waits(pid) for pid in starts)), "every start waits")
                updater = self.service.window("UpgradeForm", program=demo_clients.UPDATER)
                xdotool("windowactivate", "--sync", updater)
                xdotool("key", "--clearmodifiers", "alt+F4")
                self.assertTrue(wait_until(lambda: not demo_clients.running(self.service.install,
                                                                            demo_clients.UPDATER)),
                                "the updater ends")
                with open(os.path.join(packages, package + ".release"), "w"):
                    pass
                self.expect_one_old_client(installed, starts)
                screenshot("given_up_%d" % round_number)

    def test_five_starts_leave_one_client_when_the_new_client_is_undone(self):
        self.assertTrue(self.service.window("LoginForm"), "the demo's client shows its login window")
        module = os.path.join(BINARY_DIR, "tests", "browser_module_aborting_8s", "libkelvora_browser.so")
        self.assertTrue(os.path.isfile(module), "built: " + module)
        for round_number in range(1, ROUNDS + 1):
            with self.subTest(round=round_number):
                before = self.log_lines()
                installed = self.installed_version()
                reply = self.service.demo("offer-update", "--replace", "libkelvora_browser.so=" + module)
                self.assertTrue(reply.get("ok"), reply)
                self.accept(reply["offer"]["versionName"])
                # The new client's health check runs: starts now wait for its verdict.
                self.assertTrue(wait_until(lambda: self.logged("its browser component starts now", before),
                                           road.PATIENCE * 2), "the new client starts")
                # At once: the verdict comes 8 s after the module loaded, busy machine or not.
                with concurrent.futures.ThreadPoolExecutor(self.STARTS) as pool:
                    starts = list(pool.map(lambda _: self.start_as_user(), range(self.STARTS)))
                self.assertTrue(wait_until(lambda: any(road_waits(pid) for pid in starts)),
                                "the starts wait for the verdict")
                box = self.service.window("MsgBox", program=demo_clients.UPDATER, timeout=road.PATIENCE * 3)
                self.assertTrue(box, "the updater tells the user that the update is undone")
                self.expect_one_old_client(installed, starts)
                screenshot("undone_%d" % round_number)
                xdotool("windowactivate", "--sync", box)
                xdotool("key", "Return")
                self.assertTrue(wait_until(lambda: not demo_clients.running(self.service.install,
                                                                            demo_clients.UPDATER)),
                                "the box closes and the updater ends")


def road_waits(pid):
    """Whether the process waits for a file lock (the kernel lists each waiter behind an
    arrow in /proc/locks)."""
    with open("/proc/locks") as locks:
        return any(len(f) > 5 and f[1] == "->" and f[5] == str(pid) for f in (line.split() for line in locks))


if __name__ == "__main__":
    unittest.main(verbosity=2)
