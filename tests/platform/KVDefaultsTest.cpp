/*
 * Exercises the KVDefaults settings store: typed values written to a JSON file, read back by a new
 * store or a second process, and coerced by the typed readers. Most tests open a store on path(),
 * change it and look at it through the same object; those about the file destroy that store or
 * synchronise it first, then open another on the same path. The remaining tests cover refused
 * values, files that cannot be parsed and the notification sent on each change.
 */
#include "KVDefaults.h"
#include "KVDefaultsPeerValues.h"
#include "KVNotificationCenter.h"
#include "support/FolivoTestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QColor>

#include <clocale>
#include <cmath>
#include <iterator>
#include <sys/resource.h>

namespace {

// Reruns under LC_ALL=de_DE.UTF-8: the file must keep its points.
class KVDefaultsTest : public testing::Test {
protected:
    // Adopts the environment's locale, so that a decimal comma could show up in the file if
    // numbers were written through the C library. A failed assertion here keeps the test body from
    // running without a directory.
    void SetUp() override
    {
        std::setlocale(LC_ALL, "");
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    QString path() const { return m_dir.filePath(QStringLiteral("Folivo.json")); }

    // gtest builds a new fixture for each test, so no test sees the settings file of another, and
    // the directory is deleted with the fixture.
    QTemporaryDir m_dir;
};

// A file that cannot be opened looks the same as an empty one, so compare the result only with
// content that is not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(KVDefaultsTest, EveryKindKeepsItsTypeThroughTheFile)
{
    {
        // The inner block destroys this store before the next one opens, so the values read below
        // come from the file and not from memory.
        KVDefaults defaults(path());
        for (const auto &[key, value] : kvDefaultsPeerValues())
            ASSERT_TRUE(defaults.setObject(key, value)) << key.toStdString();
        ASSERT_TRUE(defaults.synchronize());
    }
    const QByteArray text = readFile(path());
    // The ".0" is what tells a real from an integer in the text; without it 36.0 would come back
    // as the integer 36.
    EXPECT_TRUE(text.contains("\"integralReal\": 36.0")) << text.constData();
    EXPECT_TRUE(text.contains("\"real\": 0.5")) << text.constData();

    KVDefaults reread(path());
    for (const auto &[key, value] : kvDefaultsPeerValues()) {
        SCOPED_TRACE(key.toStdString());
        const QVariant read = reread.objectForKey(key);
        // The type is compared as well, because QVariant counts the integer 36 and the real 36.0
        // as equal.
        EXPECT_EQ(read.typeId(), value.typeId()) << read.typeName();
        EXPECT_EQ(read, value);
    }
}

// The peer program is run twice, first to write and then to check, so nothing can pass from one to
// the other except through the file.
TEST_F(KVDefaultsTest, ASecondProcessReadsWhatWasSynchronised)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the peer's settings into the temporary directory, away from the real ones of whoever
    // runs the test.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    const auto run = [&](const char *mode) {
        QProcess peer;
        peer.setProcessEnvironment(env);
        peer.start(FOLIVO_DEFAULTS_PEER, {QString::fromLatin1(mode)});
        // This only records a failure: the ASSERT macros return nothing, which does not compile in
        // a lambda that returns a pair.
        EXPECT_TRUE(peer.waitForFinished(120000));
        return std::pair{peer.exitCode(), peer.readAllStandardOutput()};
    };
    const auto [written, writerOut] = run("write");
    ASSERT_EQ(written, 0) << writerOut.constData();
    const QString file = m_dir.filePath(QStringLiteral("quorvane/Folivo.json"));
    EXPECT_TRUE(writerOut.startsWith(file.toUtf8())) << writerOut.constData();

    const auto [read, readerOut] = run("read");
    EXPECT_EQ(read, 0) << readerOut.constData();

    QProcess grep;
    // With -q grep prints nothing and exits with 0 on a match. The quotes are part of the pattern,
    // so a bare JSON true would not match.
    grep.start(QStringLiteral("grep"), {QStringLiteral("-q"), QStringLiteral("\"TRUE\""), file});
    ASSERT_TRUE(grep.waitForFinished(10000));
    EXPECT_EQ(grep.exitCode(), 0) << "the flag is stored as the string it is";
}

