#!/usr/bin/env bash
# A script's read (Page.Width) against the bus's own round trip (Peer.Ping on the same object),
# 1,000 calls each, on the real program over a private session bus.
#
#   bench/script-calls.sh [BUILD] [COUNT]
#
# Target: Width <= 2.0 x Ping. Reports and exits 0 whether or not it is met (1 only when it
# cannot run). Not part of ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
COUNT="${2:-1000}"
BENCH="$BUILD/bench/script-calls-bench"
[ -x "$BENCH" ] || { echo "script-calls: no $BENCH (run make build)"; exit 1; }
command -v dbus-daemon >/dev/null || { echo "script-calls: dbus-daemon missing"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
qpdf --empty --pages tests/data/forms/namesakes-qdf.pdf 1 -- "$work/in.pdf"
"$BENCH" "$BUILD/app/folivo" "$work/in.pdf" "$COUNT"
