#pragma once
// The application object: a QApplication that carries the password of the open command while
// that command runs. Each launch is an instance of its own; nothing is handed to a running one.
//
// The password comes from a file (--password-file), never from the command line, which every
// user of the machine can read.
//
// Threads: main thread only.
#include <QApplication>
#include <QString>

#include <functional>

class KVFolivoApplication : public QApplication {
    Q_OBJECT
public:
    KVFolivoApplication(int &argc, char **argv);
    ~KVFolivoApplication() override;

    // Runs `open` with `password` as the open command's password, cleared again afterwards
    // whatever `open` does. An empty password counts as none. The password is process-wide,
    // as the document layer reads it.
    static void handleOpenScriptCommand(const QString &password, const std::function<void()> &open);
    static QString passwordFromOpenScriptCommand();

    // The password held by the first line of `path` (its line break not included); false with
    // the reason in *error when the file cannot be read or is no regular file within the
    // password file's limit (KVFileCheck.h: a pipe or a device is not opened).
    static bool readPasswordFile(const QString &path, QString *password, QString *error);
};
