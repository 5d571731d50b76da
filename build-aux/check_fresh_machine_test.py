#!/usr/bin/env python3
"""check-fresh-machine's own parts, without a machine: apt's sources as it reads them and the
sources it gives the new system, the failing and skipped tests it reads from a real CTest
run, the files it finds written outside the install windows, the test command's run from a
clone under /tmp, its arguments and its refusal to run without root."""
import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-fresh-machine")
CTEST = os.environ.get("CTEST") or shutil.which("ctest")


def load():
    loader = importlib.machinery.SourceFileLoader("check_fresh_machine", SCRIPT)
    spec = importlib.util.spec_from_loader("check_fresh_machine", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


CHECK = load()

DEB822 = """Types: deb
# http://archive.example.test/snapshot/20250520T000000Z
URIs: http://mirror.example.test/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
URIs: http://mirror.example.test/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://off.example.test/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: https://vendor.example.test/apt
Suites: stable
Components: main
"""

ONE_LINE = """# the vendor's
deb [arch=amd64 signed-by=/usr/share/keyrings/vendor.gpg] https://vendor.example.test/a stable main
deb http://mirror.example.test/debian trixie main  # a newer suite
deb-src http://mirror.example.test/debian bookworm main
"""


class Sources(unittest.TestCase):
    def test_the_suites_entries_pass_as_configured_and_no_other(self):
        entries = CHECK.source_entries(DEB822, deb822=True)
        self.assertEqual([e["uris"] for e in entries],
                         [["http://mirror.example.test/debian"],
                          ["http://mirror.example.test/debian-security"],
                          ["https://vendor.example.test/apt"]])
        self.assertEqual(CHECK.debian_sources(entries), (
            "Types: deb\nURIs: http://mirror.example.test/debian\n"
            "Suites: bookworm bookworm-updates\nComponents: main contrib\n"
            "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n"
            "Types: deb\nURIs: http://mirror.example.test/debian-security\n"
            "Suites: bookworm-security\nComponents: main\n"
            "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"))

    def test_one_line_entries_with_options_are_read(self):
        entries = CHECK.source_entries(ONE_LINE, deb822=False)
        self.assertEqual(entries[0], {"types": ["deb"],
                                      "uris": ["https://vendor.example.test/a"],
                                      "suites": ["stable"], "components": ["main"],
                                      "options": {"arch": "amd64", "signed-by":
                                                  "/usr/share/keyrings/vendor.gpg"}})
        self.assertEqual(entries[1]["suites"], ["trixie"])
        self.assertEqual(entries[2]["types"], ["deb-src"])

    def test_without_an_entry_of_the_suite_the_first_debian_mirror_serves_it(self):
        # A deb entry of a main component is a Debian mirror; a deb-src one serves nothing.
        entries = CHECK.source_entries(ONE_LINE, deb822=False)[1:]
        self.assertEqual(CHECK.debian_sources(entries),
                         "Types: deb\nURIs: http://mirror.example.test/debian\n"
                         "Suites: bookworm\nComponents: main\n")
        self.assertIsNone(CHECK.debian_sources(
            CHECK.source_entries("deb-src http://mirror.example.test/debian bookworm main\n",
                                 deb822=False)))

    def test_the_files_apt_reads_are_those_it_reads(self):
        with tempfile.TemporaryDirectory() as etc:
            os.makedirs(os.path.join(etc, "sources.list.d"))
            for name, text in (("sources.list", ONE_LINE),
                               ("sources.list.d/debian.sources", DEB822),
                               ("sources.list.d/old.list.disabled", ONE_LINE),
                               ("sources.list.d/old.sources.save", DEB822)):
                with open(os.path.join(etc, name), "w", encoding="utf-8") as out:
                    out.write(text)
            self.assertEqual(len(CHECK.read_sources(etc)), 6)


class CTestOutput(unittest.TestCase):
    """A real CTest run, in parallel, of tests that pass, fail, time out, crash and skip."""

    def test_failures_come_with_their_own_output_and_skips_are_counted(self):
        if not CTEST:
            if os.environ.get("CI") == "true":
                self.fail("ctest is missing")
            self.skipTest("ctest is missing")
        passes = ("echo passing output; echo '[  SKIPPED ] Suite.Skipped (0 ms)'; "
                  "echo '[  SKIPPED ] 1 test, listed below:'; echo '[  SKIPPED ] Suite.Skipped'; "
                  "echo 'test_off (__main__.World.test_off) ... skipped no root'; "
                  "echo 'test_on (__main__.World.test_on) ... ok'; exit 0")
        tests = {"passes": passes,
                 "fails.First": "echo first line of fails; echo second line of fails; exit 1",
                 "times_out": "echo before the time-out; sleep 30",
                 "crashes": "echo before the crash; kill -SEGV $$",
                 "skips": "echo skipping; exit 77",
                 "also_fails": "echo also; exit 3"}
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "CTestTestfile.cmake"), "w",
                      encoding="utf-8") as out:
                for name, shell in tests.items():
                    out.write(f'add_test({name} "/bin/sh" "-c" "{shell}")\n'
                              f"set_tests_properties({name} PROPERTIES SKIP_RETURN_CODE 77 "
                              "TIMEOUT 2)\n")
            run = subprocess.run([CTEST, "-j", "4", "--output-on-failure"], cwd=folder,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                 timeout=60, check=False)
            with open(os.path.join(folder, "Testing", "Temporary", "LastTest.log"),
                      encoding="utf-8") as whole:
                single = CHECK.skipped_tests(whole.read().splitlines())
        self.assertEqual(single, ["Suite.Skipped", "__main__.World.test_off"])
        results = CHECK.test_results(run.stdout.splitlines())
        self.assertEqual(results["total"], 6, run.stdout)
        self.assertEqual(sorted(results["failed"]),
                         ["also_fails", "crashes", "fails.First", "times_out"])
        self.assertEqual(results["skipped"], ["skips"])
        self.assertEqual(sorted(results["outputs"]), sorted(results["failed"]))
        fails = results["outputs"]["fails.First"]
        self.assertIn("fails.First", fails[0])
        self.assertIn("first line of fails", fails)
        self.assertIn("second line of fails", fails)
        for name, marker in (("times_out", "before the time-out"),
                             ("crashes", "before the crash"), ("also_fails", "also")):
            self.assertIn(marker, results["outputs"][name])
            for other in ("passing output", "skipping", "first line of fails"):
                self.assertNotIn(other, results["outputs"][name])
        for name, output in results["outputs"].items():
            self.assertFalse([line for line in output if re.match(r"\s*Start\s+\d+: ", line)],
                             name)

    def test_a_run_that_never_summed_up_has_no_total(self):
        self.assertIsNone(CHECK.test_results(["ninja: build stopped: subcommand failed."])[
            "total"])


