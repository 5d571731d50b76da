#!/usr/bin/env python3
"""Self-tests of the test relay over real sockets: each answer checked byte for byte, the
records, the faults, TLS and clear text on one port, loopback only.

    test_relay_selftest.py    (the TLS fixtures are made by testing/net/make_tls_fixtures.sh)
"""

import ctypes
import json
import os
import select
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.path.join(HERE, "test_relay.py")
CGI = "/cgi-bin/vkenterprise/clientregister.exe"
DATE = "Sun, 06 Nov 1994 08:49:37 GMT"
FIXTURES = None


def poll_until(condition, seconds=30.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.01)
    return condition()


class RelayProcess:
    def __init__(self, plan=None, tls=True, host="127.0.0.1", client_ca=False, folder=None,
                 port=None):
        # A given folder (a TemporaryDirectory) outlives this relay, for a relay started again.
        self.own_folder = folder is None
        self.folder = folder or tempfile.TemporaryDirectory()
        args = [sys.executable, RELAY, self.folder.name, "--host", host, "--lifetime", "120"]
        if port is not None:
            args += ["--port", str(port)]
        if plan is not None:
            path = os.path.join(self.folder.name, "plan.json")
            with open(path, "w") as f:
                json.dump(plan, f)
            args += ["--plan", path]
        if tls:
            args += ["--tls", os.path.join(FIXTURES, "server.pem"),
                     os.path.join(FIXTURES, "server.key")]
        if client_ca:
            args += ["--client-ca", os.path.join(FIXTURES, "ca.pem"),
                     os.path.join(FIXTURES, "ca.key")]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        line = self.process.stdout.readline().decode() if ready else ""
        if not line.startswith("PORT "):
            self.close()
            raise RuntimeError("the relay did not come up: %r" % line)
        self.port = int(line.split()[1])
        self.host = host

    def close(self):
        self.process.kill()
        self.process.wait(30)
        self.process.stdout.close()
        self.process.stderr.close()
        if self.own_folder:
            self.folder.cleanup()

    def connect(self, tls=False, certificate=None):
        sock = socket.create_connection((self.host, self.port), timeout=30)
        if tls:
            context = ssl.create_default_context(cafile=os.path.join(FIXTURES, "ca.pem"))
            if certificate:
                context.load_cert_chain(*certificate)
            sock = context.wrap_socket(sock, server_hostname="localhost")
        return sock

    def exchange(self, target, tls=False, headers="", body=b"", method="GET",
                 certificate=None):
        """The relay's whole answer to one request, read to its close."""
        sock = self.connect(tls, certificate)
        try:
            request = "%s %s HTTP/1.0\r\nConnection: Keep-Alive\r\n%s" % (method, target, headers)
            if body:
                request += "Content-Length: %d\r\n" % len(body)
            sock.sendall(request.encode() + b"\r\n" + body)
            data = b""
            while True:
                try:
                    chunk = sock.recv(65536)
                except (ssl.SSLError, ConnectionResetError):
                    break
                if not chunk:
                    break
                data += chunk
            return data
        finally:
            sock.close()

    def record(self, index):
        path = os.path.join(self.folder.name, "request-%04d.json" % index)
        if not poll_until(lambda: os.path.exists(path)):
            raise AssertionError("no record %d" % index)
        with open(path) as f:
            return json.load(f)

    def count(self):
        return len([n for n in os.listdir(self.folder.name) if n.endswith(".json")
                    and n.startswith("request-")])

    def set_plan(self, plan):
        answer = self.exchange("/test-relay/plan", body=json.dumps(plan).encode(), method="POST")
        assert answer.endswith(b"\r\n\r\nok"), answer


def answer(headers, body=b"", status="200 OK"):
    head = "HTTP/1.0 %s\r\n" % status
    for name, value in headers:
        head += "%s: %s\r\n" % (name, value)
    head += "Date: %s\r\nContent-Length: %d\r\n\r\n" % (DATE, len(body))
    return head.encode() + body


