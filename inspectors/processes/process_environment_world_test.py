#!/usr/bin/env python3
"""The environments of other users' processes as the real vantel answers about them, in a
question file and through its co-process, under C, POSIX, C.UTF-8 and the en_US.ISO-8859-1
and en_US.UTF-8 locales made by localedef. Names and values are read in the local encoding:
under ISO-8859-1 each byte is its own character (the UTF-8 bytes of "café" are "cafÃ©", the
byte 0xFF is "ÿ"); under a UTF-8 locale (C and POSIX start as C.UTF-8) bytes that are no
UTF-8 are no value. Whose environment may be read is the system's to say: run as root, vantel reads a process of the user nobody that it did not start (a service
of that user); run as nobody, it reads its own user's process and is refused root's, with
"inspector has insufficient privileges". Run by a plain user, the test asks about process 1
(another user's, where the machine's process-id namespace gives it one) and skips the rows
that need root, saying why.

    process_environment_world_test.py VANTEL SOURCE-ROOT [unittest arguments]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

VANTEL, SOURCE = (os.path.abspath(a) for a in sys.argv[1:3])
sys.path.insert(0, os.path.join(SOURCE, "testing/programs"))
from coprocess_harness import Channel, answers, record, vantel_environment  # noqa: E402
import made_locales  # noqa: E402

NOBODY = 65534
REFUSED = "E: inspector has insufficient privileges"
NO_VALUE = "E: Singular expression refers to nonexistent object."
CAFE = "caf\u00e9"
# The block of each sleep the test starts: a value with "=", one of UTF-8 bytes, one with the
# byte 0xFF, an empty one.
BLOCK = {b"ORVT_WHO": None, b"ORVT_SEP": b"a=b", b"ORVT_CAFE": CAFE.encode("utf-8"),
         b"ORVT_FF": b"bad\xffname", b"ORVT_EMPTY": b""}
LATIN1 = "en_US.ISO-8859-1"

MADE_LOCALES = [("en_US.UTF-8", "UTF-8"), ("en_US.ISO-8859-1", "ISO-8859-1")]
# (label, the locale variables, whether they are made by localedef).
LOCALES = [
    ("LC_ALL=C", {"LC_ALL": "C"}, False),
    ("LC_ALL=POSIX", {"LC_ALL": "POSIX"}, False),
    ("LC_ALL=C.UTF-8", {"LC_ALL": "C.UTF-8"}, False),
    ("LC_ALL=en_US.ISO-8859-1", {"LC_ALL": "en_US.ISO-8859-1"}, True),
    ("LC_ALL=en_US.UTF-8", {"LC_ALL": "en_US.UTF-8"}, True),
]


def questions(pid, latin1=False):
    """(question, its answer lines when the environment is read) about process PID, whose
    block is BLOCK with ORVT_WHO set, under a UTF-8 locale or (LATIN1) ISO-8859-1."""
    of = "of environment of process %d" % pid
    cafe = CAFE.encode("utf-8").decode("latin-1") if latin1 else CAFE
    return [
        ("number of variables " + of, ["5"]),
        ('value of variable "ORVT_SEP" ' + of, ["a=b"]),
        ('value of variable "ORVT_CAFE" ' + of, [cafe]),
        ('value of variable "ORVT_EMPTY" ' + of, [""]),
        ('exists variable "ORVT_FF" ' + of, ["True"]),
        ('value of variable "ORVT_FF" ' + of, ["bad\u00ffname" if latin1 else NO_VALUE]),
        ("names of variables " + of,
         ["ORVT_CAFE", "ORVT_EMPTY", "ORVT_FF", "ORVT_SEP", "ORVT_WHO"]),
        ('values of variables whose (name of it starts with "ORVT_C") ' + of, [cafe]),
    ]


def drop_to(uid):
    def drop():
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
    return drop


class Sleep:
    """A sleep of user UID (this process's own when None) with BLOCK, ORVT_WHO=WHO; vantel
    is never its parent."""

    def __init__(self, who, uid=None):
        env = {name: who.encode() if value is None else value for name, value in BLOCK.items()}
        self.child = subprocess.Popen(["/bin/sleep", "600"], env=env,
                                      preexec_fn=drop_to(uid) if uid is not None else None)
        self.pid = self.child.pid
        wanted = b"".join(b"%s=%s\0" % (n, v) for n, v in env.items())
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/environ" % self.pid, "rb") as f:
                    if f.read() == wanted:
                        return
            except OSError:
                pass
            time.sleep(0.01)
        raise AssertionError("the sleep of %s never ran with its block" % who)

    def end(self):
        self.child.send_signal(signal.SIGKILL)
        self.child.wait()


class EnvironmentsOfOtherUsers(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orv-process-environment-")
        # nobody's vantel reads its root, its questions and the locales here.
        os.chmod(cls.folder, 0o755)
        cls.root = os.path.join(cls.folder, "root")
        os.makedirs(os.path.join(cls.root, "var/opt/ORVClient"))
        cls.locales = os.path.join(cls.folder, "locales")
        cls.made = made_locales.make(cls.locales, MADE_LOCALES)
        cls.locale_variables = made_locales.variables(cls.folder, cls.locales)
        for top, folders, files in os.walk(cls.folder):
            for name in folders:
                os.chmod(os.path.join(top, name), 0o755)
            for name in files:
                os.chmod(os.path.join(top, name), 0o644)
        # A copy of the program that nobody can run wherever the build folder lies (a home
        # of mode 0700 keeps another user from the build's own).
        cls.vantel = os.path.join(cls.folder, "vantel")
        shutil.copy(VANTEL, cls.vantel)
        os.chmod(cls.vantel, 0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def locales_to_test(self):
        for label, variables, made in LOCALES:
            if made and not self.made:
                print("skipped %s: localedef could not make the locale" % label,
                      file=sys.stderr)
                continue
            env = {"LANG": None, "LC_CTYPE": None, "LC_COLLATE": None, "LC_MESSAGES": None,
                   "LANGUAGE": None, "LOCPATH": None}
            if made:
                env.update(self.locale_variables)
            env.update(variables)
            yield label, env

    def ask_file(self, asked, env, uid=None):
        """vantel's answers to the questions ASKED in a question file, run as UID; they are
        written in the local encoding."""
        path = os.path.join(self.folder, "questions-%d" % os.getpid())
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join("Q: %s\n" % q for q in asked))
        os.chmod(path, 0o644)
        full = vantel_environment(self.root, env)
        run = subprocess.run([self.vantel, path], cwd=self.folder, env=full, capture_output=True,
                             timeout=120, preexec_fn=drop_to(uid) if uid is not None else None)
        self.assertEqual(run.returncode, 0, run.stderr)
        return answers(run.stdout.decode("latin-1" if LATIN1 in env.get("LC_ALL", "") else
                                         "utf-8"))

    def ask_coprocess(self, asked, env):
        channel = Channel(self.vantel, self.root, env)
        got = {}
        try:
            channel.start()
            for question in asked:
                channel.send_request(record(question), 1)
                got[question] = channel.fetch_response()[0].decode("utf-8")
        finally:
            channel.end()
        return got

    def require_root(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: it starts processes of the user nobody")

    def check_every_locale(self, target, readable, uid=None, coprocess=False):
        for label, env in self.locales_to_test():
            rows = questions(target, LATIN1 in label)
            wanted = {q: (lines if readable else [REFUSED]) for q, lines in rows}
            with self.subTest(locale=label, mode="file"):
                self.assertEqual(self.ask_file([q for q, _ in rows], env, uid), wanted)
            if coprocess:
                with self.subTest(locale=label, mode="co-process"):
                    self.assertEqual(
                        self.ask_coprocess([q for q, _ in rows], env),
                        {q: "\r\n" + "".join(
                            ("%s\r\n" % line) if line.startswith("E: ") else
                            "A: %s\r\n" % line for line in lines)
                         for q, lines in wanted.items()})

    def test_root_reads_the_environment_of_another_users_process(self):
        self.require_root()
        sleep = Sleep("nobody", NOBODY)
        try:
            self.check_every_locale(sleep.pid, True, coprocess=True)
        finally:
            sleep.end()

    def test_a_plain_user_reads_its_own_users_process(self):
        self.require_root()
        sleep = Sleep("nobody", NOBODY)
        try:
            self.check_every_locale(sleep.pid, True, uid=NOBODY)
        finally:
            sleep.end()

    def test_a_plain_user_is_refused_roots_process(self):
        self.require_root()
        sleep = Sleep("root")
        try:
            self.check_every_locale(sleep.pid, False, uid=NOBODY)
        finally:
            sleep.end()

    def test_run_by_a_plain_user_process_1_of_another_user_is_refused(self):
        if os.geteuid() == 0:
            self.skipTest("needs a plain user: root may read every process "
                          "(the root rows run nobody's vantel for this)")
        if os.stat("/proc/1").st_uid == os.geteuid():
            self.skipTest("process 1 is this user's own here (a container's process-id "
                          "namespace)")
        rows = questions(1)[:2]
        for label, env in self.locales_to_test():
            with self.subTest(locale=label):
                self.assertEqual(self.ask_file([q for q, _ in rows], env),
                                 {q: [REFUSED] for q, _ in rows})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
