#!/usr/bin/env python3
"""Wake-ups per second of the signed-in, idle client, beside a bare GTK window and a bare
WebKitGTK view showing the client's home page.

On a private X server with openbox it starts the stand-in service and the client of an
installation folder (a fresh copy), signs in with the keyboard and mouse as a user does,
lets everything settle, then counts for SECONDS how often each process's threads were switched
out, every thread included, also those that start and end within the count (perf's
context-switch counter, which a thread's children inherit and whose counts stay with the
process when a thread ends): every sleep ends in a wake-up. Beside that, from /proc, how often
each living thread went to sleep (its voluntary context switches), which names the threads
that wake, how much processor time each process used, and how many threads started and ended
between the two readings. The client's web processes are counted apart. The same is done for
the two yardsticks. Without perf (or where the kernel refuses it) the /proc figures stand
alone, and miss the threads that start and end between the readings.

  bench/client/idle_wakeups.py [--dist build/dist] [--seconds 60] [--settle 15] [--limit MIB]
                               [--last-tab-closed]

--limit sets [Setting] webProcessMemoryLimitMB (the memory watch looks more often under a
small limit); without it the client's default holds. With --last-tab-closed the client is
counted hidden after its last tab was closed (a click on the caption gives the window the
keyboard, Esc closes the home tab), as it waits in the tray.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GOAL = 1.0  # wake-ups per second of the client process


class Timeout(Exception):
    pass


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise Timeout("%s did not happen within %d s" % (what, timeout))


def xdotool(*arguments):
    return subprocess.run(["xdotool"] + [str(a) for a in arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout.strip()


def visible_window(pid, class_name):
    for window in xdotool("search", "--onlyvisible", "--class", class_name).split():
        if xdotool("getwindowpid", window) == str(pid):
            return window
    return None


def click(window, x, y):
    xdotool("mousemove", "--window", window, x, y)
    xdotool("click", "1")


def sign_in(pid):
    """Types the demo account into the login window and clicks 登录; on a loaded machine the
    window may not take the first keys yet, so it tries again."""
    for attempt in range(3):
        login = wait_for(lambda: visible_window(pid, "LoginForm"), 60, "the login window")
        xdotool("windowfocus", "--sync", login)
        for y, text in ((193, "13800000001"), (247, "kelvora123")):
            click(login, 200, y)
            xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
            xdotool("type", "--delay", "20", text)
        click(login, 200, 340)
        try:
            return wait_for(lambda: visible_window(pid, "MultiBrowserForm"), 40, "the main window")
        except Timeout:
            if attempt == 2:
                raise


def close_last_tab(pid, window):
    """Closes the main window's only tab by the keyboard and waits until the window hides."""
    xdotool("windowactivate", "--sync", window)
    click(window, 50, 20)
    xdotool("key", "--clearmodifiers", "Escape")
    wait_for(lambda: not visible_window(pid, "MultiBrowserForm"), 40, "the main window hiding")


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def descendants(pid):
    out = []
    for child in children(pid):
        out.append(child)
        out += descendants(child)
    return out


def thread_counts(pid):
    """{(tid, name): (sleeps, cpu ticks)} of the process's threads."""
    counts = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return counts
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        counts[(tid, status["Name"].strip())] = (int(status["voluntary_ctxt_switches"]),
                                                 int(fields[11]) + int(fields[12]))
    return counts


