// The object library on disk: numbering, listing with the icon cache, adding and removing,
// refused input, two writers at once, proofreader rows and the stroke icons' scale.
#include "JXLibraryStore.h"

#include "JXBezierPathText.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLineImprint.h"
#include "JXFolivoScribbleImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXLibraryBuiltins.h"
#include "JXSVGImporter.h"
#include "KVImageRep.h"
#include "support/PdfBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <thread>

namespace {

// Makes missing folders on the way. A failed assertion leaves only this helper and not the test
// that called it, and gtest allows such assertions only in functions that return nothing.
void writeLibraryFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The pixel format has no alpha, so these are opaque pictures. The file is a PNG whatever the name
// ends in, because the format is given outright.
void writeLibraryPNG(const QString &path, QSize size, QColor color)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(path, "PNG"));
}

// A PNG of a stated size with no pixels to speak of: what a reader learns before decoding.
QByteArray libraryPNGHeaderOnly(quint32 width, quint32 height)
{
    // Builds one PNG chunk: length, type, data, checksum, with both numbers written highest byte
    // first. The length counts the data alone, while the checksum covers the type and the data
    // together.
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray out;
        const quint32 length = quint32(data.size());
        for (int shift : {24, 16, 8, 0})
            out.append(char((length >> shift) & 0xff));
        const QByteArray body = type + data;
        out.append(body);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
        for (int shift : {24, 16, 8, 0})
            out.append(char((crc >> shift) & 0xff));
        return out;
    };
    QByteArray ihdr;
    // The header wants the width first and then the height, four bytes each with the highest
    // first.
    for (quint32 value : {width, height})
        for (int shift : {24, 16, 8, 0})
            ihdr.append(char((value >> shift) & 0xff));
    ihdr.append(QByteArray::fromHex("0802000000"));
    // qCompress puts four bytes with the unpacked length in front of the zlib stream. PNG wants
    // the bare stream, so mid(4) drops them.
    return QByteArray::fromHex("89504E470D0A1A0A") + chunk("IHDR", ihdr) + chunk("IDAT", qCompress(QByteArray(16, 0)).mid(4))
           + chunk("IEND", {});
}

// A temporary folder with the path of a library inside it. The library folder is not created here,
// so tests can put source files beside it and can also check what happens when it is missing or
// blocked.
struct LibraryStoreFolder {
    QTemporaryDir dir;
    QString library() const { return dir.filePath(QStringLiteral("Library")); }
    QString file(const QString &name) const { return library() + u'/' + name; }
};

