#pragma once
// What one text correction or redaction does to one page, worked out before anything changes:
// the edits of the page's content streams, the imprints laid where the text was, the areas of
// the page images to paint, and where the focus goes afterwards. The view applies a plan
// (JXFolivoDocDisplay::correctText) as one undoable step; tests drive the planner directly.
//
// Operations: 1 correct (the selected lines leave the content and come back as editable text
// boxes), 2 replace (the same, the selected characters replaced by a given string), 3 redact by
// blocking (the selected characters leave the content under a black box), 4 redact by erasing
// (the same under a white box the view does not put on the page).
//
// A redaction takes out every glyph of the selection and nothing else. The engine clears whole
// show operations, so a redaction first rewrites the shows it touches into one operation per
// character (normalisingEdits); the view applies those, the page is read again, and only then
// is the plan made, its ranges pointing into the rewritten streams. The rectangle form removes
// every glyph the rectangle meets, a glyph only partly under it included
// (KVPDFBaseline::charRangeMeetingRect), and paints the page images under it whatever the
// text's alpha; a character selection paints them under redaction boxes too, and under a
// correction only when its text is invisible (a recognised scan). Annotations whose bounds meet
// a redaction box are named in the plan: their appearances would draw the words again.
//
// Coordinates: the page's own (the imprints'), the visible area from (0, 0), y up, turned by the
// page's rotation; the engine's text space is converted through JXFolivoTextSelection.
//
// Bad input: a page without an engine page, or a character target that meets no character gives
// an empty plan (no edits, no imprints); a rectangle that meets no glyph gives its box and no
// edits. Character indices past the page text are held to its last character.
//
// Threads: main thread, like the page. Planning prepares the engine page for selection; the
// normalising pass also resets its content.
#include "KVPDFBaseline.h"
#include "KVPDFObject.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class JXFolivoImprint;
class JXFolivoPage;
class JXFolivoTextImprint;

class JXFolivoCorrection {
public:
    enum Operation : int { kCorrect = 1, kReplace = 2, kBlock = 3, kErase = 4 };
    static bool isRedaction(int operation) { return operation == kBlock || operation == kErase; }
    static bool isValidOperation(int operation) { return operation >= kCorrect && operation <= kErase; }

    // What the operation acts on in one page: characters `first` to `last` of the page text
    // (both included; INT64_MAX for "to the end"), or, when `rect` is set, every glyph meeting
    // that rectangle (page coordinates; redaction only).
    struct Target {
        int64_t first = 0;
        int64_t last = INT64_MAX;
        std::optional<QRectF> rect;
    };

    struct Plan {
        int operation = kCorrect;
        // Sorted (sortEdits); for a redaction the marked-content edits are among them.
        std::vector<KVPDFEditRecord> content;
        // Text boxes (1, 2) or filled boxes (3 black, 4 white), made for the page, not on it.
        std::vector<std::shared_ptr<JXFolivoImprint>> imprints;
        // Where text goes, in the engine's text space: what KVPDFCheckRedaction looks under.
        std::vector<QRectF> textBoxes;
        // The same areas in page coordinates, and whether the page images under them are painted.
        std::vector<QRectF> areas;
        bool paintsImages = false;
        // The fill alpha of the first selected run, 0 when it is invisible.
        double alpha = 1;
        // The selected characters within the first text box; not found for a rectangle.
        KVPDFRange selectRange{uint64_t(KVPDFNotFound), 0};
        QString replacement;
        // Annotations of the page whose bounds meet a redaction box.
        std::vector<std::shared_ptr<JXFolivoImprint>> annotations;
        // Nothing to do. A rectangle meeting no glyph still lays its box, paints the images and
        // takes off the annotations under it.
        bool isEmpty() const { return content.empty() && imprints.empty() && annotations.empty(); }
    };

    // The text-space boxes `target` covers on the page as it is now: per line, the rectangle of
    // the selected characters, or the rectangle itself for the rectangle form. For the redaction
    // check, before anything changes. Empty when the target meets no character.
    static std::vector<QRectF> targetBoxes(JXFolivoPage &page, int operation, const Target &target);
    // The rewrite of every show a redaction of `target` touches into one show per character;
    // empty for a correction or when there is nothing to rewrite. Leaves the engine page reset
    // without a rewrites table; the caller applies the edits and the page reads them again.
    static std::vector<KVPDFEditRecord> normalisingEdits(JXFolivoPage &page, int operation, const Target &target);
    // Character indices of `target` in `before` moved to the same characters of `after`, the
    // page text once its shows are rewritten: the rewrite keeps every character but may part
    // lines and words anew, so only what is not white space is matched, in order. None when the
    // two differ in anything but white space, or when the target holds no such character; a
    // rectangle target stays as it is.
    static std::optional<Target> targetInRewrittenText(const QString &before, const QString &after, const Target &target);
    // The same on the page once its shows are rewritten, when the rewrite also changed the order
    // the page reads in (one show per character may part its lines anew, a word going after
    // another line): of the places in the new text holding the target's characters, the one
    // whose boxes meet `boxesBefore` (targetBoxes before the rewrite) most. None when no place
    // holds them or none meets those boxes.
    static std::optional<Target> targetInRewrittenPage(JXFolivoPage &page, int operation, const QString &before,
                                                       const Target &target, const std::vector<QRectF> &boxesBefore);
    // The plan on the page as it is now (after the normalising edits, for a redaction).
    static Plan plan(JXFolivoPage &page, int operation, const Target &target, const QString &replacement = {});

    // Redaction of text this program draws from a text of its own (a text box, free text, a
    // text field's value): the `length` characters at `location` become spaces, as many as
    // cover the word's width, by undoable changes of the object's text (JXFolivoTextImprint::
    // replaceCharacters), so the words after them keep their place. Answers the boxes to lay
    // over those spaces (black for 3; none for 4, which leaves the place empty), made for the
    // object's page, not on it; the caller adds them in the same step. Over a free text or a
    // field the boxes are square annotations, which readers draw over it; over a text box they
    // are drawn in the page's content as a text box is. None, nothing changed, for another operation, a range
    // outside the text, an object without a page, or a change the object refuses (a field's
    // rules, the document's permissions).
    static std::optional<std::vector<std::shared_ptr<JXFolivoImprint>>> redactInText(JXFolivoTextImprint &object, int location,
                                                                                     int length, int operation);

    // By stream (its address, ascending), then by range start, descending: applying them from
    // first to last never moves a range not yet applied.
    static void sortEdits(std::vector<KVPDFEditRecord> &edits);
    // A rectangle of the engine's text space in the page's own coordinates, and back.
    static QRectF pageRectForTextRect(const JXFolivoPage &page, const QRectF &rect);
    static QRectF textRectForPageRect(const JXFolivoPage &page, const QRectF &rect);
};
