#include "JXLibraryStore.h"

#include "JXBezierPathText.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoImport.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLibraryPayload.h"
#include "JXFolivoLineImprint.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXLibraryBuiltins.h"
#include "JXPopplerBytes.h"
#include "JXSVGImporter.h"
#include "KVAppDelegate.h"
#include "KVFileCheck.h"
#include "KVImageRep.h"
#include "KVLog.h"
#include "KVRTF.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QTextDocument>

#include <poppler-qt6.h>

#include <cmath>
#include <limits>

namespace {

constexpr int kMaxNumberTries = 10000;

// A file's name without its last extension ("4.200.51" of "4.200.51.rtf"); a hidden file's
// name is its whole name.
QString nameWithoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The regular files of `folder` the library lists, in the file system's order: hidden names and
// sub-folders are left out.
QStringList listedFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (!it.fileName().startsWith(u'.'))
            files.append(it.filePath());
    }
    return files;
}

// Whole file contents, when no larger than `limit` bytes.
std::optional<QByteArray> readSmallFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    return file.readAll();
}

bool isEPSData(const QByteArray &head)
{
    // Plain PostScript, and the binary header of a DOS EPS file.
    return head.startsWith("%!PS") || head.startsWith(QByteArray::fromHex("C5D0D3C6"));
}

// The icon of a picture `size`: 24 pixels high and as wide as its shape asks, held to the widest
// icon; none when either side is not above 0.
std::optional<QSize> imageIconSize(QSizeF size)
{
    if (!(size.width() > 0) || !(size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height()))
        return std::nullopt;
    const double width = std::round(float(JXLibraryStore::kImageIconHeight / size.height() * size.width()));
    return QSize(int(std::clamp(width, 1.0, double(JXLibraryStore::kMaxImageIconWidth))), JXLibraryStore::kImageIconHeight);
}

QImage drawnIcon(const QImage &image, QSize iconSize)
{
    QImage icon(iconSize, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QRectF(QPointF(), QSizeF(iconSize)), image);
    return icon;
}

// Page 1 of a PDF drawn 24 pixels high; null when it does not open.
QImage pdfIcon(const QString &path)
{
    const std::optional<QByteArray> data = readSmallFile(path, jximport::kMaxFileBytes);
    if (!data)
        return {};
    // Drawn on the main thread while pages may be drawn on others: through the door that makes
    // poppler's shared colour profiles first.
    const JXPopplerBytes loaded = JXPopplerBytes::load(*data);
    Poppler::Document *document = loaded.document.get();
    if (!document || document->isLocked() || document->numPages() < 1)
        return {};
    std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {};
    const std::optional<QSize> iconSize = imageIconSize(page->pageSizeF());
    if (!iconSize)
        return {};
    document->setRenderHint(Poppler::Document::Antialiasing);
    const double dpi = 72.0 * JXLibraryStore::kImageIconHeight / page->pageSizeF().height();
    const QImage image = page->renderToImage(dpi, dpi);
    return image.isNull() ? QImage() : drawnIcon(image, *iconSize);
}

// A QPainterPath (a line or shape annotation's) as a drawing path.
JXBezierPath bezierFromPainterPath(const QPainterPath &path)
{
    JXBezierPath out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            out.moveTo(e);
        else if (e.isLineTo())
            out.lineTo(e);
        else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            out.curveTo(path.elementAt(i + 2), e, path.elementAt(i + 1));
            i += 2;
        }
    }
    return out;
}

} // namespace

QStringList JXLibraryStore::categoryIdentifiers()
{
    return {QStringLiteral("FolivoLibraryBuiltIns"), QStringLiteral("FolivoLibraryScribbles"),
            QStringLiteral("FolivoLibraryImages"), QStringLiteral("FolivoLibraryText"),
            QStringLiteral("FolivoLibraryProofreader")};
}

JXLibraryStore::JXLibraryStore(const QString &libraryPath) : m_root(libraryPath.isEmpty() ? defaultLibraryPath() : libraryPath) { }

JXLibraryStore::~JXLibraryStore() = default;

