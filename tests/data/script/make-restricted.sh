#!/bin/sh
# Makes restricted.pdf: one small page reading "Kept in", protected by an owner password
# ("owner") that forbids copying and extracting its content, with an empty user password, so it
# opens without asking and only its permissions stand between its pages and another document.
# Encrypted with 128-bit AES keys, a handler the program reads.
set -e
cd "$(dirname "$0")"
plain=$(mktemp)
trap 'rm -f "$plain"' EXIT
# qpdf writes the cross-reference table the hand-written file leaves out.
cat > "$plain" <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R
  /Resources << /Font << /F1 5 0 R >> >> >> endobj
4 0 obj << /Length 37 >> stream
BT /F1 18 Tf 20 40 Td (Kept in) Tj ET
endstream endobj
5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj
trailer << /Root 1 0 R /Size 6 >>
%%EOF
PDF
status=0
qpdf --no-warn --encrypt "" owner 128 --use-aes=y --extract=n -- "$plain" restricted.pdf || status=$?
# 3: written, with a warning about the missing table.
[ "$status" -eq 0 ] || [ "$status" -eq 3 ]
