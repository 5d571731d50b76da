"""Test code shared by the agent-state world tests: an analysis that reports one property
per question, the agent's answers read back from its report, and vantel's answers to the
same questions over the system root the agent used.

    text = property_analysis(201, "The sites", questions)   # a content file for the site
    answers = report_answers(world.reports()[0], questions)  # question -> text or None
    answers = vantel_answers(VANTEL, world, work_folder, questions)   # question -> "A: ..."
    port, report = first_report(world, plan)   # one agent run from a fresh root
    report = first_full_report(world, prepare)   # a fresh root, prepare(world), one run
    class Sites(AnalysisWorldTest): NAME = "sites"; PRAGLE_ID = 201; ...   # one world a class
"""

import os
import subprocess

import orvclient_world
from orvclient_world import SITE_URL, World
from world_case import WorldCase

FIRST_RESULT = 2001


def property_analysis(pragle_id, subject, questions):
    """An analysis that is its own template: property N is reported as result 2000 + N."""
    references = "".join(
        "--analysis\r\ncontent-type: application/x-velkor-devuvazi-property-reference\r\n"
        "pragle-context: %d\r\nx-property-id: %d\r\nx-result-id: %d\r\n"
        "site-context: %s\r\n\r\n\r\n" % (pragle_id, n, 2000 + n, SITE_URL)
        for n in range(1, len(questions) + 1))
    properties = "".join(
        "--properties\r\ncontent-type: application/x-velkor-devuvazi-property\r\n"
        "x-property-id: %d\r\n\r\n%s\r\n" % (n, q) for n, q in enumerate(questions, 1))
    return ("content-type: multipart/related; "
            "type=\"application/x-velkor-devuvazi-analysis\"; boundary=\"analysis\"\r\n"
            "x-pragle-id: %d\r\nsubject: %s\r\nx-relevant-when: true\r\n\r\n" %
            (pragle_id, subject) + references +
            "--analysis\r\ncontent-type: application/x-velkor-analysis-template\r\n\r\n"
            "content-type: multipart/related; boundary=\"properties\"\r\n\r\n" + properties +
            "--properties--\r\n--analysis--\r\n")


def first_full_report(world, prepare=None):
    """The agent's first report over a fresh root, the relay running around the run;
    prepare(world) writes into the root before the agent starts."""
    return first_report(world, None, prepare)[1]


def report_answers(report, questions):
    lines = report.splitlines()
    answers = {}
    for n, question in enumerate(questions):
        prefix = "%d: " % (FIRST_RESULT + n)
        found = [line[len(prefix):] for line in lines if line.startswith(prefix)]
        answers[question] = found[0] if found else None
    return answers


def first_report(world, plan=None, prepare=None):
    """Starts the relay (with plan) and the agent over a fresh root, waits for its first
    full report and stops both; prepare(world) runs before the agent starts. Returns the
    relay's port and the report's text."""
    port = world.start_relay(plan)
    world.make_root()
    if prepare is not None:
        prepare(world)
    agent = world.start_agent()
    try:
        world.wait_log("Encrypted Full Report posted successfully", agent=agent)
    finally:
        code = world.stop_agent(agent)
        world.stop_relay()
    if code != 0:
        raise AssertionError("the agent ended with %d" % code)
    return port, world.reports()[0]


def vantel_answers(vantel, world, work, questions):
    """vantel's "A: " or "E: " line per question; raises when vantel fails."""
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "questions"), "w") as f:
        f.write("".join("Q: %s\n" % q for q in questions))
    env = dict(world.environment())
    env.pop("ORVClientActionMastheadPath", None)
    run = subprocess.run([vantel, "questions"], cwd=work, env=env, capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError("vantel failed (%d): %s" % (run.returncode, run.stderr))
    answers = {"": run.stdout}
    question = None
    for line in run.stdout.splitlines():
        if line.startswith("Q: "):
            question = line[3:]
        elif line.startswith(("A: ", "E: ")) and question is not None:
            answers[question] = line
            question = None
    return answers


class AnalysisWorldTest(WorldCase):
    """A world made once for the class around one analysis: the content file NAME + ".zqf"
    holds the analysis PRAGLE_ID about SUBJECT asking QUESTIONS; ARGS are the agent, the
    deployment base and the source root; SETTINGS are added before the world is made. The
    relay is stopped and the folder removed after the class."""
    NAME = ""
    PRAGLE_ID = 0
    SUBJECT = ""
    QUESTIONS = ()
    ARGS = ()
    SETTINGS = {}

    @classmethod
    def setUpClass(cls):
        cls.folder_prefix = "orvclient-%s-" % cls.NAME
        cls.world_settings = cls.SETTINGS
        super().setUpClass()

    @classmethod
    def make_world(cls, folder):
        orvclient_world.CONTENT[cls.NAME + ".zqf"] = property_analysis(
            cls.PRAGLE_ID, cls.SUBJECT, cls.QUESTIONS)
        return World(*cls.ARGS, folder)