QString JXLibraryStore::defaultLibraryPath()
{
    return QStringLiteral("%1/%2/Library")
        .arg(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), KVAppDelegateAppNameBase);
}

QString JXLibraryStore::folder(QString &cached, const QString &path)
{
    if (cached.isEmpty()) {
        cached = path;
        // A failure shows in the next listing and in the add that cannot write.
        QDir().mkpath(cached);
    }
    return cached;
}

QString JXLibraryStore::libraryPath()
{
    if (m_libraryPath.isEmpty())
        folder(m_iconPath, m_root + QStringLiteral("/Icons"));
    return folder(m_libraryPath, m_root);
}

QString JXLibraryStore::iconPath()
{
    libraryPath();
    return m_iconPath;
}

QString JXLibraryStore::imprintsLibraryPath() { return folder(m_imprintsPath, libraryPath() + QStringLiteral("/Imprints")); }

QString JXLibraryStore::textLibraryPath() { return folder(m_textPath, libraryPath() + QStringLiteral("/Text")); }

int JXLibraryStore::leadingNumber(const QString &name)
{
    qint64 number = 0;
    qsizetype i = 0;
    for (; i < name.size() && name[i].isDigit() && name[i].unicode() < 128; ++i) {
        number = number * 10 + (name[i].unicode() - u'0');
        if (number > std::numeric_limits<int>::max())
            return 0;
    }
    return int(number);
}

QString JXLibraryStore::nextImagePathname(const QString &folder)
{
    int largest = -1;
    bool any = false;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        any = true;
        largest = std::max(largest, leadingNumber(nameWithoutExtension(it.fileName())));
    }
    // The next after the largest; an int's last number has no next and starts again at 0,
    // where the exclusive write moves on past whatever exists.
    const int next = !any ? 0 : largest == std::numeric_limits<int>::max() ? 0 : largest + 1;
    return QStringLiteral("%1/%2").arg(folder).arg(next);
}

QString JXLibraryStore::writeNewNumbered(const QString &folder, const std::function<QString(int)> &nameForNumber,
                                         const QByteArray &data, QString *error)
{
    const QString next = nextImagePathname(folder);
    int number = leadingNumber(next.mid(folder.size() + 1));
    for (int tries = 0; tries < kMaxNumberTries; ++tries) {
        const QString path = folder + u'/' + nameForNumber(number);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.write(data) == data.size() && file.flush()) {
                file.close();
                return path;
            }
            const QString why = file.errorString();
            file.close();
            file.remove();
            if (error)
                *error = QStringLiteral("%1 could not be written: %2").arg(path, why);
            return {};
        }
        if (!QFileInfo::exists(path)) {
            if (error)
                *error = QStringLiteral("%1 could not be made: %2").arg(path, file.errorString());
            return {};
        }
        // Another run took this number a moment ago.
        number = number == std::numeric_limits<int>::max() ? 0 : number + 1;
    }
    if (error)
        *error = QStringLiteral("No free number was found in %1.").arg(folder);
    return {};
}

// ---- Items ---------------------------------------------------------------------------------------------

const std::vector<JXLibraryStore::Item> &JXLibraryStore::items(int category)
{
    static const std::vector<Item> none;
    if (category < 0 || category >= kCategoryCount)
        return none;
    if (!m_items[size_t(category)])
        build(category);
    return *m_items[size_t(category)];
}

int JXLibraryStore::rowCount(int category)
{
    const int count = int(items(category).size());
    return category == kProofreader ? count / kProofreaderColumns : count;
}

const JXLibraryStore::Item *JXLibraryStore::itemAt(int category, int row, int column)
{
    const std::vector<Item> &list = items(category);
    if (row < 0 || column < 0)
        return nullptr;
    qint64 index = row;
    if (category == kProofreader) {
        if (column >= kProofreaderColumns)
            return nullptr;
        index = qint64(row) * kProofreaderColumns + column;
    } else if (column != 0) {
        return nullptr;
    }
    return index < qint64(list.size()) ? &list[size_t(index)] : nullptr;
}

