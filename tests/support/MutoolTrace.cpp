/*
 * Runs mutool twice on one page of a PDF and turns the XML it prints into glyphs and images placed
 * in the page's own user space. The first run, "pages", gives the boxes and rotation, from which
 * the matrix from user space to the drawn page is built. The second, "trace", gives the drawing
 * calls in drawn-page coordinates, and the inverse of that matrix takes them back. The boxes must
 * therefore be parsed before the trace, into the same page object. The parsers write through the
 * error pointer without testing it, so it must not be null.
 */
#include "support/MutoolTrace.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// Exactly `count` numbers separated by spaces must be there; fewer or more is a failure. On
// failure `out` may already be partly filled, so callers use it only after true.
bool readNumbers(QStringView text, int count, double *out)
{
    const QList<QStringView> fields = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = fields[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// Six numbers in the order a b c d e f, the last two being the shift. The matrix is left as it was
// when the text does not read.
bool readMatrix(QStringView text, QTransform &matrix)
{
    double m[6];
    if (!readNumbers(text, 6, m))
        return false;
    matrix = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    return true;
}

// mutool writes a code XML has no character for as "&#xNN;"; left as it is the reader stops at
// it. It is escaped here into plain text and turned back into the code by unescapeCode().
QByteArray escapeControlReferences(const QByteArray &xml)
{
    static const QRegularExpression reference(QStringLiteral("&#x([0-9A-Fa-f]+);"));
    const QString text = QString::fromUtf8(xml);
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const uint code = match.captured(1).toUInt(nullptr, 16);
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
                             || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        // An allowed reference is skipped without moving `last`, so it is copied unchanged with
        // the next piece of text.
        if (allowed)
            continue;
        // For example "&#x1;" becomes "&amp;#x1;", which the XML reader hands out as the plain
        // text "&#x1;", and unescapeCode() makes that the single character U+0001.
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += QStringLiteral("&amp;#x") + match.captured(1) + QLatin1Char(';');
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out.toUtf8();
}

// Only a value that is one escaped reference from end to end is turned back; other text passes
// through unchanged.
QString unescapeCode(const QString &value)
{
    static const QRegularExpression escaped(QStringLiteral("^&#x([0-9A-Fa-f]+);$"));
    const QRegularExpressionMatch match = escaped.match(value);
    if (!match.hasMatch())
        return value;
    const char32_t code = match.captured(1).toUInt(nullptr, 16);
    return QString::fromUcs4(&code, 1);
}

bool isTextElement(QStringView name)
{
    return name == u"fill_text" || name == u"stroke_text" || name == u"clip_text" || name == u"clip_stroke_text"
           || name == u"ignore_text";
}

// Tells whether a text element repeats the one before it, as when the same text is filled and then
// stroked. Character, glyph, font and position count; the element's name and the matrices do not.
bool sameGlyphs(const std::vector<MutoolGlyph> &a, const std::vector<MutoolGlyph> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].unicode != b[i].unicode || a[i].glyph != b[i].glyph || a[i].font != b[i].font
            || std::fabs(a[i].position.x() - b[i].position.x()) > 1e-6
            || std::fabs(a[i].position.y() - b[i].position.y()) > 1e-6)
            return false;
    return true;
}

// The corners may come in either order: l=612 and r=0 still give a box from 0 to 612. A missing
// attribute reads as 0.
QRectF rectFromBox(QXmlStreamAttributes attributes)
{
    const double l = attributes.value(QLatin1String("l")).toDouble(), b = attributes.value(QLatin1String("b")).toDouble();
    const double r = attributes.value(QLatin1String("r")).toDouble(), t = attributes.value(QLatin1String("t")).toDouble();
    return QRectF(QPointF(std::min(l, r), std::min(b, t)), QPointF(std::max(l, r), std::max(b, t)));
}

} // namespace