// Lists files only, hidden ones included, so the icon folder is not counted but a temporary file
// left behind would be.
QStringList libraryNames(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

TEST(JXLibraryStoreTest, NextNumberIsOneAboveTheLargestLeadingNumber)
{
    struct Row {
        const char *what;
        QStringList files;
        int next;
    };
    // The next number is the largest leading number plus one, so 12.pdf leads to 13. A name that
    // gives no usable number counts as 0 and leads to 1; only a folder with no files at all starts
    // at 0.
    const std::vector<Row> rows{
        {"empty folder", {}, 0},
        {"numbers, a name without one, sub-folders", {"3.png", "12.pdf", "notes"}, 13},
        {"a name without a number counts 0", {"notes"}, 1},
        {"a number beyond int counts 0", {"99999999999.png"}, 1},
        {"only the last extension goes", {"4.200.51.rtf"}, 5},
        {"hidden files count, as 0", {".DS_Store"}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        LibraryStoreFolder folder;
        QDir().mkpath(folder.file(QStringLiteral("Icons")));
        QDir().mkpath(folder.file(QStringLiteral("Imprints")));
        // A folder must not take part in the numbering. If this one did, each row would expect
        // 901.
        QDir().mkpath(folder.file(QStringLiteral("900")));
        for (const QString &name : row.files)
            writeLibraryFile(folder.file(name), "x");
        // The result is a path without an extension, because that depends on the format the
        // picture is stored in.
        EXPECT_EQ(JXLibraryStore::nextImagePathname(folder.library()), QStringLiteral("%1/%2").arg(folder.library()).arg(row.next));
    }
}

TEST(JXLibraryStoreTest, ImagesAreStoredNumberedAndListedWithCachedIcons)
{
    LibraryStoreFolder folder;
    // Icons are 24 high with the width in proportion: 40 * 24 / 20 = 48 here, and 60 * 24 / 30 =
    // 48 for the second picture, so one check serves both.
    writeLibraryPNG(folder.file(QStringLiteral("3.png")), QSize(40, 20), Qt::blue);
    writeLibraryFile(folder.file(QStringLiteral("notes")), "not a picture");
    JXLibraryStore store(folder.library());
    // An opaque RGB picture is kept as JPEG, under the next number.
    const QString red = folder.dir.filePath(QStringLiteral("red.png"));
    writeLibraryPNG(red, QSize(60, 30), Qt::red);
    QStringList errors;
    // The largest number in the folder is 3, and the file called notes counts as 0, so the new
    // picture becomes number 4.
    ASSERT_EQ(store.addLibraryImageRepsFromFiles({red}, &errors), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("4.jpg"))));

    store.reload(JXLibraryStore::kImages);
    const auto &items = store.items(JXLibraryStore::kImages);
    ASSERT_EQ(items.size(), 2u) << "the file named notes is no picture";
    for (const auto &item : items) {
        EXPECT_EQ(item.icon.height(), 24);
        EXPECT_EQ(item.icon.width(), 48) << item.imagePath.toStdString();
        // The icon's name takes the number but not the picture's extension, so 3.png and a 3.jpg
        // would share one icon file. That is why a leftover icon matters when a number is used
        // again.
        EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Icons/%1.tiff").arg(QFileInfo(item.imagePath).baseName()))));
    }

    // A second listing reads the cached icons and writes nothing.
    const QDateTime before = QFileInfo(folder.file(QStringLiteral("Icons/3.tiff"))).lastModified();
    // Leaves enough time for a rewritten icon to get a later timestamp. Without the pause a
    // rewrite could fall on the same moment and go unnoticed.
    QThread::msleep(20);
    store.reload(JXLibraryStore::kImages);
    EXPECT_EQ(store.items(JXLibraryStore::kImages).size(), 2u);
    EXPECT_EQ(QFileInfo(folder.file(QStringLiteral("Icons/3.tiff"))).lastModified(), before);
}

TEST(JXLibraryStoreTest, RemovingTheHighestImageFreesItsNumberAndItsStaleIcon)
{
    LibraryStoreFolder folder;
    writeLibraryPNG(folder.file(QStringLiteral("3.png")), QSize(10, 10), Qt::green);
    writeLibraryPNG(folder.file(QStringLiteral("11.png")), QSize(10, 10), Qt::green);
    writeLibraryPNG(folder.file(QStringLiteral("12.png")), QSize(10, 10), Qt::green);
    JXLibraryStore store(folder.library());
    // No reload is called first: asking for a category's items lists the folder by itself the
    // first time.
    const auto &items = store.items(JXLibraryStore::kImages);
    ASSERT_EQ(items.size(), 3u);
    // Looks the picture up by its name instead of assuming a place in the list, since removal goes
    // by index.
    int twelve = 0;
    while (!items[size_t(twelve)].imagePath.endsWith(u"/12.png"))
        ++twelve;
    ASSERT_TRUE(store.removeItem(JXLibraryStore::kImages, twelve));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("12.png"))));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Icons/12.tiff"))));

    // An icon left behind (another run, a crash) is dropped when its number is taken again.
    writeLibraryFile(folder.file(QStringLiteral("Icons/12.tiff")), "stale");
    const QString red = folder.dir.filePath(QStringLiteral("red.png"));
    writeLibraryPNG(red, QSize(60, 30), Qt::red);
    // With 12 removed the largest number left is 11, so the new picture takes 12 and meets the
    // leftover icon of that name.
    ASSERT_EQ(store.addLibraryImageRepsFromFiles({red}), 1);
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("12.jpg"))));
    store.reload(JXLibraryStore::kImages);
    bool found = false;
    for (const auto &item : store.items(JXLibraryStore::kImages))
        if (item.imagePath.endsWith(u"12.jpg")) {
            found = true;
            // The red picture is 60 by 30 and gives 48 by 24. The removed one was square and would
            // have given 24 by 24, so the size tells whose icon this is.
            EXPECT_EQ(item.icon.size(), QSize(48, 24)) << "the icon is the new picture's";
        }
    // Without this the loop would pass silently if the new picture were missing from the list.
    EXPECT_TRUE(found);
}

