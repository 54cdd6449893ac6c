/*
 * Runs scanner work on one thread that owns the SANE library: public calls queue closures, the
 * worker runs them one after another, and results return as signals through the session's event
 * loop. The open device is kept between jobs, so describing a scanner and then scanning it uses
 * one handle. A scan opens the device, sets options, settles the resolution, collects frames until
 * the last, then makes the picture and the PDF. The caller's thread and the worker share the
 * locked job queue and two atomic flags, one for a scan under way and one for a cancel request.
 */
#include "KVScanSession.h"

#include "KVLog.h"
#include "KVScanCancellation.h"

#include <sane/sane.h>

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// The library keeps global state between sane_init and sane_exit: one session at a time.
std::mutex &libraryInUse()
{
    // Held by a worker for its whole life, so a second session's worker stops before sane_init
    // while its owner can go on queueing jobs.
    static std::mutex mutex;
    return mutex;
}

QString statusText(SANE_Status status) { return QString::fromUtf8(sane_strstatus(status)); }

// Bytes asked of the device a read; the test device answers at most 32 KiB at once.
constexpr SANE_Int kReadBytes = 64 * 1024;
// Progress is told at most this often, and always at a frame's end.
constexpr auto kProgressInterval = std::chrono::milliseconds(30);
} // namespace

// The open device and what the worker knows of it; touched by the worker thread only.
struct KVScanOpenDevice {
    // Name and handle change together: an empty name goes with a null handle, which is what lets
    // open() compare names to find out whether it can reuse the handle.
    QString name;
    SANE_Handle handle = nullptr;

    void close()
    {
        if (handle)
            sane_close(handle);
        handle = nullptr;
        name.clear();
    }

    QString open(const QString &device)
    {
        // A handle reused here was not reset, so options set by an earlier job on the same device
        // may still be in force.
        if (handle && name == device)
            return {};
        // The old device is closed first, so at most one is open, and a failed open leaves none.
        close();
        const SANE_Status status = sane_open(device.toUtf8().constData(), &handle);
        if (status != SANE_STATUS_GOOD) {
            // Later code tests the handle to decide whether to close or cancel, so whatever a
            // failed sane_open left in it must not remain.
            handle = nullptr;
            return QStringLiteral("the device %1 could not be opened: %2").arg(device, statusText(status));
        }
        name = device;
        return {};
    }

    // The option of that name and its index; nullptr when the device has none.
    const SANE_Option_Descriptor *option(const QByteArray &optionName, SANE_Int *index) const
    {
        SANE_Int count = 0;
        // By the SANE standard option 0 holds the number of options, itself included; the search
        // therefore starts at 1 and stops before count.
        if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
            return nullptr;
        for (SANE_Int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor *descriptor = sane_get_option_descriptor(handle, i);
            if (descriptor && descriptor->name && optionName == descriptor->name) {
                *index = i;
                return descriptor;
            }
        }
        return nullptr;
    }

    // The option's value by its type; an invalid QVariant when it cannot be read.
    QVariant value(const QByteArray &optionName) const
    {
        SANE_Int index = 0;
        const SANE_Option_Descriptor *descriptor = option(optionName, &index);
        if (!descriptor || !SANE_OPTION_IS_ACTIVE(descriptor->cap) || descriptor->size <= 0)
            return {};
        // At least one word long, so that the memcpy below stays inside the buffer even for a
        // string option of one or two bytes.
        QByteArray buffer(std::max<SANE_Int>(descriptor->size, sizeof(SANE_Word)), '\0');
        if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
            return {};
        SANE_Word word;
        std::memcpy(&word, buffer.constData(), sizeof word);
        switch (descriptor->type) {
        case SANE_TYPE_BOOL: return bool(word);
        // Whole numbers are handed out as doubles, like fixed-point ones, so a resolution compares
        // the same way whichever type the device uses.
        case SANE_TYPE_INT: return double(word);
        // Fixed-point words count in 1/65536: 9830400 reads as 150.
        case SANE_TYPE_FIXED: return SANE_UNFIX(word);
        case SANE_TYPE_STRING: return QString::fromUtf8(buffer.constData());
        default: return {};
        }
    }

