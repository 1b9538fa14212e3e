import hashlib
import http.client
import json
import re
import socket
import ssl
import time
import unittest
import urllib.parse

from standin_testlib import ServerTestCase, client_tls_context

import signing
import webapi_service

KEY = signing.DEFAULT_SIGNING_KEY


class SigningTest(unittest.TestCase):
    def test_logout_example_signature(self):
        # The logout example before any login: the pairs without separators, then the key.
        params = {"_aid": "600", "_ch": "wap", "_domid": "2000", "_ft": "json",
                  "_mt": "user.logout", "_sm": "md5", "_ts": "1700000000000"}
        text = "_aid=600_ch=wap_domid=2000_ft=json_mt=user.logout_sm=md5_ts=1700000000000" + KEY
        expected = hashlib.md5(text.encode()).hexdigest()
        self.assertEqual(signing.signature(params, KEY), expected)
        self.assertEqual(signing.signed_query(params, KEY),
                         "_aid=600&_ch=wap&_domid=2000&_ft=json&_mt=user.logout&_sm=md5"
                         "&_ts=1700000000000&_sig=" + expected)

    def test_values_enter_the_signature_decoded(self):
        cases = [("a%20b", b"a b"), ("a+b", b"a b"), ("%7B%22x%22%3A1%7D", b'{"x":1}'),
                 ("100%", b"100%"), ("%zz", b"%zz"), ("%4", b"%4"), ("%e4%b8%ad", "中".encode())]
        for raw, decoded in cases:
            with self.subTest(raw=raw):
                self.assertEqual(signing.url_decode(raw), decoded)
                expected = hashlib.md5(b"v=" + decoded + KEY.encode()).hexdigest()
                self.assertEqual(signing.signature({"v": raw}, KEY), expected)

    def test_names_sort_by_bytes(self):
        params = {"mobile": "1", "_uid": "2", "Zed": "3", "_aid": "4"}
        text = "Zed=3_aid=4_uid=2mobile=1" + KEY
        self.assertEqual(signing.signature(params, KEY), hashlib.md5(text.encode()).hexdigest())