TEST(JXLibraryStoreTest, RefusedFilesStoreNothingAndSayWhy)
{
    LibraryStoreFolder folder;
    JXLibraryStore store(folder.library());
    struct Row {
        const char *name;
        QByteArray data;
    };
    // Each entry is refused for a different reason. The huge one would have 60000 * 60000 = 3.6
    // billion pixels, over 14 GB at four bytes each, so it has to be turned down from its stated
    // size before decoding.
    const std::vector<Row> rows{
        {"mark.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"},
        {"huge.png", libraryPNGHeaderOnly(60000, 60000)},
        {"flat.png", libraryPNGHeaderOnly(10, 0)},
        {"notes.txt", "hello"},
        {"broken.pdf", "%PDF-1.4\nnothing else"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The sources lie beside the library folder and not in it, so the check after the loop
        // sees only what the store itself wrote.
        const QString path = folder.dir.filePath(QString::fromLatin1(row.name));
        writeLibraryFile(path, row.data);
        QStringList errors;
        EXPECT_EQ(store.addLibraryImageRepsFromFiles({path}, &errors), 0);
        // Each refused file gives exactly one message, which has to name the file so that the user
        // can tell which of several was left out.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.front().contains(QString::fromLatin1(row.name))) << errors.front().toStdString();
        if (QByteArray(row.name) == "huge.png") {
            EXPECT_TRUE(errors.front().contains(QStringLiteral("too large"))) << errors.front().toStdString();
        }
    }
    EXPECT_TRUE(libraryNames(folder.library()).isEmpty());

    // Pictures already in the folder that cannot be shown are left out of the list.
    writeLibraryFile(folder.file(QStringLiteral("1.png")), libraryPNGHeaderOnly(10, 0));
    writeLibraryFile(folder.file(QStringLiteral("2.png")), libraryPNGHeaderOnly(60000, 60000));
    store.reload(JXLibraryStore::kImages);
    EXPECT_TRUE(store.items(JXLibraryStore::kImages).empty());
}

TEST(JXLibraryStoreTest, ALibraryFolderThatCannotBeMadeFailsTheAddWithAReason)
{
    LibraryStoreFolder folder;
    // A plain file takes the folder's place, so creating the folder fails whatever rights the test
    // runs with.
    writeLibraryFile(folder.library(), "a file where the folder should be");
    JXLibraryStore store(folder.library());
    const QString red = folder.dir.filePath(QStringLiteral("red.png"));
    writeLibraryPNG(red, QSize(6, 3), Qt::red);
    QStringList errors;
    EXPECT_EQ(store.addLibraryImageRepsFromFiles({red}, &errors), 0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors.front().isEmpty());
    EXPECT_TRUE(store.items(JXLibraryStore::kImages).empty());
    // The failed add must not have replaced or emptied the file that was in the way.
    QFile kept(folder.library());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("a file where the folder should be"));
}

TEST(JXLibraryStoreTest, TwoStoresAddingAtOnceKeepEveryFile)
{
    LibraryStoreFolder folder;
    constexpr int kEach = 40;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const KVImageRep rep(KVBitmap::fromQImage(image));
    // Each thread makes a store of its own over the same folder, so nothing kept inside one store
    // object can stop both from choosing the same number. The picture is shared but only read.
    const auto addMany = [&folder, &rep] {
        JXLibraryStore store(folder.library());
        for (int i = 0; i < kEach; ++i)
            store.addLibraryImageRep(rep);
    };
    std::thread first(addMany);
    std::thread second(addMany);
    first.join();
    second.join();
    // Two adds that took the same number would leave one file where there should be two, so
    // anything less than 80 means that a picture was lost.
    EXPECT_EQ(libraryNames(folder.library()).size(), 2 * kEach);
}

