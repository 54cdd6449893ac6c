#!/bin/sh
# Combines the open documents, in window order, into one new document, shown unsaved.
set -u
me="Combine PDFs"

# The new document is made while the open ones are listed: each step's time is mostly the
# client's start. The list may then name the new one (by its object path, as it has no file):
# it is left out.
both=$({ folivo-script new | sed 's/^/new /'; } &
    folivo-script documents | sed 's/^/open /'
    wait)
combined=$(printf '%s\n' "$both" | sed -n 's/^new //p')
[ -n "$combined" ] || exit 1
documents=$(printf '%s\n' "$both" | sed -n 's/^open //p' | grep -vxF -- "$combined")
if [ -z "$documents" ]; then
    folivo-script close "$combined" --discard
    echo "$me: no document is open." >&2
    exit 1
fi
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