REGISTERED = [("x-velkor-clientregister-version", "10.0.7.52"),
              ("x-velkor-localrelay-version", "10.0.7.52"),
              ("x-velkor-server", "1;root"),
              ("x-velkor-authenticating", "false"),
              ("x-velkor-devuvazi-relay-chain", "s:1(root) - r:2(relay)")]


def registered(computer_id, extra=()):
    return answer([("x-velkor-devuvazi-computerid", computer_id)] + REGISTERED + list(extra))


class Answers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.relay = RelayProcess({"date": DATE, "descendants": [77],
                                  "gather_url": "http://root.example.test:52311/cgi-bin/g"})

    @classmethod
    def tearDownClass(cls):
        cls.relay.close()

    def test_every_request_type_is_answered_as_written(self):
        # Run in order: ids are handed out one after another.
        cases = [
            ("RegisterMe60&Body=0&SequenceNumber=1", registered("1001,0,52311")),
            ("RegisterMe&Body=0&SequenceNumber=1", registered("1002,0,52311")),
            ("RegisterMe60&Body=4242&SequenceNumber=9", registered("4242,0,52311")),
            ("InvalidateAndReRegisterMe&Body=4242&SequenceNumber=1",
             registered("1003,0,52311")),
            ("Version", answer([("x-velkor-devuvazi-status", "1"),
                                ("x-velkor-localrelay-version", "10.0.7.52"),
                                ("x-pragle-site-gather-url",
                                 "http://root.example.test:52311/cgi-bin/g")])),
            ("GetComputerID", answer([("x-velkor-devuvazi-getcomputerid-result", "2")])),
            ("IsDescendant&ComputerID=77",
             answer([("x-velkor-devuvazi-isdescendant-result", "false")])),
            ("IsDescendant&ComputerID=78",
             answer([("x-velkor-devuvazi-isdescendant-result", "true")])),
            ("FetchCommands&ComputerID=1001", answer([("x-velkor-devuvazi-status", "1")])),
            ("BulkRegisterMe", answer([], b"Error: unknown request type")),
        ]
        for i, (query, expected) in enumerate(cases):
            with self.subTest(query=query):
                tls = i % 2 == 0
                self.assertEqual(self.relay.exchange(CGI + "?RequestType=" + query, tls=tls),
                                 expected)

    def test_other_paths(self):
        self.assertEqual(self.relay.exchange("/relay-chain-version?Version=10.0.7", tls=True),
                         answer([("x-velkor-devuvazi-status", "1")]))
        self.assertEqual(self.relay.exchange("/elsewhere"),
                         answer([], b"not found", "404 Not Found"))


