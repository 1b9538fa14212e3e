"""The demo road end to end, as a newcomer takes it after ./tools/run.sh: the demo service with
the client, on an X server of the test's own under a window manager (openbox) with a tray host
(trayer), driven by real X input (xdotool) and the tools/demo command.

Steps, in order (each needs the ones before it):
 1. the demo starts: the login window shows and the console carries the programs' log lines only;
 2. sign in by typing the mobile number and the password (ticking 记住密码);
 3. tabs: 帮助 opens a tab, Ctrl+K opens one, Ctrl+Tab and clicks on tab headers switch,
    a header's close button closes its tab; the home page's button opens eight service pages
    in tabs, beyond the strip's width: its ‹ › ▾ buttons show, and ▾ lists the tabs;
 4. a push: a toast, the tray icon flashes, the message centre shows while the pointer rests
    on the icon and its count follows a second push;
 5. 退出登录 from the user menu: a new client at its login window, against the same service;
 6. tools/demo offer-update: the client starts again, the updater offers the version, 立即更新
    downloads, checks, installs (a backup of the old installation appears) and starts the client;
 7. the relaunched client keeps its settings (config.ini, the remembered account) and signs in
    again against the same service.
Screenshots go to build/screens/demo_*.png."""

import configparser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools", "standin"))

import demo_clients  # noqa: E402
import demo_package  # noqa: E402

DIST = os.environ.get("KELVORA_DIST_DIR", os.path.join(SOURCE, "build", "dist"))
SCREENS = os.path.join(os.environ.get("KELVORA_BINARY_DIR", os.path.join(SOURCE, "build")), "screens")
DEMO = os.path.join(SOURCE, "tools", "demo")
TOOLS = ("Xvfb", "openbox", "trayer", "xdotool", "import", "xprop")

# Places in the skins, relative to their windows.
LOGIN_MOBILE, LOGIN_PASSWORD, LOGIN_REMEMBER, LOGIN_BUTTON = (200, 193), (200, 247), (47, 293), (200, 340)
LOGIN_AUTO = (267, 293)  # 自动登录
MAIN_HELP, MAIN_USER, MAIN_FIRST_TAB = (933, 20), (992, 20), (127, 22)
UPGRADE_NOW = (386, 305)
TOAST_CLOSE_Y = 15
CONTENT = (0, 80, 1200, 600)  # x, y, width, height of the main window's page area
THIRD_TAB = (350, 12, 140, 22)  # inside the third tab header's place (its title)
THIRD_TAB_CLOSE = (507, 22)
OPEN_PAGES = (1076, 122)  # the home page's button that opens several service pages (right 24, top 24)
OPEN_PAGES_AREA = (976, 104, 200, 36)
OVERFLOW_BUTTONS = (825, 8, 80, 30)  # ‹ › ▾ at the strip's right end, left of 帮助, when it overflows
TAB_LIST = (890, 22)  # ▾


# How long a step waits for a state it expects: enough for a machine whose every core is
# busy with other work; it costs nothing when the state comes at once.
PATIENCE = 120


