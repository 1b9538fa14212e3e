"""Plumbing shared by the stand-in servers: logging, the READY line, TLS, clean exit."""

import contextlib
import errno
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


# The project's one test CA is a program of the build (tests/support/test_ca_main.cc):
# BUILD/tests/kelvora-testca. Several builds of one source tree may exist side by side, so
# whoever starts a stand-in names its own build's program (the tests and tools/run.sh do).
TEST_CA_VARIABLE = "KELVORA_TESTCA"


def test_ca_program(program=None):
    """The test CA program: `program` when given, else the one KELVORA_TESTCA names."""
    program = program or os.environ.get(TEST_CA_VARIABLE)
    if not program:
        raise RuntimeError("which build's test CA program? Name it with %s=BUILD/tests/kelvora-testca"
                           % TEST_CA_VARIABLE)
    if not os.access(program, os.X_OK):
        raise RuntimeError("%s is missing: build it (cmake --build BUILD --target kelvora_testca)" % program)
    return program


def make_test_ca(folder, program=None):
    """A fresh test CA in `folder`: ca.pem and serverca.pem, server.pem and server.key for
    localhost, 127.0.0.1 and ::1, other_site.pem and other_site.key for 127.0.0.2."""
    subprocess.run([test_ca_program(program), folder], check=True)


# Exit status of a server that cannot listen on the port it was given (taken, say).
EXIT_CANNOT_LISTEN = 4


@contextlib.contextmanager
def exit_when_it_cannot_listen(log, *ports):
    """Binding the listening sockets: a port that is taken (or not ours to take) ends the
    server with one line and EXIT_CANNOT_LISTEN, so that a caller can fall back to other
    ports without a traceback in its log."""
    try:
        yield
    except OSError as error:
        if error.errno not in (errno.EADDRINUSE, errno.EACCES, errno.EADDRNOTAVAIL):
            raise
        asked = " or ".join(str(p) for p in ports if p) or "a free port"
        log.error("cannot listen on %s port %s: %s", LOOPBACK, asked, os.strerror(error.errno))
        raise SystemExit(EXIT_CANNOT_LISTEN)


def server_tls_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert_file, key_file)
    return context


class StandinHTTPServer(ThreadingHTTPServer):
    """Threading HTTP(S) server on loopback (127.0.0.1 unless given another address of it).

    The TLS handshake runs in the request's own thread, so a peer that connects and
    never speaks cannot block the accept loop."""

    daemon_threads = True
    allow_reuse_address = True
    # A browser opens several connections to a page's server at once, and each page
    # fetches scripts and pictures besides: a connection request that finds the accept
    # queue full is dropped, and the browser tries again only a second later.
    request_queue_size = 128
    handshake_timeout = 10

    def __init__(self, port, handler_class, tls_context=None, address=LOOPBACK):
        super().__init__((address, port), handler_class)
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
