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

# A document carries a page at a time: the page goes in, the one before it goes out, and it is
# saved under that page's name. A window per page would flash by and cost more than the save.
# Most of a step's time is the client's start, so a few such documents work side by side, each
# on every LANES-th page, and one's steps start while another's run.
lanes=4
[ "$count" -lt "$lanes" ] && lanes=$count

# lane FIRST: pages FIRST, FIRST + LANES, ... Ends non-zero, having said which page failed.
lane() {
    single=$(folivo-script new) || return 1
    i=$1
    while [ "$i" -le "$count" ]; do
        if ! { folivo-script insert-pages "$single" "$document" "$i" 1 &&
            folivo-script remove-page "$single" 1 &&
            folivo-script save "$single" "$folder/$name $i.pdf"; }; then
            echo "$me: page $i could not be written; nothing was kept." >&2
            folivo-script close "$single" --discard
            return 1
        fi
        i=$((i + lanes))
    done
    folivo-script close "$single" --discard
}

pids=""
j=1
while [ "$j" -le "$lanes" ]; do
    lane "$j" &
    pids="$pids $!"
    j=$((j + 1))
done
failed=0
for pid in $pids; do
    wait "$pid" || failed=1
done
# On a failure every page file goes again, and the folder when nothing else came into it.
if [ "$failed" -ne 0 ]; then
    j=1
    while [ "$j" -le "$count" ]; do
        rm -f -- "$folder/$name $j.pdf"
        j=$((j + 1))
    done
    rmdir -- "$folder" 2>/dev/null
    exit 1
fi
