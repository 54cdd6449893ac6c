#include "KVPDFPageComposition.h"

#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFImprint.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFOperandText.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {
using kvpdf::operandText;

bool isFiniteRect(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
}

bool isFiniteTransform(const QTransform &m)
{
    for (double value : {m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), m.m31(), m.m32(), m.m33()})
        if (!std::isfinite(value))
            return false;
    return true;
}

QByteArray rectOperands(const QRectF &rect)
{
    return operandText(rect.x()) + ' ' + operandText(rect.y()) + ' ' + operandText(rect.width()) + ' '
           + operandText(rect.height());
}

// A box as the numbers a file would give it: each side the shortest decimal within the engine's
// single-precision error of it (842.16, not 842.159973 or the 842.16003 a difference of two
// such values gives). A reader that takes the longer text makes a page 842.16 pt high a pixel row
// taller at 300 dpi, or clips an image that ends at 842.16 a sliver short, and draws it a row
// apart.
std::shared_ptr<KVPDFObjectArray> exactRect(const QRectF &rect)
{
    std::vector<KVPDFObjectPtr> sides;
    for (double value : {rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()}) {
        if (!std::isfinite(value)) {
            sides.push_back(KVPDFObjectReal::realWithFloat(0));
            continue;
        }
        const float single = float(value);
        const double error = std::abs(double(std::nextafter(single, std::numeric_limits<float>::infinity())) - double(single));
        QByteArray text;
        for (int decimals = 0; decimals <= 6 && text.isEmpty(); ++decimals) {
            const double scale = std::pow(10.0, decimals);
            const double shortest = std::round(value * scale) / scale;
            if (std::abs(shortest - value) <= error)
                text = QByteArray::number(shortest, 'f', decimals);
        }
        if (text.isEmpty())
            text = QByteArray::number(value, 'f', 6);
        sides.push_back(KVPDFObjectReal::realWithPtr(text.constData(), text.constData() + text.size(), nullptr));
    }
    return KVPDFObjectArray::arrayWithArray(std::move(sides));
}

// A form object that draws `page` as it draws itself: its content joined and decoded (so a
// page of several streams becomes one), its Resources (inherited ones included), and its
// visible box as BBox. The stream is new; the resources are the page's own objects, which the
// one-page copy then copies.
std::shared_ptr<KVPDFObjectStream> formForPage(KVPDFPage &page, bool transparencyGroup, const QString &owner)
{
    const QByteArray content = KVPDFPage::joinedContent(page.contentStreams(), owner);
    if (!page.joinedContentWhole())
        kvLog(QStringLiteral("%1 is composed with the part of its content that decodes").arg(owner));
    auto form = KVPDFObjectStream::streamByDeflatingData(content);
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = form->dictionary();
    dictionary->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
    dictionary->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
    dictionary->setObject("BBox", exactRect(KVPDFPageComposer::visibleBox(page)));
    std::shared_ptr<KVPDFObjectDictionary> resources = page.resources();
    if (resources && resources->objectNumber() != 0)
        dictionary->setObject("Resources", KVPDFObjectReference::referenceWithObject(resources));
    else if (resources)
        dictionary->setObject("Resources", resources->copy());
    else
        dictionary->setObject("Resources", std::make_shared<KVPDFObjectDictionary>());
    if (transparencyGroup) {
        auto group = std::make_shared<KVPDFObjectDictionary>();
        group->setObject("S", KVPDFObjectName::nameWithBytes("Transparency"));
        dictionary->setObject("Group", group);
    }
    return form;
}

QByteArray fail(const QString &reason, QString *error)
{
    kvLog(QStringLiteral("Page composition failed: %1").arg(reason));
    if (error)
        *error = reason;
    return QByteArray();
}
}

namespace {
QByteArray matrixOperands(const QTransform &m)
{
    return operandText(m.m11()) + ' ' + operandText(m.m12()) + ' ' + operandText(m.m21()) + ' ' + operandText(m.m22()) + ' '
           + operandText(m.dx()) + ' ' + operandText(m.dy()) + " cm\n";
}

bool usableTransform(const QTransform &m) { return isFiniteTransform(m) && m.isInvertible() && m.isAffine(); }

bool isIndirect(const KVPDFObjectPtr &object) { return object && object->objectNumber() != 0 && !object->isDirect(); }

// What makes two pages' forms the same form: the document, the object numbers of the content
// streams in order, the resources object and the form's box (and fading). Pages that repeat
// one page's content (a document of many copies of the same pages) then draw one form.
struct FormIdentity {
    const KVPDFDocument *document = nullptr;
    std::vector<uint64_t> contents;
    uint64_t resources = 0;
    std::array<double, 4> box{};
    bool faded = false;