    // Sets the option from `value` by the option's type; empty, or why not.
    QString set(const QByteArray &optionName, const QVariant &value)
    {
        SANE_Int index = 0;
        const SANE_Option_Descriptor *descriptor = option(optionName, &index);
        if (!descriptor)
            return QStringLiteral("the device has no option \"%1\"").arg(QString::fromUtf8(optionName));
        // Checked at each call on a freshly fetched descriptor, because setting one option can
        // make another active or inactive; the order in which options are set therefore matters.
        if (!SANE_OPTION_IS_ACTIVE(descriptor->cap) || !SANE_OPTION_IS_SETTABLE(descriptor->cap))
            return QStringLiteral("the option \"%1\" cannot be set now").arg(QString::fromUtf8(optionName));
        QByteArray buffer(std::max<SANE_Int>(descriptor->size, sizeof(SANE_Word)), '\0');
        SANE_Word word = 0;
        bool ok = true;
        switch (descriptor->type) {
        case SANE_TYPE_BOOL: word = value.toBool() ? SANE_TRUE : SANE_FALSE; break;
        // Rounded, not cut: 299.6 becomes 300. Text that is no number clears ok, and the check
        // after the switch returns before anything reaches the device.
        case SANE_TYPE_INT: word = SANE_Word(std::lround(value.toDouble(&ok))); break;
        case SANE_TYPE_FIXED: word = SANE_FIX(value.toDouble(&ok)); break;
        case SANE_TYPE_STRING: {
            const QByteArray text = value.toString().toUtf8();
            // The option's size counts the closing zero byte, so a size of 6 takes at most 5 bytes
            // of UTF-8: "Color" fits, and the zero-filled buffer ends it.
            if (text.size() >= descriptor->size)
                return QStringLiteral("the value \"%1\" is too long for the option \"%2\"")
                    .arg(value.toString(), QString::fromUtf8(optionName));
            std::memcpy(buffer.data(), text.constData(), size_t(text.size()));
            break;
        }
        default: return QStringLiteral("the option \"%1\" takes no value").arg(QString::fromUtf8(optionName));
        }
        if (!ok)
            return QStringLiteral("\"%1\" is no number for the option \"%2\"").arg(value.toString(), QString::fromUtf8(optionName));
        // A string is already in the buffer; copying the word, still 0, would wipe out its first
        // bytes.
        if (descriptor->type != SANE_TYPE_STRING)
            std::memcpy(buffer.data(), &word, sizeof word);
        const SANE_Status status = sane_control_option(handle, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
        if (status != SANE_STATUS_GOOD)
            return QStringLiteral("the option \"%1\" could not be set to \"%2\": %3")
                .arg(QString::fromUtf8(optionName), value.toString(), statusText(status));
        return {};
    }

    // Fills in what the device has and leaves the rest at its defaults: without a numeric
    // "resolution" option, all resolution fields stay 0 or empty, and scan() relies on that 0.
    KVScanDeviceOptions describe() const
    {
        KVScanDeviceOptions options;
        SANE_Int index = 0;
        // The constraint is a union, so its type must be tested before the string list is touched.
        if (const SANE_Option_Descriptor *mode = option("mode", &index);
            mode && mode->type == SANE_TYPE_STRING && mode->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            for (const SANE_String_Const *entry = mode->constraint.string_list; entry && *entry; ++entry)
                options.modes.append(QString::fromUtf8(*entry));
            options.mode = value("mode").toString();
        }
        const SANE_Option_Descriptor *resolution = option("resolution", &index);
        if (!resolution || (resolution->type != SANE_TYPE_INT && resolution->type != SANE_TYPE_FIXED))
            return options;
        // List entries and range ends are in the same unit as the option's value, so they are
        // converted the same way; that makes the exact comparison in usableResolution() work.
        const auto number = [resolution](SANE_Word word) {
            return resolution->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word);
        };
        if (resolution->constraint_type == SANE_CONSTRAINT_WORD_LIST && resolution->constraint.word_list) {
            // Entry 0 is the count of those that follow: 3, 75, 150, 300 gives three resolutions.
            const SANE_Word *list = resolution->constraint.word_list;
            for (SANE_Word i = 1; i <= list[0]; ++i)
                options.resolutions.append(number(list[i]));
        } else if (resolution->constraint_type == SANE_CONSTRAINT_RANGE && resolution->constraint.range) {
            options.minResolution = number(resolution->constraint.range->min);
            options.maxResolution = number(resolution->constraint.range->max);
        }
        options.resolution = usableResolution(options, value("resolution").toDouble());
        return options;
    }

