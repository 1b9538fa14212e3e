#!/usr/bin/env python3
"""Starts the whole stand-in service for a demo: test CA, web API and pages, messaging server
pushing every few seconds, package server. Writes config.ini ([Server] pointing at it) and
serverca.pem into the installation folder, prints what it started (and a READY line), and runs
until SIGTERM or Ctrl-C, then stops everything it started."""

import argparse
import configparser
import json
import os
import secrets
import ssl
import subprocess
import sys
import urllib.request

import standin_common as common

HERE = os.path.dirname(os.path.abspath(__file__))


def start(script, *arguments):
    process = subprocess.Popen([sys.executable, os.path.join(HERE, script)] + list(arguments),
                               stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("READY "):
        process.kill()
        raise SystemExit("%s did not start" % script)
    return process, json.loads(line[len("READY "):])


def write_config(install_dir, web, ca_file):
    """Sets the [Server] keys of config.ini and keeps everything else in it."""
    path = os.path.join(install_dir, "config.ini")
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str
    config.read(path, encoding="utf-8")
    if not config.has_section("Server"):
        config.add_section("Server")
    config.set("Server", "Protocol", "https")
    config.set("Server", "BaseDomain", web["base_domain"])
    config.set("Server", "BaseApiUri", web["base_api_uri"])
    config.set("Server", "CaFile", ca_file)
    with open(path, "w", encoding="utf-8") as out:
        config.write(out, space_around_delimiters=False)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("install_dir", help="installation folder of the client (e.g. build/dist)")
    parser.add_argument("--state-dir", help="where certificates and packages go (default INSTALL_DIR/standin)")
    parser.add_argument("--push-every", type=float, default=20, help="seconds between demo pushes")
    arguments = parser.parse_args()
    common.exit_on_signals()
    install_dir = os.path.abspath(arguments.install_dir)
    state_dir = os.path.abspath(arguments.state_dir or os.path.join(install_dir, "standin"))
    certs = os.path.join(state_dir, "certs")
    packages = os.path.join(state_dir, "packages")
    os.makedirs(packages, exist_ok=True)
    subprocess.run([os.path.join(HERE, "testca.sh"), certs], check=True)
    cert, key, ca_file = (os.path.join(certs, n) for n in ("server.pem", "server.key", "ca.pem"))
    with open(ca_file, "rb") as ca, open(os.path.join(install_dir, "serverca.pem"), "wb") as out:
        out.write(ca.read())

    secret = secrets.token_hex(16)
    children = []
    try:
        web_process, web = start("webapi.py", "--cert", cert, "--key", key, "--im-secret", secret)
        children.append(web_process)
        web_base = "https://" + web["base_domain"]
        im_process, im = start("imserver.py", "--cert", cert, "--key", key, "--im-secret", secret,
                               "--demo-push-every", str(arguments.push_every), "--web-base", web_base)
        children.append(im_process)
        files_process, files = start("fileserver.py", "--root", packages, "--cert", cert, "--key", key)
        children.append(files_process)

        control = urllib.request.Request(web_base + "/__control", method="POST",
                                         data=json.dumps({"im": {"port": im["port"]}}).encode(),
                                         headers={"Content-Type": "application/json"})
        urllib.request.urlopen(control, context=ssl.create_default_context(cafile=ca_file), timeout=5).read()

        config = write_config(install_dir, web, ca_file)
        summary = {"web": web, "web_base": web_base, "messaging": im, "files": files,
                   "ca_file": ca_file, "config": config, "packages": packages}
        print("Stand-in service:", file=sys.stderr)
        print("  web API and pages  %s (API %s)" % (web_base, "https://" + web["base_api_uri"]), file=sys.stderr)
        print("  messaging server   127.0.0.1:%d (control port %d), a push every %gs"
              % (im["port"], im["control_port"], arguments.push_every), file=sys.stderr)
        print("  package server     %s and %s serving %s" % (files["http_base"], files["https_base"], packages),
              file=sys.stderr)
        print("  test CA            %s (also %s)" % (ca_file, os.path.join(install_dir, "serverca.pem")),
              file=sys.stderr)
        print("  config.ini         %s" % config, file=sys.stderr)
        print("  sign in with       13800000001 / kelvora123 (SMS code 123456)", file=sys.stderr)
        print("  trusted CA         %s (config.ini [Server] CaFile)" % ca_file, file=sys.stderr)
        common.announce_ready(summary)
        for child in children:
            child.wait()
    finally:
        for child in children:
            if child.poll() is None:
                child.terminate()
        for child in children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()


if __name__ == "__main__":
    main()
