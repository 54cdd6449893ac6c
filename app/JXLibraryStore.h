#pragma once
// The object library's items and the files behind them. Five categories, in the order of the
// panel's strip: the built-in shapes (made in code), scribbles (saved shapes), images, text
// and proofreader marks (read from the program's own drawings ":/marks1.svg" and
// ":/marks2.svg"). Scribbles, images and text are plain files in one folder, one file an item,
// named by number:
//
//   <library>/N.EXT             an image: its stored data, EXT "jpg", "tiff", "pdf" (KVImageRep)
//   <library>/Icons/N.tiff      the image's icon, 24 pixels high, kept while it is newer than N.EXT
//   <library>/Imprints/N.txt    a scribble: the path text of its one path, UTF-8
//   <library>/Text/N.W.H.rtf    a text: its RTF; W and H its box's width and height in points
//
// where <library> is "$XDG_DATA_HOME/Folivo/Library" (defaultLibraryPath()). The folders are
// made when their paths are first asked for.
//
// Numbering: N is one more than the largest whole number that begins a file's name (without its
// last extension) in the folder; a name that begins with no number, or with one beyond int,
// counts 0; sub-folders are left out, hidden files are not. A new file is made only if no file
// of its name exists, so two runs of the program adding at once take different numbers and
// neither overwrites the other.
//
// Lists are built when a category is first asked for and kept until it is reloaded; the files
// are the only state kept between runs. Listing skips, without a message, what cannot be an
// item: a picture that does not read, has no area or passes the import limits, path text that
// reads to nothing, RTF beyond JXFolivoLibraryPayload::kMaxRTFBytes, a text whose size in its
// name is not finite, not above 0 or beyond JXFolivoLibraryPayload::kMaxSide. Adding and
// removing answer false with a sentence for the user in `error` and leave the folder as it was.
//
// Ownership: the items are the store's; callers copy an item's paths before changing them.
// Threads: main thread only.
#include "JXBezierPath.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JXFolivoImprint;
class JXFolivoStrokeImprint;
class JXFolivoTextImprint;
class KVImageRep;
struct JXSVGMarkEntry;

class JXLibraryStore {
public:
    enum Category { kBuiltIns = 0, kScribbles = 1, kImages = 2, kText = 3, kProofreader = 4 };
    static constexpr int kCategoryCount = 5;
    // Proofreader marks lie three to a row: mark 3·row + column.
    static constexpr int kProofreaderColumns = 3;
    static constexpr int kImageIconHeight = 24;
    // The widest image icon: a long thin picture would otherwise ask for one of millions of
    // pixels.
    static constexpr int kMaxImageIconWidth = 1024;
    static constexpr int kStrokeIconSize = 20;

    // The categories' identifiers in strip order ("FolivoLibraryBuiltIns" ...).
    static QStringList categoryIdentifiers();

    // One item of a category. A placeholder (an empty proofreader cell) has nothing at all.
    struct Item {
        std::shared_ptr<JXFolivoStrokeImprint> stroke; // built-ins, scribbles, marks
        JXBezierPathArray markPaths;                    // a mark's own paths, upright at the origin
        std::shared_ptr<JXFolivoTextImprint> text;      // text
        QString imagePath;                              // images
        QImage icon;
        QString file; // the file behind a stored item
        bool isPlaceholder() const { return !stroke && !text && imagePath.isEmpty(); }
    };

    // `libraryPath` is the library folder; empty: defaultLibraryPath().
    explicit JXLibraryStore(const QString &libraryPath = QString());
    ~JXLibraryStore();
    JXLibraryStore(const JXLibraryStore &) = delete;
    JXLibraryStore &operator=(const JXLibraryStore &) = delete;

    static QString defaultLibraryPath();

    // ---- Folders (each made, with the folders above it, when first asked for) --------------------
    QString libraryPath();
    QString iconPath();
    QString imprintsLibraryPath();
    QString textLibraryPath();

    // "<folder>/N" for the next number in `folder` (see the header comment).
    static QString nextImagePathname(const QString &folder);
    // The whole number that begins `name`; 0 when none does or it does not fit an int.
    static int leadingNumber(const QString &name);

