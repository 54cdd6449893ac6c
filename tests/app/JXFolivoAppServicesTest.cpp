// What the program hands the engine: the user's default text font reaches a free-text box
// whose DA names none, from any thread, the engine's texts come from the program's table, and
// a file the engine cannot parse gets the redraw offer.
#include "JXFolivoApplication.h"

#include "KVDefaults.h"
#include "KVPDFAnnotationFreeText.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "support/PdfBuilder.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
// The font a free-text box without a font in its DA reads with the services in force.
KVPDFDefaultFont fontOfABoxWithoutOne()
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
    b.add(10, "<< /Type /Annot /Subtype /FreeText /Rect [10 10 200 60] /Contents (x) /DA (1 0 0 rg) >>");
    KVPDFOpenResult result = KVPDFOpenResult(-1);
    auto document = KVPDFDocument::documentWithData(b.build(), &result);
    if (!document)
        return {};
    for (const auto &annotation : document->pageAtIndex(0)->annotationImprints())
        if (auto box = std::dynamic_pointer_cast<KVPDFAnnotationFreeText>(annotation))
            return KVPDFDefaultFont{box->fontName(), box->fontSize()};
    return {};
}
}

TEST(JXFolivoAppServicesTest, TheUsersDefaultFontAndTheProgramsTextsReachTheEngine)
{
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    const QVariant previous = defaults.objectForKey(QStringLiteral("defaultfont"));
    KVPDFServices::Installer installed(jxFolivoApplicationServices());

    struct Case {
        const char *name;
        QVariant stored;
        QString font;
        double size;
    };
    const Case cases[] = {
        {"the user's choice", QStringLiteral("Nimbus Sans Bold 10.5"), QStringLiteral("Nimbus Sans Bold"), 10.5},
        {"nothing stored", QVariant(), QStringLiteral("Helvetica"), 12},
        {"a stored value of another form", QStringLiteral("Courier"), QStringLiteral("Helvetica"), 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isValid())
            defaults.setObject(QStringLiteral("defaultfont"), c.stored);
        else
            defaults.removeObject(QStringLiteral("defaultfont"));
        KVPDFDefaultFont onMain = fontOfABoxWithoutOne();
        KVPDFDefaultFont onWorker;
        std::thread([&onWorker] { onWorker = fontOfABoxWithoutOne(); }).join();
        for (const KVPDFDefaultFont &font : {onMain, onWorker}) {
            EXPECT_EQ(font.name, c.font);
            EXPECT_DOUBLE_EQ(font.size, c.size);
        }
    }

    const auto services = KVPDFServices::installed();
    ASSERT_TRUE(services->localizedStrings);
    EXPECT_EQ(services->localizedStrings(QStringLiteral("Untitled")), QStringLiteral("Untitled"));
    EXPECT_EQ(services->localizedStrings(QStringLiteral("No such key")), QStringLiteral("No such key"));
    EXPECT_TRUE(services->imagerPool);

    if (previous.isValid())
        defaults.setObject(QStringLiteral("defaultfont"), previous);
    else
        defaults.removeObject(QStringLiteral("defaultfont"));
}

TEST(JXFolivoAppServicesTest, AFileTheEngineCannotParseIsOfferedPopplersRedraw)
{
    KVPDFServices::Installer installed(jxFolivoApplicationServices());
    // A file the engine cannot parse (its catalogue does not) opens as poppler's redrawn copy
    // when the user agrees, and as nothing when not.
    PdfBuilder damaged = PdfBuilder::withPages(2);
    damaged.add(1, "<< /Type /Catalog /Pages 2 0 R /Bad <4x> >>");
    for (const bool agreed : {true, false}) {
        SCOPED_TRACE(agreed ? "agreed" : "declined");
        int asked = 0;
        KVPDFOpenResult result = KVPDFOpenOK;
        auto document = KVPDFDocument::documentWithData(damaged.build(), &result, [&asked, agreed] {
            ++asked;
            return agreed;
        });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(result, agreed ? KVPDFOpenOK : KVPDFOpenBroken);
        EXPECT_EQ(document ? document->pageCount() : 0u, agreed ? 2u : 0u);
    }
}
