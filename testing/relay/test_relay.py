#!/usr/bin/env python3
"""The test relay: the relay's side of the relay control protocol on loopback, for the
agent's tests (standard library only; README.md in this folder gives its rules).

    test_relay.py RECORD-FOLDER [--plan PLAN.json] [--tls CERT KEY] [--client-ca CERT KEY]
                  [--host 127.0.0.1] [--port N] [--lifetime SECONDS] [--parent PID]

Listens on a free port of a loopback address (127.0.0.1 unless told; "::1" for IPv6; any
other address is refused), or on --port (a relay started again where the last one was),
prints "PORT <n>" on standard output when it accepts, and
serves TLS and clear text on that one port: a connection whose first byte is 0x16 (a TLS
handshake record) speaks TLS with the certificate and key of --tls; without them, or with
the plan's "clear_text_only", such a connection is closed at once (a relay without TLS).
With --client-ca the relay issues and renews client certificates signed by that authority
(`openssl x509`) and asks TLS clients for a certificate it issued.

Every request read (except the control request below) is written into RECORD-FOLDER as
request-NNNN.head, the exact bytes of its head, request-NNNN.body, the exact bytes of its
body, and then request-NNNN.json (NNNN from
0000, in the order read, or on from the records already in the folder when a relay starts
again over it; each file appears whole, by a rename): {"index", "tls",
"method", "target", "path", "query": [[name, value], ...]
(percent-decoded, in order), "headers": [[name, value], ...], "head" (the exact head
text), "body", "fault" (the fault the answer played, or null)}. Once the whole answer went out
(one that no fault cut), request-NNNN.answered appears (empty).

Control: "POST /test-relay/plan" with a JSON object replaces the plan (unnamed keys take
their defaults) and restarts the fault counts; answered "200 OK" with the body "ok". So
does a new --plan file put in place by a rename: it is read again before the next request.

The relay ends by itself after --lifetime seconds (default 300). With --parent, the process
that started it, it ends within a second of that process instead (and after --lifetime only
when that is given too): a test that runs longer than any fixed lifetime keeps its relay, and
a test process killed without its destructors leaves none behind.
"""

import argparse
import datetime
import importlib
import ipaddress
import json
import os
import re
import select
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

# The extension modules are imported from the repository: leave no __pycache__ there.
sys.dont_write_bytecode = True

CONTROL_PATH = "/test-relay/plan"
MAX_HEAD = 1 << 20
MAX_BODY = 16 << 20
MAX_STALL = 60.0
SOCKET_TIMEOUT = 30.0

DEFAULT_PLAN = {
    "cgi": "cgi-bin/vkenterprise/clientregister.exe",
    "first_computer_id": 1001,
    "listen_port": 52311,
    "server": "1;root",
    "server_version": "10.0.7.52",
    "relay_version": "10.0.7.52",
    "relay_computer_id": 2,
    "relay_chain": "s:1(root) - r:2(relay)",
    "authenticating": False,
    "persistent_connection": None,
    "force_refresh": False,
    "wol_adapterinfo": None,
    "report_sync": None,
    "date": None,
    "register_me60": True,
    "version_status": "1",
    "gather_url": "",
    "descendants": [],
    "relay_chain_refresh": "1",
    "clear_text_only": False,
    "tls_hello": "close",
    "client_cert_days": 365,
    "manual_refresh": True,
    "headers": {},
    "faults": [],
}

# Further exchanges live in modules of their own beside this file, named relay_<area>.py. Each
# may define PLAN_DEFAULTS (a dict merged into DEFAULT_PLAN) and
#   answer(relay, plan, method, path, query, body) -> (status, headers, body, what) or None,
# where body is the request's raw bytes and an answer body may be text or bytes; the first
# module (in name order) that answers a request serves it, before the exchanges above.
# relay.request.headers holds the request's header pairs (and relay.request.target its
# target) while a module answers. A module may also define
#   apply_fault(fault, status, headers, body) -> (status, headers, body) or None
# for fault kinds of its own: it is asked for every fault played that this program does not
# know, before the answer is built. And
#   send(relay, conn, answer, fault, what) -> True when it sent the answer itself
# for answers that go out paced or cut inside the body; the first that takes it sends it.
# Self-tests of those modules are named relay_<area>_selftest.py and are not loaded.
EXTENSIONS = []


