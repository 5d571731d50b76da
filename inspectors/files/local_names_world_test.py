#!/usr/bin/env python3
"""Files and folders whose names are not ASCII (UTF-8 on disk), as the running agent and
vantel answer about them under every locale they may be started in: none at all (a service
started without a configured locale), C, POSIX, C.UTF-8 and an ISO-8859-1 locale made by
localedef. The local encoding is the code set of the locale the start-up chose: UTF-8 under
each of them but the ISO-8859-1 one (C and POSIX start as C.UTF-8), where each byte of a
name is a character of its own, so that the UTF-8 bytes of "é.txt" are the name "Ã©.txt" and
a name with the byte 0xE9 is "é-latin.txt". Under each, `exists file`, the names of the files
of a folder and the names of its string-named files are what the locale reads: vantel's
question file (written and answered in the local encoding) and its co-process answer alike,
and the agent reports what vantel answers over the same root.

    local_names_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/programs"))
sys.path.insert(0, os.path.join(SOURCE, "content/agent_state"))
import made_locales  # noqa: E402
import orvclient_world  # noqa: E402
from coprocess_harness import Channel, record  # noqa: E402
from orvclient_world import World  # noqa: E402
from state_world import AnalysisWorldTest, first_full_report  # noqa: E402
from state_world import property_analysis, report_answers  # noqa: E402

LATIN1_LOCALE = "en_US.ISO-8859-1"
# (label, the locale variables set; every other one is unset).
LOCALES = [
    ("nothing set", {}),
    ("LANG=C", {"LANG": "C"}),
    ("LANG=POSIX", {"LANG": "POSIX"}),
    ("LC_ALL=POSIX", {"LC_ALL": "POSIX"}),
    ("LC_ALL=C over LANG=C.UTF-8", {"LC_ALL": "C", "LANG": "C.UTF-8"}),
    ("LANG=C.UTF-8", {"LANG": "C.UTF-8"}),
    ("LC_ALL=" + LATIN1_LOCALE, {"LC_ALL": LATIN1_LOCALE}),
]
CLEARED = ("LANG", "LANGUAGE", "LOCPATH", "LC_ALL", "LC_CTYPE", "LC_COLLATE", "LC_MESSAGES")

# In the names folder: "données" holds é.txt, a.txt and the folder ü with ß.txt; "raw" holds
# é.txt and a name that is not UTF-8 (the ISO-8859-1 byte of é), which no locale decodes.
NAMES = "donn\u00e9es"
E_TXT = "\u00e9.txt"
U = "\u00fc"
SZ_TXT = "\u00df.txt"
LINE = "\u00e7a commence ici"
RAW_NAME = b"\xe9-latin.txt"


def make_names(top):
    """The folders and files of the questions below top (bytes paths: the names are UTF-8
    whatever Python's file-system encoding)."""
    base = os.path.join(top.encode(), NAMES.encode("utf-8"))
    os.makedirs(os.path.join(base, U.encode("utf-8")))
    os.makedirs(os.path.join(top.encode(), b"raw"))
    files = [
        (os.path.join(base, E_TXT.encode("utf-8")), LINE + "\n"),
        (os.path.join(base, b"a.txt"), "a\n"),
        (os.path.join(base, U.encode("utf-8"), SZ_TXT.encode("utf-8")), "1234567\n"),
        (os.path.join(top.encode(), b"raw", E_TXT.encode("utf-8")), "r\n"),
        (os.path.join(top.encode(), b"raw", RAW_NAME), "l\n"),
    ]
    for path, text in files:
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))


def local_text(text, latin1):
    """The text that the bytes of TEXT's UTF-8 form are in the locale: the same under a
    UTF-8 one; under ISO-8859-1 (LATIN1) each byte a character."""
    return text.encode("utf-8").decode("latin-1") if latin1 else text


def local_encoding(variables):
    """The encoding Python names the local encoding of a row's locale variables by."""
    return "latin-1" if LATIN1_LOCALE in "".join(variables.values()) else "utf-8"


