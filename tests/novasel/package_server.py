#!/usr/bin/env python3
"""Update-package server for the updater's tests: HTTP and HTTPS on loopback.

Usage: package_server.py ROOT CERT KEY
Prints "READY <http_port> <https_port>" once both listen, then serves until stdin closes.

Paths:
  /files/NAME            NAME from ROOT with Content-Length
  /nolength/NAME         NAME without Content-Length (the body ends with the connection)
  /drip/NAME?chunks=N&delay_ms=D   NAME in N pieces, D ms apart
  /stall/NAME            the headers and half of NAME, then nothing
  /endless/NAME          NAME over and over without Content-Length, never ending
  /hold/NAME             the headers and half of NAME, the rest once ROOT/NAME.release
                         exists (a test's gate on a download in progress; at most 60 s)
  /redirect?to=URL       302 to URL
  anything else          404
"""
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def read_file(self, name):
        path = os.path.join(self.root, os.path.basename(name))
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def not_found(self):
        self.send_response(404)
        self.send_header("Content-Length", "9")
        self.end_headers()
        self.wfile.write(b"not found")

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/", 1)
        kind = parts[0]
        name = parts[1] if len(parts) > 1 else ""
        if kind == "redirect":
            self.send_response(302)
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = self.read_file(name) if name else None
        if body is None:
            self.not_found()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        if kind in ("endless", "hold"):
            # Tells the test that the download is under way: "<name>.started" beside the file.
            with open(os.path.join(self.root, os.path.basename(name) + ".started"), "w"):
                pass
        if kind == "files":
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif kind == "nolength":
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True
        elif kind == "drip":
            chunks = int(query.get("chunks", ["10"])[0])
            delay = int(query.get("delay_ms", ["20"])[0]) / 1000.0
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            step = max(1, (len(body) + chunks - 1) // chunks)
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                time.sleep(delay)
        elif kind == "endless":
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                while True:
                    self.wfile.write(body)
            except OSError:
                pass  # the client went away
        elif kind == "stall":
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(30)
        elif kind == "hold":
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            release = os.path.join(self.root, os.path.basename(name) + ".release")
            deadline = time.monotonic() + 60
            while not os.path.exists(release) and time.monotonic() < deadline:
                time.sleep(0.02)
            self.wfile.write(body[len(body) // 2:])
        else:
            self.not_found()


def serve(server):
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    root, cert, key = sys.argv[1:4]
    Handler.root = root
    plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    serve(plain)
    serve(secure)
    print("READY %d %d" % (plain.server_address[1], secure.server_address[1]), flush=True)
    sys.stdin.read()  # the test closes our stdin when it is done


if __name__ == "__main__":
    main()
