#!/usr/bin/env python3
"""A small HTTP server for the transfer tests that misbehaves on request.

Files come from --root. The first path component picks the behaviour:
  /files/NAME      the file with Content-Length and Last-Modified
  /nolength/NAME   the file without Content-Length; the end of the connection ends it
  /chunked/NAME    the file in chunked encoding (no Content-Length either)
  /zero/NAME       status 200, Content-Length 0
  /missing/NAME    status 404 with an HTML error page
  /page200/NAME    the same HTML error page with status 200
  /slow/NAME       the file with Content-Length, 32 KiB every 100 ms
  /cut/NAME        Content-Length of the whole file, half of it, then the connection drops
Every request line is appended to --log. Listens on 127.0.0.1 on a free port,
written to --port-file, and ends by itself after --lifetime seconds or when
the process that started it is gone.
"""
import argparse
import email.utils
import http.server
import os
import threading
import time

ERROR_PAGE = (b"<html>\r\n<head>\r\n<title>404 Not Found</title>\r\n</head>\r\n"
              b"<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body>\r\n</html>\r\n")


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

    def send_page(self, status):
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(ERROR_PAGE)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(ERROR_PAGE)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        with self.server.log_lock, open(self.server.log, "a") as log:
            log.write(self.path + "\n")
        parts = self.path.lstrip("/").split("/", 1)
        mode, name = (parts[0], parts[1]) if len(parts) == 2 else ("", "")
        if mode == "missing":
            return self.send_page(404)
        if mode == "page200":
            return self.send_page(200)
        if mode == "zero":
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body, mtime = self.body_of(name)
        if body is None:
            return self.send_page(404)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode in ("files", "slow", "cut"):
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Last-Modified", email.utils.formatdate(mtime, usegmt=True))
        if mode == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        if mode in ("nolength", "cut"):
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        try:
            if mode == "slow":
                for i in range(0, len(body), 32768):
                    self.wfile.write(body[i:i + 32768])
                    self.wfile.flush()
                    time.sleep(0.1)
            elif mode == "cut":
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif mode == "chunked":
                for i in range(0, len(body), 65536):
                    piece = body[i:i + 65536]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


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
