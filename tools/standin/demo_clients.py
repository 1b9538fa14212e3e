"""The demo installation's programs: which run, starting the client, ending them.

A client ends and starts itself on "退出登录", and the updater ends it and starts the new
one, so processes are found by their program file in the installation, never by name
alone (other installations, tests among them, may run at the same time)."""

import os
import signal
import subprocess
import time

CLIENT = "kelvora"
UPDATER = "Novasel"


def _program_of(pid):
    try:
        path = os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None
    return path[:-len(" (deleted)")] if path.endswith(" (deleted)") else path


def running(install_dir, program):
    """Process ids of this user's processes that run INSTALL_DIR/PROGRAM."""
    wanted = os.path.realpath(os.path.join(install_dir, program))
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            if os.stat("/proc/%d" % pid).st_uid != os.getuid():
                continue
        except OSError:
            continue
        if _program_of(pid) == wanted:
            found.append(pid)
    return sorted(found)


def stop(install_dir, programs=(CLIENT, UPDATER), grace=10.0):
    """Ends the installation's programs: SIGTERM, then SIGKILL after `grace` seconds. The
    client leaves on SIGTERM as on 退出 (log-out, messaging session closed, pid file removed,
    logs written), which takes a few seconds on a busy machine."""
    pids = [pid for program in programs for pid in running(install_dir, program)]
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        left = [pid for program in programs for pid in running(install_dir, program)]
        if not left:
            return pids
        time.sleep(0.05)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return pids


def start_client(install_dir, output_fd, environment=None):
    """Starts the client with the installation as its current folder (its logs land there);
    its output and that of every program it starts go to `output_fd`."""
    env = dict(os.environ if environment is None else environment)
    env.setdefault("GDK_BACKEND", "x11")
    return subprocess.Popen([os.path.join(install_dir, CLIENT)], cwd=install_dir, env=env,
                            stdin=subprocess.DEVNULL, stdout=output_fd, stderr=output_fd)
