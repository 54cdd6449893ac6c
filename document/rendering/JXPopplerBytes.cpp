#include "JXPopplerBytes.h"

#include <poppler-qt6.h>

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

JXPopplerBytes JXPopplerBytes::load(const QByteArray &data)
{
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