class WebApiTest(ServerTestCase):
    script = "webapi.py"
    arguments = ("--im-port", "7443", "--im-secret", "s3cret")

    def setUp(self):
        self.control({"reset": True})

    # ----- helpers -----

    def connection(self, timeout=5):
        return http.client.HTTPSConnection("localhost", self.info["port"], timeout=timeout,
                                           context=client_tls_context())

    def get(self, path, headers=None, timeout=5):
        conn = self.connection(timeout)
        try:
            conn.request("GET", path, headers=headers or {})
            response = conn.getresponse()
            return response.status, response.read(), response
        finally:
            conn.close()

    def control(self, command):
        conn = self.connection()
        conn.request("POST", "/__control", json.dumps(command), {"Content-Type": "application/json"})
        reply = json.loads(conn.getresponse().read())
        conn.close()
        return reply

    def call(self, method, params=None, token=None, uid=None, key=KEY, timeout=5):
        query = {"_aid": "600", "_ch": "wap", "_domid": "2000", "_ft": "json", "_mt": method,
                 "_sm": "md5", "_ts": "%d000" % int(time.time())}
        if token:
            query["_tk"] = token
        if uid:
            query["_uid"] = str(uid)
        query.update(params or {})
        status, body, _ = self.get("/web.api?" + signing.signed_query(query, key), timeout=timeout)
        return status, body

    def call_json(self, *args, **kwargs):
        status, body = self.call(*args, **kwargs)
        self.assertEqual(status, 200)
        return json.loads(body)

    def login(self):
        reply = self.call_json("user.wapLogin", {"mobile": "13800000001",
                                                 "password": webapi_service.password_digest("kelvora123")})
        return reply["content"][0]

    # ----- tests -----

    def test_login_road_and_signed_in_methods(self):
        user = self.login()
        self.assertEqual(user["userId"], 10001)
        token = user["token"]
        tenants = self.call_json("tenant.service.queryCurrentTenantList", token=token, uid=10001)
        self.assertEqual(tenants["stat"]["code"], 0)
        flagged = [t["id"] for t in tenants["content"][0]["tenantList"] if t["currentTenantFlag"]]
        self.assertEqual(flagged, [501])

        im = self.call_json("user.imLogin", token=token, uid=10001)["content"][0]
        self.assertEqual((im["priorIp"], im["port"], im["resultCode"]), ("127.0.0.1", 7443, 0))
        self.assertEqual(im["imToken"], webapi_service.im_token_for("s3cret", 10001))

        change = self.call_json("tenant.service.userChangeTenant", {"newTenantId": "502"},
                                token=token, uid=10001)
        self.assertEqual((change["stat"]["stateList"][0]["code"], change["content"][0]["value"]), (0, True))
        refused = self.call_json("tenant.service.userChangeTenant", {"newTenantId": "999"},
                                 token=token, uid=10001)
        self.assertFalse(refused["content"][0]["value"])

        request = urllib.parse.quote(json.dumps({"allCategory": 1}, indent=3) + "\n", safe="*-._")
        categories = self.call_json("saasmsgcenter.queryMessageCategoryList", {"request": request},
                                    token=token, uid=10001)
        items = categories["content"][0]["messageCategoryList"]
        self.assertEqual([item["type"] for item in items], [1, 2, 3])
        base = "https://localhost:%d/avatar/" % self.info["port"]
        self.assertEqual(items[0]["avatar"], base + "notice.png")

        logout = self.call_json("user.logout", token=token, uid=10001)
        self.assertEqual(logout["stat"]["code"], 0)
        after = self.call_json("user.imLogin", token=token, uid=10001)
        self.assertEqual(after["stat"]["code"], -360)

        recorded = self.control({})["requests"]
        self.assertTrue(all(r["signature_ok"] for r in recorded))
        self.assertEqual(recorded[1]["names"][:3], ["_aid", "_ch", "_domid"])

    def test_refusals_use_the_envelope(self):
        digest = webapi_service.password_digest
        cases = [
            ("bad signature", "user.logout", {}, "0" * 32, {"code": -180}),
            ("unknown method", "user.nothing", {}, KEY, {"code": -120}),
            ("wrong password", "user.wapLogin", {"mobile": "13800000001", "password": digest("x")}, KEY,
             {"code": 0, "state": 1001}),
            ("unknown mobile", "user.wapLogin", {"mobile": "1", "password": digest("x")}, KEY, {"code": -250}),
            ("wrong SMS code", "user.dynamicPasswordRegisterOrLogin4Wap", {"_pn": "13800000001", "_dyn": "1"},
             KEY, {"code": -260}),
            ("no token", "user.imLogin", {}, KEY, {"code": -360}),
        ]
        for name, method, params, key, expected in cases:
            with self.subTest(name):
                stat = self.call_json(method, params, key=key)["stat"]
                self.assertEqual(stat["code"], expected["code"])
                if "state" in expected:
                    self.assertEqual(stat["stateList"][0]["code"], expected["state"])
                    self.assertTrue(stat["stateList"][0]["defaultTip"])

    def test_sms_road(self):
        sent = self.call_json("user.requestSmsPassword", {"mobile": "13800000002", "smsType": "LOGIN"})
        self.assertEqual(sent["stat"]["code"], 0)
        reply = self.call_json("user.dynamicPasswordRegisterOrLogin4Wap", {"_pn": "13800000002", "_dyn": "654321"})
        self.assertEqual(reply["content"][0]["uid"], 10002)
        tenants = self.call_json("tenant.service.queryCurrentTenantList",
                                 token=reply["content"][0]["token"], uid=10002)
        self.assertEqual(tenants["content"][0]["tenantList"], [])
        self.assertEqual(self.control({})["sms_sent"], ["13800000002"])

    def test_offer_is_controlled(self):
        self.assertEqual(self.call_json("resourcecenter.getMaxVersionOnlineUpgrade",
                                        {"version": "1.4.6.0"})["content"][0]["version"], "1040600")
        offer = {"downloadUrl": "https://localhost:1/p.zip", "md5": "ab", "version": "1040601",
                 "versionName": "1.4.6.1", "desc": "修复", "forceUpgrade": True}
        self.control({"offer": offer})
        self.assertEqual(self.call_json("resourcecenter.getMaxVersionOnlineUpgrade",
                                        {"version": "1.4.6.0"})["content"][0], offer)

    def test_misbehaviours(self):
        method = "resourcecenter.getMaxVersionOnlineUpgrade"
        self.control({"methods": {method: {"mode": "nonjson"}}})
        status, body = self.call(method)
        self.assertRaises(ValueError, json.loads, body)

        self.control({"methods": {method: {"mode": "wrongshape"}}})
        reply = self.call_json(method)
        self.assertEqual(reply["stat"]["code"], 0)
        self.assertIsInstance(reply["content"][0]["version"], dict)

        self.control({"methods": {method: {"mode": "wrongshape", "variant": "root_array"}}})
        self.assertEqual(self.call_json(method), [1, 2, 3])

        self.control({"methods": {method: {"mode": "error", "code": -999}}})
        self.assertEqual(self.call_json(method)["stat"]["code"], -999)

        self.control({"methods": {method: {"mode": "status", "status": 500}}})
        status, body = self.call(method)
        self.assertEqual((status, json.loads(body)["stat"]["code"]), (500, 0))

        self.control({"methods": {method: {"mode": "close"}}})
        with self.assertRaises((http.client.HTTPException, ConnectionError, ssl.SSLError)):
            self.call(method)

        self.control({"methods": {method: {"mode": "hang", "seconds": 5}}})
        started = time.monotonic()
        with self.assertRaises((socket.timeout, TimeoutError)):
            self.call(method, timeout=0.5)
        self.assertLess(time.monotonic() - started, 3)

    def test_misbehaviour_for_a_number_of_calls(self):
        self.login()
        self.control({"methods": {"user.logout": {"mode": "error", "code": -100, "times": 2}}})
        codes = [self.call_json("user.logout")["stat"]["code"] for _ in range(3)]
        self.assertEqual(codes, [-100, -100, 0])

    def test_pictures_and_pages(self):
        status, body, response = self.get("/avatar/order.png")
        self.assertEqual((status, body[:4], response.getheader("Content-Type")), (200, b"\x89PNG", "image/png"))
        self.assertEqual(self.get("/avatar/missing.png")[0], 404)
        with self.assertRaises(http.client.IncompleteRead):
            self.get("/avatar/cut.png")
        status, _, response = self.get("/redirect?to=ftp%3A%2F%2Flocalhost%2Fx.png")
        self.assertEqual((status, response.getheader("Location")), (302, "ftp://localhost/x.png"))

        token = self.login()["token"]
        status, body, _ = self.get("/", {"Cookie": "kvr_wtk=%s; _uid=10001" % token})
        self.assertEqual(status, 200)
        self.assertIn("13800000001", body.decode())
        self.assertIn("未登录", self.get("/")[1].decode())
        for page, function in [("/settings.html", "onSettingsUpdate"), ("/msgstatus.html", "onMsgStatusUpdate")]:
            self.assertIn(function, self.get(page)[1].decode())
        self.assertIn("CefWebInstance.call", self.get("/bridge.js")[1].decode())

    def test_the_same_pages_over_plain_http(self):
        # The service's host on another port, over plain http: what a page can send the top
        # level to.
        token = self.login()["token"]
        conn = http.client.HTTPConnection("127.0.0.1", self.info["http_port"], timeout=5)
        try:
            conn.request("GET", "/", headers={"Cookie": "kvr_wtk=%s" % token})
            response = conn.getresponse()
            self.assertEqual(response.status, 200)
            self.assertIn("13800000001", response.read().decode())
        finally:
            conn.close()
        self.assertNotEqual(self.info["http_port"], self.info["port"])

    def test_not_found_is_the_services_page_in_chinese(self):
        # The client goes to /404 after a failed load: the page itself is there (200); any
        # other unknown address answers the same page with 404.
        for path, status in [("/404", 200), ("/no/such/page?x=1", 404)]:
            with self.subTest(path):
                answered, body, response = self.get(path)
                self.assertEqual((answered, response.getheader("Content-Type")), (status, "text/html; charset=utf-8"))
                self.assertIn('<html lang="zh-CN">', body.decode())
                self.assertIn("<title>页面不存在</title>", body.decode())

    def test_home_page_opens_service_pages_that_exist(self):
        home = self.get("/")[1].decode()
        listed = re.search(r"var SERVICE_PAGES = \[(.*?)\];", home, re.S)
        self.assertTrue(listed, "the home page lists the pages its button opens")
        pages = re.findall(r"'([^']+)'", listed.group(1))
        self.assertGreaterEqual(len(pages), 8, "enough tabs to overflow the tab strip")
        for page in pages:
            with self.subTest(page):
                status, body, _ = self.get(page)
                self.assertEqual(status, 200)
                self.assertNotIn("页面不存在", body.decode())


if __name__ == "__main__":
    unittest.main()
