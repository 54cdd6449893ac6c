#!/usr/bin/env python3
"""Makes one-page files whose words are set with ligature glyphs, one file for each way a font
says what a ligature's code stands for, and one with the TeX logo set as raised and lowered,
kerned letters. Run from this folder.

  tounicode.pdf    Helvetica whose ToUnicode maps 0x80..0x86 to U+FB00..U+FB06:
                   "effort file flow difficult baffle stop first"
  glyph-names.pdf  Helvetica whose Differences name 0x80.. /ff /fi /fl /ffi /ffl /f_f_i /f_i
                   /T_h /s_t.alt: "effort file flow difficult baffle office final The first"
  uni-names.pdf    Helvetica whose Differences name 0x80.. /uni00660069 /uni006600660069.alt
                   /uni0066_uni0066006C /u0054_h /u0066_uni006C: "file office baffle The flow"
  standard-widths.pdf  Times-Roman with neither Encoding nor Widths: "file flow", each
                   ligature as wide as Times' fi and fl (556), not as ISOLatin1's codes there
  built-in.pdf     Times-Roman without an Encoding (StandardEncoding: 0xAE fi, 0xAF fl), then
                   an embedded Type 1 program whose own /Encoding puts /ffi at 128 and /f_f_l at
                   129: "file flow" on one line, "difficult baffle" below
  logo.pdf         the logo as a TeX engine sets it (L, a smaller A raised and kerned under it,
                   T, E lowered, X), then a word a space away: "LATEX documents"; below it
                   "note" with a raised mark half a point after it, then "see" with one six
                   points after it, and a line of its own 12 points under those
Each file's text is drawn at 12 points from x = 72; widths are 500 a code but 800 for a
ligature (556 for Times' fi and fl), so a ligature's box is easy to tell from its letters'.
"""


def stream(content, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(content), extra) + content + b"\nendstream"


def pdf(path, objects):
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as f:
        f.write(out)


def widths(ligatures, wide=800):
    return b"/FirstChar 32 /LastChar 255 /Widths [" + b" ".join(
        b"%d" % (wide if code in ligatures else 500) for code in range(32, 256)) + b"]"


def page(content, fonts):
    """Objects 1-4 of a page whose resources name `fonts` ({name: object number})."""
    names = b" ".join(b"/%s %d 0 R" % (name, number) for name, number in fonts.items())
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R "
           b"/Resources << /Font << " + names + b" >> >> >>",
        4: stream(content),
    }


LIGATURES = range(0x80, 0x89)

# ToUnicode: the seven ligature characters.
cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        b"/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        b"/CMapName /Ligatures def /CMapType 2 def\n"
        b"1 begincodespacerange <00> <FF> endcodespacerange\n"
        b"1 beginbfrange <80> <86> <FB00> endbfrange\n"
        b"endcmap CMapName currentdict /CMap defineresource pop end end")
objects = page(b"BT /F1 12 Tf 72 150 Td (e\\200ort \\201le \\202ow di\\203cult ba\\204e \\205op fir\\206) Tj ET",
               {b"F1": 5})
objects[5] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widths(LIGATURES)
              + b" /ToUnicode 6 0 R >>")
objects[6] = stream(cmap)
pdf("tounicode.pdf", objects)

# Glyph names, single and joined by underscores.
objects = page(b"BT /F1 12 Tf 72 150 Td (e\\200ort \\201le \\202ow di\\203cult ba\\204e o\\205ce \\206nal "
               b"\\207e fir\\210) Tj ET", {b"F1": 5})
objects[5] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widths(LIGATURES)
              + b" /Encoding << /Type /Encoding /Differences [128 /ff /fi /fl /ffi /ffl /f_f_i /f_i /T_h /s_t.alt] >> >>")
pdf("glyph-names.pdf", objects)

