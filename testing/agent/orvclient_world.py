"""A world for ORVClient as a real process: a system root of its own (storage folder,
settings file, the example deployment's action-site masthead, the program linked at its
installed place), the test relay on loopback over TLS serving the example action site with a
few content items, and the agent started in the foreground over that root.

    world = World(orvclient, deployment_base, source_root, folder)
    world.start_relay()                  # PORT read with a bounded wait
    agent = world.start_agent()
    world.wait_log("Entering Service Loop.")
    agent.send_signal(signal.SIGTERM); agent.wait(60)
    world.reports()                      # the decoded report posts, oldest first

Every wait is a bounded poll; nothing outside `folder` is written. Python standard library,
`openssl` and the repository's shell makers (make_deployment.sh, make_mastheads.sh,
make_tls_fixtures.sh, site_maker.py).
"""

import ctypes
import fcntl
import glob
import hashlib
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import zlib

# The repository stays as it was cloned: no __pycache__ beside the modules imported below.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../relay"))
import action_signer  # noqa: E402
import claimed_ports  # noqa: E402
import relay_notify  # noqa: E402
import relay_queries  # noqa: E402
import site_maker  # noqa: E402

PR_SET_PDEATHSIG = 1
LIBC = ctypes.CDLL(None, use_errno=True)


def ends_with_this_process():
    """For Popen's preexec_fn: the child, which runs in a session of its own so that a
    Ctrl+C on the terminal reaches the starter alone, is killed when the starting thread
    ends, however it ends (a second Ctrl+C while stopping, a SIGKILL). The harness starts its
    relays and agents from its main thread."""
    parent = os.getpid()

    def tie():
        LIBC.prctl(PR_SET_PDEATHSIG, int(signal.SIGKILL), 0, 0, 0)
        if os.getppid() != parent:  # the starter ended before the tie was made
            os._exit(1)
    return tie

SITE_URL = "http://relay.example.test:52311/sites/action/gather"
SITE_NAME = "Example Action Site"

# The content items of the example site: one relevant here, one not, one analysis whose
# two properties the report carries.
CONTENT = {
    "relevant.zqf": (
        "content-type: text/plain\r\nx-pragle-id: 101\r\nsubject: Relevant here\r\n"
        "x-relevant-when: true\r\n\r\nThis item is relevant on every computer.\r\n"),
    "not-relevant.zqf": (
        "content-type: text/plain\r\nx-pragle-id: 102\r\nsubject: Not relevant here\r\n"
        "x-relevant-when: false\r\n\r\nThis item is relevant on no computer.\r\n"),
    # An analysis that is its own template: its two references name the properties of its
    # template part, reported under result ids 1031 and 1032.
    "analysis.zqf": (
        "content-type: multipart/related; type=\"application/x-velkor-devuvazi-analysis\"; "
        "boundary=\"analysis\"\r\nx-pragle-id: 103\r\nsubject: Client facts\r\n"
        "x-relevant-when: true\r\n\r\n"
        + "".join(
            "--analysis\r\ncontent-type: application/x-velkor-devuvazi-property-reference\r\n"
            "pragle-context: 103\r\nx-property-id: %d\r\nx-result-id: %d\r\n"
            "site-context: %s\r\n\r\n\r\n" % (n, 1030 + n, SITE_URL) for n in (1, 2))
        + "--analysis\r\ncontent-type: application/x-velkor-analysis-template\r\n\r\n"
        "content-type: multipart/related; boundary=\"properties\"\r\n\r\n"
        "--properties\r\ncontent-type: application/x-velkor-devuvazi-property\r\n"
        "x-property-id: 1\r\n\r\nname of operating system\r\n"
        "--properties\r\ncontent-type: application/x-velkor-devuvazi-property\r\n"
        "x-property-id: 2\r\nx-relevance-evaluation-period: 1 day\r\n\r\n"
        "length of \"ORVClient\"\r\n"
        "--properties--\r\n--analysis--\r\n"),
}

# Extra items for the benchmarks are written as digest files of this many items each.
ITEMS_PER_FILE = 1000


def write_bulk_content(folder, count, first_id=10000, round_number=0, per_file=ITEMS_PER_FILE,
                       subject="Item"):
    """COUNT more items in digest files of PER_FILE items (with 1, each a message file of its
    own): every second one relevant, the rest not, each SUBJECT and its number. A later
    ROUND_NUMBER changes every item (its subject and body name the round, and an odd round
    turns which half is relevant); the files' names stay. Their names, in order."""
    names = []
    suffix = ", round %d" % round_number if round_number else ""
    for start in range(0, count, per_file):
        parts = []
        for n in range(start, min(count, start + per_file)):
            parts.append(
                "content-type: text/plain\r\nx-pragle-id: %d\r\n"
                "subject: %s %d%s\r\nx-relevant-when: %s\r\n\r\n%s %d%s.\r\n" %
                (first_id + n, subject, n, suffix,
                 "true" if (n + round_number) % 2 == 0 else "false", subject, n, suffix))
        if per_file == 1:
            names.append("item-%06d.zqf" % start)
            text = parts[0]
        else:
            names.append("items-%06d.zqf" % start)
            text = ("content-type: multipart/digest; boundary=\"item\"\r\n\r\n" +
                    "".join("--item\r\n" + p for p in parts) + "--item--\r\n")
        with open(os.path.join(folder, names[-1]), "w", newline="") as f:
            f.write(text)
    return names