// From user space, y up, to the drawn page, y down with its top left corner at 0,0. An empty crop
// box counts as none, and a larger one is cut to the media box.
QTransform mutoolPageTransform(const QRectF &mediaBox, const std::optional<QRectF> &cropBox, int rotate)
{
    QRectF visible = mediaBox;
    if (cropBox && !cropBox->isEmpty())
        visible = mediaBox.intersected(*cropBox);
    // The remainder of a negative number is negative in C++, so -90 needs the added 360 to become
    // 270.
    rotate = ((rotate % 360) + 360) % 360;
    QTransform turn;
    turn.rotate(-rotate);
    // The left matrix applies first: turn, then flip. With a rotation of 90, user point (x, y)
    // lands on (y, x), so a 612 x 792 page is drawn 792 x 612.
    const QTransform oriented = turn * QTransform::fromScale(1, -1);
    const QRectF placed = oriented.mapRect(visible);
    // Without rotation the flip puts a 792 high page at y -792 to 0; this shift brings its top
    // edge to 0.
    return oriented * QTransform::fromTranslate(-placed.left(), -placed.top());
}

bool parseMutoolPages(const QByteArray &xml, MutoolPage &page, QString *error)
{
    QXmlStreamReader reader(xml);
    bool haveMedia = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == u"MediaBox") {
            page.mediaBox = rectFromBox(attributes);
            haveMedia = true;
        } else if (reader.name() == u"CropBox") {
            page.cropBox = rectFromBox(attributes);
        } else if (reader.name() == u"Rotate") {
            page.rotate = ((attributes.value(QLatin1String("v")).toInt() % 360) + 360) % 360;
        }
    }
    if (!haveMedia) {
        *error = QStringLiteral("mutool pages gives no MediaBox");
        return false;
    }
    page.pageTransform = mutoolPageTransform(page.mediaBox, page.cropBox, page.rotate);
    return true;
}

