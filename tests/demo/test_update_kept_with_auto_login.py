"""An update is kept for a user who signs in automatically: the client the updater starts
signs itself in at once (its login window closes before it is drawn), and still passes the
update's health check on its own road, so a restart keeps the new version. Real programs on
an X server of the test's own under openbox, driven by xdotool: sign in with 记住密码 and
自动登录, tools/demo offer-update, Enter on 立即更新, tools/demo restart.
Screenshots: build/screens/kept_*.png."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import test_demo_road as road  # noqa: E402
from test_demo_road import demo_clients, demo_package, wait_until, xdotool  # noqa: E402

PASSED = "the update's health check is passed"
UNDONE = ("did not come up", "fails its health check", "going back to the installation before the update")


def screenshot(name):
    os.makedirs(road.SCREENS, exist_ok=True)
    road.run("import", "-window", "root", os.path.join(road.SCREENS, "kept_%s.png" % name))


@unittest.skipIf(road.missing_tools(), "missing: %s" % ", ".join(road.missing_tools()))
@unittest.skipUnless(os.path.isfile(os.path.join(road.DIST, "kelvora")), "no built installation in " + road.DIST)
class UpdateKeptWithAutoLogin(road.DemoServiceCase):
    def said(self, text, since=0):
        return any(text in line for line in self.service.console[since:])

    def test_an_update_installed_under_automatic_login_is_kept_after_a_restart(self):
        self.sign_in_automatically()

        # The client starts again and shows the offer; Enter takes it (立即更新 has the keyboard).
        reply = self.service.demo("offer-update")
        self.assertTrue(reply.get("ok"), reply)
        offered = reply["offer"]["versionName"]
        offer = self.service.window("UpgradeForm", program=demo_clients.UPDATER)
        self.assertTrue(offer, "the updater shows the offer")
        xdotool("windowactivate", "--sync", offer)
        xdotool("key", "Return")
        self.assertTrue(wait_until(lambda: not demo_clients.running(self.service.install, demo_clients.UPDATER)),
                        "the updater finishes")
        self.assertEqual(demo_package.stamped_version(os.path.join(self.service.install, demo_clients.CLIENT)), offered,
                         "the offered version is installed")
        self.assertTrue(self.service.window("MultiBrowserForm"), "the new client signs itself in")
        self.assertTrue(wait_until(lambda: self.said(PASSED)), "the new client passes the health check")
        self.assertFalse(os.path.exists(os.path.join(self.service.install, "download")), "nothing of the update waits")
        screenshot("1_updated_and_signed_in")

        # A restart keeps it: no start undoes an update whose health check passed.
        restarted = len(self.service.console)
        before = self.service.client_pids()
        self.assertTrue(self.service.demo("restart").get("ok"))
        self.assertTrue(wait_until(lambda: self.service.client_pids() and self.service.client_pids() != before),
                        "the client starts again")
        self.assertTrue(self.service.window("MultiBrowserForm"), "the client signs itself in again")
        self.assertTrue(wait_until(lambda: self.service.status()["update_check_versions"][-1:] == [offered]),
                        "the restarted client asks for updates as the version it was offered as")
        self.assertEqual(demo_package.stamped_version(os.path.join(self.service.install, demo_clients.CLIENT)), offered,
                         "the update is kept")
        undone = [line for line in self.service.console[restarted:] if any(text in line for text in UNDONE)]
        self.assertEqual(undone, [], "the restart undoes nothing")
        screenshot("2_restarted")


if __name__ == "__main__":
    unittest.main(verbosity=2)
