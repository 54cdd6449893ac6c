#!/usr/bin/python3
"""Writes the seed calls of the note-store processor fuzzer beside this script: one call of every
operation as Thrift's generated Python client writes it, and the shapes a caller could send that
no client writes. The regression driver replays every file here (this script included, as one
more malformed input).

    /usr/bin/python3 make-seeds.py GENERATED_DIR   (build/edam_py, made by the build)"""
import os
import struct
import sys

sys.path.insert(0, sys.argv[1])

from thrift.protocol import TBinaryProtocol  # noqa: E402
from thrift.transport import TTransport  # noqa: E402

from edam import NoteStore  # noqa: E402
from edam.ttypes import (AdImpressions, AdParameters, Data, LinkedNotebook, Note, NoteEmailParameters,  # noqa: E402
                         NoteFilter, Notebook, Resource, SavedSearch, SharedNotebook, Tag)

HERE = os.path.dirname(os.path.abspath(__file__))
T = "S=s7:U=2a:E=1"
NOTE = Note(guid="note-1", title="Title", content="<en-note/>", notebookGuid="nb", tagGuids=["t"],
            resources=[Resource(mime="application/pdf", data=Data(bodyHash=b"\x01" * 16, size=4, body=b"%PDF"))])
CALLS = {
    "getSyncState": (T,), "getSyncChunk": (T, 100, 25, True), "listNotebooks": (T,), "getNotebook": (T, "nb"),
    "getDefaultNotebook": (T,), "createNotebook": (T, Notebook(name="N")), "updateNotebook": (T, Notebook(guid="nb")),
    "expungeNotebook": (T, "nb"), "listTags": (T,), "listTagsByNotebook": (T, "nb"), "getTag": (T, "t"),
    "createTag": (T, Tag(name="Alpha")), "updateTag": (T, Tag(guid="t")), "untagAll": (T, "t"), "expungeTag": (T, "t"),
    "listSearches": (T,), "getSearch": (T, "s"), "createSearch": (T, SavedSearch(name="S", query="q")),
    "updateSearch": (T, SavedSearch(guid="s")), "expungeSearch": (T, "s"),
    "findNotes": (T, NoteFilter(words="w", tagGuids=["t"]), 0, 10), "findNoteCounts": (T, NoteFilter(), True),
    "getNote": (T, "note-1", True, False, True, False), "getNoteContent": (T, "note-1"),
    "getNoteSearchText": (T, "note-1"), "getNoteTagNames": (T, "note-1"), "createNote": (T, NOTE),
    "updateNote": (T, NOTE), "deleteNote": (T, "note-1"), "expungeNote": (T, "note-1"),
    "expungeNotes": (T, ["note-1", "note-2"]), "expungeInactiveNotes": (T,), "copyNote": (T, "note-1", "nb"),
    "listNoteVersions": (T, "note-1"), "getNoteVersion": (T, "note-1", 9, True, False, True),
    "getResource": (T, "r", True, True, True, True), "updateResource": (T, NOTE.resources[0]),
    "getResourceData": (T, "r"), "getResourceByHash": (T, "note-1", b"\x01" * 16, True, False, False),
    "getResourceRecognition": (T, "r"), "getResourceAlternateData": (T, "r"), "getResourceAttributes": (T, "r"),
    "getAccountSize": (T,),
    "getAds": (T, AdParameters(clientLanguage="fr", impressions=[AdImpressions(adId=3, impressionCount=1)],
                               supportHtml=True, clientProperties={"os": "linux"})),
    "getRandomAd": (T, AdParameters(clientProperties={"ad": "a", "os": "linux"})),
    "getPublicNotebook": (42, "alice-public"), "createSharedNotebook": (T, SharedNotebook(notebookGuid="nb", email="e")),
    "listSharedNotebooks": (T,), "expungeSharedNotebooks": (T, [301, 1 << 40]),
    "createLinkedNotebook": (T, LinkedNotebook(shareName="L")), "updateLinkedNotebook": (T, LinkedNotebook(id=501)),
    "listLinkedNotebooks": (T,), "expungeLinkedNotebook": (T, 0), "authenticateToSharedNotebook": ("key", T),
    "getSharedNotebookByAuth": (T,), "emailNote": (T, NoteEmailParameters(guid="note-1", toAddresses=["a@b"])),
}


def call(name, arguments, sequence_id=7):
    buffer = TTransport.TMemoryBuffer()
    client = NoteStore.Client(TBinaryProtocol.TBinaryProtocol(buffer, strictRead=False, strictWrite=False))
    client._seqid = sequence_id
    getattr(client, "send_" + name)(*arguments)
    return buffer.getvalue()


def header(name, kind=1, sequence_id=7):
    return struct.pack(">i", len(name)) + name.encode() + struct.pack(">bi", kind, sequence_id)


seeds = {"call-%s.edam" % name: call(name, arguments) for name, arguments in CALLS.items()}
seeds.update({
    # An unknown name with arguments to consume, then a call that must still be served.
    "unknown-then-known.edam": header("fooBar") + b"\x0b\x00\x01" + struct.pack(">i", 1) + b"t\x00"
                               + call("getSyncState", (T,), 8),
    "three-calls.edam": call("listTags", (T,), 1) + call("emailNote", (T, None), 2) + call("getAccountSize", (T,), 3),
    "arguments-cut-short.edam": call("createNote", (T, NOTE))[:60],
    "list-of-2g-strings.edam": header("expungeNotes") + b"\x0f\x00\x02\x0b" + struct.pack(">i", 0x7FFFFFFF) + b"\x00" * 8,
    "map-of-2g-entries.edam": header("getRandomAd") + b"\x0c\x00\x02\x0d\x00\x06\x0b\x0b"
                              + struct.pack(">i", 0x7FFFFFFF) + b"\x00" * 8,
    "nested-deep.edam": header("createNote") + b"\x0c\x00\x63" + b"\x0c\x00\x01" * 100,
    "negative-name-length.edam": struct.pack(">i", -5) + b"\x01" + b"\x00" * 8,
    "strict-header.edam": b"\x80\x01\x00\x01" + struct.pack(">i", 7) + b"listTags" + struct.pack(">i", 7) + b"\x00",
})
for name, body in seeds.items():
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(body)
