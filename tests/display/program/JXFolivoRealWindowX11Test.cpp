// The real program in a real X server (Xvfb), driven by xdotool as a user's hands would: keys
// reach the window through the X server, a double click is two real clicks, Alt is held on the
// keyboard during a drag, and the clipboard is another program's (xclip). Each row opens a file,
// runs its steps (tests/display/x11-session.sh) and saves with Ctrl+S; the saved file tells what
// happened. Where no X server can be started, or without xdotool or xclip, it is skipped.
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"
#include "support/SaneTestDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Word {
    QString text;
    QRectF box; // pdftotext's points, y down
};

std::vector<Word> wordsOf(const QString &path)
{
    const ToolResult peer = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<Word> words;
    for (auto match = word.globalMatch(QString::fromUtf8(peer.out)); match.hasNext();) {
        const auto m = match.next();
        words.push_back({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                               QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

QStringList textsOf(const std::vector<Word> &words)
{
    QStringList texts;
    for (const Word &w : words)
        texts << w.text;
    return texts;
}

class JXFolivoRealWindowX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"xdotool", "xclip"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        if (const QString why = xServerUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        m_file = m_folder.filePath(QStringLiteral("page.pdf"));
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]").build());
    }

    // Runs the steps on the file in a fresh X server, then Ctrl+S unless told not to, and answers
    // the file's words.
    std::vector<Word> session(const QStringList &steps, bool save = true)
    {
        const QString script = QDir(testDataDir()).filePath(QStringLiteral("../display/x11-session.sh"));
        QStringList arguments{QStringLiteral("bash"),
                              script,
                              FOLIVO_APP,
                              m_file};
        arguments << steps;
        if (save)
            arguments << QStringLiteral("key=ctrl+s");
        const ToolResult run = runInXServer(arguments, 120000);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        m_said = QString::fromUtf8(run.out);
        return wordsOf(m_file);
    }

    QTemporaryDir m_folder;
    QString m_file;
    // What the last session's steps printed ("active: NAME" lines).
    QString m_said;
};

} // namespace

// The text tool from the Tools menu by keys, a box dragged out, a word typed; then the box
// copied by an Alt-drag 100 pixels down; then a double click on the first box's word and a new
// word typed over it.
TEST_F(JXFolivoRealWindowX11Test, CreateCopyByAltDragAndRetypeAWordByDoubleClick)
{
    std::vector<Word> words =
        session({QStringLiteral("key=alt+t"), QStringLiteral("key=Down"), QStringLiteral("key=Down"), QStringLiteral("key=Down"),
                 QStringLiteral("key=Down"), QStringLiteral("key=Down"), QStringLiteral("key=Return"),
                 QStringLiteral("move=-100,-50"), QStringLiteral("down"), QStringLiteral("move=-50,-20"),
                 QStringLiteral("move=100,20"), QStringLiteral("up"), QStringLiteral("type=Quarterly")});
    ASSERT_EQ(textsOf(words), QStringList{QStringLiteral("Quarterly")});
    // Dragged out in the middle of the page.
    EXPECT_GT(words[0].box.left(), 200);
    EXPECT_LT(words[0].box.right(), 412);
    const QRectF typed = words[0].box;

    words = session({QStringLiteral("move=0,-40"), QStringLiteral("keydown=alt"), QStringLiteral("down"),
                     QStringLiteral("move=0,-20"), QStringLiteral("move=0,20"), QStringLiteral("move=0,60"), QStringLiteral("up"),
                     QStringLiteral("keyup=alt")});
    ASSERT_EQ(textsOf(words), (QStringList{QStringLiteral("Quarterly"), QStringLiteral("Quarterly")}));
    EXPECT_NEAR(words[0].box.top(), typed.top(), 0.5) << "the original stays";
    EXPECT_NEAR(words[1].box.left(), typed.left(), 0.5);
    // 100 pixels at the window's zoom of 110 %.
    EXPECT_NEAR(words[1].box.top() - typed.top(), 100 / 1.1, 2);

    words = session({QStringLiteral("move=-60,-42"), QStringLiteral("dblclick"), QStringLiteral("type=Monthly")});
    EXPECT_EQ(textsOf(words), (QStringList{QStringLiteral("Monthly"), QStringLiteral("Quarterly")}));
}

// RTF that the office suite wrote, offered by another program, pastes as a box in its own font
// and colour.
TEST_F(JXFolivoRealWindowX11Test, RTFFromAnotherProgramPastesInItsFontAndColour)
{
    const QString rtf = QDir(testDataDir()).filePath(QStringLiteral("insert/e.rtf"));
    const std::vector<Word> words =
        session({QStringLiteral("clip=text/rtf:") + rtf, QStringLiteral("move=0,0"), QStringLiteral("key=ctrl+v")});
    ASSERT_EQ(textsOf(words),
              (QStringList{QStringLiteral("From"), QStringLiteral("the"), QStringLiteral("office"), QStringLiteral("suite")}));
    const ToolResult fonts = runTool(QStringLiteral("pdffonts"), {m_file});
    EXPECT_TRUE(fonts.out.contains("LiberationSerif")) << fonts.out.toStdString();
    // The glyphs are drawn in the RTF's green.
    const QString prefix = m_folder.filePath(QStringLiteral("shown"));
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), m_file, prefix});
    const QImage shown(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(shown.isNull());
    // Every strongly inked pixel leans to green; edges mix with the white page.
    int green = 0, other = 0;
    const QRect area = words[0].box.united(words[3].box).toAlignedRect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (c.lightness() >= 150)
                continue;
            (c.green() > c.red() + 40 && c.green() > c.blue() + 40 ? green : other)++;
        }
    EXPECT_GT(green, 30);
    EXPECT_EQ(other, 0);
}

