#!/usr/bin/env python3
"""Makes the notes-list fixtures with kvprobe add-note and add-freetext:
  three-notes.pdf  three Letter pages ("Page 1"...), two notes on page 1 and a free text on page 3;
  long-note.pdf    one page with one note of 250 characters.
With --many OUT it also writes OUT: 1,008 pages with a note on every tenth (pages 1, 11, 21...),
too large to keep here, for timing the list on a long document.
Run from this folder: ./make-notes.py [--kvprobe PATH] [--many OUT]."""
import argparse
import os
import subprocess
import tempfile


def pages_pdf(path, count):
    objects = [None, b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for k in range(count):
        text = b"BT /F1 24 Tf 72 700 Td (Page %d) Tj ET" % (k + 1)
        objects.append(b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
        content = len(objects) - 1
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                       b" /Resources << /Font << /F1 3 0 R >> >> >>" % content)
        kids.append(len(objects) - 1)
    objects[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (count, b" ".join(b"%d 0 R" % k for k in kids))
    out = bytearray(b"%PDF-1.4\n")
    offsets = [0]
    for number in range(1, len(objects)):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % len(objects)
    for offset in offsets[1:]:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects), xref)
    with open(path, "wb") as f:
        f.write(out)


def probe(kvprobe, *args):
    subprocess.run([kvprobe, *args], check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvprobe", default="../../../build/tools/kvprobe")
    parser.add_argument("--many")
    options = parser.parse_args()
    kvprobe = options.kvprobe
    with tempfile.TemporaryDirectory() as scratch:
        base = os.path.join(scratch, "three.pdf")
        pages_pdf(base, 3)
        first = os.path.join(scratch, "first.pdf")
        second = os.path.join(scratch, "second.pdf")
        probe(kvprobe, "add-note", base, "--page", "1", "--at", "400,700", "The first note on page one", "-o", first)
        probe(kvprobe, "add-note", first, "--page", "1", "--at", "400,500", "A second note, lower down", "-o", second)
        probe(kvprobe, "add-freetext", second, "--page", "3", "--rect", "72,500,220,60",
              "Free text on page three", "-o", "three-notes.pdf")

        one = os.path.join(scratch, "one.pdf")
        pages_pdf(one, 1)
        text = "".join("%d%s" % (k % 10, "" if k % 10 != 9 else " ") for k in range(1, 251))[:250]
        probe(kvprobe, "add-note", one, "--page", "1", "--at", "300,600", text, "-o", "long-note.pdf")

        if options.many:
            current = os.path.join(scratch, "many-0.pdf")
            pages_pdf(current, 1008)
            for k, page in enumerate(range(1, 1009, 10)):
                following = os.path.join(scratch, "many-%d.pdf" % (k + 1))
                probe(kvprobe, "add-note", current, "--page", str(page), "--at", "400,700",
                      "Note on page %d" % page, "-o", following)
                os.remove(current)
                current = following
            os.replace(current, options.many)


if __name__ == "__main__":
    main()
