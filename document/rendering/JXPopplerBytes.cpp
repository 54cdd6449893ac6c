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

void JXPopplerBytes::prepareForThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The page's default transform sets up a page state, which makes the profiles.
        QBuffer device;
        device.setData(KVPDFBlankPage());
        if (!device.open(QIODevice::ReadOnly))
            return;
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(&device);
        const std::unique_ptr<Poppler::Page> page = document ? document->page(0) : nullptr;
        if (!page)
            return;
        double ctm[6] = {1, 0, 0, 1, 0, 0};
        page->defaultCTM(ctm, 72, 72, 0, false);
    });
}

JXPopplerBytes JXPopplerBytes::load(const QByteArray &data)
{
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
