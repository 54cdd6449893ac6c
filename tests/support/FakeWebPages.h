#pragma once
// A page source for web-page import tests that prints nothing: each address it knows answers
// with a small PDF made here (its links URI link annotations on the first page, its in-page
// anchors page links, its title in Info), or with the bytes it is told to, read as the real
// loader reads what it printed, on a later turn of the event loop, in the order asked; any
// other address fails as a 404 would.
#include "JXImportWebPageSource.h"
#include "JXImportWebViewLoader.h"
#include "KVPDFDocument.h"
#include "support/PdfBuilder.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <map>
#include <utility>
#include <vector>

struct FakePage {
    int pages = 1;
    QStringList uris;                          // links on the first page
    std::vector<std::pair<int, int>> pageLinks; // from page, to page
    QByteArray title;                          // Info Title; none when empty
    QByteArray printed;                        // the bytes printed instead, when not empty
};

inline QByteArray fakePdf(const FakePage &page)
{
    PdfBuilder b = PdfBuilder::withPages(page.pages);
    int next = 3 + page.pages;
    std::map<int, QByteArray> annots;
    for (const QString &uri : page.uris) {
        b.add(next, "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /A << /S /URI /URI (" + uri.toUtf8() + ") >> >>");
        annots[0] += QByteArray::number(next++) + " 0 R ";
    }
    for (const auto &[from, to] : page.pageLinks) {
        b.add(next, "<< /Type /Annot /Subtype /Link /Rect [10 40 60 60] /Dest [" + QByteArray::number(3 + to) + " 0 R /Fit] >>");
        annots[from] += QByteArray::number(next++) + " 0 R ";
    }
    for (int i = 0; i < page.pages; ++i)
        b.add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots[i] + "] >>");
    if (!page.title.isEmpty()) {
        b.add(next, "<< /Title (" + page.title + ") >>");
        b.trailerExtra = "/Info " + QByteArray::number(next) + " 0 R";
    }
    return b.build();
}

// Answers each load on a later turn of the event loop, in the order asked: a printed page for
// the addresses it knows, a failure for the others.
class FakePages : public JXImportWebPageSource {
public:
    // `prepared` (may be null) counts the calls of prepare(); `alive` (may be null) the sources
    // made and not yet deleted.
    explicit FakePages(std::map<QString, FakePage> site, QStringList *loaded, int *prepared = nullptr, int *alive = nullptr)
        : m_site(std::move(site)), m_loaded(loaded), m_prepared(prepared), m_alive(alive)
    {
        if (m_alive)
            ++*m_alive;
    }
    ~FakePages() override
    {
        if (m_alive)
            --*m_alive;
    }

    void load(const QString &url, int uid, const QPageLayout &) override
    {
        m_loaded->append(url);
        QTimer::singleShot(0, &m_context, [this, url, uid] {
            if (m_stopped)
                return;
            const auto found = m_site.find(url);
            if (found == m_site.end()) {
                report(uid, {url, nullptr, QStringLiteral("The server answered HTTP 404.")});
                return;
            }
            const FakePage &page = found->second;
            report(uid, JXImportWebViewLoader::outcomeOfPrint(url, page.printed.isEmpty() ? fakePdf(page) : page.printed,
                                                             QString::fromUtf8(page.title)));
        });
    }
    void stop() override { m_stopped = true; }
    void prepare() override
    {
        if (m_prepared)
            ++*m_prepared;
    }

private:
    std::map<QString, FakePage> m_site;
    QStringList *m_loaded;
    int *m_prepared;
    int *m_alive;
    bool m_stopped = false;
    QObject m_context;
};

