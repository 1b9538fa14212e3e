"""The update offer is never buried: with 自动登录 on, the client that the demo starts again
for an offer signs itself in and opens its main window while the updater shows the offer.
The offer must stay above the client's windows until it is answered, also when the user
clicks into the main window, and it keeps the keyboard (on 立即更新) when the main window
appears: Esc answers it as 以后再说. Real programs on an X server of the test's own under
openbox, driven by xdotool. Screenshots: build/screens/offer_*.png."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import test_demo_road as road  # noqa: E402
from test_demo_road import PATIENCE, demo_clients, run, wait_until, xdotool  # noqa: E402

UPGRADE_NOW_MARK = (336 - 5, 305)  # the left side of a focus mark round 立即更新


def stacking():
    """Managed top-level windows, bottom to top, as the window manager stacks them."""
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", run("xprop", "-root", "_NET_CLIENT_LIST_STACKING"))]


def above(upper, lower):
    order = stacking()
    return upper in order and lower in order and order.index(upper) > order.index(lower)


def active():
    """The window that has the keyboard, as the window manager says."""
    found = re.search(r"0x[0-9a-f]+", run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return int(found.group(0), 16) if found else 0


def marked(window, place):
    """Whether a point of the window shows the focus mark's colour."""
    text = run("import", "-window", str(window), "-crop", "1x1+%d+%d" % place, "-depth", "8", "txt:-")
    return "#2F80ED" in text


def screenshot(name):
    os.makedirs(road.SCREENS, exist_ok=True)
    run("import", "-window", "root", os.path.join(road.SCREENS, "offer_%s.png" % name))


@unittest.skipIf(road.missing_tools(), "missing: %s" % ", ".join(road.missing_tools()))
@unittest.skipUnless(os.path.isfile(os.path.join(road.DIST, "kelvora")), "no built installation in " + road.DIST)
class UpdateOfferAbove(road.DemoServiceCase):
    def test_offer_stays_above_the_auto_signed_in_main_window_until_answered(self):
        self.sign_in_automatically()

        # The client starts again, finds the offer and starts the updater, and signs itself in.
        reply = self.service.demo("offer-update")
        self.assertTrue(reply.get("ok"), reply)
        offer = self.service.window("UpgradeForm", program=demo_clients.UPDATER, timeout=30)
        self.assertTrue(offer, "the updater shows the offer")
        main = self.service.window("MultiBrowserForm", timeout=30)
        self.assertTrue(main, "the new client signs itself in and opens its main window")
        offer, main = int(offer), int(main)
        # The main window has been mapped and managed; whatever has the focus, the offer is
        # above it.
        self.assertTrue(wait_until(lambda: main in stacking() and offer in stacking(), PATIENCE))
        self.assertTrue(above(offer, main), "the offer is above the main window: %s" % stacking())
        # ... and the main window that appeared meanwhile has not taken the keyboard from it.
        self.assertTrue(wait_until(lambda: active() == offer, PATIENCE),
                        "the offer has the keyboard, not %#x" % active())
        self.assertTrue(wait_until(lambda: marked(offer, UPGRADE_NOW_MARK), PATIENCE), "立即更新 is marked")
        screenshot("1_after_auto_login")

        # The user works in the main window: it is raised and has the focus; the offer stays on top.
        xdotool("mousemove", "--window", str(main), "600", "20", "click", "1")
        self.assertTrue(wait_until(lambda: run("xdotool", "getactivewindow").strip() == str(main), PATIENCE),
                        "a click gives the main window the focus")
        self.assertTrue(above(offer, main), "the offer stays above the main window: %s" % stacking())
        screenshot("2_main_window_clicked")

        # Back to the offer by the keyboard (the window manager's Alt+Tab); Esc answers it as
        # 以后再说: the updater ends, the client runs on.
        xdotool("key", "--clearmodifiers", "alt+Tab")
        self.assertTrue(wait_until(lambda: active() == offer, PATIENCE), "Alt+Tab gives the offer the keyboard")
        screenshot("3_back_by_alt_tab")
        xdotool("key", "--clearmodifiers", "Escape")
        self.assertTrue(wait_until(lambda: not demo_clients.running(self.service.install, demo_clients.UPDATER), PATIENCE),
                        "the updater ends when the offer is declined")
        self.assertTrue(self.service.client_pids(), "the client runs on")


if __name__ == "__main__":
    unittest.main(verbosity=2)
