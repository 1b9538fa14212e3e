"""Starts the stand-in servers as subprocesses, the way the C++ tests do."""

import json
import os
import ssl
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "tools", "standin"))
sys.path.insert(0, TOOLS)

import standin_common  # noqa: E402

_ca_dir = None


def test_ca():
    """One test CA per test run, made by the project's own program (of the build that
    KELVORA_TESTCA names: ctest sets it)."""
    global _ca_dir
    if _ca_dir is None:
        _ca_dir = tempfile.TemporaryDirectory(prefix="standin-ca-")
        standin_common.make_test_ca(_ca_dir.name)
    return _ca_dir.name


def client_tls_context():
    context = ssl.create_default_context(cafile=os.path.join(test_ca(), "ca.pem"))
    return context


class Server:
    def __init__(self, script, *arguments, tls=True):
        command = [sys.executable, os.path.join(TOOLS, script)]
        if tls:
            ca = test_ca()
            command += ["--cert", os.path.join(ca, "server.pem"), "--key", os.path.join(ca, "server.key")]
        command += list(arguments)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline()
        if not line.startswith("READY "):
            self.process.kill()
            raise RuntimeError("%s did not start: %r" % (script, line))
        self.info = json.loads(line[len("READY "):])

    def stop(self):
        self.process.terminate()
        code = self.process.wait(timeout=5)
        self.process.stdout.close()
        return code


class ServerTestCase(unittest.TestCase):
    """Starts one server for the whole class."""

    script = None
    arguments = ()
    tls = True

    @classmethod
    def setUpClass(cls):
        cls.server = Server(cls.script, *cls.arguments, tls=cls.tls)
        cls.info = cls.server.info

    @classmethod
    def tearDownClass(cls):
        assert cls.server.stop() == 0, "the server did not end cleanly on SIGTERM"
