#!/usr/bin/env python3
"""Long chains of operators through `vantel -qc` under a 2-second query time limit, from the
agent's side of the channel (coprocess_harness.py): 40,000 "&" of short strings answer;
40,000 "&", "or" or "|" whose every operand searches a long text end with the time-limit
answer; either way the answer comes well before the chain's cost without the limit (over
a minute). Text nested 40,000 deep is parsed without overflowing the stack: parentheses
around left operands continue the chain and answer, around right operands they are
refused as too deep. The child answers again after each.
Exits 0 when every answer is as expected; otherwise prints what differed and exits 1.

Usage: coprocess_long_chains.py VANTEL SYSTEM_ROOT
"""
import sys
import time

import coprocess_harness as harness

LIMIT_SECONDS = 2
# Well past the limit, well short of the chains' cost without it: the bound of a correct
# answer on a busy machine, not a speed goal. Reading and parsing a question of 3 MB takes
# up to two seconds of it there before the limit starts.
BOUND_SECONDS = 6.0
COUNT = 40000


def joined():
    return "length of (" + " & ".join(['"ab"'] * (COUNT + 1)) + ")"


def searching(first, operator, operand):
    # A text of 4 MB, made by aggregates; each operand of the chain searches all of it and
    # calls no property on the way, so that even a fast search of every operand costs
    # several times the limit.
    text = "concatenation of (" + ";".join(['"' + "a" * 500 + '"'] * 2000) + ")"
    text = "(concatenation of (it; it; it; it)) of (%s)" % text
    return "(%s%s) of (%s)" % (first, (" %s (%s)" % (operator, operand)) * COUNT, text)


def left_nested():
    return "length of (" + "(" * COUNT + '"ab"' + ' & "ab")' * COUNT + ")"


def right_nested():
    return '"ab" & (' * COUNT + '"c"' + ")" * COUNT


def main():
    program, root = sys.argv[1], sys.argv[2]
    failures = []
    channel = harness.Channel(program, root)
    exceeded = b"\r\n" + harness.TIME_EXCEEDED
    rows = [
        ("40,000 joined strings", joined(), b"\r\nA: %d\r\n" % (2 * COUNT + 2)),
        ("40,000 searching joins",
         searching('length of (""', "&", 'if it contains "zz" then "x" else "y"') + ")",
         exceeded),
        ("40,000 searching ors", searching("false", "or", 'it contains "zz"'), exceeded),
        ("40,000 searching bars",
         searching('(if it contains "zz" then "x" else character 300)', "|",
                   'if it contains "zz" then "x" else character 300'),
         exceeded),
        ("40,000 parentheses on the left", left_nested(), b"\r\nA: %d\r\n" % (2 * COUNT + 2)),
        ("40,000 parentheses on the right", right_nested(),
         b"\r\nE: This expression could not be parsed.\r\n"),
    ]
    label = "start"
    try:
        channel.start()
        for label, question, wanted in rows:
            record = harness.record(question, LIMIT_SECONDS)
            started = time.monotonic()
            channel.send_request(record, -(-len(record) // 65536))
            answer = channel.fetch_response()[0]
            took = time.monotonic() - started
            if answer != wanted:
                failures.append("%s: got %r, wanted %r" % (label, answer[:200], wanted))
            if took >= BOUND_SECONDS:
                failures.append("%s: answered after %.2f s, the limit being %d s"
                                % (label, took, LIMIT_SECONDS))
            channel.send_request(harness.record("2 + 3"), 1)
            answer = channel.fetch_response()[0]
            if answer != b"\r\nA: 5\r\n":
                failures.append("after %s: got %r" % (label, answer[:200]))
        channel.end()
    except harness.ChannelError as error:
        failures.append("channel, at %s: %s" % (label, error))
        channel.child.kill()
        channel.child.wait()
    for failure in failures:
        print(failure)
    if failures:
        print("child's standard error:\n" + channel.child.stderr.read().decode("utf-8", "replace"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
