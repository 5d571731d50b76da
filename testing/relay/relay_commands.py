#!/usr/bin/env python3
"""The test relay's side of the command poll: "RequestType=FetchCommands" on any path.

The answer carries `x-velkor-devuvazi-status: 1` and a body of command lines, one per entry
of the plan's "commands", joined by CR LF:
  - a pair [name, value] is the line "name: value", as the relay writes its commands:
      ["x-orv-command-register", "5"]
      ["x-orv-command-forcerefresh", "9 3"]
      ["x-orv-command-resendreport", "4 1 2"]
      ["x-orv-command-siteversion", "http://server/sites/example 12"]
      ["x-orv-command-hasiteversion", "http://server/sites/example 1 3735928559"]
  - a string is written as it is (a malformed line, a line in the middle of another text).
"commands_body_size" (an integer) pads the body with filler lines after the command lines
to exactly that many bytes, for the bound of the answer's size. Faults match the request type "FetchCommands".
"""

PLAN_DEFAULTS = {
    "commands": [],
    "commands_body_size": None,
}


def body_of(plan):
    lines = []
    for entry in plan.get("commands", []):
        if isinstance(entry, str):
            lines.append(entry)
        else:
            name, value = entry
            lines.append("%s: %s" % (name, value))
    text = "".join(line + "\r\n" for line in lines).encode("utf-8")
    size = plan.get("commands_body_size")
    if size is not None:
        filler = b"x-orv-filler: " + b"." * 60 + b"\r\n"
        text += filler * ((int(size) - len(text)) // len(filler) + 1)
        text = text[:int(size)]
    return text


def answer(relay, plan, method, path, query, body):
    if method != "GET" or ("RequestType", "FetchCommands") not in query:
        return None
    return 200, [("x-velkor-devuvazi-status", "1")], body_of(plan), "FetchCommands"
