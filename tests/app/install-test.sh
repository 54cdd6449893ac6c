#!/bin/bash
# make install into a staging folder, as a package build does: the installed program opens a
# corpus file offscreen with its own plug-ins, helper and scripts (none from the build tree), the
# desktop entry validates and names the installed command and icon, --help and --version answer
# without a display, and make uninstall leaves nothing behind.
#   install-test.sh BUILD SOURCE CORPUS
set -u
build=$1 source=$2 corpus=$3
stage=$(mktemp -d) home=$(mktemp -d)
trap 'rm -rf "$stage" "$home"' EXIT
fail() { echo "install-test: $*" >&2; exit 1; }

prefix=/opt/folivo-test
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >"$home/install.log" 2>&1 || { cat "$home/install.log"; fail "cmake --install failed"; }
root=$stage$prefix

for file in bin/folivo bin/folivo-script lib/folivo/bin/folivo lib/folivo/plugins/FolivoOCR \
    lib/folivo/plugins/AnnotationPrintAccessory.so lib/folivo/plugins/OcrPrefsPane.so \
    lib/folivo/lib/libfolivo_platform.so "share/folivo/Scripts/Combine PDFs.sh" "share/folivo/Folivo Help/index.html" \
    share/applications/folivo.desktop share/icons/hicolor/scalable/apps/folivo.svg; do
  [ -e "$root/$file" ] || fail "$file was not installed"
done
# The commands are relative links, so the staged tree works where it is and where it goes.
[ "$(readlink "$root/bin/folivo")" = ../lib/folivo/bin/folivo ] || fail "bin/folivo links to $(readlink "$root/bin/folivo")"
# Nothing installed looks into the build tree for its libraries.
for file in lib/folivo/bin/folivo lib/folivo/bin/folivo-script lib/folivo/plugins/FolivoOCR lib/folivo/plugins/OcrPrefsPane.so; do
  paths=$(readelf -d "$root/$file" | grep -E 'R(UN)?PATH' || true)
  case $paths in *"$build"*) fail "$file still searches the build tree: $paths" ;; esac
done

entry=$root/share/applications/folivo.desktop
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx 'Exec="/opt/folivo-test/bin/folivo" %F' "$entry" || fail "the entry's Exec: $(grep ^Exec "$entry")"
grep -qx 'MimeType=application/pdf;' "$entry" || fail "the entry opens no PDF"
grep -qx 'Icon=folivo' "$entry" || fail "the entry names no icon"
grep -qx 'Name=FolivoPro' "$entry" || fail "the entry's name: $(grep ^Name= "$entry")"

# Answered without a display.
version=$(env -u DISPLAY QT_QPA_PLATFORM= "$root/bin/folivo" --version) || fail "--version failed"
[[ $version =~ ^FolivoPro\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $version"
help=$(env -u DISPLAY QT_QPA_PLATFORM= "$root/bin/folivo" --help) || fail "--help failed"
for option in --password-file --verbose --version --help; do
  grep -q -- "$option" <<<"$help" || fail "--help does not tell $option"
done

# A wrong option is told with status 2 (once the toolkit has taken its own options out).
QT_QPA_PLATFORM=offscreen "$root/bin/folivo" --no-such-option >/dev/null 2>"$home/wrong.log"
status=$?
[ "$status" = 2 ] && grep -q "unknown option --no-such-option" "$home/wrong.log" || fail "a wrong option gave status $status: $(cat "$home/wrong.log")"

# The installed program opens a corpus file, as the installed folivo-script sees it.
pdf=$corpus/qpdf/V4.pdf
[ -f "$pdf" ] || fail "no corpus file $pdf"
expected=$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')
cat >"$home/run.sh" <<'RUN'
"$ROOT/bin/folivo" "$PDF" >"$HOME/folivo.log" 2>&1 &
program=$!
pages=
for _ in $(seq 1 600); do
  pages=$("$ROOT/bin/folivo-script" pages "$PDF" 2>/dev/null) && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
echo "${pages:-none}"
"$ROOT/bin/folivo-script" documents 2>&1
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null
exit 0
RUN
answer=$(cd "$home" && HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  XDG_RUNTIME_DIR= QT_QPA_PLATFORM=offscreen ROOT=$root PDF=$pdf dbus-run-session -- bash "$home/run.sh")
pages=$(head -n1 <<<"$answer")
[ "$pages" = "$expected" ] || { cat "$home/folivo.log" >&2; fail "the installed program answered '$answer', not $expected pages"; }

make -s -C "$source" uninstall DESTDIR="$stage" PREFIX="$prefix" >/dev/null || fail "make uninstall failed"
left=$(find "$stage" -type f -o -type l)
[ -z "$left" ] || fail "make uninstall left: $left"
echo "install-test: installed, opened $pdf ($pages pages), uninstalled"
