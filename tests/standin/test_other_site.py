import os
import re
import unittest
import urllib.error
import urllib.request

from standin_testlib import Server, ServerTestCase, client_tls_context, test_ca


class OtherSiteTest(ServerTestCase):
    """The site that is not the service's: on a host of its own, each page with its title."""

    script = "other_site.py"
    tls = False

    def page(self, path):
        with urllib.request.urlopen(self.info["base"] + path, timeout=5) as reply:
            return reply.status, reply.read().decode("utf-8")

    def test_pages_are_served_from_another_host_than_the_service(self):
        self.assertTrue(self.info["base"].startswith("http://127.0.0.2:"))
        for path, title in (("/looping", "无尽循环"), ("/popups?count=3", "弹窗"), ("/hungry", "吃内存"),
                            ("/greedy", "贪吃"), ("/blobs", "大对象"), ("/plain?n=4", "外站"),
                            ("/opens-on-show?count=3", "显示即弹窗"), ("/hash-flood", "页内跳转"),
                            ("/frame-hash-flood?replace", "框架页内跳转"),
                            ("/title-flood", "标题刷屏")):
            with self.subTest(path):
                status, body = self.page(path)
                self.assertEqual(status, 200)
                self.assertEqual(re.search("<title>(.*?)</title>", body).group(1), title)

    def test_unknown_paths_are_not_found(self):
        with self.assertRaises(urllib.error.HTTPError) as raised:
            self.page("/nothing")
        self.assertEqual(raised.exception.code, 404)


class OtherSiteOverHttpsTest(unittest.TestCase):
    """With the test CA's certificate for 127.0.0.2 the same pages come over HTTPS, which a
    client that trusts the test CA accepts for that address."""

    @classmethod
    def setUpClass(cls):
        ca = test_ca()
        cls.server = Server("other_site.py", "--cert", os.path.join(ca, "other_site.pem"),
                            "--key", os.path.join(ca, "other_site.key"), tls=False)
        cls.info = cls.server.info

    @classmethod
    def tearDownClass(cls):
        assert cls.server.stop() == 0, "the server did not end cleanly on SIGTERM"

    def test_pages_are_served_over_https_for_127_0_0_2(self):
        self.assertTrue(self.info["base"].startswith("https://127.0.0.2:"))
        with urllib.request.urlopen(self.info["base"] + "/opens-on-show?count=30", timeout=5,
                                    context=client_tls_context()) as reply:
            self.assertEqual(reply.status, 200)
            self.assertIn("<title>显示即弹窗</title>", reply.read().decode("utf-8"))