def questions_and_answers(top, latin1=False):
    """(question, its answer) about the names below top, under a UTF-8 locale or (LATIN1)
    ISO-8859-1. Listings are asked as sorted unique values: the order of a folder's entries
    is not what is asked here."""
    top, base, e_txt, u, sz_txt, line = (local_text(t, latin1)
                                         for t in (top, NAMES, E_TXT, U, SZ_TXT, LINE))
    names = "%s/%s" % (top, base)
    raw = "%s/raw" % top
    raw_names = [e_txt, RAW_NAME.decode("latin-1")] if latin1 else [e_txt]

    def listed(values):
        return "|".join(sorted(values, key=lambda v: v.encode("utf-8")))

    return [
        ('exists file "%s/%s"' % (names, e_txt), "True"),
        ('exists file "%s" of folder "%s"' % (e_txt, names), "True"),
        ('exists folder "%s/%s"' % (names, u), "True"),
        ('exists file "%s/%s/%s"' % (names, u, sz_txt), "True"),
        ('name of file "%s/%s"' % (names, e_txt), e_txt),
        ('line 1 of file "%s/%s"' % (names, e_txt), line),
        ('size of file "%s" of folder "%s/%s"' % (sz_txt, names, u), "8"),
        ('concatenation "|" of unique values of names of files of folder "%s"' % names,
         listed(["a.txt", e_txt])),
        ('concatenation "|" of unique values of names of string named files of folder "%s"' %
         names, listed(["a.txt", e_txt])),
        ('concatenation "|" of unique values of names of folders of folder "%s"' % names, u),
        ('number of files of folder "%s/%s"' % (names, u), "1"),
        ('concatenation "|" of unique values of pathnames of descendants of folder "%s"' %
         names, listed("%s/%s" % (names, n) for n in ("a.txt", e_txt, u + "/" + sz_txt))),
        ('number of files of folder "%s"' % raw, "2"),
        ('concatenation "|" of unique values of names of string named files of folder "%s"' %
         raw, listed(raw_names)),
    ]


def make_locales(folder):
    """The ISO-8859-1 locale, made by localedef into folder/locales; whether it was made.
    Under CI=true a locale that cannot be made is a failure."""
    locales = os.path.join(folder, "locales")
    made = made_locales.make(locales, [(LATIN1_LOCALE, "ISO-8859-1")])
    return locales if made else None


def locale_environment(folder, variables, locales):
    """The locale variables for a program (None unsets one): the row's, with LOCPATH at the
    made locales when the row names one."""
    env = {name: None for name in CLEARED}
    if any(LATIN1_LOCALE in value for value in variables.values()):
        env.update(made_locales.variables(folder, locales))
    env.update(variables)
    return env