const QStringList &JXLibraryStore::proofreaderRowToolTips()
{
    items(kProofreader);
    return m_proofreaderRowToolTips;
}

void JXLibraryStore::reload(int category)
{
    if (category >= 0 && category < kCategoryCount)
        m_items[size_t(category)].reset();
}

void JXLibraryStore::build(int category)
{
    std::vector<Item> list;
    switch (category) {
    case kBuiltIns:
        for (const auto &builtin : JXLibraryBuiltins::globalBuiltinsLibrary()) {
            Item item;
            item.stroke = builtin;
            item.icon = iconFromStrokeImprint(*builtin);
            list.push_back(std::move(item));
        }
        break;
    case kScribbles: listScribbles(list); break;
    case kImages: listImages(list); break;
    case kText: listTexts(list); break;
    case kProofreader: buildProofreader(); return;
    default: break;
    }
    m_items[size_t(category)] = std::move(list);
}

QImage JXLibraryStore::iconForImageFile(const QString &path)
{
    const QFileInfo info(path);
    const QString cache = QStringLiteral("%1/%2.tiff").arg(iconPath(), nameWithoutExtension(info.fileName()));
    const QFileInfo cacheInfo(cache);
    // An icon older than its picture was left by an earlier picture of that number.
    if (cacheInfo.isFile() && cacheInfo.lastModified() >= info.lastModified()) {
        QImageReader reader(cache);
        const QImage icon = reader.read();
        if (!icon.isNull() && icon.height() == kImageIconHeight)
            return icon;
    }
    QImage icon;
    if (jximport::fileKindOfFile(path) == jximport::FileKind::PDF) {
        icon = pdfIcon(path);
    } else {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        QSize size = reader.size();
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        const std::optional<QSize> iconSize = imageIconSize(QSizeF(size));
        if (!iconSize || qint64(size.width()) * size.height() > jximport::kMaxImagePixels)
            return {};
        QString why;
        const KVImageRep rep = jximport::readBitmap(reader, &why);
        if (rep.bitmap().isNull())
            return {};
        icon = drawnIcon(rep.bitmap().toQImage(), *iconSize);
    }
    if (icon.isNull())
        return {};
    const QByteArray tiff = KVBitmapTIFFData(KVBitmap::fromQImage(icon));
    QFile file(cache);
    if (!tiff.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(tiff);
    return icon;
}

void JXLibraryStore::listImages(std::vector<Item> &into)
{
    for (const QString &path : listedFiles(libraryPath())) {
        const QImage icon = iconForImageFile(path);
        if (icon.isNull())
            continue;
        Item item;
        item.imagePath = path;
        item.icon = icon;
        item.file = path;
        into.push_back(std::move(item));
    }
}

void JXLibraryStore::listScribbles(std::vector<Item> &into)
{
    for (const QString &path : listedFiles(imprintsLibraryPath())) {
        const std::optional<QByteArray> text = readSmallFile(path, JXFolivoLibraryPayload::kMaxPathTextBytes);
        if (!text)
            continue;
        const JXBezierPathArray paths = JXBezierPathText::bezierPathsFromString(QString::fromUtf8(*text));
        size_t elements = 0;
        for (const auto &p : paths)
            elements += p ? size_t(p->elementCount()) : 0;
        if (elements == 0 || elements > JXFolivoLibraryPayload::kMaxElements || paths.size() > JXFolivoLibraryPayload::kMaxPaths)
            continue;
        Item item;
        item.stroke = JXLibraryBuiltins::imprintFromArg(paths);
        item.icon = iconFromStrokeImprint(*item.stroke);
        item.file = path;
        into.push_back(std::move(item));
    }
}

void JXLibraryStore::listTexts(std::vector<Item> &into)
{
    for (const QString &path : listedFiles(textLibraryPath())) {
        const QFileInfo info(path);
        if (info.suffix() != u"rtf")
            continue;
        const QStringList parts = nameWithoutExtension(info.fileName()).split(u'.');
        if (parts.size() < 3)
            continue;
        bool okWidth = false, okHeight = false;
        const double width = parts[parts.size() - 2].toDouble(&okWidth);
        const double height = parts[parts.size() - 1].toDouble(&okHeight);
        const auto fits = [](bool ok, double side) {
            return ok && std::isfinite(side) && side > 0 && side <= JXFolivoLibraryPayload::kMaxSide;
        };
        if (!fits(okWidth, width) || !fits(okHeight, height))
            continue;
        const std::optional<QByteArray> rtf = readSmallFile(path, JXFolivoLibraryPayload::kMaxRTFBytes);
        if (!rtf)
            continue;
        QTextDocument text;
        kvrtf::read(*rtf, text);
        auto box = JXFolivoTextImprint::imprintWithTextStorage(text, nullptr);
        if (!box)
            continue;
        box->setWidth(float(width));
        box->setHeight(float(height));
        Item item;
        item.text = box;
        item.icon = iconFromTextImprint(*box);
        item.file = path;
        into.push_back(std::move(item));
    }
}

void JXLibraryStore::buildProofreader()
{
    std::vector<Item> marks;
    QStringList tips;
    for (const QString &name : {QStringLiteral(":/marks1.svg"), QStringLiteral(":/marks2.svg")}) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        JXSVGImporter importer;
        if (importer.importData(file.readAll()))
            appendProofreaderRows(importer.marksToArrayOfDicts(), marks, tips);
    }
    m_proofreaderRowToolTips = tips;
    m_items[kProofreader] = std::move(marks);
}

