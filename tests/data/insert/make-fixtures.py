#!/usr/bin/env python3
"""Makes the drop fixtures: a.png (a small picture), b.pdf (one Letter page), c.pdf (one A4 page
as LibreOffice writes it, 595.304 x 841.89, when soffice is installed; else a page of that
MediaBox), d.pdf (one page of 600 x 800), e.rtf (green "From the office suite" in Liberation Serif,
as LibreOffice writes RTF when soffice is installed; else the same by hand). Run from this folder."""
import os
import shutil
import struct
import subprocess
import tempfile
import zlib


def png(path, width, height):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes((200 if (x // 8 + y // 8) % 2 else 30, 90, 160))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def pdf(path, width, height, text):
    content = b"BT /F1 24 Tf 40 40 Td (" + text.encode() + b") Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %s %s] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>"
        % (width.encode(), height.encode()),
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


FODT = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
 <office:body><office:text><text:p>An A4 page</text:p></office:text></office:body>
</office:document>
"""


def libreoffice(source_name, text, options, path):
    """Converts `text`, written as `source_name`, with the office suite's `options` (their
    --convert-to target names the output's extension); the output is copied to `path`. False
    without soffice."""
    soffice = shutil.which("soffice")
    if not soffice:
        return False
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, source_name)
        with open(source, "w") as f:
            f.write(text)
        profile = "file://" + os.path.join(folder, "profile")
        subprocess.run([soffice, "-env:UserInstallation=" + profile, "--headless"] + options + ["--outdir", folder, source],
                       check=True, capture_output=True, timeout=120)
        shutil.copy(os.path.join(folder, os.path.splitext(source_name)[0] + os.path.splitext(path)[1]), path)
    return True


HTML = """<html><body><p><font face="Liberation Serif" size="6" color="#008000">From the office suite</font></p></body></html>
"""


png("a.png", 48, 32)
pdf("b.pdf", "612", "792", "Letter")
if not libreoffice("c.fodt", FODT, ["--convert-to", "pdf"], "c.pdf"):
    pdf("c.pdf", "595.304", "841.89", "A4")
pdf("d.pdf", "600", "800", "Six hundred")
if not libreoffice("e.html", HTML, ["--infilter=HTML", "--convert-to", "rtf:Rich Text Format"], "e.rtf"):
    with open("e.rtf", "w") as f:
        f.write("{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Liberation Serif;}}{\\colortbl;\\red0\\green128\\blue0;}"
                "\\f0\\fs48\\cf1 From the office suite\\par}")
