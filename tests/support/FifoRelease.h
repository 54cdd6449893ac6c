#pragma once
// A named pipe for tests of code that must never open one, and the way out when it does.
//
// Opening a pipe for reading waits until someone opens it for writing, so a test of such code
// would hang where the code is wrong. While a FifoRelease lives, a thread tries every few
// milliseconds to open the pipe's writing end without waiting; that succeeds only once a reader
// has it open, and then the writing end is closed at once, so the reader sees an empty file and
// goes on. released() tells the test whether anybody opened the pipe. The thread gives up
// after `limit`, and stops when the object goes.
//
// Threads: made and read on one thread; the releasing thread is its own.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FifoRelease {
public:
    explicit FifoRelease(const QString &path, std::chrono::milliseconds limit = std::chrono::seconds(60))
        : m_path(QFile::encodeName(path))
    {
        m_made = ::mkfifo(m_path.constData(), 0600) == 0;
        if (!m_made)
            return;
        m_thread = std::thread([this, limit] {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!m_stop && std::chrono::steady_clock::now() < end) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    m_released = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FifoRelease()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    FifoRelease(const FifoRelease &) = delete;
    FifoRelease &operator=(const FifoRelease &) = delete;

    bool made() const { return m_made; }
    // Whether a reader opened the pipe (and was let go).
    bool released() const { return m_released; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};
