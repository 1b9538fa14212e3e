#!/usr/bin/env python3
"""Stand-in messaging server: the packet protocol over TLS on loopback.

Answers login requests (accept, refuse, or stay silent), answers heartbeats or not, sends pushes
790 and 792 and arbitrary bytes on command, drops connections, and records what it receives.
Tests drive it over a JSON-lines control port; --demo-push-every sends a push every N seconds.
Prints "READY {json}" once listening; ends on SIGTERM."""

import argparse
import json
import socket
import ssl
import threading
import time

import standin_common as common
import wire
from demo_push import push_content
from imserver_control import ControlServer
from webapi_service import im_token_for

log = common.setup_logging("imserver")

REFUSE_INVALID_TOKEN = 9  # REFUSE_REASON_INVALID_USER_TOKEN


class Connection:
    def __init__(self, number, tls_socket, peer):
        self.id = number
        self.socket = tls_socket
        self.peer = peer
        self.send_lock = threading.Lock()
        self.logged_in = False
        self.user_id = None
        self.open = True

    def write(self, data):
        with self.send_lock:
            self.socket.sendall(data)

    def close(self, abort=False):
        self.open = False
        try:
            if abort:  # RST instead of an orderly close
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.socket.close()
        except OSError:
            pass


class MessagingServer:
    def __init__(self, tls_context, port, im_secret=""):
        self.tls_context = tls_context
        self.im_secret = im_secret
        self.listener = socket.create_server((common.LOOPBACK, port))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Condition()
        self.connections = {}
        self.next_id = 1
        self.seq = 0
        self.events = []
        self.login_policy = {"mode": "accept"}
        self.answer_heartbeats = True
        self.accepting = True

    # ----- records -----

    def record(self, kind, **details):
        event = dict(details, kind=kind, time=time.time())
        with self.lock:
            self.events.append(event)
            self.lock.notify_all()
        log.info("%s %s", kind, {k: v for k, v in details.items() if k != "token"})

    def wait_for(self, kind, count, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                matching = [e for e in self.events if e["kind"] == kind]
                left = deadline - time.monotonic()
                if len(matching) >= count or left <= 0:
                    return len(matching) >= count, matching
                self.lock.wait(left)

    def next_seq(self):
        with self.lock:
            self.seq = (self.seq + 1) & 0xFFFF
            return self.seq

    def targets(self, which):
        with self.lock:
            if which in (None, "all"):
                return [c for c in self.connections.values() if c.open]
            if which == "logged_in":
                return [c for c in self.connections.values() if c.open and c.logged_in]
            if which == "latest":
                open_ones = [c for c in self.connections.values() if c.open]
                return open_ones[-1:]
            connection = self.connections.get(int(which))
            return [connection] if connection and connection.open else []

    def describe(self):
        with self.lock:
            return [{"id": c.id, "logged_in": c.logged_in, "user_id": c.user_id, "peer": c.peer}
                    for c in self.connections.values() if c.open]

    # ----- serving -----

    def serve(self):
        while True:
            try:
                raw, peer = self.listener.accept()
            except OSError:
                return
            if not self.accepting:
                raw.close()
                self.record("refused_connection", peer="%s:%d" % peer)
                continue
            threading.Thread(target=self.run_connection, args=(raw, peer), daemon=True).start()

    def run_connection(self, raw, peer):
        peer_text = "%s:%d" % peer
        try:
            raw.settimeout(10)
            tls_socket = self.tls_context.wrap_socket(raw, server_side=True)
            tls_socket.settimeout(None)
        except (OSError, ssl.SSLError) as error:
            self.record("handshake_failed", peer=peer_text, error=str(error))
            raw.close()
            return
        with self.lock:
            connection = Connection(self.next_id, tls_socket, peer_text)
            self.next_id += 1
            self.connections[connection.id] = connection
        self.record("connected", conn=connection.id, peer=peer_text)
        reader = wire.FrameReader()
        try:
            while connection.open:
                data = tls_socket.recv(65536)
                if not data:
                    break
                for header, body in reader.feed(data):
                    self.handle_packet(connection, header, body)
        except wire.WireError as error:
            self.record("bad_stream", conn=connection.id, error=str(error))
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()
            self.record("disconnected", conn=connection.id)

    def handle_packet(self, connection, header, body):
        command = header["command_id"]
        try:
            if command == wire.CID_LOGIN_REQ:
                self.on_login(connection, header, wire.decode_login_req(body))
            elif command == wire.CID_HEARTBEAT:
                wire.decode(body)
                self.record("heartbeat", conn=connection.id, seq=header["seq"])
                if self.answer_heartbeats:
                    connection.write(wire.frame(wire.CID_HEARTBEAT, seq=self.next_seq()))
            elif command == wire.CID_LOGOUT_REQ:
                self.record("logout", conn=connection.id, seq=header["seq"], **wire.decode_logout_req(body))
                connection.logged_in = False
            else:
                self.record("unknown", conn=connection.id, command=command, body=body.hex())
        except wire.WireError as error:
            self.record("bad_body", conn=connection.id, command=command, error=str(error), body=body.hex())

    def on_login(self, connection, header, login):
        self.record("login", conn=connection.id, seq=header["seq"], version=header["version"], **login)
        policy = dict(self.login_policy)
        mode = policy.get("mode", "accept")
        if mode == "accept" and self.im_secret and login["token"] != im_token_for(self.im_secret, login["user_id"]):
            mode, policy = "refuse", {"code": REFUSE_INVALID_TOKEN, "text": "token invalid"}
        if mode == "silent":
            return
        if mode == "malformed":  # 10 is no refuse reason, so the answer does not decode
            body = wire.encode([(1, 0), (2, 10), (3, "malformed")])
        elif mode == "refuse":
            body = wire.encode_login_res(int(policy.get("code", 6)), policy.get("text", "登录被拒绝"))
        else:
            body = wire.encode_login_res(0, policy.get("text", "success"))
            connection.logged_in = True
            connection.user_id = login["user_id"]
        connection.write(wire.frame(wire.CID_LOGIN_RES, body, self.next_seq()))

    def send_bytes(self, which, data, chunks=(), gap_ms=50):
        """Writes data to the target connections, cut into writes of the given sizes."""
        sent_to = []
        for connection in self.targets(which):
            pieces = []
            position = 0
            for size in chunks:
                pieces.append(data[position:position + int(size)])
                position += int(size)
            pieces.append(data[position:])
            try:
                for index, piece in enumerate(p for p in pieces if p):
                    if index:
                        time.sleep(gap_ms / 1000.0)
                    connection.write(piece)
                sent_to.append(connection.id)
            except OSError:
                pass
        return sent_to

    def close(self):
        self.listener.close()
        for connection in self.targets("all"):
            connection.close()


def demo_pusher(server, every, web_base):
    """Sends one system message every few seconds to every logged-in connection."""
    number = 0
    while True:
        time.sleep(every)
        number += 1
        content = json.dumps(push_content(number, web_base), ensure_ascii=False)
        for connection in server.targets("logged_in"):
            body = wire.encode_push(0, connection.user_id or 0, 0, "online_push_notification", content)
            server.send_bytes(connection.id, wire.frame(wire.CID_MSG_DATA_PUSH, body, server.next_seq()))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--im-secret", default="", help="check login tokens made by webapi.py with this secret")
    parser.add_argument("--demo-push-every", type=float, default=0, help="seconds between demo pushes (0: none)")
    parser.add_argument("--web-base", default="https://localhost", help="web application address for demo details")
    arguments = parser.parse_args()
    common.exit_on_signals()
    tls_context = common.server_tls_context(arguments.cert, arguments.key)
    with common.exit_when_it_cannot_listen(log, arguments.port, arguments.control_port):
        server = MessagingServer(tls_context, arguments.port, arguments.im_secret)
        control = ControlServer(server, arguments.control_port)
    threading.Thread(target=server.serve, daemon=True).start()
    threading.Thread(target=control.serve, daemon=True).start()
    if arguments.demo_push_every > 0:
        threading.Thread(target=demo_pusher, args=(server, arguments.demo_push_every, arguments.web_base),
                         daemon=True).start()
    common.announce_ready({"port": server.port, "control_port": control.port})
    log.info("listening on 127.0.0.1:%d, control on 127.0.0.1:%d", server.port, control.port)
    try:
        threading.Event().wait()
    finally:
        server.close()
        control.close()


if __name__ == "__main__":
    main()
