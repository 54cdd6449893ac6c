#pragma once
// The engine document a test opens from bytes it made, and expects to open.
#include "KVPDFDocument.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

// The document read from `data`, unlocked with `password` when it asks for one. Anything but a
// clean open is a test failure and answers no document, so the caller's ASSERT stops there rather
// than on a half-open document.
inline std::shared_ptr<KVPDFDocument> openPdf(const QByteArray &data, const QString &password = QString(),
                                              KVPDFOpenMode mode = KVPDFOpenMode::Editing)
{
    KVPDFOpenResult result = KVPDFOpenResult(-1);
    auto document = KVPDFDocument::documentWithData(data, &result, {}, mode);
    if (result == KVPDFOpenNeedsPassword && document && document->validatePassword(password) == KVPDFPasswordResult::Accepted)
        result = KVPDFOpenOK;
    EXPECT_EQ(result, KVPDFOpenOK);
    return result == KVPDFOpenOK ? document : nullptr;
}