bool parseMutoolTrace(const QByteArray &xml, MutoolPage &page, QString *error)
{
    const QTransform toUser = page.pageTransform.inverted();
    QXmlStreamReader reader(escapeControlReferences(xml));
    QTransform textMatrix;
    QString element;
    QString font;
    QTransform trm;
    bool vertical = false;
    std::vector<MutoolGlyph> current, previous;
    int depth = 0;          // inside a text element: its nesting level, else 0
    bool sawPage = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && depth && isTextElement(reader.name())) {
            depth = 0;
            // A repeat of the preceding element adds nothing, so its glyphs keep the name of the
            // element that drew them first. Three alike in a row also leave one, because
            // `previous` is replaced either way.
            if (!sameGlyphs(current, previous))
                page.glyphs.insert(page.glyphs.end(), current.begin(), current.end());
            previous = std::move(current);
            current.clear();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == u"page") {
            if (sawPage) {
                *error = QStringLiteral("the trace holds more than one page");
                return false;
            }
            sawPage = true;
            double box[4];
            if (!readNumbers(attributes.value(QLatin1String("mediabox")), 4, box)) {
                *error = QStringLiteral("the trace's page has no mediabox");
                return false;
            }
            // Guards against boxes or a rotation that mutool understood differently, which would
            // misplace every glyph. Only width and height are compared, to 0.01.
            const QRectF expected = page.pageTransform.mapRect(
                page.cropBox && !page.cropBox->isEmpty() ? page.mediaBox.intersected(*page.cropBox) : page.mediaBox);
            if (std::fabs(box[2] - box[0] - expected.width()) > 0.01 || std::fabs(box[3] - box[1] - expected.height()) > 0.01) {
                *error = QStringLiteral("the trace's page is %1 x %2, the boxes give %3 x %4")
                             .arg(box[2] - box[0]).arg(box[3] - box[1]).arg(expected.width()).arg(expected.height());
                return false;
            }
        } else if (isTextElement(name)) {
            if (!readMatrix(attributes.value(QLatin1String("transform")), textMatrix)) {
                *error = QStringLiteral("%1 without a transform").arg(name);
                return false;
            }
            element = name.toString();
            depth = 1;
        } else if (name == u"span" && depth) {
            font = attributes.value(QLatin1String("font")).toString();
            vertical = attributes.value(QLatin1String("wmode")) == u"1";
            double m[4];
            if (!readNumbers(attributes.value(QLatin1String("trm")), 4, m)) {
                *error = QStringLiteral("span without a trm");
                return false;
            }
            // No shift is kept here, since each glyph brings its own pen position.
            trm = QTransform(m[0], m[1], m[2], m[3], 0, 0);
        } else if (name == u"g" && depth) {
            MutoolGlyph glyph;
            glyph.unicode = unescapeCode(attributes.value(QLatin1String("unicode")).toString());
            glyph.glyph = attributes.value(QLatin1String("glyph")).toString();
            const QPointF pen(attributes.value(QLatin1String("x")).toDouble(), attributes.value(QLatin1String("y")).toDouble());
            // On an unrotated 612 x 792 page, pen (10, 5) under "1 0 0 -1 72 92" is drawn at (82,
            // 87) and lies at (82, 705) in user space.
            glyph.position = toUser.map(textMatrix.map(pen));
            glyph.font = font;
            glyph.trm = trm;
            glyph.toUser = textMatrix * toUser;
            glyph.vertical = vertical;
            glyph.element = element;
            current.push_back(std::move(glyph));
        } else if (name == u"fill_image" || name == u"fill_image_mask") {
            QTransform matrix;
            if (!readMatrix(attributes.value(QLatin1String("transform")), matrix)) {
                *error = QStringLiteral("%1 without a transform").arg(name);
                return false;
            }
            MutoolImage image;
            // An image fills the unit square, so its matrix alone gives its place and size.
            image.box = (matrix * toUser).mapRect(QRectF(0, 0, 1, 1));
            image.pixels = QSize(attributes.value(QLatin1String("width")).toInt(), attributes.value(QLatin1String("height")).toInt());
            image.mask = name == u"fill_image_mask";
            page.images.push_back(image);
        }
    }
    // The loop also ends at a syntax error, so a broken trace is told from a complete one only
    // here.
    if (reader.hasError()) {
        *error = QStringLiteral("the trace does not read as XML: %1 (line %2)").arg(reader.errorString()).arg(reader.lineNumber());
        return false;
    }
    if (!sawPage) {
        *error = QStringLiteral("the trace holds no page");
        return false;
    }
    return true;
}

std::optional<MutoolPage> mutoolTracePage(const QString &path, int page, const QString &password, QString *error)
{
    auto run = [&](const QString &command, QByteArray *out) {
        QStringList arguments{command};
        if (!password.isEmpty())
            arguments << QStringLiteral("-p") << password;
        arguments << path << QString::number(page);
        QProcess process;
        process.start(QStringLiteral("mutool"), arguments);
        if (!process.waitForStarted(120000) || !process.waitForFinished(300000)) {
            // The process is ended and waited for before its QProcess goes out of scope.
            process.kill();
            process.waitForFinished();
            *error = QStringLiteral("mutool %1 did not run to its end").arg(command);
            return false;
        }
        *out = process.readAllStandardOutput();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            *error = QStringLiteral("mutool %1 fails: %2").arg(command, QString::fromUtf8(process.readAllStandardError().left(500)));
            return false;
        }
        return true;
    };
    QByteArray pages, trace;
    // The trace is not run when the first command fails.
    if (!run(QStringLiteral("pages"), &pages) || !run(QStringLiteral("trace"), &trace))
        return std::nullopt;
    // `mutool pages` starts with the file's name and a colon, which is no XML.
    const qsizetype start = pages.indexOf("<page");
    MutoolPage result;
    if (start < 0 || !parseMutoolPages(pages.mid(start), result, error) || !parseMutoolTrace(trace, result, error))
        return std::nullopt;
    return result;
}
