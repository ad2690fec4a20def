#!/usr/bin/env python3
"""Local double of the maker's web service, for tests and manual checks.

Serves the JSON API over HTTPS on 127.0.0.1, checks the client id and the request signature,
refuses reused tokens, records every request, and answers from per-method scripts so tests can
inject faults. A control endpoint (/_control, loopback only) scripts it and reads the record.

Run by hand:  cloud_double.py --cert server.pem --key server.key --config cloud.json [--port N]
It prints its port on the first line of standard output and ends when standard input closes.
"""
import argparse
import base64
import urllib.parse
import hashlib
import json
import os
import socket
import ssl
import sys
import struct
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def runtime_secret(texts, k):
    digits = "".join(hashlib.sha1(t.encode("utf-8")).hexdigest()[4 * k:4 * k + 4] for t in texts)
    return bytes.fromhex(digits)


def sample_png(size=8):
    """A small opaque RGBA picture, built here so its CRCs and zlib data are right."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes([40, 120, 200, 255]) * size for _ in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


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
        self.real_socket_port = 0
        self.users = {}          # e-mail -> password; empty accepts anyone
        self.user_ids = {}       # e-mail -> numeric user id
        self.server_index = {}   # e-mail -> {id: index line}
        self.pending_diff = {}   # e-mail -> diff to send with the next merge reply
        self.unconfirmed = {}    # e-mail -> (index hash the last merge reply answered, its diff)
        # With "perDevice" on, each device hears what the others changed: (e-mail, device hash) ->
        # (the lines the device was last told, the index hash it sent then, the lines before that).
        self.per_device = False
        self.seen = {}
        self.merge_type = 0
        self.files = {}          # file hash -> bytes
        self.chunks = {}         # file hash -> {index: bytes}
        self.designs = {}        # design id -> {"file_type": ..., "content" (text) or "contentB64": ..., "holdAt": [byte counts]}
        self.held = {}           # design id -> bytes of its file sent when its download stopped at a hold point
        self.releases = {}       # design id -> hold points released so far
        self.released = threading.Condition(self.lock)
        self.hellos = []
        self.clients = []        # open notification connections
        self.base_url = ""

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


def index_hash(lines):
    text = "\n".join(lines[k] for k in sorted(lines))
    return hashlib.sha1(text.encode("utf-8", errors="surrogateescape")).hexdigest()


def apply_diff(lines, diff, upsert=False):
    """A device's changes; with upsert, changes made on the service itself, whose lines it then holds."""
    for line in diff.get("additions", []):
        if upsert:
            lines[line.split("|", 1)[0]] = line
        else:
            lines.setdefault(line.split("|", 1)[0], line)
    for line in diff.get("deletions", []):
        lines.pop(line.split("|", 1)[0], None)
    for line in diff.get("moves", []):
        key = line.split("|", 1)[0]
        if upsert or key in lines:
            lines[key] = line


def device_reply(state, email, params, lines, pending):
    """The scripted changes as they are, then whatever else the device has not been told: what the
    other devices changed. A device back with the index hash of its last request never saved that
    reply, so it is told again."""
    key = (email, params.get("device_hash", ""))
    seen, sent_with, before = state.seen.get(key, ({}, None, None))
    if before is not None and sent_with == params.get("index_hash"):
        seen = before
    before = dict(seen)
    seen = dict(seen)
    apply_diff(seen, params.get("diff") or {})
    apply_diff(lines, pending, upsert=True)
    named = {l.split("|", 1)[0] for k in ("additions", "deletions", "moves") for l in pending.get(k, [])}
    out = {k: list(pending.get(k, [])) for k in ("additions", "deletions", "moves")}
    for i in sorted(lines):
        if i in named:
            continue
        if i not in seen:
            out["additions"].append(lines[i])
        elif seen[i] != lines[i]:
            out["moves"].append(lines[i])
    for i in sorted(seen):
        if i not in lines and i not in named:
            out["deletions"].append(seen[i])
    state.seen[key] = (dict(lines), params.get("index_hash"), before)
    return out


