#!/usr/bin/env python3
"""SQLite databases as a person meets them: the real vantel answering a question file over a
database that Python's sqlite3 writes. The sqlite version is the release the system is built
against, whatever SQLite library the machine has.

    sqlite_world_test.py VANTEL [unittest arguments]
"""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

VANTEL = sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testing", "programs"))
from coprocess_harness import answers, vantel_environment  # noqa: E402


class SqliteThroughVantel(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        # Under the build folder (the working folder of the test), removed at the end.
        self.folder = tempfile.mkdtemp(prefix="sqlite-world-", dir=os.getcwd())
        os.makedirs(os.path.join(self.folder, "root/var/opt/ORVClient"))
        self.db = os.path.join(self.folder, "a.db")
        con = sqlite3.connect(self.db)
        con.execute("create table t (x)")
        con.execute("insert into t values (7)")
        con.commit()
        con.close()

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_the_version_is_the_fixed_release_beside_the_librarys_answers(self):
        path = os.path.join(self.folder, "questions")
        of = 'sqlite database of file "%s"' % self.db
        questions = ["sqlite version", "sqlite version as string",
                     'rows of statement "select x from t" of ' + of, "encoding of " + of]
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join("Q: %s\n" % q for q in questions))
        env = vantel_environment(os.path.join(self.folder, "root"),
                                 {"LANG": "C.UTF-8", "LC_ALL": None})
        run = subprocess.run([VANTEL, path], cwd=self.folder, env=env, capture_output=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(answers(run.stdout.decode("utf-8")), {
            "sqlite version": ["3.39.3"],
            "sqlite version as string": ["3.39.3"],
            'rows of statement "select x from t" of ' + of: ["7"],
            "encoding of " + of: ["UTF-8"],
        })


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
