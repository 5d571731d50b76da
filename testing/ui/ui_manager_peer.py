#!/usr/bin/python3
# A UI process for the tests of the agent's UI I/O manager: it speaks the frames of the UI
# pipes and the XML documents of the UI messages. It announces itself ("ReadyForData"),
# reads its "InitializationInfo", takes its login id from the base directory named there
# (".<id>_<user>") and then behaves as the file <folder>/mode-<id> says (its one argument
# is the folder):
#
#   accept      answers every "ActionRequest" with an "ActionTaken" that accepts it
#   cancel      answers every "ActionRequest" with an "ActionTaken" that cancels it
#   badframe    writes a line of plain text where a frame belongs
#   oversized   writes the length 2,097,153 and a few bytes
#   cut         writes a frame's length and part of its body, then closes its output
#   badxml      sends two documents that are not XML, then reads until end of file
#   stuck       reads on and answers nothing until its input ends or it is killed
#
# In every mode that reads on, a "MessageRequest" titled "ask <n>" makes it ask for the
# progress of action n ("ActionProgressRequest", "DownloadProgressRequest"), one titled
# "hide <n>" makes it hide offer n for its user ("HideOfferMessage").
#
# It appends the name of every record element it receives, one a line, to <folder>/seen-<id>
# (the answers to its progress questions with their fields: "ActionProgress <id> <state>",
# "DownloadProgress <id> <valid> <total> <collected>"), and writes its process id to
# <folder>/pid-<id>. The id and the "Announce" text of every "OfferAvailable" go to
# <folder>/offers-<id>, its id, "Title", "Announce" and "Hidden" texts to
# <folder>/offer-states-<id>, the support files of its "InitializationInfo" ("<sub-folder>/<name>",
# the sub-folder empty for none) to <folder>/files-<id>. The frame functions are ui_stand_in.py's, beside this file.
import os
import struct
import sys
import xml.etree.ElementTree as ET

from ui_stand_in import MAX, read_frame, send


def read_document():
    body = read_frame()
    if body is None:
        return None
    return ET.fromstring(body)


def document(root, record, fields):
    top = ET.Element(root)
    element = ET.SubElement(top, record)
    for name, value in fields:
        ET.SubElement(element, name).text = value
    return b'<?xml version="1.0" encoding="UTF-8"?>' + ET.tostring(top)


def note(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")


def main():
    folder = sys.argv[1]
    send(document("ClientToUI", "ReadyForData", [("ClientUIPid", str(os.getpid()))]))
    root = read_document()
    if root is None:
        return
    info = root.find("InitializationInfo")
    base = os.path.basename(info.findtext("BaseDirectory"))
    login = base[1:].split("_", 1)[0]
    seen = os.path.join(folder, "seen-" + login)
    # The process id first: a test that has seen the initialization may signal this process.
    pid_file = os.path.join(folder, "pid-" + login)
    with open(pid_file + ".new", "w") as f:
        f.write(str(os.getpid()))
    os.rename(pid_file + ".new", pid_file)
    for support in info.findall("SupportFiles"):
        note(os.path.join(folder, "files-" + login),
             (support.findtext("SubFolder") or "") + "/" + (support.findtext("FileName") or ""))
    note(seen, "InitializationInfo")
    with open(os.path.join(folder, "mode-" + login)) as f:
        mode = f.read().strip()
    if mode == "badframe":
        os.write(1, b"this is not a frame\n")
    elif mode == "oversized":
        os.write(1, struct.pack("=I", MAX + 1) + b"<a/>")
    elif mode == "cut":
        os.write(1, struct.pack("=I", 100) + b"<UIToClient>")
        os.close(1)
    elif mode == "badxml":
        send(b"not xml at all")
        send(b"still no element")
    elif mode == "stuck":
        while os.read(0, 65536):  # reads on, answering nothing, until end of file
            pass
        return
    while True:
        root = read_document()
        if root is None:
            return
        for record in root:
            note(seen, record.tag)
            if record.tag == "OfferAvailable":
                note(os.path.join(folder, "offers-" + login),
                     record.findtext("ID") + " " + (record.findtext("Announce") or ""))
                note(os.path.join(folder, "offer-states-" + login), " ".join(
                    record.findtext(f) or "" for f in ("ID", "Title", "Announce", "Hidden")))
            elif record.tag == "ActionProgress":
                note(seen, "ActionProgress %s %s" % (record.findtext("ID"),
                                                     record.findtext("ClientActionState")))
            elif record.tag == "DownloadProgress":
                note(seen, "DownloadProgress %s" % " ".join(
                    record.findtext(f) for f in ("ID", "TotalIsValid", "TotalBytes",
                                                 "CollectedBytes")))
            elif record.tag == "MessageRequest" and \
                    (record.findtext("Title") or "").startswith("ask "):
                asked = record.findtext("Title")[4:]
                top = ET.Element("UIToClient")
                for kind in ("ActionProgressRequest", "DownloadProgressRequest"):
                    ET.SubElement(ET.SubElement(top, kind), "ID").text = asked
                send(b'<?xml version="1.0" encoding="UTF-8"?>' + ET.tostring(top))
            elif record.tag == "MessageRequest" and \
                    (record.findtext("Title") or "").startswith("hide "):
                send(document("UIToClient", "HideOfferMessage",
                              [("ID", record.findtext("Title")[5:])]))
            if record.tag == "ActionRequest" and mode in ("accept", "cancel"):
                cancel = "true" if mode == "cancel" else "false"
                send(document("UIToClient", "ActionTaken",
                              [("IsCancel", cancel), ("IsOffer", "false"),
                               ("ID", record.findtext("ID"))]))


if __name__ == "__main__":
    main()
