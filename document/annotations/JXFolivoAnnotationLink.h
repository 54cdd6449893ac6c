#pragma once
// A link on a page: the stroke imprint over one engine link annotation (KVPDFAnnotationLink),
// a rectangle leading to a page of this document (kind 1), a web address (kind 2) or another
// file (kind 3); kind 0 (any other action) is shown but never followed. The engine link is the
// only record of the target, border width and colour: the imprint never renders PDF data, and
// a re-rendering only moves and sizes the engine link and stores the imprint's dictionary
// (the stroke imprint's keys plus "link" = "link", which the imprint factory recognises).
//
// Drawing: on the screen only (printing and PDF output leave links out). A link of another
// program's file (its record keeps no dictionary of ours) shows the border the file states
// (KVPDFAnnotationLink::fileBorder): along its box's edges, dashed or an underline as stated,
// black without C and nothing for an empty C. One of ours shows the unrotated box filled with the fill colour when there
// is one and outlined in the colour at the border width when the width is above 0; without C it
// shows the engine's default link colour, which is answered, never written.
//
// The link counts as being created for its whole life, so the stroke imprint's own setters
// never render it; setColor and setStrokeWidthF write C and Border into the engine link.
//
// Clicks: the view hands a press with a point to edit (a file link beeps, any other opens the
// link sheet through the host) and without one to follow. A tracked click (mouseDown,
// mouseDragged, mouseUp) follows the link when released inside the outline. Following a page
// link asks the host to show the page; addresses and files go through the host's link opener,
// whose rules keep a click from running anything (JXFolivoLinkOpener).
//
// The sheet's values are computed and applied here, so tests drive them without widgets:
// sheetFill() for the sheet's page or address and applySheetResult() for OK and Cancel.
//
// Ownership: the engine link is shared with the engine page; the imprint belongs to its page.
// Threads: the main thread only. Bad input: a page link whose page is gone is not followed
// and edits as page 1; a destination that makes no URL goes nowhere, silently.
#include "JXFolivoStrokeImprint.h"

#include <optional>

class KVPDFAnnotationLink;

class JXFolivoAnnotationLink : public JXFolivoStrokeImprint {
public:
    JXFolivoAnnotationLink();
    ~JXFolivoAnnotationLink() override;

    // A new link on `page` at the page's origin, 24 x 24 points: type 1 a page link to its own
    // page with Fit, any other type a web-address link with an empty address. The caller places
    // it over the dragged rectangle.
    static std::shared_ptr<JXFolivoAnnotationLink> linkWithType(int type, JXFolivoPage *page);
    // Scripting's new link: a web-address link with an empty address on no page, 24 x 24 at the
    // origin like a new link of the tool, taking the engine's border width and colour. Nothing
    // is written back while it is made; it joins a page through insertImprint.
    static std::shared_ptr<JXFolivoAnnotationLink> newForScripting();
    // Wraps the engine link without writing to it; a record that is no link keeps the stroke
    // imprint's reading (a stored dictionary without its annotation).
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationLink"); }
    QString description() const override;
    std::shared_ptr<KVPDFAnnotationLink> link() const;
    std::shared_ptr<JXFolivoImprint> copy() const override;

    // ---- Border --------------------------------------------------------------------------------
    void setColor(const QColor &color) override;
    void setStrokeWidthF(double width);

    // ---- Drawing and re-rendering ---------------------------------------------------------------
    void draw(QPainter &painter) override;
    QPainterPath selectionOutlinePath() const override { return {}; }
    void rerenderIntoRecord(const QRectF &rect) override;
    QVariantMap saveDictionary() override;

    // ---- Clicks ---------------------------------------------------------------------------------
    void assignViews(JXEditorHost *host, const QPointF *pagePoint, int clickCount, size_t pageNo) override;
    void mouseDown(JXEditorHost *host, QPointF pagePoint, int clickCount) override;
    void mouseDragged(JXEditorHost *host, QPointF pagePoint) override;
    void mouseUp(JXEditorHost *host, QPointF pagePoint, int clickCount) override;
    bool isMouseDown() const { return m_mouseDown; }
    bool isMouseInside() const { return m_mouseInside; }
    // Follows the link: a page link through host->linkForwardToPage, an address or file through
    // host->linkOpener(). Nothing without host, for kind 0, or for a page no longer in the
    // document.
    void follow(JXEditorHost *host);

    // ---- The link sheet -------------------------------------------------------------------------
    struct SheetFill {
        bool page = false; // the page tab; else the address tab
        int pageNumber = 0; // 1-based; 0 for an address
        QString url;
        int max = 0; // the document's page count
        bool operator==(const SheetFill &) const = default;
    };
    // What the sheet shows for this link: a page link its page (1 when the page is gone), a
    // web-address link its address; other kinds none (the sheet keeps its last filling).
    std::optional<SheetFill> sheetFill() const;
    // Applies the sheet's answer. Return code 0 (Cancel) changes nothing. The page tab makes a
    // page link to `pageNumber` (past the count: the last page; below 1: nothing); the address
    // tab a web-address link to `url`. An applied answer marks the document changed, even for
    // the page the link had, and is not undoable. True when applied.
    bool applySheetResult(int returnCode, bool isPage, long pageNumber, const QString &url);

    // The link's target for scripts: the application page of a page link (none when gone) as
    // a JXFolivoPage *, else the address text.
    QVariant destinationFromScript() const;
    // A string makes a web-address link, a JXFolivoPage * of this document a page link; anything
    // else changes nothing.
    void setDestinationFromScript(const QVariant &destination);

    // QuadPoints turn with a copy as its Rect does.
    void takeRecordPointsAsShownOn(const JXFolivoPage *source) override { takeRecordAsShownOn(source); }
    void putRecordPointsOn(const JXFolivoPage *target) override { putRecordOn(target); }

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;

private:
    // Index of `link()`'s target among its engine document's pages; -1 when gone.
    long destinationIndex() const;
    void redisplay(JXEditorHost *host);

    bool m_mouseDown = false;
    bool m_mouseInside = false;
};
