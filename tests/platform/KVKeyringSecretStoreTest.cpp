// The keyring store against a real keyring: the suite runs this binary again, filtered to the
// child rows, on a private session bus with a keyring daemon unlocked for it and HOME a folder of
// its own, so no user's keyring is ever touched; and once more with no bus at all.
#include "KVKeyringSecretStore.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr const char *kChildMark = "FOLIVO_KEYRING_CHILD";

bool inChild(const char *which) { return qgetenv(kChildMark) == which; }

// secret-tool's answer for the item, as any keyring tool of the session sees it.
QByteArray secretToolLookup(const QString &service, const QString &account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"), service,
                                               QStringLiteral("account"), account});
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput();
}

struct ChildRun {
    int exitCode = -1;
    QString output;
};

// This binary again, filtered to `filter`, as `mark`'s child; in a session of its own with an
// unlocked keyring when `withKeyring`, else with no session bus to find.
ChildRun runChild(const QString &filter, const char *mark, bool withKeyring, const QString &home)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildMark), QString::fromLatin1(mark));
    environment.insert(QStringLiteral("HOME"), home);
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "GNOME_KEYRING_CONTROL"})
        environment.remove(QString::fromLatin1(name));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString gtestFilter = QStringLiteral("--gtest_filter=") + filter;
    if (withKeyring)
        child.start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("echo -n test-login | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
                                    "exec \"$0\" \"$@\""),
                     self, gtestFilter});
    else
        child.start(self, {gtestFilter});
    if (!child.waitForFinished(60000))
        child.kill();
    child.waitForFinished(3000);
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, QString::fromLocal8Bit(child.readAll())};
}

TEST(KVKeyringSecretStoreTest, APrivateKeyringKeepsReplacesAndShowsThePasswordToItsTools)
{
    if (!qEnvironmentVariableIsEmpty(kChildMark))
        GTEST_SKIP() << "the parent's row";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ChildRun run = runChild(QStringLiteral("KVKeyringSecretStoreChild.*"), "keyring", true, home.path());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(KVKeyringSecretStoreTest, WithoutASessionBusEveryCallFailsAtOnceWithAReason)
{
    if (!qEnvironmentVariableIsEmpty(kChildMark))
        GTEST_SKIP() << "the parent's row";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ChildRun run = runChild(QStringLiteral("KVKeyringSecretStoreNoBusChild.*"), "nobus", false, home.path());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(KVKeyringSecretStoreChild, StoresFindsReplacesAndRefusesADuplicate)
{
    if (!inChild("keyring"))
        GTEST_SKIP() << "runs in a private keyring session only";
    KVKeyringSecretStore store;
    QString reason;
    ASSERT_TRUE(store.isAvailable(&reason)) << reason.toStdString();
    EXPECT_EQ(store.find(QStringLiteral("Evernote"), QStringLiteral("Evernote")).status, KVSecretStore::kNotFound);
    EXPECT_EQ(store.replace(QStringLiteral("Evernote"), QStringLiteral("Evernote"), "x"), KVSecretStore::kNotFound);

    const QByteArray first("p\xc3\xa4ss word");
    ASSERT_EQ(store.add(QStringLiteral("Evernote"), QStringLiteral("Evernote"), first), 0);
    EXPECT_EQ(store.add(QStringLiteral("Evernote"), QStringLiteral("Evernote"), "other"), KVSecretStore::kDuplicate);
    KVSecretStore::Lookup found = store.find(QStringLiteral("Evernote"), QStringLiteral("Evernote"));
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.secret, first);
    EXPECT_EQ(secretToolLookup(QStringLiteral("Evernote"), QStringLiteral("Evernote")), first);

    ASSERT_EQ(store.replace(QStringLiteral("Evernote"), QStringLiteral("Evernote"), "second"), 0);
    EXPECT_EQ(store.find(QStringLiteral("Evernote"), QStringLiteral("Evernote")).secret, QByteArray("second"));
    // Replaced, not added beside: the tools find one item with the new secret.
    EXPECT_EQ(secretToolLookup(QStringLiteral("Evernote"), QStringLiteral("Evernote")), QByteArray("second"));
    // Service and account are two attributes, not one joined text.
    EXPECT_EQ(store.find(QStringLiteral("Ever"), QStringLiteral("noteEvernote")).status, KVSecretStore::kNotFound);
    EXPECT_EQ(store.find(QStringLiteral("Evernote"), QStringLiteral("other")).status, KVSecretStore::kNotFound);
}

TEST(KVKeyringSecretStoreNoBusChild, EveryCallFailsAtOnce)
{
    if (!inChild("nobus"))
        GTEST_SKIP() << "runs without a session bus only";
    KVKeyringSecretStore store;
    QString reason;
    EXPECT_FALSE(store.isAvailable(&reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(store.add(QStringLiteral("Evernote"), QStringLiteral("Evernote"), "secret"), KVSecretStore::kNotAvailable);
    EXPECT_EQ(store.find(QStringLiteral("Evernote"), QStringLiteral("Evernote")).status, KVSecretStore::kNotAvailable);
}

} // namespace