def wait_until(predicate, timeout=PATIENCE, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def run(*command, check=False):
    result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    if check and result.returncode != 0:
        raise AssertionError("%s failed: %s" % (" ".join(command), result.stderr))
    return result.stdout


def xdotool(*arguments):
    return run("xdotool", *arguments, check=True)


class Display:
    """Xvfb with openbox and trayer at the bottom right, where a desktop's tray sits."""

    def __init__(self):
        self.processes = []
        # On a loaded machine a fresh server now and then turns openbox away: openbox gets one
        # more try, and then a new server does.
        for _ in range(3):
            self.processes = [self.start_server()]
            if self.start_window_manager() or self.start_window_manager():
                break
            self.stop_processes()
        else:
            raise RuntimeError("openbox did not come up on three X servers")
        # What trayer says is kept: a tray host that never shows is then explained.
        self.tray_output = tempfile.TemporaryFile()
        trayer = subprocess.Popen(
            ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "28",
             "--SetDockType", "true", "--SetPartialStrut", "true"],
            stdout=self.tray_output, stderr=subprocess.STDOUT)
        self.processes.append(trayer)
        self.tray = wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--class", "^trayer$").split())

    @staticmethod
    def start_server():
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number
        return server

    def start_window_manager(self):
        """Runs openbox; true once it manages windows, false when it ended or never got there."""
        openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # openbox announces itself (_NET_SUPPORTING_WM_CHECK) before its start-up is over, and a
        # window mapped meanwhile may never be managed: on a busy machine trayer's panel then
        # stays unmapped. The work area is set at the end of openbox's start-up.
        if wait_until(lambda: openbox.poll() is not None or
                      "_NET_WORKAREA(CARDINAL)" in run("xprop", "-root", "_NET_WORKAREA")) and openbox.poll() is None:
            self.processes.append(openbox)
            return True
        stop_process(openbox)
        return False

    def tray_problem(self):
        """Why no tray host shows: whether trayer still runs, and what it wrote."""
        trayer = self.processes[-1]
        self.tray_output.seek(0)
        said = self.tray_output.read().decode("utf-8", "replace").strip()
        state = "trayer runs" if trayer.poll() is None else "trayer ended with status %s" % trayer.returncode
        return "no visible tray host window: %s; it wrote: %s" % (state, said or "nothing")

    def stop_processes(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes = []

    def close(self):
        self.stop_processes()
        self.tray_output.close()


def stop_process(process):
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def geometry(window):
    """x, y, width, height of a window on the screen."""
    values = dict(re.findall(r"^(\w+)=(-?\d+)$", run("xdotool", "getwindowgeometry", "--shell", window), re.M))
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def pixels(x, y, width, height):
    """The screen's pixels in that rectangle (raw RGB), cut to the screen's left and top."""
    if x < 0:
        x, width = 0, width + x
    if y < 0:
        y, height = 0, height + y
    return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                           "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout


def rgb_triples(data):
    return [data[i:i + 3] for i in range(0, len(data) - 2, 3)]


def differing(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3])


def drawn(window, colours=16):
    """Whether a picture of the window holds that many colours: drawn, not only mapped."""
    picture = subprocess.run(["import", "-window", window, "png:-"], capture_output=True, timeout=30).stdout
    count = subprocess.run(["identify", "-format", "%k", "png:-"], input=picture, capture_output=True,
                           timeout=30).stdout
    return int(count or b"0") >= colours


def stable_pixels(area, accept):
    """The area's pixels once two looks 0.2 s apart agree and `accept` them, else None."""
    first = pixels(*area)
    time.sleep(0.2)
    second = pixels(*area)
    return second if first == second and accept(second) else None


def screenshot(name, window="root"):
    os.makedirs(SCREENS, exist_ok=True)
    subprocess.run(["import", "-window", window, os.path.join(SCREENS, "demo_%s.png" % name)],
                   capture_output=True, timeout=30)


