#!/usr/bin/env python3
"""Real-time queries answered by ORVClient as a real process: the test relay announces
queries through the command poll and serves them signed (or not) at test time; the agent
fetches each, checks its signer, evaluates it in a real `vantel -qc` co-process beside the
agent and posts the query report, which the test decodes.

    query_world_test.py ORVClient VANTEL DEPLOYMENT-BASE SOURCE-ROOT [unittest arguments]
"""

import email.utils
import os
import re
import signal
import subprocess
import sys
import time
import unittest

PROGRAM, VANTEL, DEPLOYMENT_BASE, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "testing/agent"))
sys.path.insert(0, os.path.join(SOURCE, "testing/relay"))
sys.path.insert(0, os.path.join(SOURCE, "testing/programs"))
import made_locales  # noqa: E402
import relay_queries  # noqa: E402
from world_case import QueryWorld, WorldCase, require  # noqa: E402

TIME_EXCEEDED = "The query running time exceeded the allowed time."
FAILURE = "A failure occurred while processing the query"
# Runs until the time limit ends it: every combination of six strings' bytes, none taken.
ENDLESS = "number of (%s) whose (false)" % ", ".join(
    ['bytes of binary_string "%s"' % ("ab" * 30)] * 6)


class RealtimeQueries(WorldCase):
    """What the cases share; each class below holds one case and runs as a test of its own,
    side by side with the others, in a folder of its own."""
    folder_prefix = "orvclient-queries-"
    world_settings = {
        "_ORVClient_Comm_CommandPollEnable": "1",
        # Other operators' queries end after a second; a master operator's after a minute.
        "_ORVClient_Query_NMOMaxQueryTime": "1",
    }

    @classmethod
    def make_world(cls, folder):
        return QueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)

    def run_queries(self, queries):
        """Starts the relay announcing queries (id -> message text, in order) and the agent."""
        plan = {"queries": {str(i): text for i, text in queries},
                "commands": [["x-orv-command-query", "%d 0" % i] for i, _ in queries]}
        self.world.start_relay(plan)
        self.world.make_root()
        self.agent = self.world.start_agent()

    def logged(self, text):
        return any(text in e for e in self.world.log_entries())

    def report_of(self, query_id):
        found = []

        def posted():
            found[:] = [a for i, a in self.world.query_reports() if i == query_id]
            return bool(found)
        self.wait_for(posted, "the report of query %d" % query_id)
        return found[0]

    def content(self, query_id, questions, **fields):
        fields.setdefault("master", True)
        fields.setdefault("issuer", "operator-one")
        return relay_queries.query_content(query_id, questions, **fields)


class SignedQuery(RealtimeQueries):
    def test_a_signed_query_is_answered_through_the_coprocess(self):
        w = self.world
        self.run_queries([
            (7, w.signed(self.content(7, ['"answer"', "(1;2)", "nothing("],
                                      applicability=["TRUE"]))),
            (0, w.signed(self.content(0, ["3 + 4"]))),
        ])
        self.assertEqual(self.report_of(7), {
            1: [("i", "string"), ("", "answer")],
            2: [("m", ""), ("i", "string"), ("m", "1"), ("m", "2")],
            3: [("e", "This expression could not be parsed.")],
        })
        # Query 0 is a query like any other, not one seen before.
        self.assertEqual(self.report_of(0), {1: [("i", "string"), ("", "7")]})
        self.wait_for(lambda: self.logged("Successfully completed processing query with id 0"),
                      "the outcome of query 0")
        self.assertTrue(self.logged("Query with id 7 completed the processing, but an error "
                                    "occurred"))


