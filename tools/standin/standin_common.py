"""Plumbing shared by the stand-in servers: logging, the READY line, TLS, clean exit."""

import json
import logging
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOOPBACK = "127.0.0.1"

# Request lines are logged without the values of these parameters.
_SECRET_VALUES = re.compile(r"\b(_tk|_sig|password|_dyn|imToken)=[^&\s]*")


def setup_logging(name):
    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(asctime)s " + name + " %(levelname)s %(message)s")
    return logging.getLogger(name)


def announce_ready(info):
    """One line on stdout that a test reads to learn the ports."""
    print("READY " + json.dumps(info, sort_keys=True), flush=True)


def exit_on_signals():
    """SIGTERM and SIGINT end the process through SystemExit in the main thread."""
    def stop(signum, frame):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)


# The project's one test CA, built with the tests (tests/support/test_ca_main.cc).
TEST_CA_PROGRAM = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                               "build", "tests", "kelvora-testca")


def make_test_ca(folder):
    """A fresh test CA in `folder`: ca.pem and serverca.pem, server.pem and server.key for
    localhost, 127.0.0.1 and ::1."""
    if not os.access(TEST_CA_PROGRAM, os.X_OK):
        raise RuntimeError("%s is missing: build it with tools/build.sh kelvora_testca" % TEST_CA_PROGRAM)
    subprocess.run([TEST_CA_PROGRAM, folder], check=True)


def server_tls_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert_file, key_file)
    return context


class StandinHTTPServer(ThreadingHTTPServer):
    """Threading HTTP(S) server on loopback.

    The TLS handshake runs in the request's own thread, so a peer that connects and
    never speaks cannot block the accept loop."""

    daemon_threads = True
    allow_reuse_address = True
    handshake_timeout = 10

    def __init__(self, port, handler_class, tls_context=None):
        super().__init__((LOOPBACK, port), handler_class)
        self.tls_context = tls_context

    @property
    def port(self):
        return self.server_address[1]

    def finish_request(self, request, client_address):
        if self.tls_context is not None:
            try:
                request.settimeout(self.handshake_timeout)
                request = self.tls_context.wrap_socket(request, server_side=True)
            except (OSError, ssl.SSLError) as error:
                logging.getLogger("tls").info("handshake from %s failed: %s", client_address, error)
                return
        super().finish_request(request, client_address)


class QuietHandler(BaseHTTPRequestHandler):
    """Request handler that logs through logging (stderr) and tolerates peers that leave."""

    timeout = 30
    server_version = "standin/1"
    sys_version = ""

    def log_message(self, fmt, *args):
        text = _SECRET_VALUES.sub(r"\1=*", fmt % args)
        logging.getLogger("http").info("%s %s", self.address_string(), text)

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, socket.timeout):
            pass

    def send_body(self, status, body, content_type="application/json; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, status, value):
        self.send_body(status, json.dumps(value, ensure_ascii=False))

    def read_json_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length > 0 else b""
        return json.loads(raw.decode("utf-8")) if raw.strip() else {}

    def abort_connection(self):
        """Close the connection at once, without any answer (the peer sees an empty reply)."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve_each_connection(listener, answer):
    """Accepts connections until the listener is closed; each is answered on a thread of its own."""
    while True:
        try:
            client, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=answer, args=(client,), daemon=True).start()


def write_json_line(stream, reply):
    """One JSON object as a line of UTF-8; False when the peer has gone."""
    try:
        stream.write(json.dumps(reply, ensure_ascii=False).encode("utf-8") + b"\n")
        stream.flush()
        return True
    except OSError:
        return False