// The fallback is used when the key is absent and also when the stored value cannot be converted,
// but a stored 0 wins over it.
TEST_F(KVDefaultsTest, AbsentKeysAreNotZeroAndReadersTakeTheCallersFallback)
{
    KVDefaults defaults(path());
    defaults.setInteger(QStringLiteral("zero"), 0);
    EXPECT_TRUE(defaults.contains(QStringLiteral("zero")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("absent")));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("absent")).isValid());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("zero"), 18), 0);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("absent"), 18), 18);
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("absent"), 1.5), 1.5);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("absent"), true));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("absent"), QStringLiteral("x")), QStringLiteral("x"));

    defaults.setObject(QStringLiteral("list"), QVariantList{1});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("list"), 18), 18) << "a list is no number";
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("list"), QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("list")), QVariantMap());
    defaults.setString(QStringLiteral("word"), QStringLiteral("abc"));
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("word"), 18), 18);
    // Blanks around a number in a string are ignored, and the integer reader cuts 2.5 down to 2.
    defaults.setString(QStringLiteral("number"), QStringLiteral(" 2.5 "));
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("number")), 2.5);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("number")), 2);
    defaults.setDouble(QStringLiteral("huge"), 1e300);
    // Out of range the reader stops at the largest integer; a plain cast of 1e300 would be
    // undefined behaviour.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("huge")), INT64_MAX);

    defaults.removeObject(QStringLiteral("zero"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("zero")));
}

// Of the strings here, TRUE, YES and 1 count as true, in either case and with blanks around them;
// other words, even "on", are false. A number is true when it is not zero, and 0.5 shows that it
// is not cut to an integer first. A list is false whatever it holds.
TEST_F(KVDefaultsTest, FlagsAndStoredValuesCoerceToBooleansAsThePlatformDid)
{
    KVDefaults defaults(path());
    struct Case {
        const char *name;
        QVariant stored;
        bool expected;
    };
    const Case cases[] = {
        {"TRUE", QStringLiteral("TRUE"), true},
        {"true", QStringLiteral("true"), true},
        {"YES", QStringLiteral("YES"), true},
        {"yes with blanks", QStringLiteral(" yes "), true},
        {"the string 1", QStringLiteral("1"), true},
        {"the string 0", QStringLiteral("0"), false},
        {"FALSE", QStringLiteral("FALSE"), false},
        {"on", QStringLiteral("on"), false},
        {"empty string", QString(), false},
        {"integer 1", qlonglong(1), true},
        {"integer 0", qlonglong(0), false},
        {"real 0.5", 0.5, true},
        {"boolean true", true, true},
        {"boolean false", false, false},
        {"a list", QVariantList{true}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(defaults.setObject(QStringLiteral("flag"), c.stored));
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("flag")), c.expected);
    }

    // A flag is stored as the string FALSE and not as a boolean. flagForKey returns it in upper
    // case, so "True" reads as TRUE, and gives an empty string for an absent key, which keeps
    // "never set" apart from FALSE.
    defaults.setFlag(QStringLiteral("welcomeVisible"), false);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("welcomeVisible")), QVariant(QStringLiteral("FALSE")));
    defaults.setString(QStringLiteral("welcomeVisible"), QStringLiteral("True"));
    EXPECT_EQ(defaults.flagForKey(QStringLiteral("welcomeVisible")), QStringLiteral("TRUE"));
    EXPECT_EQ(defaults.flagForKey(QStringLiteral("absent")), QString());
}