    // `current` when the device offers it, else the default brought within what it offers.
    static double usableResolution(const KVScanDeviceOptions &options, double current)
    {
        if (!options.resolutions.isEmpty()) {
            if (options.resolutions.contains(current))
                return current;
            // Nearest to the default of 150, not to the current value: from 75, 100 and 300 it
            // takes 100. On a tie, as with 100 and 200, the one listed first wins.
            const auto nearest = std::min_element(options.resolutions.begin(), options.resolutions.end(), [](double a, double b) {
                return std::abs(a - KVScanSession::kDefaultResolution) < std::abs(b - KVScanSession::kDefaultResolution);
            });
            return *nearest;
        }
        if (options.maxResolution > 0) {
            if (current >= options.minResolution && current <= options.maxResolution && current >= 1)
                return current;
            // A range of 50 to 600 gives 150, 200 to 1200 gives 200, and 50 to 100 gives 100.
            return std::clamp(KVScanSession::kDefaultResolution, options.minResolution, options.maxResolution);
        }
        return current >= 1 ? current : KVScanSession::kDefaultResolution;
    }
};

// The mutex guards the queue and the stopping flag. The device and the initialised flag are used
// on the worker thread alone, so jobs read them without a lock.
struct KVScanSession::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool initialised = false;
    KVScanOpenDevice device;
    std::thread thread;

    void run()
    {
        std::lock_guard inUse(libraryInUse());
        SANE_Int version = 0;
        initialised = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
        // The loop runs even so: each job checks the flag and reports the failure, so that a
        // request is still answered.
        if (!initialised)
            kvLog(QStringLiteral("The scanner library could not be started."));
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                // Testing the condition before sleeping catches a job posted before the wait
                // began, and testing it after each wake-up handles spurious ones.
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    break;
                // Taken out under the lock but run after it is released; otherwise post() would
                // block its caller for as long as a scan lasts.
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        if (initialised) {
            // Handles do not outlive sane_exit, so the device is closed first. Without a
            // successful start no job opens a device, and there is nothing to undo.
            device.close();
            sane_exit();
        }
    }
};

KVScanSession::KVScanSession(QObject *parent) : QObject(parent), m_worker(std::make_unique<Worker>())
{
    // Lets deviceDescribed() carry this type through queued connections.
    qRegisterMetaType<KVScanDeviceOptions>();
    // A static, so the question is asked, and the warning logged, once in a process however many
    // sessions are made.
    static const bool deferred = [] {
        const bool linked = kvscan::cancellationIsDeferred();
        if (!linked)
            kvLog(QStringLiteral("The scanner library's threads may be stopped anywhere: a cancelled scan may leave the program unable to end."));
        return linked;
    }();
    (void)deferred;
    // Started last, when the members the jobs use exist. The raw pointer stays valid because the
    // destructor joins the thread before the worker is freed.
    m_worker->thread = std::thread([worker = m_worker.get()] { worker->run(); });
}

KVScanSession::~KVScanSession()
{
    // Set directly, not through cancel(), and before the queue is cleared: a scan job the worker
    // takes in between still sees the flag.
    m_cancel = true;
    {
        std::lock_guard lock(m_worker->mutex);
        // Work not begun is dropped; the running job ends at its next read.
        m_worker->jobs.clear();
        // Changed under the lock, so the worker cannot miss it between testing its condition and
        // going to sleep.
        m_worker->stopping = true;
    }
    m_worker->wake.notify_one();
    // Jobs hold `this`, so no member may go before the thread has ended. The wait lasts as long as
    // the library call in progress.
    m_worker->thread.join();
}

void KVScanSession::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->jobs.push_back(std::move(work));
    }
    m_worker->wake.notify_one();
}

// Queued even when called on the session's own thread, so no signal is emitted from inside scan().
// Reports arrive in the order posted, progress before the ending.
void KVScanSession::deliver(std::function<void()> report)
{
    // Dropped when the session is gone by the time the event loop gets to it.
    QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
}

void KVScanSession::listDevices()
{
    // The device list belongs to the library, so the names are copied here on the worker. An empty
    // list with an empty error means that no scanner was found.
    post([this] {
        QStringList names;
        QString error;
        const SANE_Device **devices = nullptr;
        if (!m_worker->initialised)
            error = QStringLiteral("the scanner library could not be started");
        else if (const SANE_Status status = sane_get_devices(&devices, SANE_TRUE); status != SANE_STATUS_GOOD)
            error = QStringLiteral("the scanners could not be listed: %1").arg(statusText(status));
        else
            for (const SANE_Device **device = devices; device && *device; ++device)
                names.append(QString::fromUtf8((*device)->name));
        deliver([this, names, error] { emit devicesListed(names, error); });
    });
}

