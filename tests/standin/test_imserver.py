import json
import socket
import ssl
import unittest

from standin_testlib import ServerTestCase, client_tls_context

import wire
from webapi_service import im_token_for

SECRET = "s3cret"


class MessagingClient:
    """A minimal client of the packet protocol, enough to exercise the stand-in."""

    def __init__(self, port):
        context = client_tls_context()
        raw = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.socket = context.wrap_socket(raw, server_hostname="127.0.0.1")
        self.reader = wire.FrameReader()
        self.pending = []
        self.seq = 0

    def send(self, command, body=b""):
        self.seq += 1
        self.socket.sendall(wire.frame(command, body, self.seq))

    def login(self, user_id=10001, token=None):
        token = im_token_for(SECRET, user_id) if token is None else token
        self.send(wire.CID_LOGIN_REQ, wire.encode([(1, user_id), (2, 600), (3, 2000), (4, token), (5, 1), (6, "")]))

    def packets(self, count, timeout=5):
        self.socket.settimeout(timeout)
        while len(self.pending) < count:
            data = self.socket.recv(65536)
            if not data:
                raise ConnectionError("closed")
            self.pending += self.reader.feed(data)
        taken, self.pending = self.pending[:count], self.pending[count:]
        return taken

    def close(self):
        self.socket.close()


class MessagingServerTest(ServerTestCase):
    script = "imserver.py"
    arguments = ("--im-secret", SECRET)

    def setUp(self):
        self.control_socket = socket.create_connection(("127.0.0.1", self.info["control_port"]), timeout=10)
        self.control_stream = self.control_socket.makefile("rwb")
        for command in ({"cmd": "drop"}, {"cmd": "clear"}, {"cmd": "login", "mode": "accept"},
                        {"cmd": "heartbeat", "answer": True}):
            self.assertTrue(self.control(command)["ok"])
        self.client = MessagingClient(self.info["port"])

    def tearDown(self):
        self.client.close()
        self.control_stream.close()
        self.control_socket.close()

    def control(self, command):
        self.control_stream.write(json.dumps(command).encode() + b"\n")
        self.control_stream.flush()
        return json.loads(self.control_stream.readline())

    def logged_in_client(self):
        self.client.login()
        (header, body), = self.client.packets(1)
        self.assertEqual((header["command_id"], wire.decode(body)[2]), (wire.CID_LOGIN_RES, [0]))

    def test_login_answers(self):
        cases = [
            ("accepted", {"mode": "accept"}, None, 0, b"success"),
            ("wrong token", {"mode": "accept"}, "bad", 9, b"token invalid"),
            ("refused", {"mode": "refuse", "code": 6, "text": "拒绝"}, None, 6, "拒绝".encode()),
            ("malformed", {"mode": "malformed"}, None, 10, b"malformed"),
        ]
        for name, policy, token, code, text in cases:
            with self.subTest(name):
                self.control(dict(policy, cmd="login"))
                client = MessagingClient(self.info["port"])
                client.login(token=token)
                (header, body), = client.packets(1)
                fields = wire.decode(body)
                self.assertEqual((header["length"], header["version"], header["command_id"]),
                                 (16 + len(body), 6, wire.CID_LOGIN_RES))
                self.assertEqual((fields[2], fields[3]), ([code], [text]))
                client.close()
        recorded = self.control({"cmd": "wait", "kind": "login", "count": 4})
        self.assertTrue(recorded["ok"])
        first = recorded["events"][0]
        self.assertEqual((first["user_id"], first["app_id"], first["domain_id"], first["user_status"],
                          first["client_version"], first["seq"]), (10001, 600, 2000, 1, "", 1))

    def test_silent_login_and_heartbeats(self):
        self.control({"cmd": "login", "mode": "silent"})
        self.client.login()
        with self.assertRaises(socket.timeout):
            self.client.packets(1, timeout=0.3)

        self.client.send(wire.CID_HEARTBEAT)
        (header, body), = self.client.packets(1)
        self.assertEqual((header["command_id"], header["length"], body), (wire.CID_HEARTBEAT, 16, b""))

        self.control({"cmd": "heartbeat", "answer": False})
        self.client.send(wire.CID_HEARTBEAT)
        with self.assertRaises(socket.timeout):
            self.client.packets(1, timeout=0.3)
        self.assertTrue(self.control({"cmd": "wait", "kind": "heartbeat", "count": 2})["ok"])

        self.client.send(wire.CID_LOGOUT_REQ, bytes.fromhex("080110d80418d00f"))
        logout = self.control({"cmd": "wait", "kind": "logout"})["events"][0]
        self.assertEqual((logout["user_id"], logout["app_id"], logout["domain_id"]), (1, 600, 2000))

    def test_pushes_split_and_coalesced_decode_back(self):
        self.logged_in_client()
        content = {"msgTitle": "标题", "metadata": {"messageType": 3, "recipientOrgId": 501}}
        reply = self.control({"cmd": "send", "chunks": [5, 20, 1], "frames": [
            {"type": "push", "from": 7, "to": 10001, "number_3": 2, "content": content},
            {"type": "read", "user_id": 10001, "session_id": (1 << 32) | 3, "is_read_all": True, "number_6": 1},
            {"type": "heartbeat"}]})
        self.assertTrue(reply["ok"])
        (push_header, push), (read_header, read), (beat_header, _) = self.client.packets(3)
        self.assertEqual(push_header["command_id"], wire.CID_MSG_DATA_PUSH)
        decoded = wire.decode_push(push)
        self.assertEqual((decoded["from"], decoded["to"], decoded["number_3"], decoded["msg_type"]),
                         (7, 10001, 2, "online_push_notification"))
        self.assertEqual(json.loads(decoded["content"]), content)
        fields = wire.decode(read)
        self.assertEqual(read_header["command_id"], wire.CID_MSG_DATA_PUSH_READ_NOTIFY)
        self.assertEqual((fields[1], fields[4], fields[7], fields[6]), ([10001], [(1 << 32) | 3], [1], [1]))
        self.assertNotIn(2, fields)  # optional fields stay absent unless given
        self.assertEqual(beat_header["command_id"], wire.CID_HEARTBEAT)
        self.assertEqual(len({push_header["seq"], read_header["seq"], beat_header["seq"]}), 3)

    def test_malformed_frames_on_demand(self):
        self.logged_in_client()
        self.control({"cmd": "push", "omit": [5]})
        (header, body), = self.client.packets(1)
        with self.assertRaises(wire.WireError):
            wire.decode_push(body)
        self.control({"cmd": "send", "frames": [{"type": "push", "length": 10240, "body_hex": "00"}]})
        self.client.reader.limit = 10239
        with self.assertRaises(wire.WireError):
            self.client.packets(1)

    def test_drop_closes_the_connection(self):
        self.logged_in_client()
        reply = self.control({"cmd": "drop", "abort": True})
        self.assertEqual(len(reply["dropped"]), 1)
        with self.assertRaises((ConnectionError, ssl.SSLError)):
            self.client.packets(1)
        self.assertTrue(self.control({"cmd": "wait", "kind": "disconnected"})["ok"])


