#pragma once
// Clipboard data whose formats are declared at once and rendered only when someone asks: the
// clipboard of this process hands this object itself to a paste here, and the display server
// asks it for one format when another program pastes, so PDF, TIFF or RTF of a copy are made
// only for the program that wants them, and each at most once.
//
// Formats: formats() lists the declared ones in the order declared (readers take the first
// they know, so the order is the preference). A format given data at once (setData before or
// after the declaration) is answered as given; any other declared format is made by the
// provider on its first request and kept, an empty answer included, so a second request (a
// clipboard manager copying every format when the program quits) costs nothing. Undeclared
// formats are not offered and never reach the provider.
//
// Ownership: the clipboard owns this object once it is set; the provider's captures live as
// long as it does. Threads: the main thread (the clipboard asks from its event loop). The
// provider runs with no event handled meanwhile: a drawing it waits for (JXForegroundDrawing)
// blocks, so this object cannot go while Qt waits for its answer. Bad
// input: a provider that answers empty leaves that format empty; nothing throws.
#include <QByteArray>
#include <QHash>
#include <QMimeData>
#include <QStringList>

#include <functional>

class JXFolivoLazyMimeData : public QMimeData {
    Q_OBJECT
public:
    using Provider = std::function<QByteArray(const QString &format)>;

    JXFolivoLazyMimeData(QStringList formats, Provider provider);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    // How often the provider was asked, in all; for tests.
    int renderCount() const { return m_renderCount; }
    // Whether `format` was rendered (or given at once) already.
    bool isRendered(const QString &format) const;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QStringList m_formats;
    Provider m_provider;
    mutable QHash<QString, QByteArray> m_rendered;
    mutable int m_renderCount = 0;
};