class Written(unittest.TestCase):
    def test_only_what_changed_after_the_start_outside_the_installs_is_named(self):
        with tempfile.TemporaryDirectory() as top:
            def make(path):
                os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
                with open(os.path.join(top, path), "w", encoding="utf-8") as out:
                    out.write("x")
                return os.stat(os.path.join(top, path)).st_ctime_ns

            ticks = []

            def later(previous):
                # A new file's time is the coarse clock's that every file written gets (a
                # file asked about before may get a finer one): poll until it moved on.
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline:
                    ticks.append(None)
                    probe = make(f"probe/tick-{len(ticks)}")
                    if probe > previous:
                        return probe
                    time.sleep(0.001)
                self.fail("the file clock did not move")

            os.makedirs(os.path.join(top, "etc"))
            make("etc/old")
            make("root/clone/build/before")
            since = later(make("probe/first"))
            install_start = later(since)
            make("usr/lib/installed")
            install_end = later(make("etc/installed.conf"))
            make("etc/passwd-")
            make("root/clone/build/artifact")
            make("root/clone/stray.pyc")
            make("proc/1/status")
            found = CHECK.written_since(top, since, [(install_start, install_end)],
                                        [os.path.join(top, "root/clone/build"),
                                         os.path.join(top, "proc"),
                                         os.path.join(top, "probe")])
        self.assertEqual(found, ["/", "/etc/", "/etc/passwd-", "/root/clone/",
                                 "/root/clone/stray.pyc"])


