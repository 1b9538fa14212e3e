import http.client
import json
import os
import socket
import tempfile
import unittest
import urllib.request

from standin_testlib import Server, client_tls_context, test_ca

PACKAGE = bytes(range(256)) * 40  # 10240 bytes


class FileServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="standin-files-")
        with open(os.path.join(cls.folder.name, "kelvora.zip"), "wb") as package:
            package.write(PACKAGE)
        ca = test_ca()
        cls.server = Server("fileserver.py", "--root", cls.folder.name, "--cert", os.path.join(ca, "server.pem"),
                            "--key", os.path.join(ca, "server.key"), tls=False)
        cls.info = cls.server.info

    @classmethod
    def tearDownClass(cls):
        assert cls.server.stop() == 0, "the server did not end cleanly on SIGTERM"
        cls.folder.cleanup()

    def get(self, path, tls=False, timeout=5):
        if tls:
            conn = http.client.HTTPSConnection("localhost", self.info["https_port"], timeout=timeout,
                                               context=client_tls_context())
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.info["http_port"], timeout=timeout)
        conn.request("GET", path, headers={"User-Agent": "TqNovasel"})
        response = conn.getresponse()
        return conn, response

    def test_serves_files_over_http_and_https(self):
        for tls in (False, True):
            for path, length in (("/kelvora.zip", str(len(PACKAGE))), ("/kelvora.zip?nolength=1", None)):
                with self.subTest(tls=tls, path=path):
                    conn, response = self.get(path, tls)
                    self.assertEqual((response.status, response.getheader("Content-Length")), (200, length))
                    self.assertEqual(response.read(), PACKAGE)
                    conn.close()

    def test_redirect_chain_and_refused_schemes(self):
        opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=client_tls_context()))
        with opener.open(self.info["http_base"] + "/redirect/http/redirect/https/kelvora.zip", timeout=5) as reply:
            self.assertEqual(reply.geturl(), self.info["https_base"] + "/kelvora.zip")
            self.assertEqual(reply.read(), PACKAGE)
        for scheme, prefix in (("ftp", "ftp://127.0.0.1:"), ("file", "file:///")):
            with self.subTest(scheme):
                conn, response = self.get("/redirect/%s/kelvora.zip" % scheme, tls=True)
                self.assertEqual(response.status, 302)
                self.assertTrue(response.getheader("Location").startswith(prefix))
                self.assertTrue(response.getheader("Location").endswith("/kelvora.zip"))
                conn.close()

    def test_errors_and_broken_bodies(self):
        for path in ("/missing.zip", "/%2e%2e/%2e%2e/etc/passwd", "/kelvora.zip?status=404", "/status/404"):
            with self.subTest(path):
                conn, response = self.get(path)
                self.assertEqual(response.status, 404)
                conn.close()

        conn, response = self.get("/kelvora.zip?truncate=3000")
        with self.assertRaises(http.client.IncompleteRead) as raised:
            response.read()
        self.assertEqual(len(raised.exception.partial), 3000)
        conn.close()

        conn, response = self.get("/kelvora.zip?stall=2048", timeout=0.5)
        self.assertEqual(response.status, 200)
        self.assertEqual(len(response.read(2048)), 2048)
        with self.assertRaises((socket.timeout, TimeoutError)):
            response.read(1)
        conn.close()

    def test_records_requests(self):
        conn, response = self.get("/kelvora.zip?nolength=1")
        response.read()
        conn.close()
        conn, response = self.get("/__requests")
        requests = json.loads(response.read())
        conn.close()
        self.assertIn({"method": "GET", "path": "/kelvora.zip?nolength=1", "tls": False,
                       "user_agent": "TqNovasel", "accept": None}, requests)


if __name__ == "__main__":
    unittest.main()
