"""The demo's control channel: a Unix-domain socket in the demo's state folder (so only its
user reaches it), one JSON request line in, one JSON answer line out."""

import json
import os
import socket

import standin_common as common


class ControlServer:
    def __init__(self, path, handler):
        self.path = path
        self.handler = handler
        if os.path.exists(path):
            os.unlink(path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        old_mask = os.umask(0o177)
        try:
            self.listener.bind(path)
        finally:
            os.umask(old_mask)
        self.listener.listen(8)

    def serve(self):
        common.serve_each_connection(self.listener, self._answer)

    def _answer(self, client):
        with client, client.makefile("rwb") as stream:
            line = stream.readline()
            try:
                reply = self.handler(json.loads(line))
            except Exception as error:  # every failure is an answer, never a dead channel
                reply = {"ok": False, "error": "%s: %s" % (type(error).__name__, error)}
            common.write_json_line(stream, reply)

    def close(self):
        self.listener.close()
        try:
            os.unlink(self.path)
        except OSError:
            pass


def call(path, request, timeout=120):
    """Sends one request to a running demo and answers its reply."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(timeout)
        connection.connect(path)
        with connection.makefile("rwb") as stream:
            stream.write(json.dumps(request, ensure_ascii=False).encode("utf-8") + b"\n")
            stream.flush()
            line = stream.readline()
    if not line:
        raise ConnectionError("the demo closed the control channel without an answer")
    return json.loads(line)
