#!/usr/bin/env python3
"""Many ORVClient processes on one machine: one test relay in a bridge namespace and N agents
(50 unless told), each in a network namespace of its own with its own address and system
root, all registering to the relay, gathering its one site and reporting. It measures each
agent's processor time and memory (resident set and proportional set) at idle and while it
gathers a new version of the site published during the run, and checks from the relay's
records that every agent has a computer id of its own and reported, then prints a table and
the totals.

    fleet.py ORVClient DEPLOYMENT-BASE SOURCE-ROOT [--agents 50] [--idle-seconds 60]
             [--gather-items 1000] [--folder DIR] [--checks-only] [--json FILE]

Needs root for the namespaces (status 77 without it). The figures are of the agent process
and its live children: CPU time is user plus system time of the process and of the children
it waited for (/proc/PID/stat), memory VmRSS (/proc/PID/status) and Pss
(/proc/PID/smaps_rollup).
"""

import argparse
import glob
import os
import re
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "relay"))
from agent_namespaces import Bridge, wait_until  # noqa: E402
from orvclient_world import World, write_bulk_content  # noqa: E402
import relay_notify  # noqa: E402

LISTEN_PORT = 52311
FIRST_REPORT = "Full Report posted successfully"
REPORTED = "Report posted successfully"  # full or not, encrypted or not
REPORT_PATH = "PostResults.exe"
SYNCED = "Successful Synchronization with site"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Unavailable(Exception):
    """Network namespaces cannot be made here."""


# ---- /proc figures -----------------------------------------------------------------------
def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def _children():
    """{parent id: [child ids]} of every process now."""
    tree = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        text = _read(stat)
        if not text:
            continue
        fields = text[text.rfind(")") + 2:].split()
        tree.setdefault(int(fields[1]), []).append(int(stat.split("/")[2]))
    return tree


def cpu_ms(pid):
    """User plus system time of the process and of its waited-for children, ms; None once
    it has ended."""
    text = _read("/proc/%d/stat" % pid)
    if not text:
        return None
    fields = text[text.rfind(")") + 2:].split()
    # Fields 14..17 of stat: utime, stime, cutime, cstime (this list starts at field 3).
    return sum(int(v) for v in fields[11:15]) * 1000.0 / CLOCK_TICKS


def memory_kb(pid):
    """(VmRSS, Pss) in kB; zeros for a process that has ended."""
    rss = pss = 0
    for line in (_read("/proc/%d/status" % pid) or "").splitlines():
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1])
    for line in (_read("/proc/%d/smaps_rollup" % pid) or "").splitlines():
        if line.startswith("Pss:"):
            pss = int(line.split()[1])
    return rss, pss


def tree_figures(pid, tree):
    """(cpu ms, rss kB, pss kB) of the process and its live descendants."""
    cpu, rss, pss = cpu_ms(pid) or 0.0, 0, 0
    todo = [pid]
    while todo:
        p = todo.pop()
        r, s = memory_kb(p)
        rss += r
        pss += s
        if p != pid:
            cpu += cpu_ms(p) or 0.0
        todo.extend(tree.get(p, []))
    return cpu, rss, pss


