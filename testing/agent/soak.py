#!/usr/bin/env python3
"""The soak test: one ORVClient against the test relay for a while, with faults on a
schedule, then the checks of what an operator expects after months of it.

    soak.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [--minutes 30] [--short]
            [--folder FOLDER] [--keep]

SIGNER is action_world_test_signer (it signs the site's actions as the deployment's
operator). --short runs every fault once, back to back (two to three minutes): the form the
ordinary test command runs. The faults, in this order, round after round:

  relay-restart    the relay killed and started again on the same port and records
  cut-transfers    the site changed; its archive, file, directory and report answers cut
  corrupt-transfers the site changed; its archives and files answered with a flipped byte
  site-changed     the site changed again while the agent's gather of it is held up
  disk-full        the data folder (a tmpfs of its own) filled while the site changes
                   (skipped, with a message, where no tmpfs can be mounted)
  clock-jump       the agent's clock moved days forward, then back, through its seam
                   (the file "clock-offset" at the top of its system root)
  sigterm          the agent stopped by SIGTERM and started again
  sigkill          the agent killed and started again

Afterwards (the faults lifted, the agent left to settle): every report the agent posted and
the relay took carries the next sequence number (no gap, no repeat); the site the agent
holds is the relay's current version, every file whole; every action ran once; the client
log and the diagnostic log stayed within their limits; no agent ended by itself; and, in a
run of several minutes, resident memory and open descriptors stayed flat after the first
minutes of each agent run. The figures are printed (RSS and descriptors over time, log
sizes, reports posted and taken, sequence numbers); the exit status is 0 when every check
holds.

Every wait is a bounded poll. Python standard library, `openssl`, the repository's makers.
"""

import argparse
import errno
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "relay"))
from orvclient_world import SITE_URL, World  # noqa: E402
import relay_notify  # noqa: E402

NL = "\r\n"
SITE_NAME = "Example Action Site"

# The limits the checks hold the logs to (small, so that a run of minutes rotates them).
CLIENT_LOG_MAX = 65536
DIAGNOSTIC_LOG_MAX = 131072
# An entry is written whole after the size check: a file may pass its limit by one entry.
LOG_SLACK = 8192
# After this long an agent run's memory and descriptors must stay flat.
WARM_UP = 120.0
RSS_GROWTH_KB = 8192
FD_GROWTH = 8


def action(pragle_id, script, relevance="true"):
    """One action message as content authors write it."""
    return ("content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
            "boundary=\"r\"" + NL + "x-pragle-id: %d" % pragle_id + NL +
            "subject: Soak action %d" % pragle_id + NL +
            "x-relevant-when: %s" % relevance + NL + NL + "--r" + NL +
            "content-type: application/x-velkor-devuvazi-action" + NL +
            "site-context: " + SITE_URL + NL + "pragle-context: %d" % pragle_id + NL + NL +
            script.replace("\n", NL) + "--r--" + NL)


def counting_action(pragle_id):
    # Always relevant: the agent must run it once and never again, whatever happens to it.
    return action(pragle_id, 'wait /bin/sh -c "echo ran >> '
                             '$ORVClientSystemRoot/out/action-%d"\n' % pragle_id)


def item(pragle_id, relevant=True):
    return ("content-type: text/plain" + NL + "x-pragle-id: %d" % pragle_id + NL +
            "subject: Soak item %d" % pragle_id + NL +
            "x-relevant-when: %s" % ("true" if relevant else "false") + NL + NL +
            "Item %d of the soak." % pragle_id + NL)


