#!/usr/bin/env python3
"""How the client fares while a page of another site navigates within itself in a loop.

On a private X server with openbox it starts the stand-in service, the other site over HTTPS
(tools/standin/other_site.py with the demo's certificate for 127.0.0.2: its "/hash-flood" page
assigns location.hash in a loop that never ends, 300 ms after it loaded) and the client of an
installation folder (a fresh copy), signs in with the keyboard and mouse, opens the help tab (a
link to the page) and clicks the link. For SECONDS it then floods again and again, as a user who
reloads the page would: each round shows the page's tab and reloads it with its reload button,
clicks the home tab's header half a second after the page showed (once it began its loop), and
times how long the screen takes to show the home page. All along it reads the client's
own resident memory (VmRSS) from /proc every few milliseconds.

  bench/client/navigation_flood.py [--dist build/dist] [--seconds 30] [--page /hash-flood]

Goals: the client's own process stays under 600 MiB, and a click on another tab's header shows
that tab within 3 s.
"""

import argparse
import ctypes
import json
import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from idle_wakeups import Desktop, Timeout, client_pid, click, sign_in, wait_for, xdotool  # noqa: E402
from memory_limit import end_process_groups, prepare_run, set_ini, start_service, start_ready  # noqa: E402

GOAL_MIB, GOAL_SECONDS = 600, 3.0
# The main window's skin (multi_browser.xml, tab_item.xml) at a display scale of 1.
CONTENT_TOP = 40 + 38 + 1
CAPTION_MIDDLE = 23
HELP_X = 1200 - 1 - 44 - 44 - 40 - 8 - 40 - 64 - 26  # the middle of "帮助"
STRIP_LEFT = 1 + 96
HOME_HEADER_X = STRIP_LEFT + 21
PAGE_HEADER_X = STRIP_LEFT + 42 + 2 + (2 - 1) * (190 + 2) + 95  # the third tab's header
RELOAD_X, NAVIGATION_Y = 10 + 16 + 36 + 36, 40 + 4 + 15
LINK_X, LINK_Y = 60, 60  # the stand-in's "/open" page: its link
SPOT_X, SPOT_Y = 600, 500  # white on the home page, coloured on the other site's pages
WHITE = (255, 255, 255)
FLOOD_PAGE = (0xc0, 0x39, 0x2b)  # other_site.py "/hash-flood"
PROCESS_GONE = (0xf5, 0xf7, 0xfa)  # the engine's page for an ended process