// JSON has no way to write a NaN or an infinity. The check has to go down into lists and maps,
// since one bad element would spoil the whole value. The rows share a key because a refusal must
// leave nothing behind for the next one.
TEST_F(KVDefaultsTest, ValuesTheFileCannotKeepAreRefusedAndNothingIsStored)
{
    KVDefaults defaults(path());
    struct Case {
        const char *name;
        QVariant value;
    };
    const Case cases[] = {
        {"a colour", QColor(Qt::red)},
        {"no value", QVariant()},
        {"not a number", std::nan("")},
        {"an infinity", HUGE_VAL},
        {"a colour inside a list", QVariantList{1, QColor(Qt::red)}},
        {"a map that would read back as data", QVariantMap{{"$data", QStringLiteral("AA==")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(defaults.setObject(QStringLiteral("k"), c.value));
        EXPECT_FALSE(defaults.contains(QStringLiteral("k")));
    }
}

// On Linux ru_maxrss is in kilobytes. It is a high-water mark that never falls, so the difference
// of two calls shows only growth beyond the earlier peak.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A settings file that does not read is moved aside under a dated name, whole, and the store
// starts afresh on a new file that keeps what is set from then on. Once the store lives, a file
// damaged under it by someone else is never overwritten. An empty file holds no settings and is
// no damage.
TEST_F(KVDefaultsTest, AFileThatDoesNotReadIsSetAsideAndTheStoreStartsAfresh)
{
    QByteArray random(4096, '\0');
    // The fixed seed gives the same bytes in every run; 4096 bytes are 1024 values of 32 bits.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    // Over the size the store reads at all: a sparse file, so it costs no disk.
    constexpr qint64 oversized = 400LL * 1024 * 1024;
    struct Case {
        const char *name;
        QByteArray text;
        qint64 sparseSize; // instead of text, when not 0
    };
    const Case cases[] = {
        {"cut short", "{\n  \"gridlineEvery\": 36.0,\n  \"defaultfont\": \"Helv", 0},
        {"not an object", "[1, 2]", 0},
        {"trailing text", "{} x", 0},
        {"nested too deep", "{\"a\": " + QByteArray(100, '[') + QByteArray(100, ']') + "}", 0},
        {"a bad escape", "{\"a\": \"\\q\"}", 0},
        {"random bytes", random, 0},
        {"a sparse file of 400 MB", {}, oversized},
    };
    // Writes past the store, straight to its path, and truncates what was there. A failed
    // assertion in here leaves only the lambda, not the test.
    const auto damage = [this](const Case &c) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (c.sparseSize)
            ASSERT_TRUE(file.resize(c.sparseSize));
        else
            ASSERT_EQ(file.write(c.text), c.text.size());
    };
    // The path is escaped because its dots would match any character. The optional number at the
    // end allows for several files set aside within the same second, which this loop can easily
    // bring about.
    const QRegularExpression dated(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(path()) + QStringLiteral("\\.damaged-\\d{4}-\\d\\d-\\d\\dT\\d{6}(-\\d+)?")));
    QStringList setAside;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        damage(c);
        const long peakBefore = peakKilobytes();
        {
            KVDefaults defaults(path());
            // The limit is 64 MB, while reading the sparse file whole would add about 400 MB to
            // the peak.
            EXPECT_LT(peakKilobytes() - peakBefore, 64 * 1024) << "the file was read whole";
            EXPECT_TRUE(dated.match(defaults.setAsidePath()).hasMatch()) << defaults.setAsidePath().toStdString();
            EXPECT_FALSE(setAside.contains(defaults.setAsidePath())) << "an earlier file was replaced";
            setAside << defaults.setAsidePath();
            // Only the size is compared here, since comparing the content would load all 400 MB
            // into the test.
            if (c.sparseSize) {
                EXPECT_EQ(QFileInfo(defaults.setAsidePath()).size(), c.sparseSize);
            } else {
                EXPECT_EQ(readFile(defaults.setAsidePath()), c.text);
            }
            EXPECT_FALSE(defaults.contains(QStringLiteral("gridlineEvery")));
            defaults.setInteger(QStringLiteral("keyboardIncrement"), 2);
            EXPECT_TRUE(defaults.synchronize());
        }
        KVDefaults reread(path());
        // An empty path means that nothing was moved this time: the file written by the first
        // store reads well.
        EXPECT_TRUE(reread.setAsidePath().isEmpty());
        EXPECT_EQ(reread.integerForKey(QStringLiteral("keyboardIncrement")), 2);

        // Damaged again under a living store: its writes stay in memory, the file as it was.
        damage(c);
        reread.setInteger(QStringLiteral("keyboardIncrement"), 3);
        EXPECT_EQ(reread.integerForKey(QStringLiteral("keyboardIncrement")), 3) << "kept in memory";
        EXPECT_FALSE(reread.synchronize());
        if (c.sparseSize) {
            EXPECT_EQ(QFileInfo(path()).size(), c.sparseSize);
        } else {
            EXPECT_EQ(readFile(path()), c.text);
            // Ties the refusal to the content: the parser itself gives no value for the same text.
            EXPECT_FALSE(KVDefaults::parseSettingsText(c.text).has_value());
        }
    }

    QFile::remove(path());
    {
        // Opening for writing and closing again is enough to leave a file of zero length.
        QFile empty(path());
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    {
        KVDefaults defaults(path());
        EXPECT_TRUE(defaults.setAsidePath().isEmpty());
        defaults.setInteger(QStringLiteral("keyboardIncrement"), 4);
        EXPECT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(KVDefaults(path()).integerForKey(QStringLiteral("keyboardIncrement")), 4);
    // Each of the seven cases left one file set aside, and the live settings file makes eight. The
    // second store of a case and the empty file must not have added any.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), qsizetype(std::size(cases)) + 1) << "nothing else moved";
}

// The handler runs before the setter returns, since heard is checked without an event loop. It
// already sees the new state: "a=1" is the stored true read as a string, and after the removal the
// fallback comes back.
TEST_F(KVDefaultsTest, EverySetAndRemoveIsReportedWithItsKey)
{
    KVDefaults defaults(path());
    KVDefaults other(m_dir.filePath(QStringLiteral("Other.json")));
    QStringList heard;
    const KVObservation observation =
        KVNotificationCenter::defaultCenter().observe(KVDefaultsDidChangeNotification, &defaults, [&](const KVNotification &note) {
            const QString key = note.userInfo.value(QStringLiteral("key")).toString();
            // A handler may use the store it hears from.
            heard << key + QLatin1Char('=') + defaults.stringForKey(key, QStringLiteral("absent"));
        });
    defaults.setBool(QStringLiteral("a"), true);
    // The observation names defaults as its sender, so this change in another store must not be
    // heard.
    other.setBool(QStringLiteral("b"), true);
    defaults.removeObject(QStringLiteral("a"));
    // A refused value changes nothing and so must not be reported either.
    EXPECT_FALSE(defaults.setObject(QStringLiteral("refused"), QColor(Qt::red)));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("a=1"), QStringLiteral("a=absent")}));
}

} // namespace