class RefusedQueries(RealtimeQueries):
    def test_unsigned_and_wrongly_signed_queries_are_refused_unevaluated(self):
        w = self.world
        question = ['"not asked"']
        self.run_queries([
            (11, relay_queries.unsigned_query(self.content(11, question))),
            (12, w.signed(self.content(12, question), "owner", "registrar-chain.pem")),
            (13, w.signed(self.content(13, question), "deputy", "operator-chain.pem")),
            (14, w.signed(self.content(99, question))),
            (15, w.signed(self.content(15, ['"after the refusals"']))),
        ])
        self.assertEqual(self.report_of(15), {1: [("i", "string"), ("", "after the refusals")]})
        self.assertEqual([i for i, _ in w.query_reports()], [15])
        # Each refusal ends its query before evaluation: no outcome line, a failure line.
        self.wait_for(lambda: self.logged("Successfully completed processing query with id 15"),
                      "the outcome of query 15")
        refusals = [e.split("] ", 1)[-1] for e in w.log_entries()
                    if "Failure processing a message" in e]
        self.maxDiff = None
        self.assertEqual(refusals, [
            "Failure processing a message: InvalidQuestionFormat",
            "Failure processing a message: NoAuthorizedSignature "
            "(FileListSignatureAuthorizationDenied)",
            "Failure processing a message: NoAuthorizedSignature "
            "(CertificateNotAuthorizedToPublish)",
            "Failure processing a message: Question ID returned from the server is different "
            "from the one received by the notification",
        ])
        for n in (11, 12, 13, 14):
            self.assertFalse(self.logged("processing query with id %d" % n), n)


class ApplicabilityClause(RealtimeQueries):
    def test_an_applicability_clause_that_is_not_true_answers_nothing(self):
        w = self.world
        self.run_queries([
            (21, w.signed(self.content(21, ['"no"'], applicability=["false"]))),
            (22, w.signed(self.content(22, ['"yes"'], applicability=["true", "true"]))),
        ])
        self.assertEqual(self.report_of(22), {1: [("i", "string"), ("", "yes")]})
        self.wait_for(lambda: self.logged("Query with id 21 is not applicable"),
                      "the outcome of query 21")
        self.assertEqual([i for i, _ in w.query_reports()], [22])


class IssuerNotAnAdministrator(RealtimeQueries):
    def test_a_query_of_an_issuer_who_is_not_an_administrator_is_not_evaluated(self):
        w = self.world
        self.run_queries([
            (31, w.signed(self.content(31, ['"not asked"'], master=False, issuer="someone"))),
            (32, w.signed(self.content(32, ['"asked"']))),
        ])
        self.assertEqual(self.report_of(32), {1: [("i", "string"), ("", "asked")]})
        self.assertEqual([i for i, _ in w.query_reports()], [32])


class TimeLimit(RealtimeQueries):
    def test_a_query_that_runs_too_long_is_cut_at_its_limit(self):
        w = self.world
        w.settings["_ORVClient_Query_MOMaxQueryTime"] = "1"
        try:
            self.run_queries([(33, w.signed(self.content(33, [ENDLESS, '"next"'])))])
            self.assertEqual(self.report_of(33), {
                1: [("e", TIME_EXCEEDED)],
                2: [("i", "string"), ("", "next")],
            })
        finally:
            del w.settings["_ORVClient_Query_MOMaxQueryTime"]


class OwnContext(RealtimeQueries):
    def test_a_query_for_the_agents_own_context_is_answered_by_the_agent(self):
        w = self.world
        self.run_queries([
            (51, w.signed(self.content(51, ['"own"', "(1;2)", "nothing("],
                                       applicability=["True"], client=True))),
            # Without clauses a query for the agent's own context applies nowhere.
            (52, w.signed(self.content(52, ['"none"'], client=True))),
            (53, w.signed(self.content(53, ['"none"'], applicability=["false"], client=True))),
        ])
        answers = self.report_of(51)
        self.assertEqual(answers[1], [("i", "string"), ("", "own")])
        self.assertEqual(answers[2], [("m", ""), ("i", "string"), ("m", "1"), ("m", "2")])
        self.assertEqual([s for s, _ in answers[3]], ["e"])
        self.assertTrue(answers[3][0][1].startswith("Error: "), answers[3])
        for n in (52, 53):
            self.wait_for(lambda: self.logged("Query with id %d is not applicable" % n),
                          "the outcome of query %d" % n)
        self.assertEqual([i for i, _ in w.query_reports()], [51])
        # The agent answered them itself: no co-process was started.
        self.assertEqual(coprocesses(self.agent.pid), [])


