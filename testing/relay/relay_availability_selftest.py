#!/usr/bin/env python3
"""Self-tests of the test relay's download-availability answers (relay_downloads.py): the
whole-action GET and the itemized POST, over real sockets on loopback.

    relay_availability_selftest.py
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_relay_selftest import RelayProcess  # noqa: E402

HEX = "ab" * 32


def split(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    return head.split(b"\r\n")[0].decode(), body


class Availability(unittest.TestCase):
    def relay(self, plan):
        relay = RelayProcess(plan, tls=False)
        self.addCleanup(relay.close)
        return relay

    def test_whole_action_answers(self):
        relay = self.relay({"download_available_root": "/mirror",
                            "download_available_actions": [42]})
        self.assertEqual(split(relay.exchange("/mirror/42/0")), ("HTTP/1.0 200 OK", b"1"))
        self.assertEqual(split(relay.exchange("/mirror/43/0"))[1], b"")
        full = self.relay({"download_available_root": "/mirror",
                           "download_available_nospace": True})
        self.assertIn(" 507 ", split(full.exchange("/mirror/42/0"))[0] + " ")

    def test_itemized_answers_name_each_file(self):
        relay = self.relay({"download_request_available": ["1", HEX],
                            "download_request_nospace": ["3"],
                            "download_request_bad_lines": ["garbage"],
                            "download_request_garble": ["2"],
                            "download_request_reverse": True})
        body = ("0\naid=7,index=1,sha1=null,size=10,url=u\n"
                "aid=7,index=2,sha1=null,size=10,url=u\n"
                "aid=7,index=3,sha1=null,size=10,url=u\n"
                "aid=7,index=null,sha1=null,size=5,url=u,sha256=%s\n" % HEX).encode()
        status, answer = split(relay.exchange("/DownloadRequest", method="POST", body=body))
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertEqual(answer.decode().split("\n"), [
            "0", "garbage",
            "aid=7,index=null,sha256=%s,status=Available" % HEX,
            "aid=7,index=3,sha1=null,status=ActiveDownloadsNoSpace",
            "aid=7,index=2,sha1",
            "aid=7,index=1,sha1=null,status=Available", ""])


if __name__ == "__main__":
    unittest.main()
