// The page's text side: its fonts.
#include "KVPDFPage.h"

#include "KVPDFDocument.h"
#include "KVPDFFont.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"

#include <exception>
#include <functional>
#include <unordered_set>

// Guards the document's font list for pages on different threads; sharedFont holds it just around
// lookupFont and addFont. One mutex serves the pages of all documents, and it is not recursive, so
// code holding it must not call sharedFont.
std::mutex KVPDFPageLock;

namespace {

// Answers nullptr for a null object, for a value that is neither dictionary nor stream, and for
// one whose reading throws. The failure is logged and stops here, so one damaged object costs its
// own entry and not the whole page.
std::shared_ptr<KVPDFObjectDictionary> resolvedDictionary(const KVPDFObjectPtr &object)
{
    if (!object)
        return nullptr;
    try {
        KVPDFObjectPtr value = object->resolvedObject();
        if (auto dictionary = kv_cast<KVPDFObjectDictionary>(value))
            return dictionary;
        // Form XObjects and tiling patterns are streams that keep their Resources in the stream's
        // dictionary; without this case fontsInResources could not descend into them.
        if (auto stream = kv_cast<KVPDFObjectStream>(value))
            return stream->dictionary();
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page resource unreadable: %1").arg(QString::fromUtf8(failure.what())));
    }
    return nullptr;
}

std::shared_ptr<KVPDFObjectDictionary> dictionaryForKey(const std::shared_ptr<KVPDFObjectDictionary> &dictionary,
                                                        QByteArrayView key)
{
    if (!dictionary)
        return nullptr;
    try {
        // The lookup itself may throw before resolvedDictionary gets to its own try block, hence
        // the catch here.
        return resolvedDictionary(dictionary->objectForKey(key));
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page resource unreadable: %1").arg(QString::fromUtf8(failure.what())));
        return nullptr;
    }
}

// The (key, value) entries of a dictionary, read safely.
std::vector<KVPDFObjectDictionary::Entry> entriesOf(const std::shared_ptr<KVPDFObjectDictionary> &dictionary)
{
    if (!dictionary)
        return {};
    try {
        return dictionary->value();
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page resource unreadable: %1").arg(QString::fromUtf8(failure.what())));
        return {};
    }
}

} // namespace

std::shared_ptr<KVPDFObjectDictionary> KVPDFPage::resources()
{
    if (!m_pageDictionary)
        return nullptr;
    try {
        // Resources is an inheritable page attribute: a page without its own takes that of the
        // nearest Pages node above it.
        return resolvedDictionary(m_pageDictionary->objectFromAncestorsForKey("Resources"));
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page resources unreadable: %1").arg(QString::fromUtf8(failure.what())));
        return nullptr;
    }
}

// Looks the font up in the document, builds it if unknown, then looks again before listing it, so
// pages that use one font dictionary end up with one font object. The name serves the log messages
// only. Without a document nothing is shared and each call builds a new font.
std::shared_ptr<KVPDFFont> KVPDFPage::sharedFont(const KVPDFObjectPtr &fontObject, const QByteArray &name)
{
    std::shared_ptr<KVPDFObjectDictionary> dictionary = resolvedDictionary(fontObject);
    if (!dictionary) {
        kvLog(QStringLiteral("Font %1 is no dictionary; left out").arg(QString::fromLatin1(name)));
        return nullptr;
    }
    if (m_document) {
        std::lock_guard<std::mutex> guard(KVPDFPageLock);
        if (std::shared_ptr<KVPDFFont> known = m_document->lookupFont(*dictionary))
            return known;
    }
    // Built outside the lock: building reads the font's objects, whose locks come before
    // KVPDFPageLock in the lock order, and other pages' fonts need not wait for it.
    std::shared_ptr<KVPDFFont> font = KVPDFFont::fontWithFontDictionary(dictionary);
    if (!font) {
        kvLog(QStringLiteral("Font %1 could not be read; left out").arg(QString::fromLatin1(name)));
        return nullptr;
    }
    if (m_document) {
        std::lock_guard<std::mutex> guard(KVPDFPageLock);
        // Another thread may have built the same font meanwhile: the one listed first is shared.
        if (std::shared_ptr<KVPDFFont> known = m_document->lookupFont(*dictionary))
            return known;
        m_document->addFont(font);
    }
    return font;
}

