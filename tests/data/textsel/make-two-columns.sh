#!/usr/bin/env bash
# Makes two-columns.pdf: one A4 page of text set in two columns by the office suite, from the
# flat ODT beside this script (page layout with fo:column-count="2").
set -euo pipefail
cd "$(dirname "$0")"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
soffice --headless -env:UserInstallation=file://"$out"/profile --convert-to pdf --outdir "$out" two-columns.fodt >/dev/null
cp "$out/two-columns.pdf" two-columns.pdf