class OwnContextTimeLimit(RealtimeQueries):
    def test_an_own_context_question_past_the_time_limit_is_interrupted(self):
        w = self.world
        w.settings["_ORVClient_Query_MOMaxQueryTime"] = "1"
        try:
            self.run_queries([(54, w.signed(self.content(
                54, [ENDLESS, '"next"'], applicability=["True"], client=True)))])
            self.assertEqual(self.report_of(54), {
                1: [("e", "Error: Inspector interrupted.")],
                2: [("i", "string"), ("", "next")],
            })
        finally:
            del w.settings["_ORVClient_Query_MOMaxQueryTime"]


class PercentStrings(RealtimeQueries):
    """"%XX" runs in strings are bytes of the content encoding (the example deployment's is
    ISO-8859-1): the co-process, the agent itself and vantel over the agent's data folder
    read them alike."""
    QUESTIONS = ['length of "%e9"', 'length of "%c3%a9"', '"%e9" as hexadecimal']
    ANSWERS = ["1", "2", "c3a9"]

    def test_the_coprocess_the_agent_and_vantel_decode_them_alike(self):
        w = self.world
        self.run_queries([
            (61, w.signed(self.content(61, self.QUESTIONS))),
            (62, w.signed(self.content(62, self.QUESTIONS, applicability=["True"],
                                       client=True))),
        ])
        wanted = {n + 1: [("i", "string"), ("", answer)] for n, answer in enumerate(self.ANSWERS)}
        self.assertEqual(self.report_of(61), wanted)
        self.assertEqual(self.report_of(62), wanted)
        questions = os.path.join(w.folder, "percent-questions")
        with open(questions, "w") as f:
            f.write("".join("Q: %s\n" % q for q in self.QUESTIONS))
        env = dict(w.environment(), LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        env.pop("ORVClientActionMastheadPath", None)
        run = subprocess.run([VANTEL, questions], env=env, capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertEqual([line[3:] for line in run.stdout.splitlines()
                          if line.startswith(("A: ", "E: "))], self.ANSWERS)


class ReportDates(RealtimeQueries):
    def report_date(self, query_id):
        """The "Date" of the query's report, in seconds since the epoch."""
        dates = []

        def posted():
            for r in self.world.requests():
                if r["method"] != "POST" or not any(
                        n.lower() == "content-type" and relay_queries.QUERY_TYPE in v
                        for n, v in r["headers"]):
                    continue
                path = os.path.join(self.world.records, "request-%04d.body" % r["index"])
                with open(path, "rb") as f:
                    text = self.world.decode_report(f.read())
                if relay_queries.report_answers(text)[0] == query_id:
                    found = re.search(r"^Date: (.*?)\r?$", text, re.M)
                    dates[:] = [found.group(1)] if found else [None]
                    return True
            return False
        self.wait_for(posted, "the report of query %d" % query_id)
        self.assertIsNotNone(dates[0], "the report of query %d has no Date" % query_id)
        return email.utils.parsedate_to_datetime(dates[0]).timestamp()

    def test_each_report_carries_the_date_it_is_made(self):
        w = self.world
        # Each query ends at its limit of a second: the second report is made at least a
        # second after the first.
        w.settings["_ORVClient_Query_MOMaxQueryTime"] = "1"
        try:
            self.run_queries([
                (71, w.signed(self.content(71, [ENDLESS]))),
                (72, w.signed(self.content(72, [ENDLESS]))),
            ])
            first = self.report_date(71)
            second = self.report_date(72)
        finally:
            del w.settings["_ORVClient_Query_MOMaxQueryTime"]
        self.assertGreaterEqual(second - first, 1, (first, second))
        self.assertLessEqual(second, time.time() + 1)


class KilledCoprocess(RealtimeQueries):
    def test_a_coprocess_killed_mid_query_is_replaced_for_the_next(self):
        w = self.world
        self.run_queries([
            (41, w.signed(self.content(41, [ENDLESS]))),
            (42, w.signed(self.content(42, ['"after the kill"']))),
        ])
        self.wait_for(lambda: self.logged("Starting processing query id 41"), "query 41")
        victims = []

        def coprocess_running():
            victims[:] = coprocesses(self.agent.pid)
            return bool(victims)
        self.wait_for(coprocess_running, "the co-process")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        self.assertEqual(self.report_of(41), {1: [("e", FAILURE)]})
        self.assertEqual(self.report_of(42), {1: [("i", "string"), ("", "after the kill")]})
        self.wait_for(lambda: bool(coprocesses(self.agent.pid)), "a new co-process")
        self.assertNotEqual(coprocesses(self.agent.pid), victims)


class QuietStop(RealtimeQueries):
    """An orderly stop, by SIGTERM or SIGINT, ends the co-process without an error line on
    either side, whether the co-process waits for its next question or evaluates one: the
    channel's close at a stop is no failure. Each case stops an agent of its own, twice."""

    def test_each_stop_ends_the_coprocess_without_an_error_line(self):
        w = self.world
        cases = [(signal.SIGTERM, False), (signal.SIGINT, False),
                 (signal.SIGTERM, True), (signal.SIGINT, True)]
        query_id = 60
        for sig, busy in cases * 2:
            query_id += 1
            with self.subTest(signal=sig.name, busy=busy, query=query_id):
                self.stop_with_the_coprocess_up(sig, busy, query_id)

    def stop_with_the_coprocess_up(self, sig, busy, query_id):
        w = self.world
        output = os.path.join(w.folder, "agent.out")
        before = os.path.getsize(output) if os.path.exists(output) else 0
        w.stop_relay()
        question = ENDLESS if busy else '"waiting"'
        self.run_queries([(query_id, w.signed(self.content(query_id, [question])))])
        victims = []

        def coprocess_up():
            victims[:] = coprocesses(self.agent.pid)
            return bool(victims) and (not busy or evaluating(victims[0]))
        if busy:
            self.wait_for(lambda: self.logged("Starting processing query id %d" % query_id),
                          "query %d" % query_id)
        else:
            self.assertEqual(self.report_of(query_id), {1: [("i", "string"), ("", "waiting")]})
        self.wait_for(coprocess_up, "the co-process " + ("evaluating" if busy else "waiting"))
        status = w.stop_agent(self.agent, sig)
        with open(output, "rb") as f:
            f.seek(before)
            said = f.read().decode("utf-8", "replace")
        self.assertEqual(status, 0, said)
        self.assertEqual([line for line in said.splitlines() if "vantel:" in line], [], said)
        # The co-process has ended with the agent, by itself or by the agent's hand.
        self.wait_for(lambda: not any(alive(pid) for pid in victims), "the co-process's end")


class LocaleQueryWorld(QueryWorld):
    """A query world whose agent (and so its co-process) runs under the locale variables
    `locale` gives, every other locale variable unset."""
    locale = {}

    def environment(self):
        env = QueryWorld.environment(self)
        for name in ("LC_ALL", "LC_CTYPE", "LC_COLLATE", "LANG", "LANGUAGE", "LOCPATH"):
            env.pop(name, None)
        env.update(self.locale)
        return env


class FolderOrder(RealtimeQueries):
    """Folder listings collated by the agent's locale, by the agent itself and by its
    co-process: "C", "a", "b" in the C locale, "a", "b", "C" in en_US (made by localedef).
    Each class below runs it under one locale."""
    locale = {}
    made = False  # the locale is made here by localedef
    files = folders = descendants = None  # the listings' orders there

    @classmethod
    def make_world(cls, folder):
        world = LocaleQueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)
        world.locale = dict(cls.locale)
        if cls.made:
            locales = os.path.join(folder, "locales")
            made = made_locales.make(locales, [("en_US.ISO-8859-1", "ISO-8859-1")])
            require(made, "the locale en_US.ISO-8859-1 made by localedef (locales package)")
            world.locale.update(made_locales.variables(folder, locales))
        return world

    def check_listings(self):
        w = self.world
        tree = os.path.join(w.folder, "tree")
        for name in ["b", "C", "a", "d/z", "D/Y", "D/x"]:
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            open(os.path.join(tree, name), "w").close()
        questions = ['concatenation "|" of names of %s of folder "%s"' % (listing, tree)
                     for listing in ("files", "folders", "descendants")]
        self.run_queries([
            (81, w.signed(self.content(81, questions))),
            (82, w.signed(self.content(82, questions, applicability=["True"], client=True))),
        ])
        wanted = {n + 1: [("i", "string"), ("", order)] for n, order in
                  enumerate([self.files, self.folders, self.descendants])}
        self.assertEqual(self.report_of(81), wanted)
        self.assertEqual(self.report_of(82), wanted)


class FolderOrderUnderC(FolderOrder):
    locale = {"LC_ALL": "C"}
    files, folders, descendants = "C|a|b", "D|d", "C|Y|x|a|b|z"

    def test_the_agent_and_its_coprocess_list_folders_in_byte_order(self):
        self.check_listings()


class FolderOrderUnderAMadeLocale(FolderOrder):
    locale = {"LC_ALL": "en_US.ISO-8859-1"}
    made = True
    files, folders, descendants = "a|b|C", "d|D", "a|b|C|z|x|Y"

    def test_the_agent_and_its_coprocess_list_folders_in_the_locales_order(self):
        self.check_listings()


def in_locale(case, name):
    """The agent of the case runs its next queries under the locale NAME of its LOCALES; a
    locale made by localedef comes last in the table, as its skip ends the test."""
    if "_" in name:
        require(case.made, "the locale %s made by localedef (locales package)" % name)
    case.world.locale = dict(case.made_variables if "_" in name else {}, LC_ALL=name)


class NotTextAnswers(RealtimeQueries):
    """A value whose bytes are no UTF-8 ("character 233") is answered by the co-process with
    the failure the query tools give it, under every locale of the agent: the report the
    agent posts stays UTF-8, and the text values around it are answered."""
    QUESTIONS = ['"caf" & character 233', "character 255", '"caf%e9"',
                 '("a"; character 233; "b")']
    LOCALES = ["C", "POSIX", "C.UTF-8", "en_US.ISO-8859-1", "en_US.UTF-8"]

    @classmethod
    def make_world(cls, folder):
        world = LocaleQueryWorld(VANTEL, PROGRAM, DEPLOYMENT_BASE, SOURCE, folder)
        cls.locales = os.path.join(folder, "locales")
        cls.made = made_locales.make(cls.locales, [(name, name.split(".", 1)[1])
                                                   for name in cls.LOCALES if "_" in name])
        cls.made_variables = made_locales.variables(folder, cls.locales)
        return world

    def test_a_value_that_is_not_text_is_the_transcoding_failure(self):
        w = self.world
        failure = "Transcoding Failure of result"
        # "%e9" is a byte of the content encoding (the example deployment's is ISO-8859-1).
        wanted = {
            1: [("e", failure)],
            2: [("e", failure)],
            3: [("i", "string"), ("", "caf\u00e9")],
            4: [("m", ""), ("i", "string"), ("m", "a"), ("me", failure), ("m", "b")],
        }
        for n, name in enumerate(self.LOCALES):
            with self.subTest(locale=name):
                in_locale(self, name)
                query_id = 91 + n
                self.run_queries([(query_id, w.signed(self.content(query_id, self.QUESTIONS)))])
                self.assertEqual(self.report_of(query_id), wanted)
                # Read as UTF-8, the report holds no byte that is not text (each would have
                # become U+FFFD).
                self.assertEqual([t for t in query_report_texts(w) if "\ufffd" in t], [])
                self.agent.kill()
                self.agent.wait(60)
                self.agent = None
                w.stop_relay()


class OneValueOneLine(RealtimeQueries):
    """A line break or a zero byte inside a value (a file name, an environment value, a
    command-line argument anyone can plant on the machine) stays in that one value on its
    way from the co-process through the agent to the report, under every locale of the
    agent: each is posted as the question files read it, never as an answer or error of its
    own."""
    LOCALES = NotTextAnswers.LOCALES
    NAMES = ["new\nline.txt", "cr\rname", "crlf\r\nE: forged"]
    ENVIRONMENT = {"ORVT_CRLF": "a\r\nE: x", "ORVT_LF": "new\nline", "ORVT_CR": "a\rb"}
    ARGUMENT = "arg\r\nE: y"

    @classmethod
    def make_world(cls, folder):
        world = NotTextAnswers.make_world.__func__(cls, folder)
        cls.names = os.path.join(folder, "names")
        os.mkdir(cls.names)
        for name in cls.NAMES:
            open(os.path.join(cls.names, name), "w").close()
        return world

    def setUp(self):
        RealtimeQueries.setUp(self)
        # A process whose environment and arguments hold the breaks; the agent runs as the
        # same user and may read both.
        self.planted = subprocess.Popen(
            [sys.executable, "-c", "import sys; sys.stdin.read()", self.ARGUMENT],
            stdin=subprocess.PIPE, env=dict(os.environ, **self.ENVIRONMENT))
        self.addCleanup(self.planted.wait, 60)
        self.addCleanup(self.planted.stdin.close)

    def questions(self):
        pid = self.planted.pid
        return (['names of files of folder "%s"' % self.names,
                 '"a%0d%0aE: forged"',
                 '"x" & character 0 & "y"',
                 'error "a%0d%0aE: x"'] +
                ['value of variable "%s" of environment of process %d' % (name, pid)
                 for name in sorted(self.ENVIRONMENT)] +
                ["command line argument 3 of process %d" % pid])

    def test_each_value_is_posted_whole_as_the_question_files_read_it(self):
        w = self.world
        names = sorted(["new%0aline.txt", "cr%0dname", "crlf%0d%0aE: forged"])
        wanted = {
            2: [("i", "string"), ("", "a%0d%0aE: forged")],
            3: [("i", "string"), ("", "x%00y")],
            4: [("e", "User-defined error: a%0d%0aE: x")],
            5: [("i", "string"), ("", "a%0db")],
            6: [("i", "string"), ("", "a%0d%0aE: x")],
            7: [("i", "string"), ("", "new%0aline")],
            8: [("i", "string"), ("", "arg%0d%0aE: y")],
        }
        questions = self.questions()
        question_file = os.path.join(w.folder, "one-line-questions")
        with open(question_file, "w") as f:
            f.write("".join("Q: %s\n" % q for q in questions))
        for n, name in enumerate(self.LOCALES):
            with self.subTest(locale=name):
                in_locale(self, name)
                query_id = 121 + n
                self.run_queries([(query_id, w.signed(self.content(query_id, questions)))])
                report = self.report_of(query_id)
                listing = report.pop(1, [])
                self.assertEqual(listing[:2], [("m", ""), ("i", "string")])
                self.assertEqual(sorted(listing[2:]), [("m", v) for v in names])
                self.assertEqual(report, wanted)
                self.agent.kill()
                self.agent.wait(60)
                self.agent = None
                w.stop_relay()
                # The question files, under the same locale, read each value the same.
                env = dict(w.environment())
                env.pop("ORVClientActionMastheadPath", None)
                run = subprocess.run([VANTEL, question_file], env=env, capture_output=True,
                                     timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
                lines = [line[3:].decode() for line in run.stdout.split(b"\n")
                         if line.startswith((b"A: ", b"E: "))]
                self.assertEqual(sorted(lines[:3]), names)
                self.assertEqual(lines[3:], [wanted[k][-1][1] for k in sorted(wanted)])


def query_report_texts(world):
    """The plain text of every query report the relay received, oldest first."""
    texts = []
    for r in world.requests():
        if r["method"] == "POST" and any(n.lower() == "content-type" and
                                         relay_queries.QUERY_TYPE in v for n, v in r["headers"]):
            with open(os.path.join(world.records, "request-%04d.body" % r["index"]), "rb") as f:
                texts.append(world.decode_report(f.read()))
    return texts


def cpu_seconds(pid):
    """The processor time the process pid has used (0 once it cannot be read)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0


def evaluating(pid):
    """Whether the query tool pid evaluates a question: it sleeps between its work slices
    (nothing else it does sleeps so), or it has used more processor time than a start."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            if "nanosleep" in f.read():
                return True
    except OSError:
        pass
    return cpu_seconds(pid) >= 0.3


def alive(pid):
    """Whether the process pid runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def coprocesses(parent):
    """The query tools running as children of the agent."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) != parent or fields[0] == "Z":
                continue
            if os.path.basename(os.path.realpath("/proc/%s/exe" % name)) == "vantel":
                found.append(int(name))
        except (OSError, IndexError, ValueError):
            pass
    return found


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
