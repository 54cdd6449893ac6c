#pragma once
// Small files for page-text tests: fonts whose encodings lie in their programs or whose names do
// not fit them, right-to-left ToUnicode maps, a form that borrows its caller's fonts, and text
// shown upright, turned or letter by letter. The engine's reading rows and the window's rows
// build their pages from the same fonts.
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <vector>

namespace pagetextpdf {

inline QByteArray widthsFrom(int first, int last, int space = 250)
{
    QByteArray widths;
    for (int code = first; code <= last; ++code)
        widths += code == 32 ? " " + QByteArray::number(space) : QByteArray(" 500");
    return "/FirstChar " + QByteArray::number(first) + " /LastChar " + QByteArray::number(last) + " /Widths [" + widths + "]";
}

// The clear-text part of a Type 1 program whose own encoding puts the fi ligature at code 12,
// as TeX's fonts do; the encrypted part is not needed to read the encoding.
inline const QByteArray kType1Program = "%!PS-AdobeFont-1.0: CMR10 003.002\n"
                                 "/FontName /CMR10 def\n/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
                                 "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                                 "dup 12 /fi put\ndup 32 /space put\ndup 97 /a put\ndup 101 /e put\ndup 108 /l put\ndup 110 /n put\ndup 100 /d put\n"
                                 "readonly def\ncurrentdict end\ncurrentfile eexec\n";

// The same for a program that names the expert set as its encoding, as expert fonts of small
// capitals and old-style figures do.
inline const QByteArray kExpertType1Program = "%!PS-AdobeFont-1.0: Tiny-Expert 001.000\n"
                                       "/FontName /Tiny-Expert def\n/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
                                       "/Encoding ExpertEncoding def\ncurrentdict end\ncurrentfile eexec\n";

// A bare CFF program (what a FontFile3 holds); every glyph draws nothing. Offsets in the Top
// DICT are written as five-byte integers so the layout is known before they are.
struct CffShape {
    // Glyphs 1..n by string id (by CID in a CID-keyed program), or, with a predefined charset
    // (0 ISOAdobe, 1 Expert, 2 Expert Subset), that many glyphs.
    std::vector<int> sids;
    int predefinedCharset = -1;
    int glyphs = 0;
    // The code of each glyph from 1 on (an encoding of format 0); none: the standard encoding,
    // or with expertEncoding the predefined expert one.
    QByteArray codes;
    bool expertEncoding = false;
    std::vector<QByteArray> strings;
    // A CID-keyed program's ROS, by its two strings.
    QByteArray registry, ordering;
};

inline QByteArray cffProgram(const CffShape &shape)
{
    const auto index = [](const std::vector<QByteArray> &items) {
        QByteArray out;
        out.append(char(items.size() >> 8)).append(char(items.size() & 0xff));
        if (items.empty())
            return out;
        out.append(char(1));
        int offset = 1;
        out.append(char(offset));
        for (const QByteArray &item : items)
            out.append(char(offset += int(item.size())));
        for (const QByteArray &item : items)
            out += item;
        return out;
    };
    const auto int32 = [](int value) {
        return QByteArray(1, char(29)) + char(value >> 24) + char(value >> 16 & 0xff) + char(value >> 8 & 0xff) + char(value & 0xff);
    };
    std::vector<QByteArray> strings = shape.strings;
    const bool cidKeyed = !shape.registry.isEmpty();
    if (cidKeyed)
        strings.insert(strings.end(), {shape.registry, shape.ordering});
    const int glyphs = shape.predefinedCharset >= 0 ? shape.glyphs : int(shape.sids.size());
    const QByteArray header("\x01\x00\x04\x01", 4);
    const QByteArray names = index({"Tiny"});
    const QByteArray stringIndex = index(strings);
    const QByteArray globalSubrs = index({});
    // The Top DICT: five-byte integers and their operators (ROS, charset, encoding,
    // CharStrings, Private), then the private dict's one-byte size.
    const bool encodingEntry = !shape.codes.isEmpty() || shape.expertEncoding;
    const int topLength = (cidKeyed ? 3 * 5 + 2 : 0) + 4 * 5 + 4 + 1 + (encodingEntry ? 0 : -6);
    const int topSize = 5 + topLength;
    const int charsetAt = int(header.size() + names.size()) + topSize + int(stringIndex.size() + globalSubrs.size());
    QByteArray charset;
    if (shape.predefinedCharset < 0) {
        charset.append(char(0));
        for (int sid : shape.sids)
            charset.append(char(sid >> 8)).append(char(sid & 0xff));
    }
    const int encodingAt = charsetAt + int(charset.size());
    const QByteArray encoding = shape.codes.isEmpty() ? QByteArray() : QByteArray(1, char(0)) + char(shape.codes.size()) + shape.codes;
    const int charStringsAt = encodingAt + int(encoding.size());
    const QByteArray charStrings = index(std::vector<QByteArray>(size_t(glyphs + 1), QByteArray(1, char(14))));
    const int privateAt = charStringsAt + int(charStrings.size());
    const QByteArray privateDict("\x8b\x14", 2); // 0 defaultWidthX
    QByteArray top;
    if (cidKeyed)
        top += int32(391 + int(shape.strings.size())) + int32(392 + int(shape.strings.size())) + int32(0) + char(12) + char(30);
    top += int32(shape.predefinedCharset >= 0 ? shape.predefinedCharset : charsetAt) + char(15);
    if (encodingEntry)
        top += int32(shape.expertEncoding ? 1 : encodingAt) + char(16);
    top += int32(charStringsAt) + char(17) + char(139 + privateDict.size()) + int32(privateAt) + char(18);
    const QByteArray topIndex = index({top});
    EXPECT_EQ(topIndex.size(), topSize);
    return header + names + topIndex + stringIndex + globalSubrs + charset + encoding + charStrings + privateDict;
}

// Its own encoding puts the fi ligature at code 12 and a glyph named by its String INDEX
// ("Euro", no standard string) at code 128.
inline QByteArray cffProgram()
{
    // Glyphs 1..8: fi l e space a n d Euro, by string id (391 is the first of the program's own).
    return cffProgram({.sids = {109, 77, 70, 1, 66, 79, 69, 391}, .codes = QByteArray("\x0c" "le and", 7) + char(0x80), .strings = {"Euro"}});
}

// A CID-keyed program of the Adobe-Japan1 collection: glyphs 1..3 are CIDs 34..36 (A, B, C).
inline QByteArray cidKeyedCffProgram() { return cffProgram({.sids = {34, 35, 36}, .registry = "Adobe", .ordering = "Japan1"}); }

// A name-keyed program such as writers put in a CID font: glyphs 1..6 are o, fi, c, e, space
// and Euro (a string of its own).
inline QByteArray nameKeyedCffProgram() { return cffProgram({.sids = {80, 109, 68, 70, 1, 391}, .strings = {"Euro"}}); }

// An expert font: the Expert charset's glyphs 1 (space), 46 (fi), 48 (ffi) and 101 (onehalf)
// at codes 32, 1, 2 and 3, the glyphs between at codes from 0x80 on.
inline QByteArray expertCffProgram()
{
    QByteArray codes(101, char(0));
    for (int k = 0; k < codes.size(); ++k)
        codes[k] = char(0x80 + k);
    codes[0] = ' ';
    codes[45] = char(1);
    codes[47] = char(2);
    codes[100] = char(3);
    return cffProgram({.predefinedCharset = 1, .glyphs = int(codes.size()), .codes = codes});
}

// An expert font whose codes are those of the predefined expert encoding.
inline QByteArray expertEncodedCffProgram() { return cffProgram({.predefinedCharset = 1, .glyphs = 165, .expertEncoding = true}); }

// F1: Helvetica by name with widths (the space 0.25 em, the rest 0.5 em). F2: an embedded Type 1
// program without Encoding or ToUnicode. F3: code 32 draws an underscore. F4: a ToUnicode that
// maps A and B only. F5: a simple TrueType font named /Identity-H as its Encoding. Fm1: a form
// whose own resources hold no font. F6: a TrueType font whose ToUnicode gives Hebrew letters
// for A..Z (A alef .. Z shin, in the order of the alphabet), Arabic ones for codes 0xC1..0xD7,
// marks and explicit formatting characters of direction for 0x80..0x87 (RLM, LRM, RLE, PDF,
// RLO, RLI, PDI, LRI) and itself for the rest of ASCII. F7: an embedded CFF program without Encoding or ToUnicode.
// F8: the same with an expert program. F9 and F10: composite fonts (Identity-H, an
// Adobe-Identity collection, no ToUnicode) with a CID-keyed and a name-keyed program. F11: a
// font named by its /MacExpertEncoding, F12 a CFF program of the predefined expert encoding, F13
// a Type 1 program whose clear text names the expert encoding.
inline PdfBuilder page(const QByteArray &content, const QByteArray &box = "/MediaBox [0 0 612 792]")
{
    PdfBuilder b = PdfBuilder::withPages(1, box + " /Contents 5 0 R /Resources << /Font << /F1 10 0 R /F2 11 0 R /F3 12 0 R"
                                                  " /F4 13 0 R /F5 14 0 R /F6 17 0 R /F7 16 0 R"
                                                  " /F8 25 0 R /F9 27 0 R /F10 30 0 R /F11 33 0 R /F12 34 0 R /F13 36 0 R >> /XObject << /Fm1 15 0 R >> >>");
    b.add(5, pdfStream(content));
    b.add(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widthsFrom(32, 126) + " >>");
    b.add(11, "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 " + widthsFrom(0, 127, 500)
                  + " /FontDescriptor << /Type /FontDescriptor /FontName /CMR10 /Flags 4 /FontBBox [0 -250 1000 750]"
                    " /ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 /FontFile 20 0 R >> >>");
    b.add(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + widthsFrom(32, 126, 500)
                  + " /Encoding << /Differences [32 /underscore] >> >>");
    b.add(13, "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT " + widthsFrom(1, 126) + " /ToUnicode 21 0 R >>");
    b.add(14, "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT " + widthsFrom(32, 126)
                  + " /Encoding /Identity-H /ToUnicode 22 0 R >>");
    const QByteArray form = "BT /F1 10 Tf 100 600 Td (inform) Tj ET";
    b.add(15, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /ProcSet [/PDF /Text] >> /Length "
                  + QByteArray::number(form.size()) + " >>\nstream\n" + form + "\nendstream");
    b.add(17, "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT " + widthsFrom(32, 0xD7) + " /ToUnicode 24 0 R >>");
    b.add(24, pdfStream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n"
                     "5 beginbfrange <20> <40> <0020> <41> <5A> <05D0> <5B> <7E> <005B> <C1> <D3> <0628> <D4> <D4> <0627>\n"
                     "endbfrange 3 beginbfchar <D5> <0644> <D6> <0645> <D7> <0643> endbfchar\n"
                     "8 beginbfchar <80> <200F> <81> <200E> <82> <202B> <83> <202C> <84> <202E> <85> <2067> <86> <2069>"
                     " <87> <2066> endbfchar\n"
                     "endcmap CMapName currentdict /CMap defineresource pop end end"));
    b.add(16, "<< /Type /Font /Subtype /Type1 /BaseFont /Tiny " + widthsFrom(0, 128, 500)
                  + " /FontDescriptor << /Type /FontDescriptor /FontName /Tiny /Flags 4 /FontBBox [0 -250 1000 750]"
                    " /ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 /FontFile3 23 0 R >> >>");
    const QByteArray cff = cffProgram();
    b.add(23, "<< /Subtype /Type1C /Length " + QByteArray::number(cff.size()) + " >>\nstream\n" + cff + "\nendstream");
    const QByteArray descriptor = " /FontDescriptor << /Type /FontDescriptor /FontName /Tiny /Flags 4 /FontBBox [0 -250 1000 750]"
                                  " /ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 /FontFile3 ";
    const auto program = [&](int number, const QByteArray &subtype, const QByteArray &data) {
        b.add(number, "<< /Subtype /" + subtype + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream");
    };
    b.add(25, "<< /Type /Font /Subtype /Type1 /BaseFont /Tiny " + widthsFrom(0, 0xE4, 500) + descriptor + "26 0 R >> >>");
    program(26, "Type1C", expertCffProgram());
    const auto composite = [&](int number, const QByteArray &data) {
        b.add(number, "<< /Type /Font /Subtype /Type0 /BaseFont /Tiny /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(number + 1)
                          + " 0 R] >>");
        b.add(number + 1, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Tiny /DW 500 /CIDSystemInfo << /Registry (Adobe)"
                          " /Ordering (Identity) /Supplement 0 >>" + descriptor + QByteArray::number(number + 2) + " 0 R >> >>");
        program(number + 2, "CIDFontType0C", data);
    };
    b.add(33, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman " + widthsFrom(32, 0xFA, 500) + " /Encoding /MacExpertEncoding >>");
    b.add(34, "<< /Type /Font /Subtype /Type1 /BaseFont /Tiny " + widthsFrom(32, 0xFA, 500) + descriptor + "35 0 R >> >>");
    program(35, "Type1C", expertEncodedCffProgram());
    b.add(36, "<< /Type /Font /Subtype /Type1 /BaseFont /Tiny-Expert " + widthsFrom(32, 0xFA, 500)
                  + " /FontDescriptor << /Type /FontDescriptor /FontName /Tiny-Expert /Flags 4 /FontBBox [0 -250 1000 750]"
                    " /ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 /FontFile 37 0 R >> >>");
    b.add(37, "<< /Length1 " + QByteArray::number(kExpertType1Program.size()) + " /Length2 0 /Length3 0 /Length "
                  + QByteArray::number(kExpertType1Program.size()) + " >>\nstream\n" + kExpertType1Program + "\nendstream");
    composite(27, cidKeyedCffProgram());
    composite(30, nameKeyedCffProgram());
    b.add(20, "<< /Length1 " + QByteArray::number(kType1Program.size()) + " /Length2 0 /Length3 0 /Length "
                  + QByteArray::number(kType1Program.size()) + " >>\nstream\n" + kType1Program + "\nendstream");
    b.add(21, pdfStream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n"
                     "2 beginbfchar <41> <0041> <42> <0042> endbfchar\n"
                     "endcmap CMapName currentdict /CMap defineresource pop end end"));
    b.add(22, pdfStream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n"
                     "1 beginbfrange <20> <7E> <0020> endbfrange\n"
                     "endcmap CMapName currentdict /CMap defineresource pop end end"));
    return b;
}

inline QByteArray at(double x, double y, const QByteArray &show, const QByteArray &font = "/F1 10 Tf")
{
    return "BT " + font + ' ' + QByteArray::number(x) + ' ' + QByteArray::number(y) + " Td " + show + " ET\n";
}

// `show` in text turned by `matrix` (without its translation), starting at y 500: turned half
// round from x 300 unless told.
inline QByteArray turned(const QByteArray &show, const QByteArray &matrix = "-1 0 0 -1", double x = 300,
                  const QByteArray &font = "/F1 10 Tf")
{
    return "BT " + font + ' ' + matrix + ' ' + QByteArray::number(x) + " 500 Tm " + show + " ET\n";
}

// Text turned a quarter: going up the page, and going down it.
inline const QByteArray kUp = "0 1 -1 0";
inline const QByteArray kDown = "0 -1 1 0";

// Each letter of `text` shown on its own ("(h) Tj (e) Tj").
inline QByteArray eachLetter(const QByteArray &text)
{
    QByteArray shows;
    for (char c : text)
        shows += (shows.isEmpty() ? "(" : " (") + QByteArray(1, c) + ") Tj";
    return shows;
}

} // namespace pagetextpdf