    auto tied() const { return std::tie(document, contents, resources, box, faded); }
    bool operator<(const FormIdentity &other) const { return tied() < other.tied(); }
};

// The page's form identity, or none when its content or resources are not all indirect
// objects of its document: direct ones cannot be told apart from another page's by number.
std::optional<FormIdentity> formIdentity(KVPDFPage &page, bool faded)
{
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = page.pageDictionary();
    if (!page.document() || !dictionary)
        return std::nullopt;
    FormIdentity identity;
    identity.document = page.document();
    identity.faded = faded;
    KVPDFObjectPtr contents = dictionary->resolvedObjectForKey("Contents");
    if (auto array = kv_cast<KVPDFObjectArray>(contents)) {
        for (size_t i = 0; i < array->count(); ++i) {
            KVPDFObjectPtr part = array->resolvedObjectAtIndex(i);
            if (!kv_cast<KVPDFObjectStream>(part) || !isIndirect(part))
                return std::nullopt;
            identity.contents.push_back(part->objectNumber());
        }
    } else if (kv_cast<KVPDFObjectStream>(contents) && isIndirect(contents)) {
        identity.contents.push_back(contents->objectNumber());
    } else {
        return std::nullopt;
    }
    std::shared_ptr<KVPDFObjectDictionary> resources = page.resources();
    if (!isIndirect(resources))
        return std::nullopt;
    identity.resources = resources->objectNumber();
    const QRectF box = KVPDFPageComposer::visibleBox(page);
    identity.box = {box.x(), box.y(), box.width(), box.height()};
    return identity;
}

// What the sheets of one composition share: one form per page drawn (and per fading, which
// the form carries), pages of the same content and resources sharing theirs, and the documents
// of layer data, held until the write.
struct SheetForms {
    std::map<std::pair<const KVPDFPage *, bool>, std::shared_ptr<KVPDFObjectStream>> forms;
    std::map<FormIdentity, std::shared_ptr<KVPDFObjectStream>> sameForms;
    std::vector<std::shared_ptr<KVPDFDocument>> documents;

    std::shared_ptr<KVPDFObjectStream> formFor(KVPDFPage &page, bool faded, const QString &owner)
    {
        auto &form = forms[{&page, faded}];
        if (form)
            return form;
        if (std::optional<FormIdentity> identity = formIdentity(page, faded)) {
            auto &same = sameForms[*identity];
            if (!same)
                same = formForPage(page, faded, owner);
            form = same;
        } else {
            form = formForPage(page, faded, owner);
        }
        return form;
    }

