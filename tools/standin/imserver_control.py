"""Control channel of the messaging stand-in: one JSON object per line in, one per line out."""

import json
import logging
import socket

import standin_common as common
import wire

log = logging.getLogger("imserver")


def build_frame(server, desc):
    """The bytes of one frame described by a test (see README)."""
    kind = desc.get("type", "push")
    omit = tuple(desc.get("omit", ()))
    if kind == "bytes":
        return bytes.fromhex(desc["hex"])
    if kind == "push":
        command = wire.CID_MSG_DATA_PUSH
        content = desc.get("content", "{}")
        if not isinstance(content, str):
            content = json.dumps(content, ensure_ascii=False)
        body = wire.encode_push(desc.get("from", 0), desc.get("to", 0), desc.get("number_3", 0),
                                desc.get("msg_type", "online_push_notification"), content, omit)
    elif kind == "read":
        command = wire.CID_MSG_DATA_PUSH_READ_NOTIFY
        body = wire.encode_read_notify(desc.get("user_id", 0), desc.get("session_id", 0),
                                       desc.get("is_read_all", False), desc.get("number_5", 0),
                                       desc.get("number_6", 0), desc.get("app_id"), desc.get("domain_id"),
                                       desc.get("attach_data"), omit)
    elif kind == "heartbeat":
        command, body = wire.CID_HEARTBEAT, b""
    elif kind == "login_res":
        command = wire.CID_LOGIN_RES
        body = wire.encode_login_res(desc.get("code", 0), desc.get("text", ""))
    elif kind == "raw":
        command, body = int(desc["command"]), bytes.fromhex(desc.get("body_hex", ""))
    else:
        raise ValueError("unknown frame type %r" % kind)
    if "body_hex" in desc and kind != "raw":
        body = bytes.fromhex(desc["body_hex"])
    seq = desc["seq"] if "seq" in desc else server.next_seq()
    return wire.frame(command, body, seq, desc.get("length"), desc.get("version", wire.PROTOCOL_VERSION))


def execute(server, command):
    name = command.get("cmd")
    if name == "ping":
        return {"ok": True}
    if name == "state":
        return {"ok": True, "connections": server.describe(), "events": list(server.events)}
    if name == "events":
        kind = command.get("kind")
        events = [e for e in list(server.events) if kind is None or e["kind"] == kind]
        return {"ok": True, "events": events}
    if name == "clear":
        with server.lock:
            server.events.clear()
        return {"ok": True}
    if name == "wait":
        ok, events = server.wait_for(command["kind"], int(command.get("count", 1)),
                                     float(command.get("timeout", 10)))
        return {"ok": ok, "events": events}
    if name == "login":
        server.login_policy = {k: v for k, v in command.items() if k != "cmd"}
        return {"ok": True}
    if name == "heartbeat":
        server.answer_heartbeats = bool(command.get("answer", True))
        return {"ok": True}
    if name == "accepting":
        server.accepting = bool(command.get("on", True))
        return {"ok": True}
    if name in ("send", "push", "read"):
        frames = command.get("frames")
        if frames is None:  # "push" / "read": the command itself describes one frame
            frames = [dict(command, type=name)]
        data = b"".join(build_frame(server, desc) for desc in frames)
        sent_to = server.send_bytes(command.get("conn"), data, command.get("chunks", ()),
                                    float(command.get("gap_ms", 50)))
        return {"ok": bool(sent_to), "sent_to": sent_to, "bytes": len(data)}
    if name == "drop":
        dropped = []
        for connection in server.targets(command.get("conn")):
            connection.close(abort=bool(command.get("abort")))
            dropped.append(connection.id)
        return {"ok": True, "dropped": dropped}
    return {"ok": False, "error": "unknown command %r" % name}


class ControlServer:
    def __init__(self, server, port):
        self.server = server
        self.listener = socket.create_server((common.LOOPBACK, port))
        self.port = self.listener.getsockname()[1]

    def serve(self):
        common.serve_each_connection(self.listener, self.run_client)

    def run_client(self, client):
        with client, client.makefile("rwb") as stream:
            for line in stream:
                if not line.strip():
                    continue
                try:
                    reply = execute(self.server, json.loads(line))
                except (ValueError, KeyError, TypeError) as error:
                    reply = {"ok": False, "error": str(error)}
                if not common.write_json_line(stream, reply):
                    return

    def close(self):
        self.listener.close()