def clock_analysis():
    # An analysis of the agent's clock, evaluated every ten seconds: a change to report each
    # time, and a jump of the clock shows in the results.
    return (
        "content-type: multipart/related; type=\"application/x-velkor-devuvazi-analysis\"; "
        "boundary=\"analysis\"" + NL + "x-pragle-id: 701" + NL + "subject: Soak clock" + NL +
        "x-relevant-when: true" + NL + NL +
        "--analysis" + NL + "content-type: application/x-velkor-devuvazi-property-reference" +
        NL + "pragle-context: 701" + NL + "x-property-id: 1" + NL + "x-result-id: 7011" + NL +
        "site-context: " + SITE_URL + NL + NL + NL +
        "--analysis" + NL + "content-type: application/x-velkor-analysis-template" + NL + NL +
        "content-type: multipart/related; boundary=\"properties\"" + NL + NL +
        "--properties" + NL + "content-type: application/x-velkor-devuvazi-property" + NL +
        "x-property-id: 1" + NL + "x-relevance-evaluation-period: 00:00:10" + NL + NL +
        "now" + NL +
        "--properties--" + NL + "--analysis--" + NL)


class SoakWorld(World):
    def __init__(self, signer, *args):
        World.__init__(self, *args)
        self.signer = os.path.abspath(signer)
        self.deployment = os.path.join(self.folder, "deployment")
        self.listen_port = None
        self.faults = []
        self.relay_starts = 0
        self.mounted = False

    # ---- the site
    def sign(self, text, target):
        plain = target + ".plain"
        with open(plain, "w", newline="") as f:
            f.write(text)
        self._run([self.signer, os.path.join(self.deployment, "operator.pem"),
                   os.path.join(self.deployment, "operator.key"),
                   os.path.join(self.deployment, "owner-chain.pem"), plain, target],
                  "make.log")
        os.unlink(plain)

    def add_content(self, content, deployment):
        self.sign(counting_action(501), os.path.join(content, "soak-action-501.zqf"))
        with open(os.path.join(content, "soak-clock.zqf"), "w", newline="") as f:
            f.write(clock_analysis())

    def site_version(self):
        with open(os.path.join(self.folder, "site", "current")) as f:
            return int(f.read())

    def change_site(self, n, relevant=None):
        """A new version of the site: one more item (relevant for an even n unless told)
        and one more action."""
        work = os.path.join(self.folder, "changes")
        os.makedirs(work, exist_ok=True)
        plain = os.path.join(work, "soak-item-%d.zqf" % n)
        with open(plain, "w", newline="") as f:
            f.write(item(2000 + n, relevant=n % 2 == 0 if relevant is None else relevant))
        signed = os.path.join(work, "soak-action-%d.zqf" % (600 + n))
        self.sign(counting_action(600 + n), signed)
        self._run([sys.executable, os.path.join(self.source, "testing/relay/site_maker.py"),
                   "change", os.path.join(self.folder, "site"),
                   "--add", os.path.basename(plain), plain,
                   "--add", os.path.basename(signed), signed,
                   "--signer", os.path.join(self.deployment, "owner.pem"),
                   os.path.join(self.deployment, "owner.key"),
                   "--chain", os.path.join(self.deployment, "registrar-chain.pem")], "make.log")
        return self.site_version()

    # ---- the relay
    def relay_plan(self):
        return {"sites": [{"folder": os.path.join(self.folder, "site"),
                           "archive_headers": True}],
                "listen_port": self.listen_port, "faults": self.faults}

    def put_plan(self, faults=()):
        """The relay reads a plan put in place by a rename before its next request."""
        self.faults = list(faults)
        path = os.path.join(self.folder, "plan.json")
        with open(path + ".partial", "w") as f:
            json.dump(self.relay_plan(), f)
        os.rename(path + ".partial", path)

    def start_relay_at(self, port=None, timeout=60):
        """The relay over the same records (numbered on) and, when given, the same port."""
        os.makedirs(self.records, exist_ok=True)
        self.put_plan(self.faults)
        self.relay_starts += 1
        out_name = os.path.join(self.folder, "relay-%d.out" % self.relay_starts)
        args = [sys.executable, os.path.join(self.source, "testing/relay/test_relay.py"),
                self.records, "--plan", os.path.join(self.folder, "plan.json"),
                "--lifetime", "100000",
                "--tls", os.path.join(self.folder, "tls/server.pem"),
                os.path.join(self.folder, "tls/server.key")]
        if port is not None:
            args += ["--port", str(port)]
        deadline = time.monotonic() + timeout
        while True:
            with open(out_name, "w") as out:
                self.relay = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT,
                                              start_new_session=True)
            while time.monotonic() < deadline and self.relay.poll() is None:
                with open(out_name) as f:
                    found = re.search(r"^PORT (\d+)$", f.read(), re.M)
                if found:
                    self.port = int(found.group(1))
                    return self.port
                time.sleep(0.05)
            # The old port may still be held for a moment after a kill: try again.
            if time.monotonic() >= deadline:
                raise AssertionError("the test relay did not start")
            time.sleep(0.5)

    def notify(self, command, argument=0):
        """A notification of the relay's to the agent's listen port (from the relay's
        address)."""
        self.message_id = getattr(self, "message_id", 1000) + 1
        try:
            relay_notify.send_datagrams(self.listen_port, [relay_notify.short(
                self.message_id, command, argument)])
        except OSError:
            pass

    def notify_gather(self, version):
        self.notify(relay_notify.GATHER_ACTION, version)

    # ---- the agent's machine
    def set_clock_offset(self, seconds):
        path = os.path.join(self.root, "clock-offset")
        with open(path + ".partial", "w") as f:
            f.write("%d\n" % seconds)
        os.rename(path + ".partial", path)

    def mount_storage(self, megabytes):
        """The data folder on a tmpfs of its own, its files carried over; False when the
        machine allows no mount."""
        keep = self.storage + ".before-mount"
        shutil.copytree(self.storage, keep, symlinks=True)
        run = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % megabytes,
                              "soak-data", self.storage], capture_output=True)
        if run.returncode != 0:
            shutil.rmtree(keep)
            return False
        self.mounted = True
        for name in os.listdir(keep):
            src = os.path.join(keep, name)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(self.storage, name), symlinks=True)
            else:
                shutil.copy2(src, self.storage)
        shutil.rmtree(keep)
        return True

    def unmount_storage(self, keep=False):
        """Unmounts the data folder's tmpfs; with keep, its files are copied beside it first
        (to FOLDER/storage-kept), for a look after a failed run."""
        if self.mounted:
            if keep:
                shutil.copytree(self.storage, os.path.join(self.folder, "storage-kept"),
                                symlinks=True, dirs_exist_ok=True)
            subprocess.run(["umount", "-l", self.storage], capture_output=True)
            self.mounted = False

    def filler(self):
        return os.path.join(self.storage, "soak-filler")

    def fill_storage(self):
        """Fills the data folder's disk to the last byte; the bytes written."""
        written = 0
        block = b"\0" * (1 << 20)
        with open(self.filler(), "wb", buffering=0) as f:
            for size in (1 << 20, 4096, 1):
                while True:
                    try:
                        f.write(block[:size])
                        written += size
                    except OSError as e:
                        if e.errno != errno.ENOSPC:
                            raise
                        break
        return written

    def free_storage(self):
        try:
            os.unlink(self.filler())
        except FileNotFoundError:
            pass

    # ---- what the agent left
    def all_log_files(self):
        logs = os.path.join(self.storage, "__ORVData/__Global/Logs")
        return sorted(glob.glob(os.path.join(logs, "*")))

    def all_log_text(self):
        text = ""
        for name in self.all_log_files():
            if name.endswith((".log", ".bkg")):
                with open(name, encoding="utf-8", errors="replace") as f:
                    text += f.read()
        return text

    def diagnostic_log(self):
        return os.path.join(self.storage, "soak-diagnostic.log")


