"""The demo's console: the programs' own log lines go to the terminal, everything else that
the client, the updater and the libraries they load write (sound-library errors, bus and
accessibility warnings, GLib and WebKit chatter) goes to a file beside the programs' logs."""

import os
import re
import sys
import threading

# The programs' log pattern: "2026-01-31 12:00:00 [info] [1234] - <file>|<line>|<function>,text".
SYSTEM_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(\w+)\] \[\d+\] - <")
# Lines of a layer's own logger: "[2026-01-31 12:00:00.123] [cef] [info] text",
# "[2026-01-31 12:00:00.123] [error] kit: text".
LAYER_LINE = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+\] \[[\w.-]+\] ")
# The network layer's diagnostics (glog): "I20260131 12:00:00.123456  1234 file.cc:12] text".
NETWORK_LINE = re.compile(r"^[IWEF](\d{4})?\d{4} \d\d:\d\d:\d\d\.\d+ +\d+ [^ \]]+:\d+\] ")
ANSI = re.compile(r"\x1b\[[0-9;]*m")
LEVEL_COLOURS = {"warning": "33", "error": "31", "critical": "1;31"}


def is_system_line(line):
    plain = ANSI.sub("", line)
    return bool(SYSTEM_LINE.match(plain) or LAYER_LINE.match(plain) or NETWORK_LINE.match(plain))


def coloured(line):
    match = SYSTEM_LINE.match(line)
    colour = LEVEL_COLOURS.get(match.group(1)) if match else None
    if line[:1] in "WEF" and NETWORK_LINE.match(line):
        colour = LEVEL_COLOURS["warning" if line[0] == "W" else "error"]
    return "\x1b[%sm%s\x1b[0m" % (colour, line) if colour else line


class Console:
    """Reads the programs' output from one pipe, which every client, updater and relaunched
    client inherits, and sorts its lines."""

    def __init__(self, noise_file, out=None):
        self.out = out or sys.stdout
        self.colour = self.out.isatty()
        self.noise_path = noise_file
        os.makedirs(os.path.dirname(noise_file), exist_ok=True)
        self.noise = open(noise_file, "a", encoding="utf-8", errors="replace", buffering=1)
        self.read_end, self.write_end = os.pipe()
        os.set_inheritable(self.write_end, True)
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        with os.fdopen(self.read_end, "r", encoding="utf-8", errors="replace") as stream:
            for line in stream:
                line = line.rstrip("\n")
                if not line.strip():
                    continue
                if is_system_line(line):
                    plain = ANSI.sub("", line)
                    print(coloured(plain) if self.colour else plain, file=self.out, flush=True)
                else:
                    self.noise.write(line + "\n")

    def close(self):
        try:
            os.close(self.write_end)
        except OSError:
            pass
