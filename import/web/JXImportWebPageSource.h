#pragma once
// Where a web-page import gets its printed pages: load(url, uid) starts loading one address,
// and the outcome comes back through the report, later, on the main thread, once per load
// that was not stopped. JXImportWebViewServer is the real one (a web engine page per address);
// tests install a source of their own.
//
// Threads: main thread only. load() never reports from inside itself.
#include <QPageLayout>
#include <QString>

#include <functional>
#include <memory>

class KVPDFDocument;

class JXImportWebPageSource {
public:
    struct Outcome {
        QString url;
        // The printed page, its document information stamped; null for a failure.
        std::shared_ptr<KVPDFDocument> pdfdoc;
        // Why it failed, for the user ("HTTP 404", "timed out", "not a page"); empty when loaded.
        QString reason;
    };
    using Report = std::function<void(int uid, const Outcome &outcome)>;

    virtual ~JXImportWebPageSource() = default;
    void setReport(Report report) { m_report = std::move(report); }
    // Prints with `layout`'s paper, orientation and margins.
    virtual void load(const QString &url, int uid, const QPageLayout &layout) = 0;
    // Stops every load at once; none of them reports afterwards.
    virtual void stop() = 0;
    // Gets ready for loads to come (the dialog calls it as it opens, while the user types an
    // address): a source may start now what its first loads would otherwise wait for. Loads do
    // not need it. Does nothing unless a source says otherwise.
    virtual void prepare() {}

protected:
    void report(int uid, const Outcome &outcome) const
    {
        if (m_report)
            m_report(uid, outcome);
    }

private:
    Report m_report;
};