# ---- the fleet ----------------------------------------------------------------------------
class Fleet:
    def __init__(self, program, deployment_base, source, folder, count, subnet="10.78.0"):
        self.count = count
        self.world = World(program, deployment_base, source, folder)
        self.world.settings.update({
            # A report follows new results at once, so the gather's report is seen soon.
            "_ORVClient_Report_MinimumInterval": "1",
        })
        self.bridge = Bridge("orvfl%d" % os.getpid(), subnet)
        self.roots = []
        self.agents = []
        self.notified = 0.0

    # ---- setting up ----------------------------------------------------------------------
    def setup(self, relay_lifetime=3600):
        if not self.bridge.allowed():
            raise Unavailable("network namespaces are not allowed here: " +
                              self.bridge.refusal)
        self.world.make()
        self.bridge.make(self.count)
        # The relay asks for client certificates, as a deployment's relays do.
        port = self.bridge.start_relay(self.world, {"listen_port": LISTEN_PORT,
                                                    "authenticating": True},
                                       lifetime=relay_lifetime)
        self.world.settings["__RelayServer1"] = self.bridge.relay_url(port)
        w = self.world
        for i in range(1, self.count + 1):
            self.use_root(i)
            w.port = None  # the relay's URL comes from the settings above
            w.make_root()
            self.roots.append(w.root)

    def use_root(self, i):
        w = self.world
        w.root = os.path.join(w.folder, "root%d" % i)
        w.storage = os.path.join(w.root, "var/opt/ORVClient")

    def remove(self):
        for a in self.agents:
            if a.poll() is None:
                a.kill()
                a.wait(60)
        self.bridge.remove()

    def start_agents(self):
        for i in range(1, self.count + 1):
            self.agents.append(self.bridge.start_agent(
                self.world.program, i, self.roots[i - 1],
                os.path.join(self.world.folder, "agent%d.out" % i)))

    def stop_agents(self):
        for a in self.agents:
            if a.poll() is None:
                a.send_signal(signal.SIGTERM)
        for a in self.agents:
            a.wait(120)

    # ---- what the agents and the relay wrote ---------------------------------------------
    def log_count(self, i, text):
        self.use_root(i)
        return self.world.count(text)

    def log_tail(self, i, lines=30):
        self.use_root(i)
        return "\n".join(self.world.log_entries()[-lines:])

    def report_ids(self):
        """The computer id of every report post the relay received, oldest first."""
        ids = []
        for r in self.world.requests():
            if r["method"] != "POST" or not r["path"].endswith(REPORT_PATH):
                continue
            body = os.path.join(self.world.records, "request-%04d.body" % r["index"])
            with open(body, "rb") as f:
                text = self.world.decode_report(f.read())
            found = re.search(r"^ComputerID:\s*(\d+)", text, re.M)
            ids.append(int(found.group(1)) if found else None)
        return ids

    def registered_ids(self):
        """The computer ids the agents name in their key exchanges, in the order of the
        relay's records."""
        ids = []
        for r in self.world.requests():
            if r["path"].endswith("key-exchange"):
                found = re.search(r"ComputerID: (\d+)", r["body"])
                if found:
                    ids.append(int(found.group(1)))
        return ids

    def own_id(self, i):
        """The computer id agent i was given last (its client log), else None."""
        self.use_root(i)
        for line in reversed(self.world.log_entries()):
            found = re.search(r"Computer id changed to (\d+)", line)
            if found:
                return int(found.group(1))
        return None

    def story(self, agents=None):
        text = []
        for i in agents or range(1, min(self.count, 3) + 1):
            text.append("---- agent %d log\n%s" % (i, self.log_tail(i)))
        out = os.path.join(self.world.folder, "relay.out")
        text.append("---- relay\n" + (_read(out) or "")[-3000:])
        return "\n".join(text)

    def wait_all(self, what, done, timeout):
        pending = list(range(1, self.count + 1))

        def check():
            pending[:] = [i for i in pending if not done(i)]
            return not pending
        try:
            wait_until(check, what, timeout, self.agents)
        except AssertionError as e:
            raise AssertionError("%s (agents still waiting: %s)\n%s" %
                                 (e, pending[:10], self.story(pending[:3])))

    # ---- the steps -----------------------------------------------------------------------
    def wait_reported(self, timeout=600):
        """Every agent registered, gathered the site and posted its first full report."""
        self.wait_all("every agent's first report", lambda i: self.log_count(i, FIRST_REPORT) >= 1,
                      timeout)

    def site_version(self):
        with open(os.path.join(self.world.folder, "site/current")) as f:
            return int(f.read().strip())

    def publish(self, items):
        """A new version of the site with ITEMS more content items, then the relay's
        notification to every agent to gather it; returns the new version."""
        w = self.world
        extra = os.path.join(w.folder, "extra-%d" % (self.site_version() + 1))
        shutil.rmtree(extra, ignore_errors=True)
        os.makedirs(extra)
        write_bulk_content(extra, max(items, 1), first_id=500000)
        args = [sys.executable, os.path.join(w.source, "testing/relay/site_maker.py"),
                "change", os.path.join(w.folder, "site")]
        for name in sorted(os.listdir(extra)):
            args += ["--add", name, os.path.join(extra, name)]
        w._run(args, "make.log")
        version = self.site_version()
        self.notify_gather(version, range(1, self.count + 1))
        return version

    def notify_gather(self, version, agents):
        message = relay_notify.short(900 + version, relay_notify.GATHER_ACTION, version)
        self.bridge.send_datagrams(LISTEN_PORT, [message],
                                   [self.bridge.agent_address(i) for i in agents])
        self.notified = time.monotonic()

    def gathered(self, i, version, reports_before):
        """Agent i synchronized VERSION and posted a report after it."""
        mark = "(version %d)" % version
        self.use_root(i)
        return any(SYNCED in e and mark in e for e in self.world.log_entries()) and \
            self.log_count(i, REPORTED) > reports_before[i]

    def wait_gathered(self, version, reports_before, timeout=600, each_pass=None):
        """Every agent gathered VERSION and reported. A datagram may be lost, or come while
        an agent registers again and so be ignored: agents that have not synchronized 20 s
        after the notification are notified again, as a relay does when a site changes
        again."""
        pending = list(range(1, self.count + 1))
        mark = "(version %d)" % version

        def check():
            if each_pass is not None:
                each_pass()
            pending[:] = [i for i in pending if not self.gathered(i, version, reports_before)]
            if pending and time.monotonic() - self.notified > 20:
                self.notify_gather(version, [i for i in pending if not any(
                    SYNCED in e and mark in e for e in self.log_entries(i))])
            return not pending
        try:
            wait_until(check, "every agent's gather of version %d and its report" % version,
                       timeout, self.agents)
        except AssertionError as e:
            raise AssertionError("%s (agents still waiting: %s)\n%s" %
                                 (e, pending[:10], self.story(pending[:3])))

    def log_entries(self, i):
        self.use_root(i)
        return self.world.log_entries()

    # ---- figures -------------------------------------------------------------------------
    def sample(self):
        tree = _children()
        return [tree_figures(a.pid, tree) for a in self.agents]

    def check_relay_view(self, reports_each):
        """Each agent has a computer id of its own, the one the relay's records show for it
        (its key exchange, its reports), and the relay received REPORTS_EACH reports or more
        under each of them."""
        ids = self.report_ids()
        by_id = {}
        for n in ids:
            by_id[n] = by_id.get(n, 0) + 1
        problems = []
        if None in by_id:
            problems.append("%d report(s) without a computer id" % by_id.pop(None))
        if len(by_id) != self.count:
            problems.append("the relay's reports name %d computer ids for %d agents: %s" %
                            (len(by_id), self.count, sorted(by_id)))
        few = sorted(n for n, c in by_id.items() if c < reports_each)
        if few:
            problems.append("fewer than %d reports from %s" % (reports_each, few))
        exchanged = self.registered_ids()
        if len(set(exchanged)) != self.count or set(exchanged) != set(by_id):
            problems.append("the key exchanges name ids %s, the reports %s" %
                            (sorted(set(exchanged)), sorted(by_id)))
        own = [self.own_id(i) for i in range(1, self.count + 1)]
        if len(set(own)) != self.count or set(own) != set(by_id):
            problems.append("the agents keep ids %s, the reports name %s" %
                            (own, sorted(by_id)))
        if problems:
            raise AssertionError("; ".join(problems))
        return by_id


