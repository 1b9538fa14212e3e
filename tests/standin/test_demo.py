"""The demo service (demo.py) and its command (tools/demo), without a client: the console
filter, the update package, the offer that answers one check, and the control channel."""

import hashlib
import io
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import zipfile

from standin_testlib import TOOLS

import demo
import demo_console
import demo_package
import dist_check
import demo_push
import signing
import webapi_service

DEMO_COMMAND = os.path.join(TOOLS, "..", "demo")


class ConsoleTest(unittest.TestCase):
    def test_programs_lines_reach_the_console_and_library_noise_does_not(self):
        cases = [
            ("2026-12-14 20:38:38 [error] [13657] - <api_manager.cc>|<221>|<httpGet>,url=x", True),
            ("\x1b[32m2026-12-14 20:38:38 [info] [1] - <a.cc>|<1>|<f>,coloured\x1b[0m", True),
            ("[2026-12-14 20:38:37.952] [cef] [info] engine started", True),
            ("[2026-12-14 20:58:56.691] [error] kit: no display for GTK windows", True),
            ("I20261214 20:37:35.721263 12311 ssl_tcp_client.cc:77] evnet::SSLTCPClient", True),
            ("W1214 20:37:35.721263 12311 event_loop.cc:7] slow", True),
            ("ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default", False),
            ("(kelvora:123): Gtk-WARNING **: 20:37:04.1: cannot open display", False),
            ("dbus-daemon[10762]: [session uid=0 pid=10762] Activating service name='org.a11y.Bus'", False),
            ("SpiRegistry daemon is running with well-known name - org.a11y.atspi.Registry", False),
            ("Error: 2026-12-14 20:38:38 [error] not at the line start", False),
        ]
        for line, shown in cases:
            with self.subTest(line=line):
                self.assertEqual(demo_console.is_system_line(line), shown)

    def test_lines_are_sorted_between_console_and_noise_file(self):
        with tempfile.TemporaryDirectory() as folder:
            out = io.StringIO()
            console = demo_console.Console(os.path.join(folder, "logs", "noise.log"), out)
            with os.fdopen(os.dup(console.write_end), "w") as program:
                program.write("2026-12-14 20:38:38 [info] [1] - <a.cc>|<1>|<f>,hello\n"
                              "ALSA lib conf.c:1:(x) error\n\n")
            console.close()
            console.thread.join(5)
            self.assertEqual(out.getvalue(), "2026-12-14 20:38:38 [info] [1] - <a.cc>|<1>|<f>,hello\n")
            with open(os.path.join(folder, "logs", "noise.log"), encoding="utf-8") as noise:
                self.assertEqual(noise.read(), "ALSA lib conf.c:1:(x) error\n")


class ToastNoteTest(unittest.TestCase):
    def test_push_says_when_the_services_settings_raise_no_toast(self):
        categories = webapi_service.DEFAULT_CATEGORIES  # types 1 and 2 notify, 3 does not
        cases = [
            ("notifying type", categories, 1, None),
            ("type turned off", categories, 3, "turn toasts off for type 3 (审批消息)"),
            ("type the service does not have", categories, 5, "have no type 5"),
            ("a flag that is no boolean", [{"type": 2, "notify": "true"}], 2, "turn toasts off for type 2"),
        ]
        for name, given, message_type, expected in cases:
            with self.subTest(name):
                note = demo_push.toast_note(given, message_type)
                if expected is None:
                    self.assertIsNone(note)
                else:
                    self.assertIn(expected, note)
        self.assertIn("--type 1 or 2", demo_push.toast_note(categories, 3))
        self.assertNotIn("--type", demo_push.toast_note([{"type": 3, "notify": False}], 3), "no type shows one")


def make_stamped_client(path, version_name="1.4.6.0"):
    """A program file with the client's version stamp (a copy of /bin/true with the section)."""
    with tempfile.TemporaryDirectory() as work:
        stamp = os.path.join(work, "stamp")
        with open(stamp, "wb") as out:
            out.write(version_name.encode().ljust(demo_package.VERSION_STAMP_SIZE, b"\0"))
        subprocess.run(["objcopy", "--add-section", "%s=%s" % (demo_package.VERSION_SECTION, stamp),
                        "--set-section-flags", "%s=alloc,data" % demo_package.VERSION_SECTION,
                        "/bin/true", path], check=True)
    os.chmod(path, 0o755)


def list_shipped(dist, *names):
    """Names programs of the folder as the build's shipped ones (tools/dist_check.py)."""
    with open(os.path.join(dist, dist_check.SHIPPED_LIST), "w") as listed:
        listed.write("".join(name + "\n" for name in names))


