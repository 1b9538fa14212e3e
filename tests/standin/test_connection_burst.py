"""The stand-in's HTTPS servers take a browser's burst of connections: 32 requested at once
are all accepted without a dropped connection request (which the browser would retry only
a second later), and each is served while all the others are still open and silent."""

import os
import tempfile
import unittest

from connection_burst import Burst
from standin_testlib import Server, client_tls_context, test_ca

CONNECTIONS = 32
# Deadlines for states, generous for a machine whose every core is busy; a server that
# serves one connection at a time fails them (each silent connection holds it for its
# TLS hand-shake time-out, 10 s, before the next is served).
DEADLINE = 60


class ConnectionBurstTest(unittest.TestCase):
    def test_a_burst_of_connections_is_accepted_at_once_and_served_side_by_side(self):
        with tempfile.TemporaryDirectory(prefix="standin-burst-") as root:
            ca = test_ca()
            certificate = ("--cert", os.path.join(ca, "server.pem"), "--key", os.path.join(ca, "server.key"))
            web = Server("webapi.py")
            self.addCleanup(web.stop)
            files = Server("fileserver.py", "--root", root, *certificate, tls=False)
            self.addCleanup(files.stop)
            for name, port, path in (("web API and pages", web.info["port"], "/bridge.js"),
                                     ("package server", files.info["https_port"], "/__requests")):
                with self.subTest(name):
                    burst = Burst(port, CONNECTIONS, DEADLINE)
                    try:
                        self.assertEqual(burst.sent_again, 0, "connection requests were dropped and sent again")
                        statuses, _ = burst.ask_each(client_tls_context(), "localhost", path, DEADLINE)
                    finally:
                        burst.close()
                    self.assertEqual(statuses, [200] * CONNECTIONS)


if __name__ == "__main__":
    unittest.main()