def default_reply(state, method, params):
    email = params.get("email", "")
    if method == "authenticate_user":
        with state.lock:
            if state.users and state.users.get(email) != params.get("password"):
                return {"success": False, "status_code": "401"}
            uid = state.user_ids.setdefault(email, 1000 + len(state.user_ids))
        return {"success": True, "data": {"login_success": True, "user_id": uid, "token": "tok" + str(uid)}}
    if method == "library_compare_index":
        return {"success": True, "data": {"success": True, "merge_type": state.merge_type}}
    if method == "library_compare_index_and_merge":
        with state.lock:
            lines = state.server_index.setdefault(email, {})
            apply_diff(lines, params.get("diff") or {})
            out = state.pending_diff.pop(email, {"additions": [], "deletions": [], "moves": []})
            if state.per_device:
                out = device_reply(state, email, params, lines, out)
                return {"success": True, "data": {"success": True, "diff": out, "total_space_allowed_bytes": 1000000,
                                                  "total_space_used_bytes": 1234}}
            apply_diff(lines, out)
            # Changes sent to a client that comes back with the same index hash never reached
            # its saved index: they are sent again, with whatever came since.
            sent_to, sent = state.unconfirmed.get(email, (None, None))
            if sent is not None and sent_to == params.get("index_hash"):
                out = {k: sent.get(k, []) + out.get(k, []) for k in ("additions", "deletions", "moves")}
            state.unconfirmed[email] = (params.get("index_hash"), out)
        return {"success": True, "data": {"success": True, "diff": out, "total_space_allowed_bytes": 1000000,
                                          "total_space_used_bytes": 1234}}
    if method == "flush_user_library_data":
        if params.get("permanent_delete") == "true":
            with state.lock:
                state.server_index.pop(email, None)
        return {"success": True, "data": {"success": True}}
    if method == "upload_cloud_user_created_file":
        with state.lock:
            state.files[params.get("hash", "")] = base64.b64decode(params.get("file_data", ""))
        return {"success": True, "data": {"success": True}}
    if method == "upload_cloud_user_created_file_chunks":
        h = params.get("hash", "")
        size = int(params.get("filesize", "0") or 0)
        count = (size + 9999) // 10000
        with state.lock:
            held = state.chunks.setdefault(h, {})
            for k, v in (params.get("chunks") or {}).items():
                held[int(k)] = base64.b64decode(v)
            status = "".join("1" if i in held else "0" for i in range(count))
            if count and len(held) == count:
                state.files[h] = b"".join(held[i] for i in range(count))
            if count == 0:
                state.files[h] = b""
        return {"success": True, "data": {"success": True, "chunk_status": status}}
    if method == "download_cloud_user_created_file":
        with state.lock:
            data = state.files.get(params.get("hash", ""))
        if data is None:
            return {"success": True, "data": {"success": False}}
        return {"success": True, "data": {"success": True, "file_data": base64.b64encode(data).decode()}}
    if method == "get_design_data":
        did = str(params.get("design_id", ""))
        with state.lock:
            d = state.designs.get(did, {})
        return {"success": True, "data": {"file_type": d.get("file_type", "kvq"),
                                          "image_url": state.base_url + "/images/" + did + ".png"}}
    if method == "get_design_image_list":
        urls = {}
        with state.lock:
            for did in params.get("design_ids") or []:
                if str(did) in state.designs and not state.designs[str(did)].get("noImage"):
                    urls[str(did)] = state.base_url + "/images/" + str(did) + ".png"
        return {"success": True, "data": {"success": True, "image_urls": urls}}
    return default_reply_plain(state, method, params)


