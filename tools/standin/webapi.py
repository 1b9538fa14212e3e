#!/usr/bin/env python3
"""Stand-in of the service's web API and web application over HTTPS, and the same over
plain HTTP on a second port of the same host.

Serves the signed GET methods under the API path, the web pages under the web domain,
message-category pictures, and a control endpoint (/__control) for tests. Each page it
serves is logged with the scheme it came over and the names of the cookies it carried.
Prints "READY {json}" once listening; ends on SIGTERM."""

import argparse
import html
import json
import os
import threading
import urllib.parse
from http.cookies import SimpleCookie

import pictures
import signing
import standin_common as common
from webapi_service import (WRONG_SHAPES, WRONG_SHAPE_VARIANTS, ApiError, WebApiService,
                            envelope, error_envelope)

log = common.setup_logging("webapi")

PAGES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
PAGE_ROUTES = {"/": "index.html", "/index.html": "index.html", "/settings": "settings.html",
               "/settings.html": "settings.html", "/msgstatus": "msgstatus.html",
               "/msgstatus.html": "msgstatus.html", "/notification": "notification.html",
               "/bridge.js": "bridge.js", "/register": "simple.html",
               "/resetPassword": "simple.html", "/helpCenter/list": "simple.html",
               "/tabs": "tabs.html", "/tabpage": "tabpage.html",
               "/sell/order/add": "simple.html", "/form": "form.html", "/404": "404.html",
               "/open": "open.html", "/frame": "frame.html", "/links": "links.html"}
# The titles of the pages that stand in for parts of the web application not built here.
PAGE_TITLES = {"/register": "免费注册", "/resetPassword": "找回密码", "/helpCenter/list": "帮助中心",
               "/sell/order/add": "新增销售订单"}
CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".js": "application/javascript; charset=utf-8"}
NOT_JSON_BODY = "<html><body><h1>502 Bad Gateway</h1></body></html>"


