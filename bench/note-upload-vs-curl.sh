#!/usr/bin/env bash
# A 50 MB note-service call through the program's transport (note-upload-bench: THTTPClient over
# KVHTTPTransfer) against `curl --data-binary @file` to the same sink server in the same run: the
# sink (Python's http.server on 127.0.0.1) reads the whole body and answers a stored reply. Each
# side's exchange is timed from the start of the transfer to the whole reply (curl's time_total;
# the bench's clock from flush), leaving out the start of each process, the reading of the file
# and the writing of the body into memory; best of RUNS, taken in turns.
#
#   bench/note-upload-vs-curl.sh [BUILD] [SIZE_MB] [RUNS]
#
# BUILD: an optimised build folder (default build). SIZE_MB: default 50. RUNS: default 5.
# Target: the transport within 1.3 x curl. Prints the ratio and whether the target was met; exits 0
# either way (1 only when it cannot run). Not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
SIZE_MB="${2:-50}"
RUNS="${3:-5}"
BENCH="$BUILD/bench/note-upload-bench"
[ -x "$BENCH" ] || { echo "note-upload-vs-curl: no $BENCH (run make build)"; exit 1; }
command -v curl >/dev/null || { echo "note-upload-vs-curl: curl missing"; exit 1; }

work="$(mktemp -d)"
sink_pid=""
cleanup() { [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
head -c "$((SIZE_MB * 1024 * 1024))" /dev/urandom >"$work/body"

export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
/usr/bin/python3 -u - >"$work/port" <<'PY' &
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
REPLY = b"\x00\x00\x00\x0ccheckVersion\x02\x00\x00\x00\x00\x02\x00\x00\x01\x00"
class Sink(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_POST(self):
        left = int(self.headers.get("Content-Length", "0"))
        while left > 0:
            piece = self.rfile.read(min(left, 1 << 20))
            if not piece:
                break
            left -= len(piece)
        self.send_response(200)
        self.send_header("Content-Type", "application/x-thrift")
        self.send_header("Content-Length", str(len(REPLY)))
        self.end_headers()
        self.wfile.write(REPLY)
server = ThreadingHTTPServer(("127.0.0.1", 0), Sink)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
sink_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "note-upload-vs-curl: the sink did not start"; exit 1; }
url="http://127.0.0.1:$(head -1 "$work/port")/edam/note/s1"

best_ours=""; best_curl=""
for _ in $(seq "$RUNS"); do
  s=$(curl -sS -o /dev/null -w '%{time_total}' -H "Content-Type: application/x-thrift" --data-binary @"$work/body" "$url") \
    || { echo "note-upload-vs-curl: curl failed"; exit 1; }
  if [ -z "$best_curl" ] || [ "$(echo "$s < $best_curl" | bc)" = 1 ]; then best_curl=$s; fi
  s=$("$BENCH" "$url" "$work/body" | sed -n 's/.* in \([0-9.]*\) s$/\1/p')
  [ -n "$s" ] || { echo "note-upload-vs-curl: the transport failed"; exit 1; }
  if [ -z "$best_ours" ] || [ "$(echo "$s < $best_ours" | bc)" = 1 ]; then best_ours=$s; fi
done
ratio=$(echo "$best_ours / $best_curl" | bc -l)
printf 'body: %d MB to %s\n' "$SIZE_MB" "$url"
printf 'curl --data-binary: %.3f s (best of %d)\n' "$best_curl" "$RUNS"
printf 'transport: %.3f s (best of %d)\n' "$best_ours" "$RUNS"
if [ "$(echo "$ratio <= 1.3" | bc)" = 1 ]; then verdict=met; else verdict=missed; fi
printf 'transport / curl: %.2f x (target <= 1.3): %s\n' "$ratio" "$verdict"
exit 0
