#!/usr/bin/env bash
# A PDF of SIZE_MB sent as a note through the export controller (folivo-evernote-cli: the document
# opened, signed in, then the upload timed from its start to its finished notification: the
# PDF written through the write road into an unnamed temporary file, hashed on the way, and sent
# from that file mapped) against `md5sum` plus `curl --data-binary @file` of the same file to
# the same loopback service
# (tests/support/edam-loopback.py, which reads every body whole) in the same run; best of RUNS,
# taken in turns. Peak memory is the CLI's maximum resident set (/usr/bin/time), its opening of
# the document included.
#
#   bench/note-export-vs-curl.sh [BUILD] [SIZE_MB] [RUNS]
#
# BUILD: an optimised build folder (default build). SIZE_MB: default 100. RUNS: default 3.
# Targets: the upload within 1.3 x md5sum + curl; peak memory under 3 x the file. Prints the
# figures and whether each target was met; exits 0 either way (1 only when it cannot run). Not
# part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
SIZE_MB="${2:-100}"
RUNS="${3:-3}"
CLI="$BUILD/tools/folivo-evernote-cli"
PY="$BUILD/edam_py"
[ -x "$CLI" ] || { echo "note-export-vs-curl: no $CLI (run make build)"; exit 1; }
[ -d "$PY/edam" ] || { echo "note-export-vs-curl: no $PY (build evernote_tests)"; exit 1; }
for tool in curl md5sum bc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "note-export-vs-curl: $tool missing"; exit 1; }
done

work="$(mktemp -d)"
service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# One page drawing one grey image of random bytes, so nothing compresses it away.
/usr/bin/python3 - "$work/doc.pdf" "$SIZE_MB" <<'PY'
import os, sys
path, size_mb = sys.argv[1], int(sys.argv[2])
side = int((size_mb * 1024 * 1024) ** 0.5)
content = b"q 500 0 0 500 50 150 cm /Im1 Do Q BT /F1 24 Tf 72 720 Td (Large note) Tj ET"
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
    b"/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
]
with open(path, "wb") as out:
    out.write(b"%PDF-1.4\n")
    offsets = []
    for number, text in enumerate(objects, 1):
        offsets.append(out.tell())
        out.write(b"%d 0 obj\n" % number + text + b"\nendobj\n")
    offsets.append(out.tell())
    out.write(b"6 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
              b"/BitsPerComponent 8 /Length %d >>\nstream\n" % (side, side, side * side))
    left = side * side
    while left:
        piece = min(left, 1 << 22)
        out.write(os.urandom(piece))
        left -= piece
    out.write(b"\nendstream\nendobj\n")
    xref = out.tell()
    out.write(b"xref\n0 7\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets))
    out.write(b"trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)
PY
file_bytes=$(stat -c %s "$work/doc.pdf")

export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
mkfifo "$work/stdin"
/usr/bin/python3 tests/support/edam-loopback.py "$PY" <"$work/stdin" >"$work/service" 2>"$work/service.err" &
service_pid=$!
exec 3>"$work/stdin"
for _ in $(seq 100); do [ -s "$work/service" ] && break; sleep 0.1; done
[ -s "$work/service" ] || { echo "note-export-vs-curl: the service did not start"; cat "$work/service.err"; exit 1; }
service="http://127.0.0.1:$(head -1 "$work/service")"

best_ours=""; best_theirs=""; peak_kb=0
for _ in $(seq "$RUNS"); do
  start=$(date +%s.%N)
  md5sum "$work/doc.pdf" >/dev/null
  curl -sS -o /dev/null -H "Content-Type: application/x-thrift" --data-binary @"$work/doc.pdf" "$service/sink" \
    || { echo "note-export-vs-curl: curl failed"; exit 1; }
  s=$(echo "$(date +%s.%N) - $start" | bc -l)
  if [ -z "$best_theirs" ] || [ "$(echo "$s < $best_theirs" | bc)" = 1 ]; then best_theirs=$s; fi

  /usr/bin/time -f '%M' -o "$work/peak" "$CLI" --service "$service" --user alice --password secret \
    --notebook nb-default --title "Large note" --file-name large "$work/doc.pdf" >"$work/out" 2>"$work/err" \
    || { echo "note-export-vs-curl: the export failed"; cat "$work/out" "$work/err"; exit 1; }
  s=$(sed -n 's/^upload-seconds=//p' "$work/out")
  if [ -z "$best_ours" ] || [ "$(echo "$s < $best_ours" | bc)" = 1 ]; then best_ours=$s; fi
  kb=$(tail -1 "$work/peak")
  [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
done

ratio=$(echo "$best_ours / $best_theirs" | bc -l)
memory=$(echo "$peak_kb * 1024 / $file_bytes" | bc -l)
printf 'document: %.1f MB to %s\n' "$(echo "$file_bytes / 1048576" | bc -l)" "$service"
printf 'md5sum + curl --data-binary: %.3f s (best of %d)\n' "$best_theirs" "$RUNS"
printf 'export upload: %.3f s (best of %d)\n' "$best_ours" "$RUNS"
if [ "$(echo "$ratio <= 1.3" | bc)" = 1 ]; then verdict=met; else verdict=missed; fi
printf 'export / (md5sum + curl): %.2f x (target <= 1.3): %s\n' "$ratio" "$verdict"
if [ "$(echo "$memory < 3" | bc)" = 1 ]; then verdict=met; else verdict=missed; fi
printf 'peak memory: %.1f MB, %.2f x the file (target < 3): %s\n' "$(echo "$peak_kb / 1024" | bc -l)" "$memory" "$verdict"
exit 0
