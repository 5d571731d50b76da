#!/usr/bin/env python3
"""The test relay's side of real-time queries, and the helpers the query tests make their
queries and read their reports with.

Exchanges:
  - GET .../retrieve-query-content?query-id=N: the plan's "queries" maps the id (as text) to
    the message text the relay holds; a held query is answered with
    `x-velkor-devuvazi-status:` and the plan's "query_status" ("1"; None: no header), an
    unknown one with status "0" and an empty body. "what": "query".
  - POST whose content type is "application/x-velkor-devuvazi-query" (on any path): the
    query report, answered "ok" with the plan's "query_report_status" ("1"; None: no
    header). "what": "query-report". The body is in the record (request-NNNN.body).
The relay announces a query through the command poll: a plan entry of "commands"
(relay_commands.py) ["x-orv-command-query", "{id} {operator}"].

Helpers (Python standard library and the `openssl` command):
  query_content(id, questions, ...)   the signed content of a query message, CR LF lines
  signed_query(content, cert, key, chain)  S/MIME detached signature over it
  unsigned_query(content)                   the same content without a signature
  report_answers(text)                      the query id and the answer lines of a decoded
                                            report: (id, {n: [(suffix, value), ...]})
"""

import re
import subprocess

PLAN_DEFAULTS = {
    "queries": {},
    "query_status": "1",
    "query_report_status": "1",
}

QUERY_TYPE = "application/x-velkor-devuvazi-query"
NL = "\r\n"


def query_content(query_id, questions, applicability=(), issuer="", master=False,
                  client=False, boundary="q", extra_fields=()):
    head = ["query-id: %s" % query_id, "query-issuer-name: %s" % issuer,
            "query-issuer-ismo: %s" % ("1" if master else "0"),
            "query-context-islc: %s" % ("1" if client else "0")]
    head += ["x-applicable-when: %s" % clause for clause in applicability]
    head += list(extra_fields)
    head.append('content-type: multipart/digest; boundary="%s"' % boundary)
    parts = "".join("--%s%scontent-type: application/x-velkor-devuvazi-property-reference%s%s"
                    "%s%s" % (boundary, NL, NL, NL, q.replace("\n", NL), NL)
                    for q in questions)
    return NL.join(head) + NL + NL + parts + "--%s--%s" % (boundary, NL)


def signed_query(content, certificate, key, chain=None):
    """The message as the server signs it: S/MIME multipart/signed, detached."""
    args = ["openssl", "smime", "-sign", "-binary", "-md", "sha256", "-signer", certificate,
            "-inkey", key]
    if chain:
        args += ["-certfile", chain]
    signed = subprocess.run(args, input=content.encode("utf-8"), capture_output=True,
                            check=True).stdout.decode("ascii")
    # The header the command writes ends with its MIME-Version and Content-Type lines; the
    # agent reads the whole message as one.
    return signed.replace("\r\n", "\n").replace("\n", NL)


def unsigned_query(content):
    return content


def report_answers(text):
    """(query id, {expression number: [(suffix, value), ...]}) of a report's plain text."""
    found = re.search(r"^PragleContext: (\d+)\r?$", text, re.M)
    query_id = int(found.group(1)) if found else None
    answers = {}
    section = text[found.end():] if found else ""
    for line in section.splitlines():
        m = re.match(r"^(\d+)(i|e|m|me)?: ?(.*)$", line)
        if m:
            answers.setdefault(int(m.group(1)), []).append((m.group(2) or "", m.group(3)))
        elif line.startswith("==="):
            break
    return query_id, answers


def _header(relay, name):
    for n, v in getattr(relay.request, "headers", []) or []:
        if n.lower() == name:
            return v
    return ""


def answer(relay, plan, method, path, query, body):
    if method == "GET" and path.endswith("/retrieve-query-content"):
        fields = dict(query)
        held = plan["queries"].get(fields.get("query-id", ""))
        headers = []
        if held is None:
            return 200, [("x-velkor-devuvazi-status", "0")], "", "query"
        if plan["query_status"] is not None:
            headers.append(("x-velkor-devuvazi-status", str(plan["query_status"])))
        return 200, headers, held, "query"
    if method == "POST" and QUERY_TYPE in _header(relay, "content-type").lower():
        headers = []
        if plan["query_report_status"] is not None:
            headers.append(("x-velkor-devuvazi-status", str(plan["query_report_status"])))
        return 200, headers, "ok", "query-report"
    return None
