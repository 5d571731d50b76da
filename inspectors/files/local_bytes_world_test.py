#!/usr/bin/env python3
"""A file name and an environment value holding the byte 0xFF, as the real vantel answers
about them in a question file and through its co-process, under C, POSIX, C.UTF-8 and the
en_US.ISO-8859-1 and en_US.UTF-8 locales made by localedef. Names and values are read in the
local encoding, the code set of the locale the start-up chose: under ISO-8859-1 the byte is
"ÿ"; under UTF-8 (C and POSIX start as C.UTF-8) it is no text, so the name is kept as bytes
and the value is none. A question file is written, and answered, in the local encoding.

    local_bytes_world_test.py VANTEL SOURCE-ROOT [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

VANTEL, SOURCE = (os.path.abspath(a) for a in sys.argv[1:3])
sys.path.insert(0, os.path.join(SOURCE, "testing/programs"))
from coprocess_harness import Channel, answers, record, vantel_environment  # noqa: E402
import made_locales  # noqa: E402

RAW = b"bad\xffname"
LATIN1_TEXT = RAW.decode("latin-1")  # "badÿname"
NO_VALUE = "E: Singular expression refers to nonexistent object."
NOT_TEXT = "E: Unrepresentable binary data in binary_string. Not UTF-8."

MADE_LOCALES = made_locales.MADE
LOCALES = made_locales.EVERY


def rows(folder, latin1):
    """(question, its answer lines) under ISO-8859-1 (LATIN1) or a UTF-8 locale; the folder
    holds the file RAW and vantel's environment ORVT_FF=RAW."""
    f = 'folder "%s"' % folder
    own = 'variables whose (name of it starts with "ORVT_") of environment'
    return [
        ("names of files of " + f, [LATIN1_TEXT] if latin1 else [NOT_TEXT]),
        ("names of string named files of " + f, [LATIN1_TEXT] if latin1 else []),
        ('exists file "%s" of %s' % (LATIN1_TEXT, f), ["True" if latin1 else "False"]),
        ("number of binary named files of " + f, ["1"]),
        ('exists variable "ORVT_FF" of environment', ["True"]),
        ('value of variable "ORVT_FF" of environment', [LATIN1_TEXT] if latin1 else [NO_VALUE]),
        ("(name of it, value of it) of " + own,
         ["ORVT_FF, " + LATIN1_TEXT] if latin1 else [NO_VALUE]),
    ]


class BytesPastAsciiUnderEveryLocale(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        # Under the build folder (the working folder of the test), removed at the end.
        cls.folder = tempfile.mkdtemp(prefix="local-bytes-", dir=os.getcwd())
        cls.root = os.path.join(cls.folder, "root")
        os.makedirs(os.path.join(cls.root, "var/opt/ORVClient"))
        cls.names = os.path.join(cls.folder, "names")
        os.makedirs(cls.names)
        with open(os.path.join(cls.names.encode(), RAW), "wb") as f:
            f.write(b"x\n")
        cls.locales = os.path.join(cls.folder, "locales")
        cls.made = made_locales.make(cls.locales, MADE_LOCALES)
        cls.locale_variables = made_locales.variables(cls.folder, cls.locales)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def locales_to_test(self):
        for label, variables, made, encoding in LOCALES:
            if made and not self.made:
                print("skipped %s: localedef could not make the locale" % label,
                      file=sys.stderr)
                continue
            env = {"LANG": None, "LC_CTYPE": None, "LC_COLLATE": None, "LC_MESSAGES": None,
                   "LANGUAGE": None, "LOCPATH": None, "ORVT_FF": RAW}
            if made:
                env.update(self.locale_variables)
            env.update(variables)
            yield label, env, encoding, rows(self.names, encoding == "latin-1")

    def test_a_question_file(self):
        for label, env, encoding, asked in self.locales_to_test():
            with self.subTest(locale=label):
                path = os.path.join(self.folder, "questions")
                with open(path, "w", encoding=encoding) as f:
                    f.write("".join("Q: %s\n" % q for q, _ in asked))
                run = subprocess.run([VANTEL, path], cwd=self.folder,
                                     env=vantel_environment(self.root, env),
                                     capture_output=True, timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(answers(run.stdout.decode(encoding)), dict(asked))

    def test_the_co_process(self):
        for label, env, _, asked in self.locales_to_test():
            with self.subTest(locale=label):
                channel = Channel(VANTEL, self.root, env)
                got = {}
                try:
                    channel.start()
                    for question, _ in asked:
                        channel.send_request(record(question), 1)
                        got[question] = channel.fetch_response()[0].decode("utf-8")
                finally:
                    channel.end()
                self.assertEqual(got, {q: "\r\n" + "".join(
                    ("%s\r\n" % line) if line.startswith("E: ") else "A: %s\r\n" % line
                    for line in lines) for q, lines in asked})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