class PackageTest(unittest.TestCase):
    def test_package_brings_the_programs_and_leaves_the_users_files(self):
        with tempfile.TemporaryDirectory() as dist:
            brought = ["kelvora", "Novasel", "libquorlin.so", "chinese.ini", "cef/libkelvora-webext.so",
                       "resources/themes/default/form/msg_form.xml", "resources/lang/zh_CN/gdstrings.ini"]
            left = ["config.ini", "serverca.pem", "kelvora.pid", "Novasel.new", "logs/log.log",
                    "cef_temp/cef.log", "download/kelvora.zip", "kelvora20261214/kelvora",
                    "kelvora20261214.pending", "standin/certs/ca.key", "stderr-1-2.txt"]
            for name in brought + left:
                os.makedirs(os.path.dirname(os.path.join(dist, name)), exist_ok=True)
                with open(os.path.join(dist, name), "w") as file:
                    file.write(name)
            os.chmod(os.path.join(dist, "kelvora"), 0o755)
            list_shipped(dist, "kelvora")
            self.assertEqual(sorted(n for _, n in demo_package.package_entries(dist)), sorted(brought))

            out = os.path.join(dist, "..", os.path.basename(dist) + ".zip")
            try:
                md5, size = demo_package.build_package(dist, out)
                with open(out, "rb") as data:
                    self.assertEqual(md5, hashlib.md5(data.read()).hexdigest())
                self.assertEqual(size, os.path.getsize(out))
                with zipfile.ZipFile(out) as package:
                    self.assertEqual(sorted(package.namelist()), sorted(brought))
                    self.assertEqual(package.read("cef/libkelvora-webext.so"), b"cef/libkelvora-webext.so")
                    self.assertTrue(package.getinfo("kelvora").external_attr >> 16 & 0o100, "executable kept")
            finally:
                os.unlink(out)

    def test_packaged_client_reports_the_version_it_is_offered_as(self):
        with tempfile.TemporaryDirectory() as dist:
            client = os.path.join(dist, "kelvora")
            make_stamped_client(client)
            list_shipped(dist, "kelvora")
            with open(client, "rb") as built:
                before = built.read()
            self.assertEqual(demo_package.stamped_version(client), "1.4.6.0")
            out = os.path.join(dist, "..", os.path.basename(dist) + ".zip")
            try:
                demo_package.build_package(dist, out, "1.4.6.12")
                with zipfile.ZipFile(out) as package:
                    info = package.getinfo("kelvora")
                    self.assertTrue(info.external_attr >> 16 & 0o100, "executable kept")
                    packaged = os.path.join(dist, "packaged")
                    with open(packaged, "wb") as copy:
                        copy.write(package.read(info))
                self.assertEqual(demo_package.stamped_version(packaged), "1.4.6.12")
                os.chmod(packaged, 0o755)
                self.assertEqual(subprocess.run([packaged]).returncode, 0, "the stamped program still runs")
                os.unlink(packaged)  # no program of the folder that the build does not ship
                with open(client, "rb") as built:
                    self.assertEqual(built.read(), before, "the build itself is not changed")
            finally:
                os.unlink(out)
            # A client without the stamp cannot be offered as another version.
            with open(client, "w") as unstamped:
                unstamped.write("not a program")
            with self.assertRaises(ValueError):
                demo_package.build_package(dist, out, "1.4.6.1")
            self.assertFalse(os.path.exists(out))

    def test_no_built_client_is_an_error(self):
        with tempfile.TemporaryDirectory() as dist:
            with self.assertRaises(FileNotFoundError):
                demo_package.build_package(dist, os.path.join(dist, "p.zip"))

    def test_version_codes(self):
        for name, code in [("1.4.6.1", "1040601"), ("1.120.3.4", "1990304"), ("2.0.0.0", "2000000")]:
            with self.subTest(name=name):
                self.assertEqual(demo.version_code(name), code)
        for bad in ["1.4.6", "1.4.6.x", "", "1.4.6.1.2"]:
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                demo.version_code(bad)


