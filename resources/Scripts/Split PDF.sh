#!/bin/sh
# Splits the document of the window whose Scripts menu ran it into one file per page,
# "NAME 1.pdf", "NAME 2.pdf"..., in a new folder "NAME pages" beside its file. A document
# without a file, or a folder of that name that exists already, ends it before anything is
# written.
set -u
me="Split PDF"

document=${FOLIVO_DOCUMENT:-}
if [ -z "$document" ]; then
    echo "$me: run it from the Scripts menu of a document's window." >&2
    exit 1
fi
file=$(folivo-script info "$document" File) || exit 1
if [ -z "$file" ]; then
    echo "$me: the document has no file yet. Save it first; its pages go into a folder beside it." >&2
    exit 1
fi
base=$(basename -- "$file")
name=${base%.*}
[ -n "$name" ] || name=$base
folder="$(dirname -- "$file")/$name pages"
if [ -e "$folder" ] || [ -L "$folder" ]; then
    echo "$me: \"$folder\" exists already; nothing was written." >&2
    exit 1
fi
count=$(folivo-script pages "$document") || exit 1
mkdir -- "$folder" || exit 1

# One document carries each page in turn: the page goes in, the one before it goes out, and it
# is saved under that page's name. A window per page would flash by and cost more than the save.
single=$(folivo-script new) || { rmdir -- "$folder"; exit 1; }

# On a failure the files written so far go again, and the folder when nothing else came into it.
undo() {
    folivo-script close "$single" --discard
    j=1
    while [ "$j" -le "$i" ]; do
        rm -f -- "$folder/$name $j.pdf"
        j=$((j + 1))
    done
    rmdir -- "$folder" 2>/dev/null
    echo "$me: page $i could not be written; nothing was kept." >&2
    exit 1
}

i=1
while [ "$i" -le "$count" ]; do
    folivo-script insert-pages "$single" "$document" "$i" 1 &&
        folivo-script remove-page "$single" 1 &&
        folivo-script save "$single" "$folder/$name $i.pdf" || undo
    i=$((i + 1))
done
folivo-script close "$single" --discard
