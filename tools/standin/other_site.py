#!/usr/bin/env python3
"""A site that is not the service's, for the tests: pages that misbehave the way pages of the
web can. HTTP on 127.0.0.2 (another host than the service's, so the client treats its pages
as another site's), HTTPS with --cert and --key (a page of the service, served over HTTPS, may
hold only a frame over HTTPS). Prints "READY {json}" once listening; ends on SIGTERM.

  other_site.py [--port 0] [--cert other_site.pem --key other_site.key]

READY: {"port": N, "base": "http(s)://127.0.0.2:N"}. Pages:
  /looping      "无尽循环": paints itself, then runs a script that never ends
  /popups?count=N
                "弹窗": asks for N windows as it loads (no click of the user); the whole page is
                one button that asks for two windows (/plain?n=1, /plain?n=2) when clicked
  /hungry       "吃内存": takes 50 MiB more every 100 ms, each byte written
  /greedy       "贪吃": takes memory as fast as it can (64 MiB arrays, each byte written) in
                one loop that never returns to the page's event loop
  /workers?count=N
                "多线程吃内存": N workers (4 without count), each taking memory as fast as it can
                (64 MiB arrays, each byte written) in a loop that never ends
  /blobs        "大对象": keeps a new Blob of 10 MB every 20 ms, made of one string it keeps
                (the engine holds a Blob's bytes in its network process, not in the page's)
  /hash-flood[?replace]
                "页内跳转" (colour #c0392b): paints itself, then assigns location.hash in a loop that
                never ends (each assignment a navigation within the page); with "replace" it calls
                location.replace('#...') instead (no history entry)
  /frame-hash-flood[?replace]
                "框架页内跳转" (colour #c0392b): a frame of /hash-flood (with the same query)
  /title-flood  "标题刷屏" (colour #00838f): sets its title a thousand times every 10 ms, for ever,
                returning to its event loop in between
  /plain?n=K    "外站 K": a page of colour hsl((K * 137) mod 360, 65 %, 45 %)
  /opens-on-show?count=N
                "显示即弹窗" (colour #6a4c93): asks for N windows (/plain?n=200.., without a
                referrer) each time it is shown, also when it comes back from the history (the
                "pageshow" event)
  /hungry-on-return?leave=ADDRESS[&at-once=M]
                "回来吃内存": the whole page (colour #2e7d32) is one link to ADDRESS; once it comes
                back from the history without loading again, it takes 100 MiB more every 100 ms,
                each byte written, and its title says how much ("回来吃内存 N MiB"); with at-once,
                M MiB in one run of its "pageshow" listener, 100 MiB at a time
  /hungry-on-leave?leave=ADDRESS
                "离开吃内存": the whole page (colour #8e3b46) is one link to ADDRESS; while it is
                being left ("pagehide") it takes 100 MiB at a time, each byte written, up to 4 GiB
  /blobs-then-leave?leave=ADDRESS&mb=M
                "大对象后离开": keeps Blobs of 10 MB, one every 20 ms, until it holds M MB (200
                without mb), then turns colour #1d6fa5 (#7a7a7a while it builds them); the whole
                page is one link to ADDRESS, and it has no "unload" listener, so the engine keeps
                it (and its Blobs) in its back/forward cache when it is left
"""

import argparse

import standin_common as common

log = common.setup_logging("other_site")
ADDRESS = "127.0.0.2"

HEAD = "<!DOCTYPE html><html lang='zh-CN'><head><meta charset='utf-8'><title>%s</title>" \
       "<style>body{margin:0;height:100vh;font-family:sans-serif} h1{margin:0;padding:40px;font-size:64px;color:#fff}" \
       "button{width:100vw;height:100vh;border:0;font-size:48px;color:#fff;background:#6a4c93}</style></head>"

