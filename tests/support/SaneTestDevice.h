#pragma once
// SANE's own "test" device for the tests of scanning, enabled for this process only: a private
// configuration folder (SANE_CONFIG_DIR) whose dll.conf lists nothing but "test". The folder's
// name ends without ":", so the system's configuration is not read as well: no scanner of the
// machine answers, nothing needs root, and nothing outside the folder changes. It lists exactly
// "test:0" and "test:1".
//
// The library takes the folder's name from the environment once a process and reads dll.conf
// again at each start: so the folder is one for the whole process (kept until it exits), and each
// fixture only writes dll.conf, which the next session's start reads.
//
// scanimage(), the library's own command-line scanner, reads the same device for comparisons.
// Its PNM output is parsed by readPNM.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <dlfcn.h>

class SaneTestDevice {
public:
    // `backends` are the lines of dll.conf: {"test"}, or none for a configuration that lists no
    // device at all.
    explicit SaneTestDevice(const QStringList &backends = {QStringLiteral("test")})
    {
        QFile conf(folder().filePath(QStringLiteral("dll.conf")));
        if (conf.open(QIODevice::WriteOnly))
            conf.write(backends.join(u'\n').toUtf8() + '\n');
        qputenv("SANE_CONFIG_DIR", folder().path().toLocal8Bit());
        pinTestBackend();
    }

    // The test device's own library frees no buffer of a scan cancelled or failed under it, and
    // the library closes it at each session's end: kept loaded, its frames keep their name until
    // the process ends, so the leak checker passes over them (tests/lsan.supp) and over nothing else.
    static void pinTestBackend()
    {
        static const bool pinned = [] {
            for (const char *path : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", "/usr/lib/sane/libsane-test.so.1"})
                if (dlopen(path, RTLD_NOW | RTLD_NODELETE))
                    return true;
            return false;
        }();
        (void)pinned;
    }
    SaneTestDevice(const SaneTestDevice &) = delete;
    SaneTestDevice &operator=(const SaneTestDevice &) = delete;

    QString configFolder() const { return folder().path(); }

    // What `scanimage -d DEVICE ARGS...` writes to standard output; empty when it fails.
    static QByteArray scanimage(const QString &device, const QStringList &arguments, int timeoutMs = 60000)
    {
        QProcess process;
        process.start(QStringLiteral("scanimage"), QStringList{QStringLiteral("-d"), device} + arguments);
        if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return {};
        return process.readAllStandardOutput();
    }

private:
    static QTemporaryDir &folder()
    {
        static QTemporaryDir dir;
        return dir;
    }
};

// A binary PNM picture (P4, P5 or P6) as scanimage writes it.
struct PNMPicture {
    char kind = 0; // '4', '5' or '6'
    int width = 0;
    int height = 0;
    int maxValue = 1;
    QByteArray samples;
};

inline std::optional<PNMPicture> readPNM(const QByteArray &data)
{
    PNMPicture picture;
    if (data.size() < 3 || data[0] != 'P' || (data[1] != '4' && data[1] != '5' && data[1] != '6'))
        return std::nullopt;
    picture.kind = data[1];
    qsizetype at = 2;
    const int fields = picture.kind == '4' ? 2 : 3;
    int values[3] = {0, 0, 1};
    for (int field = 0; field < fields; ++field) {
        for (;;) {
            while (at < data.size() && QChar::isSpace(uchar(data[at])))
                ++at;
            if (at < data.size() && data[at] == '#') {
                while (at < data.size() && data[at] != '\n')
                    ++at;
                continue;
            }
            break;
        }
        qsizetype end = at;
        while (end < data.size() && data[end] >= '0' && data[end] <= '9')
            ++end;
        bool ok = false;
        values[field] = data.mid(at, end - at).toInt(&ok);
        if (!ok)
            return std::nullopt;
        at = end;
    }
    // One whitespace character ends the header.
    picture.width = values[0];
    picture.height = values[1];
    picture.maxValue = values[2];
    picture.samples = data.mid(at + 1);
    return picture;
}
