"""Loopback peer of the update checker tests.

Serves the maker's update endpoint over HTTPS with a certificate of the test's own authority, the
same behaviours with a certificate of an authority nobody trusts, and plain HTTP as a redirect
target. The answer depends on the product id the checker asks for. Writes its ports as JSON to the
given file once it listens.
"""
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

NEWER = b'{"schema":1,"latest":"1.0.1","outdated":true,"url":"https://localhost/download/1.0.1","notes":"Faster\\tamps\\u200b"}'
SAME = b'{"schema":1,"latest":"1.0.0","outdated":false}'
OLDER = b'{"schema":1,"latest":"0.9.0","outdated":false,"notes":null}'
INVALID = [
    b'{"schema":2,"latest":"1.0.1","outdated":true}',
    b'{"schema":"1","latest":"1.0.1","outdated":true}',
    b'{"schema":1,"latest":"01.0.1","outdated":true}',
    b'{"schema":1,"latest":"v1.0.1","outdated":true}',
    b'{"schema":1,"latest":"1.0","outdated":true}',
    b'{"schema":1,"latest":"0.0.0","outdated":true}',
    b'{"schema":1,"latest":"1.0.1","outdated":"yes"}',
    b'{"schema":1,"latest":"1.0.1","outdated":true,"notes":5}',
    b'{"schema":1,"latest":"1.0.1","outdated":true,"more":{"a":1}}',
    b'{"schema":1,"latest":"1.0.1","latest":"1.0.2","outdated":true}',
    b'{"schema":1,"latest":"1.0.1","outdated":true} trailing',
    b'{"schema":1,"latest":"1.0.1","outdated":true,' + b','.join(b'"k%d":0' % i for i in range(30)) + b'}',
    b'{"schema":1,"latest":"1.0.1","outdated":true,"notes":"\x00"}',
    b'{"schema":1,"latest":"1.0.1","outdated":true,"notes":"\xc0\xaf"}',
    b'<html>not json</html>',
]

ports = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body, status=200, headers=None, length=True):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/served/"):
            return self.answer(NEWER)
        query = urllib.parse.parse_qs(url.query)
        case = query.get("product", [""])[0]
        good = ports["good"]
        if case == "newer":
            return self.answer(NEWER)
        if case == "same":
            return self.answer(SAME)
        if case == "older":
            return self.answer(OLDER)
        if case.startswith("invalid-"):
            return self.answer(INVALID[int(case[8:])])
        if case == "echo":
            seen = "|".join([self.headers.get("User-Agent", ""), self.headers.get("Accept", ""), self.path])
            body = json.dumps({"schema": 1, "latest": "1.0.1", "outdated": True, "notes": seen}).encode()
            return self.answer(body)
        if case == "status-500":
            return self.answer(NEWER, status=500)
        if case == "huge":
            return self.answer(NEWER + b" " * (1024 * 1024 + 10))
        if case == "short":
            self.send_response(200)
            self.send_header("Content-Length", str(len(NEWER) + 40))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(NEWER)
            self.wfile.flush()
            return
        if case == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for piece in (NEWER[:10], NEWER[10:]):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            return
        if case == "trickle":
            # Faster than curl's own low-speed limit, slower than the checker's deadline allows.
            body = b" " * 2400 + NEWER
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            for i in range(0, len(body), 20):
                self.wfile.write(body[i:i + 20])
                self.wfile.flush()
                time.sleep(0.1)
            return
        if case == "slow":
            time.sleep(0.6)
            return self.answer(NEWER)
        if case == "stall":
            time.sleep(60)
            return
        if case == "redirect-same":
            return self.redirect("/served/newer")
        if case == "redirect-absolute":
            return self.redirect("https://localhost:%d/served/newer" % good)
        if case == "redirect-http":
            return self.redirect("http://localhost:%d/served/newer" % ports["plain"])
        if case == "redirect-host":
            return self.redirect("https://127.0.0.1:%d/served/newer" % good)
        if case == "redirect-port":
            return self.redirect("https://localhost:%d/served/newer" % ports["other"])
        if case == "redirect-loop":
            return self.redirect(self.path)
        return self.answer(b"{}", status=404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(cert=None, key=None):
    server = Server(("127.0.0.1", 0), Handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    cert, key, bad_cert, bad_key, port_file = sys.argv[1:6]
    ports["good"] = serve(cert, key)
    ports["other"] = serve(cert, key)
    ports["bad"] = serve(bad_cert, bad_key)
    ports["plain"] = serve()
    with open(port_file + ".part", "w") as f:
        json.dump(ports, f)
    os.rename(port_file + ".part", port_file)
    # Ends with the test that started it.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)


if __name__ == "__main__":
    main()
