# Sourced by the long-file benchmarks beside bench/long-file.sh: "$work/scan.pdf", a scan-like
# long file of SCAN_PAGES pages (default 1,400), each one greyscale JPEG of 1700 x 2200 pixels
# (about 74 KB, made once by ImageMagick), about 100 MB in all (bench/long-scan.py). Needs $work
# and $NAME; sets SCAN_PAGES and SCAN_BYTES.
command -v convert >/dev/null || { echo "$NAME: ImageMagick's convert missing"; exit 1; }
convert -seed 7 -size 1700x2200 plasma:grey50-grey70 -colorspace gray -blur 0x1 -quality 35 "$work/scan-page.jpg"
python3 "$(dirname "${BASH_SOURCE[0]}")/long-scan.py" "$work/scan-page.jpg" "$work/scan.pdf" "${SCAN_PAGES:-1400}"
SCAN_PAGES=$(qpdf --show-npages "$work/scan.pdf")
SCAN_BYTES=$(stat -c %s "$work/scan.pdf")
