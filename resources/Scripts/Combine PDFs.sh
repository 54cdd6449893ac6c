#!/bin/sh
# Combines the open documents, in window order, into one new document, shown unsaved.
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
    folivo-script insert-pages "$combined" "$document" || exit 1
done; then
    folivo-script close "$combined" --discard
    echo "$me: the documents could not be combined." >&2
    exit 1
fi
# The new document's own blank page went first.
folivo-script remove-page "$combined" 1