void JXLibraryStore::appendProofreaderRows(const std::vector<JXSVGMarkEntry> &entries, std::vector<Item> &marks,
                                           QStringList &toolTips)
{
    const auto addMark = [&marks](const JXSVGMarkEntry::Mark *mark) {
        Item item;
        if (mark) {
            JXBezierPathArray paths;
            QRectF r;
            for (const auto &path : *mark) {
                if (!path)
                    continue;
                paths.push_back(path->clone());
                if (!path->isEmpty())
                    r = r.isNull() ? path->bounds() : r.united(path->bounds());
            }
            // Upright at the origin: x − r.x, r.y + r.height − y.
            const QTransform upright(1, 0, 0, -1, -r.x(), r.y() + r.height());
            for (const auto &path : paths)
                path->transform(upright);
            item.markPaths = paths;
            item.stroke = JXLibraryBuiltins::imprintFromArg(paths);
            item.icon = iconFromStrokeImprint(*item.stroke);
        }
        marks.push_back(std::move(item));
    };
    for (const JXSVGMarkEntry &entry : entries) {
        const std::array<const std::vector<JXSVGMarkEntry::Mark> *, 3> columns{&entry.editing, &entry.proofreading,
                                                                                &entry.margin};
        size_t left = entry.editing.size() + entry.proofreading.size() + entry.margin.size();
        for (size_t row = 0; row < 2 && (row == 0 || left > 0); ++row) {
            for (const auto *column : columns) {
                const bool has = column->size() > row;
                addMark(has ? &(*column)[row] : nullptr);
                if (has)
                    --left;
            }
            toolTips.append(entry.name);
        }
    }
}

// ---- Icons ---------------------------------------------------------------------------------------------

