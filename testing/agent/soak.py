#!/usr/bin/env python3
"""The soak test: one ORVClient against the test relay for a while, with faults on a
schedule, then the checks of what an operator expects after months of it.

    soak.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT [--minutes 30] [--short]
            [--folder FOLDER] [--keep] [--logs LOGS]

SIGNER is action_world_test_signer (it signs the site's actions as the deployment's
operator). --short runs every fault once, one after the other (a few minutes): the form the
ordinary test command runs. The soak prints its plan, each fault named; the faults, in this
order, round after round:

  relay-restart    the relay killed (the agent asked for a report meanwhile, which it
                   cannot post) and started again on the same port and records
  cut-transfers    a new version of the site each: its directory, difference archive, full
                   archive, file and report answers cut, one at a time
  corrupt-transfers the same with the list truncated and the archives and file answered
                   with a flipped byte
  site-changed     the site changed again while the agent's gather of it is held up
  disk-full        the data folder (a tmpfs of its own) filled while the site changes
                   (left out of the plan, with a message, where no tmpfs can be mounted)
  clock-jump       the agent's clock moved days forward, then back, through its seam
                   (the file "clock-offset" at the top of its system root)
  sigterm          the agent stopped by SIGTERM and started again
  sigkill          the agent killed and started again
  sigkill-unread   the agent killed with a report's answer sent but not yet read: the relay
                   holds the answer of a report post while the agent is frozen (SIGSTOP),
                   then sends it whole, and the frozen agent is killed and started again

Before each fault the soak waits until the agent is registered (it ignores gather
notifications while it registers), and it notifies each version again until the agent has
met the fault: a relay fault counts once the relay's records show it played on a request of
the agent's; the full archive and the single file are reached on versions whose directory
answer names no difference archive (a version with a large file costs less as a full archive,
one with only a small file less file by file). Each version is then gathered before the next
fault. A fault that never reached the agent fails the run, named.

Afterwards (the faults lifted, the agent left to settle): every report the agent posted and
the relay took carries the next sequence number (no gap, no repeat but the two the agent
cannot avoid: a stop that cut a post, and a kill between a post's answer and the save of the
next number, whose repeat is a full report); the site the agent
holds is the relay's current version, every file whole; every action ran once; the client
log and the diagnostic log stayed within their limits; no agent ended by itself; every
fault of the plan reached the agent; and, in the long form, anonymous memory and open
descriptors stayed flat after the first minutes of each agent run (an agent built with
AddressSanitizer runs there without the sanitizer's quarantine of freed blocks, which would
hold tens of MB more as the run goes on). The figures are printed (RSS, anonymous memory
and descriptors over time, log sizes, reports posted and taken, sequence numbers, the faults
that reached the agent); the exit status is 0 when every check holds.

The agent's client log and diagnostic log rotate (small limits), so the soak reads them as
they grow into whole copies of its own, in the run's folder: client-log-whole.log and
diagnostic-log-whole.log, beside soak.log (the events printed), relay-N.out and agent.out.
Its waits read the whole client log, never the agent's files, which keep only the last of
each day. The folder is kept when the run fails (and with --keep), and its paths printed; a
failed run also copies the three into LOGS (the test command names a folder of the build
tree: the run's own folder lies in a temporary folder that goes with the test) and prints
the end of the client log.

Every wait is a bounded poll. Python standard library, `openssl`, the repository's makers.
"""

import argparse
import codecs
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
from orvclient_world import SITE_URL, World, ends_with_this_process  # noqa: E402
import relay_notify  # noqa: E402
import claimed_ports  # noqa: E402

NL = "\r\n"
SITE_NAME = "Example Action Site"