def perf_works():
    """perf counts context switches of a process here."""
    try:
        done = subprocess.run(["perf", "stat", "-x,", "-e", "context-switches", "true"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return done.returncode == 0 and "context-switches" in done.stderr and "<not" not in done.stderr


def start_switch_counts(pids, seconds):
    """One perf per process, counting the context switches of all its threads for `seconds`."""
    counters = {}
    for pid in pids:
        counters[pid] = subprocess.Popen(
            ["perf", "stat", "-x,", "-e", "context-switches", "-p", str(pid), "--", "sleep", str(seconds)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return counters


def switch_counts(counters):
    """{pid: switches} of the counters started by start_switch_counts; None where perf failed."""
    counts = {}
    for pid, counter in counters.items():
        _, errors = counter.communicate()
        counts[pid] = None
        for line in errors.splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[2] == "context-switches" and fields[0].isdigit():
                counts[pid] = int(fields[0])
    return counts


def measure(pids, seconds, use_perf):
    """Per process: (wake-ups/s of all threads, or None without perf; wake-ups/s of the living
    threads; cpu %; [(thread name, wake-ups/s)]; threads started and ended between the readings)."""
    counters = start_switch_counts(pids, seconds) if use_perf else {}
    before = {pid: thread_counts(pid) for pid in pids}
    time.sleep(seconds)
    after = {pid: thread_counts(pid) for pid in pids}
    switches = switch_counts(counters)
    tick = os.sysconf("SC_CLK_TCK")
    results = {}
    for pid in pids:
        threads = []
        total_sleeps = total_ticks = 0
        for key, (sleeps, ticks) in after[pid].items():
            was = before[pid].get(key, (0, 0))
            threads.append((key[1], (sleeps - was[0]) / seconds))
            total_sleeps += sleeps - was[0]
            total_ticks += ticks - was[1]
        threads.sort(key=lambda t: -t[1])
        came = sorted(name for _, name in set(after[pid]) - set(before[pid]))
        went = sorted(name for _, name in set(before[pid]) - set(after[pid]))
        every = switches.get(pid)
        results[pid] = (None if every is None else every / seconds, total_sleeps / seconds,
                        100.0 * total_ticks / tick / seconds, threads, (came, went))
    return results


def program_name(pid):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return "?"


def report(title, results, main_pid):
    """Prints the figures; answers the main process's wake-ups a second, all threads counted
    when perf counted them."""
    print(title)
    for pid, (every, living, cpu, threads, (came, went)) in results.items():
        role = "process" if pid == main_pid else "child %s" % program_name(pid)
        busy = ", ".join("%s %.2f" % (name, r) for name, r in threads if r > 0.005) or "none"
        all_threads = "%7.2f" % every if every is not None else "      ?"
        print("  %-26s %s wake-ups/s (living threads %.2f)  cpu %5.2f %%   threads: %s%s%s" %
              (role, all_threads, living, cpu, busy,
               "; started meanwhile: " + ", ".join(came) if came else "",
               "; ended meanwhile: " + ", ".join(went) if went else ""))
    if main_pid not in results:
        return 0.0
    every, living = results[main_pid][0], results[main_pid][1]
    return every if every is not None else living


class Desktop:
    def __init__(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x900x24",
                                      "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise SystemExit("idle_wakeups: Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number
        self.wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK" in subprocess.run(
            ["xprop", "-root"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout,
            20, "openbox managing windows")

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            process.wait()


def start_service(install, state, test_ca):
    log = open(os.path.join(state, "demo.log"), "w")
    service = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools/standin/demo.py"), install,
                                "--state-dir", state, "--client", "--no-ready", "--testca", test_ca],
                               stdout=log, stderr=log, stdin=subprocess.DEVNULL, start_new_session=True)
    return service


def client_pid(install):
    wanted = os.path.realpath(os.path.join(install, "kelvora"))
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == wanted:
                    return int(entry)
            except OSError:
                pass
    return None


def server_setting(install, key):
    with open(os.path.join(install, "config.ini"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(key + "="):
                return line.split("=", 1)[1].strip()
    return None


def run_bare(command, seconds, settle, title, use_perf):
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        pids = [process.pid] + descendants(process.pid)
        return report(title, measure(pids, seconds, use_perf), process.pid)
    finally:
        process.terminate()
        process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dist", default=os.path.join(ROOT, "build/dist"))
    parser.add_argument("--bench-dir", default=os.path.join(ROOT, "build/bench"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=15, help="seconds to let things settle first")
    parser.add_argument("--limit", type=int, help="webProcessMemoryLimitMB (256 and up)")
    parser.add_argument("--last-tab-closed", action="store_true",
                        help="count the client hidden after its last tab closed")
    arguments = parser.parse_args()

    os.environ.setdefault("GSETTINGS_BACKEND", "memory")
    os.environ.setdefault("NO_AT_BRIDGE", "1")
    desktop = Desktop()
    work = tempfile.mkdtemp(prefix="kelvora-idle-")
    install, state = os.path.join(work, "install"), os.path.join(work, "state")
    shutil.copytree(arguments.dist, install, symlinks=True)
    os.makedirs(state)
    if arguments.limit:
        with open(os.path.join(install, "config.ini"), "a", encoding="utf-8") as f:
            f.write("\n[Setting]\nwebProcessMemoryLimitMB=%d\n" % arguments.limit)
    # The test CA program of the build whose installation folder is measured.
    test_ca = os.path.join(os.path.dirname(os.path.abspath(arguments.dist)), "tests", "kelvora-testca")
    service = start_service(install, state, test_ca)
    try:
        pid = wait_for(lambda: client_pid(install), 60, "the client start")
        window = sign_in(pid)
        state = "main window with its home page"
        if arguments.last_tab_closed:
            time.sleep(arguments.settle)
            close_last_tab(pid, window)
            state = "hidden after its last tab closed"
        time.sleep(arguments.settle)
        pids = [pid] + descendants(pid)
        use_perf = perf_works()
        print("idle for %.0f s after %.0f s of settling (load average %.2f); %s" %
              (arguments.seconds, arguments.settle, os.getloadavg()[0],
               "every thread counted by perf" if use_perf else
               "without perf: only the threads living at both readings are counted"))
        limit = arguments.limit or "the default"
        client = report("kelvora signed in, %s, memory limit %s MiB:" % (state, limit),
                        measure(pids, arguments.seconds, use_perf), pid)
        home = "https://" + server_setting(install, "BaseDomain")
        ca_file = server_setting(install, "CaFile")
        gtk = run_bare([os.path.join(arguments.bench_dir, "bare_gtk_window")], arguments.seconds, arguments.settle,
                       "bare GTK window:", use_perf)
        web = run_bare([os.path.join(arguments.bench_dir, "bare_webkit_view"), home, ca_file], arguments.seconds,
                       arguments.settle, "bare WebKitGTK view of %s:" % home, use_perf)
        print("client process %.2f wake-ups/s (goal <= %.1f: %s); bare GTK window %.2f, bare WebKitGTK view %.2f"
              % (client, GOAL, "met" if client <= GOAL else "not met", gtk, web))
    except Timeout as e:
        print("idle_wakeups: %s; the client's log:" % e)
        for name in sorted(os.listdir(os.path.join(install, "logs"))):
            with open(os.path.join(install, "logs", name), errors="replace") as f:
                print(f.read()[-3000:])
        sys.exit(1)
    finally:
        os.killpg(service.pid, signal.SIGTERM)
        service.wait()
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
