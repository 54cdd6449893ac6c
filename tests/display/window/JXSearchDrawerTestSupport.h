#pragma once
// The sidebar tests' window: a document read from PDF bytes, shown in a window of its own at
// 1000 x 700, with no remembered view state to restore.
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "KVDefaults.h"

#include <QByteArray>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace drawertests {

// Fills `document` and `window` (the older window goes first); fails the test when the bytes do
// not read or the window never shows.
inline void openDrawerWindow(const QByteArray &data, std::shared_ptr<JXFolivoDocument> &document,
                             std::unique_ptr<JXFolivoDocumentWindow> &window)
{
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    defaults.removeObject(QStringLiteral("docMemory"));
    defaults.setObject(QStringLiteral("rememberdocs"), false);
    window.reset();
    document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(data, JXFolivoDocument::pdfTypeName()));
    window = std::make_unique<JXFolivoDocumentWindow>(document);
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

} // namespace drawertests