// Marking keys as the X server delivers them: with Shift held the digit arrives as its shifted
// character (Key_Exclam for 1), and the chord still marks the text dragged over with the text
// tool: the first colour, the custom one (none set: visible yellow) and squiggly. The
// Highlight submenu is looked at first, with nothing selected, which leaves its items disabled
// until the keys validate them again.
TEST_F(JXFolivoRealWindowX11Test, CtrlAltShiftDigitsFromTheKeyboardMarkTheSelectedText)
{
    PdfBuilder b = PdfBuilder::withPages(1);
    QByteArray content;
    for (int y = 760, line = 0; y > 40; y -= 24, ++line)
        content += "BT /F1 16 Tf 60 " + QByteArray::number(y) + " Td (Line " + QByteArray::number(line)
                   + " alpha bravo charlie delta echo foxtrot golf hotel) Tj ET\n";
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    QFile file(m_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b.build());
    file.close();

    // Tools > Highlight is the fifteenth item.
    QStringList steps{QStringLiteral("key=alt+t")};
    for (int i = 0; i < 14; ++i)
        steps << QStringLiteral("key=Down");
    steps << QStringLiteral("key=Right") << QStringLiteral("key=Escape") << QStringLiteral("key=Escape")
          << QStringLiteral("key=Escape");
    session(steps
            + QStringList{QStringLiteral("key=alt+t"), QStringLiteral("key=Down"), QStringLiteral("key=Down"),
                          QStringLiteral("key=Return"), QStringLiteral("move=-150,-100"), QStringLiteral("down"),
                          QStringLiteral("move=0,-50"), QStringLiteral("move=150,100"), QStringLiteral("up"),
                          QStringLiteral("key=ctrl+alt+shift+1"), QStringLiteral("key=ctrl+alt+shift+5"),
                          QStringLiteral("key=ctrl+alt+shift+8")});
    const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), m_file});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    // Each markup's subtype and colour, in the order the objects were written.
    QStringList markups;
    for (const QJsonValue &part : QJsonDocument::fromJson(json.out).object().value(QStringLiteral("qpdf")).toArray())
        for (const QJsonValue &object : part.toObject()) {
            const QJsonObject value = object.toObject().value(QStringLiteral("value")).toObject();
            if (!value.contains(QStringLiteral("/QuadPoints")))
                continue;
            const QJsonArray c = value.value(QStringLiteral("/C")).toArray();
            markups << QStringLiteral("%1 %2 %3 %4")
                           .arg(value.value(QStringLiteral("/Subtype")).toString().mid(1))
                           .arg(c.at(0).toDouble(), 0, 'f', 3)
                           .arg(c.at(1).toDouble(), 0, 'f', 3)
                           .arg(c.at(2).toDouble(), 0, 'f', 3);
        }
    EXPECT_EQ(markups, (QStringList{QStringLiteral("Highlight 0.812 1.000 0.000"), QStringLiteral("Highlight 1.000 1.000 0.000"),
                                    QStringLiteral("Squiggly 0.000 0.000 1.000")}));
}

// A scan inserted into the open document brings its window to the front, over the scan window
// that was active while it scanned, as a window manager shows it: File > Import from Scanner…
// (the third item from the menu's end) opens the scan window over SANE's test device, a click on
// its Scan button, in the window's lower right corner, scans with it, and the saved file has the
// scanned page.
TEST_F(JXFolivoRealWindowX11Test, AScanIntoTheOpenDocumentBringsItsWindowToTheFront)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "needs openbox";
    const SaneTestDevice device;
    const QString document = QFileInfo(m_file).fileName();
    session({QStringLiteral("wm"), QStringLiteral("key=alt+f"), QStringLiteral("key=Up"), QStringLiteral("key=Up"), QStringLiteral("key=Up"),
             QStringLiteral("key=Return"), QStringLiteral("active=Scan"), QStringLiteral("sleep=2"), QStringLiteral("corner=-50,-22"),
             QStringLiteral("active=") + document});
    // The window manager shows a window's title with the program's shown name after it.
    EXPECT_TRUE(m_said.contains(QStringLiteral("active: Scan \u2014 FolivoPro\n"))) << m_said.toStdString();
    // Its title may say it is changed or name the program too.
    EXPECT_TRUE(m_said.contains(QStringLiteral("active: %1").arg(document))) << m_said.toStdString();
    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {m_file});
    EXPECT_TRUE(QString::fromUtf8(info.out).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.out.toStdString();
}

// A file given at start is what the user started the program for: under a window manager, which
// hands the keyboard to the newest window it maps, the document still comes up over the welcome
// window of a first start and takes the keyboard.
TEST_F(JXFolivoRealWindowX11Test, AFileGivenAtStartComesUpOverTheWelcomeWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "needs openbox";
    const QString document = QFileInfo(m_file).fileName();
    session({QStringLiteral("wm"), QStringLiteral("welcome"), QStringLiteral("sleep=2"), QStringLiteral("active=") + document},
            false);
    EXPECT_TRUE(m_said.startsWith(QStringLiteral("active: %1").arg(document))) << m_said.toStdString();
}
