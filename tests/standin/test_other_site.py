import re
import urllib.error
import urllib.request

from standin_testlib import ServerTestCase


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
                            ("/greedy", "贪吃"), ("/blobs", "大对象"), ("/plain?n=4", "外站")):
            with self.subTest(path):
                status, body = self.page(path)
                self.assertEqual(status, 200)
                self.assertEqual(re.search("<title>(.*?)</title>", body).group(1), title)

    def test_unknown_paths_are_not_found(self):
        with self.assertRaises(urllib.error.HTTPError) as raised:
            self.page("/nothing")
        self.assertEqual(raised.exception.code, 404)