class DemoServiceTest(unittest.TestCase):
    """demo.py without a client, driven through tools/demo."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="standin-demo-")
        root = cls.folder.name
        cls.install, cls.state, cls.dist = (os.path.join(root, n) for n in ("install", "state", "dist"))
        os.makedirs(os.path.join(cls.dist, "resources"))
        for name in ("resources/x.xml", "config.ini"):
            with open(os.path.join(cls.dist, name), "w") as file:
                file.write(name)
        make_stamped_client(os.path.join(cls.dist, "kelvora"))
        list_shipped(cls.dist, "kelvora")
        cls.process = subprocess.Popen(
            [sys.executable, os.path.join(TOOLS, "demo.py"), cls.install, "--state-dir", cls.state,
             "--dist", cls.dist], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = cls.process.stdout.readline()
        assert line.startswith("READY "), line
        cls.ready = json.loads(line[len("READY "):])
        cls.tls = ssl.create_default_context(cafile=cls.ready["ca_file"])

    @classmethod
    def tearDownClass(cls):
        if cls.process.poll() is None:
            cls.process.kill()
            cls.process.wait()
        cls.process.stdout.close()
        cls.folder.cleanup()

    def command(self, *arguments):
        result = subprocess.run([sys.executable, DEMO_COMMAND, "--state", self.state, "--json"] + list(arguments),
                                capture_output=True, text=True, timeout=60)
        return result.returncode, json.loads(result.stdout) if result.stdout.strip() else None

    def check_for_update(self):
        query = {"_aid": "600", "_ch": "wap", "_domid": "2000", "_ft": "json",
                 "_mt": "resourcecenter.getMaxVersionOnlineUpgrade", "_sm": "md5",
                 "_ts": "%d000" % int(time.time()), "version": "1.4.6.0"}
        address = self.ready["web_base"] + "/web.api?" + signing.signed_query(query, signing.DEFAULT_SIGNING_KEY)
        with urllib.request.urlopen(address, context=self.tls, timeout=5) as answer:
            return json.loads(answer.read())["content"][0]

    def test_1_writes_the_installations_server_settings(self):
        with open(os.path.join(self.install, "config.ini"), encoding="utf-8") as config:
            text = config.read()
        self.assertIn("BaseDomain=" + self.ready["web"]["base_domain"], text)
        self.assertTrue(os.path.exists(os.path.join(self.install, "serverca.pem")))

    def test_2_push_needs_a_signed_in_client(self):
        code, reply = self.command("push", "hello")
        self.assertEqual(code, 1)
        self.assertIn("sign in first", reply["error"])

    def test_3_offer_answers_the_next_check_only(self):
        code, reply = self.command("offer-update", "--no-restart")
        self.assertEqual(code, 0, reply)
        offer = reply["offer"]
        self.assertEqual((offer["versionName"], offer["version"], offer["forceUpgrade"]), ("1.4.6.1", "1040601", False))
        self.assertTrue(self.command("status")[1]["data"]["offer_pending"])

        answered = self.check_for_update()
        self.assertEqual({k: answered[k] for k in ("downloadUrl", "md5", "version", "versionName")},
                         {k: offer[k] for k in ("downloadUrl", "md5", "version", "versionName")})
        with urllib.request.urlopen(answered["downloadUrl"], timeout=5) as package:
            self.assertEqual(hashlib.md5(package.read()).hexdigest(), answered["md5"])
        self.assertEqual(self.check_for_update()["version"], "1040600", "a later check hears the usual version")

        status = self.command("status")[1]["data"]
        self.assertFalse(status["offer_pending"])
        self.assertEqual(status["update_checks"], 2)
        self.assertEqual(self.command("offer-update", "--no-restart", "--force")[1]["offer"]["versionName"], "1.4.6.2")
        code, reply = self.command("offer-update", "--no-restart", "--version", "1.4.5.0")
        self.assertEqual(code, 1, "a version below the client's is refused")

    def test_4_restart_needs_a_demo_with_a_client(self):
        self.assertEqual(self.command("restart")[0], 1)

    def test_4_run_script_while_it_runs_says_how_to_bring_the_client_back(self):
        with tempfile.TemporaryDirectory(prefix="standin-run-") as tools:
            # A build would start with cmake: here it says so and fails instead.
            with open(os.path.join(tools, "cmake"), "w") as cmake:
                cmake.write("#!/bin/sh\necho 'cmake was started' >&2\nexit 3\n")
            os.chmod(os.path.join(tools, "cmake"), 0o755)
            environment = dict(os.environ, KELVORA_DEMO_STATE=self.state, KELVORA_SKIP_DEPS="1",
                               PATH=tools + os.pathsep + os.environ["PATH"])
            result = subprocess.run([os.path.join(TOOLS, "..", "run.sh")], env=environment, capture_output=True,
                                    text=True, timeout=120)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("A demo is already running", result.stderr)
        self.assertIn("tools/demo restart brings its client back", result.stderr)
        self.assertIn("tools/demo stop", result.stderr)
        self.assertNotIn("cmake was started", result.stderr)

    def test_5_stop_ends_the_service(self):
        self.assertEqual(self.command("stop")[0], 0)
        self.assertEqual(self.process.wait(timeout=15), 0)
        self.assertFalse(os.path.exists(os.path.join(self.state, "demo.json")))
        code, reply = self.command("status")
        self.assertEqual((code, reply), (2, None), "no demo is running")


def start_demo(root, *arguments):
    """demo.py without a client on an installation and state folder below `root`: (process, READY data or None)."""
    process = subprocess.Popen(
        [sys.executable, os.path.join(TOOLS, "demo.py"), os.path.join(root, "install"),
         "--state-dir", os.path.join(root, "state")] + list(arguments),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    return process, json.loads(line[len("READY "):]) if line.startswith("READY ") else None


def stop_demo(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    process.stdout.close()
    process.stderr.close()


class TwoDemosTest(unittest.TestCase):
    """A second demo on the same port base (another worktree's, say) takes free ports for
    every server, the messaging server's control port included, and works; its console says
    so in one line per server, and neither it nor the servers' log shows a traceback."""

    def test_second_demo_takes_free_ports_for_every_server(self):
        with tempfile.TemporaryDirectory(prefix="standin-two-demos-") as root:
            # A base whose five ports the first demo can have.
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                base = probe.getsockname()[1]
            first, first_ready = start_demo(os.path.join(root, "a"), "--port-base", str(base))
            self.addCleanup(stop_demo, first)
            self.assertIsNotNone(first_ready, first.stderr.read() if first.poll() is not None else "")
            service_log = os.path.join(root, "b", "standin.log")
            second, second_ready = start_demo(os.path.join(root, "b"), "--port-base", str(base),
                                              "--service-log", service_log)
            self.addCleanup(stop_demo, second)
            self.assertIsNotNone(second_ready, "the second demo starts")

            def ports(ready):
                return {ready["web"]["port"], ready["messaging"]["port"], ready["messaging"]["control_port"],
                        ready["files"]["http_port"], ready["files"]["https_port"]}
            self.assertEqual(len(ports(first_ready) | ports(second_ready)), 10, (first_ready, second_ready))
            # Each demo's command reaches its own service, its messaging server's control port included.
            for ready in (first_ready, second_ready):
                state = os.path.dirname(ready["state_file"])
                result = subprocess.run([sys.executable, DEMO_COMMAND, "--state", state, "push", "hello"],
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn("sign in first", result.stderr)

            subprocess.run([sys.executable, DEMO_COMMAND, "--state", os.path.dirname(second_ready["state_file"]),
                            "stop"], capture_output=True, timeout=60)
            self.assertEqual(second.wait(timeout=30), 0)
            console = second.stderr.read()
            self.assertEqual([line.split(":")[1].strip() for line in console.splitlines() if " is taken" in line],
                             ["webapi.py takes free ones", "imserver.py takes free ones",
                              "fileserver.py takes free ones"], console)
            with open(service_log, encoding="utf-8") as log:
                logged = log.read()
            for text in (console, logged):
                self.assertNotIn("Traceback", text)
            self.assertEqual(len(re.findall(r" ERROR cannot listen on 127\.0\.0\.1 port \d+", logged)), 3, logged)


class ServiceThatDoesNotStartTest(unittest.TestCase):
    def test_demo_ends_with_a_message_and_a_status_not_zero(self):
        with tempfile.TemporaryDirectory(prefix="standin-broken-demo-") as root:
            # The certificates' folder cannot be made: no server can start.
            os.makedirs(os.path.join(root, "state"))
            with open(os.path.join(root, "state", "certs"), "w") as blocker:
                blocker.write("not a folder")
            process, ready = start_demo(root)
            try:
                self.assertIsNone(ready)
                self.assertEqual(process.wait(timeout=30), 3)
                self.assertIn("The demo service did not start", process.stderr.read())
            finally:
                stop_demo(process)

    def test_a_server_that_ends_before_it_is_ready_is_named(self):
        with tempfile.TemporaryDirectory(prefix="standin-broken-server-") as root:
            broken = os.path.join(root, "broken.py")
            with open(broken, "w") as script:
                script.write("import sys\nprint('cannot listen: address in use', file=sys.stderr)\nsys.exit(1)\n")
            with self.assertRaises(demo.ServiceDidNotStart) as raised:
                demo.start_on(broken, {"--port": 1})
            self.assertIn("broken.py", str(raised.exception))

    def test_long_texts_are_cut_for_the_console(self):
        self.assertEqual(demo.shortened("short"), "short")
        cut = demo.shortened("长" * 2000)
        self.assertEqual(len(cut), 80)
        self.assertTrue(cut.endswith("…"))
        self.assertEqual(demo.shortened("two\nlines"), "two lines")


if __name__ == "__main__":
    unittest.main()