TEST(JXLibraryStoreTest, TextSizesComeFromTheNameAndBadOnesAreSkipped)
{
    LibraryStoreFolder folder;
    QTextDocument text;
    text.setPlainText(QStringLiteral("Approved"));
    JXLibraryStore store(folder.library());
    // The name holds the number, the width and the height, with fractions cut off: 200.7 by 51.2
    // becomes 0.200.51.
    ASSERT_TRUE(store.addLibraryTextData("{\\rtf1\\ansi Approved}", QSizeF(200.7, 51.2)));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Text/0.200.51.rtf"))));
    // In order: a width of zero, a width that is not a number, a width that is too large, no size
    // at all, and a proper size with the wrong extension. None of them may be listed.
    for (const char *name : {"5.0.51.rtf", "6.nan.51.rtf", "7.20000.51.rtf", "8.rtf", "9.10.10.txt"})
        writeLibraryFile(folder.file(QStringLiteral("Text/") + QString::fromLatin1(name)), "{\\rtf1 x}");
    writeLibraryFile(folder.file(QStringLiteral("Text/4.200.51.rtf")), "{\\rtf1\\ansi Four}");
    store.reload(JXLibraryStore::kText);
    const auto &items = store.items(JXLibraryStore::kText);
    // Only number 0, added through the store, and number 4, written by hand, have a usable name,
    // and both state 200 by 51.
    ASSERT_EQ(items.size(), 2u);
    for (const auto &item : items) {
        ASSERT_TRUE(item.text);
        EXPECT_FLOAT_EQ(item.text->width(), 200);
        EXPECT_FLOAT_EQ(item.text->height(), 51);
        EXPECT_EQ(item.icon.size(), QSize(120, 20));
    }
    // A size that listing would skip is refused on adding too, so the store does not write a file
    // it could never show.
    EXPECT_FALSE(store.addLibraryTextData("{\\rtf1 x}", QSizeF(0, 10)));
}

