#!/usr/bin/env python3
"""How the stand-in's web server (tools/standin/webapi.py, the pages the client shows) takes a
browser's burst of connections: BURST connections requested at once and held open, then each
asked for a page over TLS, last first. Prints, per round, how long until every connection was
established, how many connection requests were dropped and sent again (each costs the browser
a second), how long until every page was served and the slowest single page.

  bench/standin/connection_burst.py [--build build] [--burst 32] [--rounds 5]
"""

import argparse
import os
import statistics
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "standin"))

from connection_burst import Burst  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="the build folder whose test CA program makes the certificates")
    parser.add_argument("--burst", type=int, default=32, help="connections per burst")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--path", default="/bridge.js", help="what each connection asks for")
    arguments = parser.parse_args()
    os.environ["KELVORA_TESTCA"] = os.path.join(os.path.abspath(arguments.build), "tests", "kelvora-testca")
    import standin_testlib  # the test CA is made on first use, with the program named above

    server = standin_testlib.Server("webapi.py")
    try:
        print("%d connections at once to webapi.py, %d rounds" % (arguments.burst, arguments.rounds))
        print("round  established (ms)  sent again  all served (ms)  slowest page (ms)")
        totals = []
        for number in range(1, arguments.rounds + 1):
            burst = Burst(server.info["port"], arguments.burst, 60)
            try:
                statuses, seconds = burst.ask_each(standin_testlib.client_tls_context(), "localhost",
                                                   arguments.path, 60)
            finally:
                burst.close()
            served = sum(seconds)
            totals.append(burst.connect_seconds + served)
            print("%5d  %16.1f  %10d  %15.1f  %17.1f%s" % (
                number, burst.connect_seconds * 1000, burst.sent_again, served * 1000, max(seconds) * 1000,
                "" if statuses == [200] * arguments.burst else "  (not all answered 200: %s)" % statuses))
        print("median burst, established and served: %.1f ms" % (statistics.median(totals) * 1000))
    finally:
        server.stop()


if __name__ == "__main__":
    main()
