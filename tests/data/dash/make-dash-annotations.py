#!/usr/bin/env python3
# Writes dash-annotations.pdf: three Square annotations and one FreeText annotation without
# appearance streams, each with a dash array in /BS /D that the readers of stored files meet:
# [3 2 1] (an odd count, which PDF repeats), [0 0] (lengths summing to 0) and [-3 2] (a negative
# length). Run in this folder: python3 make-dash-annotations.py (writes the QDF form through qpdf).
import subprocess
import tempfile
objs = {
1: b"<< /Type /Catalog /Pages 2 0 R >>",
2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R 11 0 R 12 0 R 13 0 R] >>",
10: b"<< /Type /Annot /Subtype /Square /Rect [20 200 140 280] /C [0 0 1] /BS << /W 2 /S /D /D [3 2 1] >> /F 4 >>",
11: b"<< /Type /Annot /Subtype /Square /Rect [160 200 280 280] /C [0 0 1] /BS << /W 2 /S /D /D [0 0] >> /F 4 >>",
12: b"<< /Type /Annot /Subtype /Square /Rect [20 100 140 180] /C [0 0 1] /BS << /W 2 /S /D /D [-3 2] >> /F 4 >>",
13: b"<< /Type /Annot /Subtype /FreeText /Rect [160 100 280 180] /C [1 0 0] /DA (0 0 1 rg /Helv 12 Tf) /Contents () /BS << /W 2 /S /D /D [3 2 1] >> /F 4 >>",
}
out = bytearray(b"%PDF-1.4\n")
offs = {}
for n in sorted(objs):
    offs[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
x = len(out)
m = max(objs)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (m+1)
for n in range(1, m+1):
    out += (b"%010d 00000 n \n" % offs[n]) if n in offs else b"0000000000 65535 f \n"
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (m+1, x)
with tempfile.NamedTemporaryFile(suffix=".pdf") as raw:
    raw.write(out)
    raw.flush()
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--static-id", raw.name, "dash-annotations.pdf"], check=True)
