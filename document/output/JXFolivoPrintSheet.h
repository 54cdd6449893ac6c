#pragma once
// Where a printed page goes on its sheet. A sheet is the paper: each page of a print job is
// drawn on one sheet of the paper's size, centred, turned a quarter counter-clockwise when
// orientation adjust finds page and paper of opposite orientations, and shrunk (never
// enlarged) to fit when reduce to fit is on; what falls outside the sheet is cut. With notes
// the printed area is half as high again as the page, the page in its upper two thirds and the
// notes table below it.
//
// Coordinates: the page in its own coordinates as shown (points, origin at its lower-left
// corner, y up), the sheet likewise (origin at the paper's lower-left corner). Pure functions of
// their arguments; any thread. Sizes that are empty or not finite give the identity transform
// and a rectangle of the paper (nothing sensible to place), never a division by zero.
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>

// The five print options as they act: what the print in progress chose, else the defaults.
struct JXFolivoPrintOptions {
    bool comments = false;
    bool notes = false;
    bool imprintsOnly = false;
    bool reduceToFit = true;
    bool orientationAdjust = true;
    bool operator==(const JXFolivoPrintOptions &) const = default;
};

// What a print's options panel holds: a value per option, or none where it holds no value
// (the option then acts as its default).
struct JXFolivoPrintSettings {
    std::optional<bool> comments;
    std::optional<bool> notes;
    std::optional<bool> imprintsOnly;
    std::optional<bool> reduceToFit;
    std::optional<bool> orientationAdjust;

    JXFolivoPrintOptions options() const;
};

namespace JXFolivoPrintSheet {

// The printed area of a page: its size, half as high again with notes.
QSizeF printedSize(QSizeF page, const JXFolivoPrintOptions &options);
// Whether the page is turned a quarter on the paper: orientation adjust is on and one of the
// printed area and the paper is wider than high while the other is higher than wide.
bool turns(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options);
// The rectangle a printer is asked to print for the page: the printed area, its sides
// exchanged when it turns, at least as wide and high as the paper.
QRectF rectForPage(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options);
// The factor the printed area is drawn at: 1, or less with reduce to fit when the area (turned
// when it turns) is wider or higher than the paper. Worked in single precision, as the
// placement of earlier versions was, so sheets match theirs to the last digit.
double fitFactor(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options);
// Maps the printed area (origin at its lower-left corner) onto the sheet: centred on the paper,
// turned when it turns, scaled by fitFactor.
QTransform areaTransform(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options);
// Maps the page onto the sheet: areaTransform, with notes moved up by half the page's height so
// the page stands above its notes.
QTransform pageTransform(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options);

} // namespace JXFolivoPrintSheet