# The limits the checks hold the logs to (small, so that a run of minutes rotates them).
CLIENT_LOG_MAX = 65536
DIAGNOSTIC_LOG_MAX = 131072
# An entry is written whole after the size check: a file may pass its limit by one entry.
LOG_SLACK = 8192
# The longest waits: for a registration after a failed one (the relay selection's retry
# comes most of a minute later), for a fault to be played, for a version to be gathered.
REGISTRATION_WAIT = 120
FAULT_WAIT = 120
GATHER_WAIT = 120
# A gather notification is sent again this often until the agent acts on it.
NOTIFY_EVERY = 5.0
# After this long an agent run's memory and descriptors must stay flat.
WARM_UP = 120.0
# Judged on the anonymous memory, where the agent's heap lies: the pages of the program and
# its libraries, also resident, are given back to the kernel under memory pressure and read
# in again, which moved a sanitized agent's RSS by 7 MB after warm-up while its anonymous
# memory grew 0.8 MB.
ANONYMOUS_GROWTH_KB = 8192
FD_GROWTH = 8
# The agent saves the next report number only once it has read a post's answer: a kill of the
# soak's this long after an answer went out may still find the number unsaved.
ANSWER_TO_SAVE = 10.0
# How long the relay holds the answer of the post the agent is frozen in.
ANSWER_HELD = 8
# A version with a file this large costs more fetched file by file than as a full archive;
# one without costs less (the gatherer's cost counts whole 4096-byte units).
BLOB_SIZE = 256 * 1024
LOCAL_ADDRESS = "/local/soak/"
# The soak reads the logs this often into its whole copies of them.
LOG_READING = 0.25
GATHER_PATH = "/ORVGatherMirror.exe"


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


class KeptLog:
    """A rotating log kept whole: the files matching the patterns, read as they grow, each
    followed by its inode, so that a file moved to its backup, replaced or removed by the
    agent's clean-up loses nothing read before. The new bytes of each reading are appended,
    in the order the files were last written, to a file of the soak's own folder (kept with a
    failed run) and to the text the soak's waits and checks read."""

    HEAD = 256

    def __init__(self, patterns, path):
        self.patterns = patterns
        self.path = path
        self.files = {}  # (device, inode) of each file seen: [its first bytes, bytes read, decoder]
        self.whole = ""
        self.lock = threading.Lock()

    def collect(self):
        """Reads what the files gained since the last reading; the length of the text."""
        with self.lock:
            files = []
            for name in (n for p in self.patterns for n in glob.glob(p)):
                try:
                    status = os.stat(name)
                except OSError:
                    continue
                files.append((status.st_mtime_ns, name, (status.st_dev, status.st_ino)))
            new = []
            for _, name, key in sorted(files):
                try:
                    with open(name, "rb") as f:
                        head = f.read(self.HEAD)
                        seen = self.files.get(key)
                        # A file on a reused inode begins otherwise: it is read from its
                        # start. A file cut back (an entry the disk could not take) goes on
                        # from its end.
                        if seen is None or not head.startswith(seen[0][:len(head)]):
                            seen = self.files[key] = [
                                b"", 0, codecs.getincrementaldecoder("utf-8")("replace")]
                        seen[0] = head
                        seen[1] = min(seen[1], os.fstat(f.fileno()).st_size)
                        f.seek(seen[1])
                        data = f.read()
                except OSError:
                    continue
                if data:
                    seen[1] += len(data)
                    new.append((data, seen[2]))
            if new:
                with open(self.path, "ab") as out:
                    for data, _ in new:
                        out.write(data)
                self.whole += "".join(decoder.decode(data) for data, decoder in new)
            return len(self.whole)

    def text(self):
        self.collect()
        with self.lock:
            return self.whole