    // ---- Items ------------------------------------------------------------------------------------
    // The category's items, built on first use; empty for a category outside 0 to 4.
    const std::vector<Item> &items(int category);
    // Rows of the category's table: its items, or for the proofreader its whole rows.
    int rowCount(int category);
    // The item at (row, column); column counts only for the proofreader. Null outside the list.
    const Item *itemAt(int category, int row, int column);
    // The mark names of the proofreader rows, a row each.
    const QStringList &proofreaderRowToolTips();
    // Drops the category's items, so the next look lists its folder again.
    void reload(int category);

    // ---- Adding and removing ------------------------------------------------------------------------
    // Writes the picture's data as the next image, and drops a stale icon of that number.
    bool addLibraryImageRep(const KVImageRep &rep, QString *error = nullptr);
    // Writes RTF as the next text of `size` (points, truncated to whole numbers in the name).
    bool addLibraryTextData(const QByteArray &rtf, QSizeF size, QString *error = nullptr);
    // Writes `path`, moved to start at the origin, as the next scribble.
    bool addScribble(const JXBezierPath &path, QString *error = nullptr);
    // Stores every picture and PDF among `paths`; the number stored. Each one refused (EPS, not
    // a picture, too large, unreadable) adds a sentence to `errors`.
    int addLibraryImageRepsFromFiles(const QStringList &paths, QStringList *errors = nullptr);
    // Whether Add can keep `selection`: exactly one image or one text box, or nothing but lines,
    // scribbles and drawings (stroke items, line and shape annotations).
    using Selection = std::vector<std::shared_ptr<JXFolivoImprint>>;
    static bool selectionQualifiesForAdd(const Selection &selection);
    // Keeps a qualifying selection, by its last item: an image's own data, a text box's RTF and
    // size, else every item's drawing joined into one path. The category stored into, or -1.
    int addSelection(const Selection &selection, QString *error = nullptr);
    // The items' drawings, each fitted into its box, joined into one path.
    static JXBezierPath joinedPathOfSelection(const Selection &selection);
    // Deletes the file of item `index` of a stored category (and an image's icon) and reloads
    // the category; false outside the list or for built-ins and marks.
    bool removeItem(int category, int index, QString *error = nullptr);

    // ---- Reading pictures -------------------------------------------------------------------------
    // The picture in a file as the library stores it: a PDF's own bytes, or a bitmap read
    // through the import's one guarded road. None for EPS, for what is no picture, and beyond
    // the import limits, with the reason in `why`.
    static std::optional<KVImageRep> imageRepFromFile(const QString &path, QString *why);

    // ---- Icons ------------------------------------------------------------------------------------------
    // A stroke item's picture `size` high: its paths at its stroke width, shrunk to fit, enlarged
    // (at most twice) only when more than 8 times as long as high; `yoffset` from the bottom.
    static QImage iconFromStrokeImprint(JXFolivoStrokeImprint &item, int size = kStrokeIconSize, float yoffset = 0);
    // A text item's picture: 120 by 20, its text at three quarters size.
    static QImage iconFromTextImprint(JXFolivoTextImprint &item);
    // The 24-high icon of an image file, from its fresh cache file or drawn (and cached); null
    // when the file is no picture the library shows.
    QImage iconForImageFile(const QString &path);

    // ---- Proofreader marks --------------------------------------------------------------------------
    // Rows of three marks from the importer's entries: the first mark of each of editing,
    // proofreading and margin, then a second row with the second marks while any is left;
    // placeholders where an entry has none. Each mark is turned upright at the origin.
    static void appendProofreaderRows(const std::vector<JXSVGMarkEntry> &entries, std::vector<Item> &marks,
                                      QStringList &toolTips);

private:
    void build(int category);
    void listImages(std::vector<Item> &into);
    void listScribbles(std::vector<Item> &into);
    void listTexts(std::vector<Item> &into);
    void buildProofreader();
    // The file made exclusively at "<folder>/N<suffix>", N from nextImagePathname and counted up
    // while one of that name exists; its path, or empty.
    static QString writeNewNumbered(const QString &folder, const std::function<QString(int)> &nameForNumber,
                                    const QByteArray &data, QString *error);
    QString folder(QString &cached, const QString &path);

    QString m_root;
    QString m_libraryPath;
    QString m_iconPath;
    QString m_imprintsPath;
    QString m_textPath;
    std::array<std::optional<std::vector<Item>>, kCategoryCount> m_items;
    QStringList m_proofreaderRowToolTips;
};
