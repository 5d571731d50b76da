#!/usr/bin/env python3
"""Files of the kernel and long folder walks as the real `vantel -qc` answers them: files
that do not tell their length (/proc) are read to their end, as head and sha1sum read them;
a walk through links leaves out only the folders on its own path; and a walk of /proc/self,
whose links reach "/", ends at the query's time limit with the co-process still serving.

    kernel_files_world_test.py VANTEL SOURCE-ROOT [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

VANTEL, SOURCE = sys.argv[1:3]
sys.path.insert(0, os.path.join(SOURCE, "testing/programs"))
from coprocess_harness import Channel, TIME_EXCEEDED, record  # noqa: E402

TOOLS = ["head", "sha1sum", "wc"]


def require_tools():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing and os.environ.get("CI") == "true":
        raise RuntimeError("missing tools: " + " ".join(missing))
    return missing


def output(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE).stdout


def read_to_end(path):
    with open(path, "rb") as f:
        return f.read()


class KernelFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.missing = require_tools()
        # Under the build folder (the working folder of the test), removed at the end.
        cls.work = tempfile.TemporaryDirectory(dir=os.getcwd(), prefix="kernel-files-")
        os.makedirs(os.path.join(cls.work.name, "root/var/opt/ORVClient"))
        cls.channel = Channel(VANTEL, os.path.join(cls.work.name, "root"))
        cls.channel.start()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.channel.end()
        finally:
            cls.work.cleanup()

    def setUp(self):
        if self.missing:
            self.skipTest("missing tools: " + " ".join(self.missing))

    def ask(self, question, seconds=0):
        self.channel.send_request(record(question, seconds), 1)
        return self.channel.fetch_response()[0].decode("utf-8")

    def test_files_that_do_not_tell_their_length_are_read_to_their_end(self):
        version = "/proc/version"
        forward = "/proc/sys/net/ipv4/ip_forward"
        self.assertEqual(os.stat(version).st_size, 0)
        rows = [
            ('line 1 of file "%s"' % forward,
             "A: " + output("head", "-n", "1", forward).decode().rstrip("\n")),
            ('line 1 of file "%s"' % version,
             "A: " + output("head", "-n", "1", version).decode().rstrip("\n")),
            ('sha1 of file "%s"' % version, "A: " + output("sha1sum", version).decode()[:40]),
            ('byte 1 of file "%s"' % version, "A: %d" % read_to_end(version)[1]),
            ('byte 1 of file "%s"' % forward, "A: 10"),
            ('byte 2 of file "%s"' % forward,
             "E: Singular expression refers to nonexistent object."),
            # The size is what the status says, as stat tells it.
            ('size of file "%s"' % version, "A: 0"),
            ('number of lines of file "/proc/cpuinfo"',
             "A: %d" % int(output("wc", "-l", "/proc/cpuinfo").split()[0])),
        ]
        for question, wanted in rows:
            with self.subTest(question=question):
                self.assertEqual(self.ask(question), "\r\n" + wanted + "\r\n")

    def test_the_digest_of_proc_cpuinfo_is_that_of_its_bytes(self):
        # Its clock lines may change from one read to the next: compare when two reads
        # around the question agree.
        for _ in range(5):
            before = output("sha1sum", "/proc/cpuinfo").decode()[:40]
            answer = self.ask('sha1 of file "/proc/cpuinfo"')
            after = output("sha1sum", "/proc/cpuinfo").decode()[:40]
            self.assertRegex(answer, r"^\r\nA: [0-9a-f]{40}\r\n$")
            if before == after:
                self.assertEqual(answer, "\r\nA: " + before + "\r\n")
                return

    def test_a_walk_leaves_out_only_the_folders_on_its_own_path(self):
        top = os.path.join(self.work.name, "walk")
        os.makedirs(os.path.join(top, "a/deep"))
        os.makedirs(os.path.join(top, "fx/sub"))
        for name in ("a/x", "a/deep/y", "z", "fx/sub/a.txt"):
            with open(os.path.join(top, name), "w") as f:
                f.write(name)
        os.symlink("..", os.path.join(top, "a/deep/up"))
        os.symlink(".", os.path.join(top, "a/here"))
        os.symlink("a", os.path.join(top, "b"))
        os.symlink(top, os.path.join(top, "a/top"))
        os.symlink("sub", os.path.join(top, "fx/link_to_sub"))
        # Links back up the path add nothing; a link to a folder elsewhere is walked like
        # the folder, and the folder still in its own place.
        rows = [
            ('pathnames of descendants of folder "%s"' % top,
             ["a/deep/y", "a/x", "b/deep/y", "b/x", "fx/link_to_sub/a.txt", "fx/sub/a.txt",
              "z"]),
            ('pathnames of descendant folders of folder "%s"' % top,
             ["a", "a/deep", "b", "b/deep", "fx", "fx/link_to_sub", "fx/sub"]),
            ('pathnames of descendants of folder "%s/fx"' % top,
             ["fx/link_to_sub/a.txt", "fx/sub/a.txt"]),
        ]
        for question, names in rows:
            with self.subTest(question=question):
                self.assertEqual(self.ask(question), "\r\n" + "".join(
                    "A: %s/%s\r\n" % (top, name) for name in names))

    def test_a_walk_of_proc_self_ends_at_the_time_limit(self):
        # Its root link reaches "/", and through it every process's folders: either the
        # whole walk ends first or the limit ends it. The channel's reads are bounded.
        answer = self.ask('number of descendants of folder "/proc/self"', 2)
        self.assertTrue(re.fullmatch(r"\r\nA: \d+\r\n", answer) or
                        answer == "\r\n" + TIME_EXCEEDED.decode(), answer)
        self.assertEqual(self.ask("(1;2)"), "\r\nA: 1\r\nA: 2\r\n")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