def table(rows, totals):
    head = "%5s %8s %12s %10s %10s %12s %10s %10s" % (
        "agent", "id", "idle cpu", "idle rss", "idle pss", "gather cpu", "gather", "gather")
    unit = "%5s %8s %12s %10s %10s %12s %10s %10s" % (
        "", "", "ms/min", "MB", "MB", "ms", "peak rss", "peak pss")
    lines = [head, unit]
    for r in rows:
        lines.append("%5d %8s %12.1f %10.1f %10.1f %12.0f %10.1f %10.1f" % (
            r["agent"], r["id"], r["idle_cpu_ms_per_min"], r["idle_rss_mb"], r["idle_pss_mb"],
            r["gather_cpu_ms"], r["gather_peak_rss_mb"], r["gather_peak_pss_mb"]))
    lines.append("%5s %8s %12.1f %10.1f %10.1f %12.0f %10.1f %10.1f" % (
        "total", "", totals["idle_cpu_ms_per_min"], totals["idle_rss_mb"],
        totals["idle_pss_mb"], totals["gather_cpu_ms"], totals["gather_peak_rss_mb"],
        totals["gather_peak_pss_mb"]))
    n = len(rows)
    lines.append("%5s %8s %12.1f %10.1f %10.1f %12.0f %10.1f %10.1f" % (
        "mean", "", totals["idle_cpu_ms_per_min"] / n, totals["idle_rss_mb"] / n,
        totals["idle_pss_mb"] / n, totals["gather_cpu_ms"] / n,
        totals["gather_peak_rss_mb"] / n, totals["gather_peak_pss_mb"] / n))
    return "\n".join(lines)


