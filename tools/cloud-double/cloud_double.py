#!/usr/bin/env python3
"""Local double of the maker's web service, for tests and manual checks.

Serves the JSON API over HTTPS on 127.0.0.1, checks the client id and the request signature,
refuses reused tokens, records every request, and answers from per-method scripts so tests can
inject faults. A control endpoint (/_control, loopback only) scripts it and reads the record.

Run by hand:  cloud_double.py --cert server.pem --key server.key --config cloud.json [--port N]
It prints its port on the first line of standard output and ends when standard input closes.
"""
import argparse
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def runtime_secret(texts, k):
    digits = "".join(hashlib.sha1(t.encode("utf-8")).hexdigest()[4 * k:4 * k + 4] for t in texts)
    return bytes.fromhex(digits)


class State:
    def __init__(self, config):
        self.lock = threading.Lock()
        self.client_id = config.get("clientId", "")
        self.secret = runtime_secret(config.get("secretTexts", []), 0) if len(config.get("secretTexts", [])) == 10 else b""
        self.store_secret = config.get("storeSecret", "")
        self.tokens = set()
        self.requests = []
        self.scripts = {}  # method or path -> list of steps; the last step repeats
        self.socket_host = "127.0.0.1"
        self.socket_port = 0

    def next_step(self, key):
        with self.lock:
            steps = self.scripts.get(key)
            if not steps:
                return None
            return steps.pop(0) if len(steps) > 1 else steps[0]


def check_signature(state, body):
    """Returns the parsed request, or an error text."""
    try:
        req = json.loads(body.decode("utf-8", errors="surrogateescape"))
    except ValueError:
        return None, "not json"
    if not isinstance(req, dict):
        return None, "not an object"
    auth = req.get("authentication") or {}
    if auth.get("id") != state.client_id:
        return None, "unknown client"
    sig = auth.get("password", "")
    marker = b'"password":"' + sig.encode("ascii", errors="replace") + b'"'
    at = body.find(marker)
    if at < 0 or len(sig) != 40 or not state.secret:
        return None, "bad signature"
    start = at + len(b'"password":"')
    signed = body[:start] + state.secret + body[start + 40:]
    if hashlib.sha1(signed).hexdigest() != sig:
        return None, "bad signature"
    params = (req.get("method") or {}).get("parameters") or {}
    token = params.get("token")
    with state.lock:
        if token in state.tokens:
            return None, "reused token"
        state.tokens.add(token)
    return req, None


def default_reply(state, method, params):
    if method == "get_api_settings":
        return {"success": True, "data": {"success": True, "settings": {
            "cloud_socket_server_host": state.socket_host, "cloud_socket_server_port": state.socket_port}}}
    if method == "check_software_version":
        return {"success": True, "data": {"success": True, "needs_update": False, "latest_version": "1.0.0"}}
    if method == "authenticate_user":
        return {"success": True, "data": {"login_success": True, "user_id": "1", "token": "t"}}
    return {"success": True, "data": {"success": True, "status_code": "200"}}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, ctype="application/json", extra=None):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def apply_step(self, step, default):
        """Answers as the script step says; returns True when handled."""
        if step is None:
            self.send_body(200, json.dumps(default).encode())
            return True
        if "delay" in step:
            time.sleep(float(step["delay"]))
        fault = step.get("fault")
        if fault == "stall":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            time.sleep(float(step.get("seconds", 30)))
            self.close_connection = True
            return True
        if fault == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            self.connection.close()
            self.close_connection = True
            return True
        if fault == "html500":
            self.send_body(500, b"<html><body>Internal error</body></html>", "text/html")
            return True
        if fault == "redirect":
            self.send_body(int(step.get("code", 302)), b"", extra={"Location": step["to"]})
            return True
        if "raw" in step:
            self.send_body(int(step.get("http", 200)), step["raw"].encode("utf-8"))
            return True
        if "bigBody" in step:
            self.send_body(200, b"[" + b"1," * int(step["bigBody"]) + b"1]")
            return True
        reply = step.get("reply", default)
        self.send_body(int(step.get("http", 200)), json.dumps(reply).encode())
        return True

    def do_GET(self):
        state = self.server.state
        if self.path == "/_control/requests":
            with state.lock:
                body = json.dumps(state.requests).encode()
            self.send_body(200, body)
            return
        with state.lock:
            state.requests.append({"get": self.path})
        step = state.next_step(self.path)
        if step is None and self.path.startswith("/images/"):
            png = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                                "1f15c4890000000d49444154789c6360f8cfc0000003010100c9fe92ef"
                                "0000000049454e44ae426082")
            self.send_body(200, png, "image/png")
            return
        if step is None:
            self.send_body(404, b"not found", "text/plain")
            return
        self.apply_step(step, {})

    def do_POST(self):
        state = self.server.state
        body = self.read_body()
        if self.path == "/_control":
            cmd = json.loads(body.decode())
            with state.lock:
                if cmd.get("reset"):
                    state.scripts.clear()
                    state.requests.clear()
                for key, steps in (cmd.get("script") or {}).items():
                    state.scripts[key] = list(steps)
                if "socketPort" in cmd:
                    state.socket_port = cmd["socketPort"]
            self.send_body(200, b"{}")
            return
        req, error = check_signature(state, body)
        if error:
            with state.lock:
                state.requests.append({"refused": error})
            self.send_body(200, json.dumps({"success": False, "status_code": "403", "msg": error}).encode())
            return
        method = (req.get("method") or {}).get("method_name", "")
        params = (req.get("method") or {}).get("parameters") or {}
        with state.lock:
            state.requests.append({"method": method, "parameters": [[k, v] for k, v in params.items()],
                                   "order": list(params.keys())})
        self.apply_step(state.next_step(method), default_reply(state, method, params))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--config", required=True, help="cloud.json with clientId and secretTexts")
    ap.add_argument("--data", default="", help="data folder (unused by the API double)")
    ap.add_argument("--lifetime", type=float, default=600.0, help="ends by itself after this many seconds")
    args = ap.parse_args()
    with open(args.config, encoding="utf-8") as f:
        config = json.load(f)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = State(config)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)

    def watch_stdin():
        try:
            while sys.stdin.read(1):
                pass
        except Exception:
            pass
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    time.sleep(args.lifetime)
    os._exit(0)


if __name__ == "__main__":
    main()
