#!/usr/bin/env python3
# Writes the annotation-look fixtures, each one page without stored appearances unless said:
#   faded-shapes.pdf  one annotation of each kind drawn from its own keys (PolyLine, Polygon, Ink,
#                     Line, Square, Circle, FreeText), every one /CA 0.3 and red, the squares and
#                     circles filled yellow; a red Square at /CA 0.3 beside them with a stored
#                     look drawn fully red, which readers fade once by its CA; and a red Line at
#                     /CA 0.3 ending in a closed arrow filled yellow (/IC).
#   comb-field.pdf    a text field with the Comb flag (Ff bit 25), /MaxLen 4 and /V (8888), no
#                     stored look, a black 1-point border; and a second one holding (12).
#   chinese-note.pdf  a note whose text is Chinese (UTF-16BE), with its pop-up open.
#   corner-joins.pdf  looks whose thick borders meet at corners, none stored: a free text with a
#                     yellow background (/C) and an 8-point blue border (its DA's colour); a
#                     square filled yellow with an 8-point red border; a polyline, 8 points wide,
#                     turning through a 15-degree corner, whose miter (7.7 widths long) stays
#                     under the default limit of 10.
#   script-notes.pdf  four notes with their pop-ups open, each text in UTF-16BE: simplified
#                     Chinese beginning with a character only a simplified-Chinese face holds;
#                     Latin, Chinese, Arabic, Cyrillic and an emoji mixed; Chinese after a
#                     language escape (ESC zh ESC); Cyrillic with an author in Chinese.
# Run in this folder: python3 make-looks.py
import codecs


def write(path, objs):
    out = bytearray(b"%PDF-1.6\n")
    offs = {}
    for n in sorted(objs):
        offs[n] = len(out)
        body = objs[n]
        if isinstance(body, tuple):
            head, data = body
            body = head % len(data) + b"\nstream\n" + data + b"\nendstream"
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    x = len(out)
    m = max(objs)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (m + 1)
    for n in range(1, m + 1):
        out += (b"%010d 00000 n \n" % offs[n]) if n in offs else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (m + 1, x)
    with open(path, "wb") as f:
        f.write(out)


def page(annots, extra=b""):
    return b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [%s] %s>>" % (
        b" ".join(b"%d 0 R" % a for a in annots), extra)


faded = {
    1: b"<< /Type /Catalog /Pages 2 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: page(list(range(10, 18)) + [19]),
    10: b"<< /Type /Annot /Subtype /PolyLine /Rect [20 200 120 280] /Vertices [30 210 60 270 90 210 110 270]"
        b" /C [1 0 0] /CA 0.3 /BS << /W 8 >> /F 4 >>",
    11: b"<< /Type /Annot /Subtype /Polygon /Rect [140 200 240 280] /Vertices [150 210 190 270 230 210]"
        b" /C [1 0 0] /CA 0.3 /BS << /W 8 >> /F 4 >>",
    12: b"<< /Type /Annot /Subtype /Ink /Rect [260 200 380 280] /InkList [[270 240 370 240]]"
        b" /C [1 0 0] /CA 0.3 /BS << /W 8 >> /F 4 >>",
    13: b"<< /Type /Annot /Subtype /Line /Rect [20 110 120 170] /L [30 140 110 140]"
        b" /C [1 0 0] /CA 0.3 /BS << /W 8 >> /F 4 >>",
    14: b"<< /Type /Annot /Subtype /Square /Rect [140 110 240 170] /C [1 0 0] /IC [1 1 0] /CA 0.3"
        b" /BS << /W 8 >> /F 4 >>",
    15: b"<< /Type /Annot /Subtype /Circle /Rect [260 110 380 170] /C [1 0 0] /IC [1 1 0] /CA 0.3"
        b" /BS << /W 8 >> /F 4 >>",
    16: b"<< /Type /Annot /Subtype /FreeText /Rect [20 20 120 80] /C [1 0 0] /CA 0.3 /DA (0 0 1 rg /Helv 12 Tf)"
        b" /Contents () /BS << /W 8 >> /F 4 >>",
    17: b"<< /Type /Annot /Subtype /Square /Rect [140 20 240 80] /C [1 0 0] /CA 0.3 /F 4 /AP << /N 18 0 R >> >>",
    18: (b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 60] /Length %d >>", b"1 0 0 rg 0 0 100 60 re f"),
    19: b"<< /Type /Annot /Subtype /Line /Rect [260 20 380 80] /L [270 50 350 50] /LE [/None /ClosedArrow]"
        b" /C [1 0 0] /IC [1 1 0] /CA 0.3 /BS << /W 4 >> /F 4 >>",
}
write("faded-shapes.pdf", faded)