class WebApiHandler(common.QuietHandler):
    @property
    def service(self):
        return self.server.service

    def scheme(self):
        return "https" if self.server.tls_context is not None else "http"

    def base_url(self):
        return self.scheme() + "://" + self.headers.get("Host", "localhost:%d" % self.server.port)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == self.server.api_path:
            self.answer_api(url.query)
        elif url.path == "/__control":
            self.send_json(200, self.service.snapshot())
        elif url.path.startswith("/avatar/"):
            self.answer_picture(url.path[len("/avatar/"):])
        elif url.path == "/redirect":
            target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.send_body(302, "<html>moved</html>", "text/html", [("Location", target)])
        elif url.path in PAGE_ROUTES:
            self.answer_page(url.path, PAGE_ROUTES[url.path])
        else:  # the service's own "not found" page, with the status that says so
            self.answer_page(url.path, "404.html", status=404, recorded=False)

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        try:
            command = self.read_json_body()
        except ValueError:
            self.send_json(400, {"error": "body is not JSON"})
            return
        if path == "/__control":
            self.service.apply_control(command)
            log.info("control: %s", sorted(command))
            self.send_json(200, self.service.snapshot())
        elif path == "/__report":
            self.service.add_report(command)
            self.send_json(200, {"ok": True})
        else:
            self.send_body(404, "", "text/plain")

    # ----- web API -----

    def answer_api(self, query):
        method = signing.url_decode(dict(signing.split_query(query)).get("_mt", "")).decode("utf-8", "replace")
        behaviour = self.service.take_behaviour(method)
        status = 200
        if behaviour is not None:
            log.info("%s: %s", method, behaviour.get("mode"))
            if self.misbehave(method, behaviour):
                return
            status = int(behaviour.get("status", 200))
        _, reply = self.service.call(query, self.base_url())
        self.send_json(status, reply)

    def misbehave(self, method, behaviour):
        """Applies a test's misbehaviour; True when the call has been answered (or dropped)."""
        mode = behaviour.get("mode")
        status = int(behaviour.get("status", 200))
        if mode == "hang":
            self.server.stopping.wait(float(behaviour.get("seconds", 30)))
            self.abort_connection()
        elif mode in ("close", "refuse"):
            self.abort_connection()
        elif mode == "nonjson":
            self.send_body(status, behaviour.get("body", NOT_JSON_BODY), "text/html")
        elif mode == "wrongshape":
            variant = behaviour.get("variant")
            if variant:
                reply = WRONG_SHAPE_VARIANTS[variant]
            else:
                reply = dict(envelope())
                reply.update(WRONG_SHAPES.get(method, WRONG_SHAPE_VARIANTS["stat_text"]))
            self.send_json(status, reply)
        elif mode == "reply":
            self.send_json(status, behaviour.get("reply"))
        elif mode == "error":
            error = ApiError(int(behaviour.get("code", -100)), behaviour.get("tip"))
            self.send_json(status, error_envelope(error))
        elif mode == "redirect":
            self.send_body(int(behaviour.get("status", 302)), "<html>moved</html>", "text/html",
                           [("Location", behaviour.get("location", "/"))])
        else:
            return False  # "status": answer normally with that HTTP status
        return True

    # ----- pictures and pages -----

    def answer_picture(self, name):
        if name.startswith("missing"):
            self.send_body(404, "<html>no such picture</html>", "text/html")
            return
        body = pictures.solid_png(name)
        if name.startswith("cut"):  # announces the whole picture, sends half, and closes
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.abort_connection()
            return
        self.send_body(200, body, "image/png")

    def answer_page(self, path, file_name, status=200, recorded=True):
        if recorded:
            self.service.add_page(path)
        with open(os.path.join(PAGES_DIR, file_name), encoding="utf-8") as page:
            text = page.read()
        cookie = SimpleCookie()
        try:
            cookie.load(self.headers.get("Cookie", ""))
        except Exception:  # a cookie header we cannot read shows no user
            cookie = SimpleCookie()
        log.info("page %s over %s, cookies: %s", self.path, self.scheme(), " ".join(sorted(cookie)) or "none")
        user = self.service.user_for_token(cookie["kvr_wtk"].value) if "kvr_wtk" in cookie else None
        shown = "%s (%s, id %d)" % (user["name"], user["mobile"], user["uid"]) if user else "未登录"
        text = text.replace("{{user}}", html.escape(shown)).replace("{{path}}", html.escape(path))
        text = text.replace("{{title}}", html.escape(PAGE_TITLES.get(path, path)))
        extension = os.path.splitext(file_name)[1]
        self.send_body(status, text, CONTENT_TYPES.get(extension, "text/plain"))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--http-port", type=int, default=0, help="the same over plain HTTP (0: any free port)")
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--signing-key", default=signing.DEFAULT_SIGNING_KEY)
    parser.add_argument("--api-path", default="/web.api")
    parser.add_argument("--im-secret", default="", help="secret shared with the messaging stand-in")
    parser.add_argument("--im-host", default="127.0.0.1")
    parser.add_argument("--im-port", type=int, default=0)
    parser.add_argument("--offer", default="", help="JSON object merged into the update offer")
    parser.add_argument("--method", action="append", default=[], metavar="NAME=MODE",
                        help="misbehaviour of one method (hang, close, nonjson, wrongshape)")
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    common.exit_on_signals()
    startup = {"im": {"priorIp": arguments.im_host, "backupIp": arguments.im_host,
                      "port": arguments.im_port},
               "offer": json.loads(arguments.offer) if arguments.offer else {},
               "methods": {}}
    for item in arguments.method:
        name, _, mode = item.partition("=")
        startup["methods"][name] = {"mode": mode}
    service = WebApiService(arguments.signing_key, arguments.im_secret, startup)
    stopping = threading.Event()
    tls_context = common.server_tls_context(arguments.cert, arguments.key)
    with common.exit_when_it_cannot_listen(log, arguments.port, arguments.http_port):
        server = common.StandinHTTPServer(arguments.port, WebApiHandler, tls_context)
        plain = common.StandinHTTPServer(arguments.http_port, WebApiHandler)
    for each in (server, plain):
        each.service = service
        each.api_path = arguments.api_path
        each.stopping = stopping
    host = "localhost:%d" % server.port
    common.announce_ready({"port": server.port, "http_port": plain.port, "base_domain": host,
                           "base_api_uri": host + arguments.api_path})
    log.info("listening on 127.0.0.1:%d (https) and 127.0.0.1:%d (http)", server.port, plain.port)
    threading.Thread(target=plain.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        stopping.set()
        plain.shutdown()
        plain.server_close()
        server.server_close()


if __name__ == "__main__":
    main()
