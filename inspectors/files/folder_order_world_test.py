#!/usr/bin/env python3
"""The order of folder listings as the real `vantel` gives them, answering a question file
and as its `vantel -qc` co-process: names are collated as the process's locale collates
them (LC_COLLATE, as LC_ALL, LC_COLLATE and LANG set it), so "C", "a", "b" in the C library's
own locales and "a", "b", "C" in en_US, made here by localedef. Every listing of a folder
and the walk of the tree below it take that order.

    folder_order_world_test.py VANTEL SOURCE-ROOT [unittest arguments]
"""

import os
import subprocess
import sys
import tempfile
import unittest

VANTEL, SOURCE = os.path.abspath(sys.argv[1]), sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "testing/programs"))
from coprocess_harness import Channel, record, vantel_environment  # noqa: E402
import made_locales  # noqa: E402

MADE_LOCALES = [("en_US.UTF-8", "UTF-8"), ("en_US.ISO-8859-1", "ISO-8859-1")]

# The tree: files a, b, C; links p (to a) and Q (to b), listed among the files; folders d
# (holding z) and D (holding x and Y).
FILES = ["b", "C", "a", "d/z", "D/Y", "D/x"]
LINKS = [("p", "a"), ("Q", "b")]

# (listing, its order in the C locale, its order in en_US).
LISTINGS = [
    ("files", "C|Q|a|b|p", "a|b|C|p|Q"),
    ("string named files", "C|Q|a|b|p", "a|b|C|p|Q"),
    ("binary named files", "C|Q|a|b|p", "a|b|C|p|Q"),
    ('find files "?"', "C|Q|a|b|p", "a|b|C|p|Q"),
    ("folders", "D|d", "d|D"),
    ("symlinks", "Q|p", "p|Q"),
    # Depth first: a folder's contents right after the folder's own entry.
    ("descendants", "C|Y|x|Q|a|b|z|p", "a|b|C|z|x|Y|p|Q"),
    ("descendant folders", "D|d", "d|D"),
]

BYTES, EN_US = 1, 2
# (label, variables for vantel, whether it needs the made locales, which order).
LOCALES = [
    ("LANG=C", {"LANG": "C"}, False, BYTES),
    ("LC_ALL=POSIX", {"LC_ALL": "POSIX"}, False, BYTES),
    ("LANG=C.UTF-8", {"LANG": "C.UTF-8"}, False, BYTES),
    ("nothing set", {}, False, BYTES),
    ("LC_ALL=en_US.ISO-8859-1", {"LC_ALL": "en_US.ISO-8859-1"}, True, EN_US),
    ("LANG=en_US.UTF-8", {"LANG": "en_US.UTF-8"}, True, EN_US),
    ("LC_COLLATE=en_US.UTF-8 over LANG=C", {"LANG": "C", "LC_COLLATE": "en_US.UTF-8"}, True,
     EN_US),
    ("LC_ALL=C over LANG=en_US.UTF-8", {"LC_ALL": "C", "LANG": "en_US.UTF-8"}, True, BYTES),
]


class FolderOrderUnderEveryLocale(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        # Under the build folder (the working folder of the test), removed at the end.
        cls.work = tempfile.TemporaryDirectory(dir=os.getcwd(), prefix="folder-order-")
        folder = cls.work.name
        cls.locales = os.path.join(folder, "locales")
        cls.made = made_locales.make(cls.locales, MADE_LOCALES)
        cls.locale_variables = made_locales.variables(folder, cls.locales)
        cls.root = os.path.join(folder, "root")
        os.makedirs(os.path.join(cls.root, "var/opt/ORVClient"))
        cls.tree = os.path.join(folder, "tree")
        for name in FILES:
            path = os.path.join(cls.tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        for name, target in LINKS:
            os.symlink(target, os.path.join(cls.tree, name))
        cls.questions = ['concatenation "|" of names of %s of folder "%s"' % (listing, cls.tree)
                         for listing, _, _ in LISTINGS]

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def wanted(self, order):
        return {q: listing[order] for q, listing in zip(self.questions, LISTINGS)}

    def environment(self, variables, made):
        """Every locale variable as the row gives it, the others unset."""
        env = {"LC_ALL": None, "LC_CTYPE": None, "LC_COLLATE": None, "LANG": None,
               "LANGUAGE": None, "LOCPATH": None}
        if made:
            env.update(self.locale_variables)
        env.update(variables)
        return env

    def locales_to_test(self):
        for label, variables, made, order in LOCALES:
            if made and not self.made:
                print("skipped %s: localedef could not make the locale" % label,
                      file=sys.stderr)
                continue
            yield label, self.environment(variables, made), order

    def ask_file(self, env):
        path = os.path.join(self.work.name, "questions")
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join("Q: %s\n" % q for q in self.questions))
        full = vantel_environment(self.root, env)
        run = subprocess.run([VANTEL, path], cwd=self.work.name, env=full,
                             capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        found, question = {}, None
        for line in run.stdout.decode("utf-8").splitlines():
            if line.startswith("Q: "):
                question = line[3:]
            elif line.startswith(("A: ", "E: ")) and question is not None:
                found[question] = line[3:] if line.startswith("A: ") else line
        return found

    def test_a_question_file_lists_folders_in_the_locales_order(self):
        for label, env, order in self.locales_to_test():
            with self.subTest(locale=label):
                self.assertEqual(self.ask_file(env), self.wanted(order))

    def test_the_co_process_lists_folders_in_the_locales_order(self):
        for label, env, order in self.locales_to_test():
            with self.subTest(locale=label):
                channel = Channel(VANTEL, self.root, env)
                try:
                    channel.start()
                    got = {}
                    for question in self.questions:
                        channel.send_request(record(question), 1)
                        got[question] = channel.fetch_response()[0].decode("utf-8")
                finally:
                    channel.end()
                self.assertEqual(got, {q: "\r\nA: %s\r\n" % a
                                       for q, a in self.wanted(order).items()})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
