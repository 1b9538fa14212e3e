#!/usr/bin/env python3
"""How much memory the client's processes hold before the memory limit ends a page that takes
memory fast.

On a private X server with openbox it starts the stand-in service, the other site
(tools/standin/other_site.py: its "/hungry" page takes 50 MiB more every 100 ms, each byte
written; "/greedy" takes memory as fast as it can in one loop that never ends; "/workers"
does so in four workers at once; "/blobs" keeps a Blob of 10 MB every 20 ms, whose bytes
WebKit's network process holds) and the client of an
installation folder (a fresh copy) with [Setting] webProcessMemoryLimitMB=LIMIT, signs in with
the keyboard and mouse, opens the help tab (a link to the page) and clicks the link. While the
page runs it reads, every few milliseconds, the anonymous resident memory of each of the
client's web processes and of its network process from /proc; when the page's process has
ended it prints the most each held, against the limit, and how fast the page's process grew.
Each further run reloads the ended page with the tab's reload button.

  bench/client/memory_limit.py [--dist build/dist] [--limit 300] [--runs 3] [--page /hungry]

Goal: no process holds 1.5 times the limit.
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


def webkit_processes(root):
    """{pid: "web" or "network"} of the client's WebKit processes."""
    found = {}
    for pid in descendants(root):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                program = os.path.basename(f.read().split(b"\0")[0])
        except OSError:
            continue
        if program == b"WebKitWebProcess":
            found[pid] = "web"
        elif program == b"WebKitNetworkProcess":
            found[pid] = "network"
    return found


def watch_until_ended(root, before, limit, timeout):
    """Follows the client's WebKit processes until a web process not in `before` (those that ran
    before the page was asked for) has ended; returns ({kind: the most a process of that kind
    held, in MiB}, the page's process's growth in MiB/s from a quarter of the limit to its
    peak)."""
    peaks, page, crossed = {}, None, None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        processes = webkit_processes(root)
        for pid, kind in processes.items():
            mib = anonymous_mib(pid)
            if mib is None:
                continue
            key = "page" if kind == "web" and pid not in before else kind
            peaks[key] = max(peaks.get(key, 0.0), mib)
            if key == "page":
                if page is None:
                    page = {"pid": pid, "peak": 0.0, "peak_at": 0.0}
                if mib > page["peak"]:
                    page["peak"], page["peak_at"] = mib, time.monotonic()
                if crossed is None and mib > limit / 4:
                    crossed = (time.monotonic(), mib)
        if page and anonymous_mib(page["pid"]) is None:
            rate = None
            if crossed and page["peak_at"] > crossed[0]:
                rate = (page["peak"] - crossed[1]) / (page["peak_at"] - crossed[0])
            return peaks, rate
        time.sleep(0.002)
    raise Timeout("the page's web process did not end within %d s" % timeout)


def end_process_groups(processes):
    """Ends each started process with its group, the last started first."""
    for process in reversed(processes):
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        process.wait()


def prepare_run(dist, prefix):
    """A work folder with a copy of the installation and the log of the services; the
    environment the client's pages run in as in the tests."""
    os.environ.setdefault("GSETTINGS_BACKEND", "memory")
    os.environ.setdefault("NO_AT_BRIDGE", "1")
    os.environ.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")
    work = tempfile.mkdtemp(prefix=prefix)
    install = os.path.join(work, "install")
    shutil.copytree(dist, install, symlinks=True)
    return work, install, open(os.path.join(work, "service.log"), "w")


def start_service(dist, install, work, log):
    """The stand-in service for the installation, with the test CA of the build of `dist`."""
    state = os.path.join(work, "state")
    os.makedirs(state)
    test_ca = os.path.join(os.path.dirname(os.path.abspath(dist)), "tests", "kelvora-testca")
    service, _ = start_ready([sys.executable, os.path.join(ROOT, "tools/standin/demo.py"), install,
                              "--state-dir", state, "--testca", test_ca], log)
    return service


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
    parser.add_argument("--page", default="/hungry", help="the other site's page: /hungry, /greedy, /workers or /blobs")
    arguments = parser.parse_args()

    desktop = Desktop()
    work, install, log = prepare_run(arguments.dist, "kelvora-memory-")
    processes = []
    try:
        processes.append(start_service(arguments.dist, install, work, log))
        other, other_info = start_ready([sys.executable, os.path.join(ROOT, "tools/standin/other_site.py")], log)
        processes.append(other)
        config = os.path.join(install, "config.ini")
        set_ini(config, "Setting", "webProcessMemoryLimitMB", str(arguments.limit))
        set_ini(config, "Server", "HelpUri", "/open?to=%s%s" % (other_info["base"], arguments.page))
        client = subprocess.Popen([os.path.join(install, "kelvora")], cwd=install, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        processes.append(client)
        pid = wait_for(lambda: client_pid(install), 60, "the client start")
        main_window = sign_in(pid)
        xdotool("windowactivate", "--sync", main_window)
        time.sleep(3)  # the home page
        click(main_window, HELP_X, 20)
        time.sleep(3)  # the help tab with its link
        print("limit %d MiB; page: %s%s; load average %.2f" %
              (arguments.limit, other_info["base"], arguments.page, os.getloadavg()[0]))
        worst = {}
        for run in range(arguments.runs):
            # Taken before the click: the page's process may start (and end) at once.
            before = set(webkit_processes(pid))
            if run == 0:
                click(main_window, 1 + LINK_X, CONTENT_TOP + LINK_Y)
            else:
                click(main_window, RELOAD_X, NAVIGATION_Y)
            peaks, rate = watch_until_ended(pid, before, arguments.limit, 120)
            for kind, mib in peaks.items():
                worst[kind] = max(worst.get(kind, 0.0), mib)
            print("run %d: held at most %s; the page's process grew %s" %
                  (run + 1, ", ".join("%s %.0f MiB (%.2f x)" % (kind, mib, mib / arguments.limit)
                                      for kind, mib in sorted(peaks.items())),
                   "at %.0f MiB/s" % rate if rate else "less than a quarter of the limit"))
            time.sleep(2)  # the tab shows the page saying so
        most = max(worst.values())
        print("worst %s; the most %.0f MiB = %.2f x the limit of %d MiB (goal < %.1f x: %s)" %
              (", ".join("%s %.0f MiB" % item for item in sorted(worst.items())), most, most / arguments.limit,
               arguments.limit, GOAL, "met" if most < GOAL * arguments.limit else "not met"))
    except Timeout as e:
        print("memory_limit: %s; the client's log ends:" % e)
        logs = os.path.join(install, "logs")
        files = [os.path.join(logs, name) for name in sorted(os.listdir(logs))] if os.path.isdir(logs) else []
        for path in files + [os.path.join(install, "cef_temp", "cef.log")]:
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print("".join(f.readlines()[-40:]))
        sys.exit(1)
    finally:
        end_process_groups(processes)
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