def bulk_relevant_ids(count, first_id=10000):
    """The ids of the relevant ones among write_bulk_content's COUNT items (its first round)."""
    return {str(first_id + n) for n in range(0, count, 2)}


# What World.make copies from the fixtures made once per build (World._copy_shared_fixtures),
# and the repository's files that make them.
FIXTURE_FOLDERS = ("deployment", "mastheads", "tls")
FIXTURE_MAKERS = ("testing/trust/make_deployment.sh", "testing/trust/make_mastheads.sh",
                  "testing/net/make_tls_fixtures.sh", "build-aux/deployment-functions.sh")

SETTINGS_SECTION = "Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\"
GLOBAL_OPTIONS = "Software\\Velkor\\RazovazevuDedoro\\GlobalOptions"
# The example's real-time query, posted to the relay once the agent has reported.
QUERY_ID = 1
QUERY_QUESTIONS = ["name of operating system", "number of processes"]


class World:
    # The made masthead the agent starts with (mastheads/NAME.masthead) and the gather URL it
    # names, where the site is made: "actionsite" has one ending in "/actionsite", beside
    # which custom sites live.
    masthead_name = "action"
    site_url = SITE_URL

    def __init__(self, program, deployment_base, source_root, folder, items=0,
                 items_per_file=ITEMS_PER_FILE):
        self.items = items
        self.items_per_file = items_per_file
        self.program = os.path.abspath(program)
        self.source = os.path.abspath(source_root)
        self.folder = os.path.abspath(folder)
        self.deployment_base = os.path.abspath(deployment_base)
        self.root = os.path.join(self.folder, "root")
        self.storage = os.path.join(self.root, "var/opt/ORVClient")
        self.records = os.path.join(self.folder, "relay-records")
        self.relay = None
        self.port = None
        self.plan = {}
        self.settings = {}
        # More arguments for the test relay (a client authority: ["--client-ca", CERT, KEY],
        # as make_client_authority sets them).
        self.relay_arguments = []
        # The text of each report post read so far, by its body file's path, inode, size and
        # time: a poll decrypts only the posts that are new since the last.
        self.decoded_reports = {}

    # ---- making ------------------------------------------------------------------------
    def _run(self, args, log):
        with open(os.path.join(self.folder, log), "ab") as out:
            subprocess.run(args, stdout=out, stderr=subprocess.STDOUT, check=True)

    def make(self):
        """Deployment, mastheads, TLS fixtures and the site; once per folder."""
        os.makedirs(self.folder, exist_ok=True)
        if os.path.exists(os.path.join(self.folder, "made")):
            return
        dep = os.path.join(self.folder, "deployment")
        if not self._copy_shared_fixtures():
            self._make_fixtures(self.folder, "make.log")
        content = os.path.join(self.folder, "content")
        os.makedirs(content, exist_ok=True)
        for name, text in CONTENT.items():
            with open(os.path.join(content, name), "w", newline="") as f:
                f.write(text.replace(SITE_URL, self.site_url))
        write_bulk_content(content, self.items, per_file=self.items_per_file)
        self.add_content(content, dep)
        self._run([sys.executable, os.path.join(self.source, "testing/relay/site_maker.py"),
                   "make", os.path.join(self.folder, "site"), "--from", content,
                   "--url", self.site_url,
                   "--signer", os.path.join(dep, "owner.pem"), os.path.join(dep, "owner.key"),
                   "--chain", os.path.join(dep, "registrar-chain.pem")], "make.log")
        open(os.path.join(self.folder, "made"), "w").close()

    def _make_fixtures(self, folder, log):
        """The deployment, its mastheads and the TLS fixtures, made in FOLDER."""
        dep = os.path.join(folder, "deployment")
        with open(os.path.join(folder, log), "ab") as out:
            for args in (
                    [os.path.join(self.source, "testing/trust/make_deployment.sh"), dep,
                     self.deployment_base],
                    [os.path.join(self.source, "testing/trust/make_mastheads.sh"), dep,
                     os.path.join(folder, "mastheads")],
                    [os.path.join(self.source, "testing/net/make_tls_fixtures.sh"),
                     os.path.join(folder, "tls")]):
                subprocess.run(["sh"] + args, stdout=out, stderr=subprocess.STDOUT, check=True)

    def _copy_shared_fixtures(self):
        """Copies FIXTURE_FOLDERS, made once for this build's example deployment in a folder
        beside it in the build folder, into the world's folder: their keys take seconds to
        make, which each world (and each test class started at the same time) would spend
        again. They are made anew when a maker or the example deployment changes, and each
        day (their lists and certificates carry dates). False where that folder cannot be
        written: the world then makes its own."""
        digest = hashlib.sha256()
        for maker in FIXTURE_MAKERS:
            with open(os.path.join(self.source, maker), "rb") as f:
                digest.update(f.read())
        digest.update(repr((os.stat(os.path.join(self.deployment_base, "complete")).st_mtime_ns,
                            time.strftime("%Y-%m-%d", time.gmtime()))).encode())
        cache = os.path.join(os.path.dirname(self.deployment_base), "world-fixtures")
        ready = os.path.join(cache, digest.hexdigest()[:16])
        try:
            os.makedirs(cache, exist_ok=True)
            lock = open(os.path.join(cache, "lock"), "a")
        except OSError:
            return False
        with lock:
            # Copies share the lock; making them (and removing older ones) takes it alone.
            fcntl.flock(lock, fcntl.LOCK_SH)
            if not os.path.isdir(ready):
                fcntl.flock(lock, fcntl.LOCK_EX)
                if not os.path.isdir(ready):
                    for name in os.listdir(cache):
                        if name != "lock":
                            shutil.rmtree(os.path.join(cache, name), ignore_errors=True)
                    making = ready + ".making"
                    os.makedirs(making)
                    try:
                        self._make_fixtures(making, "make.log")
                        os.rename(making, ready)
                    except BaseException:
                        shutil.rmtree(making, ignore_errors=True)
                        raise
                fcntl.flock(lock, fcntl.LOCK_SH)
            for name in FIXTURE_FOLDERS:
                shutil.copytree(os.path.join(ready, name), os.path.join(self.folder, name),
                                symlinks=True)
        return True

    def add_content(self, content, deployment):
        """More files for the site's CONTENT folder (a subclass's), made with the deployment."""

    def change_bulk_content(self, round_number, files=None, add=None):
        """The site's next version, in which every one of the world's ITEMS bulk items has
        changed (write_bulk_content's ROUND_NUMBER), or only the bulk files among the first
        FILES, and the files of ADD (name to bytes) are added; its version number."""
        work = os.path.join(self.folder, "bulk-round-%d" % round_number)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        names = write_bulk_content(work, self.items, round_number=round_number,
                                   per_file=self.items_per_file)
        if files is not None:
            names = names[:files]
        # Signed as the site was made (its config.json keeps the signer).
        version = site_maker.Site(os.path.join(self.folder, "site")).change(
            add=add, change={name: os.path.join(work, name) for name in names})
        shutil.rmtree(work, ignore_errors=True)
        return version

    def make_root(self, masthead=True):
        """A fresh system root (the data folder is removed)."""
        subprocess.run(["rm", "-rf", self.root], check=True)
        os.makedirs(self.storage)
        os.makedirs(os.path.join(self.root, "etc/opt/ORVClient"))
        os.makedirs(os.path.join(self.root, "opt/ORVClient/bin"))
        os.symlink(self.program, os.path.join(self.root, "opt/ORVClient/bin/ORVClient"))
        if masthead:
            with open(os.path.join(self.folder, "mastheads",
                                   self.masthead_name + ".masthead"), "rb") as src, \
                    open(self.masthead_path(), "wb") as dst:
                dst.write(src.read())
        self.write_settings()

    def masthead_path(self):
        return os.path.join(self.root, "etc/opt/ORVClient/actionsite.azqm")

    def write_settings(self):
        values = {"_ORVClient_Cryptography_FipsMode": "none"}
        if self.port is not None:
            values["__RelayServer1"] = "http://127.0.0.1:%d/vkmirror/downloads/" % self.port
        values.update(self.settings)
        with open(os.path.join(self.storage, "orvclient.config"), "w") as f:
            for name, value in values.items():
                f.write("\n[%s%s]\nvalue                          = %s\n" %
                        (SETTINGS_SECTION, name, value))

    def stored_global_options(self):
        """{name: value} of the agent's own state as the settings file holds it."""
        found, inside = {}, False
        with open(os.path.join(self.storage, "orvclient.config")) as f:
            for line in f:
                line = line.strip()
                if line.startswith("["):
                    inside = line == "[%s]" % GLOBAL_OPTIONS
                elif inside and "=" in line:
                    name, _, value = line.partition("=")
                    found[name.strip()] = value.strip()
        return found

    # ---- the relay ---------------------------------------------------------------------
    def start_relay(self, plan=None, timeout=60, lifetime=900):
        subprocess.run(["rm", "-rf", self.records], check=True)
        os.makedirs(self.records)
        full = {"sites": [{"folder": os.path.join(self.folder, "site"), "archive_headers": True}]}
        full.update(plan or {})
        self.plan = full
        plan_file = os.path.join(self.folder, "plan.json")
        with open(plan_file, "w") as f:
            json.dump(full, f)
        with open(os.path.join(self.folder, "relay.out"), "w") as out:
            self.relay = subprocess.Popen(
                [sys.executable, os.path.join(self.source, "testing/relay/test_relay.py"),
                 self.records, "--plan", plan_file, "--lifetime", str(lifetime),
                 "--tls", os.path.join(self.folder, "tls/server.pem"),
                 os.path.join(self.folder, "tls/server.key")] + self.relay_arguments,
                stdout=out, stderr=subprocess.STDOUT, start_new_session=True,
                preexec_fn=ends_with_this_process())
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(os.path.join(self.folder, "relay.out")) as f:
                for line in f:
                    if line.startswith("PORT "):
                        self.port = int(line.split()[1])
                        if os.path.isdir(self.storage):
                            self.write_settings()
                        return self.port
            if self.relay.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("the test relay did not start")

    def control(self, path, request):
        """POSTs request (JSON) to one of the relay's control paths; the answer's text."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request("POST", path, body=json.dumps(request))
            answer = conn.getresponse()
            text = answer.read().decode("utf-8", "replace")
        finally:
            conn.close()
        if answer.status != 200:
            raise AssertionError("the relay refused %s: %d %s" % (path, answer.status, text))
        return text

    def update_plan(self, changes):
        """The plan the relay started with, changed: the relay serves it from now on."""
        self.plan = dict(self.plan, **changes)
        self.control("/test-relay/plan", self.plan)

    def notify(self, port, *messages):
        """Has the relay send each message (relay_notify's encoders) to the agent's listener."""
        self.control("/test-relay/notify", {"port": port, "messages": [m.hex() for m in messages]})

    def force_refresh(self, port, timeout=120):
        """Has the relay notify the agent's listener at PORT of a forced refresh, again each
        second, until the client log shows one more received: False when none came within
        TIMEOUT seconds."""
        refreshes = self.count("ForceRefresh command received")
        deadline = time.monotonic() + timeout
        while self.count("ForceRefresh command received") == refreshes:
            if time.monotonic() >= deadline:
                return False
            self.notify(port, relay_notify.short(9000 + len(self.requests()),
                                                 relay_notify.FORCE_REFRESH))
            time.sleep(1)
        return True

    def gather_version(self, version, timeout=300, agent=None):
        """Notifies the agent's listener (the plan's listen_port) of the site's VERSION, again
        every 15 s, until the client log shows that version synchronized: True then, False
        when it does not within TIMEOUT seconds or the AGENT ends."""
        synchronized = "Successful Synchronization with site '%s' (version %d)" % (
            SITE_NAME, version)
        deadline = time.monotonic() + timeout
        notified = 0.0
        while time.monotonic() < deadline:
            if self.count(synchronized):
                return True
            if agent is not None and agent.poll() is not None:
                return self.count(synchronized) > 0
            # A datagram may be lost, or come while the agent's listener reopens its socket.
            if time.monotonic() - notified > 15:
                self.notify(self.plan["listen_port"], relay_notify.short(
                    int(time.monotonic() * 1000) % 1000000, relay_notify.GATHER_ACTION,
                    version))
                notified = time.monotonic()
            time.sleep(0.2)
        return False

    def stop_relay(self):
        if self.relay is not None:
            self.relay.kill()
            self.relay.wait(30)
            self.relay = None

    def requests(self):
        found = []
        for name in sorted(glob.glob(os.path.join(self.records, "request-*.json"))):
            try:
                with open(name) as f:
                    found.append(json.load(f))
            except (OSError, ValueError):
                pass
        return found

    def reports(self):
        """The plain text of every report post, oldest first."""
        texts = []
        for r in self.requests():
            if r["method"] != "POST" or not r["path"].endswith("PostResults.exe"):
                continue
            body_file = os.path.join(self.records, "request-%04d.body" % r["index"])
            with open(body_file, "rb") as f:
                st = os.fstat(f.fileno())
                key = (body_file, st.st_ino, st.st_size, st.st_mtime_ns)
                if key not in self.decoded_reports:
                    self.decoded_reports[key] = self.decode_report(f.read())
            texts.append(self.decoded_reports[key])
        return texts

    def reported_relevant(self, ids):
        """Whether one report so far names every one of IDS relevant ("+id" newly relevant,
        "=id" relevant as before)."""
        return any(ids <= {line[1:] for line in r.splitlines() if line[:1] in "+="}
                   for r in self.reports())

    def query_reports(self):
        """(query id, answers) of every query report the relay received, oldest first
        (relay_queries.report_answers)."""
        found = []
        for r in self.requests():
            if r["method"] != "POST" or not any(
                    n.lower() == "content-type" and relay_queries.QUERY_TYPE in v
                    for n, v in r["headers"]):
                continue
            with open(os.path.join(self.records, "request-%04d.body" % r["index"]), "rb") as f:
                found.append(relay_queries.report_answers(self.decode_report(f.read())))
        return found

    def decode_report(self, body):
        if body[:8] != b"##SE001\x00":
            return body.decode("utf-8", "replace")
        der = os.path.join(self.folder, "report.der")
        with open(der, "wb") as f:
            f.write(body[8:])
        mh = os.path.join(self.folder, "mastheads")
        compressed = subprocess.run(
            ["openssl", "cms", "-decrypt", "-inform", "DER", "-binary", "-in", der,
             "-recip", os.path.join(mh, "encryption.pem"),
             "-inkey", os.path.join(mh, "encryption.key")],
            capture_output=True, check=True).stdout
        return zlib.decompress(compressed[12:]).decode("utf-8", "replace")

    # ---- the agent ---------------------------------------------------------------------
    def environment(self):
        env = dict(os.environ)
        env["ORVClientSystemRoot"] = self.root
        return env

    def start_agent(self, *words):
        with open(os.path.join(self.folder, "agent.out"), "ab") as out:
            # A session of its own: a Ctrl+C on the terminal reaches this script alone,
            # which stops the agent and then the relay, in that order.
            return subprocess.Popen([self.program, "-noservice"] + list(words),
                                    env=self.environment(), stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True,
                                    preexec_fn=ends_with_this_process())

    def agent_output(self, lines=60):
        """The end of what the agents of this world wrote to standard output and error (where
        the test build's checks write what they found before they abort)."""
        try:
            with open(os.path.join(self.folder, "agent.out"), errors="replace") as f:
                text = f.read().splitlines()
        except OSError:
            return ""
        # The check's report from its first line, however long the report.
        starts = [i for i, line in enumerate(text) if line.startswith("report step skipped")]
        return "\n".join(text[starts[-1]:starts[-1] + 400] if starts else text[-lines:])

    def diagnostic_log(self):
        """The diagnostic log's file, for a test to name in "_ORVClient_EMsg_File"."""
        return os.path.join(self.storage, "diagnostic.log")

    def diagnostic_count(self, text, path=None):
        """How many lines of the diagnostic log (the file PATH, by default the one above)
        hold TEXT."""
        try:
            with open(path or self.diagnostic_log(), errors="replace") as f:
                return sum(1 for line in f if text in line)
        except FileNotFoundError:
            return 0

    def log_text(self):
        text = ""
        # A day's file that reached its size limit was moved to the day's ".bkg": its lines
        # come before those of the day's ".log".
        logs = os.path.join(self.storage, "__ORVData/__Global/Logs")
        for name in sorted(glob.glob(os.path.join(logs, "*.bkg")) +
                           glob.glob(os.path.join(logs, "*.log"))):
            with open(name, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def log_entries(self):
        """The body lines of the client log, in order, without their indentation."""
        return [line[3:] for line in self.log_text().splitlines() if line.startswith("   ")]

    def count(self, text):
        return sum(1 for e in self.log_entries() if text in e)

    def wait_log(self, text, count=1, timeout=120, agent=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.count(text) >= count:
                return
            if agent is not None and agent.poll() is not None:
                break
            time.sleep(0.1)
        raise AssertionError("client log never showed %r; its end:\n%s\nthe agent's output "
                             "ends:\n%s" % (text, "\n".join(self.log_entries()[-30:]),
                                             self.agent_output()))

    def wait_request(self, path_end, timeout=120, count=1):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if sum(1 for r in self.requests() if r["path"].endswith(path_end)) >= count:
                return
            time.sleep(0.05)
        raise AssertionError("the relay never received %r; the client log's end:\n%s\nthe "
                             "agent's output ends:\n%s" % (path_end,
                                                            "\n".join(self.log_entries()[-40:]),
                                                            self.agent_output()))

    def stop_agent(self, agent, sig=signal.SIGTERM, timeout=120):
        agent.send_signal(sig)
        return agent.wait(timeout)

    def post_query(self, query_id=QUERY_ID, questions=QUERY_QUESTIONS, **fields):
        """Posts a real-time query signed by the deployment's operator to the relay, which
        notifies the listener the plan names of it. fields: more of the query's content
        (relay_queries.query_content)."""
        base = os.path.join(self.folder, "deployment")
        content = relay_queries.query_content(query_id, questions, master=True,
                                              issuer="operator", **fields)
        signed = relay_queries.signed_query(content, os.path.join(base, "operator.pem"),
                                            os.path.join(base, "operator.key"),
                                            os.path.join(base, "owner-chain.pem"))
        queries = dict(self.plan.get("queries", {}))
        queries[str(query_id)] = signed
        self.update_plan({"queries": queries})
        self.notify(self.plan["listen_port"],
                    relay_notify.long_form(query_id, relay_notify.QUERY, query_id, 0))


def make_client_authority(world, serial):
    """A client authority under the deployment's owner, for the relay to issue the agent's
    certificate with; its certificate file."""
    dep = os.path.join(world.folder, "deployment")
    authority = os.path.join(world.folder, "clientca")
    with open(authority + ".ext", "w") as f:
        f.write("basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n")
    for args in (["req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout",
                  authority + ".key", "-subj", "/CN=Example Client CA/O=Example Org",
                  "-out", authority + ".csr"],
                 ["x509", "-req", "-in", authority + ".csr", "-CA",
                  os.path.join(dep, "owner.pem"), "-CAkey", os.path.join(dep, "owner.key"),
                  "-set_serial", str(serial), "-days", "30", "-sha256", "-extfile",
                  authority + ".ext", "-out", authority + ".pem"]):
        subprocess.run(["openssl"] + args, check=True, capture_output=True, timeout=120)
    world.relay_arguments = ["--client-ca", authority + ".pem", authority + ".key"]
    return authority + ".pem"


# The example's action: it writes a file into the system root and is relevant until that
# file exists, so it runs once over each fresh root.
ACTION_ID = 104
ACTION_FILE = "action-output.txt"


def action_message(pragle_id, script, relevance, subject):
    """One action message as content authors write it (CR LF lines)."""
    nl = "\r\n"
    return ("content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
            "boundary=\"r\"" + nl + "x-pragle-id: %d" % pragle_id + nl +
            "subject: %s" % subject + nl + "x-relevant-when: %s" % relevance + nl +
            # Content of this version has its action state reported by the agent.
            "x-velkor-minimum-required-client-version: 7.0.0.0" + nl + nl +
            "--r" + nl + "content-type: application/x-velkor-devuvazi-action" + nl +
            "site-context: " + SITE_URL + nl + "pragle-context: %d" % pragle_id + nl + nl +
            script.replace("\n", nl) + "--r--" + nl)


def write_signed_action(path, message, deployment):
    """Writes the action MESSAGE to PATH signed by the DEPLOYMENT's operator."""
    signed = action_signer.signed_action(
        message.encode("utf-8"), os.path.join(deployment, "operator.pem"),
        os.path.join(deployment, "operator.key"), os.path.join(deployment, "owner-chain.pem"))
    with open(path, "wb") as f:
        f.write(signed)


def free_udp_port():
    """A UDP port for the agent's notification listener that no other process takes."""
    return claimed_ports.udp_port()


class ExampleWorld(World):
    """The README's world: the example site also holds an action signed by the deployment's
    operator (ACTION_ID, "action.zqf"), the query tool VANTEL is linked beside the agent's
    program (it evaluates real-time queries), and the relay names a free UDP port for the
    agent's listener (self.listen_port), through which post_query wakes the agent."""

    MADE = "example site with action %d\n" % ACTION_ID

    def __init__(self, program, deployment_base, source_root, folder, vantel=None, items=0):
        World.__init__(self, program, deployment_base, source_root, folder, items)
        self.vantel = os.path.abspath(vantel) if vantel else None
        self.listen_port = None

    def action_output(self):
        return os.path.join(self.root, ACTION_FILE)

    def make(self):
        # A folder made before the site held the action (or for another root) is made anew.
        marker = os.path.join(self.folder, "made")
        expected = self.MADE + self.root + "\n"
        if os.path.exists(marker):
            with open(marker) as f:
                if f.read() == expected:
                    return
            for name in ("made", "deployment", "mastheads", "tls", "content", "site",
                         "make.log"):
                subprocess.run(["rm", "-rf", os.path.join(self.folder, name)], check=True)
        World.make(self)
        with open(marker, "w") as f:
            f.write(expected)

    def add_content(self, content, deployment):
        script = ('wait /bin/sh -c "echo action {id of active action} ran as user $(id -un) '
                  '> $ORVClientSystemRoot/%s"\n' % ACTION_FILE)
        message = action_message(ACTION_ID, script,
                                 'not exists file "%s"' % self.action_output(),
                                 "Write a file into the system root")
        write_signed_action(os.path.join(content, "action.zqf"), message, deployment)

    def make_root(self, masthead=True):
        World.make_root(self, masthead)
        if self.vantel:
            os.symlink(self.vantel, os.path.join(self.root, "opt/ORVClient/bin/vantel"))

    def start_relay(self, plan=None, timeout=60):
        self.listen_port = free_udp_port()
        full = {"listen_port": self.listen_port}
        full.update(plan or {})
        # No end of its own: the relay serves as long as the run, which ends it.
        return World.start_relay(self, full, timeout, lifetime=float("inf"))


# The custom site of CustomSiteWorld: its tag, and its URL beside the "actionsite" masthead's
# action site.
CUSTOM_SITE_TAG = "CustomSite_Bench"
ACTION_SITE_URL = "http://relay.example.test:52311/sites/actionsite"
CUSTOM_SITE_URL = "http://relay.example.test:52311/sites/" + CUSTOM_SITE_TAG
# The action that subscribes it, and the file below the system root that makes it relevant.
SUBSCRIBE_ID = 105
SUBSCRIBE_FLAG = "subscribe-custom-site"


class CustomSiteWorld(World):
    """The world of World with the action site at ACTION_SITE_URL and, beside it on the relay,
    the custom site CUSTOM_SITE_TAG of CUSTOM one-item files (every second one relevant, each
    "Custom item N"), signed by the same site owner. The action site holds an action, signed
    by the deployment's operator, that subscribes the agent to the custom site once the file
    SUBSCRIBE_FLAG exists in the system root (and runs once)."""

    masthead_name = "actionsite"
    site_url = ACTION_SITE_URL

    def __init__(self, program, deployment_base, source_root, folder, items=0,
                 items_per_file=ITEMS_PER_FILE, custom=0):
        World.__init__(self, program, deployment_base, source_root, folder, items,
                       items_per_file)
        self.custom = custom

    def custom_site(self):
        return os.path.join(self.folder, "custom-site")

    def add_content(self, content, deployment):
        flag = os.path.join(self.root, SUBSCRIBE_FLAG)
        done = os.path.join(self.root, SUBSCRIBE_FLAG + ".done")
        script = ('custom site subscribe %s as Bench on "{now}"\n'
                  'wait /bin/sh -c "echo subscribed > %s"\n' % (CUSTOM_SITE_TAG, done))
        message = action_message(SUBSCRIBE_ID, script,
                                 'exists file "%s" and not exists file "%s"' % (flag, done),
                                 "Subscribe the custom site").replace(SITE_URL, self.site_url)
        write_signed_action(os.path.join(content, "subscribe.zqf"), message, deployment)
        folder = os.path.join(self.folder, "custom-content")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        write_bulk_content(folder, self.custom, first_id=500000, per_file=1,
                           subject="Custom item")
        self._run([sys.executable, os.path.join(self.source, "testing/relay/site_maker.py"),
                   "make", self.custom_site(), "--from", folder, "--url", CUSTOM_SITE_URL,
                   "--signer", os.path.join(deployment, "owner.pem"),
                   os.path.join(deployment, "owner.key"),
                   "--chain", os.path.join(deployment, "registrar-chain.pem")], "make.log")
        shutil.rmtree(folder, ignore_errors=True)

    def start_relay(self, plan=None, timeout=60, lifetime=900):
        full = {"sites": [{"folder": os.path.join(self.folder, "site"), "archive_headers": True},
                          {"folder": self.custom_site(), "archive_headers": True}]}
        full.update(plan or {})
        return World.start_relay(self, full, timeout, lifetime)


def shown_log_lines(world):
    """The client log's lines as the terminal shows them: each log file begins with a byte
    order mark, which is no text of its first line."""
    return [line.lstrip("\ufeff") for line in world.log_text().splitlines()]


def answer_lines(questions, answers):
    """A query report's answers (relay_queries.report_answers) as vantel shows answers:
    "Q: " and the question, then an "A: " line per value or an "E: " line per error."""
    lines = []
    for n, question in enumerate(questions, 1):
        lines.append("Q: " + question)
        for suffix, value in answers.get(n, []):
            if suffix == "e" or suffix == "me":
                lines.append("E: " + value)
            elif suffix in ("", "m") and (value or suffix == ""):
                lines.append("A: " + value)
    return lines


def main():
    """The README's run: python3 orvclient_world.py ORVClient DEPLOYMENT-BASE SOURCE FOLDER [VANTEL]

    Prepares FOLDER (kept between runs, the data folder made afresh), starts the relay and
    the agent and prints the client log as it grows; once the agent has reported, posts a
    real-time query to the relay (evaluated by VANTEL beside the agent) and prints its answer
    when the relay receives it. Ctrl+C stops the agent (SIGTERM), then the relay, and writes
    each report the relay received, decoded, to FOLDER/report-N.txt."""
    program, base, source, folder = sys.argv[1:5]
    vantel = sys.argv[5] if len(sys.argv) > 5 else None
    # Ctrl+C (and a SIGTERM) end the run in order, however this script was started.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    world = ExampleWorld(program, base, source, folder, vantel)
    print("Preparing the example deployment, its action site and the test relay in", folder,
          flush=True)
    try:
        world.make()
        world.start_relay()
        world.make_root()
        print("Test relay on https://127.0.0.1:%d/ ; data folder %s" % (world.port, world.root),
              flush=True)
        agent = world.start_agent()
    except KeyboardInterrupt:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        print("Stopped before the agent started.", flush=True)
        world.stop_relay()
        return
    shown = 0
    posted = answered = False
    received = reported = None
    try:
        while agent.poll() is None:
            lines = shown_log_lines(world)
            for line in lines[shown:]:
                print(line, flush=True)
            shown = len(lines)
            # The query follows the action; an action that does not end within a minute of
            # the report holds it back no longer.
            if not reported and world.count("Full Report posted successfully"):
                reported = time.monotonic()
            if not posted and reported and world.count("SetupListener success") and (
                    world.count("ending action") or time.monotonic() - reported > 60):
                world.post_query()
                posted = True
                print("Posted real-time query %d to the relay (%s); the relay notifies the "
                      "agent." % (QUERY_ID, "; ".join(QUERY_QUESTIONS)), flush=True)
            if posted and not answered:
                for query_id, answers in world.query_reports():
                    if query_id != QUERY_ID:
                        continue
                    # Shown after the agent's own lines of the query, which its log may
                    # write a moment after the post.
                    received = received or time.monotonic()
                    if not world.count("processing query with id %d" % QUERY_ID) and \
                            time.monotonic() - received < 5:
                        break
                    answered = True
                    lines = shown_log_lines(world)
                    for line in lines[shown:]:
                        print(line, flush=True)
                    shown = len(lines)
                    print("The relay received the answer of query %d:" % query_id, flush=True)
                    for line in answer_lines(QUERY_QUESTIONS, answers):
                        print("  " + line, flush=True)
            time.sleep(0.2)
    except KeyboardInterrupt:
        # A further Ctrl+C (or SIGTERM) while the agent stops ends it at once; the run goes on
        # to stop the relay and write the reports.
        def at_once(signum, frame):
            if agent.poll() is None:
                print("Ending the agent at once.", flush=True)
                agent.kill()
        signal.signal(signal.SIGINT, at_once)
        signal.signal(signal.SIGTERM, at_once)
        print("Stopping the agent, then the relay.", flush=True)
        agent.send_signal(signal.SIGTERM)
        try:
            agent.wait(120)
        except subprocess.TimeoutExpired:
            agent.kill()
            agent.wait()
    lines = shown_log_lines(world)
    for line in lines[shown:]:
        print(line, flush=True)
    world.stop_relay()
    for n, text in enumerate(world.reports()):
        path = os.path.join(folder, "report-%d.txt" % n)
        with open(path, "w") as f:
            f.write(text)
        print("Report %d as the relay received it, decoded: %s" % (n, path))
    if os.path.exists(world.action_output()):
        print("The action wrote %s" % os.path.join(folder, "root", ACTION_FILE))
    print("Ask vantel about the same data folder:\n  ORVClientSystemRoot=%s "
          "build/release/programs/query/vantel" % world.root)


def serve():
    """For the benchmarks: serve PROGRAM BASE SOURCE FOLDER [ITEMS [WORD...]] prepares a data
    folder that has registered, gathered and reported once (with the word "fresh": a new one
    that has not), its site holding ITEMS items more than the example's (with "separate",
    each in a message file of its own), the agent's settings holding each word NAME=VALUE,
    prints "READY <system root>" and keeps the relay up until standard input ends. With the
    word "custom:N" the world is CustomSiteWorld's, its custom site of N one-item files (the
    agent subscribes it once SUBSCRIBE_FLAG is made in the system root)."""
    program, base, source, folder = sys.argv[2:6]
    items = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    words = sys.argv[7:]
    fresh = "fresh" in words
    per_file = 1 if "separate" in words else ITEMS_PER_FILE
    custom = [int(w.split(":", 1)[1]) for w in words if w.startswith("custom:")]
    if custom:
        world = CustomSiteWorld(program, base, source, folder, items, per_file, custom[0])
    else:
        world = World(program, base, source, folder, items, per_file)
    world.settings.update(w.split("=", 1) for w in words if "=" in w)
    # A benchmark that ends early stops the relay too (it runs in a session of its own).
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    # A benchmark longer than the relay's usual 15 minutes asks for a longer life.
    lifetime = int(os.environ.get("ORV_WORLD_RELAY_LIFETIME", "900"))
    try:
        world.make()
        # The agent's listener gets a port of its own, so that "query" can wake it.
        world.start_relay(plan={"listen_port": free_udp_port()}, lifetime=lifetime)
        world.make_root()
        if not fresh:
            agent = world.start_agent()
            try:
                world.wait_log("Full Report posted successfully", agent=agent, timeout=300)
            finally:
                world.stop_agent(agent)
        print("READY", world.root, flush=True)
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    finally:
        world.stop_relay()


def query():
    """For the benchmarks: query FOLDER ID EXPRESSION... asks the agent of a served folder
    (serve) the expressions in a real-time query evaluated in the agent's own context, signed
    by the deployment's operator, and prints "ANSWER N VALUE" for each value of expression N
    (from 1), "ERROR N TEXT" for its error, once the relay has the query's report; status 1
    when none came within 120 s."""
    folder, query_id, questions = sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    world = World(folder, folder, folder, folder)
    with open(os.path.join(world.folder, "relay.out")) as f:
        world.port = next(int(line.split()[1]) for line in f if line.startswith("PORT "))
    with open(os.path.join(world.folder, "plan.json")) as f:
        world.plan = json.load(f)
    # Without an applicability clause a query for the agent's own context applies nowhere.
    world.post_query(query_id, questions, applicability=["True"], client=True)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        for found, answers in world.query_reports():
            if found == query_id and answers:
                for n in sorted(answers):
                    for suffix, value in answers[n]:
                        if suffix in ("", "e"):
                            print("%s %d %s" % ("ANSWER" if suffix == "" else "ERROR", n, value),
                                  flush=True)
                return 0
        time.sleep(0.2)
    return 1


def gather():
    """For the benchmarks: gather FOLDER ITEMS ROUND [separate] [files:N] [epoch:TEXT] makes
    the next version of a served folder's site (serve, with ITEMS items, "separate" as it was
    served), in which every bulk item has changed (write_bulk_content's ROUND), or only those
    of the first N bulk files, and whose epoch file holds TEXT, and notifies the running agent
    of it, again every 15 s until it logs that version's synchronization; prints "GATHERED
    VERSION" then, status 1 when it did not within 300 s (ORV_WORLD_GATHER_SECONDS, for a
    site of hundreds of thousands of files)."""
    folder, items, round_number = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    words = sys.argv[5:]
    files = [int(w[6:]) for w in words if w.startswith("files:")]
    epoch = [w[6:] for w in words if w.startswith("epoch:")]
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    world = World(folder, folder, source, folder, items,
                  1 if "separate" in words else ITEMS_PER_FILE)
    with open(os.path.join(world.folder, "relay.out")) as f:
        world.port = next(int(line.split()[1]) for line in f if line.startswith("PORT "))
    with open(os.path.join(world.folder, "plan.json")) as f:
        world.plan = json.load(f)
    version = world.change_bulk_content(
        round_number, files[0] if files else None,
        {"ActionSiteEpoch.txt": epoch[0].encode() + b"\n"} if epoch else None)
    if not world.gather_version(version,
                                timeout=int(os.environ.get("ORV_WORLD_GATHER_SECONDS", "300"))):
        return 1
    print("GATHERED", version, flush=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "serve":
        serve()
    elif len(sys.argv) > 1 and sys.argv[1] == "query":
        sys.exit(query())
    elif len(sys.argv) > 1 and sys.argv[1] == "gather":
        sys.exit(gather())
    else:
        main()
