#pragma once
// What the document view's tests share: the settings the view reads put back to their
// defaults (page-number badges off, as they would sit on pixels the tests read), and a shown
// scroll view over blank pages whose first holds the imprints given, at zoom 1 and settled;
// a prompter that keeps the alerts it is given; a plain imprint over a rectangle, and the end of
// the event being handled (the posted events it left run).
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "KVDefaults.h"
#include "support/PdfBuilder.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Keeps every alert instead of showing it.
class AlertRecorder : public JXFolivoSilentPrompter {
public:
    std::vector<JXAlert> alerts;
    void alert(JXFolivoDocument &, const JXAlert &alert) override { alerts.push_back(alert); }
};

inline void resetViewDefaults()
{
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    for (const char *key : {"continuousScrolling", "defaultview", "facingPagesStart", "pagesRightToLeft", "docMemory",
                            "gridlineEvery", "measurementUnits", "showPageNumbers"})
        defaults.removeObject(QString::fromLatin1(key));
    defaults.setObject(QStringLiteral("rememberdocs"), false);
    defaults.setObject(QStringLiteral("showPageNumbers"), QStringLiteral("false"));
}

// `pages` blank Letter pages, the first holding `imprints`, unedited.
inline std::shared_ptr<JXFolivoDocument> documentWithImprints(int pages, const JXImprintList &imprints)
{
    auto document = std::make_shared<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(PdfBuilder::withPages(pages).build(), JXFolivoDocument::pdfTypeName()));
    if (document->pageCount() > 0) {
        JXFolivoPage &page = *document->pages()[0];
        for (const auto &imprint : imprints)
            page.insertImprint(imprint, page.imprints().size());
    }
    document->updateChangeCount(JXDocumentChange::Cleared);
    return document;
}

// The scroll view over `document`, shown at `size` with its deferred start run, then at zoom 1.
inline std::unique_ptr<JXFolivoDocScrollingView> showAtZoomOne(std::shared_ptr<JXFolivoDocument> document, QSize size)
{
    auto view = std::make_unique<JXFolivoDocScrollingView>(std::move(document));
    view->resize(size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::qWait(300);
    view->docDisplay()->setZoom(1.0);
    // Past the zoom's held-back full redraw, so what a test records next is its own doing.
    QTest::qWaitFor([&view] { return !view->docDisplay()->redrawPending(); }, 3000);
    QTest::qWait(50);
    return view;
}

// A document read from PDF data or a file, its alerts kept, shown at zoom 1 and settled.
struct OpenedWindow {
    std::shared_ptr<JXFolivoDocument> document;
    std::shared_ptr<AlertRecorder> alerts = std::make_shared<AlertRecorder>();
    std::unique_ptr<JXFolivoDocScrollingView> view;
    JXFolivoDocDisplay &display() const { return *view->docDisplay(); }
};

inline OpenedWindow openWindow(const QByteArray &data, QSize size = QSize(900, 700), const QString &path = QString())
{
    OpenedWindow opened;
    opened.document = std::make_shared<JXFolivoDocument>();
    EXPECT_TRUE(path.isEmpty() ? opened.document->readFromData(data, JXFolivoDocument::pdfTypeName())
                               : opened.document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
    opened.document->setPrompter(opened.alerts);
    opened.document->updateChangeCount(JXDocumentChange::Cleared);
    opened.view = showAtZoomOne(opened.document, size);
    return opened;
}

inline OpenedWindow openWindowOnFile(const QString &path, QSize size = QSize(900, 700)) { return openWindow({}, size, path); }

inline std::shared_ptr<JXFolivoImprint> box(QRectF rect)
{
    auto imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    return imprint;
}

// A stand-in text box: the text kind's name and flag on a plain imprint, which keeps fractional
// points (a plain image settles on whole ones).
class TextBoxStandIn : public JXFolivoImprint {
public:
    QString className() const override { return QStringLiteral("JXFolivoTextImprint"); }
    bool isTextImprint() const override { return true; }
    std::shared_ptr<JXFolivoImprint> newInstance() const override { return std::make_shared<TextBoxStandIn>(); }
};

inline std::shared_ptr<JXFolivoImprint> textBoxStandIn(QRectF rect)
{
    auto imprint = std::make_shared<TextBoxStandIn>();
    imprint->initWith(nullptr, nullptr);
    imprint->setRectControlPointsOrigin(rect.topLeft(), rect.bottomRight(), 0);
    return imprint;
}

inline void endOfEvent() { QCoreApplication::processEvents(); }
