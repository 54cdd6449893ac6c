#pragma once
// The field appearance pipeline: turns page 0 of a one-page PDF that the program rendered for a
// form field (QPdfWriter output, or any other PDF producer's) into the parts of the field's
// appearance stream: the page's content with the field font named as the field's DA names it,
// the resources that content names, and the colours the field's dictionary asks for.
//
// The rendering is trusted for nothing but its shape as content: the colour operators it uses
// (gray, RGB, CMYK, "cs"/"scn" with named spaces), how many text runs and fonts it has, and the
// names of its resources are whatever the producer chose. So the transforms read the content
// as PDF tokens, never by searching for text:
// - the field font is the operand of the first Tf; renaming it replaces whole name tokens
//   outside strings, comments and inline image data, so "/F1" never touches "/F10";
// - colours are set by structure (recolor);
// - every resource the content names is kept (Font, ColorSpace, ExtGState, Pattern, Shading,
//   XObject, Properties), as a deep copy;
// - content is bytes: nothing is decoded as text, line ends and comments stay as they are
//   (a joined line would hide what follows a "%").
//
// The content functions are pure and may be called from any thread. fromRendering reads the
// rendering's objects (one thread at a time, like its document) and never throws: a rendering
// without page 0 or with content that does not decode gives nullopt, logged.
#include "KVColor.h"
#include "KVPDFObject.h"

#include <QByteArray>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class KVPDFAnnotationWidget;
class KVPDFDocument;
class KVPDFObjectDictionary;
class KVPDFObjectStream;

