#pragma once
// The program's link to scanners, through the SANE library: listing the local devices, reading
// a device's scan modes and resolutions, and scanning one page into a picture and its one-page
// PDF (KVScanFrames).
//
// Threads: every call into the library (sane_init to sane_exit, listing, opening, options,
// starting, reading, cancelling and closing) is made on the session's one worker thread, made
// with the session and ended (the library left with sane_exit) when the session goes. Listing
// may take seconds and reads block, so the calls below only queue work and return at once.
// What the work finds reaches the session's owner as the signals below, emitted on the thread
// the session lives on (the main thread) through its event loop: a receiver may touch widgets.
// One session at a time uses the library in a process: a second one made while another lives
// waits for it before its first call.
//
// Cancel sets a flag the worker reads between two reads of the device; it then cancels the scan
// itself (sane_cancel on its own thread: called from another during a read, the library's test
// device was seen to deadlock) and answers cancelled(). What the device answers after a cancel
// does not count: a cancelled scan never adds a page, whatever its reads said. The device's own
// reading thread, which sane_cancel stops, stops only where the C library lets a thread stop
// (KVScanCancellation), so that no cancel leaves a lock of the C library held.
//
// Bad input: sizes come from the device and are checked (KVScanFrames) before any buffer is
// made; a device that sends more than it announced is cut, less adds nothing. Every failure
// (a device that cannot be opened, an option it lacks or refuses, a status other than success
// or end of data, a read that ends before any data) answers failed() with a sentence; nothing
// is thrown.
#include "KVScanFrames.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

// What a device offers for the scan area's controls.
struct KVScanDeviceOptions {
    // The "mode" option's choices and current choice; empty when the device has none.
    QStringList modes;
    QString mode;
    // The "resolution" option: its listed values, or else its range (both 0 when it has none).
    QList<double> resolutions;
    double minResolution = 0;
    double maxResolution = 0;
    // The resolution to offer first: the device's own when it lies within what it offers,
    // else kDefaultResolution brought within it. (A device's default may read back as nonsense:
    // the test device's 50 dpi, stored as a whole number, reads as a fixed-point 0.00076.)
    double resolution = 0;
};

class KVScanSession : public QObject {
    Q_OBJECT
public:
    // The resolution scanned at when neither the request nor the device gives a usable one.
    static constexpr double kDefaultResolution = 150;

    // An option set before a scan, by the option's own type: a bool, a whole number, a
    // fixed-point number (given as a double) or a string.
    struct Option {
        QByteArray name;
        QVariant value;
    };

    explicit KVScanSession(QObject *parent = nullptr);
    // Cancels a running scan and waits for the worker to leave the library.
    ~KVScanSession() override;

    // Lists the local devices: devicesListed().
    void listDevices();
    // Opens `device` (closing another open one) and reads its options: deviceDescribed().
    void describeDevice(const QString &device);
    // Opens `device`, sets `options` in their order, scans one page: progress() as data comes,
    // then scanned(), failed() or cancelled(). A scan asked for while one runs is refused
    // (failed()). Without a "resolution" among the options, the device's own is used when it is
    // usable, else kDefaultResolution is set.
    void scan(const QString &device, const QList<Option> &options);
    // Asks the running scan to stop; does nothing when none runs.
    void cancel();
    bool isScanning() const { return m_scanning; }

signals:
    void devicesListed(const QStringList &devices, const QString &error);
    void deviceDescribed(const QString &device, const KVScanDeviceOptions &options, const QString &error);
    // Bytes read so far of `total` (the announced bytes a line x lines of every frame; 0 when
    // the device does not know its lines). `done` never goes down during one scan.
    void progress(qint64 done, qint64 total);
    // The page: its picture, the resolution it was scanned at, and its one-page PDF.
    void scanned(const QImage &image, double dpi, const QByteArray &pdf);
    void failed(const QString &error);
    void cancelled();

private:
    struct Worker;
    // Runs `work` on the worker, then `report` (if any) on this object's thread.
    void post(std::function<void()> work);
    void deliver(std::function<void()> report);

    std::unique_ptr<Worker> m_worker;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_scanning{false};
};

Q_DECLARE_METATYPE(KVScanDeviceOptions)