class DemoService:
    """tools/standin/demo.py with the client, as ./tools/run.sh starts it, on a throw-away
    installation with free ports; collects the console it prints."""

    def __init__(self, root):
        self.install = os.path.join(root, "install")
        self.state = os.path.join(root, "state")
        shutil.copytree(DIST, self.install, symlinks=True)
        # The programs' single-instance locks and window sockets live in the runtime folder:
        # one of the test's own keeps other tests' clients and updaters out of its way.
        runtime = os.path.join(root, "runtime")
        os.makedirs(runtime, mode=0o700)
        environment = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tools", "standin", "demo.py"), self.install,
             "--state-dir", self.state, "--dist", DIST, "--client"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
        ready = self.process.stdout.readline()
        if not ready.startswith("READY "):
            raise RuntimeError("the demo service did not start: " + self.process.stderr.read())
        self.ready = json.loads(ready[len("READY "):])
        self.console = []
        self.service_log = []
        threading.Thread(target=self._collect, args=(self.process.stdout, self.console), daemon=True).start()
        threading.Thread(target=self._collect, args=(self.process.stderr, self.service_log), daemon=True).start()

    @staticmethod
    def _collect(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def demo(self, *arguments):
        """tools/demo as the user runs it; answers its JSON reply."""
        result = subprocess.run([sys.executable, DEMO, "--state", self.state, "--json"] + list(arguments),
                                capture_output=True, text=True, timeout=120)
        return json.loads(result.stdout) if result.stdout.strip() else {"ok": False, "error": result.stderr}

    def status(self):
        return self.demo("status")["data"]

    def client_pids(self):
        return demo_clients.running(self.install, demo_clients.CLIENT)

    def window(self, class_name, program=demo_clients.CLIENT, timeout=PATIENCE):
        """The visible window of that class of the installation's program, or None."""
        def find():
            for pid in demo_clients.running(self.install, program):
                found = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                            "--class", "^%s$" % class_name).split()
                if found:
                    return found[0]
            return None
        return wait_until(find, timeout)

    def config(self):
        path = os.path.join(self.install, "config.ini")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as text:
            return text.read()

    def stop(self):
        if self.process.poll() is None:
            self.demo("stop")
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        demo_clients.stop(self.install)


def settings_of(text):
    """The settings a user made or the demo set: [Server], [Setting], and the remembered
    account of [Cache] (not the time of the last update offer, which the check itself keeps)."""
    if text is None:
        return None
    parser = configparser.ConfigParser(interpolation=None)
    parser.read_string(text)
    kept = {section: dict(parser[section]) for section in ("Server", "Setting") if parser.has_section(section)}
    if parser.has_section("Cache"):
        kept["Cache"] = {k: v for k, v in parser["Cache"].items() if k != "lastcheckupdatetime"}
    return kept


def restore_display(previous):
    """DISPLAY as it was before a test's own X server."""
    if previous is None:
        os.environ.pop("DISPLAY", None)
    else:
        os.environ["DISPLAY"] = previous


def missing_tools():
    return [tool for tool in TOOLS if shutil.which(tool) is None]


class DemoServiceCase(unittest.TestCase):
    """A test of its own X server, stand-in service and installation."""

    def setUp(self):
        self.previous_display = os.environ.get("DISPLAY")
        self.root = tempfile.mkdtemp(prefix="kelvora-%s-" % type(self).__name__)
        self.display = Display()
        self.service = DemoService(self.root)

    def tearDown(self):
        self.service.stop()
        self.display.close()
        restore_display(self.previous_display)
        shutil.rmtree(self.root, ignore_errors=True)

    def sign_in_automatically(self):
        """Signs in by mouse and keys with 记住密码 and 自动登录 ticked, as a user who wants
        the client to sign in by itself from now on."""
        login = self.service.window("LoginForm", timeout=PATIENCE)
        self.assertTrue(login, "the login window shows")
        xdotool("windowactivate", "--sync", login)
        for place, text in ((LOGIN_MOBILE, "13800000001"), (LOGIN_PASSWORD, "kelvora123")):
            xdotool("mousemove", "--window", login, str(place[0]), str(place[1]), "click", "1")
            xdotool("type", "--delay", "15", text)
        for place in (LOGIN_REMEMBER, LOGIN_AUTO, LOGIN_BUTTON):
            xdotool("mousemove", "--window", login, str(place[0]), str(place[1]), "click", "1")
        self.assertTrue(self.service.window("MultiBrowserForm"), "the sign-in opens the main window")
        self.assertIn("autologin=true", (self.service.config() or "").lower(), "自动登录 is remembered")