class SoakWorld(World):
    def __init__(self, signer, *args):
        World.__init__(self, *args)
        self.signer = os.path.abspath(signer)
        self.deployment = os.path.join(self.folder, "deployment")
        self.listen_port = None
        self.faults = []
        self.headers = {}
        self.blob_added = False
        self.relay_starts = 0
        self.mounted = False
        logs = os.path.join(self.storage, "__ORVData/__Global/Logs")
        self.client_log = KeptLog([os.path.join(logs, "*.log"), os.path.join(logs, "*.bkg")],
                                  os.path.join(self.folder, "client-log-whole.log"))
        self.diagnostic_kept = KeptLog([self.diagnostic_log() + "*"],
                                       os.path.join(self.folder, "diagnostic-log-whole.log"))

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

    def change_site(self, n, relevant=None, action=True, blob=False):
        """A new version of the site: one more item (relevant for an even n unless told)
        and, unless told, one more action; with blob, the site's large file of random bytes
        replaced (added the first time), so that the version costs more file by file than
        as a full archive."""
        work = os.path.join(self.folder, "changes")
        os.makedirs(work, exist_ok=True)
        plain = os.path.join(work, "soak-item-%d.zqf" % n)
        with open(plain, "w", newline="") as f:
            f.write(item(2000 + n, relevant=n % 2 == 0 if relevant is None else relevant))
        args = ["--add", os.path.basename(plain), plain]
        if action:
            signed = os.path.join(work, "soak-action-%d.zqf" % (600 + n))
            self.sign(counting_action(600 + n), signed)
            args += ["--add", os.path.basename(signed), signed]
        if blob:
            path = os.path.join(work, "soak-blob-%d.bin" % n)
            with open(path, "wb") as f:
                f.write(os.urandom(BLOB_SIZE))
            args += ["--change" if self.blob_added else "--add", "soak-blob.bin", path]
            self.blob_added = True
        self._run([sys.executable, os.path.join(self.source, "testing/relay/site_maker.py"),
                   "change", os.path.join(self.folder, "site")] + args +
                  ["--signer", os.path.join(self.deployment, "owner.pem"),
                   os.path.join(self.deployment, "owner.key"),
                   "--chain", os.path.join(self.deployment, "registrar-chain.pem")], "make.log")
        return self.site_version()

    # ---- the relay
    def relay_plan(self):
        # With the relay's local address the agent fetches single files from the relay
        # (without it, from the site's own host, which does not resolve here).
        site = {"folder": os.path.join(self.folder, "site"), "archive_headers": True,
                "local_address": LOCAL_ADDRESS}
        return {"sites": [site],
                "listen_port": self.listen_port, "faults": self.faults,
                "headers": self.headers}

    def put_plan(self, faults=(), headers=None):
        """The relay reads a plan put in place by a rename before its next request."""
        self.faults = list(faults)
        self.headers = dict(headers or {})
        path = os.path.join(self.folder, "plan.json")
        with open(path + ".partial", "w") as f:
            json.dump(self.relay_plan(), f)
        os.rename(path + ".partial", path)

    def start_relay_at(self, port=None, timeout=60):
        """The relay over the same records (numbered on) and, when given, the same port."""
        os.makedirs(self.records, exist_ok=True)
        self.put_plan(self.faults, self.headers)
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
                                              start_new_session=True,
                                              preexec_fn=ends_with_this_process())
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

    def mount_environment(self):
        """mount(8) keeps its table of the mounts' own options in the soak's folder, not
        the machine's /run/mount."""
        return dict(os.environ, LIBMOUNT_UTAB=os.path.join(self.folder, "mount-utab"))

    def mount_storage(self, megabytes):
        """The data folder on a tmpfs of its own, its files carried over; False when the
        machine allows no mount."""
        keep = self.storage + ".before-mount"
        shutil.copytree(self.storage, keep, symlinks=True)
        run = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % megabytes,
                              "soak-data", self.storage], capture_output=True,
                             env=self.mount_environment())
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
            subprocess.run(["umount", "-l", self.storage], capture_output=True,
                           env=self.mount_environment())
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
        """The client log of the whole run, as written: the agent's own files keep only the
        last of each day."""
        return self.client_log.text()

    def keep_logs(self):
        self.client_log.collect()
        self.diagnostic_kept.collect()

    def registered(self, pid, since):
        """Whether the last registration of the agent process pid, whose log begins at
        since in the whole log, ended with a relay selected (it gathers then);
        notifications it receives while registering it ignores. Every file of the log
        opens with a banner naming the process: its first is the start."""
        text = self.all_log_text()
        start = text.find("Process ID: %d\n" % pid, since)
        if start < 0:
            return False
        text = text[start:]
        began = max(text.rfind("Beginning Relay Select"),
                    text.rfind("RegisterOnce: Attempting"))
        return text.rfind("Relay selected:") > began >= 0

    def diagnostic_log(self):
        return os.path.join(self.storage, "soak-diagnostic.log")


