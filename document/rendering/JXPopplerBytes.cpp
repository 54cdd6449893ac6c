#include "JXPopplerBytes.h"

#include "KVPDFImprint.h"

#include <poppler-qt6.h>

#include <mutex>

JXPopplerBytes::JXPopplerBytes() = default;
JXPopplerBytes::JXPopplerBytes(JXPopplerBytes &&) noexcept = default;
JXPopplerBytes &JXPopplerBytes::operator=(JXPopplerBytes &&other) noexcept
{
    // The document reads through the device: it goes before the device it reads does.
    document = std::move(other.document);
    device = std::move(other.device);
    return *this;
}
JXPopplerBytes::~JXPopplerBytes() { document.reset(); }

// Where the kept document is held: a pointer the program can still reach, so that a leak checker
// sees it kept on purpose. A function's static that nothing reads may be dropped by the compiler.
JXPopplerBytes *jxPopplerKeptBinding = nullptr;

void JXPopplerBytes::prepareForThreads()
{
    // Kept for the whole process, never destroyed: while a binding's document lives, poppler's
    // global parameters (font and character-map lookups, and the route of its messages through
    // the binding's, so to JXPopplerLog) stay made. Dropped with the binding's last document,
    // they would be gone under the documents parsed through the core alone.
    static std::once_flag once;
    std::call_once(once, [] {
        auto *blank = new JXPopplerBytes(load(KVPDFBlankPage(), false));
        // The page's default transform sets up a page state, which makes the profiles.
        const std::unique_ptr<Poppler::Page> page = blank->document ? blank->document->page(0) : nullptr;
        if (page) {
            double ctm[6] = {1, 0, 0, 1, 0, 0};
            page->defaultCTM(ctm, 72, 72, 0, false);
        }
        jxPopplerKeptBinding = blank;
    });
}

JXPopplerBytes JXPopplerBytes::load(const QByteArray &data) { return load(data, true); }

JXPopplerBytes JXPopplerBytes::load(const QByteArray &data, bool prepared)
{
    if (prepared)
        prepareForThreads();
    JXPopplerBytes loaded;
    if (data.isEmpty())
        return loaded;
    loaded.device = std::make_unique<QBuffer>();
    loaded.device->setData(data);
    if (!loaded.device->open(QIODevice::ReadOnly))
        return loaded;
    loaded.document = Poppler::Document::load(loaded.device.get());
    return loaded;
}