def default_reply_plain(state, method, params):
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

    def send_held(self, design_id, body, holds):
        """A 200 reply whose body stops after each hold point's byte count until the control
        endpoint releases it ({"release": design id}), so a test sees the download at known points
        however busy the machine is. A hold nobody releases ends after a minute."""
        state = self.server.state
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        sent = 0
        for k, at in enumerate(sorted(min(int(h), len(body)) for h in holds)):
            self.wfile.write(body[sent:at])
            self.wfile.flush()
            sent = at
            with state.lock:
                state.held[design_id] = sent
                state.released.wait_for(lambda: state.releases.get(design_id, 0) > k, timeout=60)
                state.held.pop(design_id, None)
        self.wfile.write(body[sent:])
        self.wfile.flush()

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
        if "bodyB64" in step:
            # Any bytes as the body; with "cutAt" the header promises them all but the connection
            # closes after that many (a transfer cut short).
            data = base64.b64decode(step["bodyB64"])
            if "cutAt" in step:
                self.send_response(int(step.get("http", 200)))
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[:int(step["cutAt"])])
                self.wfile.flush()
                self.close_connection = True
                return True
            self.send_body(int(step.get("http", 200)), data, "application/octet-stream")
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
        if self.path == "/_control/state":
            with state.lock:
                body = json.dumps({"hashes": {e: index_hash(l) for e, l in state.server_index.items()},
                                   "hellos": state.hellos, "files": sorted(state.files),
                                   "clients": len(state.clients), "held": state.held}).encode()
            self.send_body(200, body)
            return
        if self.path.startswith("/_control/file/"):
            with state.lock:
                data = state.files.get(self.path[len("/_control/file/"):])
            if data is None:
                self.send_body(404, b"")
            else:
                self.send_body(200, data, "application/octet-stream")
            return
        if self.path == "/_control/index":
            with state.lock:
                body = json.dumps({e: [l[k] for k in sorted(l)] for e, l in state.server_index.items()}).encode()
            self.send_body(200, body)
            return
        with state.lock:
            state.requests.append({"get": self.path})
        step = state.next_step(self.path)
        if step is None and self.path.startswith("/images/"):
            png = sample_png()
            self.send_body(200, png, "image/png")
            return
        if step is None:
            self.send_body(404, b"not found", "text/plain")
            return
        self.apply_step(step, {})

    def do_POST(self):
        state = self.server.state
        body = self.read_body()
        if self.path == "/webservice/download":
            form = urllib.parse.parse_qs(body.decode("ascii", errors="replace"), keep_blank_values=True)
            get = lambda k: (form.get(k) or [""])[0]
            with state.lock:
                state.requests.append({"store": {k: get(k) for k in
                                                 ("designId", "override", "fileRequested", "email", "password", "token")}})
            step = state.next_step("/webservice/download")
            if step is not None:
                self.apply_step(step, {})
                return
            want = hashlib.sha1((get("designId") + get("email") + state.store_secret + get("token")).encode()).hexdigest()
            with state.lock:
                design = state.designs.get(get("designId"))
            if want != get("override") or design is None:
                self.send_body(403, b"<html>refused</html>", "text/html")
                return
            content = (base64.b64decode(design["contentB64"]) if "contentB64" in design
                       else design.get("content", "").encode("utf-8"))
            if design.get("holdAt"):
                self.send_held(get("designId"), content, design["holdAt"])
            else:
                self.send_body(200, content, "application/octet-stream")
            return
        if self.path == "/_control":
            cmd = json.loads(body.decode())
            with state.lock:
                if cmd.get("reset"):
                    state.scripts.clear()
                    state.requests.clear()
                    state.users.clear()
                    state.server_index.clear()
                    state.pending_diff.clear()
                    state.unconfirmed.clear()
                    state.merge_type = 0
                    state.per_device = False
                    state.seen.clear()
                    state.files.clear()
                    state.chunks.clear()
                    state.designs.clear()
                    state.held.clear()
                    state.releases.clear()
                    state.hellos.clear()
                    state.socket_port = state.real_socket_port
                for k in ("users", "designs"):
                    if k in cmd:
                        getattr(state, k).update(cmd[k])
                # Files another device uploaded: file hash -> base64 bytes.
                for h, data in (cmd.get("files") or {}).items():
                    state.files[h] = base64.b64decode(data)
                if "mergeType" in cmd:
                    state.merge_type = cmd["mergeType"]
                if "perDevice" in cmd:
                    state.per_device = bool(cmd["perDevice"])
                for email, d in (cmd.get("pendingDiff") or {}).items():
                    state.pending_diff[email] = d
                for key, steps in (cmd.get("script") or {}).items():
                    state.scripts[key] = list(steps)
                if "socketPort" in cmd:
                    state.socket_port = cmd["socketPort"]
                if "release" in cmd:
                    state.releases[cmd["release"]] = state.releases.get(cmd["release"], 0) + 1
                    state.released.notify_all()
                clients = list(state.clients) if ("notify" in cmd or "dropClients" in cmd) else []
            for c in clients:
                try:
                    if "notify" in cmd:
                        c.sendall(base64.b64decode(cmd["notify"]))
                    if cmd.get("dropClients"):
                        c.shutdown(socket.SHUT_RDWR)
                        c.close()
                except OSError:
                    pass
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
        record = {"method": method, "parameters": [[k, v] for k, v in params.items() if k != "chunks"],
                  "order": list(params.keys())}
        if isinstance(params.get("chunks"), dict):
            record["chunkKeys"] = [int(k) for k in params["chunks"]]
        with state.lock:
            state.requests.append(record)
        self.apply_step(state.next_step(method), default_reply(state, method, params))


def notification_server(state, refuse_flag):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    state.socket_port = state.real_socket_port = srv.getsockname()[1]

    def serve(conn):
        # The hello comes without a NUL: read what arrives within a short time.
        conn.settimeout(2.0)
        data = b""
        try:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
                try:
                    hello = json.loads(data.decode())
                    break
                except ValueError:
                    continue
        except OSError:
            pass
        try:
            hello = json.loads(data.decode())
        except ValueError:
            hello = {"raw": data.decode("latin-1")}
        with state.lock:
            state.hellos.append({"hello": hello, "nul": b"\0" in data})
            state.clients.append(conn)
        conn.settimeout(None)
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        with state.lock:
            if conn in state.clients:
                state.clients.remove(conn)

    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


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
    server.state.base_url = "https://127.0.0.1:%d" % server.server_address[1]
    threading.Thread(target=notification_server, args=(server.state, None), daemon=True).start()
    while server.state.socket_port == 0:
        time.sleep(0.01)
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
