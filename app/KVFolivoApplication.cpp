#include "KVFolivoApplication.h"

#include "JXFolivoDocument.h"
#include "KVFileCheck.h"
#include "KVPasswordLine.h"

#include <QFile>

KVFolivoApplication::KVFolivoApplication(int &argc, char **argv) : QApplication(argc, argv) { }

KVFolivoApplication::~KVFolivoApplication() = default;

void KVFolivoApplication::handleOpenScriptCommand(const QString &password, const std::function<void()> &open)
{
    // The document reads the password while it opens; it is process-wide, as the application
    // object keeps it, so it must not outlive the command.
    struct Clear {
        ~Clear() { JXFolivoDocument::setPasswordFromOpenScriptCommand(QString()); }
    } clear;
    JXFolivoDocument::setPasswordFromOpenScriptCommand(password);
    if (open)
        open();
}

QString KVFolivoApplication::passwordFromOpenScriptCommand() { return JXFolivoDocument::passwordFromOpenScriptCommand(); }

bool KVFolivoApplication::readPasswordFile(const QString &path, QString *password, QString *error)
{
    // A pipe would hold the start until something wrote to it; a device need not end.
    if (const QString refusal = kvFileRefusal(path, KVFileKind::Password); !refusal.isEmpty()) {
        if (error)
            *error = refusal;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // readLine keeps one byte for its terminator: the limit's bytes need one more.
    const QByteArray head = file.readLine(qint64(kvPasswordLineLimit) + 1);
    const std::string_view line = kvPasswordLine(std::string_view(head.constData(), size_t(head.size())));
    *password = QString::fromUtf8(line.data(), qsizetype(line.size()));
    return true;
}