void KVScanSession::describeDevice(const QString &device)
{
    // The device stays open afterwards, so a scan of the same name need not open it again.
    post([this, device] {
        KVScanDeviceOptions options;
        QString error = m_worker->initialised ? m_worker->device.open(device) : QStringLiteral("the scanner library could not be started");
        if (error.isEmpty())
            options = m_worker->device.describe();
        deliver([this, device, options, error] { emit deviceDescribed(device, options, error); });
    });
}

void KVScanSession::cancel()
{
    if (m_scanning)
        m_cancel = true;
}

void KVScanSession::scan(const QString &deviceName, const QList<Option> &options)
{
    // Test and set in one step. The flag is up from the request on, not from the job's start, so a
    // scan still waiting behind a listing can be cancelled, and a refused request leaves the
    // running scan's cancel flag alone.
    if (m_scanning.exchange(true)) {
        deliver([this] { emit failed(QStringLiteral("a scan is already running")); });
        return;
    }
    // Cleared here and not in the job, where it would erase a cancel() made while the job was
    // still queued.
    m_cancel = false;
    post([this, deviceName, options] {
        enum class End { Scanned, Failed, Cancelled };
        struct Outcome {
            // Failure is the default, so an early return needs only to set the error; success and
            // cancel are marked explicitly.
            End end = End::Failed;
            QString error;
            QImage image;
            double dpi = 0;
            QByteArray pdf;
        } outcome;
        KVScanOpenDevice &device = m_worker->device;
        // A lambda, so that each early return still reaches the common ending below: sane_cancel,
        // the flag lowered, one report.
        const auto run = [&]() -> void {
            if (!m_worker->initialised) {
                outcome.error = QStringLiteral("the scanner library could not be started");
                return;
            }
            outcome.error = device.open(deviceName);
            if (!outcome.error.isEmpty())
                return;
            bool resolutionGiven = false;
            for (const Option &option : options) {
                outcome.error = device.set(option.name, option.value);
                if (!outcome.error.isEmpty())
                    return;
                resolutionGiven = resolutionGiven || option.name == "resolution";
            }
            // Read after the options are set, since a new mode may change the resolutions on
            // offer.
            const KVScanDeviceOptions offered = device.describe();
            // Equal values mean that the device's own resolution is usable, or that it has no such
            // option (0 on both sides); neither needs setting. A reading of 0.00076 with 150
            // offered sets 150.
            if (!resolutionGiven && offered.resolution != device.value("resolution").toDouble()) {
                outcome.error = device.set("resolution", offered.resolution);
                if (!outcome.error.isEmpty())
                    return;
            }
            // The resolution the device took (it may round what it was given).
            outcome.dpi = device.value("resolution").toDouble();
            // Written as a negation so that a NaN also falls through to the fallback. A device
            // without the option reads 0 and ends at 150.
            if (!(outcome.dpi >= 1))
                outcome.dpi = offered.resolution > 0 ? offered.resolution : kDefaultResolution;

            std::vector<kvscan::Frame> frames;
            qint64 done = 0;
            qint64 total = 0;
            // Set back by one interval so that the first chunk is reported at once.
            auto lastProgress = std::chrono::steady_clock::now() - kProgressInterval;
            const auto tell = [&](bool now) {
                const auto time = std::chrono::steady_clock::now();
                if (!now && time - lastProgress < kProgressInterval)
                    return;
                lastProgress = time;
                deliver([this, done, total] { emit progress(done, total); });
            };
            QByteArray chunk(kReadBytes, Qt::Uninitialized);
            // One turn for each frame: a scanner that sends the colours separately needs a
            // sane_start for each.
            for (;;) {
                if (m_cancel) {
                    outcome.end = End::Cancelled;
                    return;
                }
                if (const SANE_Status status = sane_start(device.handle); status != SANE_STATUS_GOOD) {
                    outcome.error = statusText(status);
                    return;
                }
                SANE_Parameters parameters;
                // Asked after sane_start, because before it the library gives only an estimate.
                if (const SANE_Status status = sane_get_parameters(device.handle, &parameters); status != SANE_STATUS_GOOD) {
                    outcome.error = statusText(status);
                    return;
                }
                kvscan::Frame frame;
                frame.parameters = {int(parameters.format), bool(parameters.last_frame), parameters.bytes_per_line,
                                    parameters.pixels_per_line, parameters.lines, parameters.depth};
                outcome.error = kvscan::checkFrame(frame.parameters);
                if (!outcome.error.isEmpty())
                    return;
                const qint64 announced = kvscan::announcedBytes(frame.parameters);
                const qint64 before = [&] {
                    qint64 bytes = 0;
                    for (const kvscan::Frame &f : frames)
                        bytes += f.data.size();
                    return bytes;
                }();
                // checkFrame looks at one frame alone; this holds the sum of all frames to the
                // limit, before memory is reserved.
                if (before + announced > kvscan::kMaxScanBytes) {
                    outcome.error = QStringLiteral("the device announced more than a scan may hold (1 GB)");
                    return;
                }
                const bool oneColour = frame.parameters.format >= int(kvscan::FrameFormat::Red);
                // The first of several colour frames is taken as a third of the scan: 500 bytes a
                // line by 1000 lines gives a total of 1500000. A single frame counts once.
                if (frames.empty())
                    total = announced * (oneColour && !frame.parameters.lastFrame ? 3 : 1);
                else
                    total = std::max(total, before + announced);
                if (announced > 0)
                    frame.data.reserve(announced);
                for (;;) {
                    if (m_cancel) {
                        outcome.end = End::Cancelled;
                        return;
                    }
                    SANE_Int got = 0;
                    const SANE_Status status =
                        sane_read(device.handle, reinterpret_cast<SANE_Byte *>(chunk.data()), kReadBytes, &got);
                    // End of data is the normal end of a frame, so it is tested before other
                    // statuses are treated as errors.
                    if (status == SANE_STATUS_EOF)
                        break;
                    if (status != SANE_STATUS_GOOD) {
                        outcome.error = statusText(status);
                        return;
                    }
                    // Keeps the count within the chunk, whatever the device reported, before it is
                    // used as a length.
                    got = std::clamp<SANE_Int>(got, 0, kReadBytes);
                    // More than announced is cut; a frame of unknown length stops growing at the limit.
                    qint64 room = announced > 0 ? announced - frame.data.size() : kvscan::kMaxScanBytes - before - frame.data.size();
                    if (announced <= 0 && got > room) {
                        outcome.error = QStringLiteral("the scan grew past what a scan may hold (1 GB)");
                        return;
                    }
                    // With 100000 bytes announced and reads of 65536, the first is kept whole, the
                    // second gives 34464, and later ones give 0 while reading goes on to the end
                    // of data.
                    const qint64 taken = std::min<qint64>(got, std::max<qint64>(room, 0));
                    frame.data.append(chunk.constData(), taken);
                    done = before + frame.data.size();
                    tell(false);
                }
                if (frame.data.isEmpty()) {
                    outcome.error = QStringLiteral("no data");
                    return;
                }
                frames.push_back(std::move(frame));
                // Forced, since the frame's last chunk may have fallen within the interval and
                // gone untold.
                tell(true);
                if (frames.back().parameters.lastFrame)
                    break;
                // Tested after the last-frame check, so a third frame that ends the scan passes; a
                // device that never marks a last frame is stopped here.
                if (frames.size() >= 3) {
                    outcome.error = QStringLiteral("the device sent more frames than a colour scan has");
                    return;
                }
            }
            outcome.image = kvscan::imageFromFrames(frames, &outcome.error);
            if (outcome.image.isNull())
                return;
            // The raw data may be as large as the limit; letting it go now keeps it from being
            // held while the PDF is made.
            frames.clear();
            outcome.pdf = kvscan::pagePDF(outcome.image, outcome.dpi, &outcome.error);
            if (outcome.pdf.isEmpty())
                return;
            outcome.end = End::Scanned;
        };
        run();
        // Ends the scan on the device whatever happened: after the last frame the library
        // expects it as much as after a cancel. The device's reading thread may still be sending
        // (a scan that ended early) or freeing its buffers; it is stopped only where the C
        // library lets a thread stop (KVScanCancellation).
        if (device.handle)
            sane_cancel(device.handle);
        // Lowered before the report is queued, so a slot that answers the ending signal can start
        // the next scan without being refused.
        m_scanning = false;
        deliver([this, outcome] {
            switch (outcome.end) {
            case End::Scanned: emit scanned(outcome.image, outcome.dpi, outcome.pdf); break;
            case End::Cancelled: emit cancelled(); break;
            case End::Failed: emit failed(outcome.error); break;
            }
        });
    });
}