class Records(unittest.TestCase):
    def test_what_the_agent_sent_is_kept_exactly(self):
        relay = RelayProcess({"date": DATE})
        try:
            headers = ("x-velkor-devuvazi-register-mac-list: 00-11-22-33-44-55\r\n"
                       "x-velkor-devuvazi-relay-chain: 1\r\n")
            target = (CGI + "?RequestType=RegisterMe60&ClientVersion=10.0.14.63&Body=0"
                      "&SequenceNumber=5&AdapterInfo=00%3A11%3A22%3A33%3A44%3A55_10.0.0.0"
                      "%2F8_10.1.2.3_0")
            relay.exchange(target, tls=True, headers=headers)
            relay.exchange(CGI + "?RequestType=Version")
            first, second = relay.record(0), relay.record(1)
            self.assertEqual(first["head"], "GET %s HTTP/1.0\r\nConnection: Keep-Alive\r\n%s"
                             "\r\n" % (target, headers))
            with open(os.path.join(relay.folder.name, "request-0000.head"), "rb") as f:
                self.assertEqual(f.read(), first["head"].encode())
            self.assertTrue(first["tls"])
            self.assertEqual(first["query"][-1],
                             ["AdapterInfo", "00:11:22:33:44:55_10.0.0.0/8_10.1.2.3_0"])
            self.assertIn(["x-velkor-devuvazi-register-mac-list", "00-11-22-33-44-55"],
                          first["headers"])
            self.assertFalse(second["tls"])
            self.assertEqual(second["index"], 1)
        finally:
            relay.close()


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.relay = RelayProcess({"date": DATE})

    @classmethod
    def tearDownClass(cls):
        cls.relay.close()

    def register(self, tls=False):
        return self.relay.exchange(CGI + "?RequestType=RegisterMe60&Body=5&SequenceNumber=2",
                                   tls=tls)

    def test_each_fault_changes_one_answer_then_the_relay_answers_whole_again(self):
        whole = registered("5,0,52311")
        cases = [
            ({"kind": "close", "after": 20}, whole[:20]),
            ({"kind": "close"}, whole[:len(whole) // 2]),
            ({"kind": "status", "status": 500},
             answer([], b"Internal Server Error", "500 Internal Server Error")),
            ({"kind": "wrong_length", "delta": 7},
             whole.replace(b"Content-Length: 0", b"Content-Length: 7")),
            ({"kind": "corrupt", "offset": 9}, b"HTTP/1.0 300" + whole[12:]),
            ({"kind": "reject", "status": "RelayRejectClient"},
             answer([("x-velkor-clientregister-status", "RelayRejectClient"),
                     ("x-velkor-devuvazi-relay-chain", "s:1(root) - r:2(relay)")])),
            ({"kind": "reject", "body": "Error: Different Deployment"},
             answer([("x-velkor-devuvazi-relay-chain", "s:1(root) - r:2(relay)")],
                    b"Error: Different Deployment")),
            ({"kind": "stall", "seconds": 0.2}, whole),
            ({"kind": "stall", "seconds": 0.2, "then": "close"}, b""),
        ]
        for fault, expected in cases:
            for tls in (False, True):
                with self.subTest(fault=fault, tls=tls):
                    self.relay.set_plan({"date": DATE,
                                         "faults": [dict(fault, match="RegisterMe60")]})
                    self.assertEqual(self.register(tls), expected)
                    self.assertEqual(self.register(tls), whole)

    def test_a_fault_matches_only_its_request_type_and_counts_its_uses(self):
        self.relay.set_plan({"date": DATE, "faults": [
            {"match": "GetComputerID", "kind": "status", "status": 500, "times": 2}]})
        whole = registered("5,0,52311")
        failed = answer([], b"Internal Server Error", "500 Internal Server Error")
        self.assertEqual(self.register(), whole)
        ids = [self.relay.exchange(CGI + "?RequestType=GetComputerID") for _ in range(3)]
        self.assertEqual(ids, [failed, failed,
                               answer([("x-velkor-devuvazi-getcomputerid-result", "2")])])

    def test_a_stall_ends_when_the_client_goes(self):
        # A stall far beyond the test's patience: the relay must notice the close and serve on.
        self.relay.set_plan({"date": DATE, "faults": [
            {"match": "RegisterMe60", "kind": "stall", "seconds": 60}]})
        before = self.relay.count()
        sock = self.relay.connect()
        sock.sendall(("GET %s?RequestType=RegisterMe60&Body=5 HTTP/1.0\r\n\r\n" % CGI).encode())
        self.assertTrue(poll_until(lambda: self.relay.count() > before))
        sock.close()
        started = time.monotonic()
        self.assertEqual(self.register(), registered("5,0,52311"))
        self.assertLess(time.monotonic() - started, 30)

    def test_answers_are_shaped_by_the_plan(self):
        self.relay.set_plan({
            "date": DATE, "authenticating": True, "persistent_connection": 0,
            "force_refresh": True, "wol_adapterinfo": "a^b", "report_sync": [1, 40, 35],
            "server": "; no id", "relay_chain": "",
            "headers": {"RegisterMe60": [["x-velkor-server", None],
                                         ["x-velkor-clientregister-version", " 9.1.0 note"]]}})
        expected = (b"HTTP/1.0 200 OK\r\n"
                    b"x-velkor-devuvazi-computerid: 5,0,52311,1,40,35\r\n"
                    b"x-velkor-localrelay-version: 10.0.7.52\r\n"
                    b"x-velkor-authenticating: true\r\n"
                    b"x-orv-persistent-connection: 0\r\n"
                    b"x-orv-command-forcerefresh: true\r\n"
                    b"x-orv-wakeonlan-adapterinfo: a^b\r\n"
                    b"Date: " + DATE.encode() + b"\r\n"
                    b"x-velkor-clientregister-version:  9.1.0 note\r\n"
                    b"Content-Length: 0\r\n\r\n")
        self.assertEqual(self.register(tls=True), expected)
        # The date is a header like the others: replaced or left out.
        for date, line in (("Tue, 32 Nov 1994 08:49:37 GMT",
                            b"\r\nDate: Tue, 32 Nov 1994 08:49:37 GMT\r\n"), (None, None)):
            self.relay.set_plan({"date": DATE, "headers": {"RegisterMe60": [["date", date]]}})
            got = self.register()
            self.assertEqual(got.count(b"ate: "), 1 if line else 0)
            if line:
                self.assertIn(line.replace(b"Date", b"date"), got)

    def test_a_plan_file_put_in_place_is_read_before_the_next_request(self):
        path = os.path.join(self.relay.folder.name, "plan.json")
        for listen_port in (1234, 52311):
            with open(path + ".new", "w") as f:
                json.dump({"date": DATE, "listen_port": listen_port}, f)
            os.rename(path + ".new", path)
            self.assertEqual(self.register(), registered("5,0,%d" % listen_port))

    def test_an_old_relay_does_not_know_register_me60(self):
        self.relay.set_plan({"date": DATE, "register_me60": False})
        self.assertEqual(self.register(), answer([], b"Error: unknown request type"))


def openssl(*args, stdin=None):
    run = subprocess.run(["openssl"] + list(args), input=stdin, capture_output=True,
                         timeout=60)
    if run.returncode != 0:
        raise AssertionError("openssl %s: %s" % (args, run.stderr.decode()))
    return run.stdout


def split_answer(data):
    head, _, body = data.partition(b"\r\n\r\n")
    return head + b"\r\n\r\n", body.decode()


def pem_blocks(text):
    blocks = []
    end = "-----END CERTIFICATE-----\n"
    while end in text:
        block, _, text = text.partition(end)
        blocks.append(block + end)
    return blocks, text


class ClientCertificates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.relay = RelayProcess({"date": DATE}, client_ca=True)
        cls.work = tempfile.TemporaryDirectory()
        cls.key = os.path.join(cls.work.name, "agent.key")
        cls.request = openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", cls.key,
                              "-subj", "/CN=ComputerID:1234").decode()
        with open(os.path.join(FIXTURES, "ca.pem")) as f:
            cls.authority = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.relay.close()
        cls.work.cleanup()

    def file(self, name, text):
        path = os.path.join(self.work.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def exchange(self, body, path="/key-exchange"):
        return split_answer(self.relay.exchange(path + "?CertificateRefreshCapable=1", tls=True,
                                                body=body.encode(), method="POST"))

    def issued(self, body, name="issued.pem"):
        """The client certificate of an answer body, checked: two blocks, the authority's
        second, the first issued by it for the agent's key."""
        blocks, rest = pem_blocks(body)
        self.assertEqual(len(blocks), 2)
        self.assertEqual(rest, "")
        self.assertEqual(blocks[1], self.authority)
        path = self.file(name, blocks[0])
        openssl("verify", "-CAfile", os.path.join(FIXTURES, "ca.pem"), path)
        self.assertEqual(openssl("x509", "-in", path, "-noout", "-pubkey"),
                         openssl("pkey", "-in", self.key, "-pubout"))
        self.assertEqual(openssl("x509", "-in", path, "-noout", "-subject", "-nameopt",
                                 "RFC2253"), b"subject=CN=ComputerID:1234\n")
        return path

    def identified(self, computer_id="1234"):
        return (self.request + "-----BEGIN IDENTIFIER-----\r\nComputerID: " + computer_id +
                "\r\nHostname: no hostname\r\n-----END IDENTIFIER-----")

    def test_the_key_exchange_issues_a_certificate_for_the_agents_key(self):
        for path in ("/key-exchange", "/manual-key-exchange"):
            with self.subTest(path=path):
                head, body = self.exchange(self.identified(), path)
                self.assertEqual(head + body.encode(),
                                 answer([("x-velkor-devuvazi-status", "1")], body.encode()))
                self.issued(body)

    def test_a_malformed_certificate_request_is_refused_with_a_text(self):
        identifier = self.identified()[len(self.request):]
        cases = {
            "no identifier": self.request,
            "no request": identifier,
            "text before": "x" + self.identified(),
            "not a number": self.request + identifier.replace("1234", "12a4"),
            "line feeds": self.request + identifier.replace("\r\n", "\n"),
            "text after": self.identified() + "\n",
            "a broken request": self.identified().replace("MII", "MIJ", 1),
        }
        refused = b"Error: bad certificate request"
        for name, body in cases.items():
            with self.subTest(name):
                self.assertEqual(split_answer(self.relay.exchange(
                    "/key-exchange", tls=True, body=body.encode(), method="POST")),
                    split_answer(answer([("x-velkor-devuvazi-status", "0")], refused)))

    def test_a_refresh_renews_the_certificate_the_agent_presents(self):
        _, body = self.exchange(self.identified())
        first = self.issued(body)
        presented = (first, self.key)
        target = "/update-client-certificate?computer-id=%s&CertificateRefreshCapable=1"
        head, body = split_answer(self.relay.exchange(target % "1234", tls=True,
                                                      certificate=presented))
        self.assertEqual(head + body.encode(),
                         answer([("x-velkor-devuvazi-status", "1")], body.encode()))
        renewed = self.issued(body, "renewed.pem")
        self.assertNotEqual(openssl("x509", "-in", renewed, "-noout", "-serial"),
                            openssl("x509", "-in", first, "-noout", "-serial"))
        record = self.relay.record(self.relay.count() - 1)
        with open(first) as f:
            self.assertEqual(record["client_certificate"], f.read())

        cases = [
            ("no certificate", target % "1234", True, None, "Error: client certificate required"),
            ("clear text", target % "1234", False, None, "Error: client certificate required"),
            ("another id", target % "1235", True, presented, "Error: computer id mismatch"),
            ("no id", "/update-client-certificate", True, presented,
             "Error: computer id mismatch"),
        ]
        for name, path, tls, certificate, text in cases:
            with self.subTest(name):
                self.assertEqual(
                    self.relay.exchange(path, tls=tls, certificate=certificate),
                    answer([("x-velkor-devuvazi-status", "0")], text.encode()))

    def test_a_refresh_keeps_the_subject_the_agent_presents(self):
        # The agent's requests name the computer in a "name" entry, not a common name.
        key = os.path.join(self.work.name, "named.key")
        request = openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                          "-subj", "/name=ComputerID:77").decode()
        _, body = self.exchange(request + "-----BEGIN IDENTIFIER-----\r\nComputerID: 77\r\n"
                                "Hostname: h\r\n-----END IDENTIFIER-----")
        first = self.file("named.pem", pem_blocks(body)[0][0])
        _, body = split_answer(self.relay.exchange("/update-client-certificate?computer-id=77",
                                                   tls=True, certificate=(first, key)))
        blocks, _ = pem_blocks(body)
        self.assertEqual(len(blocks), 2)
        renewed = self.file("named-renewed.pem", blocks[0])
        self.assertEqual(openssl("x509", "-in", renewed, "-noout", "-subject", "-nameopt",
                                 "RFC2253"), b"subject=name=ComputerID:77\n")
        self.assertEqual(openssl("x509", "-in", renewed, "-noout", "-pubkey"),
                         openssl("pkey", "-in", key, "-pubout"))

    def test_a_relay_without_the_manual_refresh_answers_404(self):
        self.relay.set_plan({"date": DATE, "manual_refresh": False})
        try:
            self.assertEqual(
                self.relay.exchange("/manual-update-client-certificate?computer-id=1", tls=True),
                answer([], b"not found", "404 Not Found"))
        finally:
            self.relay.set_plan({"date": DATE})

    def test_without_an_authority_nothing_is_issued(self):
        relay = RelayProcess({"date": DATE})
        try:
            self.assertEqual(
                relay.exchange("/key-exchange", tls=True, body=self.identified().encode(),
                               method="POST"),
                answer([("x-velkor-devuvazi-status", "0")], b"Error: no client authority"))
        finally:
            relay.close()


class Killed(unittest.TestCase):
    def test_a_relay_killed_mid_answer_leaves_half_an_answer_and_no_relay(self):
        relay = RelayProcess({"date": DATE, "faults": [{"kind": "kill", "after": 30}]})
        try:
            got = relay.exchange(CGI + "?RequestType=RegisterMe60&Body=5", tls=True)
            self.assertEqual(got, registered("5,0,52311")[:30])
            self.assertTrue(poll_until(lambda: relay.process.poll() is not None))
            self.assertEqual(relay.process.returncode, -9)
            with self.assertRaises(OSError):
                relay.exchange(CGI + "?RequestType=Version")
        finally:
            relay.close()


class Parent(unittest.TestCase):
    def test_a_relay_tied_to_its_starter_serves_until_the_starter_ends(self):
        # The starter starts the relay with --parent and no lifetime, then waits for its
        # standard input to close; this process takes the relay in once it is orphaned.
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_CHILD_SUBREAPER = 36
        self.assertEqual(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0)
        self.addCleanup(libc.prctl, PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        code = ("import os, subprocess, sys\n"
                "relay = subprocess.Popen([sys.executable, %r, %r, '--parent', str(os.getpid())],"
                " stdout=subprocess.PIPE)\n"
                "print(relay.pid, relay.stdout.readline().decode().strip(), flush=True)\n"
                "sys.stdin.read()\n" % (RELAY, folder.name))
        starter = subprocess.Popen([sys.executable, "-c", code], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE)
        ready, _, _ = select.select([starter.stdout], [], [], 30)
        line = starter.stdout.readline().decode().split() if ready else []
        self.assertEqual(line[1:2], ["PORT"], line)
        pid = int(line[0])
        ended = []

        def relay_ended():
            if not ended and os.waitpid(pid, os.WNOHANG)[0] == pid:
                ended.append(pid)
            return ended
        try:
            with socket.create_connection(("127.0.0.1", int(line[2])), timeout=30) as sock:
                sock.sendall(("GET %s?RequestType=Version HTTP/1.0\r\n\r\n" % CGI).encode())
                self.assertTrue(sock.recv(65536).startswith(b"HTTP/1.0 200"))
            starter.stdin.close()
            self.assertEqual(starter.wait(30), 0)
            self.assertTrue(poll_until(relay_ended), "the relay outlived its starter")
        finally:
            if not relay_ended():
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            starter.stdout.close()


class Ports(unittest.TestCase):
    def test_a_clear_text_relay_closes_a_tls_hello_and_still_answers_clear_text(self):
        for kwargs in ({"plan": {"date": DATE, "clear_text_only": True}},
                       {"plan": {"date": DATE}, "tls": False}):
            with self.subTest(**kwargs):
                relay = RelayProcess(**kwargs)
                try:
                    with self.assertRaises((ssl.SSLError, ConnectionResetError, OSError)):
                        relay.exchange(CGI + "?RequestType=GetComputerID", tls=True)
                    self.assertEqual(
                        relay.exchange(CGI + "?RequestType=GetComputerID"),
                        answer([("x-velkor-devuvazi-getcomputerid-result", "2")]))
                finally:
                    relay.close()

    def test_a_clear_text_relay_that_waits_reads_the_hello_and_answers_nothing(self):
        relay = RelayProcess({"date": DATE, "clear_text_only": True, "tls_hello": "wait"})
        try:
            sock = socket.create_connection(("127.0.0.1", relay.port), timeout=5)
            try:
                sock.sendall(b"\x16\x03\x01\x00\x05hello")
                sock.settimeout(1.0)
                with self.assertRaises(socket.timeout):
                    sock.recv(1)  # still open, and silent
            finally:
                sock.close()
            self.assertEqual(
                relay.exchange(CGI + "?RequestType=GetComputerID"),
                answer([("x-velkor-devuvazi-getcomputerid-result", "2")]))
        finally:
            relay.close()

    def test_a_relay_started_again_keeps_its_port_and_numbers_on(self):
        with tempfile.TemporaryDirectory() as name:
            folder = type("Folder", (), {"name": name})
            first = RelayProcess({"date": DATE}, folder=folder)
            try:
                first.exchange(CGI + "?RequestType=GetComputerID")
                # A cut answer is recorded but never marked answered.
                first.set_plan({"date": DATE, "faults": [
                    {"match": "GetComputerID", "kind": "close", "after": 5}]})
                first.exchange(CGI + "?RequestType=GetComputerID")
                port = first.port
            finally:
                first.close()
            second = RelayProcess({"date": DATE}, folder=folder, port=port)
            try:
                self.assertEqual(second.port, port)
                self.assertEqual(second.exchange(CGI + "?RequestType=GetComputerID"),
                                 answer([("x-velkor-devuvazi-getcomputerid-result", "2")]))
                self.assertEqual(second.record(2)["path"], CGI)
                self.assertTrue(poll_until(lambda: os.path.exists(
                    os.path.join(name, "request-0002.answered"))))
            finally:
                second.close()
            self.assertEqual(second.count(), 3)
            self.assertEqual(sorted(n for n in os.listdir(name) if n.endswith(".answered")),
                             ["request-0000.answered", "request-0002.answered"])

    def test_ipv6_loopback_is_served_and_other_addresses_are_refused(self):
        if socket.has_ipv6:
            try:
                relay = RelayProcess({"date": DATE}, host="::1")
            except RuntimeError:
                relay = None  # no IPv6 loopback on this machine
            if relay:
                try:
                    self.assertEqual(
                        relay.exchange(CGI + "?RequestType=GetComputerID", tls=True),
                        answer([("x-velkor-devuvazi-getcomputerid-result", "2")]))
                finally:
                    relay.close()
        for host in ("0.0.0.0", "::", "10.1.2.3", "localhost"):
            with self.subTest(host=host):
                run = subprocess.run([sys.executable, RELAY, tempfile.gettempdir(), "--host",
                                      host], capture_output=True, timeout=60)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, b"")


class Extensions(unittest.TestCase):
    def test_the_relay_loads_its_exchange_modules_and_none_of_their_self_tests(self):
        code = ("import sys; sys.dont_write_bytecode = True; sys.path.insert(0, %r)\n"
                "import test_relay; test_relay.load_extensions()\n"
                "print(' '.join(m.__name__ for m in test_relay.EXTENSIONS))" % HERE)
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, timeout=60,
                             check=True)
        loaded = run.stdout.decode().split()
        expected = sorted(n[:-3] for n in os.listdir(HERE)
                          if n.startswith("relay_") and n.endswith(".py") and
                          not n.endswith("_selftest.py"))
        self.assertEqual(loaded, expected)
        self.assertIn("relay_sites", loaded)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as made:
        FIXTURES = os.path.join(made, "tls")
        subprocess.run(["sh", os.path.join(HERE, "..", "net", "make_tls_fixtures.sh"), FIXTURES],
                       check=True, timeout=120)
        unittest.main()