std::shared_ptr<KVPDFFont> KVPDFPage::fontNamed(const std::shared_ptr<KVPDFObjectDictionary> &resources, const QByteArray &name)
{
    std::shared_ptr<KVPDFObjectDictionary> fonts = dictionaryForKey(resources, "Font");
    KVPDFObjectPtr object;
    // A missing Font dictionary, a missing name and a lookup that throws all leave the object null
    // and end in the same nullptr answer below.
    try {
        object = fonts ? fonts->objectForKey(name) : nullptr;
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page resource unreadable: %1").arg(QString::fromUtf8(failure.what())));
    }
    if (!object) {
        kvLog(QStringLiteral("Font %1 is not in the resources").arg(QString::fromLatin1(name)));
        return nullptr;
    }
    return sharedFont(object, name);
}

// With own set, the font replaces what the name held; otherwise an existing entry wins. If F1 is
// already listed, adding another F1 with own false changes nothing. A null font never displaces an
// entry.
void KVPDFPage::addPageFont(const QByteArray &name, const std::shared_ptr<KVPDFFont> &font, bool own)
{
    if (!font)
        return;
    if (own)
        m_pageFonts[name] = font;
    else
        m_pageFonts.try_emplace(name, font);
}

void KVPDFPage::setupFontInfo(const std::shared_ptr<KVPDFObjectDictionary> &resources)
{
    // Held across the whole loop, including the building of fonts, so KVPDFPageLock is taken
    // inside it and never the other way round here. Being recursive, it lets a thread that already
    // holds it call this method.
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    for (const auto &[name, object] : entriesOf(dictionaryForKey(resources, "Font")))
        if (std::shared_ptr<KVPDFFont> font = sharedFont(object, name))
            m_pageFonts[name] = font;
}

// Lists the fonts of the page and of the forms and patterns nested in it, depth first. Names carry
// the path: font F2 in pattern P1 of form Fm1 is listed as Fm1/P1/F2.
std::vector<KVPDFPage::FontUse> KVPDFPage::fontsInResources()
{
    std::vector<FontUse> uses;
    std::unordered_set<const KVPDFObject *> walked;
    // Explicit recursion with a depth bound; each resource dictionary is walked once, which
    // also cuts cycles (a form whose resources hold itself).
    std::function<void(const std::shared_ptr<KVPDFObjectDictionary> &, const QByteArray &, int)> walk =
        [&](const std::shared_ptr<KVPDFObjectDictionary> &resources, const QByteArray &prefix, int depth) {
            // The insert comes last on purpose: a dictionary turned away for its depth is not
            // marked as walked and can still be listed through a shorter path. Resources shared by
            // two forms appear under the first path that reaches them.
            if (!resources || depth > kMaxResourceDepth || !walked.insert(resources.get()).second)
                return;
            // Unlike setupFontInfo, this keeps an entry whose font could not be read, with a null
            // font, so callers must check it.
            for (const auto &[name, object] : entriesOf(dictionaryForKey(resources, "Font")))
                uses.push_back({prefix + name, object, sharedFont(object, name)});
            for (const char *kind : {"XObject", "Pattern"}) {
                for (const auto &[name, object] : entriesOf(dictionaryForKey(resources, kind))) {
                    std::shared_ptr<KVPDFObjectDictionary> child = resolvedDictionary(object);
                    if (!child)
                        continue;
                    // A child without Resources, such as an image, passes nullptr here and the
                    // call returns at once.
                    walk(dictionaryForKey(child, "Resources"), prefix + name + '/', depth + 1);
                }
            }
        };
    walk(resources(), QByteArray(), 0);
    return uses;
}
