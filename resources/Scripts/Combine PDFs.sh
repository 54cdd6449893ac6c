#!/bin/sh
# Combines the open documents, in window order, into one new document, shown unsaved. A
# document closed while it runs is left out.
set -u
me="Combine PDFs"

documents=$(folivo-script documents) || exit 1
if [ -z "$documents" ]; then
    echo "$me: no document is open." >&2
    exit 1
fi
combined=$(folivo-script new) || exit 1
# One line a document: its file, or the object path of one without a file.
if ! printf '%s\n' "$documents" | while IFS= read -r document; do
    failed=$(folivo-script insert-pages "$combined" "$document" 2>&1 >/dev/null) && continue
    # Closed since the list was taken: left out. Any other failure ends the run.
    open=$(folivo-script documents) || exit 1
    if printf '%s\n' "$open" | grep -Fqx -- "$document"; then
        printf '%s\n' "$failed" >&2
        exit 1
    fi
done; then
    folivo-script close "$combined" --discard
    echo "$me: the documents could not be combined." >&2
    exit 1
fi
# The new document's own blank page went first.
folivo-script remove-page "$combined" 1
