#pragma once
// Poppler reading a document from bytes the caller already holds, without a copy of them.
// Poppler's loading from memory keeps its own QByteArray of the bytes and writes into it, which
// detaches it: every load copied the whole file (a 100 MB file drawn by a few threads cost
// hundreds of megabytes and the copying alone outlasted the first page). Reading through a
// device over the shared array reads the caller's bytes where they are.
//
// The device outlives the document: `document` is declared last, so it goes first. The bytes
// stay alive through the device's own share of them, whatever the caller does with its array.
// Threads: as poppler's document, one thread at a time. Bad input: bytes poppler cannot read
// give no document (a locked one is answered; the caller decides).
#include <QBuffer>
#include <QByteArray>

#include <memory>

namespace Poppler {
class Document;
}

struct JXPopplerBytes {
    std::unique_ptr<QBuffer> device;
    std::unique_ptr<Poppler::Document> document;

    JXPopplerBytes();
    JXPopplerBytes(JXPopplerBytes &&) noexcept;
    JXPopplerBytes &operator=(JXPopplerBytes &&) noexcept;
    ~JXPopplerBytes();

    // `document` is null when the bytes are empty or poppler cannot read them.
    static JXPopplerBytes load(const QByteArray &data);
};