def load_extensions():
    here = os.path.dirname(os.path.abspath(__file__))
    if here not in sys.path:
        sys.path.insert(0, here)
    for name in sorted(os.listdir(here)):
        # The modules' self-tests (relay_<area>_selftest.py) sit beside them; they are no
        # extensions, and importing them would run their imports for every relay.
        if (name.startswith("relay_") and name.endswith(".py") and
                not name.endswith("_selftest.py")):
            module = importlib.import_module(name[:-3])
            DEFAULT_PLAN.update(getattr(module, "PLAN_DEFAULTS", {}))
            EXTENSIONS.append(module)


REASONS = {200: "OK", 400: "Bad Request", 404: "Not Found", 500: "Internal Server Error",
           503: "Service Unavailable"}

KNOWN_FAULTS = (None, "close", "kill", "stall", "status", "wrong_length", "corrupt", "reject",
                "endless", "unannounced")

# The most bytes an "endless" answer sends after its body, so that a client that reads on
# cannot keep the relay busy for ever.
ENDLESS_BYTES = 256 * 1024 * 1024

REGISTRATION_TYPES = ("RegisterMe60", "RegisterMe", "InvalidateAndReRegisterMe")


def http_date(now=None):
    """RFC 7231's IMF-fixdate of now (UTC)."""
    now = now or datetime.datetime.now(datetime.timezone.utc)
    days = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
    months = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
              "Dec")
    return "%s, %02d %s %04d %02d:%02d:%02d GMT" % (
        days[now.weekday()], now.day, months[now.month - 1], now.year, now.hour, now.minute,
        now.second)


# ---- client certificate subjects

def names_computer(entries, computer_id):
    """Whether a subject's entries (long attribute names, as the ssl module gives them) name
    the computer: an entry "name" (the agent's requests) or "commonName" whose value is
    "ComputerID:" and the id."""
    wanted = "ComputerID:" + computer_id
    return any(name in ("name", "commonName") and value == wanted for name, value in entries)


def openssl_subject(entries):
    """The same subject in the -subj form of the openssl command."""
    def escaped(text):
        return text.replace("\\", "\\\\").replace("/", "\\/")
    return "".join("/%s=%s" % (name, escaped(value)) for name, value in entries)