class FrameTest(unittest.TestCase):
    def test_known_encodings(self):
        self.assertEqual(wire.frame(wire.CID_HEARTBEAT, seq=1).hex(), "00000010000600000000070100010000")
        logout = wire.encode([(1, 1), (2, 600), (3, 2000)])
        self.assertEqual(logout.hex(), "080110d80418d00f")
        self.assertEqual(wire.frame(wire.CID_LOGOUT_REQ, logout, 1)[:16].hex(), "00000018000600000000010500010000")
        self.assertEqual(wire.encode([(6, "")]).hex(), "3200")

    def test_reader_keeps_partial_packets(self):
        data = wire.frame(790, wire.encode_push(1, 2, 3, "t", "c"), 9) + wire.frame(1793, seq=10)
        reader = wire.FrameReader()
        self.assertEqual(reader.feed(data[:10]), [])
        packets = reader.feed(data[10:])
        self.assertEqual([h["seq"] for h, _ in packets], [9, 10])
        self.assertEqual(wire.decode_push(packets[0][1])["content"], "c")

    def test_decoder_rejects_broken_bodies(self):
        for body in (b"\x08", b"\x2a\x05ab", b"\x0b", b"\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"):
            with self.subTest(body=body.hex()):
                with self.assertRaises(wire.WireError):
                    wire.decode(body)


if __name__ == "__main__":
    unittest.main()
