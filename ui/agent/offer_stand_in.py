"""The UI process the offer world tests put in XORVClientUI's place (the dialogs program shows
no offers), for a UserAtTheConsole case of ui_world_test.py. The stand-in notes, one a line in
the case's notes file: "initialized" at the agent's InitializationInfo, "offer ID hidden=TEXT"
for every "OfferAvailable" it is told (TEXT its "Hidden", "?" without one), "hid ID" for each
hide it sends and "answered ID" for every "ActionProgress". Once the case's trigger file is
there it hides every offer it was told of ("HideOfferMessage"), once each, asking for that
offer's progress in the same frame when asked to. hidden_in() reads what the history
holds of a user's hide, for the tests' checks.
"""

import os
import sqlite3

# A frame is a 4-byte length in host order and one XML document.
STAND_IN = r'''#!/usr/bin/env python3
import os, re, select, struct, sys
NOTES, TRIGGER, ASK_PROGRESS = %r, %r, %r
def send(text):
    body = ('<?xml version="1.0" encoding="UTF-8"?>' + text).encode()
    sys.stdout.buffer.write(struct.pack("=I", len(body)) + body)
    sys.stdout.buffer.flush()
def note(line):
    with open(NOTES, "a") as f:
        f.write(line + "\n")
send('<ClientToUI><ReadyForData><ProtocolVersionMin>1</ProtocolVersionMin>'
     '<ProtocolVersionMax>1</ProtocolVersionMax><NewProtocolVersionMin>1</NewProtocolVersionMin>'
     '<NewProtocolVersionMax>1</NewProtocolVersionMax><ClientUIPid>%%d</ClientUIPid>'
     '</ReadyForData></ClientToUI>' %% os.getpid())
pending = b""
def frame():
    """The next document when one has come whole, else None; its input's end ends this."""
    global pending
    if select.select([0], [], [], 0.1)[0]:
        more = os.read(0, 65536)
        if not more:
            sys.exit(0)
        pending += more
    if len(pending) < 4:
        return None
    (length,) = struct.unpack("=I", pending[:4])
    if len(pending) < 4 + length:
        return None
    document, pending = pending[4:4 + length], pending[4 + length:]
    return document
offers = []
hidden = set()
while True:
    # The user hides what they were offered once the trigger is there.
    if os.path.exists(TRIGGER):
        for ident in offers:
            if ident not in hidden:
                hidden.add(ident)
                ask = ("<ActionProgressRequest><ID>%%s</ID></ActionProgressRequest>" %% ident
                       if ASK_PROGRESS else "")
                send("<UIToClient><HideOfferMessage><ID>%%s</ID></HideOfferMessage>%%s"
                     "</UIToClient>" %% (ident, ask))
                note("hid %%s" %% ident)
    body = frame()
    if body is None:
        continue
    document = body.decode("utf-8", "replace")
    if "<InitializationInfo>" in document:
        note("initialized")
    for offer in re.findall(r"<OfferAvailable>.*?</OfferAvailable>", document, re.S):
        ident = re.search(r"<ID>(\d+)</ID>", offer).group(1)
        shown = re.search(r"<Hidden>(\w+)</Hidden>", offer)
        note("offer %%s hidden=%%s" %% (ident, shown.group(1) if shown else "?"))
        if ident not in offers:
            offers.append(ident)
    for answer in re.findall(r"<ActionProgress>.*?</ActionProgress>", document, re.S):
        note("answered %%s" %% re.search(r"<ID>(\d+)</ID>", answer).group(1))
'''


def install(case, ask_progress=False):
    """Puts the stand-in in the UI program's place in the case's world, its notes and trigger
    in the case's out folder (case.notes, case.trigger), which every user may write."""
    os.chmod(case.out, 0o777)
    case.notes = os.path.join(case.out, "ui-notes")
    case.trigger = os.path.join(case.out, "hide")
    program = os.path.join(case.world.root, "opt/ORVClient/bin/XORVClientUI")
    with open(program, "w") as f:
        f.write(STAND_IN % (case.notes, case.trigger, ask_progress))
    os.chmod(program, 0o755)


def noted(case):
    """The lines the stand-in noted so far."""
    try:
        with open(case.notes) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def hidden_in(history, offer, user):
    """Whether the action history at the path holds the offer hidden for the user; None when
    it holds nothing of the offer for them."""
    db = sqlite3.connect(history, timeout=60)
    try:
        rows = db.execute("SELECT Hidden FROM OFFERS WHERE OfferID = ? AND UserName = ?",
                          (offer, user)).fetchall()
    finally:
        db.close()
    return bool(rows[0][0]) if rows else None