class InstallEnd(unittest.TestCase):
    def test_makes_first_cmake_line_ends_the_install_with_or_without_a_temporary_folder(self):
        for line, ends in (("cmake -S . -B build/release -G Ninja", True),
                           ("mkdir -p build/tmp && TMPDIR=/root/ORVClient/build/tmp cmake -S . -B "
                            "build/test -G Ninja", True),
                           ("-- cmake -S . -B in a message", False),
                           ("sh build-aux/install-deps", False)):
            with self.subTest(line=line):
                self.assertEqual(bool(CHECK.MAKE_CMAKE_LINE.match(line)), ends)


class NamesMadeInTmp(unittest.TestCase):
    def test_the_harness_folder_alone_explains_a_change_of_tmp(self):
        windows = [(100, 200)]
        cases = [
            # (what the walk found, the names made, what is told)
            (["/tmp/"], [(300, "orvtest-run.Ab12Cd")], []),
            (["/tmp/", "/run/"], [(300, "orvtest-run.Ab12Cd"), (310, "server-1.xkm")],
             ["/run/", "/tmp/server-1.xkm (made and removed)"]),
            (["/tmp/", "/tmp/left"], [(300, "left")], ["/tmp/left"]),
            (["/tmp/"], [(150, "apt.conf.XyZ")], ["/tmp/"]),
            (["/tmp/"], [], ["/tmp/"]),
            (["/var/lib/xkb/"], [(300, "orvtest-run.x-not-the-harness")],
             ["/tmp/orvtest-run.x-not-the-harness (made and removed)", "/var/lib/xkb/"]),
            # The check's own clones under /tmp explain a change too, and only they.
            (["/tmp/"], [(300, "ORVClient.root"), (310, "orvtest-run.Ab12Cd")], []),
            (["/tmp/"], [(300, "ORVClient.other")], ["/tmp/ORVClient.other (made and removed)"]),
        ]
        own = ["ORVClient.root", "ORVClient.newcomer"]
        for written, made, told in cases:
            with self.subTest(written=written, made=made):
                self.assertEqual(CHECK.with_names_made_in_tmp(written, made, windows, own),
                                 told)
        # A watch that lost names tells nothing apart.
        self.assertEqual(CHECK.with_names_made_in_tmp(["/tmp/"], None, windows), ["/tmp/"])

    def test_the_watch_reads_every_name_made_before_its_end(self):
        with tempfile.TemporaryDirectory() as folder:
            watch = CHECK.NamesWatch(folder)
            for name in ("a", "b"):
                with open(os.path.join(folder, name), "w", encoding="utf-8"):
                    pass
                os.unlink(os.path.join(folder, name))
            os.mkdir(os.path.join(folder, "c"))
            made = watch.end()
            self.assertEqual([name for _, name in made], ["a", "b", "c"])
            self.assertEqual(sorted(os.listdir(folder)), ["c"])


class TestInTmp(unittest.TestCase):
    def test_the_user_clones_their_clone_under_tmp_and_what_the_run_wrote_there_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            class Machine(CHECK.Machine):
                """Cloning and the test command as files they would write."""
                commands = []

                def run(self, user, script, log):
                    self.commands.append((user, script))
                    clone = self.inside(CHECK.TMP_CLONE.format(user=user))
                    os.makedirs(os.path.join(clone, ".git"))
                    with open(os.path.join(clone, "README.md"), "w", encoding="utf-8"):
                        pass
                    return 0, 0.0

                def test(self, user, clone, log):
                    self.commands.append((user, clone))
                    start = self.mark(log + ".start")
                    inside = self.inside(clone)
                    os.makedirs(os.path.join(inside, "build", "test"))
                    for name in ("build/test/built", "stray.pyc"):
                        with open(os.path.join(inside, name), "w", encoding="utf-8"):
                            pass
                    return {"install_window": (start, start), "code": 0}

            machine = Machine(folder, os.path.dirname(os.path.dirname(SCRIPT)))
            os.makedirs(machine.marks)
            os.makedirs(machine.inside("/tmp"))
            results = machine.test_in_tmp(CHECK.USER, "/home/newcomer", "user-tmp-test.log")
            self.assertEqual(machine.commands, [
                (CHECK.USER, "git clone -q /home/newcomer/ORVClient /tmp/ORVClient.newcomer"),
                (CHECK.USER, "/tmp/ORVClient.newcomer")])
            self.assertEqual(results["written"], ["/tmp/ORVClient.newcomer/stray.pyc"])
            self.assertEqual(os.listdir(machine.inside("/tmp")), [])