# Glyph names that stand for several code points: "uni" and groups of four hex digits, alone and
# joined by underscores, and "u" names joined to them.
objects = page(b"BT /F1 12 Tf 72 150 Td (\\200le o\\201ce ba\\202e \\203e \\204ow) Tj ET", {b"F1": 5})
objects[5] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widths(LIGATURES)
              + b" /Encoding << /Type /Encoding /Differences [128 /uni00660069 /uni006600660069.alt /uni0066_uni0066006C"
              b" /u0054_h /u0066_uni006C] >> >>")
pdf("uni-names.pdf", objects)

# A base font without Widths: its codes measure as the glyphs its encoding names (Times' fi and fl
# 556, where ISOLatin1 has the registered sign and the macron at 0xAE and 0xAF).
objects = page(b"BT /F1 12 Tf 72 150 Td (\\256le \\257ow) Tj ET", {b"F1": 5})
objects[5] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"
pdf("standard-widths.pdf", objects)

# Built-in encodings: the standard one of a base font, and an embedded program's own.
program = (b"%!PS-AdobeFont-1.0: LigaSerif 001.000\n"
           b"12 dict begin\n/FontName /LigaSerif def\n/PaintType 0 def\n/FontType 1 def\n"
           b"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 -200 1000 800} readonly def\n"
           b"/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
           + b"".join(b"dup %d /%s put\n" % (code, bytes([code])) for code in range(ord("a"), ord("z") + 1))
           + b"dup 32 /space put\ndup 128 /ffi put\ndup 129 /f_f_l put\nreadonly def\n"
           b"currentdict end\ncurrentfile eexec\n")
objects = page(b"BT /F1 12 Tf 72 150 Td (\\256le \\257ow) Tj ET\n"
               b"BT /F2 12 Tf 72 120 Td (di\\200cult ba\\201e) Tj ET", {b"F1": 5, b"F2": 6})
objects[5] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman " + widths({0xAE, 0xAF}, 556) + b" >>"
objects[6] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /LigaSerif " + widths(LIGATURES)
              + b" /FontDescriptor 7 0 R >>")
objects[7] = (b"<< /Type /FontDescriptor /FontName /LigaSerif /Flags 34 /FontBBox [0 -200 1000 800] "
              b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 8 0 R >>")
eexec = bytes(range(256)) * 2
objects[8] = stream(program + eexec + b"\n" + b"0" * 512 + b"\ncleartomark\n",
                    b" /Length1 %d /Length2 %d /Length3 %d" % (len(program), len(eexec), 532))
pdf("built-in.pdf", objects)

# The logo: Times-Roman widths (L 611, A 722, T 611, E 611, X 722) and the kerns of the TeX
# macros (-0.36 em under the A, -0.15 em after it, -0.1667 em before the E, -0.125 em after it);
# the A at 7 points raised 2.05, the E lowered 2.15.
fonts = {b"F1": 5, b"F2": 6}
objects = page(b"BT /F1 12 Tf 72 150 Td [(L)]TJ /F2 8.4 Tf 3.012 2.46 Td [(A)]TJ /F1 12 Tf 4.265 -2.46 Td [(T)]TJ "
               b"5.332 -2.58 Td [(E)]TJ 5.832 2.58 Td [(X)]TJ 11.664 0 Td [(documents)]TJ ET\n"
               b"BT /F1 12 Tf 72 110 Td (note) Tj /F2 8.4 Tf 21.812 4 Td (1) Tj ET\n"
               b"BT /F1 12 Tf 200 110 Td (see) Tj /F2 8.4 Tf 21.984 4 Td (2) Tj ET\n"
               b"BT /F1 12 Tf 72 98 Td (below) Tj ET",
               fonts)
times = b"/FirstChar 32 /LastChar 122 /Widths [250 " + b" ".join([b"500"] * 32) + b" 722 667 667 722 611 556 722 722 333 389 722 611 889 722 722 556 722 667 556 611 722 722 944 722 722 611 " + b" ".join([b"500"] * 6) + b" " + b" ".join([b"444"] * 26) + b"]"
objects[5] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman " + times + b" >>"
objects[6] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman " + times + b" >>"
pdf("logo.pdf", objects)