class Agent:
    """The agent processes of the run, one after the other, sampled as they run."""

    def __init__(self, world):
        self.world = world
        self.process = None
        self.started = None
        self.run = 0
        self.samples = []  # (seconds since the soak began, run, rss kB, descriptors)
        self.ended_by_itself = []
        self.lock = threading.Lock()
        self.expected_end = False

    def start(self):
        with self.lock:
            self.run += 1
            self.expected_end = False
            self.process = self.world.start_agent()
            self.started = time.monotonic()

    def stop(self, sig, timeout=120):
        with self.lock:
            self.expected_end = True
            process = self.process
        process.send_signal(sig)
        return process.wait(timeout)

    def sample(self, since):
        with self.lock:
            process, run = self.process, self.run
            if process is None:
                return
            status = process.poll()
            if status is not None:
                if not self.expected_end:
                    self.ended_by_itself.append((run, status))
                    self.expected_end = True
                return
            try:
                with open("/proc/%d/status" % process.pid) as f:
                    rss = int(re.search(r"^VmRSS:\s+(\d+)", f.read(), re.M).group(1))
                fds = len(os.listdir("/proc/%d/fd" % process.pid))
            except (OSError, AttributeError):
                return
            self.samples.append((time.monotonic() - since, run,
                                 time.monotonic() - self.started, rss, fds))

    def restart_if_ended(self):
        """An agent that ended by itself is counted (a failure) and started again."""
        with self.lock:
            ended = self.process is not None and self.process.poll() is not None
        if ended:
            self.start()