comb = {
    1: b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R]"
       b" /DR << /Font << /Helv 20 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: page([10, 11]),
    10: b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (code) /Ff 16777216 /MaxLen 4 /V (8888)"
        b" /DA (/Helv 18 Tf 0 g) /Rect [40 200 240 240] /MK << /BC [0 0 0] >> /BS << /W 1 >> /F 4 /P 3 0 R >>",
    11: b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (part) /Ff 16777216 /MaxLen 4 /V (12)"
        b" /DA (/Helv 18 Tf 0 g) /Rect [40 120 240 160] /MK << /BC [0 0 0] >> /BS << /W 1 >> /F 4 /P 3 0 R >>",
    20: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
}
write("comb-field.pdf", comb)

# Traditional characters: the fonts the tests run with (IPA Gothic) hold them all.
chinese = "\u4e2d\u6587\u5099\u5fd8\uff1a\u8acb\u770b\u7b2c\u4e09\u9801"
text = b"<" + (codecs.BOM_UTF16_BE + chinese.encode("utf-16-be")).hex().upper().encode() + b">"
note = {
    1: b"<< /Type /Catalog /Pages 2 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: page([10, 11]),
    10: b"<< /Type /Annot /Subtype /Text /Rect [40 240 60 260] /Contents " + text +
        b" /T (Li) /C [1 1 0] /Open true /Popup 11 0 R /F 4 >>",
    11: b"<< /Type /Annot /Subtype /Popup /Rect [80 120 300 260] /Parent 10 0 R /Open true >>",
}
write("chinese-note.pdf", note)


def utf16(text):
    return b"<" + (codecs.BOM_UTF16_BE + text.encode("utf-16-be")).hex().upper().encode() + b">"


notes = {
    1: b"<< /Type /Catalog /Pages 2 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] >>",
}
texts = [
    ("\u8bf7\u770b\u7b2c\u4e09\u9875\u7684\u5907\u5fd8", "Li"),
    ("Note: \u4e2d\u6587 \u0639\u0631\u0628\u064a \u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600 end", "Mixed"),
    ("\u001bzh\u001b\u4e2d\u6587\u5099\u5fd8", "Escaped"),
    ("\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440", "\u674e\u660e"),
]
for i, (text, author) in enumerate(texts):
    note, popup = 10 + 2 * i, 11 + 2 * i
    top = 760 - 190 * i
    notes[note] = (b"<< /Type /Annot /Subtype /Text /Rect [30 %d 50 %d] /Contents " % (top - 20, top) + utf16(text) +
                   b" /T " + utf16(author) + b" /C [1 1 0] /Open true /Popup %d 0 R /F 4 >>" % popup)
    notes[popup] = b"<< /Type /Annot /Subtype /Popup /Rect [80 %d 380 %d] /Parent %d 0 R /Open true >>" % (top - 150, top, note)
write("script-notes.pdf", notes)


corners = {
    1: b"<< /Type /Catalog /Pages 2 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: page([10, 11, 12]),
    10: b"<< /Type /Annot /Subtype /FreeText /Rect [20 20 140 100] /C [1 1 0] /DA (0 0 1 rg /Helv 12 Tf)"
        b" /Contents () /BS << /W 8 >> /F 4 >>",
    11: b"<< /Type /Annot /Subtype /Square /Rect [180 20 300 100] /C [1 0 0] /IC [1 1 0] /BS << /W 8 >> /F 4 >>",
    # From (40, 150) to the corner at (200, 150) and back towards (40, 150 + 160 tan 15).
    12: b"<< /Type /Annot /Subtype /PolyLine /Rect [20 130 260 220] /Vertices [40 150 200 150 40 192.87]"
        b" /C [0 0 1] /BS << /W 8 >> /F 4 >>",
}
write("corner-joins.pdf", corners)