def applied(base, changes):
    env = dict(base)
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def ask_question_file(folder, env, questions, encoding):
    """vantel's "A: " or "E: " line per question of a question file written in the local
    ENCODING, in which its answers come back; env is its whole environment."""
    path = os.path.join(folder, "questions")
    with open(path, "w", encoding=encoding) as f:
        f.write("".join("Q: %s\n" % q for q in questions))
    env = dict(env)
    env.pop("ORVClientActionMastheadPath", None)
    run = subprocess.run([VANTEL, path], cwd=folder, env=env, capture_output=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError("vantel failed (%d): %s" % (run.returncode, run.stderr))
    got, question = {}, None
    for line in run.stdout.decode(encoding).splitlines():
        if line.startswith("Q: "):
            question = line[3:]
        elif line.startswith(("A: ", "E: ")) and question is not None:
            got[question] = line
            question = None
    return got


class QueryToolUnderEveryLocale(unittest.TestCase):
    """vantel answering a question file, and its co-process, under each locale."""
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        # Under the build folder (the working folder of the test), removed at the end.
        cls.work = tempfile.TemporaryDirectory(dir=os.getcwd(), prefix="local-names-")
        cls.root = os.path.join(cls.work.name, "root")
        os.makedirs(os.path.join(cls.root, "var/opt/ORVClient"))
        make_names(cls.work.name)
        cls.locales = make_locales(cls.work.name)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def locales_to_test(self):
        """(label, the environment, the local encoding, the rows) of each locale."""
        for label, variables in LOCALES:
            if LATIN1_LOCALE in "".join(variables.values()) and self.locales is None:
                print("skipped %s: localedef could not make the locale" % label,
                      file=sys.stderr)
                continue
            encoding = local_encoding(variables)
            yield (label, locale_environment(self.work.name, variables, self.locales), encoding,
                   questions_and_answers(self.work.name, encoding == "latin-1"))

    def test_a_question_file_is_answered_alike_under_every_locale(self):
        for label, env, encoding, rows in self.locales_to_test():
            with self.subTest(locale=label):
                full = applied(dict(os.environ, ORVClientSystemRoot=self.root), env)
                got = ask_question_file(self.work.name, full, [q for q, _ in rows], encoding)
                self.assertEqual(got, {q: "A: " + a for q, a in rows})

    def test_the_co_process_answers_alike_under_every_locale(self):
        for label, env, _, rows in self.locales_to_test():
            with self.subTest(locale=label):
                channel = Channel(VANTEL, self.root, env)
                got = {}
                try:
                    channel.start()
                    for question, _ in rows:
                        channel.send_request(record(question), 1)
                        got[question] = channel.fetch_response()[0].decode("utf-8")
                finally:
                    channel.end()
                self.assertEqual(got, {q: "\r\nA: %s\r\n" % a for q, a in rows})


class LocaleWorld(World):
    """A world whose agent (and the vantel asked beside it) runs with only the locale
    variables of its row set, and whose analysis is written in the site's content encoding
    (ISO-8859-1: the questions name é, ü and ß)."""
    variables = {}
    analysis = None

    def environment(self):
        return applied(World.environment(self), self.variables)

    def add_content(self, content, deployment):
        name, text = self.analysis
        with open(os.path.join(content, name), "w", encoding="iso-8859-1", newline="") as f:
            f.write(text)


class AgentNames(AnalysisWorldTest):
    """The agent run once under LOCALE reports the answers, and vantel over the same root
    and under the same locale gives the same."""
    NAME = "local-names"
    PRAGLE_ID = 230
    SUBJECT = "Names that are not ASCII"
    ARGS = (PROGRAM, DEPLOYMENT_BASE, SOURCE)
    LOCALE = None  # the label of a row of LOCALES

    @classmethod
    def make_world(cls, folder):
        variables = dict(LOCALES)[cls.LOCALE]
        locales = make_locales(folder)
        if LATIN1_LOCALE in "".join(variables.values()) and locales is None:
            raise unittest.SkipTest("localedef could not make " + LATIN1_LOCALE)
        top = os.path.join(folder, "names")
        make_names(top)
        cls.encoding = local_encoding(variables)
        cls.rows = questions_and_answers(top, cls.encoding == "latin-1")
        cls.QUESTIONS = [q for q, _ in cls.rows]
        world = LocaleWorld(*cls.ARGS, folder)
        world.variables = locale_environment(folder, variables, locales)
        world.analysis = (cls.NAME + ".zqf",
                          property_analysis(cls.PRAGLE_ID, cls.SUBJECT, cls.QUESTIONS))
        # The site's content file of the analysis, written by add_content.
        orvclient_world.CONTENT.pop(cls.NAME + ".zqf", None)
        return world

    def check(self):
        agent = report_answers(first_full_report(self.world), self.QUESTIONS)
        self.assertEqual(agent, dict(self.rows))
        work = os.path.join(self.folder, "vantel")
        os.makedirs(work, exist_ok=True)
        tool = ask_question_file(work, self.world.environment(), self.QUESTIONS, self.encoding)
        for question, answer in self.rows:
            self.assertEqual(tool.get(question), "A: " + answer, question)


class AgentWithoutLocale(AgentNames):
    LOCALE = "nothing set"

    def test_the_agent_reports_what_vantel_answers(self):
        self.check()


class AgentUnderC(AgentNames):
    LOCALE = "LANG=C"

    def test_the_agent_reports_what_vantel_answers(self):
        self.check()


class AgentUnderPosix(AgentNames):
    LOCALE = "LC_ALL=POSIX"

    def test_the_agent_reports_what_vantel_answers(self):
        self.check()


class AgentUnderCUTF8(AgentNames):
    LOCALE = "LANG=C.UTF-8"

    def test_the_agent_reports_what_vantel_answers(self):
        self.check()


class AgentUnderLatin1(AgentNames):
    LOCALE = "LC_ALL=" + LATIN1_LOCALE

    def test_the_agent_reports_what_vantel_answers(self):
        self.check()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
