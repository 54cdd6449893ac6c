#include "JXPopplerBytes.h"

#include <poppler-qt6.h>

#include <QList>

#include <iterator>
#include <mutex>

namespace {

// A valid one-page PDF of one point square, with nothing on its page.
QByteArray emptyPointPage()
{
    const QByteArray objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < qsizetype(std::size(objects)); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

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
        device.setData(emptyPointPage());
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
