#!/usr/bin/env python3
"""A small HTTP server for the transfer tests that misbehaves on request.

Files come from --root. The first path component picks the behaviour:
  /files/NAME        the file with Content-Length and Last-Modified
  /nolength/NAME     the file without Content-Length; the end of the connection ends it
  /chunked/NAME      the file in chunked encoding (no Content-Length either)
  /zero/NAME         status 200, Content-Length 0
  /missing/NAME      status 404 with an HTML error page
  /page200/NAME      the same HTML error page with status 200
  /slow/NAME         the file with Content-Length, 32 KiB every 100 ms
  /cut/NAME          Content-Length of the whole file, half of it, then the connection
                     drops; a request for a range gets its range whole
  /norange/NAME      the file, always whole with status 200, whatever Range asks
  /badrange/NAME     a range is answered with 206 and the whole file from byte 0
  /othertotal/NAME   a range is answered with 206 naming a total one byte larger
  /r416/NAME         a range is answered with 416
  /nohead/NAME       HEAD is refused with 405; GET as /files
  /headnolength/NAME HEAD answers without Content-Length; GET as /files
  /proxyauth/NAME    status 407 with an HTML page, as a proxy asking for a password
  /error500/NAME     status 500 with an HTML page
  /endless/NAME      status 200 without Content-Length and a body that never ends
  /long/NAME         Content-Length of the file, then the file twice, then the connection drops
  /nodate/NAME       the file with Content-Length but no Last-Modified; Range is ignored
In the modes that serve a file with its length (files, slow, cut, nohead,
headnolength), "Range: bytes=N-" gets 206 with Content-Range, unless If-Range
names another Last-Modified (then the whole file) or N is past the end (416).
Every request is appended to --log when it is done, one line each:
  METHOD PATH range=RANGE-HEADER-OR-- status=CODE bytes=BODY-BYTES-SENT
Listens on 127.0.0.1 on a free port, written to --port-file, and ends by
itself after --lifetime seconds or when the process that started it is gone.
"""
import argparse
import email.utils
import http.server
import os
import re
import threading
import time

ERROR_PAGE = (b"<html>\r\n<head>\r\n<title>404 Not Found</title>\r\n</head>\r\n"
              b"<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body>\r\n</html>\r\n")
AUTH_PAGE = (b"<html>\r\n<head>\r\n<title>407 Proxy Authentication Required</title>\r\n</head>\r\n"
             b"<body><h1>Proxy Authentication Required</h1></body>\r\n</html>\r\n")
SERVER_ERROR_PAGE = (b"<html>\r\n<head>\r\n<title>500 Internal Server Error</title>\r\n</head>\r\n"
                     b"<body><h1>Internal Server Error</h1></body>\r\n</html>\r\n")
RANGED_MODES = ("files", "slow", "cut", "nohead", "headnolength")
ENDLESS_CAP = 512 << 20  # a client that never stops still ends the test


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def body_of(self, name):
        path = os.path.join(self.server.root, os.path.basename(name))
        if not os.path.isfile(path):
            return None, None
        with open(path, "rb") as f:
            return f.read(), os.path.getmtime(path)

    def send_response(self, code, message=None):
        self.status = code
        super().send_response(code, message)

    def write(self, data):
        self.wfile.write(data)
        self.sent += len(data)

    def send_page(self, status, page=ERROR_PAGE, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(page)))
        for h in headers:
            self.send_header(*h)
        self.end_headers()
        if self.command != "HEAD":
            self.write(page)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self.status, self.sent = 0, 0
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        finally:
            line = "%s %s range=%s status=%d bytes=%d\n" % (
                self.command, self.path, self.headers.get("Range", "-"), self.status, self.sent)
            with self.server.log_lock, open(self.server.log, "a") as log:
                log.write(line)

    # The range asked for: the first byte, or None for the whole file.
    def wanted_range(self, mode, modified):
        if mode not in RANGED_MODES + ("badrange", "othertotal", "r416"):
            return None
        m = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", ""))
        if not m:
            return None
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range != modified:
            return None
        return int(m.group(1))

    def answer(self):
        parts = self.path.lstrip("/").split("/", 1)
        mode, name = (parts[0], parts[1]) if len(parts) == 2 else ("", "")
        if mode == "missing":
            return self.send_page(404)
        if mode == "page200":
            return self.send_page(200)
        if mode == "proxyauth":
            return self.send_page(407, AUTH_PAGE, [("Proxy-Authenticate", 'Basic realm="test"')])
        if mode == "error500":
            return self.send_page(500, SERVER_ERROR_PAGE)
        if mode == "nohead" and self.command == "HEAD":
            return self.send_page(405, SERVER_ERROR_PAGE, [("Allow", "GET")])
        if mode == "zero":
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "endless":
            return self.endless()
        body, mtime = self.body_of(name)
        if body is None:
            return self.send_page(404)
        modified = email.utils.formatdate(mtime, usegmt=True)
        first = self.wanted_range(mode, modified)
        whole = len(body)
        if first is not None and (first >= whole or mode == "r416"):
            return self.send_page(416, SERVER_ERROR_PAGE, [("Content-Range", "bytes */%d" % whole)])
        if first is not None:
            if mode == "badrange":
                first = 0
            self.send_response(206)
            total = whole + 1 if mode == "othertotal" else whole
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, whole - 1, total))
            body = body[first:]
        else:
            self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode in RANGED_MODES + ("norange", "badrange", "othertotal", "r416", "long", "nodate"):
            if not (mode == "headnolength" and self.command == "HEAD"):
                self.send_header("Content-Length", str(len(body)))
            if mode != "nodate":
                self.send_header("Last-Modified", modified)
        if mode == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        cut = mode == "cut" and first is None
        if mode in ("nolength", "long") or cut:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        if mode == "slow":
            for i in range(0, len(body), 32768):
                self.write(body[i:i + 32768])
                self.wfile.flush()
                time.sleep(0.1)
        elif cut:
            self.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif mode == "chunked":
            for i in range(0, len(body), 65536):
                piece = body[i:i + 65536]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.sent += len(piece)
            self.wfile.write(b"0\r\n\r\n")
        elif mode == "long":
            self.write(body)
            self.write(body)
            self.wfile.flush()
        else:
            self.write(body)

    def endless(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        piece = bytes(range(256)) * 256
        while self.sent < ENDLESS_CAP:
            self.write(piece)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--lifetime", type=float, default=1800)
    args = ap.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root, server.log, server.log_lock = args.root, args.log, threading.Lock()
    parent = os.getppid()

    def watchdog():
        end = time.monotonic() + args.lifetime
        while time.monotonic() < end and os.getppid() == parent:
            time.sleep(1)
        os._exit(0)

    threading.Thread(target=watchdog, daemon=True).start()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
