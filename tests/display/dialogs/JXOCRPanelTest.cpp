/*
 * Checks the progress sheet of a text recognition run and the list where its languages are chosen.
 * The sheet only records a wish to cancel: the flag outlasts progress updates and is cleared by
 * closing or resetting. The language list is filled from the stored preferences and written back
 * by store(), so its rows have to stay in step with the stored entries by index.
 */
#include "JXOCRPanel.h"
#include "JXOCROptionsView.h"

#include "JXFolivoDocument.h"
#include "KVDefaults.h"
#include "support/ScopedTessdata.h"

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(JXOCRPanelTest, CancelStaysSetUntilTheNextResetOrClose)
{
    QWidget window;
    window.show();
    JXOCRPanel panel(&window);
    EXPECT_EQ(panel.windowModality(), Qt::WindowModal);
    panel.reset();
    panel.show();
    panel.setProgress(42);
    EXPECT_EQ(panel.progressValue(), 42);
    EXPECT_FALSE(panel.isCanceled());

    // Escape asks to cancel; the sheet stays up until the run closes it.
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_TRUE(panel.isCanceled());
    EXPECT_TRUE(panel.isVisible());
    // A run reports progress between its looks at the flag, so an update must not wipe out a
    // cancel that came before it.
    panel.setProgress(60);
    EXPECT_TRUE(panel.isCanceled());
    panel.closeWindow();
    EXPECT_FALSE(panel.isCanceled());
    EXPECT_FALSE(panel.isVisible());

    // The button sets the same flag as Escape. This time a reset clears it, and the progress is
    // back at 0.
    QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(panel.isCanceled());
    panel.resetForDocument();
    EXPECT_FALSE(panel.isCanceled());
    EXPECT_EQ(panel.progressValue(), 0);
}

TEST(JXOCRPanelTest, ThePageOrDocumentTextShowsAndTheOtherLabelStaysBlank)
{
    JXOCRPanel panel;
    panel.reset();
    const QString pageText = panel.pageText();
    panel.resetForDocument();
    const QString documentText = panel.pageText();
    EXPECT_FALSE(pageText.isEmpty());
    EXPECT_FALSE(documentText.isEmpty());
    EXPECT_NE(pageText, documentText);
    // Both kinds of reset write to the page label, so the document label stays empty even for a
    // whole document.
    EXPECT_TRUE(panel.documentText().isEmpty());
    panel.reset();
    EXPECT_EQ(panel.pageText(), pageText);
}

TEST(JXOCROptionsViewTest, TheBoxesStartFromTheStoredLanguagesAndAreStoredBack)
{
    // Every language has its pack here: a row without one shows and stores otherwise.
    ScopedTessdata tessdata(ScopedTessdata::allPacks());
    ASSERT_TRUE(tessdata.valid);
    QTemporaryDir dir;
    KVDefaults defaults(dir.filePath(QStringLiteral("prefs.json")));
    QVariantList stored = JXFolivoDocument::defaultOCRLanguages(QStringLiteral("fr"));
    // A stored order is kept as it is.
    stored.move(0, stored.size() - 1);
    // A name stored in the language the program had then shows in the one it has now.
    QVariantMap german = stored.at(0).toMap();
    // Only the name is changed; languageEnum stays, and the row is still recognised as German by
    // it.
    german.insert(QStringLiteral("languageName"), QStringLiteral("Deutsch"));
    stored[0] = german;
    defaults.setObject(QStringLiteral("ocrLanguages"), stored);

    JXOCROptionsView view(defaults);
    ASSERT_EQ(view.languageList()->count(), stored.size());
    EXPECT_EQ(view.languageList()->item(0)->text(), QStringLiteral("German"));
    // Row 0 is left out because its stored name, "Deutsch", is deliberately not the one shown.
    for (int i = 1; i < view.languageList()->count(); ++i) {
        const QVariantMap entry = stored.at(i).toMap();
        EXPECT_EQ(view.languageList()->item(i)->text(), entry.value(QStringLiteral("languageName")).toString());
    }
    for (int i = 0; i < view.languageList()->count(); ++i) {
        const QVariantMap entry = stored.at(i).toMap();
        EXPECT_EQ(view.languageList()->item(i)->checkState() == Qt::Checked, entry.value(QStringLiteral("languageEnabled")).toBool());
    }
    view.languageList()->item(0)->setCheckState(Qt::Checked);
    view.store();
    const QVariantList written = defaults.arrayForKey(QStringLiteral("ocrLanguages"));
    ASSERT_EQ(written.size(), stored.size());
    EXPECT_TRUE(written.at(0).toMap().value(QStringLiteral("languageEnabled")).toBool());
    // Ticking a box changes the enabled mark alone: the entry keeps its place and its
    // languageEnum.
    EXPECT_EQ(written.at(0).toMap().value(QStringLiteral("languageEnum")), stored.at(0).toMap().value(QStringLiteral("languageEnum")));
}