def run(fleet, idle_seconds, gather_items, checks_only, say=print):
    """The whole run over a fleet that is set up: returns (rows, totals) or None with
    checks_only."""
    started = time.monotonic()
    fleet.start_agents()
    fleet.wait_reported()
    say("%d agents registered, gathered and reported in %.1f s" %
        (fleet.count, time.monotonic() - started))
    fleet.check_relay_view(1)
    idle = None
    if not checks_only:
        time.sleep(10)  # the first report's own work settles
        first = fleet.sample()
        t0 = time.monotonic()
        time.sleep(idle_seconds)
        last = fleet.sample()
        span = time.monotonic() - t0
        idle = [((b[0] - a[0]) / span * 60.0, b[1], b[2]) for a, b in zip(first, last)]
    reports_before = {i: fleet.log_count(i, REPORTED) for i in range(1, fleet.count + 1)}
    before = fleet.sample()
    peaks = [(s[1], s[2]) for s in before]
    t0 = time.monotonic()
    version = fleet.publish(gather_items)

    def peak():
        nonlocal peaks
        now = fleet.sample()
        peaks = [(max(p[0], s[1]), max(p[1], s[2])) for p, s in zip(peaks, now)]
    fleet.wait_gathered(version, reports_before, each_pass=None if checks_only else peak)
    after = fleet.sample()
    say("version %d published, gathered and reported by every agent in %.1f s" %
        (version, time.monotonic() - t0))
    by_id = fleet.check_relay_view(2)
    say("relay: %d distinct computer ids, %d reports" % (len(by_id), sum(by_id.values())))
    if checks_only:
        return None
    ids = sorted(by_id)
    rows = []
    for i in range(fleet.count):
        rows.append({
            "agent": i + 1, "id": fleet.own_id(i + 1) or "-",
            "idle_cpu_ms_per_min": idle[i][0], "idle_rss_mb": idle[i][1] / 1024.0,
            "idle_pss_mb": idle[i][2] / 1024.0,
            "gather_cpu_ms": after[i][0] - before[i][0],
            "gather_peak_rss_mb": peaks[i][0] / 1024.0,
            "gather_peak_pss_mb": peaks[i][1] / 1024.0})
    totals = {k: sum(r[k] for r in rows) for k in rows[0] if k not in ("agent", "id")}
    totals["computer_ids"] = ids
    totals["gather_seconds"] = time.monotonic() - t0
    return rows, totals


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("program")
    p.add_argument("deployment_base")
    p.add_argument("source")
    p.add_argument("--agents", type=int, default=50)
    p.add_argument("--idle-seconds", type=float, default=60)
    p.add_argument("--gather-items", type=int, default=1000)
    p.add_argument("--folder")
    p.add_argument("--checks-only", action="store_true")
    p.add_argument("--json")
    args = p.parse_args(argv)
    folder = args.folder or tempfile.mkdtemp(prefix="orvclient-fleet-")
    fleet = Fleet(args.program, args.deployment_base, args.source, folder, args.agents)
    # Ctrl+C and SIGTERM end the run in order: the agents, the relay, the namespaces.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        fleet.setup(relay_lifetime=int(args.idle_seconds) + 1800)
        result = run(fleet, args.idle_seconds, args.gather_items, args.checks_only)
        fleet.stop_agents()
    except Unavailable as e:
        print("fleet:", e, file=sys.stderr)
        return 77
    finally:
        fleet.remove()
        if not args.folder:
            shutil.rmtree(folder, ignore_errors=True)
    if result is not None:
        rows, totals = result
        print(table(rows, totals))
        if args.json:
            import json
            with open(args.json, "w") as f:
                json.dump({"agents": rows, "totals": totals}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
