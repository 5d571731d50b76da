#!/usr/bin/env python3
"""What the action analyses tell the user interface, with the whole agent: ORVClient as a real
process against the test relay and a console user, as ui_world_test.py sets them up, whose UI
process is a recorder in XORVClientUI's place (the dialogs program does not show progress
records): it announces itself, then keeps every document the agent sends it. An action that
reports its own state runs; the state it ends in reaches the UI process as a
"ProgressNotification" of the action with that state as its status.

    ui_progress_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT XORVClientUI
                              SCREENSHOTS [unittest arguments]

Needs what ui_world_test.py needs.
"""

import os
import re
import sys
import unittest

import ui_world_test as session  # noqa: E402  (reads the arguments above)
from ui_world_test import NL  # noqa: E402

actions = session.actions

ACTION = 530

# The UI process: a frame is a 4-byte length in host order and one XML document.
RECORDER = r'''#!/usr/bin/env python3
import os, struct, sys
RECORD = %r
ready = ('<?xml version="1.0" encoding="UTF-8"?><ClientToUI><ReadyForData>'
         '<ProtocolVersionMin>1</ProtocolVersionMin><ProtocolVersionMax>1</ProtocolVersionMax>'
         '<NewProtocolVersionMin>1</NewProtocolVersionMin>'
         '<NewProtocolVersionMax>1</NewProtocolVersionMax>'
         '<ClientUIPid>%%d</ClientUIPid></ReadyForData></ClientToUI>' %% os.getpid()).encode()
sys.stdout.buffer.write(struct.pack("=I", len(ready)) + ready)
sys.stdout.buffer.flush()
source = sys.stdin.buffer
def read(n):
    data = b""
    while len(data) < n:
        more = source.read(n - len(data))
        if not more:
            sys.exit(0)
        data += more
    return data
while True:
    (length,) = struct.unpack("=I", read(4))
    document = read(length)
    with open(RECORD, "ab") as f:
        f.write(document + b"\n")
'''


class ProgressOfAnAction(session.UserAtTheConsole):
    @staticmethod
    def actions(world):
        # Its minimum client version makes the agent report the action's state itself, by the
        # analysis of the action that every report runs.
        head = "x-velkor-minimum-required-client-version: 7.0.0.0" + NL
        return {"progress.zqf": actions.action(
            ACTION, 'wait /bin/sh -c "echo ran >> $ORVClientSystemRoot/out/progress"\n',
            relevance=actions.until_written(world, "progress"), head=head)}

    def setUp(self):
        session.UserAtTheConsole.setUp(self)
        os.chmod(self.out, 0o777)
        self.record = os.path.join(self.out, "ui-documents")
        program = os.path.join(self.world.root, "opt/ORVClient/bin/XORVClientUI")
        with open(program, "w") as f:
            f.write(RECORDER % self.record)
        os.chmod(program, 0o755)

    def progress(self):
        """(try count, status) of every ProgressNotification of the action the UI process got."""
        try:
            with open(self.record, encoding="utf-8") as f:
                documents = f.read()
        except FileNotFoundError:
            return []
        found = []
        for n in re.findall(r"<ProgressNotification>.*?</ProgressNotification>", documents,
                            re.S):
            ident = re.search(r"<ProgressID>\s*<ID>(\d+)</ID>\s*"
                              r"<TryCount>(\d+)</TryCount>", n, re.S)
            if ident is None or int(ident.group(1)) != ACTION:
                continue
            status = re.search(r"<ActionStateString>(.*?)</ActionStateString>", n, re.S)
            found.append((int(ident.group(2)), status.group(1) if status else None))
        return found

    def test_the_actions_end_state_reaches_the_ui_as_its_progress(self):
        self.start()
        self.wait_for(lambda: self.lines("(action:%d) ending action" % ACTION), "the action's end")
        state = self.action_state(ACTION, lambda s: s["s"] not in ("Running", "Waiting"))
        self.assertEqual(state["s"], "Executed", state)
        self.wait_for(lambda: any(status and "s=Executed" in status
                                  for _, status in self.progress()),
                      "the executed state as the action's progress in the UI process")
        self.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
