# Sourced by the long-file benchmarks: "$work/long.pdf", COPIES (default 100) copies of
# pdfjs/tracemonkey.pdf (14 pages, 1 MB) merged by qpdf: 1,400 pages, about 96 MB. Each copy is
# a file of its own, so no two pages of the merged file share an object. Also "$work/one.pdf"
# (its first page alone) and "$work/short.pdf" (one copy), the small files the long one is
# weighed against. Needs $work and $NAME (for messages); sets LONG_PAGES and LONG_BYTES.
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus
command -v qpdf >/dev/null || { echo "$NAME: qpdf missing"; exit 1; }
source_pdf="$CORPUS/pdfjs/tracemonkey.pdf"
[ -f "$source_pdf" ] || { echo "$NAME: no $source_pdf"; exit 1; }
long_copies=()
for i in $(seq 1 "${COPIES:-100}"); do
  cp "$source_pdf" "$work/copy$i.pdf"
  long_copies+=("$work/copy$i.pdf")
done
qpdf --empty --pages "${long_copies[@]}" -- "$work/long.pdf" 2>/dev/null || [ -s "$work/long.pdf" ]
rm -f "${long_copies[@]}"
qpdf --empty --pages "$source_pdf" 1 -- "$work/one.pdf"
cp "$source_pdf" "$work/short.pdf"
LONG_PAGES=$(qpdf --show-npages "$work/long.pdf")
LONG_BYTES=$(stat -c %s "$work/long.pdf")
echo "file: $LONG_PAGES pages, $(awk -v b="$LONG_BYTES" 'BEGIN { printf "%.1f", b / 1048576 }') MB; load: $(cut -d' ' -f1-3 /proc/loadavg)"
