#!/bin/sh
# Remakes gs-title-t1.pdf: one small page made by Ghostscript's pdfwrite, whose Info has Title
# "T1" and Creator "Other" (set by pdfmark) and whose XMP packet Ghostscript writes from them
# (dc:title, dc:creator, xmp:CreatorTool, xmp:CreateDate and xmp:ModifyDate as elements,
# pdf:Producer as an attribute). Run from this folder.
set -e
cat > /tmp/gs-title-t1.ps <<'PS'
%!PS
[ /Title (T1) /Creator (Other) /Author (A1) /DOCINFO pdfmark
<< /PageSize [200 100] >> setpagedevice
/Helvetica findfont 12 scalefont setfont
20 40 moveto (Document information) show
showpage
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dCompressStreams=false \
   -sOutputFile=gs-title-t1.pdf /tmp/gs-title-t1.ps
rm -f /tmp/gs-title-t1.ps