@unittest.skipIf(missing_tools(), "missing: %s" % ", ".join(missing_tools()))
@unittest.skipUnless(os.path.isfile(os.path.join(DIST, "kelvora")), "no built installation in " + DIST)
class DemoRoad(unittest.TestCase):
    passed = set()

    @classmethod
    def setUpClass(cls):
        cls.started = time.monotonic()
        cls.previous_display = os.environ.get("DISPLAY")
        cls.root = tempfile.mkdtemp(prefix="kelvora-demo-road-")
        cls.display = Display()
        cls.service = DemoService(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        os.makedirs(SCREENS, exist_ok=True)
        with open(os.path.join(SCREENS, "demo_console.txt"), "w", encoding="utf-8") as out:
            out.write("\n".join(cls.service.console + ["", "--- service ---"] + cls.service.service_log) + "\n")
        cls.display.close()
        restore_display(cls.previous_display)
        shutil.rmtree(cls.root, ignore_errors=True)
        print("\nthe demo road took %.1f s; steps passed: %s" % (
            time.monotonic() - cls.started, ", ".join(sorted(cls.passed)) or "none"), file=sys.stderr)

    def needs(self, *steps):
        for step in steps:
            if step not in self.passed:
                self.skipTest("needs step %s" % step)

    def done(self, step):
        type(self).passed.add(step)

    def sign_in(self, login, type_credentials=True):
        if type_credentials:
            for place, text in ((LOGIN_MOBILE, "13800000001"), (LOGIN_PASSWORD, "kelvora123")):
                xdotool("mousemove", "--window", login, str(place[0]), str(place[1]), "click", "1")
                xdotool("key", "ctrl+a", "BackSpace")
                xdotool("type", "--delay", "15", text)
        xdotool("mousemove", "--window", login, str(LOGIN_BUTTON[0]), str(LOGIN_BUTTON[1]), "click", "1")
        return self.service.window("MultiBrowserForm", timeout=PATIENCE)

    # ----- the steps -----

    def test_1_demo_starts_at_the_login_window(self):
        login = self.service.window("LoginForm", timeout=PATIENCE)
        self.assertTrue(login, "the login window shows")
        self.assertTrue(wait_until(lambda: drawn(login)), "the login window is drawn")
        screenshot("1_login")
        self.assertTrue(wait_until(lambda: any("check update thread run" in l for l in self.service.console)),
                        "the console shows the client's log lines")
        noise = [l for l in self.service.console if "ALSA lib" in l or "dbus-daemon" in l or "Gtk-" in l]
        self.assertEqual(noise, [], "library noise stays out of the console")
        self.done("1")

    def test_2_sign_in_by_typing(self):
        self.needs("1")
        login = self.service.window("LoginForm")
        for place, text in ((LOGIN_MOBILE, "13800000001"), (LOGIN_PASSWORD, "kelvora123")):
            xdotool("mousemove", "--window", login, str(place[0]), str(place[1]), "click", "1")
            xdotool("type", "--delay", "15", text)
        xdotool("mousemove", "--window", login, str(LOGIN_REMEMBER[0]), str(LOGIN_REMEMBER[1]), "click", "1")
        main = self.sign_in(login, type_credentials=False)
        self.assertTrue(main, "the main window opens after the sign-in")
        self.assertEqual(self.service.status()["sign_ins"], 1)
        self.assertTrue(wait_until(lambda: any(c["logged_in"] for c in self.service.status()["connections"])),
                        "the client signs in to the messaging server")
        self.assertTrue(wait_until(lambda: drawn(main)), "the main window is drawn")
        screenshot("2_main")
        self.done("2")

    def test_3_tabs(self):
        self.needs("2")
        main = self.service.window("MultiBrowserForm")
        x, y, _, _ = geometry(main)
        area = (x + CONTENT[0], y + CONTENT[1], CONTENT[2], CONTENT[3])
        # The picture to come back to is the page at rest: on a busy machine the first one
        # drawn can still change (its fonts, its layout).
        home = wait_until(lambda: stable_pixels(area, lambda p: True), PATIENCE)
        self.assertTrue(home, "the home page comes to rest")

        xdotool("mousemove", "--window", main, str(MAIN_HELP[0]), str(MAIN_HELP[1]), "click", "1")
        self.assertTrue(wait_until(lambda: "/helpCenter/list" in self.pages()), "帮助 loads the help page")
        help_page = wait_until(lambda: (lambda p: p if differing(p, home) > 1000 else None)(pixels(*area)), PATIENCE)
        self.assertTrue(help_page, "the help page shows in a new tab")
        screenshot("3_help_tab")

        problems = []
        order_page = None
        xdotool("windowactivate", "--sync", main)
        xdotool("key", "ctrl+k")
        if not wait_until(lambda: "/sell/order/add" in self.pages(), PATIENCE):
            problems.append("Ctrl+K opened no tab")
        else:
            order_page = wait_until(lambda: stable_pixels(area, lambda p: differing(p, help_page) > 1000), PATIENCE)
            screenshot("3_order_tab")
            xdotool("key", "ctrl+Tab")
            if not order_page:
                problems.append("the order page did not show")
            elif not wait_until(lambda: differing(pixels(*area), order_page) > 1000, PATIENCE):
                problems.append("Ctrl+Tab did not switch the tab")

        xdotool("mousemove", "--window", main, str(MAIN_FIRST_TAB[0]), str(MAIN_FIRST_TAB[1]), "click", "1")
        if not wait_until(lambda: differing(pixels(*area), home) < 200, PATIENCE):
            problems.append("a click on the first tab's header did not show the home page")
        screenshot("3_back_home")

        # A click on the order tab's header shows it again; its close button closes it: the
        # header's place in the strip is empty again.
        third = (x + THIRD_TAB[0], y + THIRD_TAB[1], THIRD_TAB[2], THIRD_TAB[3])
        xdotool("mousemove", "--window", main, str(THIRD_TAB[0] + 60), str(THIRD_TAB[1] + 12), "click", "1")
        if not (order_page and wait_until(lambda: differing(pixels(*area), order_page) < 200, PATIENCE)):
            problems.append("a click on the order tab's header did not show it")
        else:
            xdotool("mousemove", "--window", main, str(THIRD_TAB_CLOSE[0]), str(THIRD_TAB_CLOSE[1]), "click", "1")
            xdotool("mousemove", "--window", main, "600", "400")
            if not wait_until(lambda: len(set(rgb_triples(pixels(*third)))) == 1, PATIENCE):
                problems.append("the tab's close button did not close it")
                screenshot("3_after_close")
        self.assertEqual(problems, [])
        self.done("3")

    def test_3b_many_tabs_overflow_the_strip(self):
        self.needs("2")
        main = self.service.window("MultiBrowserForm")
        x, y, _, _ = geometry(main)

        def on_screen(area):
            return (x + area[0], y + area[1], area[2], area[3])

        def colours(area):
            return len(set(rgb_triples(pixels(*on_screen(area)))))
        xdotool("windowactivate", "--sync", main)
        xdotool("mousemove", "--window", main, str(MAIN_FIRST_TAB[0]), str(MAIN_FIRST_TAB[1]), "click", "1")
        button_drawn = lambda: stable_pixels(on_screen(OPEN_PAGES_AREA), lambda p: len(set(rgb_triples(p))) > 1)
        self.assertTrue(wait_until(button_drawn), "the home page shows its button")
        self.assertEqual(colours(OVERFLOW_BUTTONS), 1, "no overflow buttons while the tabs fit")
        before = len(self.pages())
        xdotool("mousemove", "--window", main, str(OPEN_PAGES[0]), str(OPEN_PAGES[1]), "click", "1")
        self.assertTrue(wait_until(lambda: len(self.pages()) - before >= 8), "the button opens eight pages")
        self.assertTrue(wait_until(lambda: colours(OVERFLOW_BUTTONS) > 1), "the strip shows ‹ › ▾")
        xdotool("mousemove", "600", "400")
        screenshot("3b_overflow")
        xdotool("mousemove", "--window", main, str(TAB_LIST[0]), str(TAB_LIST[1]), "click", "1")
        tab_list = self.service.window("TabListMenu", timeout=PATIENCE)
        self.assertTrue(tab_list, "▾ lists the tabs")
        self.assertTrue(wait_until(lambda: drawn(tab_list)), "the tab list is drawn")
        screenshot("3b_tab_list")
        xdotool("key", "Escape")
        if not wait_until(lambda: not self.service.window("TabListMenu", timeout=0), 10):
            xdotool("mousemove", "--window", main, "600", "400", "click", "1")
        self.done("3b")

    def pages(self):
        return [p["path"] for p in self.service.demo("status")["data"]["service_pages"]]

    def test_4_push(self):
        self.needs("2")
        reply = self.service.demo("push", "端到端测试消息")
        self.assertTrue(reply.get("ok"), reply)
        self.assertTrue(reply["push"]["toast"], "the first push's type raises a toast")
        self.assertNotIn("No toast", reply["text"])
        toast = self.service.window("NotifyForm", timeout=PATIENCE)
        self.assertTrue(toast, "a toast shows")
        screenshot("4_toast", toast)
        _, _, toast_width, _ = geometry(toast)
        xdotool("mousemove", "--window", toast, str(toast_width - 18), str(TOAST_CLOSE_Y), "click", "1")
        self.assertTrue(wait_until(lambda: not self.service.window("NotifyForm", timeout=0)),
                        "the toast's close button closes it")

        self.assertTrue(self.display.tray, self.display.tray_problem())
        tray = geometry(self.display.tray[0])
        shown = pixels(*tray)
        self.assertTrue(wait_until(lambda: pixels(*tray) != shown), "the tray icon flashes")

        # The message centre shows while the pointer rests on the icon; its title counts the
        # unread messages as of the moment it was shown.
        def hover_centre():
            """The message centre's window and place once the pointer rests on the icon."""
            def shown():
                xdotool("mousemove", str(tray[0] + tray[2] // 2), str(tray[1] + tray[3] // 2))
                xdotool("mousemove_relative", "1", "0")
                window = self.service.window("MsgForm", timeout=2)
                try:
                    return window and (window, geometry(window))
                except (KeyError, AssertionError):  # gone again between the search and the look
                    return None
            return wait_until(shown, PATIENCE) or (None, None)

        centre, place = hover_centre()
        self.assertTrue(centre, "the message centre shows over the tray icon")
        cx, cy, cw, _ = place
        first = pixels(cx, cy, cw, 44)
        screenshot("4_message_centre", centre)
        second = self.service.demo("push", "第二条")
        self.assertTrue(second["ok"])
        # The types take turns: the second is one whose toast the service's settings turn off.
        self.assertEqual((second["push"]["type"], second["push"]["toast"]), (3, False))
        self.assertIn("No toast: the service's message settings turn toasts off for type 3", second["text"])
        xdotool("mousemove", "640", "300")
        self.assertTrue(wait_until(lambda: not self.service.window("MsgForm", timeout=0)),
                        "the message centre hides when the pointer leaves")

        # The centre counts what had arrived when it was shown: shown again until the
        # second push has reached the client.
        def shown_with_the_new_count():
            xdotool("mousemove", "640", "300")
            if not wait_until(lambda: not self.service.window("MsgForm", timeout=0)):
                return None
            window, place = hover_centre()
            if not window:
                return None
            x, y, width, _ = place
            # A few seconds to paint; if the count is still the old one, round again.
            return window if wait_until(lambda: differing(pixels(x, y, width, 44), first) > 20, 5) else None
        centre = wait_until(shown_with_the_new_count)
        self.assertTrue(centre, "the message centre's count follows a second push")
        screenshot("4_message_centre_2", centre)
        xdotool("mousemove", "640", "300")
        self.done("4")

    def test_5_sign_out_starts_a_new_client(self):
        self.needs("2")
        main = self.service.window("MultiBrowserForm")
        old = self.service.client_pids()
        xdotool("windowactivate", "--sync", main)
        xdotool("mousemove", "--window", main, str(MAIN_USER[0]), str(MAIN_USER[1]), "click", "1")
        menu = self.service.window("UserMenuWnd", timeout=PATIENCE)
        self.assertTrue(menu, "the user menu opens")
        screenshot("5_user_menu", menu)
        _, _, width, height = geometry(menu)
        # 退出登录 is the second item from the bottom.
        xdotool("mousemove", "--window", menu, str(width // 2), str(height - 5 - 31 - 15), "click", "1")
        self.assertTrue(wait_until(lambda: set(self.service.client_pids()) - set(old)),
                        "退出登录 starts a new client")
        login = self.service.window("LoginForm", timeout=PATIENCE)
        self.assertTrue(login, "the new client shows its login window")
        self.assertTrue(self.service.status()["service"]["web_base"], "the same service answers")
        screenshot("5_signed_out")
        self.done("5")

    def test_6_offered_update_installs_and_relaunches(self):
        self.needs("1")
        reply = self.service.demo("offer-update")
        self.assertTrue(reply.get("ok"), reply)
        restarted = reply["restarted"]
        updater = self.service.window("UpgradeForm", program=demo_clients.UPDATER, timeout=PATIENCE)
        self.assertTrue(updater, "the updater shows the offer")
        type(self).settings_before = settings_of(self.service.config())
        self.assertTrue(wait_until(lambda: drawn(updater)), "the offer is drawn")
        screenshot("6_offer", updater)
        xdotool("mousemove", "--window", updater, str(UPGRADE_NOW[0]), str(UPGRADE_NOW[1]), "click", "1")
        self.assertTrue(wait_until(lambda: restarted not in self.service.client_pids()),
                        "the updater ends the client")
        self.assertTrue(wait_until(lambda: not demo_clients.running(self.service.install, demo_clients.UPDATER)),
                        "the updater finishes")
        self.assertTrue(self.service.status()["backups"], "the old installation is backed up")
        self.assertTrue(self.service.client_pids(), "the updater starts the client again")
        login = self.service.window("LoginForm", timeout=20)
        self.assertTrue(login, "the relaunched client shows its login window")
        self.assertTrue(wait_until(lambda: drawn(login)), "the login window is drawn")
        offered = reply["offer"]["versionName"]
        self.assertEqual(demo_package.stamped_version(os.path.join(self.service.install, demo_clients.CLIENT)), offered,
                         "the installed client is the offered version")
        self.assertTrue(wait_until(lambda: self.service.status()["update_check_versions"][-1:] == [offered]),
                        "the relaunched client asks for updates as the version it was offered as")
        screenshot("6_relaunched")
        self.done("6")

    def test_7_relaunched_client_keeps_its_settings_and_signs_in(self):
        self.needs("6")
        text = self.service.config()
        self.assertIsNotNone(text, "config.ini is still in the installation")
        settings = settings_of(text)
        self.assertEqual(settings, self.settings_before, "the update keeps the settings")
        self.assertEqual(settings.get("Cache", {}).get("username"), "13800000001", "the account is remembered")
        before = self.service.status()["sign_ins"]
        pages_before = len(self.pages())
        remembered = settings.get("Cache", {}).get("isrememberpwd", "").lower() == "true"
        main = self.sign_in(self.service.window("LoginForm"), type_credentials=not remembered)
        self.assertTrue(main, "the relaunched client signs in")
        self.assertEqual(self.service.status()["sign_ins"], before + 1, "against the same service")
        self.assertTrue(wait_until(lambda: "/" in self.pages()[pages_before:], PATIENCE), "its home page loads")
        self.assertTrue(wait_until(lambda: drawn(main)), "the main window is drawn")
        screenshot("7_signed_in_again")
        self.done("7")


if __name__ == "__main__":
    unittest.main(verbosity=2)