class Soak:
    def __init__(self, world, minutes, short):
        self.world = world
        self.short = short
        self.seconds = minutes * 60.0
        self.agent = Agent(world)
        self.began = time.monotonic()
        self.changes = 0
        self.events = []
        self.stop_sampling = threading.Event()
        self.disk = None

    def log(self, text):
        line = "[%7.1f s] %s" % (time.monotonic() - self.began, text)
        self.events.append(line)
        print(line, flush=True)

    def hold(self, seconds):
        """Waits, sampling the agent and starting it again should it end by itself."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.agent.restart_if_ended()
            time.sleep(min(0.5, max(0.0, end - time.monotonic())))

    def wait_until(self, predicate, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if predicate():
                return True
            self.agent.restart_if_ended()
            time.sleep(0.2)
        return predicate()

    def sampler(self):
        while not self.stop_sampling.wait(2.0):
            self.agent.sample(self.began)

    def change_and_notify(self):
        self.changes += 1
        version = self.world.change_site(self.changes)
        self.world.notify_gather(version)
        return version

    def fault_requests(self, kinds):
        return [r for r in self.world.requests() if r.get("fault") and
                r["fault"].get("kind") in kinds]

    # ---- the faults
    def relay_restart(self, hold):
        self.world.relay.kill()
        self.world.relay.wait(30)
        self.log("relay killed; down for %d s" % hold)
        self.hold(hold)
        self.world.start_relay_at(self.world.port)
        self.log("relay started again on port %d" % self.world.port)
        self.hold(hold)

    def cut_transfers(self, hold):
        kinds = ("site-directory", "site-diff-archive", "site-full-archive", "site-file",
                 "report")
        self.world.put_plan([{"match": k, "kind": "close", "times": 1} for k in kinds])
        version = self.change_and_notify()
        self.log("site version %d; directory, archive, file and report answers cut once"
                 % version)
        self.hold(hold)

    def corrupt_transfers(self, hold):
        kinds = ("site-diff-archive", "site-full-archive", "site-file")
        self.world.put_plan([{"match": k, "kind": "body_corrupt", "times": 1} for k in kinds] +
                            [{"match": "site-directory", "kind": "body_truncate", "times": 1}])
        version = self.change_and_notify()
        self.log("site version %d; archives and files corrupted, the list truncated, once"
                 % version)
        self.hold(hold)

    def site_changed(self, hold):
        kinds = ("site-directory", "site-diff-archive", "site-full-archive", "site-file")
        self.world.put_plan([{"match": k, "kind": "stall", "seconds": 8, "times": 1}
                             for k in kinds])
        before = len(self.fault_requests(("stall",)))
        version = self.change_and_notify()
        held = self.wait_until(lambda: len(self.fault_requests(("stall",))) > before,
                               20 if self.short else 60)
        self.changes += 1
        newer = self.world.change_site(self.changes)
        self.log("site version %d gathered (%s); changed to %d meanwhile" %
                 (version, "held up" if held else "not held up", newer))
        self.hold(hold)
        self.world.put_plan([])
        self.world.notify_gather(newer)
        self.hold(hold)

    def disk_full(self, hold):
        if not self.world.mounted:
            self.log("disk-full skipped: no tmpfs could be mounted on the data folder")
            return
        written = self.world.fill_storage()
        version = self.change_and_notify()
        self.log("data folder full (%d bytes of filler); site version %d" % (written, version))
        self.hold(hold)
        self.world.free_storage()
        self.world.notify_gather(version)
        self.log("data folder freed")
        self.hold(hold)

    def clock_jump(self, hold):
        for offset in (3 * 86400, -2 * 86400, 0):
            self.world.set_clock_offset(offset)
            self.log("agent clock offset %+d s" % offset)
            self.hold(hold)

    def quiet(self):
        """The short form stops the agent only once it holds the current site and ran its
        actions: a stop in the middle of taking a new version's actions leaves them untaken
        (a fault the long run shows and the closing note names), which would make the short
        form fail by chance."""
        if self.short:
            self.world.notify_gather(self.world.site_version())
            if not self.wait_until(self.holds_all, 120):
                self.log("the agent did not take the site's actions before the stop")

    def holds_all(self):
        text = self.world.all_log_text()
        return ("Successful Synchronization with site '%s' (version %d)" % (
            SITE_NAME, self.world.site_version()) in text and
            all(os.path.exists(p) or "(action:%s) ending action (client restarted)" %
                p.rsplit("-", 1)[1] in text for p in self.action_files()))

    def sigterm(self, hold):
        self.quiet()
        status = self.agent.stop(signal.SIGTERM)
        self.log("agent stopped by SIGTERM: status %d" % status)
        if status != 0:
            self.agent.ended_by_itself.append((self.agent.run, "SIGTERM gave %d" % status))
        self.agent.start()
        self.hold(hold)

    def sigkill(self, hold):
        self.quiet()
        self.agent.stop(signal.SIGKILL)
        self.log("agent killed")
        self.agent.start()
        self.hold(hold)

    FAULTS = ("relay_restart", "cut_transfers", "corrupt_transfers", "site_changed",
              "disk_full", "clock_jump", "sigterm", "sigkill")

    # ---- the run
    def run(self):
        w = self.world
        w.settings = {
            "_ORVClient_Report_MinimumInterval": "5",
            "_ORVClient_Log_MaxSize": str(CLIENT_LOG_MAX),
            "_ORVClient_EMsg_Detail": "1000",
            "_ORVClient_EMsg_File": w.diagnostic_log(),
            "_ORVClient_EMsg_MaxSize": str(DIAGNOSTIC_LOG_MAX),
        }
        w.make()
        w.port = None
        w.make_root()
        w.listen_port = free_udp_port()
        w.start_relay_at()
        w.write_settings()
        os.makedirs(os.path.join(w.root, "out"))
        self.disk = w.mount_storage(64)
        self.log("relay on port %d, data folder %s (%s)" % (
            w.port, w.storage, "a 64 MB tmpfs" if self.disk else "no tmpfs: disk-full skipped"))
        threading.Thread(target=self.sampler, daemon=True).start()
        self.agent.start()
        if not self.wait_until(lambda: "Successful Synchronization" in w.all_log_text(), 180):
            raise AssertionError("the agent never gathered its site")
        self.log("first gather done")
        rounds = 1 if self.short else max(1, int(self.seconds // 600))
        gap = 3.0 if self.short else max(5.0, self.seconds / (rounds * len(self.FAULTS)) / 3)
        end = self.began + self.seconds
        done = 0
        while True:
            for name in self.FAULTS:
                self.log("fault %s" % name)
                # A report asked for at each fault, so that posts meet the faults too.
                w.notify(relay_notify.RESEND_REPORT)
                getattr(self, name)(gap)
                w.put_plan([])
                done += 1
            if self.short or time.monotonic() >= end:
                break
        self.log("%d faults played; settling" % done)
        self.settle()
        self.stop_sampling.set()
        status = self.agent.stop(signal.SIGTERM)
        self.log("agent stopped by SIGTERM: status %d" % status)
        if status != 0:
            self.agent.ended_by_itself.append((self.agent.run, "SIGTERM gave %d" % status))
        w.stop_relay()

    def settle(self):
        """No faults, the machine's clock, a last gather notification: until the agent holds
        the current site, ran every action and reported after the last change."""
        w = self.world
        w.set_clock_offset(0)
        w.put_plan([])
        current = w.site_version()
        w.notify_gather(current)

        def settled():
            return self.holds_all()
        deadline = 300 if self.short else 600
        notified = time.monotonic()
        end = time.monotonic() + deadline
        while time.monotonic() < end and not settled():
            if time.monotonic() - notified > 10:
                w.notify_gather(current)
                notified = time.monotonic()
            self.hold(1)
        # Then a report taken after all of it: a last version with a relevant item, which
        # the agent reports.
        after = len(w.requests())
        self.changes += 1
        current = w.change_site(self.changes, relevant=True)
        w.notify_gather(current)
        self.wait_until(self.holds_all, max(10.0, end - time.monotonic()))

        def reported():
            return any(r["index"] >= after and r["method"] == "POST" and
                       r["path"].endswith("PostResults.exe") and r["fault"] is None and
                       os.path.exists(os.path.join(w.records,
                                                   "request-%04d.answered" % r["index"]))
                       for r in w.requests())
        asked = time.monotonic()
        while not reported() and time.monotonic() < end:
            if time.monotonic() - asked > 10:
                w.notify_gather(current)
                asked = time.monotonic()
            self.hold(1)
        self.log("settled at site version %d" % current)

    def action_files(self):
        ids = [501] + [600 + n for n in range(1, self.changes + 1)]
        return [os.path.join(self.world.root, "out", "action-%d" % i) for i in ids]


def free_udp_port():
    import socket
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- the checks

def report_numbers(world, first=0):
    """Every report post (from the request numbered first) as (index, taken, start, end);
    taken: the relay answered it whole, with no fault."""
    posts = []
    for r in world.requests():
        if r["index"] < first:
            continue
        if r["method"] != "POST" or not r["path"].endswith("PostResults.exe"):
            continue
        with open(os.path.join(world.records, "request-%04d.body" % r["index"]), "rb") as f:
            body = f.read()
        try:
            text = world.decode_report(body)
        except (subprocess.CalledProcessError, Exception):  # noqa: B902 - an undecodable post
            text = ""
        start = re.search(r"ReportSequenceRangeStart:\s*(\d+)", text)
        end = re.search(r"ReportSequenceRangeEnd:\s*(\d+)", text)
        taken = (r["fault"] is None and os.path.exists(os.path.join(
            world.records, "request-%04d.answered" % r["index"])))
        posts.append((r["index"], taken, int(start.group(1)) if start else None,
                      int(end.group(1)) if end else None))
    return posts


def check(soak):
    w = soak.world
    failures = []
    print("\n==== figures ====")
    # Memory and descriptors over time, one line a minute of each agent run.
    print("RSS and descriptors (time of the soak, agent run, time in the run, RSS kB, fds):")
    shown = set()
    for t, run, in_run, rss, fds in soak.agent.samples:
        key = (run, int(in_run // 60))
        if key not in shown:
            shown.add(key)
            print("  %7.0f s  run %2d  %5.0f s  %7d kB  %3d fds" % (t, run, in_run, rss, fds))
    runs = {}
    for t, run, in_run, rss, fds in soak.agent.samples:
        runs.setdefault(run, []).append((in_run, rss, fds))
    for run, samples in sorted(runs.items()):
        warm = [s for s in samples if s[0] >= WARM_UP]
        if len(warm) < 2 or warm[-1][0] - warm[0][0] < 120:
            continue
        rss_growth = max(s[1] for s in warm[len(warm) // 2:]) - warm[0][1]
        # Descriptors by their floor: one a leak holds stays open, while those of a transfer
        # or a connection in progress at a sample come and go.
        half = len(warm) // 2
        fd_growth = min(s[2] for s in warm[half:]) - min(s[2] for s in warm[:half])
        print("  run %d after warm-up: RSS %+d kB, descriptors %+d over %.0f s" %
              (run, rss_growth, fd_growth, warm[-1][0] - warm[0][0]))
        if rss_growth > RSS_GROWTH_KB:
            failures.append("run %d: RSS grew by %d kB after warm-up" % (run, rss_growth))
        if fd_growth > FD_GROWTH:
            failures.append("run %d: descriptors grew by %d after warm-up" % (run, fd_growth))

    # The logs within their limits.
    print("Logs (bytes):")
    for name in w.all_log_files():
        size = os.path.getsize(name)
        print("  %-40s %8d" % (os.path.basename(name), size))
        if size > CLIENT_LOG_MAX + LOG_SLACK:
            failures.append("client log %s holds %d bytes (limit %d)" %
                            (os.path.basename(name), size, CLIENT_LOG_MAX))
    diagnostic = sorted(glob.glob(w.diagnostic_log() + "*"))
    for name in diagnostic:
        size = os.path.getsize(name)
        print("  %-40s %8d" % (os.path.basename(name), size))
        if size > DIAGNOSTIC_LOG_MAX + LOG_SLACK:
            failures.append("diagnostic log %s holds %d bytes (limit %d)" %
                            (os.path.basename(name), size, DIAGNOSTIC_LOG_MAX))
    if len(diagnostic) > 11:
        failures.append("%d diagnostic log files (the log and ten backups at most)" %
                        len(diagnostic))
    if not diagnostic:
        failures.append("no diagnostic log was written")

    # Reports: each taken post carries the next sequence number.
    posts = report_numbers(w)
    taken = [p for p in posts if p[1]]
    print("Reports: %d posted, %d taken by the relay (answered whole, no fault)" %
          (len(posts), len(taken)))
    print("  sequence numbers of the taken posts (range end):",
          " ".join(str(p[3]) for p in taken))
    undecoded = [p[0] for p in posts if p[3] is None]
    if undecoded:
        failures.append("report posts without a sequence number: %s" % undecoded)
    ends = [p[3] for p in taken if p[3] is not None]
    # A stop that cuts a post after the relay took it leaves the agent without the answer: it
    # logs so and posts the same number again at its next start. Only such a post may repeat.
    cut_posts = w.all_log_text().count("Report failure after post (shutdown in progress).")
    for a, b in zip(ends, ends[1:]):
        if b == a and cut_posts > 0:
            cut_posts -= 1
            print("  report %d posted again after a stop cut its post" % a)
        elif b != a + 1:
            failures.append("taken reports numbered %d then %d (a gap or a repeat)" % (a, b))
    if not ends:
        failures.append("no report was taken")
    # An untaken post is sent again with the same number, never skipped.
    last_taken = 0
    for index, was_taken, start, end in posts:
        if end is not None and end > last_taken + 1:
            failures.append("post %d numbered %d after %d was the last taken" %
                            (index, end, last_taken))
        if was_taken and end is not None:
            last_taken = end

    # The site: the relay's current version, every file whole.
    version = w.site_version()
    text = w.all_log_text()
    held = re.findall(r"Successful Synchronization with site '%s' \(version (\d+)\)" %
                      SITE_NAME, text)
    # The highest version, not the last line: the log files of a day the clock jumped to
    # sort after today's.
    newest = max((int(v) for v in held), default=None)
    print("Site: relay at version %d; agent synchronised %d times, newest version %s" %
          (version, len(held), newest))
    if newest != version:
        failures.append("the agent does not hold the site's current version %d" % version)
    failures += check_site_files(w, version)

    # Actions: none ran twice. One whose run a stop of the agent cut (its next start ends
    # that run "client restarted") is not taken again and may not have run at all; every
    # other action ran once.
    print("Actions:")
    for path in soak.action_files():
        pragle_id = int(path.rsplit("-", 1)[1])
        try:
            with open(path) as f:
                runs_of = f.read().count("ran")
        except FileNotFoundError:
            runs_of = 0
        cut = "(action:%d) ending action (client restarted)" % pragle_id in text
        print("  %-14s ran %d time(s)%s" % (os.path.basename(path), runs_of,
                                            ", its run cut by a stop" if cut else ""))
        if runs_of > 1 or (runs_of == 0 and not cut):
            failures.append("%s ran %d times" % (os.path.basename(path), runs_of))

    print("Agent runs: %d; ended by themselves: %s" % (soak.agent.run,
                                                      soak.agent.ended_by_itself or "none"))
    for run, status in soak.agent.ended_by_itself:
        failures.append("agent run %d ended by itself (%s)" % (run, status))
    print("Relay starts: %d" % w.relay_starts)
    print("\n==== %s ====" % ("PASSED" if not failures else "FAILED"))
    for f in failures:
        print("  " + f)
    return failures


def check_site_files(world, version):
    """Every file of the version in the agent's site folder, with the relay's bytes."""
    site = os.path.join(world.folder, "site")
    with open(os.path.join(site, "v%d" % version, "manifest.json")) as f:
        manifest = json.load(f)
    folder = os.path.join(world.storage, "__ORVData", SITE_NAME)
    failures = []
    for entry in manifest["entries"]:
        with open(os.path.join(site, "store", entry["stored"]), "rb") as f:
            wanted = hashlib.sha1(f.read()).hexdigest()
        path = os.path.join(folder, entry["name"])
        try:
            with open(path, "rb") as f:
                got = hashlib.sha1(f.read()).hexdigest()
        except OSError:
            got = None
        if got != wanted:
            failures.append("site file %s is %s" % (entry["name"],
                                                    "missing" if got is None else "changed"))
    print("  %d files of version %d checked in %s" % (len(manifest["entries"]), version,
                                                        folder))
    return failures


def main():
    parser = argparse.ArgumentParser(description="the soak test")
    parser.add_argument("program")
    parser.add_argument("signer")
    parser.add_argument("deployment_base")
    parser.add_argument("source")
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--folder")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    # A SIGTERM (ctest's time-out) ends the run in order: the agent, the relay, the mount.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    folder = args.folder or tempfile.mkdtemp(prefix="orvclient-soak-")
    world = SoakWorld(args.signer, args.program, args.deployment_base, args.source, folder)
    soak = Soak(world, args.minutes, args.short)
    failures = ["the run ended early"]
    try:
        soak.run()
        failures = check(soak)
    finally:
        soak.stop_sampling.set()
        if soak.agent.process is not None and soak.agent.process.poll() is None:
            soak.agent.process.kill()
            soak.agent.process.wait(60)
        world.stop_relay()
        world.unmount_storage(keep=args.keep or bool(failures))
        if not args.keep and not failures:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print("The run's folder is kept:", folder)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