QImage JXLibraryStore::iconFromStrokeImprint(JXFolivoStrokeImprint &item, int size, float yoffset)
{
    const JXBezierPathArray paths = item.bezierPaths();
    const QRectF b = JXFolivoStrokeImprint::boundsForPaths(paths, item.strokeWidthF());
    if (size <= 0 || !(b.height() > 0) || !(b.width() > 0))
        return {};
    float k = float((size - 2 - yoffset) / b.height());
    if (k > 1)
        k = b.width() / b.height() > 8 ? std::min(k, 2.0f) : 1.0f;
    const int width = int(std::min(double(kMaxImageIconWidth), std::floor(b.width() * k) + 2));
    QImage icon(width, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pages grow upwards, images downwards.
    painter.translate(0, size);
    painter.scale(1, -1);
    painter.translate(1, yoffset + 1);
    painter.scale(0.9 * k, 0.9 * k);
    painter.translate(-b.x(), -b.y());
    item.drawPaths(painter, paths, 1.3 / k);
    return icon;
}

QImage JXLibraryStore::iconFromTextImprint(JXFolivoTextImprint &item)
{
    QImage icon(120, 20, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(0.75, 0.75);
    item.textStorage().drawContents(&painter, QRectF(0, 0, 90 / 0.75, 30));
    return icon;
}

// ---- Adding and removing --------------------------------------------------------------------------------

bool JXLibraryStore::addLibraryImageRep(const KVImageRep &rep, QString *error)
{
    const QByteArray data = rep.getImageData();
    const QString extension = rep.getImageFileExtension();
    if (data.isEmpty() || extension.isEmpty()) {
        if (error)
            *error = QStringLiteral("The picture could not be encoded for the library.");
        return false;
    }
    const QString path = writeNewNumbered(
        libraryPath(), [&extension](int n) { return QStringLiteral("%1.%2").arg(n).arg(extension); }, data, error);
    if (path.isEmpty())
        return false;
    QFile::remove(QStringLiteral("%1/%2.tiff").arg(iconPath(), nameWithoutExtension(QFileInfo(path).fileName())));
    return true;
}

bool JXLibraryStore::addLibraryTextData(const QByteArray &rtf, QSizeF size, QString *error)
{
    const auto fits = [](double side) { return std::isfinite(side) && side >= 1 && side <= JXFolivoLibraryPayload::kMaxSide; };
    if (!fits(size.width()) || !fits(size.height()) || rtf.size() > JXFolivoLibraryPayload::kMaxRTFBytes) {
        if (error)
            *error = QStringLiteral("The text box is too small or too large for the library.");
        return false;
    }
    const int w = int(size.width());
    const int h = int(size.height());
    return !writeNewNumbered(
                textLibraryPath(), [w, h](int n) { return QStringLiteral("%1.%2.%3.rtf").arg(n).arg(w).arg(h); }, rtf, error)
                .isEmpty();
}

bool JXLibraryStore::addScribble(const JXBezierPath &path, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("The selection has no drawing to keep.");
        return false;
    }
    JXBezierPath moved = path;
    const QRectF bounds = moved.bounds();
    moved.translate(-bounds.x(), -bounds.y());
    const QByteArray text = JXBezierPathText::pathStringFromBezier(moved).toUtf8();
    return !writeNewNumbered(
                imprintsLibraryPath(), [](int n) { return QStringLiteral("%1.txt").arg(n); }, text, error)
                .isEmpty();
}

std::optional<KVImageRep> JXLibraryStore::imageRepFromFile(const QString &path, QString *why)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    QString reason;
    // Dropped from anywhere: a pipe or a device is refused unopened.
    if (const QString refusal = kvFileRefusal(path, KVFileKind::Image, jximport::kMaxFileBytes); !refusal.isEmpty()) {
        reason = QStringLiteral("%1: %2").arg(name, refusal);
    } else {
        QFile file(path);
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(64) : QByteArray();
        file.close();
        const jximport::FileKind kind = jximport::fileKindOfFile(path);
        if (kind == jximport::FileKind::PDF) {
            const std::optional<QByteArray> data = readSmallFile(path, jximport::kMaxFileBytes);
            std::unique_ptr<Poppler::Document> document = data ? Poppler::Document::loadFromData(*data) : nullptr;
            if (document && !document->isLocked() && document->numPages() > 0)
                return KVImageRep(KVImageRep::Kind::PDF, *data);
            reason = QStringLiteral("%1 is a PDF that cannot be read.").arg(name);
        } else if (isEPSData(head)) {
            reason = QStringLiteral("%1 is PostScript, which the library does not keep.").arg(name);
        } else if (kind == jximport::FileKind::Image) {
            QString filename = path;
            const KVImageRep rep = jximport::readColorAdjustedBitmap(QByteArray(), filename, &reason);
            if (!rep.bitmap().isNull())
                return rep;
            reason = QStringLiteral("%1 could not be read: %2").arg(name, reason);
        } else {
            reason = QStringLiteral("%1 is not a picture.").arg(name);
        }
    }
    if (why)
        *why = reason;
    return std::nullopt;
}