class Screen:
    """Pixels read straight from the X server (XGetImage): no program starts per reading."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte))]

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(Screen.XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(Screen.XImage)]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("navigation_flood: no X display")
        self.root = self.x.XDefaultRootWindow(self.display)

    def pixel(self, x, y):
        image = self.x.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        b, g, r = image.contents.data[0], image.contents.data[1], image.contents.data[2]
        self.x.XDestroyImage(image)
        return (r, g, b)


def window_origin(window):
    shell = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in shell.split("\n") if "=" in line)
    return int(values["X"]), int(values["Y"])


class MemoryWatch(threading.Thread):
    """The most VmRSS the process held, in MiB, read every few milliseconds."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.most, self.stop = pid, 0.0, False
        self.start()

    def run(self):
        while not self.stop:
            try:
                with open("/proc/%d/status" % self.pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            self.most = max(self.most, int(line.split()[1]) / 1024.0)
            except OSError:
                return
            time.sleep(0.005)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dist", default=os.path.join(ROOT, "build/dist"))
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--page", default="/hash-flood", help="the other site's page (its /title-flood floods its "
                        "title instead)")
    parser.add_argument("--service-page", metavar="PATH", help="a page of the service instead, opened by 帮助 "
                        "(e.g. '/tabpage?n=5&route=200': hash routing five times a second)")
    parser.add_argument("--stop-at", type=int, default=4096, metavar="MIB",
                        help="ends the run once the client holds this much (the machine is shared)")
    arguments = parser.parse_args()

    desktop = Desktop()
    screen = Screen()
    work, install, log = prepare_run(arguments.dist, "kelvora-flood-")
    processes = []
    try:
        processes.append(start_service(arguments.dist, install, work, log))
        config = os.path.join(install, "config.ini")
        with open(config, encoding="utf-8") as f:
            ca_file = next(line.split("=", 1)[1].strip() for line in f if line.startswith("CaFile="))
        certificates = os.path.dirname(ca_file)
        other, other_info = start_ready([sys.executable, os.path.join(ROOT, "tools/standin/other_site.py"),
                                         "--cert", os.path.join(certificates, "other_site.pem"),
                                         "--key", os.path.join(certificates, "other_site.key")], log)
        processes.append(other)
        page = arguments.service_page or "/open?to=%s%s" % (other_info["base"], arguments.page)
        set_ini(config, "Server", "HelpUri", page)
        # The page floods its navigations, and each round reloads it; any other runs on.
        reloads = not arguments.service_page and arguments.page == "/hash-flood"
        client = subprocess.Popen([os.path.join(install, "kelvora")], cwd=install, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        processes.append(client)
        pid = wait_for(lambda: client_pid(install), 60, "the client start")
        main_window = sign_in(pid)
        xdotool("windowactivate", "--sync", main_window)
        ox, oy = window_origin(main_window)
        spot = lambda: screen.pixel(ox + 1 + SPOT_X, oy + CONTENT_TOP + SPOT_Y)  # noqa: E731
        wait_for(lambda: spot() == WHITE, 60, "the home page")
        click(main_window, HELP_X, 20)
        time.sleep(3)  # the help tab with its link
        print("page: %s; load average %.2f" % (arguments.service_page or other_info["base"] + arguments.page,
                                                os.getloadavg()[0]))
        watch = MemoryWatch(pid)
        start = time.monotonic()
        if not arguments.service_page:
            click(main_window, 1 + LINK_X, CONTENT_TOP + LINK_Y)
        waits, rounds = [], 0
        while time.monotonic() - start < arguments.seconds and watch.most < arguments.stop_at:
            if rounds > 0 and not reloads:
                click(main_window, PAGE_HEADER_X if not arguments.service_page else PAGE_HEADER_X - 192,
                      CAPTION_MIDDLE)
            elif rounds > 0:
                # The page's tab again (it shows the page saying its process ended), and its reload.
                click(main_window, PAGE_HEADER_X, CAPTION_MIDDLE)
                try:
                    wait_for(lambda: spot() == PROCESS_GONE, 30, "the page's tab")
                except Timeout:
                    pass
                click(main_window, RELOAD_X, NAVIGATION_Y)
            # The page has loaded (the flooding one begins its loop 300 ms later).
            try:
                wait_for(lambda: spot() == FLOOD_PAGE if reloads else spot() not in (WHITE, None), 30, "the page")
            except Timeout:
                pass
            time.sleep(0.5)
            asked = time.monotonic()
            click(main_window, HOME_HEADER_X, CAPTION_MIDDLE)
            shown = None
            while time.monotonic() - asked < 60 and watch.most < arguments.stop_at:
                if spot() == WHITE:
                    shown = time.monotonic() - asked
                    break
                time.sleep(0.01)
            waits.append(shown)
            rounds += 1
            print("round %d at %.1f s: the home tab showed %s; the client held at most %.0f MiB" %
                  (rounds, asked - start, "after %.2f s" % shown if shown is not None else "not within 60 s",
                   watch.most), flush=True)
        watch.stop = True
        known = [w for w in waits if w is not None]
        print("client's own process: at most %.0f MiB (goal < %d: %s); home tab shown after at most %s "
              "(goal < %.0f s: %s), %d rounds" %
              (watch.most, GOAL_MIB, "met" if watch.most < GOAL_MIB else "not met",
               "%.2f s" % max(known) if known else "never", GOAL_SECONDS,
               "met" if known and len(known) == len(waits) and max(known) < GOAL_SECONDS else "not met", rounds))
        with open(os.path.join(install, "cef_temp", "cef.log"), errors="replace") as f:
            engine_log = f.read()
        print("pages ended for navigating within themselves: %d; web processes that ended: %d" %
              (engine_log.count("navigated within itself"), engine_log.count(" ended (")))
    except Timeout as e:
        print("navigation_flood: %s" % e)
        sys.exit(1)
    finally:
        end_process_groups(processes)
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
