#pragma once
// The text boxes a text correction puts where it took lines out of the page's content, so the
// user edits the words in place: one box per column or block, over the lines it replaces, in the
// page's own fonts, sizes and colours, tightened by kerning until it fits their width.
//
// Threads: main thread, like the page and its imprints.
#include "KVPDFPageString.h"

#include <QRectF>

#include <memory>
#include <vector>

class JXFolivoPage;
class JXFolivoTextImprint;
class QTextDocument;

class JXFolivoCorrectionBoxes {
public:
    struct Line {
        // The line's clearing rectangle (KVPDFBaseline::rectForClearing): the page's text space,
        // unturned, the crop box's lower-left corner at the origin, y up.
        QRectF rect;
        // The line's text with the page string's attributes, its line break included.
        KVPDFPageString text;
    };
    // Boxes for `lines`, in reading order: a new box starts where a line lies higher than the one
    // before it (a new column or block). Each holds its lines' text without one trailing line
    // break and is placed over the union of their rectangles (2 points more below and to the
    // right), turned into the page's own coordinates; on a turned page the box turns with the
    // lines, so its text runs along them. Its text is kerned by kerningToFit to the union's
    // width. The boxes are made for `page` but not put on it. Empty for no lines.
    static std::vector<std::shared_ptr<JXFolivoTextImprint>> boxesForLines(JXFolivoPage &page, const std::vector<Line> &lines);

    // Lowers the kerning of the whole text in steps of kKerningStep while its laid-out width
    // exceeds `width`, never below kKerningFloor (text that does not fit even then stays as wide
    // as it is). Answers the kerning set.
    static double kerningToFit(QTextDocument &text, double width);
    static constexpr double kKerningStep = 0.05;
    static constexpr double kKerningFloor = -2.0;
};
