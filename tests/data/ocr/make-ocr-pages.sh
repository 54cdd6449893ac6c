#!/usr/bin/env bash
# Makes the text pages the recognition helper's tests read: office-suite PDFs of the HTML
# beside this script, which the tests render at 300 dpi as a scanner would.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
soffice -env:UserInstallation=file://"$work"/profile --headless --infilter="HTML (StarWriter)" \
  --convert-to pdf:writer_pdf_Export --outdir "$work" ocr-page-en.html ocr-page-de.html >/dev/null
cp "$work"/ocr-page-en.pdf "$work"/ocr-page-de.pdf .
