#!/usr/bin/env python3
"""The whole stand-in service for a demo: test CA, web API and pages, messaging server, package
server. Writes config.ini ([Server] pointing at it) and serverca.pem into the installation
folder, prints what it started (and a READY line), and runs until SIGTERM, Ctrl-C or a "stop"
on its control channel, then stops everything it started.

With --client it also starts the client and keeps serving whatever becomes of it: signing out
restarts the client, an update ends it and starts the new one, all against the same servers,
ports and state. The programs' own log lines reach the console; the rest of what they and their
libraries write goes to logs/console-noise.log in the installation.

The control channel (a Unix-domain socket in the state folder, named in demo.json there) takes
the commands of tools/demo: status, push, offer-update, start, restart, stop."""

import argparse
import configparser
import json
import os
import secrets
import shutil
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.request

import demo_clients
import demo_console
import demo_control
import demo_package
import standin_common as common
from demo_push import push_content, toast_note
from webapi_service import DEFAULT_USERS

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT_VERSION = "1.4.6.0"  # the version a client built here reports when it asks for updates
UPDATE_METHOD = "resourcecenter.getMaxVersionOnlineUpgrade"


SERVER_LOG = None  # where the servers' own log lines go (default: this program's stderr)


def start(script, *arguments):
    """Starts one server: (process, its READY data), or (None, its exit status) when it ended
    before it was ready."""
    process = subprocess.Popen([sys.executable, os.path.join(HERE, script)] + list(arguments),
                               stdout=subprocess.PIPE, stderr=SERVER_LOG, text=True)
    line = process.stdout.readline()
    if not line.startswith("READY "):
        process.kill()
        status = process.wait()
        process.stdout.close()
        return None, status
    return process, json.loads(line[len("READY "):])


class ServiceDidNotStart(Exception):
    """A server of the stand-in service did not start, even on ports of its own choice."""


def start_on(script, ports, *arguments):
    """Starts a server on the ports asked for ({option: port}); when one of them is taken (by
    another demo, say), on free ones of its own choice, all of them."""
    wanted = [str(part) for option, port in ports.items() if port for part in (option, port)]
    if wanted:
        process, ready = start(script, *(wanted + list(arguments)))
        if process is not None:
            return process, ready
        if ready != common.EXIT_CANNOT_LISTEN:
            raise ServiceDidNotStart(script)
        print("  port %s is taken: %s takes free ones" % (
            " or ".join(str(p) for p in ports.values() if p), script), file=sys.stderr, flush=True)
    process, ready = start(script, *arguments)
    if process is None:
        raise ServiceDidNotStart(script)
    return process, ready


def shortened(text, limit=80):
    """One line of at most `limit` characters for the console."""
    line = " ".join(str(text).split())
    return line if len(line) <= limit else line[:limit - 1] + "…"


def read_config(path):
    """The demo installation's config.ini; one that cannot be read is moved aside (named in a
    line on the console) and the demo goes on with the stand-in's settings alone."""
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str
    try:
        config.read(path, encoding="utf-8")
    except (UnicodeDecodeError, configparser.Error) as error:
        aside = "%s.damaged-%d" % (path, int(time.time()))
        os.replace(path, aside)
        print("config.ini could not be read (%s); it was moved to %s and a new one is written."
              % (error.__class__.__name__, aside), file=sys.stderr)
        config = configparser.ConfigParser(interpolation=None)
        config.optionxform = str
    return config


def write_config(install_dir, web, ca_file):
    """Sets the [Server] keys of config.ini and keeps everything else in it."""
    path = os.path.join(install_dir, "config.ini")
    config = read_config(path)
    if not config.has_section("Server"):
        config.add_section("Server")
    config.set("Server", "Protocol", "https")
    config.set("Server", "BaseDomain", web["base_domain"])
    config.set("Server", "BaseApiUri", web["base_api_uri"])
    config.set("Server", "CaFile", ca_file)
    with open(path, "w", encoding="utf-8") as out:
        config.write(out, space_around_delimiters=False)
    return path


