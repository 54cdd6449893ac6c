#!/usr/bin/env python3
"""Makes sample-text.pdf: fourteen Letter pages of sample text in Helvetica, each line drawn as a
word processor draws it (one BT per line, TJ with kerning). "font" is once on every page and
"quick" on pages 1 to 12: on the odd ones of those in the same line, elsewhere "font" is in the
line below. The replace-then-redact tests run over it and read the saved file back with outside
tools.
Run from this folder: ./make-sample-text.py"""

PAGES = 14
QUICK_PAGES = 12


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def shown(text):
    # A kerning pair inside most words, as a typesetter leaves them.
    parts = []
    for word in text.split(" "):
        if len(word) > 3:
            parts.append("(%s) -15 (%s)" % (escape(word[:2]), escape(word[2:] + " ")))
        else:
            parts.append("(%s)" % escape(word + " "))
    return "[" + " ".join(parts) + "] TJ"


def page_lines(number):
    lines = ["Sample text, page %d of %d" % (number, PAGES)]
    if number <= QUICK_PAGES and number % 2:
        lines.append("The quick brown fox jumps over the font.")
        lines.append("Every line here is set at twelve points.")
        return lines + ["Sphinx of black quartz, judge my vow."]
    if number <= QUICK_PAGES:
        lines.append("The quick brown fox jumps over the lazy dog.")
    else:
        lines.append("Pack my box with five dozen liquor jugs.")
    lines.append("Every line here is set in one font at twelve points.")
    lines.append("Sphinx of black quartz, judge my vow.")
    return lines


def content(number):
    out = []
    y = 720
    for k, line in enumerate(page_lines(number)):
        size = 18 if k == 0 else 12
        out.append("BT /F1 %d Tf 72 %d Td %s ET" % (size, y, shown(line)))
        y -= 30 if k == 0 else 18
    return "\n".join(out).encode("latin-1")


def build():
    objects = [None, b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    kids = []
    for number in range(1, PAGES + 1):
        data = content(number)
        objects.append(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        stream = len(objects) - 1
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                       b" /Resources << /Font << /F1 3 0 R >> >> >>" % stream)
        kids.append(len(objects) - 1)
    objects[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (PAGES, b" ".join(b"%d 0 R" % k for k in kids))
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number in range(1, len(objects)):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % len(objects)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects), xref)
    return bytes(out)


if __name__ == "__main__":
    with open("sample-text.pdf", "wb") as f:
        f.write(build())
