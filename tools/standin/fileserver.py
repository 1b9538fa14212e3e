#!/usr/bin/env python3
"""Stand-in package server: serves the files of a folder over HTTP and HTTPS, with redirects,
error statuses, stalls, truncated, endless, held and slow bodies and bodies without
Content-Length on demand (see README). Prints "READY {json}" once listening; ends on SIGTERM."""

import argparse
import os
import threading
import time
import urllib.parse

import standin_common as common

log = common.setup_logging("fileserver")

CHUNK = 1024


class FileHandler(common.QuietHandler):
    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        options = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query).items()}
        self.server.record({"method": self.command, "path": self.path, "tls": self.server.tls_context is not None,
                            "user_agent": self.headers.get("User-Agent"), "accept": self.headers.get("Accept")})
        if url.path == "/__requests":
            self.send_json(200, self.server.requests)
        elif url.path == "/redirect":
            self.redirect(options.get("to", ""), options)
        elif url.path.startswith("/redirect/"):
            scheme, _, rest = url.path[len("/redirect/"):].partition("/")
            suffix = rest + ("?" + url.query if url.query else "")
            self.redirect(self.server.target_for(scheme, suffix), options)
        elif url.path.startswith("/status/"):
            self.send_body(int(url.path[len("/status/"):] or 500), "<html>status</html>", "text/html")
        else:
            self.serve_file(urllib.parse.unquote(url.path), options)

    def redirect(self, location, options):
        self.send_body(int(options.get("code", 302)), "<html>moved</html>", "text/html", [("Location", location)])

    def serve_file(self, path, options):
        local = self.server.local_path(path)
        if "status" in options or local is None:
            self.send_body(int(options.get("status", 404)), "<html>not found</html>", "text/html")
            return
        with open(local, "rb") as source:
            body = source.read()
        endless = "endless" in options
        if endless or "gate" in options:
            # A test waits for this file to know that the transfer is under way.
            with open(local + ".started", "w"):
                pass
        self.send_response(200)
        self.send_header("Content-Type", "application/zip" if local.endswith(".zip") else "application/octet-stream")
        if "nolength" not in options and not endless:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if endless:
            self.send_endlessly(body)
            return
        if "gate" in options:
            self.send_through_gate(body, local + ".release", float(options.get("hold", 60)), "trickle" in options)
            return
        limit = len(body)
        for name in ("stall", "truncate"):
            if name in options:
                limit = min(limit, int(options[name]))
        rate = float(options.get("rate", 0))
        for start in range(0, limit, CHUNK):
            self.wfile.write(body[start:min(start + CHUNK, limit)])
            if rate > 0:
                self.wfile.flush()
                time.sleep(CHUNK / rate)
        self.wfile.flush()
        if "stall" in options:  # the rest never comes; the connection stays open
            self.server.stopping.wait(float(options.get("hold", 60)))
            self.abort_connection()
        elif "truncate" in options:
            self.abort_connection()


    def send_endlessly(self, body):
        """The body over and over until the client leaves or the server stops."""
        try:
            while not self.server.stopping.is_set():
                self.wfile.write(body)
        except OSError:
            pass  # the client went away
        self.close_connection = True

    def send_through_gate(self, body, release, hold, trickle=False):
        """Half of the body, the rest once the file `release` exists (at most `hold` seconds);
        with `trickle` a byte of it every second meanwhile, as a slow line keeps a download
        alive past a client's stall limit."""
        sent = len(body) // 2
        self.wfile.write(body[:sent])
        self.wfile.flush()
        deadline = time.monotonic() + hold
        next_byte = time.monotonic() + 1
        while not os.path.exists(release) and time.monotonic() < deadline:
            if self.server.stopping.wait(0.02):
                self.abort_connection()
                return
            if trickle and time.monotonic() >= next_byte and sent < len(body) - 1:
                self.wfile.write(body[sent:sent + 1])
                self.wfile.flush()
                sent += 1
                next_byte += 1
        self.wfile.write(body[sent:])


class FileServer(common.StandinHTTPServer):
    def __init__(self, port, root, shared, tls_context=None):
        super().__init__(port, FileHandler, tls_context)
        self.root = os.path.realpath(root)
        self.shared = shared

    @property
    def requests(self):
        with self.shared["lock"]:
            return list(self.shared["requests"])

    @property
    def stopping(self):
        return self.shared["stopping"]

    def record(self, entry):
        with self.shared["lock"]:
            self.shared["requests"].append(entry)

    def local_path(self, path):
        """The file under the root that path names, or None (outside the root, missing, a folder)."""
        candidate = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        if os.path.commonpath([candidate, self.root]) != self.root or not os.path.isfile(candidate):
            return None
        return candidate

    def target_for(self, scheme, suffix):
        ports = self.shared["ports"]
        if scheme == "http":
            return "http://127.0.0.1:%d/%s" % (ports["http_port"], suffix)
        if scheme == "https" and "https_port" in ports:
            return "https://localhost:%d/%s" % (ports["https_port"], suffix)
        if scheme == "file":
            return "file://" + os.path.join(self.root, suffix)
        return "%s://127.0.0.1:%d/%s" % (scheme, ports["http_port"], suffix)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True, help="folder whose files are served")
    parser.add_argument("--port", type=int, default=0, help="HTTP port")
    parser.add_argument("--tls-port", type=int, default=0, help="HTTPS port (with --cert and --key)")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    arguments = parser.parse_args()
    common.exit_on_signals()
    shared = {"lock": threading.Lock(), "requests": [], "stopping": threading.Event(), "ports": {}}
    context = common.server_tls_context(arguments.cert, arguments.key) if arguments.cert and arguments.key else None
    with common.exit_when_it_cannot_listen(log, arguments.port, context and arguments.tls_port):
        servers = [FileServer(arguments.port, arguments.root, shared)]
        shared["ports"]["http_port"] = servers[0].port
        if context:
            servers.append(FileServer(arguments.tls_port, arguments.root, shared, context))
            shared["ports"]["https_port"] = servers[1].port
    for server in servers:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    ready = dict(shared["ports"], http_base="http://127.0.0.1:%d" % shared["ports"]["http_port"])
    if "https_port" in shared["ports"]:
        ready["https_base"] = "https://localhost:%d" % shared["ports"]["https_port"]
    common.announce_ready(ready)
    log.info("serving %s: %s", os.path.realpath(arguments.root), ready)
    try:
        threading.Event().wait()
    finally:
        shared["stopping"].set()


if __name__ == "__main__":
    main()