def forget_last_update_offer(install_dir):
    """The client shows an optional offer only every few days after the last one it showed;
    the demo offers on request, so the client's record of the last offer is cleared (only
    while no client runs: a running one would write its own record back)."""
    path = os.path.join(install_dir, "config.ini")
    config = read_config(path)
    if not config.has_option("Cache", "lastCheckUpdateTime"):
        return
    config.set("Cache", "lastCheckUpdateTime", "0")
    with open(path, "w", encoding="utf-8") as out:
        config.write(out, space_around_delimiters=False)


def version_code(version_name):
    """"1.4.6.1" -> "1040601", as the client compares versions (each part at most 99)."""
    parts = [p for p in version_name.split(".") if p]
    if len(parts) != 4 or not all(p.isdigit() for p in parts):
        raise ValueError("a version has four numbers, like 1.4.6.1: %r" % version_name)
    a, b, c, d = (min(int(p), 99) for p in parts)
    return str(a * 1000000 + b * 10000 + c * 100 + d)


def socket_path(state_dir):
    """The control socket; Unix socket paths are short, so a deep state folder gets one in /tmp."""
    path = os.path.join(state_dir, "demo.sock")
    if len(path.encode()) < 100:
        return path
    import tempfile
    return os.path.join(tempfile.mkdtemp(prefix="kelvora-demo-"), "demo.sock")


