/*
 * Keeps the services in force for the process behind one mutex and hands them out as shared
 * pointers to const values. Installing goes through sealed and then exchange, while readers take a
 * snapshot from installed and call its functions after the lock is released. The font, string and
 * imager helpers work on such a snapshot and fall back to a default, the key or nullptr when a
 * service is absent.
 */
#include "KVPDFServices.h"

#include <cmath>

namespace {
struct Slot {
    std::mutex lock;
    std::shared_ptr<const KVPDFServices> services = std::make_shared<const KVPDFServices>();
};

Slot &slot()
{
    // Never destroyed: documents torn down by other static objects may still ask for services.
    static Slot *instance = new Slot;
    return *instance;
}

// Fills in a missing file-name table before the value becomes const, since nothing can add one
// afterwards. A table already present is kept and stays shared.
std::shared_ptr<const KVPDFServices> sealed(KVPDFServices services)
{
    if (!services.sessionFileNames)
        services.sessionFileNames = std::make_shared<KVPDFSessionFileNames>();
    return std::make_shared<const KVPDFServices>(std::move(services));
}
}

void KVPDFSessionFileNames::remember(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, const QString &path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // This sweep also clears a stale entry at the address about to be stored. Its cost grows with
    // the number of entries.
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.dictionary.expired() ? m_entries.erase(it) : std::next(it);
    m_entries[dictionary.get()] = {dictionary, path};
}

QString KVPDFSessionFileNames::pathFor(const KVPDFObjectDictionary &dictionary) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_entries.find(&dictionary);
    // The address alone could belong to a new dictionary that took a freed one's place.
    if (it == m_entries.end() || it->second.dictionary.lock().get() != &dictionary)
        return QString();
    return it->second.path;
}

const KVPDFAnnotationClasses &KVPDFAnnotationClasses::engine()
{
    static const KVPDFAnnotationClasses classes = [] {
        KVPDFAnnotationClasses made;
        kvpdfRegisterEngineAnnotationClasses(made);
        return made;
    }();
    return classes;
}

KVPDFDefaultFont KVPDFServices::defaultTextFont()
{
    const std::shared_ptr<const KVPDFServices> services = installed();
    const KVPDFDefaultFont fallback;
    if (!services->defaultFont)
        return fallback;
    KVPDFDefaultFont font = services->defaultFont();
    if (font.name.isEmpty())
        font.name = fallback.name;
    // Both tests are needed: NaN passes a plain comparison with 0, and infinity is above it. Name
    // and size are mended separately, so an empty name with size 14 gives Helvetica 14.
    if (!std::isfinite(font.size) || font.size <= 0)
        font.size = fallback.size;
    return font;
}

std::shared_ptr<const KVPDFServices> KVPDFServices::installed()
{
    Slot &s = slot();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.services;
}

void KVPDFServices::install(KVPDFServices services) { exchange(sealed(std::move(services))); }

std::shared_ptr<const KVPDFServices> KVPDFServices::exchange(std::shared_ptr<const KVPDFServices> services)
{
    Slot &s = slot();
    std::lock_guard<std::mutex> guard(s.lock);
    // After the swap the parameter holds the former value, which the caller releases once the lock
    // is gone; destructors run by that release may therefore call installed without deadlock.
    std::swap(s.services, services);
    return services;
}

KVPDFServices::Installer::Installer(KVPDFServices services) : m_previous(exchange(sealed(std::move(services)))) { }

// No sealing is needed, as the value came out of the slot. Whatever was installed during this
// object's lifetime is displaced too.
KVPDFServices::Installer::~Installer() { exchange(std::move(m_previous)); }

std::shared_ptr<KVPDFImager> KVPDFImager::pooledPDFImagerForData(const QByteArray &data)
{
    std::shared_ptr<const KVPDFServices> services = KVPDFServices::installed();
    return services->imagerPool ? services->imagerPool->pooledPDFImagerForData(data) : nullptr;
}

std::shared_ptr<KVPDFImager> KVPDFImager::pooledPDFImagerForDataAsking(const QByteArray &data,
                                                                       const std::function<bool()> &shouldAbort, bool &refused)
{
    refused = false;
    std::shared_ptr<const KVPDFServices> services = KVPDFServices::installed();
    return services->imagerPool ? services->imagerPool->pooledPDFImagerForDataAsking(data, shouldAbort, refused) : nullptr;
}

// Default for pools that cannot be interrupted: the abort question is never asked and refused
// stays false, so nullptr here does not mean a refusal.
std::shared_ptr<KVPDFImager> KVPDFImager::Pool::pooledPDFImagerForDataAsking(const QByteArray &data,
                                                                             const std::function<bool()> &, bool &refused)
{
    refused = false;
    return pooledPDFImagerForData(data);
}

bool KVPDFImager::drawPageUnlessAborted(int pageNumber, double rotatedBy, QPainter &painter, const std::function<bool()> &)
{
    drawPage(pageNumber, rotatedBy, painter);
    return true;
}

QString KVPDFServices::localizedString(const QString &key)
{
    const std::shared_ptr<const KVPDFServices> services = installed();
    if (!services->localizedStrings)
        return key;
    const QString text = services->localizedStrings(key);
    // Tests for null, not empty: a provider may answer an empty string and have it shown as the
    // text.
    return text.isNull() ? key : text;
}
