#!/usr/bin/env python3
"""Regular expressions as a person meets them, under every locale the process may have: the
real vantel answering a question file, and the real `vantel -qc` co-process answering the
same questions, over a system root whose content encoding is a single-byte one
(ISO-8859-1), UTF-8 or a double-byte one (windows-932). The answers are the same under C,
POSIX, C.UTF-8, a UTF-8 and an ISO-8859-1 locale made by localedef, and a locale the machine
lacks. A question file is written, and its answers read, in the locale's own encoding (C and
POSIX start as C.UTF-8); the characters ISO-8859-1 lacks are asked there through the
co-process alone.

    regex_locales_world_test.py VANTEL SOURCE-ROOT [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

VANTEL, SOURCE = sys.argv[1:3]
sys.path.insert(0, os.path.join(SOURCE, "testing/programs"))
from coprocess_harness import Channel, answers, record, vantel_environment  # noqa: E402
import made_locales  # noqa: E402

SETTINGS = "Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\"
E = "\u00e9"     # one byte in ISO-8859-1, two in UTF-8
DAY = "\u65e5"   # two bytes in windows-932
TABLE = "\u8868"  # two bytes in windows-932, the second a backslash

LATIN_QUESTIONS = [
    ('"a%sb" = regex "a.b"' % E, ["True"]),
    ('"%s" contains regex "."' % E, ["True"]),
    ('length of first match (regex ".+") of "a%sb"' % E, ["3"]),
    ('"a%sb" = regex "a[%sx]b"' % (E, E), ["True"]),
    ('"a%sb" = regex "a..b"' % E, ["False"]),
    ('first match (regex "%s.") of "a%sbc"' % (E, E), [E + "b"]),
    ('"A%sB" = case insensitive regex "a.b"' % E, ["True"]),
    ('lengths of preceding texts of matches (regex "%s") of "a%sx%s"' % (E, E, E), ["1", "3"]),
]

DOUBLE_BYTE_QUESTIONS = [
    ('"a%sb" = regex "a.b"' % DAY, ["True"]),
    ('"%s" contains regex "^.$"' % DAY, ["True"]),
    ('length of first match (regex ".+") of "a%sb"' % DAY, ["3"]),
    ('"x%s" = regex "x%s"' % (TABLE, TABLE), ["True"]),
    ('"%s" = regex "[%sx]"' % (TABLE, TABLE), ["True"]),
    ('"a%sb" = regex "a..b"' % DAY, ["False"]),
    ('first match (regex "%s.") of "a%s%sc"' % (DAY, DAY, TABLE), [DAY + TABLE]),
]

ENCODINGS = [
    ("ISO-8859-1", LATIN_QUESTIONS),
    ("UTF-8", LATIN_QUESTIONS),
    ("windows-932", DOUBLE_BYTE_QUESTIONS),
]

MADE_LOCALES = [("en_US.UTF-8", "UTF-8"), ("en_US.ISO-8859-1", "ISO-8859-1")]

# (label, variables for vantel, whether it needs the made locales). vantel reads question
# files and writes answers in its local encoding: ISO-8859-1 under the made ISO-8859-1 locale,
# UTF-8 under each of the others.
LOCALES = [
    ("LANG=C", {"LANG": "C"}, False),
    ("LANG=POSIX", {"LANG": "POSIX"}, False),
    ("LC_ALL=POSIX", {"LC_ALL": "POSIX"}, False),
    ("LANG=C.UTF-8", {"LANG": "C.UTF-8"}, False),
    ("LC_ALL=C over LANG=C.UTF-8", {"LC_ALL": "C", "LANG": "C.UTF-8"}, False),
    ("LANG=en_US.UTF-8", {"LANG": "en_US.UTF-8"}, True),
    ("LC_ALL=en_US.ISO-8859-1", {"LC_ALL": "en_US.ISO-8859-1"}, True),
    ("LANG=xx_XX.UTF-8 (absent)", {"LANG": "xx_XX.UTF-8"}, False),
    ("LC_ALL=xx_XX.ISO-8859-1 (absent)", {"LC_ALL": "xx_XX.ISO-8859-1"}, False),
]


class RegularExpressionsUnderEveryLocale(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orv-regex-locales-")
        cls.locales = os.path.join(cls.folder, "locales")
        cls.made = made_locales.make(cls.locales, MADE_LOCALES)
        cls.locale_variables = made_locales.variables(cls.folder, cls.locales)
        cls.roots = {}
        for encoding, _ in ENCODINGS:
            root = os.path.join(cls.folder, encoding, "root")
            storage = os.path.join(root, "var/opt/ORVClient")
            os.makedirs(storage)
            with open(os.path.join(storage, "orvclient.config"), "w") as f:
                f.write("\n[%s_ORVClient_ZqfEncoding_IANAName]\n"
                        "value                          = %s\n" % (SETTINGS, encoding))
            cls.roots[encoding] = root

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def environment(self, variables, made):
        """The variables for vantel; None unsets one."""
        env = {"LC_ALL": None, "LC_CTYPE": None, "LC_COLLATE": None, "LANGUAGE": None,
               "LOCPATH": None}
        if made:
            env.update(self.locale_variables)
        env.update(variables)
        return env

    def locales_to_test(self):
        for label, variables, made in LOCALES:
            if made and not self.made:
                print("skipped %s: localedef could not make the locale" % label,
                      file=sys.stderr)
                continue
            yield label, self.environment(variables, made)

    def ask_file(self, encoding, questions, env, local):
        path = os.path.join(self.folder, encoding, "questions")
        with open(path, "w", encoding=local) as f:
            f.write("".join("Q: %s\n" % q for q in questions))
        full = vantel_environment(self.roots[encoding], env)
        run = subprocess.run([VANTEL, path], cwd=self.folder, env=full, capture_output=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        return answers(run.stdout.decode(local))

    def test_a_question_file_is_answered_alike_under_every_locale(self):
        for label, env in self.locales_to_test():
            local = "latin-1" if "ISO-8859-1" in label and "absent" not in label else "utf-8"
            for encoding, rows in ENCODINGS:
                # Questions the locale's encoding cannot write are no question file of it.
                rows = [(q, a) for q, a in rows if q.encode(local, "replace").decode(local) == q]
                if not rows:
                    continue
                with self.subTest(locale=label, encoding=encoding):
                    self.assertEqual(self.ask_file(encoding, [q for q, _ in rows], env, local),
                                     dict(rows))

    def test_the_co_process_answers_alike_under_every_locale(self):
        for label, env in self.locales_to_test():
            for encoding, rows in ENCODINGS:
                with self.subTest(locale=label, encoding=encoding):
                    channel = Channel(VANTEL, self.roots[encoding], env)
                    try:
                        channel.start()
                        got = {}
                        for question, _ in rows:
                            channel.send_request(record(question), 1)
                            got[question] = channel.fetch_response()[0].decode("utf-8")
                    finally:
                        channel.end()
                    self.assertEqual(got, {q: "\r\n" + "".join("A: %s\r\n" % a for a in wanted)
                                           for q, wanted in rows})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