PAGES = {
    "/looping": HEAD % "无尽循环" +
    "<body style='background:#b5651d'><h1>无尽循环</h1><script>"
    "addEventListener('load', () => setTimeout(() => { for (;;) {} }, 300));</script></body></html>",
    "/popups": HEAD % "弹窗" +
    "<body><button id='open' onclick=\"window.open('/plain?n=1'); window.open('/plain?n=2');"
    " document.title = '弹窗 已点击'\">打开两个窗口</button><script>"
    "const count = parseInt(new URLSearchParams(location.search).get('count') || '30', 10);"
    "for (let i = 0; i < count; ++i) window.open('/plain?n=' + (100 + i));"
    "document.title = '弹窗 ' + count;</script></body></html>",
    "/hungry": HEAD % "吃内存" +
    "<body style='background:#444'><h1>吃内存</h1><script>const kept = [];"
    "setInterval(() => { const a = new Uint8Array(50 << 20); a.fill(7); kept.push(a); }, 100);"
    "</script></body></html>",
    "/hungry-on-return": HEAD % "回来吃内存" +
    "<body><a id='leave' style='display:block;width:100vw;height:100vh;background:#2e7d32;color:#fff;"
    "font-size:48px;text-decoration:none'>回来吃内存</a><script>"
    "const leave = new URLSearchParams(location.search).get('leave') || '';"
    "if (/^https?:\\/\\//.test(leave)) document.getElementById('leave').href = leave;"
    "const kept = []; const atOnce = parseInt(new URLSearchParams(location.search).get('at-once') || '0', 10);"
    "const take = () => { const a = new Uint8Array(100 << 20); a.fill(7); kept.push(a);"
    " document.title = '回来吃内存 ' + kept.length * 100 + ' MiB'; };"
    "addEventListener('pageshow', (e) => { if (!e.persisted) return;"
    " if (atOnce > 0) { while (kept.length * 100 < atOnce) take(); } else { setInterval(take, 100); } });"
    "</script></body></html>",
    "/greedy": HEAD % "贪吃" +
    "<body style='background:#444'><h1>贪吃</h1><script>const kept = [];"
    "addEventListener('load', () => setTimeout(() => {"
    " for (;;) { const a = new Uint8Array(64 << 20); a.fill(7); kept.push(a); } }, 300));"
    "</script></body></html>",
    "/workers": HEAD % "多线程吃内存" +
    "<body style='background:#444'><h1>多线程吃内存</h1><script>"
    "const count = parseInt(new URLSearchParams(location.search).get('count') || '4', 10);"
    "const code = 'const kept = []; for (;;) { const a = new Uint8Array(64 << 20); a.fill(7); kept.push(a); }';"
    "const url = URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));"
    "const workers = []; for (let i = 0; i < count; ++i) workers.push(new Worker(url));"
    "</script></body></html>",
    "/blobs": HEAD % "大对象" +
    "<body style='background:#2e6b5e'><h1>大对象</h1><script>const kept = [];"
    "const piece = 'x'.repeat(10e6); setInterval(() => kept.push(new Blob([piece])), 20);"
    "</script></body></html>",
    "/opens-on-show": HEAD % "显示即弹窗" +
    "<body style='background:#6a4c93'><h1>显示即弹窗</h1><script>"
    "const count = parseInt(new URLSearchParams(location.search).get('count') || '30', 10);"
    "addEventListener('pageshow', () => {"
    " for (let i = 0; i < count; ++i) window.open('/plain?n=' + (200 + i), '_blank', 'noreferrer'); });"
    "</script></body></html>",
    "/hungry-on-leave": HEAD % "离开吃内存" +
    "<body><a id='leave' style='display:block;width:100vw;height:100vh;background:#8e3b46;color:#fff;"
    "font-size:48px;text-decoration:none'>离开吃内存</a><script>"
    "const leave = new URLSearchParams(location.search).get('leave') || '';"
    "if (/^https?:\\/\\//.test(leave)) document.getElementById('leave').href = leave;"
    "addEventListener('pagehide', () => { const kept = [];"
    " for (let i = 0; i < 40; ++i) { const a = new Uint8Array(100 << 20); a.fill(7); kept.push(a); }"
    " window.keptOnLeave = kept; });"
    "</script></body></html>",
    "/blobs-then-leave": HEAD % "大对象后离开" +
    "<body><a id='leave' style='display:block;width:100vw;height:100vh;background:#7a7a7a;color:#fff;"
    "font-size:48px;text-decoration:none'>大对象后离开</a><script>"
    "const query = new URLSearchParams(location.search);"
    "const leave = query.get('leave') || '';"
    "if (/^https?:\\/\\//.test(leave)) document.getElementById('leave').href = leave;"
    "const most = parseInt(query.get('mb') || '200', 10); const piece = 'x'.repeat(10e6); const kept = [];"
    "const building = setInterval(() => { kept.push(new Blob([piece]));"
    " document.title = '大对象后离开 ' + kept.length * 10 + ' MB';"
    " if (kept.length * 10 >= most) { clearInterval(building);"
    " document.getElementById('leave').style.background = '#1d6fa5'; } }, 20);"
    "</script></body></html>",
    "/hash-flood": HEAD % "页内跳转" +
    "<body style='background:#c0392b'><h1>页内跳转</h1><script>"
    "const replace = new URLSearchParams(location.search).has('replace');"
    "addEventListener('load', () => setTimeout(() => { for (let i = 0; ; ++i) {"
    " if (replace) location.replace('#n' + i); else location.hash = 'n' + i; } }, 300));"
    "</script></body></html>",
    "/frame-hash-flood": HEAD % "框架页内跳转" +
    "<body style='background:#c0392b'><iframe id='frame' style='width:50vw;height:50vh;border:0'></iframe><script>"
    "document.getElementById('frame').src = '/hash-flood' + location.search;</script></body></html>",
    "/title-flood": HEAD % "标题刷屏" +
    "<body style='background:#00838f'><h1>标题刷屏</h1><script>let n = 0;"
    "setInterval(() => { for (let i = 0; i < 1000; ++i) document.title = '标题刷屏 ' + n++; }, 10);"
    "</script></body></html>",
    "/plain": HEAD % "外站" +
    "<body><h1 id='number'></h1><script>"
    "const n = parseInt(new URLSearchParams(location.search).get('n') || '0', 10);"
    "document.title = '外站 ' + n; document.getElementById('number').textContent = String(n);"
    "document.body.style.background = 'hsl(' + ((n * 137) % 360) + ', 65%, 45%)';</script></body></html>",
}


class OtherSiteHandler(common.QuietHandler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        page = PAGES.get(path)
        if page is None:
            self.send_body(404, "<html>not found</html>", "text/html; charset=utf-8")
        else:
            self.send_body(200, page, "text/html; charset=utf-8", [("Cache-Control", "no-store")])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", help="server certificate for 127.0.0.2 (PEM): serve HTTPS")
    parser.add_argument("--key", help="its private key (PEM)")
    arguments = parser.parse_args()
    if bool(arguments.cert) != bool(arguments.key):
        parser.error("--cert and --key go together")
    common.exit_on_signals()
    tls_context = common.server_tls_context(arguments.cert, arguments.key) if arguments.cert else None
    server = common.StandinHTTPServer(arguments.port, OtherSiteHandler, tls_context, address=ADDRESS)
    port = server.port
    scheme = "https" if tls_context else "http"
    common.announce_ready({"port": port, "base": "%s://%s:%d" % (scheme, ADDRESS, port)})
    log.info("listening on %s:%d", ADDRESS, port)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
