#!/usr/bin/env python3
"""How much memory a web process of the client holds before the memory limit ends it, for a
page that allocates fast.

On a private X server with openbox it starts the stand-in service, the other site
(tools/standin/other_site.py, whose "/hungry" page takes 50 MiB more every 100 ms, each byte
written) and the client of an installation folder (a fresh copy) with
[Setting] webProcessMemoryLimitMB=LIMIT, signs in with the keyboard and mouse, opens the help
tab (a link to the hungry page) and clicks the link. While the page runs it reads, every few
milliseconds, the anonymous resident memory of each of the client's web processes from /proc;
when the page's process has ended it prints the most that process held, against the limit.
Each further run reloads the ended page with the tab's reload button.

  bench/client/memory_limit.py [--dist build/dist] [--limit 300] [--runs 3]

Goal: the process ends before it holds 1.5 times the limit.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from idle_wakeups import Desktop, Timeout, client_pid, click, descendants, sign_in, wait_for, xdotool  # noqa: E402

GOAL = 1.5  # the most a process may hold, in limits
# The main window's skin (multi_browser.xml) at a display scale of 1.
CONTENT_TOP = 40 + 38 + 1
HELP_X = 1200 - 1 - 44 - 44 - 40 - 8 - 40 - 64 - 26  # the middle of "帮助"
RELOAD_X, NAVIGATION_Y = 10 + 16 + 36 + 36, 40 + 4 + 15
LINK_X, LINK_Y = 60, 60  # the stand-in's "/open" page: its link


def anonymous_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


def web_processes(root):
    found = []
    for pid in descendants(root):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                program = f.read().split(b"\0")[0]
        except OSError:
            continue
        if os.path.basename(program) == b"WebKitWebProcess":
            found.append(pid)
    return found


def watch_until_ended(root, limit, timeout):
    """Follows the web processes of `root` until one that went over half the limit has ended;
    returns (its peak in MiB, seconds from half the limit to its end)."""
    peaks, crossed = {}, {}
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for pid in web_processes(root):
            mib = anonymous_mib(pid)
            if mib is None:
                continue
            peaks[pid] = max(peaks.get(pid, 0.0), mib)
            if mib > limit / 2 and pid not in crossed:
                crossed[pid] = time.monotonic()
        for pid in list(crossed):
            if anonymous_mib(pid) is None:
                return peaks[pid], time.monotonic() - crossed[pid]
        time.sleep(0.002)
    raise Timeout("no web process went over half the limit and ended within %d s" % timeout)


def set_ini(path, section, key, value):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    header = "[%s]" % section
    if header not in lines:
        lines += [header]
    at = lines.index(header) + 1
    lines = [l for i, l in enumerate(lines) if not (i >= at and l.startswith(key + "="))]
    lines.insert(at, "%s=%s" % (key, value))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def start_ready(command, log):
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL, text=True,
                               start_new_session=True)
    for line in process.stdout:
        if line.startswith("READY "):
            return process, json.loads(line[len("READY "):])
    raise SystemExit("memory_limit: %s did not start" % command[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dist", default=os.path.join(ROOT, "build/dist"))
    parser.add_argument("--limit", type=int, default=300, help="webProcessMemoryLimitMB (256 and up)")
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()

    os.environ.setdefault("GSETTINGS_BACKEND", "memory")
    os.environ.setdefault("NO_AT_BRIDGE", "1")
    os.environ.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")
    desktop = Desktop()
    work = tempfile.mkdtemp(prefix="kelvora-memory-")
    install, state = os.path.join(work, "install"), os.path.join(work, "state")
    shutil.copytree(arguments.dist, install, symlinks=True)
    os.makedirs(state)
    test_ca = os.path.join(os.path.dirname(os.path.abspath(arguments.dist)), "tests", "kelvora-testca")
    log = open(os.path.join(work, "service.log"), "w")
    processes = []
    try:
        service, _ = start_ready([sys.executable, os.path.join(ROOT, "tools/standin/demo.py"), install,
                                  "--state-dir", state, "--testca", test_ca], log)
        processes.append(service)
        other, other_info = start_ready([sys.executable, os.path.join(ROOT, "tools/standin/other_site.py")], log)
        processes.append(other)
        config = os.path.join(install, "config.ini")
        set_ini(config, "Setting", "webProcessMemoryLimitMB", str(arguments.limit))
        set_ini(config, "Server", "HelpUri", "/open?to=%s/hungry" % other_info["base"])
        client = subprocess.Popen([os.path.join(install, "kelvora")], cwd=install, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        processes.append(client)
        pid = wait_for(lambda: client_pid(install), 60, "the client start")
        main_window = sign_in(pid)
        xdotool("windowactivate", "--sync", main_window)
        time.sleep(3)  # the home page
        click(main_window, HELP_X, 20)
        time.sleep(3)  # the help tab with its link
        print("limit %d MiB; page: %s/hungry (50 MiB every 100 ms); load average %.2f" %
              (arguments.limit, other_info["base"], os.getloadavg()[0]))
        worst = 0.0
        for run in range(arguments.runs):
            if run == 0:
                click(main_window, 1 + LINK_X, CONTENT_TOP + LINK_Y)
            else:
                click(main_window, RELOAD_X, NAVIGATION_Y)
            peak, seconds = watch_until_ended(pid, arguments.limit, 120)
            worst = max(worst, peak)
            print("run %d: the page's process held at most %.0f MiB (%.2f x the limit); ended %.2f s after "
                  "it held half the limit" % (run + 1, peak, peak / arguments.limit, seconds))
            time.sleep(2)  # the tab shows the page saying so
        print("worst %.0f MiB = %.2f x the limit of %d MiB (goal < %.1f x: %s)" %
              (worst, worst / arguments.limit, arguments.limit, GOAL,
               "met" if worst < GOAL * arguments.limit else "not met"))
    except Timeout as e:
        print("memory_limit: %s" % e)
        sys.exit(1)
    finally:
        for process in reversed(processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            process.wait()
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