class Demo:
    def __init__(self, arguments):
        self.install_dir = os.path.abspath(arguments.install_dir)
        self.state_dir = os.path.abspath(arguments.state_dir or os.path.join(self.install_dir, "standin"))
        self.dist_dir = os.path.abspath(arguments.dist or self.install_dir)
        self.with_client = arguments.client
        self.push_every = arguments.push_every
        self.port_base = arguments.port_base
        self.test_ca_program = arguments.testca
        self.children = []
        self.stopping = threading.Event()
        self.lock = threading.Lock()  # one command at a time changes the clients or the offer
        self.pushes = []
        self.offers = []
        self.console = None
        self.client_process = None
        self.earlier_clients = []  # clients started before the last one, until they end

    # ----- start -----

    def start(self):
        certs = os.path.join(self.state_dir, "certs")
        self.packages = os.path.join(self.state_dir, "packages")
        os.makedirs(self.packages, exist_ok=True)
        os.makedirs(self.install_dir, exist_ok=True)
        common.make_test_ca(certs, self.test_ca_program)
        cert, key, self.ca_file = (os.path.join(certs, n) for n in ("server.pem", "server.key", "ca.pem"))
        with open(self.ca_file, "rb") as ca, open(os.path.join(self.install_dir, "serverca.pem"), "wb") as out:
            out.write(ca.read())
        self.tls = ssl.create_default_context(cafile=self.ca_file)

        secret = secrets.token_hex(16)
        base = self.port_base
        process, self.web = start_on("webapi.py", {"--port": base, "--http-port": base and base + 5},
                                     "--cert", cert, "--key", key, "--im-secret", secret)
        self.children.append(process)
        self.web_base = "https://" + self.web["base_domain"]
        process, self.im = start_on("imserver.py", {"--port": base and base + 1, "--control-port": base and base + 2},
                                    "--cert", cert, "--key", key, "--im-secret", secret,
                                    "--demo-push-every", str(self.push_every), "--web-base", self.web_base)
        self.children.append(process)
        process, self.files = start_on("fileserver.py", {"--port": base and base + 3, "--tls-port": base and base + 4},
                                       "--root", self.packages, "--cert", cert, "--key", key)
        self.children.append(process)
        self.web_control({"im": {"port": self.im["port"]}})
        self.config = write_config(self.install_dir, self.web, self.ca_file)

        self.socket = socket_path(self.state_dir)
        self.control = demo_control.ControlServer(self.socket, self.handle)
        threading.Thread(target=self.control.serve, daemon=True).start()
        self.state_file = os.path.join(self.state_dir, "demo.json")
        with open(self.state_file, "w", encoding="utf-8") as out:
            json.dump({"pid": os.getpid(), "socket": self.socket, "install_dir": self.install_dir,
                       "web_base": self.web_base, "ca_file": self.ca_file}, out)

    def summary(self):
        return {"web": self.web, "web_base": self.web_base, "messaging": self.im, "files": self.files,
                "ca_file": self.ca_file, "config": self.config, "packages": self.packages,
                "control_socket": self.socket, "state_file": self.state_file}

    def describe(self):
        user = DEFAULT_USERS[0]
        lines = [
            "Stand-in service (runs until Ctrl+C or tools/demo stop):",
            "  web API and pages  %s (API https://%s; plain http on port %d)" % (
                self.web_base, self.web["base_api_uri"], self.web["http_port"]),
            "  messaging server   127.0.0.1:%d (control port %d)%s" % (
                self.im["port"], self.im["control_port"],
                ", a push every %gs" % self.push_every if self.push_every > 0 else ""),
            "  package server     %s serving %s" % (self.files["http_base"], self.packages),
            "  test CA            %s (config.ini [Server] CaFile, and serverca.pem)" % self.ca_file,
            "  config.ini         %s" % self.config,
            "  its log            %s" % (SERVER_LOG.name if SERVER_LOG else "stderr"),
            "  sign in with       %s / %s (SMS code %s)" % (user["mobile"], user["password"], user["sms"]),
        ]
        return "\n".join(lines)

    # ----- the servers' own control channels -----

    def web_control(self, command=None):
        data = json.dumps(command).encode() if command is not None else None
        request = urllib.request.Request(self.web_base + "/__control", data=data,
                                         method="POST" if data else "GET",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self.tls, timeout=5) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def im_control(self, command):
        with socket.create_connection((common.LOOPBACK, self.im["control_port"]), timeout=5) as connection:
            with connection.makefile("rwb") as stream:
                stream.write(json.dumps(command, ensure_ascii=False).encode("utf-8") + b"\n")
                stream.flush()
                return json.loads(stream.readline())

    # ----- the client -----

    def start_client(self):
        if self.console is None:
            noise = os.path.join(self.install_dir, "logs", "console-noise.log")
            self.console = demo_console.Console(noise)
            self.start_session_bus()
        if self.client_process is not None:
            self.earlier_clients.append(self.client_process)
        self.client_process = demo_clients.start_client(self.install_dir, self.console.write_end)
        return self.client_process.pid

    def start_session_bus(self):
        """Without a desktop session bus the clients get one of the demo's own, whose messages
        (service activations, accessibility) go to the noise file, not the console."""
        if os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not shutil.which("dbus-daemon"):
            return
        read_end, write_end = os.pipe()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--print-address=%d" % write_end], pass_fds=(write_end,),
                                    stdin=subprocess.DEVNULL, stdout=self.console.noise, stderr=self.console.noise)
        os.close(write_end)
        with os.fdopen(read_end) as addresses:
            address = addresses.readline().strip()
        if address:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
            self.children.append(self.bus)

    def programs_running(self):
        return {program: demo_clients.running(self.install_dir, program)
                for program in (demo_clients.CLIENT, demo_clients.UPDATER)}

    def restart_client(self):
        if demo_clients.running(self.install_dir, demo_clients.UPDATER):
            raise RuntimeError("the updater is running; let it finish (it starts the client itself)")
        ended = demo_clients.stop(self.install_dir, (demo_clients.CLIENT,))
        self.reap()
        # The client may have been pointed elsewhere, or its settings damaged, meanwhile.
        write_config(self.install_dir, self.web, self.ca_file)
        forget_last_update_offer(self.install_dir)
        return ended, self.start_client()

    def reap(self):
        # Starts that found a client running end at once: reaped here, not left as zombies.
        self.earlier_clients = [process for process in self.earlier_clients if process.poll() is None]
        if self.client_process is not None and self.client_process.poll() is not None:
            self.client_process = None

    # ----- commands -----

    def handle(self, request):
        command = request.get("cmd")
        if command == "status":
            return self.status()
        if command == "push":
            return self.push(request)
        if command == "offer-update":
            with self.lock:
                return self.offer_update(request)
        if command == "restart":
            if not self.with_client:
                return {"ok": False, "error": "this demo service was started without a client (--client)"}
            with self.lock:
                ended, pid = self.restart_client()
            return {"ok": True, "ended": ended, "pid": pid,
                    "text": "Client started again (pid %d)%s." % (pid, ", after ending pid %s" % ended if ended else "")}
        if command == "start":
            if not self.with_client:
                return {"ok": False, "error": "this demo service was started without a client (--client)"}
            with self.lock:
                pid = self.start_client()
            return {"ok": True, "pid": pid,
                    "text": "Client started (pid %d) as a user starts it, whatever runs: a client that runs already "
                            "is brought forward, and during an update the start waits for it." % pid}
        if command == "stop":
            self.stopping.set()
            return {"ok": True, "text": "The demo is stopping."}
        return {"ok": False, "error": "unknown command %r" % command}

    def push(self, request):
        state = self.im_control({"cmd": "state"})
        targets = [c for c in state["connections"] if c["logged_in"]]
        if not targets:
            return {"ok": False, "error": "no client is signed in to the messaging server yet: sign in first"}
        number = len(self.pushes) + 1
        content = push_content(number, self.web_base, request.get("text"), request.get("title"), request.get("type"),
                               request.get("detail"))
        sent = []
        for connection in targets:
            answer = self.im_control({"cmd": "push", "conn": connection["id"], "to": connection["user_id"] or 0,
                                      "content": content})
            if answer.get("ok"):
                sent.append(connection["id"])
        message_type = content["metadata"]["messageType"]
        note = toast_note(self.web_control()["categories"], message_type)
        record = {"number": number, "title": content["msgTitle"], "text": content["msgContent"],
                  "type": message_type, "toast": note is None, "connections": sent, "time": time.time()}
        self.pushes.append(record)
        text = "Pushed \"%s\" (%s, %s) to %d signed-in connection(s)." % (
            shortened(record["text"]), shortened(record["title"], 40), content["metadata"]["messageTypeName"], len(sent))
        return {"ok": bool(sent), "push": record, "text": text + ("\n" + note if note else "")}

    def offer_update(self, request):
        restart = self.with_client and request.get("restart", True)
        if restart and demo_clients.running(self.install_dir, demo_clients.UPDATER):
            raise RuntimeError("the updater is running; let it finish first")
        installed = self.installed_version()
        version_name = request.get("version") or self.next_version_name(installed)
        code = version_code(version_name)
        if int(code) <= int(version_code(installed)):
            raise ValueError("the client runs %s: offer a higher version" % installed)
        file_name = "kelvora-%s.zip" % version_name
        md5, size = demo_package.build_package(self.dist_dir, os.path.join(self.packages, file_name), version_name,
                                               request.get("replace"))
        address = "%s/%s" % (self.files["http_base"], file_name)
        if request.get("hold"):
            # Half at once, then a byte a second (no stall) until the time or a release file.
            address += "?gate=1&trickle=1&hold=%g" % float(request["hold"])
        offer = {"downloadUrl": address, "md5": md5, "version": code,
                 "versionName": version_name, "forceUpgrade": bool(request.get("force")),
                 "desc": request.get("desc") or "演示更新 %s：由当前构建打包" % version_name}
        # The offer answers the next update check only: the client that the update starts
        # again asks too, and must then hear that it is up to date.
        self.web_control({"next_offer": offer})
        record = dict(offer, size=size, time=time.time(), package=file_name)
        self.offers.append(record)
        text = ["Offered version %s (code %s%s): %s, %.1f MB, MD5 %s." % (
            version_name, code, ", forced" if offer["forceUpgrade"] else "", offer["downloadUrl"],
            size / 1e6, md5)]
        restarted = None
        if restart:
            ended, pid = self.restart_client()
            restarted = pid
            text.append("The client checks for updates when it starts: it was started again (pid %d), "
                        "and the updater's window shows the offer in a moment." % pid)
        else:
            text.append("The offer answers the client's next update check, which it makes when it starts: "
                        "sign out (user menu, 退出登录) or start the client again%s." % (
                            " (tools/demo restart)" if self.with_client else ""))
        return {"ok": True, "offer": record, "restarted": restarted, "text": "\n".join(text)}

    def installed_version(self):
        """The version the installation's client reports (an update may have brought a newer one)."""
        client = os.path.join(self.install_dir, demo_clients.CLIENT)
        return (demo_package.stamped_version(client) if os.path.isfile(client) else None) or CLIENT_VERSION

    def next_version_name(self, installed):
        """1.4.6.1, then .2, ...: above the installed version and every earlier offer."""
        last = max([int(version_code(installed))] + [int(o["version"]) for o in self.offers])
        number = len(self.offers) + 1
        while int(version_code("1.4.6.%d" % number)) <= last:
            number += 1
        return "1.4.6.%d" % number

    def status(self):
        web = self.web_control()
        im = self.im_control({"cmd": "state"})
        self.reap()
        pending = web["next_offer"]
        checks = [r for r in web["requests"] if r["method"] == UPDATE_METHOD]
        sign_ins = [r for r in web["requests"] if r["method"] in ("user.wapLogin", "user.dynamicPasswordRegisterOrLogin4Wap")]
        programs = self.programs_running()
        backups = sorted(n for n in os.listdir(self.install_dir) if n.startswith("kelvora") and n[7:15].isdigit())
        data = {"service": self.summary(), "programs": programs, "connections": im["connections"],
                "pushes": self.pushes, "offers": self.offers, "offer_pending": pending is not None,
                "update_checks": len(checks), "sign_ins": len(sign_ins),
                "update_check_versions": [r.get("params", {}).get("version") for r in checks], "api_requests": len(web["requests"]),
                "backups": backups, "install_dir": self.install_dir, "service_pages": web["pages"]}
        logged_in = [c for c in im["connections"] if c["logged_in"]]
        lines = [self.describe(), "Now:",
                 "  client             %s" % (", ".join("pid %d" % p for p in programs["kelvora"]) or "not running"),
                 "  updater            %s" % (", ".join("pid %d" % p for p in programs["Novasel"]) or "not running"),
                 "  web API            %d request(s), %d sign-in(s), %d update check(s)" % (
                     len(web["requests"]), len(sign_ins), len(checks)),
                 "  messaging          %d connection(s), signed in: %s" % (
                     len(im["connections"]), ", ".join("user %s" % c["user_id"] for c in logged_in) or "none"),
                 "  pushes sent        %d%s" % (len(self.pushes), (", last: " + shortened(self.pushes[-1]["text"])) if self.pushes else "")]
        if self.offers:
            last = self.offers[-1]
            lines.append("  update offer       %s (%s)" % (
                last["versionName"], "waiting for the next check" if pending else "answered"))
        else:
            lines.append("  update offer       none (the client %s is up to date)" % self.installed_version())
        lines.append("  installation       %s%s" % (self.install_dir, (", backups of earlier versions: " + ", ".join(backups)) if backups else ""))
        return {"ok": True, "data": data, "text": "\n".join(lines)}

    # ----- run and stop -----

    def watch(self):
        """Runs until stopped; says when the client has gone while the service stays."""
        client_seen = self.with_client
        gone_since = None
        while not self.stopping.wait(0.5):
            for child in self.children:
                if child.poll() is not None:
                    raise SystemExit("a stand-in server ended unexpectedly (exit code %s)" % child.returncode)
            if not self.with_client:
                continue
            self.reap()
            programs = self.programs_running()
            if programs["kelvora"] or programs["Novasel"]:
                client_seen, gone_since = True, None
            elif client_seen:
                gone_since = gone_since or time.monotonic()
                if time.monotonic() - gone_since > 2:
                    client_seen = False
                    print("The client has ended; the demo service keeps running. tools/demo restart starts "
                          "the client again; Ctrl+C or tools/demo stop ends the demo.", file=sys.stderr, flush=True)

    def stop(self):
        if self.with_client:
            demo_clients.stop(self.install_dir)
        if hasattr(self, "control"):
            self.control.close()
            try:
                os.unlink(self.state_file)
            except OSError:
                pass
        for child in self.children:
            if child.poll() is None:
                child.terminate()
        for child in self.children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
        if self.console is not None:
            self.console.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("install_dir", help="installation folder of the client (e.g. build/demo)")
    parser.add_argument("--state-dir", help="certificates, packages, control socket (default INSTALL_DIR/standin)")
    parser.add_argument("--push-every", type=float, default=0, help="seconds between automatic pushes (0: none)")
    parser.add_argument("--client", action="store_true", help="start the client and serve it until the demo ends")
    parser.add_argument("--dist", help="built installation folder that update packages are made of "
                                       "(default: the installation folder)")
    parser.add_argument("--testca", metavar="PROGRAM", help="the test CA program of the build the demo runs "
                        "(BUILD/tests/kelvora-testca; default: what %s names)" % common.TEST_CA_VARIABLE)
    parser.add_argument("--service-log", help="file for the servers' own log lines (default: stderr)")
    parser.add_argument("--no-ready", action="store_true", help="no READY line (for a console)")
    parser.add_argument("--port-base", type=int, default=0,
                        help="web API on this port, messaging on the next two, packages on the two after, "
                             "the web API over plain http on the one after (0: any free ports)")
    arguments = parser.parse_args()
    common.exit_on_signals()
    global SERVER_LOG
    if arguments.service_log:
        os.makedirs(os.path.dirname(os.path.abspath(arguments.service_log)), exist_ok=True)
        SERVER_LOG = open(arguments.service_log, "a", encoding="utf-8", buffering=1)
    log_start = SERVER_LOG.tell() if SERVER_LOG else 0
    demo = Demo(arguments)
    try:
        try:
            demo.start()
        except ServiceDidNotStart as failure:
            print("The demo service did not start: %s ended before it was ready.%s" % (
                failure, last_log_lines(arguments.service_log, log_start)), file=sys.stderr, flush=True)
            return 3
        except (OSError, RuntimeError, subprocess.CalledProcessError) as failure:
            print("The demo service did not start: %s" % failure, file=sys.stderr, flush=True)
            return 3
        print(demo.describe(), file=sys.stderr, flush=True)
        if not arguments.no_ready:
            common.announce_ready(demo.summary())
        if demo.with_client:
            pid = demo.start_client()
            print("Client started (pid %d). In another terminal: tools/demo push \"text\", tools/demo offer-update, "
                  "tools/demo status, tools/demo stop." % pid, file=sys.stderr, flush=True)
        demo.watch()
    finally:
        demo.stop()
    return 0


def last_log_lines(path, offset, count=12):
    """What the servers logged since `offset` (their last lines), for the console."""
    if not path:
        return " Its output is above."
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            log.seek(offset)
            lines = log.read().splitlines()[-count:]
    except OSError:
        lines = []
    text = " Its log is %s" % path
    return text + (":\n" + "\n".join("  | " + line for line in lines) if lines else ".")


if __name__ == "__main__":
    sys.exit(main())
