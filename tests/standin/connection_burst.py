"""A browser's burst of connections to one server: every connection is requested at once
(non-blocking connects), all are held open, and each is then asked for a page over TLS in
the reverse order, so that a server that serves one connection at a time, or one whose accept
queue is shorter than the burst, shows it."""

import errno
import select
import socket
import struct
import time

# struct tcp_info (linux/tcp.h): eight one-byte fields, then 32-bit fields, of which
# tcpi_total_retrans is the 24th (at byte 100).
_TOTAL_RETRANS = struct.Struct("=100xI")


def segments_sent_again(connection):
    """How many segments the kernel had to send again on this connection; a connection
    request (SYN) that the server's full accept queue dropped is one."""
    info = connection.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, _TOTAL_RETRANS.size)
    return _TOTAL_RETRANS.unpack_from(info)[0]


class Burst:
    """`count` connections to 127.0.0.1:`port`, requested at once and held open."""

    def __init__(self, port, count, deadline):
        self.connections = []
        self.connect_seconds = None
        started = time.monotonic()
        pending = set()
        for _ in range(count):
            connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            connection.setblocking(False)
            connection.connect_ex(("127.0.0.1", port))
            self.connections.append(connection)
            pending.add(connection)
        until = started + deadline
        while pending:
            left = until - time.monotonic()
            if left <= 0:
                raise TimeoutError("%d of %d connections were not established" % (len(pending), count))
            _, writable, _ = select.select([], list(pending), [], left)
            for connection in writable:
                error = connection.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                if error:
                    raise ConnectionError("a connection of the burst failed: %s" % errno.errorcode.get(error, error))
                pending.discard(connection)
        self.connect_seconds = time.monotonic() - started
        self.sent_again = sum(segments_sent_again(c) for c in self.connections)

    def ask_each(self, tls_context, host, path, deadline):
        """Each connection, last first, while all the others stay open: TLS, one GET of
        `path`. Answers the HTTP status of each reply (in the order of the connections) and
        the seconds each took."""
        statuses = [None] * len(self.connections)
        seconds = [None] * len(self.connections)
        for index in reversed(range(len(self.connections))):
            started = time.monotonic()
            raw = self.connections[index]
            raw.setblocking(True)
            raw.settimeout(deadline)
            secure = tls_context.wrap_socket(raw, server_hostname=host)
            self.connections[index] = secure  # still open until close()
            secure.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % (path, host)).encode())
            reply = b""
            while True:
                data = secure.recv(65536)
                if not data:
                    break
                reply += data
            statuses[index] = int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else None
            seconds[index] = time.monotonic() - started
        return statuses, seconds

    def close(self):
        for connection in self.connections:
            connection.close()
