#pragma once
// Documents the page and drawing tests open from bytes they made.
#include "JXFolivoDocument.h"
#include "support/PdfBuilder.h"

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

// The document read from `data`, or none when it does not open.
inline std::unique_ptr<JXFolivoDocument> documentFromData(const QByteArray &data)
{
    auto document = std::make_unique<JXFolivoDocument>();
    if (!document->readFromData(data, JXFolivoDocument::pdfTypeName()))
        return nullptr;
    return document;
}

// The document read from the file at `path`, or none when it cannot be read or does not open.
inline std::unique_ptr<JXFolivoDocument> documentFromFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? documentFromData(file.readAll()) : nullptr;
}

// A document of one empty page; a test failure if it does not open.
inline std::shared_ptr<JXFolivoDocument> onePageDocument()
{
    auto document = std::make_shared<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromData(PdfBuilder::withPages(1).build(), JXFolivoDocument::pdfTypeName()));
    return document;
}