    // Page 0 of `data`, kept alive with its document; nullptr when it has none.
    std::shared_ptr<KVPDFPage> pageOfData(const QByteArray &data)
    {
        std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(data, nullptr);
        std::shared_ptr<KVPDFPage> page = document && document->pageCount() > 0 ? document->pageAtIndex(0) : nullptr;
        if (!page || !page->pageDictionary())
            return nullptr;
        documents.push_back(document);
        return page;
    }
};

// The new page's content, a form carrying its Resources, that draws the source and the layers
// as `composition` says; nullptr with the reason in `*reason` for bad input. Raises the engine's
// failures when the source's objects do not parse.
std::shared_ptr<KVPDFObjectStream> sheetContent(KVPDFPage *source, const KVPDFPageComposition &composition, SheetForms &shared,
                                                QString *reason)
{
    if (!isFiniteRect(composition.mediaBox) || composition.mediaBox.width() <= 0 || composition.mediaBox.height() <= 0) {
        *reason = QStringLiteral("the media box is empty or not finite");
        return nullptr;
    }
    if (!usableTransform(composition.transform)) {
        *reason = QStringLiteral("the transform is not an invertible affine map");
        return nullptr;
    }
    if (composition.clip && !isFiniteRect(*composition.clip)) {
        *reason = QStringLiteral("the clip is not finite");
        return nullptr;
    }
    if (std::isnan(composition.opacity)) {
        *reason = QStringLiteral("the opacity is not a number");
        return nullptr;
    }
    const double opacity = std::clamp(composition.opacity, 0.0, 1.0);

    // Pages of the placed layers and of the layer, each found before anything is drawn.
    std::vector<KVPDFPage *> placedPages;
    for (const KVPDFPlacedLayer &placed : composition.placed) {
        if (!usableTransform(placed.transform) || (placed.clip && !isFiniteRect(*placed.clip))) {
            *reason = QStringLiteral("a placed layer's transform or clip is not usable");
            return nullptr;
        }
        KVPDFPage *page = placed.page;
        if (!page) {
            std::shared_ptr<KVPDFPage> opened = placed.data.isEmpty() ? nullptr : shared.pageOfData(placed.data);
            page = opened.get();
        }
        if (!page || !page->pageDictionary()) {
            *reason = QStringLiteral("a placed layer is not a PDF with a page");
            return nullptr;
        }
        placedPages.push_back(page);
    }
    std::shared_ptr<KVPDFPage> layerPage;
    if (!composition.layer.isEmpty()) {
        if (!usableTransform(composition.layerTransform)
            || (composition.layerBox
                && (!isFiniteRect(*composition.layerBox) || composition.layerBox->width() <= 0 || composition.layerBox->height() <= 0))) {
            *reason = QStringLiteral("the layer's transform or box is not usable");
            return nullptr;
        }
        layerPage = shared.pageOfData(composition.layer);
        if (!layerPage) {
            *reason = QStringLiteral("the layer is not a PDF with a page");
            return nullptr;
        }
    }

    auto xobjects = std::make_shared<KVPDFObjectDictionary>();
    auto resources = std::make_shared<KVPDFObjectDictionary>();
    auto states = std::make_shared<KVPDFObjectDictionary>();
    QByteArray content;
    if (source) {
        const bool faded = opacity < 1.0;
        auto form = shared.formFor(*source, faded, QStringLiteral("The composed page"));
        xobjects->setObject("Source", KVPDFObjectReference::referenceWithObject(form));
        content += "q\n";
        if (composition.clip)
            content += rectOperands(*composition.clip) + " re W n\n";
        content += matrixOperands(composition.transform);
        if (faded) {
            auto alpha = std::make_shared<KVPDFObjectDictionary>();
            alpha->setObject("Type", KVPDFObjectName::nameWithBytes("ExtGState"));
            alpha->setObject("CA", KVPDFObjectReal::realWithFloat(float(opacity)));
            alpha->setObject("ca", KVPDFObjectReal::realWithFloat(float(opacity)));
            states->setObject("Faded", alpha);
            content += "/Faded gs\n";
        }
        content += "/Source Do\nQ\n";
    }
    for (size_t i = 0; i < placedPages.size(); ++i) {
        const KVPDFPlacedLayer &placed = composition.placed[i];
        const QByteArray name = "Placed" + QByteArray::number(qulonglong(i + 1));
        const double alpha = std::isnan(placed.alpha) ? 1.0 : std::clamp(placed.alpha, 0.0, 1.0);
        // A faded layer is one group, faded once as a whole: a plain form would fade each of
        // its objects on its own, and a border would stack over its fill.
        auto form = shared.formFor(*placedPages[i], alpha < 1.0, QStringLiteral("A placed layer"));
        xobjects->setObject(name, KVPDFObjectReference::referenceWithObject(form));
        content += "q\n";
        if (placed.clip)
            content += rectOperands(*placed.clip) + " re W n\n";
        if (alpha < 1.0 || !placed.blendMode.isEmpty()) {
            auto state = std::make_shared<KVPDFObjectDictionary>();
            state->setObject("Type", KVPDFObjectName::nameWithBytes("ExtGState"));
            if (alpha < 1.0) {
                state->setObject("CA", KVPDFObjectReal::realWithFloat(float(alpha)));
                state->setObject("ca", KVPDFObjectReal::realWithFloat(float(alpha)));
            }
            if (!placed.blendMode.isEmpty())
                state->setObject("BM", KVPDFObjectName::nameWithBytes(placed.blendMode));
            const QByteArray stateName = name + "State";
            states->setObject(stateName, state);
            content += '/' + stateName + " gs\n";
        }
        content += matrixOperands(placed.transform) + '/' + name + " Do\nQ\n";
    }
    if (layerPage) {
        auto form = shared.formFor(*layerPage, false, QStringLiteral("The composed layer"));
        // The layer's page is opened for this composition alone: its form is no other's.
        if (composition.layerBox)
            form->dictionary()->setObject("BBox", exactRect(*composition.layerBox));
        xobjects->setObject("Layer", KVPDFObjectReference::referenceWithObject(form));
        content += "q\n";
        if (!composition.layerTransform.isIdentity())
            content += matrixOperands(composition.layerTransform);
        content += "/Layer Do\nQ\n";
    }
    if (xobjects->count() > 0)
        resources->setObject("XObject", xobjects);
    if (states->count() > 0)
        resources->setObject("ExtGState", states);

    // The new page's content is itself a form handed to the copy, which copies what its
    // resources reach and numbers the new file.
    auto page = KVPDFObjectStream::streamWithData(content);
    page->dictionary()->setObject("Resources", resources);
    return page;
}
}