TEST(JXLibraryStoreTest, ASelectionOfDrawingsIsKeptAsOnePathAtTheOrigin)
{
    LibraryStoreFolder folder;
    JXLibraryStore store(folder.library());
    // The path's bounds run from (100, 200) to (150, 260). Stored, it is moved to the origin and
    // keeps its size of 50 by 60, so its place on the old page is forgotten.
    JXBezierPath path;
    path.moveTo(QPointF(100, 200));
    path.lineTo(QPointF(150, 260));
    ASSERT_TRUE(store.addScribble(path));
    QFile file(folder.file(QStringLiteral("Imprints/0.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const JXBezierPathArray read = JXBezierPathText::bezierPathsFromString(QString::fromUtf8(file.readAll()));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front()->bounds(), QRectF(0, 0, 50, 60));
    const auto &items = store.items(JXLibraryStore::kScribbles);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items.front().icon.isNull());
    ASSERT_TRUE(store.removeItem(JXLibraryStore::kScribbles, 0));
    // The list is up to date right after the removal, with no reload in between.
    EXPECT_TRUE(store.items(JXLibraryStore::kScribbles).empty());
    EXPECT_FALSE(store.removeItem(JXLibraryStore::kBuiltIns, 0)) << "built-ins are not files";
}

TEST(JXLibraryStoreTest, AddQualifiesForDrawingsOrOneImageOrText)
{
    auto line = std::make_shared<JXFolivoLineImprint>();
    auto scribble = std::make_shared<JXFolivoScribbleImprint>();
    auto text = std::make_shared<JXFolivoTextImprint>();
    auto stroke = std::make_shared<JXFolivoStrokeImprint>();
    struct Row {
        const char *what;
        JXLibraryStore::Selection selection;
        bool qualifies;
    };
    // Drawings may come in any number because they are merged into one path. Text has to be alone:
    // a second text box or a drawing beside it rules the selection out.
    const std::vector<Row> rows{
        {"nothing", {}, false},
        {"a line and a scribble", {line, scribble}, true},
        {"a drawing", {stroke}, true},
        {"a line and a text box", {line, text}, false},
        {"one text box", {text}, true},
        {"two text boxes", {text, text}, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(JXLibraryStore::selectionQualifiesForAdd(row.selection), row.qualifies) << row.what;
}

TEST(JXLibraryStoreTest, ProofreaderEntriesGiveRowsOfThreeUprightMarks)
{
    const auto mark = [](QPointF from, QPointF to) {
        auto path = std::make_shared<JXSVGBezierPath>();
        path->moveTo(from);
        path->lineTo(to);
        return JXSVGMarkEntry::Mark{path};
    };
    // This entry has two editing marks, one proofreading mark and no margin mark. It needs as many
    // rows as its longest list, so two, and the second entry adds one more: 3 rows of 3 cells make
    // 9.
    JXSVGMarkEntry entry;
    entry.name = QStringLiteral("Delete");
    entry.editing = {mark({10, 20}, {30, 60}), mark({0, 0}, {5, 5})};
    entry.proofreading = {mark({1, 1}, {2, 9})};
    JXSVGMarkEntry lone;
    lone.name = QStringLiteral("Space");
    lone.margin = {mark({0, 0}, {8, 0})};
    std::vector<JXLibraryStore::Item> marks;
    QStringList tips;
    JXLibraryStore::appendProofreaderRows({entry, lone}, marks, tips);
    ASSERT_EQ(marks.size(), 9u);
    // There is one tip for each row and not for each entry, so an entry that takes two rows has
    // its name in the list twice.
    EXPECT_EQ(tips, (QStringList{QStringLiteral("Delete"), QStringLiteral("Delete"), QStringLiteral("Space")}));
    // Row by row, with the columns editing, proofreading and margin. Lists that run out leave
    // empty cells, so each mark stays in the column of its kind.
    const std::vector<bool> filled{true, true, false, true, false, false, false, false, true};
    for (size_t i = 0; i < marks.size(); ++i)
        EXPECT_EQ(!marks[i].isPlaceholder(), filled[i]) << "cell " << i;
    // y turned over within the mark's bounds, which start at the origin.
    const auto &first = marks[0].markPaths.front();
    // The mark ran from (10, 20) to (30, 60), so its bounds are 20 by 40. The start moves to x =
    // 10 - 10 = 0 and y = 60 - 20 = 40, and the end to (20, 0).
    EXPECT_EQ(first->pointOfElement(0), QPointF(0, 40));
    EXPECT_EQ(first->pointOfElement(1), QPointF(20, 0));

    // The program's own drawings read into whole rows.
    LibraryStoreFolder folder;
    JXLibraryStore store(folder.library());
    EXPECT_GT(store.rowCount(JXLibraryStore::kProofreader), 0);
    // Cells are found from a row and a column with three cells to a row, so a list that is not a
    // multiple of three would leave the last row broken.
    EXPECT_EQ(store.items(JXLibraryStore::kProofreader).size() % 3, 0u);
    EXPECT_EQ(store.proofreaderRowToolTips().size(), store.rowCount(JXLibraryStore::kProofreader));
}

TEST(JXLibraryStoreTest, StrokeIconsEnlargeOnlyLongThinShapesAndAtMostTwice)
{
    const auto icon = [](QRectF box) {
        // Three corners of the box are enough, since a triangle through them has the same bounds
        // as the box itself.
        JXBezierPath path;
        path.moveTo(box.topLeft());
        path.lineTo(box.topRight());
        path.lineTo(box.bottomRight());
        path.closePath();
        auto item = JXLibraryBuiltins::imprintFromArg(JXBezierPathArray{std::make_shared<JXBezierPath>(path)});
        return JXLibraryStore::iconFromStrokeImprint(*item);
    };
    // Bounds at stroke width 1 are a point larger each way.
    EXPECT_EQ(icon(QRectF(0, 0, 8, 4)).width(), 11) << "short: never enlarged";
    EXPECT_EQ(icon(QRectF(0, 0, 100, 4)).width(), 204) << "long and thin: twice";
    // The scale 18 / 73 is not exact in a float, so the product can land just below or above 18
    // and the floor then decides between two widths. The expectation repeats the arithmetic
    // instead of fixing one of them.
    EXPECT_EQ(icon(QRectF(0, 0, 72, 72)).width(), int(std::floor(73.0 * double(18.0f / 73.0f))) + 2) << "large: shrunk to fit";
    EXPECT_EQ(icon(QRectF(0, 0, 72, 72)).height(), 20);
}

TEST(JXLibraryStoreTest, APDFIsKeptAsItsOwnBytesAndShownByItsFirstPage)
{
    LibraryStoreFolder folder;
    JXLibraryStore store(folder.library());
    const QByteArray pdf = PdfBuilder::withPages(2, "/MediaBox [0 0 612 792]").build();
    const QString path = folder.dir.filePath(QStringLiteral("two pages.pdf"));
    writeLibraryFile(path, pdf);
    ASSERT_EQ(store.addLibraryImageRepsFromFiles({path}), 1);
    QFile stored(folder.file(QStringLiteral("0.pdf")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The bytes have to be identical, so the PDF is copied as it is, with its second page, and is
    // not drawn into a picture.
    EXPECT_EQ(stored.readAll(), pdf);
    const auto &items = store.items(JXLibraryStore::kImages);
    ASSERT_EQ(items.size(), 1u);
    // The page is 612 by 792, so at a height of 24 the width is 612 * 24 / 792 = 18.5, which
    // becomes 19.
    EXPECT_EQ(items.front().icon.size(), QSize(19, 24));
}