class Relay:
    def __init__(self, folder, plan, tls_context, client_ca, plan_file=None):
        self.folder = folder
        self.plan_file = plan_file
        self.plan_stamp = self.stamp()
        self.tls_context = tls_context
        self.client_ca = client_ca  # (certificate, key) or None
        self.serial = 0
        self.lock = threading.Lock()
        # A relay started again over the same folder numbers on after the records there.
        self.request_count = 1 + max(
            [int(n[8:12]) for n in os.listdir(folder)
             if re.fullmatch(r"request-\d{4}\.json", n)], default=-1)
        self.next_id = None
        self.registrations = {}  # computer id -> last SequenceNumber sent
        self.request = threading.local()  # the request being answered, for the modules
        self.set_plan(plan)

    def set_plan(self, plan):
        merged = dict(DEFAULT_PLAN)
        merged.update(plan)
        with self.lock:
            self.plan = merged
            self.fault_uses = [0] * len(merged["faults"])
            if self.next_id is None or "first_computer_id" in plan:
                self.next_id = int(merged["first_computer_id"])

    def stamp(self):
        try:
            info = os.stat(self.plan_file) if self.plan_file else None
        except OSError:
            return None
        return info and (info.st_ino, info.st_mtime_ns, info.st_size)

    def reread_plan(self):
        """Takes over the plan file when it was replaced since it was last read."""
        with self.lock:
            stamp = self.stamp()
            if stamp is None or stamp == self.plan_stamp:
                return
            self.plan_stamp = stamp
        with open(self.plan_file, encoding="utf-8") as f:
            self.set_plan(json.load(f))

    # ---- records

    def record(self, entry):
        with self.lock:
            index = self.request_count
            self.request_count += 1
        entry = dict(entry, index=index)
        base = os.path.join(self.folder, "request-%04d" % index)
        # The exact head first, so that it is there once the record is.
        with open(base + ".head.partial", "wb") as out:
            out.write(entry["head_bytes"])
        os.rename(base + ".head.partial", base + ".head")
        del entry["head_bytes"]
        with open(base + ".body.partial", "wb") as out:
            out.write(entry.pop("body_bytes", b""))
        os.rename(base + ".body.partial", base + ".body")
        final = base + ".json"
        temporary = final + ".partial"
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(entry, out, indent=1)
        os.rename(temporary, final)
        return index

    # ---- faults

    def take_fault(self, what):
        """The first fault of the plan that matches what (a request type or a path) and has
        uses left; its use is counted."""
        with self.lock:
            for i, fault in enumerate(self.plan["faults"]):
                match = fault.get("match", "*")
                if match != "*" and match != what:
                    continue
                times = int(fault.get("times", 1))
                if times and self.fault_uses[i] >= times:
                    continue
                self.fault_uses[i] += 1
                return fault
        return None

    # ---- answers

    def answer(self, path, query, body="", peer=None):
        """(status, header pairs, body text, what) for one request; body is the request's,
        peer the subject and PEM text of the client's certificate (or None)."""
        with self.lock:
            plan = self.plan
        fields = dict(query)
        cgi = "/" + plan["cgi"].lstrip("/")
        if path == cgi:
            what = fields.get("RequestType", "")
            if what in REGISTRATION_TYPES:
                if what == "RegisterMe60" and not plan["register_me60"]:
                    return 200, [], "Error: unknown request type", what
                return (200,) + self.register(plan, what, fields) + (what,)
            if what == "Version":
                headers = [("x-velkor-devuvazi-status", plan["version_status"]),
                           ("x-velkor-localrelay-version", plan["relay_version"])]
                if plan["gather_url"]:
                    headers.append(("x-pragle-site-gather-url", plan["gather_url"]))
                return 200, headers, "", what
            if what == "GetComputerID":
                return (200, [("x-velkor-devuvazi-getcomputerid-result",
                               str(plan["relay_computer_id"]))], "", what)
            if what == "IsDescendant":
                # The agent reads "false" as "registered below this relay".
                below = fields.get("ComputerID", "") in [str(d) for d in plan["descendants"]]
                return (200, [("x-velkor-devuvazi-isdescendant-result",
                               "false" if below else "true")], "", what)
            if what == "FetchCommands":
                return 200, [("x-velkor-devuvazi-status", "1")], "", what
            return 200, [], "Error: unknown request type", what
        if path == "/relay-chain-version":
            return (200, [("x-velkor-devuvazi-status", plan["relay_chain_refresh"])], "",
                    "relay-chain-version")
        if path in ("/key-exchange", "/manual-key-exchange"):
            return (200,) + self.key_exchange(plan, body) + (path[1:],)
        if path in ("/update-client-certificate", "/manual-update-client-certificate"):
            if path.startswith("/manual") and not plan["manual_refresh"]:
                return 404, [], "not found", path[1:]
            return (200,) + self.refresh(plan, fields, peer) + (path[1:],)
        if path == "/":
            return 200, [("x-velkor-devuvazi-status", "1")], "", "/"
        if path == "/OpenPersistentConnection":
            return 200, [("x-velkor-devuvazi-status", "1")], "", "OpenPersistentConnection"
        return 404, [], "not found", path

    def register(self, plan, what, fields):
        try:
            old = int(fields.get("Body", "0"))
        except ValueError:
            old = 0
        with self.lock:
            if old != 0 and what != "InvalidateAndReRegisterMe":
                computer_id = old
            else:
                computer_id = self.next_id
                self.next_id += 1
            self.registrations[computer_id] = fields.get("SequenceNumber", "")
        value = "%d,0,%d" % (computer_id, int(plan["listen_port"]))
        if plan["report_sync"] is not None:
            value += "," + ",".join(str(v) for v in plan["report_sync"])
        headers = [
            ("x-velkor-devuvazi-computerid", value),
            ("x-velkor-clientregister-version", plan["server_version"]),
            ("x-velkor-localrelay-version", plan["relay_version"]),
            ("x-velkor-server", plan["server"]),
            ("x-velkor-authenticating", "true" if plan["authenticating"] else "false"),
        ]
        if plan["persistent_connection"] is not None:
            headers.append(("x-orv-persistent-connection", str(plan["persistent_connection"])))
        if plan["force_refresh"]:
            headers.append(("x-orv-command-forcerefresh", "true"))
        if plan["wol_adapterinfo"] is not None:
            headers.append(("x-orv-wakeonlan-adapterinfo", plan["wol_adapterinfo"]))
        if plan["relay_chain"]:
            headers.append(("x-velkor-devuvazi-relay-chain", plan["relay_chain"]))
        return headers, ""

    # ---- client certificates

    def sign(self, plan, request=None, subject=None, certificate=None):
        """A certificate of the client authority, for a certificate request (PEM), or anew
        for the subject and the public key of a certificate (PEM); with the authority's
        certificate after it, as PEM text. None when openssl refuses."""
        with self.lock:
            self.serial += 1
            serial = self.serial
        with tempfile.TemporaryDirectory() as work:
            given = os.path.join(work, "in.pem")
            made = os.path.join(work, "out.pem")
            if request is not None:
                with open(given, "w") as f:
                    f.write(request)
                args = ["-req", "-in", given]
            else:
                with open(given + ".crt", "w") as f:
                    f.write(certificate)
                key = subprocess.run(["openssl", "x509", "-in", given + ".crt", "-noout",
                                      "-pubkey", "-out", given], capture_output=True,
                                     timeout=60)
                if key.returncode != 0:
                    return None
                args = ["-new", "-subj", subject, "-force_pubkey", given]
            run = subprocess.run(
                ["openssl", "x509"] + args + ["-CA", self.client_ca[0], "-CAkey",
                                              self.client_ca[1], "-set_serial", str(serial),
                                              "-days", str(int(plan["client_cert_days"])),
                                              "-sha256", "-out", made],
                capture_output=True, timeout=60)
            if run.returncode != 0:
                return None
            with open(made) as f:
                issued = f.read()
        with open(self.client_ca[0]) as f:
            authority = f.read()
        return issued + authority

    @staticmethod
    def refused(text):
        return [("x-velkor-devuvazi-status", "0")], text

    def key_exchange(self, plan, body):
        if self.client_ca is None:
            return self.refused("Error: no client authority")
        request = re.search(r"-----BEGIN CERTIFICATE REQUEST-----\n.*?"
                            r"-----END CERTIFICATE REQUEST-----\n", body, re.S)
        identifier = re.search(r"-----BEGIN IDENTIFIER-----\r\nComputerID: (\d+)\r\n"
                               r"Hostname: [^\r\n]*\r\n-----END IDENTIFIER-----\Z", body)
        if not request or not identifier or body.index(request.group(0)) != 0:
            return self.refused("Error: bad certificate request")
        pem = self.sign(plan, request=request.group(0))
        if pem is None:
            return self.refused("Error: bad certificate request")
        return [("x-velkor-devuvazi-status", "1")], pem

    def refresh(self, plan, fields, peer):
        if self.client_ca is None:
            return self.refused("Error: no client authority")
        if peer is None:
            return self.refused("Error: client certificate required")
        _, certificate, entries = peer
        computer_id = fields.get("computer-id", "")
        if not computer_id.isdigit() or not names_computer(entries, computer_id):
            return self.refused("Error: computer id mismatch")
        pem = self.sign(plan, subject=openssl_subject(entries), certificate=certificate)
        if pem is None:
            return self.refused("Error: certificate not renewed")
        return [("x-velkor-devuvazi-status", "1")], pem

    def build(self, status, headers, body, what, plan, fault):
        """The whole answer as bytes, with the plan's header overrides and the fault's
        changes to status, headers and length."""
        headers = headers + [("Date", plan["date"] or http_date())]
        overrides = plan["headers"].get(what, [])
        names = {name.lower() for name, _ in overrides}
        headers = [(n, v) for n, v in headers if n.lower() not in names]
        headers += [(n, v) for n, v in overrides if v is not None]
        kind = fault.get("kind") if fault else None
        if kind not in KNOWN_FAULTS:
            for module in EXTENSIONS:
                changed = getattr(module, "apply_fault", lambda *a: None)(
                    fault, status, headers, body)
                if changed is not None:
                    status, headers, body = changed
                    break
        if kind == "status":
            status = int(fault.get("status", 500))
            headers = [(n, v) for n, v in headers if n == "Date"]
            body = fault.get("body", REASONS.get(status, "error"))
        elif kind == "reject":
            headers = [(n, v) for n, v in headers
                       if n.lower() in ("x-velkor-devuvazi-relay-chain", "date")]
            if fault.get("status"):
                headers.insert(0, ("x-velkor-clientregister-status", fault["status"]))
            body = fault.get("body", "")
        body_bytes = body if isinstance(body, bytes) else body.encode("utf-8")
        length = len(body_bytes)
        if kind == "wrong_length":
            length = max(0, length + int(fault.get("delta", 10)))
        # Without a length the body ends where the relay closes the connection.
        announced = kind != "unannounced"
        if kind == "endless":
            announced = fault.get("length", 0) is not None
            length = int(fault.get("length") or 10 ** 12)
        head = "HTTP/1.0 %d %s\r\n" % (status, REASONS.get(status, "Status"))
        for name, value in headers:
            head += "%s: %s\r\n" % (name, value)
        if announced:
            head += "Content-Length: %d\r\n" % length
        head += "\r\n"
        data = bytearray(head.encode("utf-8") + body_bytes)
        if kind == "corrupt":
            offset = int(fault.get("offset", len(data) // 2))
            if 0 <= offset < len(data):
                data[offset] ^= int(fault.get("xor", 0x01))
        return bytes(data)

    # ---- a relay without TLS that waits for the rest of a request head

    def wait_out_hello(self, conn):
        """Reads what the client sends and answers nothing, as a clear-text server that
        takes a TLS hello for the start of a request head does; ends when the client closes,
        at the latest after MAX_STALL seconds."""
        deadline = time.monotonic() + MAX_STALL
        conn.settimeout(0.5)
        while time.monotonic() < deadline:
            try:
                if not conn.recv(65536):
                    return
            except socket.timeout:
                continue

    # ---- connections

    def serve(self, conn):
        conn.settimeout(SOCKET_TIMEOUT)
        tls = False
        try:
            first = conn.recv(1, socket.MSG_PEEK)
            if not first:
                return
            if first[0] == 0x16:
                self.reread_plan()  # the plan decides whether TLS is served
                with self.lock:
                    refuse = self.plan["clear_text_only"] or self.tls_context is None
                    hello = self.plan["tls_hello"]
                if refuse:
                    if hello == "wait":
                        self.wait_out_hello(conn)
                    return
                conn = self.tls_context.wrap_socket(conn, server_side=True)
                tls = True
            self.exchange(conn, tls)
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def exchange(self, conn, tls):
        data = b""
        while b"\r\n\r\n" not in data:
            if len(data) > MAX_HEAD:
                return
            chunk = conn.recv(65536)
            if not chunk:
                return
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        head_text = head.decode("utf-8", "replace") + "\r\n\r\n"
        lines = head_text.split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3:
            conn.sendall(b"HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return
        method, target, _ = parts
        headers = []
        for line in lines[1:]:
            if not line:
                continue
            name, _, value = line.partition(":")
            headers.append([name, value.strip()])
        length = 0
        for name, value in headers:
            if name.lower() == "content-length":
                length = min(int(value), MAX_BODY)
        while len(rest) < length:
            chunk = conn.recv(65536)
            if not chunk:
                break
            rest += chunk
        body = rest[:length].decode("utf-8", "replace")
        path, _, query_text = target.partition("?")
        query = urllib.parse.parse_qsl(query_text, keep_blank_values=True)

        self.reread_plan()
        if path == CONTROL_PATH:
            self.set_plan(json.loads(body or "{}"))
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")
            return

        peer = None
        if tls and conn.getpeercert(binary_form=True):
            subject = " ".join("%s=%s" % item for part in conn.getpeercert()["subject"]
                               for item in part)
            entries = [item for part in conn.getpeercert()["subject"] for item in part]
            peer = (subject, ssl.DER_cert_to_PEM_cert(conn.getpeercert(binary_form=True)),
                    entries)
        self.request.headers = headers
        self.request.target = target
        served = None
        for module in EXTENSIONS:
            if hasattr(module, "answer"):
                with self.lock:
                    plan = self.plan
                served = module.answer(self, plan, method, path, query, rest[:length])
                if served is not None:
                    break
        if served is None:
            served = self.answer(path, query, body, peer)
        status, answer_headers, answer_body, what = served
        with self.lock:
            plan = self.plan
        fault = self.take_fault(what)
        index = self.record({"tls": tls, "client_certificate": peer[1] if peer else None,
                     "method": method, "target": target, "path": path,
                     "query": [list(q) for q in query], "headers": headers,
                     "head": head_text, "head_bytes": head + b"\r\n\r\n", "body": body,
                     "body_bytes": rest[:length], "fault": fault})
        answer = self.build(status, answer_headers, answer_body, what, plan, fault)
        for module in EXTENSIONS:
            if getattr(module, "send", None) and module.send(self, conn, answer, fault, what):
                return
        self.send(conn, answer, fault, index)

    def send(self, conn, answer, fault, index=None):
        """Sends the answer as the fault says; once all of it went out, the record numbered
        index is marked answered."""
        kind = fault.get("kind") if fault else None
        if kind == "stall":
            if self.wait_for_close(conn, min(float(fault.get("seconds", 5)), MAX_STALL)):
                return
            if fault.get("then") == "close":
                return
        if kind == "endless":
            conn.sendall(answer)
            block = b"x" * 65536
            left = min(int(fault.get("bytes", ENDLESS_BYTES)), ENDLESS_BYTES)
            try:
                while left > 0:
                    conn.sendall(block[:left])
                    left -= len(block)
            except OSError:
                return  # the client stopped reading and closed
            # The client took every byte: the whole answer went out.
            if index is not None:
                open(os.path.join(self.folder, "request-%04d.answered" % index), "wb").close()
            return
        if kind in ("close", "kill"):
            cut = int(fault.get("after", len(answer) // 2))
            conn.sendall(answer[:cut])
            if kind == "kill":
                # The whole relay dies at once, as a killed process does: nothing is closed
                # in order and nothing more is answered.
                os.kill(os.getpid(), signal.SIGKILL)
            return
        conn.sendall(answer)
        # Marked before the wait below: a relay killed meanwhile has answered all the same.
        if index is not None:
            open(os.path.join(self.folder, "request-%04d.answered" % index), "wb").close()
        try:
            conn.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        # Let the client read to its end before the socket goes (bounded).
        self.wait_for_close(conn, 5.0)

    @staticmethod
    def wait_for_close(conn, seconds):
        """Waits at most seconds; True when the client closed (or sent more) first."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return False
            if isinstance(conn, ssl.SSLSocket) and conn.pending():
                return True
            ready, _, _ = select.select([conn], [], [], left)
            if ready:
                conn.setblocking(False)
                try:
                    conn.recv(1)
                    return True
                except (ssl.SSLWantReadError, BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    return True
                finally:
                    conn.settimeout(SOCKET_TIMEOUT)


def own_network_namespace():
    """True inside a named network namespace (one that `ip netns add` made), not the host's."""
    try:
        mine = os.stat("/proc/self/ns/net").st_ino
        return any(os.stat(os.path.join("/run/netns", n)).st_ino == mine
                   for n in os.listdir("/run/netns"))
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser(description="the test relay")
    parser.add_argument("folder")
    # Tests of several hosts run the relay inside a network namespace of their own.
    parser.add_argument("--in-own-namespace", action="store_true")
    parser.add_argument("--plan")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--client-ca", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float)
    parser.add_argument("--parent", type=int)
    args = parser.parse_args()
    load_extensions()

    try:
        address = ipaddress.ip_address(args.host)
        loopback = address.is_loopback or (
            args.in_own_namespace and not address.is_unspecified and own_network_namespace())
    except ValueError:
        loopback = False
    if not loopback:
        print("test_relay: only a loopback address may be served", file=sys.stderr)
        return 2

    plan = {}
    if args.plan:
        with open(args.plan, encoding="utf-8") as f:
            plan = json.load(f)
    context = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        if args.client_ca:
            # A client certificate of the client authority is asked for, not required.
            context.load_verify_locations(args.client_ca[0])
            context.verify_mode = ssl.CERT_OPTIONAL
            # The authority need not be a root: a deployment's client authority is issued
            # under its site owner.
            context.verify_flags |= ssl.VERIFY_X509_PARTIAL_CHAIN
            # A relay renews the certificates of its authority also after they expired: a
            # client's certificate is taken whatever its dates (X509_V_FLAG_NO_CHECK_TIME).
            context.verify_flags |= 0x200000
    relay = Relay(args.folder, plan, context, args.client_ca, args.plan)

    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(64)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    lifetime = args.lifetime
    if lifetime is None:
        lifetime = float("inf") if args.parent is not None else 300.0
    end = time.monotonic() + lifetime
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return 0
        # Reparented once the starter is gone (to init or a subreaper).
        if args.parent is not None and os.getppid() != args.parent:
            return 0
        ready, _, _ = select.select([listener], [], [], min(left, 1.0))
        if not ready:
            continue
        conn, _ = listener.accept()
        threading.Thread(target=relay.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