int JXLibraryStore::addLibraryImageRepsFromFiles(const QStringList &paths, QStringList *errors)
{
    int stored = 0;
    for (const QString &path : paths) {
        QString why;
        const std::optional<KVImageRep> rep = imageRepFromFile(path, &why);
        if (rep && addLibraryImageRep(*rep, &why))
            ++stored;
        else if (errors)
            errors->append(why);
    }
    return stored;
}

bool JXLibraryStore::removeItem(int category, int index, QString *error)
{
    if (category != kScribbles && category != kImages && category != kText)
        return false;
    const std::vector<Item> &list = items(category);
    if (index < 0 || size_t(index) >= list.size())
        return false;
    const QString file = list[size_t(index)].file;
    bool removed = true;
    if (QFileInfo::exists(file)) {
        QFile doomed(file);
        removed = doomed.remove();
        if (!removed && error)
            *error = QStringLiteral("%1 could not be deleted: %2").arg(file, doomed.errorString());
    }
    if (removed && category == kImages)
        QFile::remove(QStringLiteral("%1/%2.tiff").arg(iconPath(), nameWithoutExtension(QFileInfo(file).fileName())));
    reload(category);
    return removed;
}

// ---- Adding the selection -------------------------------------------------------------------------------

bool JXLibraryStore::selectionQualifiesForAdd(const Selection &selection)
{
    if (selection.empty())
        return false;
    if (selection.size() == 1 && selection.front()) {
        const QString kind = selection.front()->className();
        if ((kind == u"JXFolivoImprint" && selection.front()->isImageObject()) || kind == u"JXFolivoTextImprint")
            return true;
    }
    return std::all_of(selection.begin(), selection.end(), [](const std::shared_ptr<JXFolivoImprint> &item) {
        if (!item)
            return false;
        const QString kind = item->className();
        return dynamic_cast<JXFolivoLineImprint *>(item.get()) || dynamic_cast<JXFolivoScribbleImprint *>(item.get())
               || kind == u"JXFolivoStrokeImprint" || kind == u"JXFolivoAnnotationLine" || kind == u"JXFolivoAnnotationShape";
    });
}

JXBezierPath JXLibraryStore::joinedPathOfSelection(const Selection &selection)
{
    JXBezierPath joined;
    for (const auto &item : selection) {
        if (auto *stroke = dynamic_cast<JXFolivoStrokeImprint *>(item.get()))
            joined.appendPath(stroke->bezierPathScaled());
        else if (auto *line = dynamic_cast<JXFolivoAnnotationLine *>(item.get()))
            joined.appendPath(bezierFromPainterPath(line->bezierPathScaled()));
        else if (auto *shape = dynamic_cast<JXFolivoAnnotationShape *>(item.get()))
            joined.appendPath(bezierFromPainterPath(shape->bezierPathScaled()));
    }
    return joined;
}

int JXLibraryStore::addSelection(const Selection &selection, QString *error)
{
    if (!selectionQualifiesForAdd(selection))
        return -1;
    JXFolivoImprint &last = *selection.back();
    if (last.className() == u"JXFolivoImprint") {
        QString why;
        const KVImageRep *rep = last.computeImageRep(&why);
        if (!rep) {
            if (error)
                *error = QStringLiteral("The picture could not be read: %1").arg(why);
            return -1;
        }
        return addLibraryImageRep(*rep, error) ? kImages : -1;
    }
    if (auto *text = dynamic_cast<JXFolivoTextImprint *>(&last); text && last.className() == u"JXFolivoTextImprint")
        return addLibraryTextData(kvrtf::write(text->textStorage()), QSizeF(last.width(), last.height()), error) ? kText : -1;
    return addScribble(joinedPathOfSelection(selection), error) ? kScribbles : -1;
}