class Agent:
    """The agent processes of the run, one after the other, sampled as they run."""

    def __init__(self, world):
        self.world = world
        self.process = None
        self.started = None
        self.log_from = 0  # where the log of the running agent begins in the whole log
        self.run = 0
        # (seconds since the soak began, run, seconds in the run, RSS kB, anonymous kB,
        # descriptors)
        self.samples = []
        self.kills = []  # when each agent the soak killed was gone (time.time())
        self.ended_by_itself = []
        self.lock = threading.Lock()
        self.expected_end = False

    def start(self):
        with self.lock:
            self.run += 1
            self.expected_end = False
            self.log_from = self.world.client_log.collect()
            self.process = self.world.start_agent()
            self.started = time.monotonic()

    def stop(self, sig, timeout=120):
        with self.lock:
            self.expected_end = True
            process = self.process
        process.send_signal(sig)
        status = process.wait(timeout)
        if sig == signal.SIGKILL:
            self.kills.append(time.time())
        return status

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
                    text = f.read()
                rss = int(re.search(r"^VmRSS:\s+(\d+)", text, re.M).group(1))
                anonymous = int(re.search(r"^RssAnon:\s+(\d+)", text, re.M).group(1))
                fds = len(os.listdir("/proc/%d/fd" % process.pid))
            except (OSError, AttributeError):
                return
            self.samples.append((time.monotonic() - since, run,
                                 time.monotonic() - self.started, rss, anonymous, fds))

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
        self.actions = [501]
        self.round = 0
        self.reached = {}  # name of each fault played: whether it reached the agent
        self.events = []
        self.stop_sampling = threading.Event()
        self.disk = None

    def log(self, text):
        line = "[%7.1f s] %s" % (time.monotonic() - self.began, text)
        self.events.append(line)
        print(line, flush=True)
        with open(os.path.join(self.world.folder, "soak.log"), "a") as f:
            f.write(line + "\n")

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

    def log_keeper(self):
        # Often enough that no day's log is moved to its backup twice between two readings.
        while not self.stop_sampling.wait(LOG_READING):
            self.world.keep_logs()

    def change_and_notify(self, **kinds):
        self.changes += 1
        version = self.world.change_site(self.changes, **kinds)
        if kinds.get("action", True):
            self.actions.append(600 + self.changes)
        self.world.notify_gather(version)
        return version

    # ---- waits for the agent
    def wait_registered(self, what):
        """Until the agent is registered (it ignores gather notifications while it
        registers); a registration after a failed one waits for its relay selection's retry,
        most of a minute."""
        if not self.wait_until(lambda: self.world.registered(self.agent.process.pid,
                                                             self.agent.log_from),
                               REGISTRATION_WAIT):
            self.log("the agent was still registering after %d s (%s)" %
                     (REGISTRATION_WAIT, what))
            return False
        return True

    def played(self, name):
        return [r for r in self.world.requests() if r.get("fault") and
                r["fault"].get("name") == name]

    def wait_notifying(self, predicate, version, seconds):
        """Until predicate holds, with the version's gather notification sent again every
        few seconds: one that reaches the agent while it registers is ignored."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.wait_until(predicate, min(NOTIFY_EVERY, max(0.0, end - time.monotonic()))):
                return True
            self.world.notify_gather(version)
        return predicate()

    def holds_version(self, version):
        return ("Successful Synchronization with site '%s' (version %d)" % (
            SITE_NAME, version) in self.world.all_log_text())

    def wait_holds(self, version):
        if not self.wait_notifying(lambda: self.holds_version(version), version, GATHER_WAIT):
            self.log("the agent did not gather version %d within %d s" % (version, GATHER_WAIT))

    # ---- the plan
    def steps(self):
        """The faults of a round in order, each (name, how it is played)."""
        no_diff = {"site-directory": [["x-orvgather-diffsite-url", None]]}
        # Without a difference archive a version that adds a large file is fetched as a full
        # archive, and one that adds only a small file, file by file.
        transfers = [
            ("cut-transfers", "site-directory", "close", {}, {}),
            ("cut-transfers", "site-diff-archive", "close", {}, {}),
            ("cut-transfers", "site-full-archive", "close", no_diff, {"blob": True}),
            ("cut-transfers", "site-file", "close", no_diff, {"action": False}),
            ("cut-transfers", "report", "close", {}, {"relevant": True}),
            ("corrupt-transfers", "site-directory", "body_truncate", {}, {}),
            ("corrupt-transfers", "site-diff-archive", "body_corrupt", {}, {}),
            ("corrupt-transfers", "site-full-archive", "body_corrupt", no_diff, {"blob": True}),
            ("corrupt-transfers", "site-file", "body_corrupt", no_diff, {"action": False}),
        ]
        steps = [("relay-restart", self.relay_restart)]
        for group, answer, kind, headers, change in transfers:
            steps.append(("%s: %s %s" % (group, answer, kind),
                          lambda name, f=(answer, kind), h=headers, c=change:
                          self.relay_fault(name, f, h, c)))
        steps += [("site-changed: site-directory stall", self.site_changed),
                  ("disk-full", self.disk_full)]
        steps += [("clock-jump %+d s" % offset,
                   lambda name, o=offset: self.clock_jump(name, o))
                  for offset in (3 * 86400, -2 * 86400, 0)]
        steps += [("sigterm", self.sigterm), ("sigkill", self.sigkill),
                  ("sigkill-unread", self.sigkill_unread)]
        if not self.world.mounted:
            steps = [s for s in steps if s[0] != "disk-full"]
        return steps

    def reach(self, name, seen):
        self.reached[name] = seen
        self.log("%s: %s" % (name, "reached the agent" if seen else "NEVER reached the agent"))

    def set_fault(self, name, fault, headers=None, extra=None):
        """A relay fault of the plan, named, played once."""
        answer, kind = fault
        self.world.put_plan([dict(extra or {}, match=answer, kind=kind, times=1, name=name)],
                            headers)

    def relay_fault(self, name, fault, headers, change):
        """A transfer fault set on a new version of the site, the version notified until
        the fault was played on a request of the agent's; then lifted, and the version
        gathered."""
        self.wait_registered(name)
        self.set_fault(name, fault, headers)
        version = self.change_and_notify(**change)
        self.log("site version %d; %s" % (version, name))
        self.reach(name, self.wait_notifying(lambda: bool(self.played(name)), version,
                                             FAULT_WAIT))
        self.world.put_plan([])
        self.wait_holds(version)

    # ---- the faults
    def relay_restart(self, name):
        self.wait_registered(name)
        failed_before = self.world.all_log_text().count("RegisterOnce: GetURL failed")
        self.world.relay.kill()
        self.world.relay.wait(30)
        self.log("relay killed")
        # A report asked for makes the agent register again: against a relay that is gone.
        self.world.notify(relay_notify.RESEND_REPORT)
        missed = self.wait_until(lambda: self.world.all_log_text().count(
            "RegisterOnce: GetURL failed") > failed_before, FAULT_WAIT)
        first = len(self.world.requests())
        self.world.start_relay_at(self.world.port)
        self.log("relay started again on port %d" % self.world.port)
        self.reach(name, missed and self.registered_since(name, first))

    def registered_since(self, name, first):
        """Whether the agent registered with the relay from the request numbered first on."""
        return self.wait_registered(name) and self.wait_until(
            lambda: any(r["index"] >= first and registration(r)
                        for r in self.world.requests()), FAULT_WAIT)

    def site_changed(self, name):
        """The site changed again while the agent's gather of it is held up: the list it
        gets is the older version's."""
        self.wait_registered(name)
        self.set_fault(name, ("site-directory", "stall"), extra={"seconds": 8})
        version = self.change_and_notify()
        held = self.wait_notifying(lambda: bool(self.played(name)), version, FAULT_WAIT)
        self.changes += 1
        newer = self.world.change_site(self.changes)
        self.actions.append(600 + self.changes)
        self.log("site version %d gathered (%s); changed to %d meanwhile" %
                 (version, "held up" if held else "not held up", newer))
        self.reach(name, held)
        self.world.put_plan([])
        self.wait_holds(newer)

    def disk_full(self, name):
        self.wait_registered(name)
        written = self.world.fill_storage()
        first = len(self.world.requests())
        version = self.change_and_notify()
        self.log("data folder full (%d bytes of filler); site version %d" % (written, version))
        # Reached once the agent gathered the site (asked for its directory) while the disk
        # was full.
        seen = self.wait_notifying(lambda: any(
            r["index"] >= first and r["path"].endswith(GATHER_PATH)
            for r in self.world.requests()), version, FAULT_WAIT)
        self.world.free_storage()
        self.log("data folder freed")
        self.reach(name, seen)
        self.wait_registered(name)
        self.wait_holds(version)

    def clock_jump(self, name, offset):
        self.world.set_clock_offset(offset)
        self.log("agent clock offset %+d s" % offset)
        # Reached once the agent wrote its log under the day its clock says (a report asked
        # for makes it write).
        day = time.strftime("%Y%m%d", time.gmtime(time.time() + offset))
        logs = os.path.join(self.world.storage, "__ORVData/__Global/Logs")
        before = self.log_size(logs, day)
        self.world.notify(relay_notify.RESEND_REPORT)
        self.reach(name, self.wait_until(lambda: self.log_size(logs, day) > before,
                                         FAULT_WAIT))

    @staticmethod
    def log_size(logs, day):
        try:
            return os.path.getsize(os.path.join(logs, day + ".log"))
        except OSError:
            return 0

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

    def restarted(self, name):
        """Reached once the agent started again and registered with the relay."""
        first = len(self.world.requests())
        self.agent.start()
        seen = self.registered_since(name, first)
        if seen:
            self.log("the agent registered %.1f s after its start" %
                     (time.monotonic() - self.agent.started))
        self.reach(name, seen)

    def sigterm(self, name):
        self.quiet()
        status = self.agent.stop(signal.SIGTERM)
        self.log("agent stopped by SIGTERM: status %d" % status)
        if status != 0:
            self.agent.ended_by_itself.append((self.agent.run, "SIGTERM gave %d" % status))
        self.restarted(name)

    def sigkill(self, name):
        self.quiet()
        self.agent.stop(signal.SIGKILL)
        self.log("agent killed")
        self.restarted(name)

    def sigkill_unread(self, name):
        """The agent killed between the relay's answer to a report post and its reading of
        it: the relay holds the answer while the agent is frozen, then sends it whole.
        Reached once the answer went out while the agent was frozen."""
        self.quiet()
        self.wait_registered(name)
        self.set_fault(name, ("report", "stall"), extra={"seconds": ANSWER_HELD})
        # A relevant item changed: the agent reports it once it gathered the version.
        version = self.change_and_notify(relevant=True, action=False)
        held = self.wait_notifying(lambda: bool(self.played(name)), version, FAULT_WAIT)
        frozen = time.time()
        if held:
            self.agent.process.send_signal(signal.SIGSTOP)
        marker = os.path.join(self.world.records, "request-%04d.answered" % (
            self.played(name)[0]["index"] if held else -1))
        answered = held and self.wait_until(lambda: os.path.exists(marker),
                                            ANSWER_HELD + FAULT_WAIT)
        self.world.put_plan([])
        self.agent.stop(signal.SIGKILL)
        unread = answered and os.stat(marker).st_mtime > frozen
        self.log("agent killed %s" % ("with the answer of its report post unread" if unread
                                      else "(its report post was not held)"))
        if unread:
            self.restarted(name)
        else:
            self.agent.start()
            self.reach(name, False)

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
        threading.Thread(target=self.log_keeper, daemon=True).start()
        self.agent.start()
        if not self.wait_until(lambda: "Successful Synchronization" in w.all_log_text(), 180):
            raise AssertionError("the agent never gathered its site")
        self.log("first gather done")
        steps = self.steps()
        print("The plan: %s, each fault in this order:" % (
            "one round" if self.short else "round after round for %.0f minutes" %
            (self.seconds / 60)), flush=True)
        for name, _ in steps:
            print("  " + name, flush=True)
        rounds = 1 if self.short else max(1, int(self.seconds // 600))
        # The long form leaves the agent alone a while after each fault.
        gap = 0.0 if self.short else max(5.0, self.seconds / (rounds * len(steps)) / 3)
        end = self.began + self.seconds
        done = 0
        while True:
            self.round += 1
            for name, play in steps:
                name = "round %d: %s" % (self.round, name)
                self.log("fault %s" % name)
                self.reached[name] = False
                play(name)
                w.put_plan([])
                done += 1
                self.hold(gap)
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
        current = self.change_and_notify(relevant=True)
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
        return [os.path.join(self.world.root, "out", "action-%d" % i) for i in self.actions]


def registration(request):
    return dict(request["query"]).get("RequestType") in (
        "RegisterMe60", "RegisterMe", "InvalidateAndReRegisterMe")


def free_udp_port():
    return claimed_ports.udp_port()


# ---- the checks

def report_numbers(world, first=0):
    """Every report post (from the request numbered first) as (index, taken, start, end,
    asked, answered); taken: the relay answered it whole, with no fault but a held answer;
    asked and answered: when the relay read the post and when its answer went out (time.time(),
    answered None for an answer that never went out whole)."""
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
        marker = os.path.join(world.records, "request-%04d.answered" % r["index"])
        answered = os.stat(marker).st_mtime if os.path.exists(marker) else None
        held = r["fault"] is not None and r["fault"].get("kind") == "stall" and \
            r["fault"].get("then") is None
        taken = answered is not None and (r["fault"] is None or held)
        asked = os.stat(os.path.join(world.records, "request-%04d.json" % r["index"])).st_mtime
        posts.append((r["index"], taken, int(start.group(1)) if start else None,
                      int(end.group(1)) if end else None, asked, answered))
    return posts


def check(soak):
    w = soak.world
    failures = []
    print("\n==== figures ====")
    # Memory and descriptors over time, one line a minute of each agent run.
    print("Memory and descriptors (time of the soak, agent run, time in the run, RSS kB, "
          "anonymous kB, fds):")
    shown = set()
    for t, run, in_run, rss, anonymous, fds in soak.agent.samples:
        key = (run, int(in_run // 60))
        if key not in shown:
            shown.add(key)
            print("  %7.0f s  run %2d  %5.0f s  %7d kB  %7d kB  %3d fds" %
                  (t, run, in_run, rss, anonymous, fds))
    runs = {}
    for t, run, in_run, rss, anonymous, fds in soak.agent.samples:
        runs.setdefault(run, []).append((in_run, rss, anonymous, fds))
    # The short form's agent runs are minutes of faults back to back, each version fetched
    # anew: too short and too busy for a level to show, so only the long form is judged.
    for run, samples in sorted(runs.items()):
        warm = [s for s in samples if s[0] >= WARM_UP]
        if soak.short or len(warm) < 2 or warm[-1][0] - warm[0][0] < 120:
            continue
        half = len(warm) // 2
        rss_growth = max(s[1] for s in warm[half:]) - warm[0][1]
        anonymous_growth = max(s[2] for s in warm[half:]) - warm[0][2]
        # Descriptors by their floor: one a leak holds stays open, while those of a transfer
        # or a connection in progress at a sample come and go.
        fd_growth = min(s[3] for s in warm[half:]) - min(s[3] for s in warm[:half])
        print("  run %d after warm-up: anonymous memory %+d kB (RSS %+d kB), descriptors %+d "
              "over %.0f s" % (run, anonymous_growth, rss_growth, fd_growth,
                               warm[-1][0] - warm[0][0]))
        if anonymous_growth > ANONYMOUS_GROWTH_KB:
            failures.append("run %d: anonymous memory grew by %d kB after warm-up" %
                            (run, anonymous_growth))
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
    print("Reports: %d posted, %d taken by the relay (answered whole, no fault but a delay)" %
          (len(posts), len(taken)))
    print("  sequence numbers of the taken posts (range end):",
          " ".join(str(p[3]) for p in taken))
    undecoded = [p[0] for p in posts if p[3] is None]
    if undecoded:
        failures.append("report posts without a sequence number: %s" % undecoded)
    numbered = [p for p in taken if p[3] is not None]
    ends = [p[3] for p in numbered]
    # A stop that cuts a post after the relay took it leaves the agent without the answer: it
    # logs so and posts the same number again at its next start.
    cut_posts = w.all_log_text().count("Report failure after post (shutdown in progress).")
    # So does a kill after the answer went out and before the agent saved the next number;
    # the mark set before the post makes its next report a full one. Each kill of the soak's
    # excuses one such repeat: of the last post answered before it, by the first report after.
    kills = list(soak.agent.kills)
    for p, q in zip(numbered, numbered[1:]):
        a, b = p[3], q[3]
        kill = next((k for k in kills if p[5] <= k <= q[4] and k - p[5] <= ANSWER_TO_SAVE),
                    None)
        if b == a and cut_posts > 0:
            cut_posts -= 1
            print("  report %d posted again after a stop cut its post" % a)
        elif b == a and kill is not None and q[2] == 0:
            kills.remove(kill)
            print("  report %d posted again, as a full report, after a kill %.1f s after its "
                  "answer" % (a, kill - p[5]))
        elif b != a + 1:
            failures.append("taken reports numbered %d then %d (a gap or a repeat)" % (a, b))
    if not ends:
        failures.append("no report was taken")
    # An untaken post is sent again with the same number, never skipped.
    last_taken = 0
    for index, was_taken, start, end, _, _ in posts:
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

    # The faults: each one planned reached the agent (a relay fault: played on a request of
    # the agent's, as the relay's records say).
    missed = [name for name, seen in soak.reached.items() if not seen]
    print("Faults: %d planned, %d reached the agent" % (len(soak.reached),
                                                       len(soak.reached) - len(missed)))
    for name in missed:
        failures.append("fault %s never reached the agent" % name)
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
    parser.add_argument("--logs", help="where a failed run copies its whole logs")
    args = parser.parse_args()
    if not args.short:
        # An agent built with AddressSanitizer (the test build) keeps each freed block in its
        # quarantine, up to 256 MB, before the block is used again: a long run's resident
        # memory climbs by tens of MB after the warm-up while the agent's own heap stays flat
        # (about 2 MB live in an optimised build). The long form, which judges memory, runs it
        # with no quarantine, the rest of the sanitizer on; an agent built without it ignores
        # the setting. The short form judges no memory and keeps the quarantine.
        os.environ["ASAN_OPTIONS"] = ":".join(
            o for o in (os.environ.get("ASAN_OPTIONS", ""),
                        "quarantine_size_mb=0:thread_local_quarantine_size_kb=0") if o)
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
        world.keep_logs()
        world.unmount_storage(keep=args.keep or bool(failures))
        if not args.keep and not failures:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print("The run's folder is kept:", folder)
            kept = [world.client_log.path, world.diagnostic_kept.path,
                    os.path.join(folder, "soak.log")]
            print("  the whole client log: %s\n  the whole diagnostic log: %s\n"
                  "  the soak's events: %s" % tuple(kept))
            if failures and args.logs:
                os.makedirs(args.logs, exist_ok=True)
                for path in kept:
                    if os.path.exists(path):
                        shutil.copy(path, args.logs)
                print("The whole logs are copied to", os.path.abspath(args.logs))
            if failures:
                print("The end of the whole client log:")
                print("\n".join(world.client_log.whole.splitlines()[-60:]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
