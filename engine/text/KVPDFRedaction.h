#pragma once
// What redaction asks of a page before it removes anything, and the edits that take out what the
// page says about removed text besides showing it.
//
// Redaction must never report success while the file still holds what the user chose to remove.
// Where the engine cannot be sure it sees everything under a box, it refuses instead of guessing,
// and the caller changes nothing.
//
// Coordinates: the page's text space, as the prepared page text uses it (KVPDFBaseline::bounds):
// the unturned page, the crop box's lower-left corner at the origin, y up.
//
// Threads: the one thread that edits the document, with no reader of the page running.
#include "KVPDFBaseline.h"

#include <QRectF>
#include <QString>

#include <vector>

class KVPDFPage;

enum class KVPDFRedactionRefusal {
    None,
    InlineImage,    // an inline image (BI ... EI) meets a box: its samples cannot be painted
    NotDecoded,     // a content stream or a form the page draws did not decode completely
    UnreadableFont, // text meeting a box is shown in a font whose codes cannot be read
};

struct KVPDFRedactionCheck {
    KVPDFRedactionRefusal refusal = KVPDFRedactionRefusal::None;
    // For the log: which stream, form or font, in a few words.
    QString detail;
    bool ok() const { return refusal == KVPDFRedactionRefusal::None; }
};

// Whether everything the page draws under `boxes` can be redacted. Prepares the page for selection
// when it has not been. An empty list of boxes is always ok, and a box without area counts as
// none (one whose numbers are not finite covers the whole page). Refuses, first to last:
// - NotDecoded, wherever the boxes are: a content stream of the page (each part of an array)
//   or a form drawn by the content, at any depth, whose filters stopped before its end; a
//   join of the parts stopped at its cap; a form not drawn (nested too deep, over the data
//   budget, or whose dictionary cannot be read); an inline image without its end; content with
//   so many faults that interpreting it stopped. What was not read may lie anywhere.
// - InlineImage: an inline image (in the page's content or a form's) whose box, the unit
//   square under the CTM at its BI, meets a box with area. Clipping is not looked at.
// - UnreadableFont: a run whose font was not found (its text is null) or that has no font and
//   shows something, whose box meets a box: its measured box, else one em above and below its
//   baseline and one em along it for each byte of its operand.
// Changes nothing in the document; answers after the first refusal found, logged with its
// detail.
KVPDFRedactionCheck KVPDFCheckRedaction(KVPDFPage &page, const std::vector<QRectF> &boxes);

// Edits that take /ActualText, /Alt and /E out of the marked content (BDC ... EMC, in the same
// stream, at any depth) around each run that `clearing` removes: a text extractor would otherwise
// read the removed words from them. An inline property list loses those entries in place; one
// named from the resources (/Tag /Name BDC) is written inline instead, without them, so other
// uses of the named list stay as they were (its entries written directly; a stream among them
// left out). A sequence counts as around a removed run when a range of `clearing` in the same
// stream, for the same placement, meets what lies between its BDC and its EMC (the end of the
// data when it has none): a run only partly selected is removed whole, and its sequence's text
// goes with it. Marked content around the Do of a form that draws such a run (at any depth,
// KVPDFTextBlob::placement) counts too. BMC and lists without those keys are left alone. Each
// edit names the stream holding the sequence and the placement it is drawn by, so that a
// form's copy made for that placement (KVPDFApplyContentEdits) takes it. None of the edits overlaps a range of `clearing` or
// another edit of the same stream; the caller applies them together with `clearing`. Content
// that cannot be read gives no edits (logged); KVPDFCheckRedaction refuses such pages first.
std::vector<KVPDFEditRecord> KVPDFMarkedContentEdits(KVPDFPage &page, const std::vector<KVPDFEditRecord> &clearing);
