# Sourced by the benchmark scripts: builds "$work/in.pdf" from the corpus files qpdf checks
# cleanly and that need no password, merged, then repeated until there are at least $PAGES
# pages. Needs $work, $PAGES and $NAME (for messages); sets nothing else.
CORPUS="${FOLIVO_CORPUS:-../shared/corpus}"
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus
inputs=()
while IFS=$'\t' read -r file pages password; do
  [ "$file" = file ] && continue
  [ -n "$password" ] && continue
  path="$CORPUS/$file"
  qpdf --requires-password "$path" >/dev/null 2>&1 && continue
  qpdf --check "$path" >/dev/null 2>&1 || continue
  inputs+=("$path")
done < "$CORPUS/manifest.tsv"
[ ${#inputs[@]} -gt 0 ] || { echo "$NAME: no usable corpus files"; exit 1; }
qpdf --empty --pages "${inputs[@]}" -- "$work/base.pdf" 2>/dev/null || [ -s "$work/base.pdf" ]
n=$(qpdf --show-npages "$work/base.pdf")
copies=()
total=0
while [ "$total" -lt "$PAGES" ]; do copies+=("$work/base.pdf"); total=$((total + n)); done
qpdf --empty --pages "${copies[@]}" -- "$work/in.pdf" 2>/dev/null || [ -s "$work/in.pdf" ]
echo "file: $(qpdf --show-npages "$work/in.pdf") pages, $(stat -c %s "$work/in.pdf") bytes"
