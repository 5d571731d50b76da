#!/usr/bin/env python3
"""The running applications ORVClient sees, as content meets them: a process that executes
another program while the agent runs is seen running that program, so an action whose
relevance waits for it turns relevant and runs.

    process_table_world_test.py ORVClient SIGNER DEPLOYMENT-BASE SOURCE-ROOT
                                [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(sys.argv[4], "actions/engine"))
from action_world_test import ActionsOfTheAgent, action, out, until_written  # noqa: E402

# A copy of sleep under a name no other process of the machine has.
NAME = "exec-target-%d" % os.getpid()


class ProcessThatExecutes(ActionsOfTheAgent):
    folder_prefix = "orvclient-process-table-"

    @staticmethod
    def actions(world):
        script = 'wait /bin/sh -c "touch $ORVClientSystemRoot/out/seen"\n'
        relevance = "(exists running application \"%s\") and (%s)" % (
            NAME, until_written(world, "seen"))
        return {"seen.zqf": action(801, script, relevance=relevance)}

    def test_a_process_that_executes_a_program_is_seen_running_it(self):
        program = os.path.join(self.world.folder, NAME)
        shutil.copy(shutil.which("sleep"), program)
        # A shell the agent meets first; it becomes the copy when told to.
        child = subprocess.Popen(["/bin/sh", "-c", 'read line; exec "$0" 600', program],
                                 stdin=subprocess.PIPE)
        try:
            self.start()
            # Once the agent has reported, it has counted the shell for many passes.
            self.wait_for(lambda: self.world.reports(), "the first report")
            self.assertFalse(os.path.exists(out(self.world, "seen")))
            child.stdin.write(b"go\n")
            child.stdin.close()
            self.wait_for(lambda: os.path.exists(out(self.world, "seen")),
                          "the action that waits for the program the shell executed")
        finally:
            child.kill()
            child.wait()
        self.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
