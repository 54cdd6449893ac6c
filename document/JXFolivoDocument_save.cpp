/*
 * Chooses the panel a document uses for saving and answers the save calls. savePanel() tries the
 * document's own panel, then the default shared by all documents, then a silent one that yields no
 * save request and ignores progress.
 */
#include "JXFolivoDocument.h"

namespace {
// The static is built on first call, so a default can be set at any point of start-up. The setter
// assigns through the returned reference.
std::shared_ptr<JXFolivoSavePanel> &defaultSavePanel()
{
    static std::shared_ptr<JXFolivoSavePanel> panel;
    return panel;
}
} // namespace

JXFolivoSavePanel::~JXFolivoSavePanel() = default;

std::optional<JXSaveRequest> JXFolivoSilentSavePanel::runSavePanel(JXFolivoDocument &, const QString &)
{
    return std::nullopt;
}
void JXFolivoSilentSavePanel::beginSaveProgress(JXFolivoDocument &) { }
void JXFolivoSilentSavePanel::setSaveProgress(double) { }
void JXFolivoSilentSavePanel::endSaveProgress() { }

// Don't keep the reference across setDefaultSavePanel(): replacing the default can destroy the
// panel it refers to.
JXFolivoSavePanel &JXFolivoDocument::savePanel() const
{
    if (m_savePanel)
        return *m_savePanel;
    if (defaultSavePanel())
        return *defaultSavePanel();
    static JXFolivoSilentSavePanel silent;
    return silent;
}

void JXFolivoDocument::setDefaultSavePanel(std::shared_ptr<JXFolivoSavePanel> panel)
{
    defaultSavePanel() = std::move(panel);
}

QString JXFolivoDocument::docIDAttributeName() { return QStringLiteral("user.com.quorvane.Folivo.docID"); }

// Both limits are exclusive: 30 pages with 1000 objects give false, 31 pages or 1001 objects give
// true.
bool JXFolivoDocument::needsSaveProgress(size_t pageCount, uint64_t objectCount)
{
    return pageCount > 30 || objectCount > 1000;
}

bool JXFolivoDocument::saveDocument() { return false; }
bool JXFolivoDocument::saveDocumentAs() { return false; }
void JXFolivoDocument::saveProgress(double) { }

bool JXFolivoDocument::writeToURL(const QString &, const QString &, QString *error, bool, bool)
{
    if (error)
        *error = QStringLiteral("Saving is not built yet.");
    return false;
}