QRectF KVPDFPageComposer::visibleBox(KVPDFPage &page)
{
    const QRectF media = page.mediaBox();
    const std::optional<QRectF> crop = page.cropBox();
    if (!crop)
        return media;
    const QRectF visible = media.intersected(*crop);
    // Readers show the media box when the crop box misses it entirely.
    return visible.isEmpty() ? media : visible;
}

QTransform KVPDFPageComposer::uprightTransform(KVPDFPage &page)
{
    const QRectF box = visibleBox(page);
    const int angle = page.rotate().value_or(0);
    // /Rotate turns the page clockwise as shown; a positive QTransform angle turns it the
    // other way in PDF's y-up space.
    QTransform turn = QTransform::fromTranslate(-box.x(), -box.y()) * QTransform().rotate(-angle);
    const QRectF turned = turn.mapRect(QRectF(QPointF(), box.size()).translated(box.topLeft()));
    return turn * QTransform::fromTranslate(-turned.x(), -turned.y());
}

QByteArray KVPDFPageComposer::compose(KVPDFPage *source, const KVPDFPageComposition &composition, QString *error)
{
    try {
        SheetForms shared;
        QString reason;
        std::shared_ptr<KVPDFObjectStream> page = sheetContent(source, composition, shared, &reason);
        if (!page)
            return fail(reason, error);
        QByteArray data = KVPDFImprint::onePageDataForForm(page, exactRect(composition.mediaBox));
        if (data.isEmpty())
            return fail(QStringLiteral("the page could not be copied"), error);
        return data;
    } catch (const std::exception &failure) {
        return fail(QStringLiteral("the source's objects do not parse (%1)").arg(QString::fromUtf8(failure.what())), error);
    }
}

QByteArray KVPDFPageComposer::composeSheets(const std::vector<KVPDFComposedSheet> &sheets, QString *error)
{
    if (sheets.empty())
        return fail(QStringLiteral("there are no sheets"), error);
    try {
        SheetForms shared;
        std::vector<std::pair<std::shared_ptr<KVPDFObjectStream>, std::shared_ptr<KVPDFObject>>> pages;
        pages.reserve(sheets.size());
        for (size_t i = 0; i < sheets.size(); ++i) {
            QString reason;
            std::shared_ptr<KVPDFObjectStream> page = sheetContent(sheets[i].source, sheets[i].composition, shared, &reason);
            if (!page)
                return fail(QStringLiteral("sheet %1: %2").arg(i + 1).arg(reason), error);
            pages.emplace_back(page, exactRect(sheets[i].composition.mediaBox));
        }
        QByteArray data = KVPDFImprint::pagesDataForForms(pages);
        if (data.isEmpty())
            return fail(QStringLiteral("the sheets could not be copied"), error);
        return data;
    } catch (const std::exception &failure) {
        return fail(QStringLiteral("the source's objects do not parse (%1)").arg(QString::fromUtf8(failure.what())), error);
    }
}
