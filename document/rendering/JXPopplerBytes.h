#pragma once
// Poppler reading a document from bytes the caller already holds, without a copy of them.
// Poppler's loading from memory keeps its own QByteArray of the bytes and writes into it, which
// detaches it: every load copied the whole file (a 100 MB file drawn by a few threads cost
// hundreds of megabytes and the copying alone outlasted the first page). Reading through a
// device over the shared array reads the caller's bytes where they are.
//
// The device outlives the document: `document` is declared last, so it goes first. The bytes
// stay alive through the device's own share of them, whatever the caller does with its array.
// Threads: as poppler's document, one thread at a time; load itself from any thread. Bad input:
// bytes poppler cannot read give no document (a locked one is answered; the caller decides).
//
// Poppler keeps two colour profiles for the whole process (sRGB and XYZ, shared pointers) that
// the first page state any thread sets up makes, unlocked: threads setting up their first page
// states at once each assign them, and a profile released by one while another assigns or copies
// it is freed twice. prepareForThreads() sets up one page state, once for the process, before any
// document leaves load(); a program that draws on several threads calls it before they start.
// It also keeps poppler's global parameters made for the whole process: the binding makes them
// with its first document and drops them with its last, under documents parsed through poppler's
// core (the page imager's) that hold no share of them.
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

    // Poppler's process-wide colour profiles and global parameters made, on the first call only;
    // later calls, and calls waiting meanwhile on other threads, return once they are made. Any
    // thread.
    static void prepareForThreads();

private:
    // `prepared`: prepareForThreads first (the load it makes itself does not).
    static JXPopplerBytes load(const QByteArray &data, bool prepared);
};
