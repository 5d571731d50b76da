#!/usr/bin/env python3
"""check-format over a small tree of its own, with a clang-format of the test's that notes how
many of it run at once: JOBS sets that number, in the check and with --fix, and a JOBS that is
not a whole number from 1 is refused with its value."""
import os
import subprocess
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-format")

# Says it is version 14; otherwise each process enters the running folder, waits (at most
# 10 s) until TARGET are there or every one of the run's FAKE_TOTAL has started (none can come
# to make up the number), notes how many it saw, and leaves. A count above TARGET is more
# processes at once than asked; "alone" is fewer than asked.
FAKE = r"""#!/bin/sh
if [ "${1:-}" = --version ]; then echo "clang-format version 14.0.6"; exit 0; fi
mkdir "$FAKE_DIR/running/$$"
: >"$FAKE_DIR/started/$$"
tries=0
while :; do
  n=$(ls "$FAKE_DIR/running" | wc -l)
  if [ "$n" -ge "$FAKE_TARGET" ] || [ "$(ls "$FAKE_DIR/started" | wc -l)" -ge "$FAKE_TOTAL" ]
  then
    echo "$n" >>"$FAKE_DIR/counts"
    break
  fi
  tries=$((tries + 1))
  if [ "$tries" -ge 1000 ]; then echo alone >>"$FAKE_DIR/counts"; break; fi
  sleep 0.01
done
rmdir "$FAKE_DIR/running/$$"
"""

# 40 files go to each process: 240 files are 6 processes.
FILES = 240


class Parallelism(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        self.tree = os.path.join(self.root, "tree")
        self.tools = os.path.join(self.root, "tools")
        os.makedirs(os.path.join(self.root, "running"))
        os.makedirs(os.path.join(self.root, "started"))
        os.makedirs(self.tree)
        os.makedirs(self.tools)
        for n in range(FILES):
            with open(os.path.join(self.tree, "file%03d.cpp" % n), "w") as f:
                f.write("int f%d();\n" % n)
        fake = os.path.join(self.tools, "clang-format-14")
        with open(fake, "w") as f:
            f.write(FAKE)
        os.chmod(fake, 0o755)

    def tearDown(self):
        self.folder.cleanup()

    def run_check(self, jobs, target, *arguments):
        env = dict(os.environ, PATH=self.tools + os.pathsep + os.environ.get("PATH", ""),
                   FAKE_DIR=self.root, FAKE_TARGET=str(target),
                   FAKE_TOTAL=str(FILES // 40), JOBS=jobs)
        env.pop("CI", None)
        return subprocess.run(["sh", CHECK, *arguments, self.tree], env=env, capture_output=True,
                              text=True, timeout=120, check=False)

    def counts(self):
        with open(os.path.join(self.root, "counts")) as f:
            return f.read().split()

    def test_jobs_sets_how_many_run_at_once(self):
        for jobs, arguments in (("3", ()), ("2", ("--fix",)), ("1", ())):
            with self.subTest(jobs=jobs, arguments=arguments):
                if os.path.exists(os.path.join(self.root, "counts")):
                    os.unlink(os.path.join(self.root, "counts"))
                for name in os.listdir(os.path.join(self.root, "started")):
                    os.unlink(os.path.join(self.root, "started", name))
                result = self.run_check(jobs, int(jobs), *arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                counts = self.counts()
                self.assertEqual(len(counts), FILES // 40, counts)
                self.assertNotIn("alone", counts, "fewer than JOBS at once")
                self.assertLessEqual(max(int(n) for n in counts), int(jobs), counts)

    def test_a_jobs_that_is_no_count_is_refused(self):
        for jobs in ("0", "x", "-2", "3 4", "07"):
            with self.subTest(jobs=jobs):
                result = self.run_check(jobs, 1)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("JOBS must be a whole number from 1, not '%s'" % jobs,
                              result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.root, "counts")))


if __name__ == "__main__":
    unittest.main()
