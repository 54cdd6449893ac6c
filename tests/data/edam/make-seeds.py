#!/usr/bin/env python3
"""Writes the seed replies of the note-service record fuzzer beside this script: a few well-formed
structs as the service sends them, and the hostile shapes the readers must refuse cheaply. The
regression driver replays every file here (this script included, as one more malformed input)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

STOP = b"\x00"


def field(kind, fid, body):
    return struct.pack(">bh", kind, fid) + body


def string(text):
    data = text if isinstance(text, bytes) else text.encode()
    return struct.pack(">i", len(data)) + data


def i32(v):
    return struct.pack(">i", v)


def i64(v):
    return struct.pack(">q", v)


data = field(11, 1, string(b"\x01" * 16)) + field(11, 3, string(b"%PDF-1.4")) + STOP
resource = field(12, 3, data) + field(11, 4, string("application/pdf")) + STOP
note = (field(11, 2, string("Title")) + field(11, 3, string("<en-note/>"))
        + field(15, 13, b"\x0c" + i32(1) + resource)
        + field(12, 14, field(11, 16, string("Folivo")) + STOP) + STOP)
user = (field(8, 1, i32(7)) + field(11, 2, string("ann")) + field(11, 14, string("s1"))
        + field(12, 15, field(15, 5, b"\x0b" + i32(1) + string("p")) + STOP)
        + field(12, 16, field(10, 1, i64(1 << 20)) + STOP) + STOP)
auth = field(10, 1, i64(1)) + field(11, 2, string("token")) + field(12, 4, user) + STOP
tag = field(11, 1, string("tag-a")) + field(11, 2, string("Alpha")) + field(8, 4, i32(3)) + STOP
sync_chunk = (field(10, 1, i64(1700000000000)) + field(8, 2, i32(125)) + field(8, 3, i32(12))
              + field(15, 4, b"\x0c" + i32(1) + note) + field(15, 6, b"\x0c" + i32(1) + tag)
              + field(15, 9, b"\x0b" + i32(2) + string("n0") + string("n1")) + STOP)
note_list = (field(8, 1, i32(0)) + field(8, 2, i32(1)) + field(15, 3, b"\x0c" + i32(1) + note)
             + field(15, 5, b"\x0b" + i32(1) + string("word")) + STOP)


def counts(entries):
    return b"\x0b\x08" + i32(len(entries)) + b"".join(string(k) + i32(v) for k, v in entries)


note_counts = (field(13, 1, counts([("nb-work", 1), ("nb-default", -1), ("nb-work", 7)]))
               + field(13, 2, counts([])) + field(8, 3, i32(2)) + STOP)
seeds = {
    "sync-chunk.edam": sync_chunk,
    "note-list.edam": note_list,
    "note-collection-counts.edam": note_counts,
    "map-of-2g-entries.edam": field(13, 1, b"\x0b\x08" + i32(0x7FFFFFFF)) + STOP * 8,
    "note-with-resource.edam": note,
    "user.edam": user,
    "authenticate-success.edam": field(12, 0, auth) + STOP,
    "authenticate-user-exception.edam": field(12, 1, field(8, 1, i32(2)) + field(11, 2, string("x")) + STOP) + STOP,
    "list-of-2g-structs.edam": field(15, 13, b"\x0c" + i32(0x7FFFFFFF)) + STOP * 8,
    "skipped-2g-string.edam": field(11, 99, i32(0x7FFFFFFF)) + b"abc" + STOP,
    "negative-count.edam": field(15, 12, b"\x0b" + i32(-1)) + STOP * 8,
    "nested-100-deep.edam": field(12, 99, b"") + field(12, 1, b"") * 99 + STOP * 101,
}
for name, body in seeds.items():
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(body)