class Enter(unittest.TestCase):
    def test_a_plain_user_inside_may_make_a_user_namespace(self):
        # The commands run with the tree as their mount namespace's root: a plain user may
        # make a user namespace there where the machine allows one, which no process in a
        # chroot may.
        if os.geteuid() != 0:
            self.skipTest("needs root to make the tree a mount")
        for tool in ("unshare", "setpriv", "mount"):
            if shutil.which(tool) is None:
                self.skipTest(f"no {tool}")
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        probe = ["unshare", "--user", "--map-root-user", "true"]
        if subprocess.run(nobody + probe, capture_output=True, check=False).returncode != 0:
            self.skipTest("a plain user may make no user namespace here")
        with tempfile.TemporaryDirectory() as folder:
            tree = os.path.join(folder, "tree")
            os.mkdir(tree)
            unshare = shutil.which("unshare")
            # mount(8)'s table stays in the test's folder, not /run/mount.
            script = ('LIBMOUNT_UTAB="$0/utab"; export LIBMOUNT_UTAB; '
                      'mount --rbind / "$1" || exit 9; shift; exec "$@"')
            inside = [sys.executable, SCRIPT, CHECK.ENTER, tree, "65534:65534", unshare,
                      "--user", "--map-root-user", "sh", "-c", "id -u; pwd"]
            run = subprocess.run(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                 folder, tree] + inside, capture_output=True, text=True, timeout=60,
                check=False, cwd="/")
            self.assertEqual((run.returncode, run.stdout), (0, "0\n/\n"), run.stderr)
            chrooted = subprocess.run(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                 folder, tree, "chroot", "--userspec=65534:65534", tree] + probe,
                capture_output=True, text=True, timeout=60, check=False, cwd="/")
            self.assertNotEqual(chrooted.returncode, 0)
            self.assertEqual(os.listdir(tree), [])


class Arguments(unittest.TestCase):
    def test_the_working_folder(self):
        repository = os.path.dirname(os.path.dirname(SCRIPT))
        self.assertEqual(CHECK.parse_arguments([], repository),
                         os.path.join(repository, "build", "fresh-machine"))
        self.assertEqual(CHECK.parse_arguments(["somewhere/else"], repository),
                         os.path.abspath("somewhere/else"))
        for wrong in (["a", "b"], ["--keep"]):
            with self.assertRaises(SystemExit) as stop:
                CHECK.parse_arguments(wrong, repository)
            self.assertEqual(stop.exception.code, 2)

    def test_a_plain_user_is_told_it_needs_root(self):
        with tempfile.TemporaryDirectory() as folder:
            # A copy the plain user can read: the repository may lie below a private home.
            os.chmod(folder, 0o755)
            script = os.path.join(folder, "check-fresh-machine")
            shutil.copy(SCRIPT, script)
            os.chmod(script, 0o755)
            command = [sys.executable, script, os.path.join(folder, "machine")]
            if os.geteuid() == 0:
                command = ["setpriv", "--reuid=65534", "--regid=65534",
                           "--clear-groups"] + command
            run = subprocess.run(command, capture_output=True, text=True, timeout=60,
                                 check=False, cwd="/")
            self.assertEqual(run.returncode, 2, run.stderr)
            self.assertIn("needs root", run.stderr)
            self.assertEqual(os.listdir(folder), ["check-fresh-machine"])


if __name__ == "__main__":
    unittest.main()