namespace kvpdf::fieldappearance {

// A colour as the three-number DeviceRGB array MK's BC and BG hold.
KVPDFObjectPtr rgbArray(const KVColor &color);

// The name token (with its slash, as written) of the font operand of the first Tf, or empty
// when the content has no Tf with a name operand.
QByteArray firstFontOperand(const QByteArray &content);

// `content` with every name token equal to `from` replaced by `to` (both with their slash;
// names compare with "#xx" escapes decoded). Strings, comments and inline image data are left
// alone; everything else keeps its bytes.
QByteArray renameName(const QByteArray &content, const QByteArray &from, const QByteArray &to);

// The names the content's tokens use, decoded, without slash: every name a resource lookup
// could mean (and some that are no resource, such as a marked-content tag).
std::set<QByteArray> namesUsed(const QByteArray &content);

// Whether readers draw `widget` from its value rather than from the look the file stores: it has
// a value to show (a text string or a list of them, not empty) and the form asks readers to
// draw every field (NeedAppearances), or the widget has no normal appearance, or the text its
// normal appearance shows is not its value (a value set after the look was drawn). That text
// is judged only where it reads as characters (no composite font) and the value could show as
// it is (no password, no format action, Latin-1 text); blanks do not count, and a list's value
// need only be among the rows its look shows. A look that draws a box alone, a look of states
// (a button's) and one whose text cannot be read count as showing the value. Reads only, from
// the widget's thread; a key or stream that cannot be read counts as absent.
bool lacksValue(const KVPDFAnnotationWidget &widget);

// The colours recolor sets; an absent one leaves those operators as the rendering wrote them.
struct Colors {
    std::optional<KVColor> text;       // fills that paint text
    std::optional<KVColor> background; // every other fill
    std::optional<KVColor> border;     // every stroke
    // Colours of fills outside text that are no background and keep the colour drawn: the lit
    // and shaded bands of a beveled or inset border. Matched within half a step of 8 bits a
    // component, as RGB, from a gray, RGB or CMYK operator or "sc"/"scn" with 1, 3 or 4 numbers.
    std::vector<KVColor> kept;
    // The component count of a colour space a "cs" or "CS" names by resource (the name without
    // slash): 1, 3 or 4 for a space whose values read as a device colour, 0 for one whose values
    // are no device colour (Indexed, Separation, DeviceN, Lab ...; an unknown name too). The
    // "sc"/"scn"/"SC"/"SCN" operators of such a space stay as drawn, and a fill in it is not
    // ours to change. Without it every space reads as a device space.
    std::function<int(const QByteArray &name)> spaceComponents;
};

// The resolver recolor takes for the content of a form or page with `resources`: DeviceGray,
// DeviceRGB and DeviceCMYK by name, an ICCBased space by its N; everything else 0.
std::function<int(const QByteArray &name)> spaceComponentsIn(const std::shared_ptr<KVPDFObjectDictionary> &resources);

// Sets the colours by what they paint. A stroke colour operator (G, RG, K, SC, SCN) takes the
// border colour. A fill colour operator (g, rg, k, sc, scn) inside BT ... ET takes the text
// colour; outside, it takes the text colour when what it is first used for is showing text
// (QPdfWriter sets a run's colour before its BT), and the background colour otherwise (a
// path fill, or no use at all) unless its colour is one of `kept`. Use follows q/Q: a colour
// restored by Q is the one set before q. The replacement is an RGB operator ("r g b rg", "r g b RG") in place of the
// operands and the operator, so what follows still sees a three-component colour space.
// Operators with a name operand (a pattern) are left alone, and so are those of a colour space
// that is no device space (Colors::spaceComponents).
QByteArray recolor(const QByteArray &content, const Colors &colors);

// What fromRendering gives the appearance builder.
struct Rendering {
    // The page's decoded content, the field font renamed.
    QByteArray content;
    // The page's media box: the appearance maps it onto the widget's box.
    QRectF mediaBox;
    // A new Resources dictionary holding deep copies of the entries the content names,
    // category by category (an empty category is left out); the font category names the field
    // font `resourceName`.
    std::shared_ptr<KVPDFObjectDictionary> resources;
    // The field font's name in `content` and `resources` (without slash): `resourceName`, or
    // the rendering's own name when it kept it; empty without a Tf.
    QByteArray fontName;
    // A reference to the copy of the field font, nullptr when the content has no Tf (the
    // content then keeps its own font names).
    KVPDFObjectPtr fontReference;
    // References among the copies: the new indirect objects the appearance reaches.
    std::vector<KVPDFObjectPtr> subobjects;
    // With shared copies: the rendering they were made from, which their direct objects name as
    // their document. Whoever keeps the resources keeps this too.
    std::shared_ptr<KVPDFDocument> source;
};

// Reads page 0 of `rendering`. The first Tf operand becomes "/" + `resourceName` unless that
// name is taken by another token of the content, in which case the rendering's own name stays
// and `resourceName` is not used; a resource the content names but which cannot be copied is
// left out, logged.
//
// With `shareCopies`, a rendering of the same bytes and `resourceName` as the last one read
// (a field's widgets given one value) takes the same copied indirect objects, each through a new
// reference in new dictionaries of its own; the copies are made afresh when an entry is direct or
// cannot be copied, when the bytes differ, and for a rendering not held by a shared_ptr or
// without bytes. The copies are never changed in place by the appearance builders.
std::optional<Rendering> fromRendering(KVPDFDocument &rendering, const QByteArray &resourceName, bool shareCopies = false);

// A Form XObject showing the rendering at `frame` in page space, for the fields whose appearance
// keeps the rendering's own colours (buttons, choices): "q 1 0 0 1 x y cm ... Q" around the
// content (its media box mapped onto the frame's size), BBox the frame, Matrix the translation
// back to the origin, Resources the rendering's with ProcSet [/PDF /Text]. Flate-compressed;
// line ends are those of the document `owner` belongs to (a line feed without one).
//
// With `turn` (MK R: 90, 180 or 270) the rendering is drawn for the widget as it reads upright
// on its page, the frame's sides swapped for 90 and 270: BBox [0 0 w h] of that size, and Matrix
// the turn (turnedFormMatrix) that lays it onto the frame, as readers place a rotated field.
std::shared_ptr<KVPDFObjectStream> placedForm(const Rendering &rendering, const QRectF &frame, const KVPDFObjectDictionary *owner,
                                              int turn = 0);

// A quarter turn as MK R holds it, read as a number: 0, 90, 180 or 270, counter-clockwise. A
// value that is no multiple of 90 (or no number) is 0, as readers take it.
int quarterTurn(double r);
// The Matrix of a form whose BBox is [0 0 size] for a widget MK R turns by `turn`: the box
// turned counter-clockwise about the origin and moved back to start at (0, 0), so it covers
// `size` transposed for 90 and 270. The identity for 0.
QTransform turnedFormMatrix(int turn, QSizeF size);
// The size a form's BBox takes for a widget of Rect size `rect` that MK R turns by `turn`.
QSizeF turnedFormSize(int turn, QSizeF rect);
}
